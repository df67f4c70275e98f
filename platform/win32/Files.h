// Files and read-only file mappings over POSIX descriptors and mmap, with
// Win32's error codes: every call that fails sets the calling thread's last
// error (GetLastError) to Win32's number for what went wrong, mapped from errno
// in one table (ErrorFromErrno). Handles are opaque; a handle is used by one
// thread at a time, the calls themselves are thread-safe. Only regular files
// open: a directory fails with ERROR_ACCESS_DENIED, as on Windows, and a
// FIFO, device or socket with ERROR_NOT_SUPPORTED (opening one could block);
// folders open only as folder handles, for the calls on names in them.
// Sharing is kept among the handles of this process only: a share mode
// refuses the conflicting opens of this process (ERROR_SHARING_VIOLATION);
// other processes are not stopped. The test hooks that plant faults in
// these calls are in FileHooks.h.
#pragma once

#include "WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <string>

typedef struct _SECURITY_ATTRIBUTES* LPSECURITY_ATTRIBUTES;
typedef struct _OVERLAPPED* LPOVERLAPPED;
typedef LONG* PLONG;

#define INVALID_HANDLE_VALUE ((HANDLE)(std::intptr_t)-1)
#define INVALID_FILE_SIZE ((DWORD)0xFFFFFFFF)
#define INVALID_SET_FILE_POINTER ((DWORD)0xFFFFFFFF)
#define INVALID_FILE_ATTRIBUTES ((DWORD)0xFFFFFFFF)
#define MAX_PATH 260

// Access rights.
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
// Share modes: what other handles of this process may do while this one is open.
#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define FILE_SHARE_DELETE 0x00000004u
// Creation dispositions.
#define CREATE_NEW 1         // fails when the name exists (also as a symbolic link): never follows one
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5
// File attributes. Read-only means the owner may not write (no S_IWUSR);
// the others are accepted and have no meaning here.
#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_HIDDEN 0x00000002u
#define FILE_ATTRIBUTE_SYSTEM 0x00000004u
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define FILE_ATTRIBUTE_REPARSE_POINT 0x00000400u  // a symbolic link, looked at itself
// MoveFileInFolder's flag: an entry at the new name is replaced.
#define MOVEFILE_REPLACE_EXISTING 0x00000001u
// SetFilePointer origins.
#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2
// Mapping protection and view access: read-only is all this layer maps.
#define PAGE_READONLY 0x02
#define FILE_MAP_READ 0x0004

// 100-nanosecond intervals since 1601-01-01 (UTC).
typedef struct _FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
} FILETIME;

// What GetFileInformationByHandle tells. The volume's serial number and the
// file index tell one file from another: the device and inode numbers.
typedef struct _BY_HANDLE_FILE_INFORMATION {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;  // the last status change: no creation time is kept
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD dwVolumeSerialNumber;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD nNumberOfLinks;
  DWORD nFileIndexHigh;
  DWORD nFileIndexLow;
} BY_HANDLE_FILE_INFORMATION, *LPBY_HANDLE_FILE_INFORMATION;

// Win32's error numbers that this layer gives.
#define ERROR_SUCCESS 0
#define ERROR_INVALID_FUNCTION 1
#define ERROR_FILE_NOT_FOUND 2
#define ERROR_PATH_NOT_FOUND 3
#define ERROR_TOO_MANY_OPEN_FILES 4
#define ERROR_ACCESS_DENIED 5
#define ERROR_INVALID_HANDLE 6
#define ERROR_NOT_ENOUGH_MEMORY 8
#define ERROR_NOT_SAME_DEVICE 17
#define ERROR_WRITE_PROTECT 19
#define ERROR_GEN_FAILURE 31  // any errno the table does not name
#define ERROR_SHARING_VIOLATION 32
#define ERROR_HANDLE_EOF 38
#define ERROR_NOT_SUPPORTED 50
#define ERROR_FILE_EXISTS 80
#define ERROR_INVALID_PARAMETER 87
#define ERROR_BUFFER_OVERFLOW 111
#define ERROR_DISK_FULL 112
#define ERROR_DIR_NOT_EMPTY 145
#define ERROR_ALREADY_EXISTS 183
#define ERROR_FILENAME_EXCED_RANGE 206
#define ERROR_FILE_TOO_LARGE 223
#define ERROR_FILE_INVALID 1006  // a mapping of an empty file; a name that no longer is the file it was
#define ERROR_IO_DEVICE 1117
#define ERROR_CANT_RESOLVE_FILENAME 1921  // too many symbolic links

