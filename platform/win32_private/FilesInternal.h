// What the units of the file layer share and no one else sees: the failure
// helpers that set the last error, the handle table's records and calls, the
// hooks' checks, and the few helpers of plain files that the calls on names
// in a folder use too. Only the layer's own .cpp files include it. The table
// is thread-safe (one lock, held only inside its calls); a record found in it
// is used by the one thread that uses its handle.
#pragma once

#include "FileHooks.h"
#include "Files.h"
#include "UniqueDescriptor.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace Win32Layer::FilesInternal {

// The symbolic links followed one after the other before a name is taken
// for a loop (ERROR_CANT_RESOLVE_FILENAME), as Linux itself counts them.
constexpr int MaxLinkHops = 40;

// ---- Failing (FileHandles.cpp keeps the last error) ----------------------------

// Sets the last error; false, for `return Fail(...)` in a call that returns
// FALSE on failure.
inline bool Fail(DWORD error) {
  SetLastError(error);
  return false;
}

inline bool FailErrno() { return Fail(ErrorFromErrno(errno)); }

// For the calls whose failure value is not FALSE.
template <class T>
T Failed(T value, DWORD error) {
  SetLastError(error);
  return value;
}

// ---- The handle table (FileHandles.cpp) ---------------------------------------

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

// The open record of that kind behind a handle; null for any other handle.
Object* FindObject(HANDLE handle, Object::Kinds kind);
template <class T>
T* Find(HANDLE handle, Object::Kinds kind) {
  return static_cast<T*>(FindObject(handle, kind));
}
// A file or folder handle's record; null for a mapping or any other handle.
Object* FindFileOrFolder(HANDLE handle);

// Makes a handle of an open descriptor of a regular file (st gets its
// status), or closes the descriptor and fails as CreateFileA does: a
// directory is refused with ERROR_ACCESS_DENIED, anything else that is no
// regular file with ERROR_NOT_SUPPORTED, and an open that this process's
// other handles do not share with ERROR_SHARING_VIOLATION.
HANDLE RegisterFile(int fd, DWORD access, DWORD share, struct stat& st, const char* name);
// A folder handle of an open descriptor (O_PATH), which it then owns.
HANDLE RegisterFolder(UniqueDescriptor fd, std::string name);
// The handle of a new mapping; memory running out throws.
HANDLE RegisterMapping(std::unique_ptr<MappingObject> mapping);
// Takes a handle out of the table, and a file out of the share modes; the
// caller closes its descriptor. Null for a handle that is not open.
std::unique_ptr<Object> Unregister(HANDLE handle);

// The views, by base address; AddView throws when memory runs out.
void AddView(std::uintptr_t base, std::size_t length);
// False for an address that is no view's base.
bool RemoveView(std::uintptr_t base, std::size_t& length);

// ---- The hooks' checks (FileHooks.cpp) ----------------------------------------

// True (with the last error set) when a test hook makes this call fail.
bool Faulted(FileCall call, const char* path = nullptr);
// Runs the test action waiting for this call, if any.
void RunAction(FileCall call, const char* path = nullptr);
// Whether any fault or action waits for a call of that kind: the calls on
// names in a folder make the path the hooks see only then.
bool Hooked(FileCall call);

// ---- Plain files (Files.cpp) --------------------------------------------------

// open() again where a signal broke it off.
int Open(const char* path, int flags, mode_t mode);
// Copies from's bytes to to's position (with fromStart, from the first byte
// on, leaving from's position as it was); false with the last error set.
bool CopyBytes(int from, int to, bool fromStart = false);

}  // namespace Win32Layer::FilesInternal
