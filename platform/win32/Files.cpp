// Plain files of the Win32 layer: opening by path (CreateFileA) or by a name
// in a folder descriptor (OpenFileAt), reading, writing, seeking, closing, and
// the calls on whole files by their paths (copy, delete, attributes). Each
// handle's record is owned by the handle table (FileHandles.cpp) until
// CloseHandle; the calls are thread-safe, a handle is used by one thread at a
// time. Every failure sets the last error, mapped from errno by ErrorFromErrno.
#include "FilesInternal.h"
#include "TempNames.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#define ERROR_NEGATIVE_SEEK 131

using namespace Win32Layer::FilesInternal;
using Win32Layer::UniqueDescriptor;

namespace {

// A write beyond the file-size limit fails with EFBIG, and the system then
// also sends the writing thread SIGXFSZ, which by default ends the process.
// While one of these lives the signal is blocked on the calling thread;
// after a write that failed so, the signal it raised is taken away before the
// mask is given back. A signal already waiting when the hold began (the
// caller had it blocked) is left waiting for the caller.
class FileSizeSignalHold {
public:
  FileSizeSignalHold() {
    sigemptyset(&signal_);
    sigaddset(&signal_, SIGXFSZ);
    sigset_t old;
    pthread_sigmask(SIG_BLOCK, &signal_, &old);
    blockedBefore_ = sigismember(&old, SIGXFSZ) == 1;
    if (blockedBefore_) {
      sigset_t pending;
      waitingBefore_ = sigpending(&pending) == 0 && sigismember(&pending, SIGXFSZ) == 1;
    }
  }
  ~FileSizeSignalHold() {
    if (raised_ && !waitingBefore_) {
      // Only one of the kind waits at a time, and the thread's own comes
      // before one sent to the whole process.
      sigset_t pending;
      if (sigpending(&pending) == 0 && sigismember(&pending, SIGXFSZ) == 1) {
        const struct timespec now = {0, 0};
        while (sigtimedwait(&signal_, nullptr, &now) < 0 && errno == EINTR) {
        }
      }
    }
    if (!blockedBefore_) pthread_sigmask(SIG_UNBLOCK, &signal_, nullptr);
  }
  FileSizeSignalHold(const FileSizeSignalHold&) = delete;
  FileSizeSignalHold& operator=(const FileSizeSignalHold&) = delete;
  // A write failed with this errno.
  void Failed(int error) {
    if (error == EFBIG) raised_ = true;
  }

private:
  sigset_t signal_;
  bool blockedBefore_ = false;
  bool waitingBefore_ = false;
  bool raised_ = false;
};

// Writes all n bytes at the descriptor's position, as WriteFile promises:
// false with errno set (ENOSPC where the system took no byte), *done the
// bytes that reached the file.
bool WriteAll(int fd, const char* bytes, std::size_t n, std::size_t* done = nullptr) {
  int error = 0;
  std::size_t total = 0;
  if (n > 0) {
    FileSizeSignalHold hold;
    while (total < n) {
      const ssize_t put = ::write(fd, bytes + total, n - total);
      if (put < 0) {
        if (errno == EINTR) continue;
        error = errno;
        hold.Failed(error);
        break;
      }
      if (put == 0) {
        error = ENOSPC;
        break;
      }
      total += static_cast<std::size_t>(put);
    }
  }
  if (done) *done = total;
  errno = error;
  return error == 0;
}

std::string DirectoryOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Win32's error for a call on path that failed with error. A missing file in
// a folder that exists is ERROR_FILE_NOT_FOUND; a missing folder on the way is
// ERROR_PATH_NOT_FOUND, as Windows tells them apart.
DWORD PathError(const char* path, int error) {
  if (error != ENOENT) return Win32Layer::ErrorFromErrno(error);
  struct stat st;
  const std::string directory = DirectoryOf(path);
  if (::stat(directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return ERROR_PATH_NOT_FOUND;
  return ERROR_FILE_NOT_FOUND;
}

// The file that a path finally names: symbolic links followed, also a
// dangling last one (the copy then creates the file it points to).
bool ResolveLinks(std::string& path) {
  for (int hops = 0; hops < MaxLinkHops; ++hops) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    std::vector<char> target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size() - 1);
    if (n < 0) return FailErrno();
    std::string next(target.data(), static_cast<std::size_t>(n));
    path = next.empty() || next[0] == '/' ? next : DirectoryOf(path) + "/" + next;
  }
  return Fail(ERROR_CANT_RESOLVE_FILENAME);
}

}  // namespace