// The calling thread's last error; each thread has its own.
DWORD GetLastError();
void SetLastError(DWORD dwErrCode);

// Opens or creates a regular file. Symbolic links are followed, except by
// CREATE_NEW. New files get the mode 0666 less the umask. The security
// attributes and the template are not used (pass null); of the flags only
// the attribute FILE_ATTRIBUTE_READONLY means anything for a new file.
// INVALID_HANDLE_VALUE on failure.
HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);

// Closes a file, mapping or view-less handle; FALSE (ERROR_INVALID_HANDLE)
// for one that is not open, FALSE with the system's error when the close
// reports one (a write it could not keep); the handle is closed all the
// same. A mapping stays usable after its file is closed.
BOOL CloseHandle(HANDLE hObject);

// Reads up to nNumberOfBytesToRead bytes at the current position; TRUE with
// *lpNumberOfBytesRead fewer than asked only at the end of the file (0 there).
// A read of a regular file that comes up short is taken as its end.
// No overlapped I/O: lpOverlapped must be null.
BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
              LPOVERLAPPED lpOverlapped);

// Writes all the bytes or fails; on failure *lpNumberOfBytesWritten says how
// many reached the file (a full disk or a file-size limit stops a write
// part way: ERROR_DISK_FULL, ERROR_FILE_TOO_LARGE). A write beyond the
// process's file-size limit only fails: the signal the system sends the
// writing thread for it (SIGXFSZ, which ends the process by default) is held
// back during the write and taken away again, so the caller's signal mask
// and handlers stay as they were. So do the other writing calls below.
BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
               LPOVERLAPPED lpOverlapped);

// Moves the position and returns its low 32 bits (the high ones through
// lpDistanceToMoveHigh). Without lpDistanceToMoveHigh the distance is a signed
// 32-bit value and a position that does not fit 32 bits fails.
// INVALID_SET_FILE_POINTER on failure (then GetLastError is not 0).
DWORD SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh, DWORD dwMoveMethod);

// The file's size: the low 32 bits, the high ones through lpFileSizeHigh.
// INVALID_FILE_SIZE on failure.
DWORD GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh);

// A read-only mapping of an open file (read access) of the size given, 0 and
// 0 meaning the whole file. An empty file cannot be mapped: ERROR_FILE_INVALID.
// Names are not supported (pass null). Null on failure.
HANDLE CreateFileMappingA(HANDLE hFile, LPSECURITY_ATTRIBUTES lpFileMappingAttributes, DWORD flProtect,
                          DWORD dwMaximumSizeHigh, DWORD dwMaximumSizeLow, LPCSTR lpName);

// A read-only view of a mapping from the offset given (a multiple of the page
// size), dwNumberOfBytesToMap 0 meaning to the end of the mapping. Null on
// failure (ERROR_NOT_ENOUGH_MEMORY when the address space has no room).
LPVOID MapViewOfFile(HANDLE hFileMappingObject, DWORD dwDesiredAccess, DWORD dwFileOffsetHigh,
                     DWORD dwFileOffsetLow, std::size_t dwNumberOfBytesToMap);

// Releases a view by the address MapViewOfFile gave; FALSE for any other.
BOOL UnmapViewOfFile(LPCVOID lpBaseAddress);

// Copies a file's bytes. The target never holds half a copy: the bytes go
// into a new file beside the target (under a short name of its own, so any
// target name works), every write and the close are checked,
// and only then does it replace the target by a rename (no fsync). A target
// that is a symbolic link stays one: the file it points to is replaced. The
// new target keeps the old target's mode, owner and group where it had one
// (owner and group where the process may set them), else the source's mode.
// Other hard links of the target keep the old bytes. With bFailIfExists and
// an existing target: FALSE, ERROR_FILE_EXISTS. On failure the target is as
// it was and nothing is left beside it.
BOOL CopyFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, BOOL bFailIfExists);

