// The calls on names in a folder opened once (Win32Layer::OpenFolder and the
// calls beside it in Files.h), for rewriting files in folders that others may
// write: opening, creating, looking at, renaming and removing entries by name,
// and copying a file's bytes and its rights (mode, owner, ACL, user.*
// attributes) between open handles. Folder handles live in the handle table
// until CloseHandle; the calls are thread-safe and fail with the last error set.
#include "FilesInternal.h"
#include "TempNames.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

using namespace Win32Layer::FilesInternal;

namespace {

// The path of a name in a folder, as the test hooks see it.
std::string InFolder(const std::string& folder, const char* name) {
  // Joins with exactly one slash: folder "/tmp" and name "a" give "/tmp/a", folder "/" gives "/a",
  // and an empty folder also gives "/a"; a null name leaves the folder with its trailing slash.
  std::string path = folder;
  if (path.empty() || path.back() != '/') path += '/';
  return path + (name ? name : "");
}
// Uses the name the folder handle was registered under, not a path read back from the system.
std::string InFolder(const Object& folder, const char* name) { return InFolder(folder.Name, name); }

// As Faulted, for a call on a name in a folder; the path is only made when
// some hook waits for the call.
bool FaultedInFolder(Win32Layer::FileCall call, const Object& folder, const char* name) {
  // When no hook waits for the call, no string is built and the call is never refused here.
  if (!Hooked(call)) return false;
  const std::string path = InFolder(folder, name);
  // The action runs before the fault check, so a hook can change the folder and still let the call
  // go on.
  RunAction(call, path.c_str());
  return Faulted(call, path.c_str());
}

// Example: tv_sec 0 and tv_nsec 0 give 11644473600 * 10000000 = 116444736000000000 ticks.
FILETIME FileTimeOf(const struct timespec& t) {
  // Seconds from 1601 to 1970, then 100-nanosecond steps.
  const std::uint64_t ticks =
      (static_cast<std::uint64_t>(t.tv_sec) + 11644473600ull) * 10000000ull + static_cast<std::uint64_t>(t.tv_nsec) / 100;
  // FILETIME holds the low 32 bits first, then the high 32 bits.
  return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

void FillInformation(const struct stat& st, LPBY_HANDLE_FILE_INFORMATION info) {
  DWORD attributes = 0;
  if (S_ISDIR(st.st_mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
  // A link gets the reparse-point bit and is never marked read-only; for anything else, read-only
  // means only that the owner's write bit is clear.
  if (S_ISLNK(st.st_mode)) attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
  else if (!(st.st_mode & S_IWUSR)) attributes |= FILE_ATTRIBUTE_READONLY;
  // With no bit set, FILE_ATTRIBUTE_NORMAL stands alone, as Win32 gives it only when no other
  // attribute applies.
  info->dwFileAttributes = attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
  info->ftCreationTime = FileTimeOf(st.st_ctim);
  info->ftLastAccessTime = FileTimeOf(st.st_atim);
  info->ftLastWriteTime = FileTimeOf(st.st_mtim);
  // The system's device numbers have 32 bits; st_dev spells them in 32 too.
  info->dwVolumeSerialNumber = static_cast<DWORD>(st.st_dev);
  // Example: a size of 5 GiB (0x140000000) gives nFileSizeHigh 1 and nFileSizeLow 0x40000000.
  const auto size = static_cast<std::uint64_t>(st.st_size);
  info->nFileSizeHigh = static_cast<DWORD>(size >> 32);
  info->nFileSizeLow = static_cast<DWORD>(size);
  info->nNumberOfLinks = static_cast<DWORD>(st.st_nlink);
  // The inode number is split the same way; with the volume serial it tells two names of one file
  // apart from two files.
  const auto index = static_cast<std::uint64_t>(st.st_ino);
  info->nFileIndexHigh = static_cast<DWORD>(index >> 32);
  info->nFileIndexLow = static_cast<DWORD>(index);
}

// The text of the symbolic link name in the folder at.
bool ReadLinkAt(int at, const char* name, std::string& text) {
  // readlinkat neither adds a NUL nor reports truncation, so the buffer starts at 256 bytes and
  // doubles until the text fits.
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t n = ::readlinkat(at, name, buffer.data(), buffer.size());
    if (n < 0) return false;
    // A result equal to the buffer size may be cut short, so only a shorter one is accepted: a
    // 300-byte link fails at 256, then fits at 512.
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
    // First asks for the size. The extra byte keeps the second call from passing size 0, which
    // would only ask for the size again. ERANGE means the value grew between the two calls, so the
    // loop starts over.
    const ssize_t size = ::fgetxattr(fd, name, nullptr, 0);
    if (size < 0) return false;
    value.resize(static_cast<std::size_t>(size) + 1);
    const ssize_t got = ::fgetxattr(fd, name, value.data(), value.size());
    if (got >= 0) {
      // Shrinks to the bytes actually read, dropping the extra byte.
      value.resize(static_cast<std::size_t>(got));
      return true;
    }
    if (errno != ERANGE) return false;  // grown meanwhile: ask again
  }
}

// The names of the file's extended attributes, each ended by a NUL.
bool ListAttributes(int fd, std::vector<char>& names) {
  for (;;) {
    // Same two-step read as ReadAttribute; the list is a run of NUL-ended names.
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

// POSIX ACLs are read and written through this extended attribute.
const char AccessAcl[] = "system.posix_acl_access";

// Either error means there is nothing to copy or remove, not a failure.
bool NotKept(int error) { return error == ENODATA || error == ENOTSUP; }

// Gives to what from has of the mode, owner, group, ACL and user.*
// attributes (and times); false with errno at the first that fails (a
// missing right to change the owner aside).
bool CopySecurity(int from, int to, bool times, const struct stat& st) {
  // fchown clears the set-id bits, so it comes before the mode; the group
  // alone where the owner cannot be given.
  if (::fchown(to, st.st_uid, st.st_gid) != 0) (void)::fchown(to, static_cast<uid_t>(-1), st.st_gid);
  // Keeps the permission, set-id and sticky bits and drops the file-type bits of st_mode.
  if (::fchmod(to, st.st_mode & 07777) != 0) return false;
  // Setting the ACL sets the mode's group bits to its mask, which the source's
  // mode already holds; a new file may have been given an ACL of its folder's
  // default, which goes where the source has none.
  std::vector<char> value;
  // If the source has an ACL it is set on the target; any other read error stops the copy; if the
  // source has none, the target's is removed.
  if (ReadAttribute(from, AccessAcl, value)) {
    if (::fsetxattr(to, AccessAcl, value.data(), value.size(), 0) != 0) return false;
  } else if (!NotKept(errno)) {
    return false;
  } else if (::fremovexattr(to, AccessAcl) != 0 && !NotKept(errno)) {
    return false;
  }
  std::vector<char> names;
  if (ListAttributes(from, names)) {
    // Walks the NUL-ended names; at moves past each name and its NUL.
    for (std::size_t at = 0; at < names.size();) {
      const char* name = names.data() + at;
      at += std::strlen(name) + 1;
      // Only user.* names are copied; the access ACL was handled above, and other namespaces are
      // left alone.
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
    // futimens takes the access time first and the modification time second; the change time
    // cannot be set.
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

// Takes a file or a folder handle; the hooks see the object's registered name.
BOOL GetFileInformationByHandle(HANDLE hFile, LPBY_HANDLE_FILE_INFORMATION lpFileInformation) {
  Object* object = FindFileOrFolder(hFile);
  if (!object) return Fail(ERROR_INVALID_HANDLE);
  if (!lpFileInformation) return Fail(ERROR_INVALID_PARAMETER);
  RunAction(Win32Layer::FileCall::GetFileInformation, object->Name.c_str());
  if (Faulted(Win32Layer::FileCall::GetFileInformation, object->Name.c_str())) return FALSE;
  struct stat st;
  // fstat works on the descriptor itself, so a folder opened with O_PATH is described as well.
  if (::fstat(object->Descriptor, &st) != 0) return FailErrno();
  FillInformation(st, lpFileInformation);
  return TRUE;
}

HANDLE Win32Layer::OpenFolder(LPCSTR lpPathName) {
  // A null or empty path fails as ERROR_PATH_NOT_FOUND before any hook runs.
  if (!lpPathName || !*lpPathName) return Failed<HANDLE>(INVALID_HANDLE_VALUE, ERROR_PATH_NOT_FOUND);
  RunAction(FileCall::OpenFolder, lpPathName);
  if (Faulted(FileCall::OpenFolder, lpPathName)) return INVALID_HANDLE_VALUE;
  // O_PATH gives a descriptor only for the *at calls below; O_DIRECTORY makes a path that is not a
  // folder fail with ENOTDIR.
  UniqueDescriptor fd(Open(lpPathName, O_PATH | O_DIRECTORY | O_CLOEXEC, 0));
  if (!fd) return Failed<HANDLE>(INVALID_HANDLE_VALUE, errno == ENOENT ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno));
  try {
    return RegisterFolder(std::move(fd), lpPathName);
  } catch (const std::bad_alloc&) {
    return Failed<HANDLE>(INVALID_HANDLE_VALUE, ERROR_NOT_ENOUGH_MEMORY);
  }
}

// Duplicates the caller's descriptor, so the caller keeps and closes its own; lpPathName is only
// recorded as the handle's name and is never opened, so an empty name is allowed here.
HANDLE Win32Layer::OpenFolderAt(int folder, LPCSTR lpPathName) {
  if (!lpPathName) return Failed<HANDLE>(INVALID_HANDLE_VALUE, ERROR_INVALID_PARAMETER);
  RunAction(FileCall::OpenFolder, lpPathName);
  if (Faulted(FileCall::OpenFolder, lpPathName)) return INVALID_HANDLE_VALUE;
  UniqueDescriptor fd(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
  if (!fd) return Failed<HANDLE>(INVALID_HANDLE_VALUE, errno == EBADF ? ERROR_INVALID_HANDLE : ErrorFromErrno(errno));
  try {
    return RegisterFolder(std::move(fd), lpPathName);
  } catch (const std::bad_alloc&) {
    return Failed<HANDLE>(INVALID_HANDLE_VALUE, ERROR_NOT_ENOUGH_MEMORY);
  }
}

HANDLE Win32Layer::OpenFileInFolder(HANDLE hFolder, LPCSTR lpName, DWORD dwDesiredAccess, DWORD dwShareMode,
                                    HANDLE* phFileFolder, std::string& fileName) {
  // Set first so that every failure below leaves it invalid.
  if (phFileFolder) *phFileFolder = INVALID_HANDLE_VALUE;
  Object* folder = Find<Object>(hFolder, Object::Folder);
  if (!folder) return Failed<HANDLE>(INVALID_HANDLE_VALUE, ERROR_INVALID_HANDLE);
  if (!lpName || std::strchr(lpName, '/')) return Failed<HANDLE>(INVALID_HANDLE_VALUE, ERROR_INVALID_PARAMETER);
  try {
    if (FaultedInFolder(FileCall::CreateFile, *folder, lpName)) return INVALID_HANDLE_VALUE;
    // With neither bit set, the file is opened read-only.
    const bool read = dwDesiredAccess & GENERIC_READ, write = dwDesiredAccess & GENERIC_WRITE;
    // O_NOFOLLOW makes links fail with ELOOP so the loop resolves them one hop at a time;
    // O_NONBLOCK keeps opening a FIFO from waiting for a writer.
    const int flags =
        O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW | (read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY);
    UniqueDescriptor hop;  // the folder a link led to, once one did
    // at, atPath and name track the folder and the name reached so far; they start at the caller's
    // folder and name.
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
      // After MaxLinkHops links, the name counts as unresolvable.
      if (hops == MaxLinkHops) return Failed<HANDLE>(INVALID_HANDLE_VALUE, ERROR_CANT_RESOLVE_FILENAME);
      std::string link;
      // EINVAL means the name is no longer a link, so it changed between the two calls.
      if (!ReadLinkAt(at, name.c_str(), link))
        return Failed<HANDLE>(INVALID_HANDLE_VALUE, errno == EINVAL ? ERROR_CANT_RESOLVE_FILENAME : ErrorFromErrno(errno));
      // The link text is split at its last slash: "../b/c.txt" opens the folder "../b" and
      // continues with "c.txt", and "/x" opens "/" and continues with "x".
      const std::size_t slash = link.rfind('/');
      if (slash != std::string::npos) {
        const std::string path = slash == 0 ? std::string("/") : link.substr(0, slash);
        // Without O_NOFOLLOW here, links inside the folder part are resolved by the system; an
        // absolute part ignores at.
        UniqueDescriptor next(::openat(at, path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!next)
          return Failed<HANDLE>(INVALID_HANDLE_VALUE,
                                errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno));
        // An absolute part replaces the recorded path and a relative one is appended without
        // normalizing: "/srv" and "../b" give "/srv/../b".
        atPath = path[0] == '/' ? path : InFolder(atPath, path.c_str());
        // hop owns the folder the link led to, and at borrows its descriptor for the next open.
        hop = std::move(next);
        at = hop.Get();
        link.erase(0, slash + 1);
      }
      // The last part of the link becomes the name to open next.
      name.swap(link);
    }
    const std::string path = InFolder(atPath, name.c_str());
    struct stat st;
    // The handle takes the descriptor; UniqueHandle closes it on any early return below.
    UniqueHandle handle(RegisterFile(file.Release(), dwDesiredAccess, dwShareMode, st, path.c_str()));
    if (!handle.Valid()) return INVALID_HANDLE_VALUE;
    if (phFileFolder) {
      // The folder returned is the one that holds the opened file, reached through the last link,
      // or a duplicate of hFolder's descriptor when no link was followed; fileName is the file's
      // name in that folder.
      UniqueDescriptor own = hop ? std::move(hop) : UniqueDescriptor(::fcntl(folder->Descriptor, F_DUPFD_CLOEXEC, 0));
      if (!own) return Failed<HANDLE>(INVALID_HANDLE_VALUE, ErrorFromErrno(errno));
      const HANDLE fileFolder = RegisterFolder(std::move(own), atPath);
      if (fileFolder == INVALID_HANDLE_VALUE) return INVALID_HANDLE_VALUE;
      *phFileFolder = fileFolder;
    }
    // fileName changes only on success.
    fileName.swap(name);
    SetLastError(ERROR_SUCCESS);
    return handle.Release();
  } catch (const std::bad_alloc&) {
    return Failed<HANDLE>(INVALID_HANDLE_VALUE, ERROR_NOT_ENOUGH_MEMORY);
  }
}

HANDLE Win32Layer::CreateUniqueFileInFolder(HANDLE hFolder, LPCSTR lpPrefix, std::string& name) {
  Object* folder = Find<Object>(hFolder, Object::Folder);
  if (!folder) return Failed<HANDLE>(INVALID_HANDLE_VALUE, ERROR_INVALID_HANDLE);
  // A null prefix is treated as an empty one.
  const char* prefix = lpPrefix ? lpPrefix : "";
  if (std::strchr(prefix, '/')) return Failed<HANDLE>(INVALID_HANDLE_VALUE, ERROR_INVALID_PARAMETER);
  try {
    if (FaultedInFolder(FileCall::CreateFile, *folder, prefix)) return INVALID_HANDLE_VALUE;
    std::string made;
    // Reserving here means this allocation, if it fails, fails before any file exists.
    made.reserve(std::strlen(prefix) + UniqueLetters);
    const int fd = CreateUniqueFileAt(folder->Descriptor, prefix, "", made);
    if (fd < 0) return Failed<HANDLE>(INVALID_HANDLE_VALUE, ErrorFromErrno(errno));
    // Nothing may throw before the file has an owner who removes it again.
    std::string path;
    // If building the path throws, the new file is closed and removed before the outer handler
    // reports ERROR_NOT_ENOUGH_MEMORY.
    try {
      path = InFolder(*folder, made.c_str());
    } catch (...) {
      ::close(fd);
      ::unlinkat(folder->Descriptor, made.c_str(), 0);
      throw;
    }
    struct stat st;
    // The new file is opened for reading and writing with share mode 0.
    const HANDLE file = RegisterFile(fd, GENERIC_READ | GENERIC_WRITE, 0, st, path.c_str());
    if (file == INVALID_HANDLE_VALUE) {
      // The error is saved so that removing the name does not change what the caller sees.
      const DWORD error = GetLastError();
      ::unlinkat(folder->Descriptor, made.c_str(), 0);
      return Failed<HANDLE>(INVALID_HANDLE_VALUE, error);
    }
    // name is filled only once the handle exists.
    name.swap(made);
    SetLastError(ERROR_SUCCESS);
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
  // AT_SYMLINK_NOFOLLOW describes a link itself, so FillInformation marks it as a reparse point.
  if (::fstatat(folder->Descriptor, lpName, &st, AT_SYMLINK_NOFOLLOW) != 0)
    return Fail(errno == ENOENT ? ERROR_FILE_NOT_FOUND : ErrorFromErrno(errno));
  FillInformation(st, lpFileInformation);
  return TRUE;
}

DWORD Win32Layer::GetFileAttributesInFolder(HANDLE hFolder, LPCSTR lpName) {
  Object* folder = Find<Object>(hFolder, Object::Folder);
  if (!folder) return Failed<DWORD>(INVALID_FILE_ATTRIBUTES, ERROR_INVALID_HANDLE);
  if (!lpName || std::strchr(lpName, '/')) return Failed<DWORD>(INVALID_FILE_ATTRIBUTES, ERROR_INVALID_PARAMETER);
  try {
    if (FaultedInFolder(FileCall::GetFileAttributes, *folder, lpName)) return INVALID_FILE_ATTRIBUTES;
  } catch (const std::bad_alloc&) {
    return Failed<DWORD>(INVALID_FILE_ATTRIBUTES, ERROR_NOT_ENOUGH_MEMORY);
  }
  struct stat st;
  // Flags 0 follow links, so a link reports its target's attributes, and a dangling link fails as
  // ERROR_FILE_NOT_FOUND.
  if (::fstatat(folder->Descriptor, lpName, &st, 0) != 0)
    return Failed<DWORD>(INVALID_FILE_ATTRIBUTES, errno == ENOENT ? ERROR_FILE_NOT_FOUND : ErrorFromErrno(errno));
  DWORD attributes = 0;
  if (S_ISDIR(st.st_mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
  if (!(st.st_mode & S_IWUSR)) attributes |= FILE_ATTRIBUTE_READONLY;
  return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

BOOL Win32Layer::CopyFileContents(HANDLE hSource, HANDLE hTarget) {
  FileObject* source = Find<FileObject>(hSource, Object::File);
  FileObject* target = Find<FileObject>(hTarget, Object::File);
  if (!source || !target) return Fail(ERROR_INVALID_HANDLE);
  // The rights checked are those each handle was opened with.
  if (!(source->Access & GENERIC_READ) || !(target->Access & GENERIC_WRITE)) return Fail(ERROR_ACCESS_DENIED);
  if (Faulted(FileCall::CopyFile, target->Name.c_str())) return FALSE;
  return CopyBytes(source->Descriptor, target->Descriptor, true) ? TRUE : FALSE;
}

BOOL Win32Layer::CopyFileSecurity(HANDLE hSource, HANDLE hTarget, BOOL bTimes) {
  FileObject* source = Find<FileObject>(hSource, Object::File);
  FileObject* target = Find<FileObject>(hTarget, Object::File);
  if (!source || !target) return Fail(ERROR_INVALID_HANDLE);
  struct stat st;
  // The target's own mode is read first, so a failure before the source is read can still cut the
  // target down to its owner's bits.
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
  // From here on, a failure trims the target using the source's mode.
  if (Faulted(FileCall::SetFileAttributes, target->Name.c_str())) {
    KeepOwnerOnly(target->Descriptor, st.st_mode);
    return FALSE;
  }
  bool copied;
  try {
    // FailErrno turns CopySecurity's errno into the last error and leaves copied false.
    copied = CopySecurity(source->Descriptor, target->Descriptor, bTimes, st) || FailErrno();
  } catch (const std::bad_alloc&) {
    copied = Fail(ERROR_NOT_ENOUGH_MEMORY);
  }
  if (!copied) {
    const DWORD error = GetLastError();
    // After a partial copy the target keeps only owner bits and no ACL; for example, mode 0644
    // becomes 0600.
    KeepOwnerOnly(target->Descriptor, st.st_mode);
    return Fail(error);
  }
  return TRUE;
}

BOOL Win32Layer::MoveFileInFolder(HANDLE hFromFolder, LPCSTR lpName, HANDLE hToFolder, LPCSTR lpNewName,
                                  DWORD dwFlags, HANDLE hExpected) {
  Object* from = Find<Object>(hFromFolder, Object::Folder);
  Object* to = Find<Object>(hToFolder, Object::Folder);
  // A null hExpected means no check; a non-null one must be a file handle.
  FileObject* expected = hExpected ? Find<FileObject>(hExpected, Object::File) : nullptr;
  if (!from || !to || (hExpected && !expected)) return Fail(ERROR_INVALID_HANDLE);
  if (!lpName || !lpNewName || std::strchr(lpName, '/') || std::strchr(lpNewName, '/'))
    return Fail(ERROR_INVALID_PARAMETER);
  // Checking what the new name holds only makes sense when it may be replaced.
  if (expected && !(dwFlags & MOVEFILE_REPLACE_EXISTING)) return Fail(ERROR_INVALID_PARAMETER);
  std::string path;  // what the test hooks see
  try {
    // The path is built only when hooked; otherwise the hooks get an empty string.
    if (Hooked(FileCall::MoveFile)) path = InFolder(*to, lpNewName);
  } catch (const std::bad_alloc&) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
  }
  if (Faulted(FileCall::MoveFile, path.c_str())) return FALSE;
  const int fromFd = from->Descriptor, toFd = to->Descriptor;
  if (!(dwFlags & MOVEFILE_REPLACE_EXISTING)) {
    RunAction(FileCall::MoveFile, path.c_str());
    // RENAME_NOREPLACE refuses an existing name within the rename itself.
    if (::renameat2(fromFd, lpName, toFd, lpNewName, RENAME_NOREPLACE) == 0) return TRUE;
    if (errno == EEXIST) return Fail(ERROR_ALREADY_EXISTS);  // as Win32 says it for a rename
    // EINVAL or ENOSYS means the flag is not supported, so a check followed by renameat below
    // takes its place.
    if (errno != EINVAL && errno != ENOSYS) return FailErrno();
    // Where the file system cannot refuse, the name is looked at first.
    struct stat st;
    // A name that exists, even as a dangling link, refuses the move.
    if (::fstatat(toFd, lpNewName, &st, AT_SYMLINK_NOFOLLOW) == 0) return Fail(ERROR_ALREADY_EXISTS);
  } else if (expected) {
    struct stat want, now;
    // The expected file is known by device and inode, taken from its open handle.
    if (::fstat(expected->Descriptor, &want) != 0) return FailErrno();
    auto same = [&want](const struct stat& st) { return st.st_dev == want.st_dev && st.st_ino == want.st_ino; };
    // The new name must still hold the expected file; a missing or different entry fails as
    // ERROR_FILE_INVALID.
    if (::fstatat(toFd, lpNewName, &now, AT_SYMLINK_NOFOLLOW) != 0 || !same(now)) return Fail(ERROR_FILE_INVALID);
    RunAction(FileCall::MoveFile, path.c_str());
    // The exchange swaps both names at once, so the file lpNewName held now sits at lpName.
    if (::renameat2(fromFd, lpName, toFd, lpNewName, RENAME_EXCHANGE) == 0) {
      // What came back is what the name held at the rename itself.
      if (::fstatat(fromFd, lpName, &now, AT_SYMLINK_NOFOLLOW) == 0 && same(now)) {
        ::unlinkat(fromFd, lpName, 0);
        // The displaced file is removed from the old name, so the result is the same as a
        // replacing rename.
        return TRUE;
      }
      (void)::renameat2(fromFd, lpName, toFd, lpNewName, RENAME_EXCHANGE);
      // The second exchange has put both files back under their own names.
      return Fail(ERROR_FILE_INVALID);
    }
    // Without exchange support, only the earlier check guards the plain rename below.
    if (errno != EINVAL && errno != ENOSYS) return FailErrno();
  } else {
    RunAction(FileCall::MoveFile, path.c_str());
  }
  // renameat replaces an existing new name within the rename.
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
  // With flags 0, a folder is not removed; its error goes through ErrorFromErrno.
  if (::unlinkat(folder->Descriptor, lpName, 0) != 0) return Fail(errno == ENOENT ? ERROR_FILE_NOT_FOUND : ErrorFromErrno(errno));
  return TRUE;
}
