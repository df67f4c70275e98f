// Files dropped on a window, as the shell hands them over. A window takes
// drops once DragAcceptFiles turned them on; each drop then arrives as one
// WM_DROPFILES message whose WParam is an HDROP that the receiver owns and
// releases with DragFinish. The registry of accepting windows is thread-safe;
// one HDROP is used by one thread at a time.
#pragma once

#include "WinTypes.h"

#include <string>
#include <vector>

#define WM_DROPFILES 0x0233

// Turns dropping of files on hWnd on (TRUE) or off (FALSE).
void DragAcceptFiles(HWND hWnd, BOOL fAccept);

// iFile 0xFFFFFFFF: the number of files. Otherwise the name of file iFile:
// with a null lpszFile its length; else at most cch - 1 characters copied
// and terminated, and the number copied. 0 for an index out of range.
UINT DragQueryFileA(HDROP hDrop, UINT iFile, LPSTR lpszFile, UINT cch);

// Releases the drop; hDrop is invalid afterwards.
void DragFinish(HDROP hDrop);

namespace Win32Layer {

// Whether DragAcceptFiles turned drops on for hWnd.
bool AcceptsDroppedFiles(HWND hWnd);

// A drop of these file names (8-bit, as the file system spells them), for
// the window layer to send; the receiver releases it with DragFinish.
HDROP CreateDrop(const std::vector<std::string>& fileNames);

}  // namespace Win32Layer