// The file's attributes, times, size, number of links and identity (volume
// serial number and file index), for a file handle or a folder handle
// (Win32Layer::OpenFolder).
BOOL GetFileInformationByHandle(HANDLE hFile, LPBY_HANDLE_FILE_INFORMATION lpFileInformation);

// Removes a file (not a directory); a symbolic link itself is removed.
BOOL DeleteFileA(LPCSTR lpFileName);

// FILE_ATTRIBUTE_DIRECTORY for a directory, FILE_ATTRIBUTE_READONLY when the
// owner may not write; FILE_ATTRIBUTE_NORMAL when neither holds.
// INVALID_FILE_ATTRIBUTES on failure.
DWORD GetFileAttributesA(LPCSTR lpFileName);

// Sets or clears the owner's write bit by FILE_ATTRIBUTE_READONLY; the other
// bits of the mode are left as they are.
BOOL SetFileAttributesA(LPCSTR lpFileName, DWORD dwFileAttributes);

// The folder for temporary files with a trailing '/': TMPDIR when it names a
// folder, else /tmp. Returns its length; when nBufferLength is too small,
// the length needed (terminator included) and nothing is copied; 0 on failure.
DWORD GetTempPathA(DWORD nBufferLength, LPSTR lpBuffer);

// With uUnique 0: creates a new empty file (mode 0600, exclusively, no
// symbolic link followed) named lpPathName '/' the first three bytes of
// lpPrefixString and random letters and digits, ".tmp", copies its name into
// lpTempFileName (MAX_PATH bytes) and returns a non-zero number. With uUnique
// not 0 the name is made from that number and no file is created. 0 on
// failure.
UINT GetTempFileNameA(LPCSTR lpPathName, LPCSTR lpPrefixString, UINT uUnique, LPSTR lpTempFileName);

