#include "Files.h"
#include "TempNames.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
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

struct Action {
  Win32Layer::FileCall Call;
  std::function<void()> Run;
  std::string PathPart;
  unsigned Skip;
};
thread_local std::vector<Action> actions;

bool PathMatches(const std::string& part, const char* path) {
  return part.empty() || (path && std::strstr(path, part.c_str()));
}

// True (with the last error set) when a test hook makes this call fail.
bool Faulted(Win32Layer::FileCall call, const char* path = nullptr) {
  for (auto it = faults.begin(); it != faults.end(); ++it) {
    if (it->Call != call) continue;
    if (!PathMatches(it->PathPart, path)) continue;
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

// Runs the test action waiting for this call, if any.
void RunAction(Win32Layer::FileCall call, const char* path = nullptr) {
  for (auto it = actions.begin(); it != actions.end(); ++it) {
    if (it->Call != call || !PathMatches(it->PathPart, path)) continue;
    if (it->Skip > 0) {
      --it->Skip;
      return;
    }
    const std::function<void()> run = std::move(it->Run);
    actions.erase(it);
    run();
    return;
  }
}

bool Hooked(Win32Layer::FileCall call) {
  for (const Fault& f : faults)
    if (f.Call == call) return true;
  for (const Action& a : actions)
    if (a.Call == call) return true;
  return false;
}

// ---- Handles ---------------------------------------------------------------

struct Object {
  enum Kinds { File, Mapping, Folder } Kind;
  int Descriptor;
  std::string Name;  // the path it was opened by: what the test hooks match
  explicit Object(Kinds kind, int descriptor, std::string name = std::string())
      : Kind(kind), Descriptor(descriptor), Name(std::move(name)) {}
  virtual ~Object() = default;
};

struct FileObject : Object {
  DWORD Access;
  DWORD Share;
  std::pair<dev_t, ino_t> Identity;
  FileObject(int descriptor, DWORD access, DWORD share, std::pair<dev_t, ino_t> identity, std::string name)
      : Object(File, descriptor, std::move(name)), Access(access), Share(share), Identity(identity) {}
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

// Owns a descriptor of this layer's own work and closes it when it goes.
class UniqueDescriptor {
public:
  explicit UniqueDescriptor(int fd = -1) : fd_(fd) {}
  ~UniqueDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  UniqueDescriptor(UniqueDescriptor&& other) noexcept : fd_(other.Release()) {}
  UniqueDescriptor& operator=(UniqueDescriptor&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = other.Release();
    }
    return *this;
  }
  UniqueDescriptor(const UniqueDescriptor&) = delete;
  UniqueDescriptor& operator=(const UniqueDescriptor&) = delete;
  int Get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // The close's own result: errors of writes may show only there.
  bool Close() {
    const int fd = Release();
    return fd < 0 || ::close(fd) == 0 || errno == EINTR;
  }

private:
  int fd_;
};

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

bool CopyBytes(int from, int to, bool fromStart = false) {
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

// Makes a handle of an open descriptor of a regular file (st gets its
// status), or closes the descriptor and fails as CreateFileA does: a
// directory is refused with ERROR_ACCESS_DENIED, anything else that is no
// regular file with ERROR_NOT_SUPPORTED, and an open that this process's
// other handles do not share with ERROR_SHARING_VIOLATION.
HANDLE RegisterFile(int fd, DWORD access, DWORD share, struct stat& st, const char* name) {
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
    auto file = std::make_unique<FileObject>(fd, access, share, std::make_pair(st.st_dev, st.st_ino), name);
    handle = file.get();
    std::lock_guard<std::mutex> hold(registryLock);
    EnsureRegistry();
    const auto range = openFiles->equal_range(handle->Identity);
    for (auto it = range.first; it != range.second; ++it) {
      if (Conflicts(access, share, *it->second)) {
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
  return handle;
}

// A folder handle of an open descriptor (O_PATH), which it then owns.
HANDLE RegisterFolder(UniqueDescriptor fd, std::string name) {
  try {
    auto folder = std::make_unique<Object>(Object::Folder, fd.Get(), std::move(name));
    Object* handle = folder.get();
    std::lock_guard<std::mutex> hold(registryLock);
    EnsureRegistry();
    registry->emplace(handle, std::move(folder));
    fd.Release();
    return handle;
  } catch (const std::bad_alloc&) {
    return Failed<HANDLE>(INVALID_HANDLE_VALUE, ERROR_NOT_ENOUGH_MEMORY);
  }
}

// The path of a name in a folder, as the test hooks see it.
std::string InFolder(const std::string& folder, const char* name) {
  std::string path = folder;
  if (path.empty() || path.back() != '/') path += '/';
  return path + (name ? name : "");
}
std::string InFolder(const Object& folder, const char* name) { return InFolder(folder.Name, name); }

// As Faulted, for a call on a name in a folder; the path is only made when
// some hook waits for the call.
bool FaultedInFolder(Win32Layer::FileCall call, const Object& folder, const char* name) {
  if (!Hooked(call)) return false;
  const std::string path = InFolder(folder, name);
  RunAction(call, path.c_str());
  return Faulted(call, path.c_str());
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
  lastError = reportsExisting && existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS;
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
  if (handle != INVALID_HANDLE_VALUE) lastError = ERROR_SUCCESS;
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
    const DWORD error = lastError;
    ::unlinkat(folder.Get(), temporary.c_str(), 0);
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

// ---- Names in an open folder -------------------------------------------------------

namespace {

FILETIME FileTimeOf(const struct timespec& t) {
  // Seconds from 1601 to 1970, then 100-nanosecond steps.
  const std::uint64_t ticks =
      (static_cast<std::uint64_t>(t.tv_sec) + 11644473600ull) * 10000000ull + static_cast<std::uint64_t>(t.tv_nsec) / 100;
  return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

void FillInformation(const struct stat& st, LPBY_HANDLE_FILE_INFORMATION info) {
  DWORD attributes = 0;
  if (S_ISDIR(st.st_mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
  if (S_ISLNK(st.st_mode)) attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
  else if (!(st.st_mode & S_IWUSR)) attributes |= FILE_ATTRIBUTE_READONLY;
  info->dwFileAttributes = attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
  info->ftCreationTime = FileTimeOf(st.st_ctim);
  info->ftLastAccessTime = FileTimeOf(st.st_atim);
  info->ftLastWriteTime = FileTimeOf(st.st_mtim);
  // The system's device numbers have 32 bits; st_dev spells them in 32 too.
  info->dwVolumeSerialNumber = static_cast<DWORD>(st.st_dev);
  const auto size = static_cast<std::uint64_t>(st.st_size);
  info->nFileSizeHigh = static_cast<DWORD>(size >> 32);
  info->nFileSizeLow = static_cast<DWORD>(size);
  info->nNumberOfLinks = static_cast<DWORD>(st.st_nlink);
  const auto index = static_cast<std::uint64_t>(st.st_ino);
  info->nFileIndexHigh = static_cast<DWORD>(index >> 32);
  info->nFileIndexLow = static_cast<DWORD>(index);
}

Object* FindFileOrFolder(HANDLE handle) {
  std::lock_guard<std::mutex> hold(registryLock);
  EnsureRegistry();
  auto it = registry->find(static_cast<Object*>(handle));
  if (it == registry->end() || it->second->Kind == Object::Mapping) return nullptr;
  return it->second.get();
}

// The text of the symbolic link name in the folder at.
bool ReadLinkAt(int at, const char* name, std::string& text) {
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t n = ::readlinkat(at, name, buffer.data(), buffer.size());
    if (n < 0) return false;
    if (static_cast<std::size_t>(n) < buffer.size()) {
      text.assign(buffer.data(), static_cast<std::size_t>(n));
      return true;
    }
    buffer.resize(buffer.size() * 2);
  }
}

// An extended attribute's value; false with errno (ENODATA: there is none,
// ENOTSUP: the file system keeps none).
bool ReadAttribute(int fd, const char* name, std::vector<char>& value) {
  for (;;) {
    const ssize_t size = ::fgetxattr(fd, name, nullptr, 0);
    if (size < 0) return false;
    value.resize(static_cast<std::size_t>(size) + 1);
    const ssize_t got = ::fgetxattr(fd, name, value.data(), value.size());
    if (got >= 0) {
      value.resize(static_cast<std::size_t>(got));
      return true;
    }
    if (errno != ERANGE) return false;  // grown meanwhile: ask again
  }
}

// The names of the file's extended attributes, each ended by a NUL.
bool ListAttributes(int fd, std::vector<char>& names) {
  for (;;) {
    const ssize_t size = ::flistxattr(fd, nullptr, 0);
    if (size < 0) return false;
    names.resize(static_cast<std::size_t>(size) + 1);
    const ssize_t got = ::flistxattr(fd, names.data(), names.size());
    if (got >= 0) {
      names.resize(static_cast<std::size_t>(got));
      return true;
    }
    if (errno != ERANGE) return false;
  }
}

const char AccessAcl[] = "system.posix_acl_access";

bool NotKept(int error) { return error == ENODATA || error == ENOTSUP; }

// Gives to what from has of the mode, owner, group, ACL and user.*
// attributes (and times); false with errno at the first that fails (a
// missing right to change the owner aside).
bool CopySecurity(int from, int to, bool times, const struct stat& st) {
  // fchown clears the set-id bits, so it comes before the mode; the group
  // alone where the owner cannot be given.
  if (::fchown(to, st.st_uid, st.st_gid) != 0) (void)::fchown(to, static_cast<uid_t>(-1), st.st_gid);
  if (::fchmod(to, st.st_mode & 07777) != 0) return false;
  // Setting the ACL sets the mode's group bits to its mask, which the source's
  // mode already holds; a new file may have been given an ACL of its folder's
  // default, which goes where the source has none.
  std::vector<char> value;
  if (ReadAttribute(from, AccessAcl, value)) {
    if (::fsetxattr(to, AccessAcl, value.data(), value.size(), 0) != 0) return false;
  } else if (!NotKept(errno)) {
    return false;
  } else if (::fremovexattr(to, AccessAcl) != 0 && !NotKept(errno)) {
    return false;
  }
  std::vector<char> names;
  if (ListAttributes(from, names)) {
    for (std::size_t at = 0; at < names.size();) {
      const char* name = names.data() + at;
      at += std::strlen(name) + 1;
      if (std::strncmp(name, "user.", 5) != 0) continue;
      if (!ReadAttribute(from, name, value)) {
        if (errno == ENODATA) continue;  // removed meanwhile
        return false;
      }
      if (::fsetxattr(to, name, value.data(), value.size(), 0) != 0) return false;
    }
  } else if (!NotKept(errno)) {
    return false;
  }
  if (times) {
    const struct timespec both[2] = {st.st_atim, st.st_mtim};
    if (::futimens(to, both) != 0) return false;
  }
  return true;
}

// What is left of a file's rights when its source's could not all be given:
// the owner's bits, no ACL.
void KeepOwnerOnly(int fd, mode_t mode) {
  (void)::fchmod(fd, mode & 0700);
  (void)::fremovexattr(fd, AccessAcl);
}

}  // namespace

BOOL GetFileInformationByHandle(HANDLE hFile, LPBY_HANDLE_FILE_INFORMATION lpFileInformation) {
  Object* object = FindFileOrFolder(hFile);
  if (!object) return Fail(ERROR_INVALID_HANDLE);
  if (!lpFileInformation) return Fail(ERROR_INVALID_PARAMETER);
  RunAction(Win32Layer::FileCall::GetFileInformation, object->Name.c_str());
  if (Faulted(Win32Layer::FileCall::GetFileInformation, object->Name.c_str())) return FALSE;
  struct stat st;
  if (::fstat(object->Descriptor, &st) != 0) return FailErrno();
  FillInformation(st, lpFileInformation);
  return TRUE;
}

HANDLE Win32Layer::OpenFolder(LPCSTR lpPathName) {
  if (!lpPathName || !*lpPathName) return Failed<HANDLE>(INVALID_HANDLE_VALUE, ERROR_PATH_NOT_FOUND);
  RunAction(FileCall::OpenFolder, lpPathName);
  if (Faulted(FileCall::OpenFolder, lpPathName)) return INVALID_HANDLE_VALUE;
  UniqueDescriptor fd(Open(lpPathName, O_PATH | O_DIRECTORY | O_CLOEXEC, 0));
  if (!fd) return Failed<HANDLE>(INVALID_HANDLE_VALUE, errno == ENOENT ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno));
  try {
    return RegisterFolder(std::move(fd), lpPathName);
  } catch (const std::bad_alloc&) {
    return Failed<HANDLE>(INVALID_HANDLE_VALUE, ERROR_NOT_ENOUGH_MEMORY);
  }
}

HANDLE Win32Layer::OpenFileInFolder(HANDLE hFolder, LPCSTR lpName, DWORD dwDesiredAccess, DWORD dwShareMode,
                                    HANDLE* phFileFolder, std::string& fileName) {
  if (phFileFolder) *phFileFolder = INVALID_HANDLE_VALUE;
  Object* folder = Find<Object>(hFolder, Object::Folder);
  if (!folder) return Failed<HANDLE>(INVALID_HANDLE_VALUE, ERROR_INVALID_HANDLE);
  if (!lpName || std::strchr(lpName, '/')) return Failed<HANDLE>(INVALID_HANDLE_VALUE, ERROR_INVALID_PARAMETER);
  try {
    if (FaultedInFolder(FileCall::CreateFile, *folder, lpName)) return INVALID_HANDLE_VALUE;
    const bool read = dwDesiredAccess & GENERIC_READ, write = dwDesiredAccess & GENERIC_WRITE;
    const int flags =
        O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW | (read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY);
    UniqueDescriptor hop;  // the folder a link led to, once one did
    int at = folder->Descriptor;
    std::string atPath = folder->Name;
    std::string name = lpName;
    UniqueDescriptor file;
    for (int hops = 0;; ++hops) {
      file = UniqueDescriptor(::openat(at, name.c_str(), flags));
      if (file) break;
      if (errno == EINTR) continue;
      // O_NOFOLLOW refuses a symbolic link with ELOOP.
      if (errno != ELOOP) return Failed<HANDLE>(INVALID_HANDLE_VALUE, errno == ENOENT ? ERROR_FILE_NOT_FOUND : ErrorFromErrno(errno));
      if (hops == 40) return Failed<HANDLE>(INVALID_HANDLE_VALUE, ERROR_CANT_RESOLVE_FILENAME);
      std::string link;
      if (!ReadLinkAt(at, name.c_str(), link))
        return Failed<HANDLE>(INVALID_HANDLE_VALUE, errno == EINVAL ? ERROR_CANT_RESOLVE_FILENAME : ErrorFromErrno(errno));
      const std::size_t slash = link.rfind('/');
      if (slash != std::string::npos) {
        const std::string path = slash == 0 ? std::string("/") : link.substr(0, slash);
        UniqueDescriptor next(::openat(at, path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!next)
          return Failed<HANDLE>(INVALID_HANDLE_VALUE,
                                errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno));
        atPath = path[0] == '/' ? path : InFolder(atPath, path.c_str());
        hop = std::move(next);
        at = hop.Get();
        link.erase(0, slash + 1);
      }
      name.swap(link);
    }
    const std::string path = InFolder(atPath, name.c_str());
    struct stat st;
    UniqueHandle handle(RegisterFile(file.Release(), dwDesiredAccess, dwShareMode, st, path.c_str()));
    if (!handle.Valid()) return INVALID_HANDLE_VALUE;
    if (phFileFolder) {
      UniqueDescriptor own = hop ? std::move(hop) : UniqueDescriptor(::fcntl(folder->Descriptor, F_DUPFD_CLOEXEC, 0));
      if (!own) return Failed<HANDLE>(INVALID_HANDLE_VALUE, ErrorFromErrno(errno));
      const HANDLE fileFolder = RegisterFolder(std::move(own), atPath);
      if (fileFolder == INVALID_HANDLE_VALUE) return INVALID_HANDLE_VALUE;
      *phFileFolder = fileFolder;
    }
    fileName.swap(name);
    lastError = ERROR_SUCCESS;
    return handle.Release();
  } catch (const std::bad_alloc&) {
    return Failed<HANDLE>(INVALID_HANDLE_VALUE, ERROR_NOT_ENOUGH_MEMORY);
  }
}

HANDLE Win32Layer::CreateUniqueFileInFolder(HANDLE hFolder, LPCSTR lpPrefix, std::string& name) {
  Object* folder = Find<Object>(hFolder, Object::Folder);
  if (!folder) return Failed<HANDLE>(INVALID_HANDLE_VALUE, ERROR_INVALID_HANDLE);
  const char* prefix = lpPrefix ? lpPrefix : "";
  if (std::strchr(prefix, '/')) return Failed<HANDLE>(INVALID_HANDLE_VALUE, ERROR_INVALID_PARAMETER);
  try {
    if (FaultedInFolder(FileCall::CreateFile, *folder, prefix)) return INVALID_HANDLE_VALUE;
    std::string made;
    made.reserve(std::strlen(prefix) + UniqueLetters);
    const int fd = CreateUniqueFileAt(folder->Descriptor, prefix, "", made);
    if (fd < 0) return Failed<HANDLE>(INVALID_HANDLE_VALUE, ErrorFromErrno(errno));
    // Nothing may throw before the file has an owner who removes it again.
    std::string path;
    try {
      path = InFolder(*folder, made.c_str());
    } catch (...) {
      ::close(fd);
      ::unlinkat(folder->Descriptor, made.c_str(), 0);
      throw;
    }
    struct stat st;
    const HANDLE file = RegisterFile(fd, GENERIC_READ | GENERIC_WRITE, 0, st, path.c_str());
    if (file == INVALID_HANDLE_VALUE) {
      const DWORD error = lastError;
      ::unlinkat(folder->Descriptor, made.c_str(), 0);
      return Failed<HANDLE>(INVALID_HANDLE_VALUE, error);
    }
    name.swap(made);
    lastError = ERROR_SUCCESS;
    return file;
  } catch (const std::bad_alloc&) {
    return Failed<HANDLE>(INVALID_HANDLE_VALUE, ERROR_NOT_ENOUGH_MEMORY);
  }
}

BOOL Win32Layer::GetFileInformationInFolder(HANDLE hFolder, LPCSTR lpName,
                                            LPBY_HANDLE_FILE_INFORMATION lpFileInformation) {
  Object* folder = Find<Object>(hFolder, Object::Folder);
  if (!folder) return Fail(ERROR_INVALID_HANDLE);
  if (!lpName || !lpFileInformation || std::strchr(lpName, '/')) return Fail(ERROR_INVALID_PARAMETER);
  try {
    if (FaultedInFolder(FileCall::GetFileInformation, *folder, lpName)) return FALSE;
  } catch (const std::bad_alloc&) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
  }
  struct stat st;
  if (::fstatat(folder->Descriptor, lpName, &st, AT_SYMLINK_NOFOLLOW) != 0)
    return Fail(errno == ENOENT ? ERROR_FILE_NOT_FOUND : ErrorFromErrno(errno));
  FillInformation(st, lpFileInformation);
  return TRUE;
}

BOOL Win32Layer::CopyFileContents(HANDLE hSource, HANDLE hTarget) {
  FileObject* source = Find<FileObject>(hSource, Object::File);
  FileObject* target = Find<FileObject>(hTarget, Object::File);
  if (!source || !target) return Fail(ERROR_INVALID_HANDLE);
  if (!(source->Access & GENERIC_READ) || !(target->Access & GENERIC_WRITE)) return Fail(ERROR_ACCESS_DENIED);
  if (Faulted(FileCall::CopyFile, target->Name.c_str())) return FALSE;
  return CopyBytes(source->Descriptor, target->Descriptor, true) ? TRUE : FALSE;
}

BOOL Win32Layer::CopyFileSecurity(HANDLE hSource, HANDLE hTarget, BOOL bTimes) {
  FileObject* source = Find<FileObject>(hSource, Object::File);
  FileObject* target = Find<FileObject>(hTarget, Object::File);
  if (!source || !target) return Fail(ERROR_INVALID_HANDLE);
  struct stat st;
  if (::fstat(target->Descriptor, &st) != 0) return FailErrno();
  const mode_t targetMode = st.st_mode;
  if (Faulted(FileCall::GetFileAttributes, source->Name.c_str())) {
    KeepOwnerOnly(target->Descriptor, targetMode);
    return FALSE;
  }
  if (::fstat(source->Descriptor, &st) != 0) {
    const DWORD error = ErrorFromErrno(errno);
    KeepOwnerOnly(target->Descriptor, targetMode);
    return Fail(error);
  }
  if (Faulted(FileCall::SetFileAttributes, target->Name.c_str())) {
    KeepOwnerOnly(target->Descriptor, st.st_mode);
    return FALSE;
  }
  bool copied;
  try {
    copied = CopySecurity(source->Descriptor, target->Descriptor, bTimes, st) || FailErrno();
  } catch (const std::bad_alloc&) {
    copied = Fail(ERROR_NOT_ENOUGH_MEMORY);
  }
  if (!copied) {
    const DWORD error = lastError;
    KeepOwnerOnly(target->Descriptor, st.st_mode);
    return Fail(error);
  }
  return TRUE;
}

BOOL Win32Layer::MoveFileInFolder(HANDLE hFromFolder, LPCSTR lpName, HANDLE hToFolder, LPCSTR lpNewName,
                                  DWORD dwFlags, HANDLE hExpected) {
  Object* from = Find<Object>(hFromFolder, Object::Folder);
  Object* to = Find<Object>(hToFolder, Object::Folder);
  FileObject* expected = hExpected ? Find<FileObject>(hExpected, Object::File) : nullptr;
  if (!from || !to || (hExpected && !expected)) return Fail(ERROR_INVALID_HANDLE);
  if (!lpName || !lpNewName || std::strchr(lpName, '/') || std::strchr(lpNewName, '/'))
    return Fail(ERROR_INVALID_PARAMETER);
  if (expected && !(dwFlags & MOVEFILE_REPLACE_EXISTING)) return Fail(ERROR_INVALID_PARAMETER);
  std::string path;  // what the test hooks see
  try {
    if (Hooked(FileCall::MoveFile)) path = InFolder(*to, lpNewName);
  } catch (const std::bad_alloc&) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
  }
  if (Faulted(FileCall::MoveFile, path.c_str())) return FALSE;
  const int fromFd = from->Descriptor, toFd = to->Descriptor;
  if (!(dwFlags & MOVEFILE_REPLACE_EXISTING)) {
    RunAction(FileCall::MoveFile, path.c_str());
    if (::renameat2(fromFd, lpName, toFd, lpNewName, RENAME_NOREPLACE) == 0) return TRUE;
    if (errno == EEXIST) return Fail(ERROR_ALREADY_EXISTS);  // as Win32 says it for a rename
    if (errno != EINVAL && errno != ENOSYS) return FailErrno();
    // Where the file system cannot refuse, the name is looked at first.
    struct stat st;
    if (::fstatat(toFd, lpNewName, &st, AT_SYMLINK_NOFOLLOW) == 0) return Fail(ERROR_ALREADY_EXISTS);
  } else if (expected) {
    struct stat want, now;
    if (::fstat(expected->Descriptor, &want) != 0) return FailErrno();
    auto same = [&want](const struct stat& st) { return st.st_dev == want.st_dev && st.st_ino == want.st_ino; };
    if (::fstatat(toFd, lpNewName, &now, AT_SYMLINK_NOFOLLOW) != 0 || !same(now)) return Fail(ERROR_FILE_INVALID);
    RunAction(FileCall::MoveFile, path.c_str());
    if (::renameat2(fromFd, lpName, toFd, lpNewName, RENAME_EXCHANGE) == 0) {
      // What came back is what the name held at the rename itself.
      if (::fstatat(fromFd, lpName, &now, AT_SYMLINK_NOFOLLOW) == 0 && same(now)) {
        ::unlinkat(fromFd, lpName, 0);
        return TRUE;
      }
      (void)::renameat2(fromFd, lpName, toFd, lpNewName, RENAME_EXCHANGE);
      return Fail(ERROR_FILE_INVALID);
    }
    if (errno != EINVAL && errno != ENOSYS) return FailErrno();
  } else {
    RunAction(FileCall::MoveFile, path.c_str());
  }
  if (::renameat(fromFd, lpName, toFd, lpNewName) != 0) return FailErrno();
  return TRUE;
}

BOOL Win32Layer::DeleteFileInFolder(HANDLE hFolder, LPCSTR lpName) {
  Object* folder = Find<Object>(hFolder, Object::Folder);
  if (!folder) return Fail(ERROR_INVALID_HANDLE);
  if (!lpName || std::strchr(lpName, '/')) return Fail(ERROR_INVALID_PARAMETER);
  try {
    if (FaultedInFolder(FileCall::DeleteFile, *folder, lpName)) return FALSE;
  } catch (const std::bad_alloc&) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
  }
  if (::unlinkat(folder->Descriptor, lpName, 0) != 0) return Fail(errno == ENOENT ? ERROR_FILE_NOT_FOUND : ErrorFromErrno(errno));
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

void Win32Layer::BeforeFileCall(FileCall call, std::function<void()> action, const char* pathPart, unsigned skip) {
  actions.push_back(Action{call, std::move(action), pathPart ? pathPart : "", skip});
}

void Win32Layer::ClearFileFaults() {
  faults.clear();
  actions.clear();
}

std::size_t Win32Layer::OpenFileObjects() {
  std::lock_guard<std::mutex> hold(registryLock);
  EnsureRegistry();
  return registry->size() + views->size();
}