namespace Win32Layer::FilesInternal {

int Open(const char* path, int flags, mode_t mode) {
  int fd;
  do fd = ::open(path, flags, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

bool CopyBytes(int from, int to, bool fromStart) {
  // Called with the new file made: memory running out must not throw past
  // the code that removes it again.
  const std::size_t size = 1 << 16;
  const std::unique_ptr<char[]> buffer(new (std::nothrow) char[size]);
  if (!buffer) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  off_t offset = 0;
  for (;;) {
    const ssize_t got = fromStart ? ::pread(from, buffer.get(), size, offset) : ::read(from, buffer.get(), size);
    if (got < 0) {
      if (errno == EINTR) continue;
      return FailErrno();
    }
    if (got == 0) return true;
    offset += got;
    if (!WriteAll(to, buffer.get(), static_cast<std::size_t>(got))) return FailErrno();
  }
}

}  // namespace Win32Layer::FilesInternal

// ---- Files -----------------------------------------------------------------

HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode, LPSECURITY_ATTRIBUTES,
                   DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes, HANDLE) {
  if (!lpFileName || !*lpFileName) return Failed<HANDLE>(INVALID_HANDLE_VALUE, ERROR_PATH_NOT_FOUND);
  RunAction(Win32Layer::FileCall::CreateFile, lpFileName);
  if (Faulted(Win32Layer::FileCall::CreateFile, lpFileName)) return INVALID_HANDLE_VALUE;
  const bool read = dwDesiredAccess & GENERIC_READ, write = dwDesiredAccess & GENERIC_WRITE;
  // Non-blocking only for the open itself: a FIFO must not hang it.
  int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY);
  bool truncate = false;
  switch (dwCreationDisposition) {
    case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: flags |= O_CREAT; truncate = true; break;
    case OPEN_EXISTING: break;
    case OPEN_ALWAYS: flags |= O_CREAT; break;
    case TRUNCATE_EXISTING:
      if (!write) return Failed<HANDLE>(INVALID_HANDLE_VALUE, ERROR_INVALID_PARAMETER);
      truncate = true;
      break;
    default: return Failed<HANDLE>(INVALID_HANDLE_VALUE, ERROR_INVALID_PARAMETER);
  }
  const mode_t mode = (dwFlagsAndAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
  bool existed = true;
  int fd;
  if (flags & O_CREAT && !(flags & O_EXCL)) {
    // Tried new first, so that the call can tell whether the file was there.
    fd = Open(lpFileName, flags | O_EXCL, mode);
    if (fd >= 0) existed = false;
    else if (errno == EEXIST) fd = Open(lpFileName, flags & ~O_CREAT, mode);
  } else {
    fd = Open(lpFileName, flags, mode);
    if (fd >= 0 && (flags & O_EXCL)) existed = false;
  }
  if (fd < 0) {
    const int error = errno;
    return Failed<HANDLE>(INVALID_HANDLE_VALUE, PathError(lpFileName, error));
  }
  struct stat st;
  HANDLE handle = RegisterFile(fd, dwDesiredAccess, dwShareMode, st, lpFileName);
  if (handle == INVALID_HANDLE_VALUE) return handle;
  if (truncate && existed && ::ftruncate(fd, 0) != 0) {
    const int error = errno;
    CloseHandle(handle);
    return Failed<HANDLE>(INVALID_HANDLE_VALUE, Win32Layer::ErrorFromErrno(error));
  }
  const bool reportsExisting = dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == OPEN_ALWAYS;
  SetLastError(reportsExisting && existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

HANDLE Win32Layer::OpenFileAt(int folder, LPCSTR lpName, LPCSTR lpPathName, DWORD dwDesiredAccess,
                              DWORD dwShareMode) {
  if (!lpName || !*lpName || !lpPathName) return Failed<HANDLE>(INVALID_HANDLE_VALUE, ERROR_PATH_NOT_FOUND);
  RunAction(FileCall::CreateFile, lpPathName);
  if (Faulted(FileCall::CreateFile, lpPathName)) return INVALID_HANDLE_VALUE;
  const bool read = dwDesiredAccess & GENERIC_READ, write = dwDesiredAccess & GENERIC_WRITE;
  // Non-blocking only for the open itself, as in CreateFileA.
  const int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY);
  int fd;
  do fd = ::openat(folder, lpName, flags);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return Failed<HANDLE>(INVALID_HANDLE_VALUE, errno == ENOENT ? ERROR_FILE_NOT_FOUND : ErrorFromErrno(errno));
  struct stat st;
  const HANDLE handle = RegisterFile(fd, dwDesiredAccess, dwShareMode, st, lpPathName);
  if (handle != INVALID_HANDLE_VALUE) SetLastError(ERROR_SUCCESS);
  return handle;
}

BOOL CloseHandle(HANDLE hObject) {
  const std::unique_ptr<Object> object = Unregister(hObject);
  if (!object) return Fail(ERROR_INVALID_HANDLE);
  // A write that the system took but could not keep may show only here; the
  // handle is gone either way.
  if (::close(object->Descriptor) != 0 && errno != EINTR) return FailErrno();
  return TRUE;
}

BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
              LPOVERLAPPED lpOverlapped) {
  if (lpNumberOfBytesRead) *lpNumberOfBytesRead = 0;
  FileObject* file = Find<FileObject>(hFile, Object::File);
  if (!file) return Fail(ERROR_INVALID_HANDLE);
  if (lpOverlapped || (!lpBuffer && nNumberOfBytesToRead)) return Fail(ERROR_INVALID_PARAMETER);
  if (!(file->Access & GENERIC_READ)) return Fail(ERROR_ACCESS_DENIED);
  if (Faulted(Win32Layer::FileCall::ReadFile, file->Name.c_str())) return FALSE;
  DWORD total = 0;
  while (total < nNumberOfBytesToRead) {
    const ssize_t n = ::read(file->Descriptor, static_cast<char*>(lpBuffer) + total, nNumberOfBytesToRead - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (lpNumberOfBytesRead) *lpNumberOfBytesRead = total;
      return FailErrno();
    }
    if (n == 0) break;
    const bool shortRead = static_cast<DWORD>(n) < nNumberOfBytesToRead - total;
    total += static_cast<DWORD>(n);
    // Only regular files open here, and their reads come up short only at the
    // end: asking again would cost a call per file to learn nothing.
    if (shortRead) break;
  }
  if (lpNumberOfBytesRead) *lpNumberOfBytesRead = total;
  return TRUE;
}

BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
               LPOVERLAPPED lpOverlapped) {
  if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = 0;
  FileObject* file = Find<FileObject>(hFile, Object::File);
  if (!file) return Fail(ERROR_INVALID_HANDLE);
  if (lpOverlapped || (!lpBuffer && nNumberOfBytesToWrite)) return Fail(ERROR_INVALID_PARAMETER);
  if (!(file->Access & GENERIC_WRITE)) return Fail(ERROR_ACCESS_DENIED);
  if (Faulted(Win32Layer::FileCall::WriteFile, file->Name.c_str())) return FALSE;
  std::size_t total = 0;
  const bool written = WriteAll(file->Descriptor, static_cast<const char*>(lpBuffer), nNumberOfBytesToWrite, &total);
  if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = static_cast<DWORD>(total);
  return written ? TRUE : FailErrno();
}