namespace Win32Layer {
// Win32's error number for an errno value: the one table of this layer.
DWORD ErrorFromErrno(int error);

// Opens lpName in the folder that the descriptor folder is open on (such as
// a folder the engine's file listing holds), as CreateFileA with
// OPEN_EXISTING opens a path, but without walking the folder's path again.
// A symbolic link at lpName is followed as in any path. lpPathName is the
// file's whole path: the handle's path, as the test hooks see it (they count
// the call as CreateFile). A missing file is ERROR_FILE_NOT_FOUND.
HANDLE OpenFileAt(int folder, LPCSTR lpName, LPCSTR lpPathName, DWORD dwDesiredAccess, DWORD dwShareMode);

// ---- Names in an open folder --------------------------------------------------
// For rewriting files in folders that others may write: the folder is opened
// once, and its entries are then named by their names alone, so that nothing
// done to the path above it later can lead a call elsewhere, and a name works
// however long the folder's path is. Calls fail as the calls above do, with
// the last error set; a name is one entry, never a path.

// A folder handle of the folder the path names (symbolic links on the way
// followed, as in any path), for the calls below and
// GetFileInformationByHandle; closed by CloseHandle. INVALID_HANDLE_VALUE on
// failure.
HANDLE OpenFolder(LPCSTR lpPathName);

// A folder handle of the folder that the descriptor folder is open on (a
// folder's descriptor, such as one the engine's file listing holds), with a
// descriptor of its own that stays open when folder is closed; no path is
// walked, so it works however long the folder's path is. lpPathName is that
// path: the handle's path, as the test hooks see it (they count the call as
// OpenFolder).
HANDLE OpenFolderAt(int folder, LPCSTR lpPathName);

// Opens the regular file that lpName names in hFolder as CreateFileA does
// with OPEN_EXISTING. A symbolic link at that name is followed one hop at a
// time, each relative to the folder the link lies in (a link naming a path
// opens the folders on that path as any path does). *phFileFolder gets a
// folder handle of the folder in which the file itself was found, and
// fileName its name there: hFolder's folder and lpName when lpName is no
// link. ERROR_CANT_RESOLVE_FILENAME after 40 hops.
HANDLE OpenFileInFolder(HANDLE hFolder, LPCSTR lpName, DWORD dwDesiredAccess, DWORD dwShareMode,
                        HANDLE* phFileFolder, std::string& fileName);

// Creates a new empty file in hFolder (mode 0600, exclusively, no symbolic
// link followed) under a short name no one can foresee, lpPrefix and
// UniqueLetters random letters and digits, and opens it for reading and
// writing with no sharing; name gets its name in the folder.
HANDLE CreateUniqueFileInFolder(HANDLE hFolder, LPCSTR lpPrefix, std::string& name);

// What lpName in hFolder is, looked at itself: a symbolic link is not
// followed (FILE_ATTRIBUTE_REPARSE_POINT). As GetFileInformationByHandle.
BOOL GetFileInformationInFolder(HANDLE hFolder, LPCSTR lpName, LPBY_HANDLE_FILE_INFORMATION lpFileInformation);

// What GetFileAttributesA tells of lpName in hFolder: a symbolic link there
// is followed, as in a path.
DWORD GetFileAttributesInFolder(HANDLE hFolder, LPCSTR lpName);

// Copies every byte of hSource (opened for reading), from its first, to
// hTarget at its position; hSource's position is left where it was.
BOOL CopyFileContents(HANDLE hSource, HANDLE hTarget);

// Gives hTarget what hSource has of these: its mode bits; its owner and
// group where the process may set them (not reported when it may not); its
// access ACL exactly (none when hSource has none); its extended attributes
// of the user namespace (user.*); with bTimes also its access and
// modification times. The mode is set before the ACL, as setting a mode
// rewrites an ACL's mask. When something of this cannot be read or set:
// FALSE, and hTarget keeps no more than the owner's bits of the mode and no
// ACL, so that it never grants more than hSource does.
BOOL CopyFileSecurity(HANDLE hSource, HANDLE hTarget, BOOL bTimes);

// Renames lpName in hFromFolder to lpNewName in hToFolder, in one step.
// With MOVEFILE_REPLACE_EXISTING an entry at the new name, a symbolic link
// included, is replaced (never followed); without it an entry there makes
// the call fail (ERROR_ALREADY_EXISTS). With hExpected too (a handle of an
// open file), only while lpNewName still is that very file, looked at
// without following a link: else FALSE with ERROR_FILE_INVALID. That check
// holds to the rename itself: the two entries are exchanged, the one that
// came back is checked (and put back where it is not that file) and then
// removed from hFromFolder; where the file system cannot exchange entries,
// the name is checked just before a plain rename. ERROR_NOT_SAME_DEVICE when
// the folders lie on different file systems.
BOOL MoveFileInFolder(HANDLE hFromFolder, LPCSTR lpName, HANDLE hToFolder, LPCSTR lpNewName, DWORD dwFlags,
                      HANDLE hExpected);

// Removes lpName from hFolder: a file or a symbolic link itself, never a
// folder.
BOOL DeleteFileInFolder(HANDLE hFolder, LPCSTR lpName);

// Owns a handle of this layer and closes it when it goes (a close that
// reports an error is not looked at: close it with Close() for that).
class UniqueHandle {
public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
  ~UniqueHandle() { Close(); }
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.Release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) {
      Close();
      handle_ = other.Release();
    }
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  HANDLE Get() const { return handle_; }
  HANDLE* Receive() {  // for a call that hands out a handle through a pointer
    Close();
    return &handle_;
  }
  bool Valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  HANDLE Release() {
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return handle;
  }
  // CloseHandle's result; TRUE when there was nothing to close.
  BOOL Close() { return Valid() ? CloseHandle(Release()) : TRUE; }

private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// Another process may shorten a file while it is mapped; touching a page past
// the new end would then kill this process (SIGBUS). A view's pages past the
// end read as zero bytes instead, and this tells whether that happened to the
// view at lpBaseAddress since it was made. Faults outside every view go to
// the handler that was there before.
bool ViewLostPages(LPCVOID lpBaseAddress);
}  // namespace Win32Layer
