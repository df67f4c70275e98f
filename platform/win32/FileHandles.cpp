// The file layer's handle table and errors: each thread's last error, the
// one table from errno to Win32's numbers, and the registry that owns the
// record of every open handle and view until it is closed, behind one lock
// held only inside these calls. A file or folder that cannot be registered
// fails as its opening call does (descriptor closed, last error set); an
// entry for a mapping or view that finds no memory throws.
#include "FilesInternal.h"

#include <unistd.h>

#include <functional>
#include <map>
#include <mutex>
#include <new>
#include <unordered_map>

namespace Win32Layer::FilesInternal {

namespace {

thread_local DWORD lastError = ERROR_SUCCESS;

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

bool Conflicts(DWORD access, DWORD share, const FileObject& open) {
  if ((access & GENERIC_READ) && !(open.Share & FILE_SHARE_READ)) return true;
  if ((access & GENERIC_WRITE) && !(open.Share & FILE_SHARE_WRITE)) return true;
  if ((open.Access & GENERIC_READ) && !(share & FILE_SHARE_READ)) return true;
  if ((open.Access & GENERIC_WRITE) && !(share & FILE_SHARE_WRITE)) return true;
  return false;
}

}  // namespace

Object* FindObject(HANDLE handle, Object::Kinds kind) {
  std::lock_guard<std::mutex> hold(registryLock);
  EnsureRegistry();
  auto it = registry->find(static_cast<Object*>(handle));
  if (it == registry->end() || it->second->Kind != kind) return nullptr;
  return it->second.get();
}

Object* FindFileOrFolder(HANDLE handle) {
  std::lock_guard<std::mutex> hold(registryLock);
  EnsureRegistry();
  auto it = registry->find(static_cast<Object*>(handle));
  if (it == registry->end() || it->second->Kind == Object::Mapping) return nullptr;
  return it->second.get();
}

HANDLE RegisterFile(int fd, DWORD access, DWORD share, struct stat& st, const char* name) {
  const bool known = ::fstat(fd, &st) == 0;
  if (!known || !S_ISREG(st.st_mode)) {
    const DWORD error = !known ? ErrorFromErrno(errno)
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

HANDLE RegisterMapping(std::unique_ptr<MappingObject> mapping) {
  MappingObject* handle = mapping.get();
  std::lock_guard<std::mutex> hold(registryLock);
  EnsureRegistry();
  registry->emplace(handle, std::move(mapping));
  return handle;
}

std::unique_ptr<Object> Unregister(HANDLE handle) {
  std::lock_guard<std::mutex> hold(registryLock);
  EnsureRegistry();
  auto it = registry->find(static_cast<Object*>(handle));
  if (it == registry->end()) return nullptr;
  std::unique_ptr<Object> object = std::move(it->second);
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
  return object;
}

void AddView(std::uintptr_t base, std::size_t length) {
  std::lock_guard<std::mutex> hold(registryLock);
  EnsureRegistry();
  views->emplace(base, length);
}

bool RemoveView(std::uintptr_t base, std::size_t& length) {
  std::lock_guard<std::mutex> hold(registryLock);
  EnsureRegistry();
  auto it = views->find(base);
  if (it == views->end()) return false;
  length = it->second;
  views->erase(it);
  return true;
}

}  // namespace Win32Layer::FilesInternal

// ---- Errors ----------------------------------------------------------------

DWORD GetLastError() { return Win32Layer::FilesInternal::lastError; }
void SetLastError(DWORD dwErrCode) { Win32Layer::FilesInternal::lastError = dwErrCode; }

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

// The test hooks' count (FileHooks.h) is taken here, under the table's lock,
// so that the handles and the views are counted at one moment.
std::size_t Win32Layer::OpenFileObjects() {
  std::lock_guard<std::mutex> hold(FilesInternal::registryLock);
  FilesInternal::EnsureRegistry();
  return FilesInternal::registry->size() + FilesInternal::views->size();
}