DWORD SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh, DWORD dwMoveMethod) {
  FileObject* file = Find<FileObject>(hFile, Object::File);
  if (!file) return Failed<DWORD>(INVALID_SET_FILE_POINTER, ERROR_INVALID_HANDLE);
  if (Faulted(Win32Layer::FileCall::SetFilePointer)) return INVALID_SET_FILE_POINTER;
  const std::int64_t distance =
      lpDistanceToMoveHigh ? static_cast<std::int64_t>((static_cast<std::uint64_t>(
                                                            static_cast<std::uint32_t>(*lpDistanceToMoveHigh))
                                                        << 32) |
                                                       static_cast<std::uint32_t>(lDistanceToMove))
                           : static_cast<std::int64_t>(lDistanceToMove);
  std::int64_t origin = 0;
  if (dwMoveMethod == FILE_CURRENT) {
    origin = ::lseek(file->Descriptor, 0, SEEK_CUR);
  } else if (dwMoveMethod == FILE_END) {
    struct stat st;
    origin = ::fstat(file->Descriptor, &st) == 0 ? st.st_size : -1;
  } else if (dwMoveMethod != FILE_BEGIN) {
    return Failed<DWORD>(INVALID_SET_FILE_POINTER, ERROR_INVALID_PARAMETER);
  }
  if (origin < 0) return Failed<DWORD>(INVALID_SET_FILE_POINTER, Win32Layer::ErrorFromErrno(errno));
  const std::int64_t position = origin + distance;
  if (position < 0) return Failed<DWORD>(INVALID_SET_FILE_POINTER, ERROR_NEGATIVE_SEEK);
  if (!lpDistanceToMoveHigh && position > 0xFFFFFFFFll) return Failed<DWORD>(INVALID_SET_FILE_POINTER, ERROR_INVALID_PARAMETER);
  if (::lseek(file->Descriptor, position, SEEK_SET) < 0) return Failed<DWORD>(INVALID_SET_FILE_POINTER, Win32Layer::ErrorFromErrno(errno));
  if (lpDistanceToMoveHigh) *lpDistanceToMoveHigh = static_cast<LONG>(static_cast<std::uint64_t>(position) >> 32);
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(position);
}

