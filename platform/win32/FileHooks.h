// Test hooks of the file layer (Files.h): faults and actions that tests plant
// in the layer's calls, and the count of what the layer holds open. Not for
// production callers. Faults and actions belong to the thread that planted
// them and act on that thread's calls only; they last until they are used or
// cleared. A planted fault makes its call fail with the error given, the
// last error set, as the system's failure would.
#pragma once

#include "WinTypes.h"

#include <cstddef>
#include <functional>

namespace Win32Layer {

// The kinds of call a hook waits for; each is named after the Win32 call it
// stands for.
enum class FileCall {
  CreateFile,
  ReadFile,
  WriteFile,
  SetFilePointer,
  CreateFileMapping,
  MapViewOfFile,
  CopyFile,
  DeleteFile,
  GetFileAttributes,
  SetFileAttributes,
  GetTempPath,
  GetTempFileName,
  OpenFolder,         // Win32Layer::OpenFolder and OpenFolderAt
  MoveFile,           // MoveFileInFolder
  GetFileInformation  // GetFileInformationByHandle and GetFileInformationInFolder
};
// Makes one call of that kind on the calling thread fail with error, after
// skip calls that succeed; with pathPart, only calls whose path contains it
// count. The path of a call is the one it names (the target path for
// CopyFileA, the created file's path for CreateFileA, the new name for
// MoveFileInFolder), or for a call on handles the path the handle was opened
// by (the target's for CopyFileContents; for CopyFileSecurity the source's
// under GetFileAttributes, the target's under SetFileAttributes); a name in
// a folder counts as the folder's path, '/' and the name. The calls on names
// in a folder count as the Win32 call they stand beside: OpenFileInFolder
// and CreateUniqueFileInFolder as CreateFile, CopyFileContents as CopyFile,
// DeleteFileInFolder as DeleteFile, GetFileAttributesInFolder as
// GetFileAttributes, OpenFolderAt as OpenFolder. A failed ReadFile or
// WriteFile moves no byte. Faults accumulate until they are used or cleared.
void FailFileCall(FileCall call, DWORD error, unsigned skip = 0, const char* pathPart = nullptr);
// Runs action once, at the next call of that kind on the calling thread
// whose path contains pathPart (any, without one), after skip such calls that
// run nothing, before the call does anything else; for MoveFileInFolder, just
// before the rename (with hExpected, after its check). Only the calls that
// name a path or a name in a folder run actions: CreateFileA, OpenFolder and
// OpenFolderAt, MoveFileInFolder and the other calls on names in a folder; and
// GetFileInformationByHandle, with the path its handle was opened by. For
// tests that change files at a chosen moment.
void BeforeFileCall(FileCall call, std::function<void()> action, const char* pathPart = nullptr,
                    unsigned skip = 0);
void ClearFileFaults();  // and the actions

// The handles (files, folders and mappings) and views of the process that
// are open.
std::size_t OpenFileObjects();

}  // namespace Win32Layer
