#include "Files.h"
#include "TempNames.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <memory>
#include <new>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#define ERROR_NEGATIVE_SEEK 131
#define ERROR_INVALID_ADDRESS 487
#define ERROR_MAPPED_ALIGNMENT 1132

namespace {

thread_local DWORD lastError = ERROR_SUCCESS;

bool Fail(DWORD error) {
  lastError = error;
  return false;
}

bool FailErrno() { return Fail(Win32Layer::ErrorFromErrno(errno)); }

// For the calls whose failure value is not FALSE.
template <class T>
T Failed(T value, DWORD error) {
  lastError = error;
  return value;
}

// ---- Fault hooks -----------------------------------------------------------

struct Fault {
  Win32Layer::FileCall Call;
  DWORD Error;
  unsigned Skip;
  std::string PathPart;  // empty: any path
};
thread_local std::vector<Fault> faults;

// True (with the last error set) when a test hook makes this call fail.
bool Faulted(Win32Layer::FileCall call, const char* path = nullptr) {
  for (auto it = faults.begin(); it != faults.end(); ++it) {
    if (it->Call != call) continue;
    if (!it->PathPart.empty() && (!path || !std::strstr(path, it->PathPart.c_str()))) continue;
    if (it->Skip > 0) {
      --it->Skip;
      return false;
    }
    const DWORD error = it->Error;
    faults.erase(it);
    return !Fail(error);
  }
  return false;
}

// ---- Handles ---------------------------------------------------------------

struct Object {
  enum Kinds { File, Mapping } Kind;
  int Descriptor;
  explicit Object(Kinds kind, int descriptor) : Kind(kind), Descriptor(descriptor) {}
  virtual ~Object() = default;
};

struct FileObject : Object {
  DWORD Access;
  DWORD Share;
  std::pair<dev_t, ino_t> Identity;
  FileObject(int descriptor, DWORD access, DWORD share, std::pair<dev_t, ino_t> identity)
      : Object(File, descriptor), Access(access), Share(share), Identity(identity) {}
};

struct MappingObject : Object {
  std::uint64_t Size;
  MappingObject(int descriptor, std::uint64_t size) : Object(Mapping, descriptor), Size(size) {}
};

struct IdentityHash {
  std::size_t operator()(const std::pair<dev_t, ino_t>& id) const {
    return std::hash<std::uint64_t>()(static_cast<std::uint64_t>(id.first) * 1000003u ^ id.second);
  }
};

std::mutex registryLock;
std::unordered_map<Object*, std::unique_ptr<Object>>* registry;  // every open handle
// The open files of each inode, for the share modes.
std::unordered_multimap<std::pair<dev_t, ino_t>, FileObject*, IdentityHash>* openFiles;
std::map<std::uintptr_t, std::size_t>* views;  // base -> length

void EnsureRegistry() {
  if (!registry) {
    // Never destroyed: handles may be closed from static destructors.
    registry = new std::unordered_map<Object*, std::unique_ptr<Object>>();
    openFiles = new std::unordered_multimap<std::pair<dev_t, ino_t>, FileObject*, IdentityHash>();
    views = new std::map<std::uintptr_t, std::size_t>();
  }
}

template <class T>
T* Find(HANDLE handle, Object::Kinds kind) {
  std::lock_guard<std::mutex> hold(registryLock);
  EnsureRegistry();
  auto it = registry->find(static_cast<Object*>(handle));
  if (it == registry->end() || it->second->Kind != kind) return nullptr;
  return static_cast<T*>(it->second.get());
}

bool Conflicts(DWORD access, DWORD share, const FileObject& open) {
  if ((access & GENERIC_READ) && !(open.Share & FILE_SHARE_READ)) return true;
  if ((access & GENERIC_WRITE) && !(open.Share & FILE_SHARE_WRITE)) return true;
  if ((open.Access & GENERIC_READ) && !(share & FILE_SHARE_READ)) return true;
  if ((open.Access & GENERIC_WRITE) && !(share & FILE_SHARE_WRITE)) return true;
  return false;
}

int Open(const char* path, int flags, mode_t mode) {
  int fd;
  do fd = ::open(path, flags, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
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

// ---- Views and the fault handler for shortened files --------------------------

// Read by the signal handler, so a fixed table of atomics: no allocation, no lock.
struct ViewSlot {
  std::atomic<bool> Used{false};
  std::atomic<std::uintptr_t> Base{0};
  std::atomic<std::size_t> Length{0};
  std::atomic<bool> Lost{false};
};
constexpr int ViewSlots = 256;
ViewSlot viewSlots[ViewSlots];
std::uintptr_t pageSize = 4096;
struct sigaction previousBusAction;
std::once_flag busHandlerInstalled;

void OnBusError(int signal, siginfo_t* info, void* context) {
  const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  for (auto& slot : viewSlots) {
    const std::uintptr_t base = slot.Base.load(std::memory_order_acquire);
    if (!base || address < base || address >= base + slot.Length.load(std::memory_order_relaxed)) continue;
    void* page = reinterpret_cast<void*>(address & ~(pageSize - 1));
    if (::mmap(page, pageSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
      slot.Lost.store(true, std::memory_order_relaxed);
      return;  // the access is retried and reads zeros
    }
    break;
  }
  if (previousBusAction.sa_flags & SA_SIGINFO) {
    if (previousBusAction.sa_sigaction) return previousBusAction.sa_sigaction(signal, info, context);
  } else if (previousBusAction.sa_handler != SIG_DFL && previousBusAction.sa_handler != SIG_IGN) {
    return previousBusAction.sa_handler(signal);
  }
  // No handler before ours: die as the signal would have made us.
  ::signal(SIGBUS, SIG_DFL);
  ::raise(SIGBUS);
}

void InstallBusHandler() {
  std::call_once(busHandlerInstalled, [] {
    pageSize = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, &previousBusAction);
  });
}

void GuardView(std::uintptr_t base, std::size_t length) {
  for (auto& slot : viewSlots) {
    bool expected = false;
    if (!slot.Used.compare_exchange_strong(expected, true)) continue;
    slot.Lost.store(false, std::memory_order_relaxed);
    slot.Length.store(length, std::memory_order_relaxed);
    slot.Base.store(base, std::memory_order_release);
    return;
  }
  // Every slot in use: the view works, unguarded.
}

ViewSlot* GuardOf(std::uintptr_t base) {
  for (auto& slot : viewSlots)
    if (slot.Base.load(std::memory_order_acquire) == base) return &slot;
  return nullptr;
}

// ---- Copies ----------------------------------------------------------------

bool CopyBytes(int from, int to) {
  // Called with the new file made: memory running out must not throw past
  // the code that removes it again.
  const std::size_t size = 1 << 16;
  const std::unique_ptr<char[]> buffer(new (std::nothrow) char[size]);
  if (!buffer) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  for (;;) {
    const ssize_t got = ::read(from, buffer.get(), size);
    if (got < 0) {
      if (errno == EINTR) continue;
      return FailErrno();
    }
    if (got == 0) return true;
    for (ssize_t put = 0; put < got;) {
      const ssize_t n = ::write(to, buffer.get() + put, static_cast<std::size_t>(got - put));
      if (n < 0) {
        if (errno == EINTR) continue;
        return FailErrno();
      }
      if (n == 0) return Fail(ERROR_DISK_FULL);
      put += n;
    }
  }
}

// The file that a path finally names: symbolic links followed, also a
// dangling last one (the copy then creates the file it points to).
bool ResolveLinks(std::string& path) {
  for (int hops = 0; hops < 40; ++hops) {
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

// ---- Errors ----------------------------------------------------------------

DWORD GetLastError() { return lastError; }
void SetLastError(DWORD dwErrCode) { lastError = dwErrCode; }

DWORD Win32Layer::ErrorFromErrno(int error) {
  switch (error) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case EACCES:
    case EPERM:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case EROFS: return ERROR_WRITE_PROTECT;
    case EBUSY:
    case ETXTBSY: return ERROR_SHARING_VIOLATION;
    case EEXIST: return ERROR_FILE_EXISTS;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EFBIG: return ERROR_FILE_TOO_LARGE;
    case EIO: return ERROR_IO_DEVICE;
    case ELOOP: return ERROR_CANT_RESOLVE_FILENAME;
    case ENXIO:
    case ENODEV: return ERROR_NOT_SUPPORTED;
    default: return ERROR_GEN_FAILURE;
  }
}

// ---- Files -----------------------------------------------------------------

HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode, LPSECURITY_ATTRIBUTES,
                   DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes, HANDLE) {
  if (!lpFileName || !*lpFileName) return Failed<HANDLE>(INVALID_HANDLE_VALUE, ERROR_PATH_NOT_FOUND);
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
  const bool known = ::fstat(fd, &st) == 0;
  if (!known || !S_ISREG(st.st_mode)) {
    const DWORD error = !known ? Win32Layer::ErrorFromErrno(errno)
                        : S_ISDIR(st.st_mode) ? ERROR_ACCESS_DENIED
                                              : ERROR_NOT_SUPPORTED;
    ::close(fd);
    return Failed<HANDLE>(INVALID_HANDLE_VALUE, error);
  }
  // Only regular files get here, and they ignore O_NONBLOCK: clearing it
  // would cost two calls per file, which a search over thousands of files pays.
  FileObject* handle = nullptr;
  // Memory running out here leaves neither the descriptor nor an entry that
  // would refuse later opens of the file.
  try {
    auto file = std::make_unique<FileObject>(fd, dwDesiredAccess, dwShareMode, std::make_pair(st.st_dev, st.st_ino));
    handle = file.get();
    std::lock_guard<std::mutex> hold(registryLock);
    EnsureRegistry();
    const auto range = openFiles->equal_range(handle->Identity);
    for (auto it = range.first; it != range.second; ++it) {
      if (Conflicts(dwDesiredAccess, dwShareMode, *it->second)) {
        ::close(fd);
        return Failed<HANDLE>(INVALID_HANDLE_VALUE, ERROR_SHARING_VIOLATION);
      }
    }
    const auto entry = openFiles->emplace(handle->Identity, handle);
    try {
      registry->emplace(handle, std::move(file));
    } catch (...) {
      openFiles->erase(entry);
      throw;
    }
  } catch (const std::bad_alloc&) {
    ::close(fd);
    return Failed<HANDLE>(INVALID_HANDLE_VALUE, ERROR_NOT_ENOUGH_MEMORY);
  }
  if (truncate && existed && ::ftruncate(fd, 0) != 0) {
    const int error = errno;
    CloseHandle(handle);
    return Failed<HANDLE>(INVALID_HANDLE_VALUE, Win32Layer::ErrorFromErrno(error));
  }
  const bool reportsExisting = dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == OPEN_ALWAYS;
  lastError = reportsExisting && existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS;
  return handle;
}

BOOL CloseHandle(HANDLE hObject) {
  std::unique_ptr<Object> object;
  {
    std::lock_guard<std::mutex> hold(registryLock);
    EnsureRegistry();
    auto it = registry->find(static_cast<Object*>(hObject));
    if (it == registry->end()) return Fail(ERROR_INVALID_HANDLE);
    object = std::move(it->second);
    registry->erase(it);
    if (object->Kind == Object::File) {
      auto* file = static_cast<FileObject*>(object.get());
      const auto range = openFiles->equal_range(file->Identity);
      for (auto at = range.first; at != range.second; ++at) {
        if (at->second == file) {
          openFiles->erase(at);
          break;
        }
      }
    }
  }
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
  if (Faulted(Win32Layer::FileCall::ReadFile)) return FALSE;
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
  if (Faulted(Win32Layer::FileCall::WriteFile)) return FALSE;
  DWORD total = 0;
  while (total < nNumberOfBytesToWrite) {
    const ssize_t n =
        ::write(file->Descriptor, static_cast<const char*>(lpBuffer) + total, nNumberOfBytesToWrite - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = total;
      return FailErrno();
    }
    if (n == 0) {
      if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = total;
      return Fail(ERROR_DISK_FULL);
    }
    total += static_cast<DWORD>(n);
  }
  if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = total;
  return TRUE;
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
  lastError = ERROR_SUCCESS;
  return static_cast<DWORD>(position);
}

DWORD GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
  FileObject* file = Find<FileObject>(hFile, Object::File);
  if (!file) return Failed<DWORD>(INVALID_FILE_SIZE, ERROR_INVALID_HANDLE);
  struct stat st;
  if (::fstat(file->Descriptor, &st) != 0) return Failed<DWORD>(INVALID_FILE_SIZE, Win32Layer::ErrorFromErrno(errno));
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (lpFileSizeHigh) *lpFileSizeHigh = static_cast<DWORD>(size >> 32);
  lastError = ERROR_SUCCESS;
  return static_cast<DWORD>(size);
}

// ---- Mappings --------------------------------------------------------------

HANDLE CreateFileMappingA(HANDLE hFile, LPSECURITY_ATTRIBUTES, DWORD flProtect, DWORD dwMaximumSizeHigh,
                          DWORD dwMaximumSizeLow, LPCSTR lpName) {
  FileObject* file = Find<FileObject>(hFile, Object::File);
  if (!file) return Failed<void*>(nullptr, ERROR_INVALID_HANDLE);
  if (lpName) return Failed<void*>(nullptr, ERROR_NOT_SUPPORTED);
  if (flProtect != PAGE_READONLY) return Failed<void*>(nullptr, ERROR_INVALID_PARAMETER);
  if (!(file->Access & GENERIC_READ)) return Failed<void*>(nullptr, ERROR_ACCESS_DENIED);
  if (Faulted(Win32Layer::FileCall::CreateFileMapping)) return nullptr;
  struct stat st;
  if (::fstat(file->Descriptor, &st) != 0) return Failed<void*>(nullptr, Win32Layer::ErrorFromErrno(errno));
  const auto fileSize = static_cast<std::uint64_t>(st.st_size);
  std::uint64_t size = (static_cast<std::uint64_t>(dwMaximumSizeHigh) << 32) | dwMaximumSizeLow;
  if (size == 0) size = fileSize;
  if (size == 0) return Failed<void*>(nullptr, ERROR_FILE_INVALID);
  // A read-only mapping cannot grow its file.
  if (size > fileSize) return Failed<void*>(nullptr, ERROR_NOT_ENOUGH_MEMORY);
  const int fd = ::fcntl(file->Descriptor, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return Failed<void*>(nullptr, Win32Layer::ErrorFromErrno(errno));
  auto mapping = std::make_unique<MappingObject>(fd, size);
  MappingObject* handle = mapping.get();
  std::lock_guard<std::mutex> hold(registryLock);
  registry->emplace(handle, std::move(mapping));
  lastError = ERROR_SUCCESS;
  return handle;
}

LPVOID MapViewOfFile(HANDLE hFileMappingObject, DWORD dwDesiredAccess, DWORD dwFileOffsetHigh,
                     DWORD dwFileOffsetLow, std::size_t dwNumberOfBytesToMap) {
  MappingObject* mapping = Find<MappingObject>(hFileMappingObject, Object::Mapping);
  if (!mapping) return Failed<void*>(nullptr, ERROR_INVALID_HANDLE);
  if (dwDesiredAccess != FILE_MAP_READ) return Failed<void*>(nullptr, ERROR_ACCESS_DENIED);
  InstallBusHandler();
  const std::uint64_t offset = (static_cast<std::uint64_t>(dwFileOffsetHigh) << 32) | dwFileOffsetLow;
  if (offset % pageSize) return Failed<void*>(nullptr, ERROR_MAPPED_ALIGNMENT);
  if (offset >= mapping->Size) return Failed<void*>(nullptr, ERROR_ACCESS_DENIED);
  const std::uint64_t length = dwNumberOfBytesToMap ? dwNumberOfBytesToMap : mapping->Size - offset;
  if (length > mapping->Size - offset) return Failed<void*>(nullptr, ERROR_ACCESS_DENIED);
  if (Faulted(Win32Layer::FileCall::MapViewOfFile)) return nullptr;
  if (length > SIZE_MAX) return Failed<void*>(nullptr, ERROR_NOT_ENOUGH_MEMORY);
  void* view = ::mmap(nullptr, static_cast<std::size_t>(length), PROT_READ, MAP_SHARED, mapping->Descriptor,
                      static_cast<off_t>(offset));
  if (view == MAP_FAILED) return Failed<void*>(nullptr, Win32Layer::ErrorFromErrno(errno));
  const auto base = reinterpret_cast<std::uintptr_t>(view);
  GuardView(base, static_cast<std::size_t>(length));
  {
    std::lock_guard<std::mutex> hold(registryLock);
    views->emplace(base, static_cast<std::size_t>(length));
  }
  lastError = ERROR_SUCCESS;
  return view;
}

BOOL UnmapViewOfFile(LPCVOID lpBaseAddress) {
  const auto base = reinterpret_cast<std::uintptr_t>(lpBaseAddress);
  std::size_t length;
  {
    std::lock_guard<std::mutex> hold(registryLock);
    EnsureRegistry();
    auto it = views->find(base);
    if (it == views->end()) return Fail(ERROR_INVALID_ADDRESS);
    length = it->second;
    views->erase(it);
  }
  if (ViewSlot* slot = GuardOf(base)) {
    slot->Base.store(0, std::memory_order_release);
    slot->Length.store(0, std::memory_order_relaxed);
    slot->Used.store(false, std::memory_order_release);
  }
  ::munmap(const_cast<void*>(lpBaseAddress), length);
  return TRUE;
}

bool Win32Layer::ViewLostPages(LPCVOID lpBaseAddress) {
  const ViewSlot* slot = GuardOf(reinterpret_cast<std::uintptr_t>(lpBaseAddress));
  return slot && slot->Lost.load(std::memory_order_relaxed);
}

// ---- Whole files -------------------------------------------------------------

BOOL CopyFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, BOOL bFailIfExists) {
  if (!lpExistingFileName || !lpNewFileName) return Fail(ERROR_INVALID_PARAMETER);
  if (Faulted(Win32Layer::FileCall::CopyFile, lpNewFileName)) return FALSE;
  const int source = Open(lpExistingFileName, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
  if (source < 0) return Fail(PathError(lpExistingFileName, errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closeSource{source};
  struct stat from;
  if (::fstat(source, &from) != 0) return FailErrno();
  if (!S_ISREG(from.st_mode)) return Fail(S_ISDIR(from.st_mode) ? ERROR_ACCESS_DENIED : ERROR_NOT_SUPPORTED);

  std::string target = lpNewFileName;
  if (!ResolveLinks(target)) return FALSE;
  struct stat old;
  const bool exists = ::stat(target.c_str(), &old) == 0;
  if (!exists && errno != ENOENT) return FailErrno();
  if (exists) {
    if (bFailIfExists) return Fail(ERROR_FILE_EXISTS);
    if (!S_ISREG(old.st_mode)) return Fail(ERROR_ACCESS_DENIED);
    // A read-only target is not overwritten, whoever runs the copy.
    if (!(old.st_mode & S_IWUSR)) return Fail(ERROR_ACCESS_DENIED);
  }

  std::string temporary = DirectoryOf(target) + "/." + NameOf(target) + ".XXXXXX";
  const int out = ::mkostemp(&temporary[0], O_CLOEXEC);
  if (out < 0) return Fail(errno == ENOENT ? ERROR_PATH_NOT_FOUND : Win32Layer::ErrorFromErrno(errno));
  bool written = CopyBytes(source, out);
  if (written) {
    if (exists) {
      // Owner and group where this process may set them; fchown clears the
      // set-id bits, so it comes before the mode.
      if (::fchown(out, old.st_uid, old.st_gid) != 0) (void)::fchown(out, static_cast<uid_t>(-1), old.st_gid);
    }
    ::fchmod(out, (exists ? old.st_mode : from.st_mode) & 07777);
    const struct timespec times[2] = {from.st_atim, from.st_mtim};
    ::futimens(out, times);
  }
  // Errors at close count: a network or full file system may report the
  // failed write only there.
  if (::close(out) != 0 && written) written = FailErrno();
  if (written && ::rename(temporary.c_str(), target.c_str()) != 0) written = FailErrno();
  if (!written) {
    const DWORD error = lastError;
    ::unlink(temporary.c_str());
    return Fail(error);
  }
  lastError = ERROR_SUCCESS;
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

// ---- Temporary names -----------------------------------------------------------

DWORD GetTempPathA(DWORD nBufferLength, LPSTR lpBuffer) {
  if (Faulted(Win32Layer::FileCall::GetTempPath)) return 0;
  std::string path = "/tmp";
  if (const char* tmpdir = std::getenv("TMPDIR")) {
    struct stat st;
    if (*tmpdir && ::stat(tmpdir, &st) == 0 && S_ISDIR(st.st_mode)) path = tmpdir;
  }
  if (path.back() != '/') path += '/';
  if (!lpBuffer || nBufferLength <= path.size()) return static_cast<DWORD>(path.size() + 1);
  std::memcpy(lpBuffer, path.c_str(), path.size() + 1);
  return static_cast<DWORD>(path.size());
}

UINT GetTempFileNameA(LPCSTR lpPathName, LPCSTR lpPrefixString, UINT uUnique, LPSTR lpTempFileName) {
  if (!lpPathName || !lpTempFileName) return Failed<UINT>(0, ERROR_INVALID_PARAMETER);
  if (Faulted(Win32Layer::FileCall::GetTempFileName, lpPathName)) return 0;
  std::string stem = lpPathName;
  if (stem.empty() || stem.back() != '/') stem += '/';
  const std::string prefix(lpPrefixString ? lpPrefixString : "", lpPrefixString ? ::strnlen(lpPrefixString, 3) : 0);
  std::string name;
  if (uUnique) {
    char digits[5];
    std::snprintf(digits, sizeof digits, "%04X", uUnique & 0xFFFF);
    name = stem + prefix + digits + ".tmp";
  } else {
    name = stem + prefix + std::string(Win32Layer::UniqueLetters, 'x') + ".tmp";
  }
  if (name.size() >= MAX_PATH) return Failed<UINT>(0, ERROR_BUFFER_OVERFLOW);
  if (uUnique) {
    std::memcpy(lpTempFileName, name.c_str(), name.size() + 1);
    return uUnique;
  }
  if (!Win32Layer::CreateUniqueFile(stem, prefix, ".tmp", name))
    return Failed<UINT>(0, errno == ENOENT ? ERROR_PATH_NOT_FOUND : Win32Layer::ErrorFromErrno(errno));
  std::memcpy(lpTempFileName, name.c_str(), name.size() + 1);
  lastError = ERROR_SUCCESS;
  const UINT result = static_cast<UINT>(std::hash<std::string>()(name));
  return result ? result : 1;
}

// ---- Test hooks --------------------------------------------------------------

void Win32Layer::FailFileCall(FileCall call, DWORD error, unsigned skip, const char* pathPart) {
  faults.push_back(Fault{call, error, skip, pathPart ? pathPart : ""});
}

void Win32Layer::ClearFileFaults() { faults.clear(); }

std::size_t Win32Layer::OpenFileObjects() {
  std::lock_guard<std::mutex> hold(registryLock);
  EnsureRegistry();
  return registry->size() + views->size();
}