DWORD GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
  FileObject* file = Find<FileObject>(hFile, Object::File);
  if (!file) return Failed<DWORD>(INVALID_FILE_SIZE, ERROR_INVALID_HANDLE);
  struct stat st;
  if (::fstat(file->Descriptor, &st) != 0) return Failed<DWORD>(INVALID_FILE_SIZE, Win32Layer::ErrorFromErrno(errno));
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (lpFileSizeHigh) *lpFileSizeHigh = static_cast<DWORD>(size >> 32);
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(size);
}

// ---- Whole files -------------------------------------------------------------

BOOL CopyFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, BOOL bFailIfExists) {
  if (!lpExistingFileName || !lpNewFileName) return Fail(ERROR_INVALID_PARAMETER);
  if (Faulted(Win32Layer::FileCall::CopyFile, lpNewFileName)) return FALSE;
  const UniqueDescriptor source(Open(lpExistingFileName, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0));
  if (!source) return Fail(PathError(lpExistingFileName, errno));
  struct stat from;
  if (::fstat(source.Get(), &from) != 0) return FailErrno();
  if (!S_ISREG(from.st_mode)) return Fail(S_ISDIR(from.st_mode) ? ERROR_ACCESS_DENIED : ERROR_NOT_SUPPORTED);

  std::string target = lpNewFileName;
  if (!ResolveLinks(target)) return FALSE;
  // The new file and the rename are named in the target's folder, so that a
  // target name near the longest allowed still works.
  const UniqueDescriptor folder(Open(DirectoryOf(target).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0));
  if (!folder) return Fail(errno == ENOENT ? ERROR_PATH_NOT_FOUND : Win32Layer::ErrorFromErrno(errno));
  const std::string name = NameOf(target);
  struct stat old;
  const bool exists = ::fstatat(folder.Get(), name.c_str(), &old, 0) == 0;
  if (!exists && errno != ENOENT) return FailErrno();
  if (exists) {
    if (bFailIfExists) return Fail(ERROR_FILE_EXISTS);
    if (!S_ISREG(old.st_mode)) return Fail(ERROR_ACCESS_DENIED);
    // A read-only target is not overwritten, whoever runs the copy.
    if (!(old.st_mode & S_IWUSR)) return Fail(ERROR_ACCESS_DENIED);
  }

  std::string temporary;
  UniqueDescriptor out(Win32Layer::CreateUniqueFileAt(folder.Get(), ".", "", temporary));
  if (!out) return FailErrno();
  bool written = CopyBytes(source.Get(), out.Get());
  if (written) {
    if (exists) {
      // Owner and group where this process may set them; fchown clears the
      // set-id bits, so it comes before the mode.
      if (::fchown(out.Get(), old.st_uid, old.st_gid) != 0)
        (void)::fchown(out.Get(), static_cast<uid_t>(-1), old.st_gid);
    }
    ::fchmod(out.Get(), (exists ? old.st_mode : from.st_mode) & 07777);
    const struct timespec times[2] = {from.st_atim, from.st_mtim};
    ::futimens(out.Get(), times);
  }
  // Errors at close count: a network or full file system may report the
  // failed write only there.
  if (!out.Close() && written) written = FailErrno();
  if (written && ::renameat(folder.Get(), temporary.c_str(), folder.Get(), name.c_str()) != 0) written = FailErrno();
  if (!written) {
    const DWORD error = GetLastError();
    ::unlinkat(folder.Get(), temporary.c_str(), 0);
    return Fail(error);
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL DeleteFileA(LPCSTR lpFileName) {
  if (!lpFileName) return Fail(ERROR_INVALID_PARAMETER);
  if (Faulted(Win32Layer::FileCall::DeleteFile, lpFileName)) return FALSE;
  struct stat st;
  if (::lstat(lpFileName, &st) != 0) return Fail(PathError(lpFileName, errno));
  if (S_ISDIR(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  // A read-only file is not deleted, whoever asks.
  if (S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR)) return Fail(ERROR_ACCESS_DENIED);
  if (::unlink(lpFileName) != 0) return FailErrno();
  return TRUE;
}

DWORD GetFileAttributesA(LPCSTR lpFileName) {
  if (!lpFileName) return Failed<DWORD>(INVALID_FILE_ATTRIBUTES, ERROR_INVALID_PARAMETER);
  if (Faulted(Win32Layer::FileCall::GetFileAttributes, lpFileName)) return INVALID_FILE_ATTRIBUTES;
  struct stat st;
  if (::stat(lpFileName, &st) != 0)
    return Failed<DWORD>(INVALID_FILE_ATTRIBUTES, PathError(lpFileName, errno));
  DWORD attributes = 0;
  if (S_ISDIR(st.st_mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
  if (!(st.st_mode & S_IWUSR)) attributes |= FILE_ATTRIBUTE_READONLY;
  return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

BOOL SetFileAttributesA(LPCSTR lpFileName, DWORD dwFileAttributes) {
  if (!lpFileName) return Fail(ERROR_INVALID_PARAMETER);
  if (Faulted(Win32Layer::FileCall::SetFileAttributes, lpFileName)) return FALSE;
  struct stat st;
  if (::stat(lpFileName, &st) != 0) return Fail(PathError(lpFileName, errno));
  const mode_t mode = (dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? (st.st_mode & ~S_IWUSR) : (st.st_mode | S_IWUSR);
  if ((mode & 07777) != (st.st_mode & 07777) && ::chmod(lpFileName, mode & 07777) != 0) return FailErrno();
  return TRUE;
}
