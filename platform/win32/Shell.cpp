/*
 * Keeps two kinds of state for file drops. A mutex-guarded set records the windows that accept
 * drops. Each drop is a heap object holding its list of file names: CreateDrop allocates it,
 * DragQueryFileA reads it, and DragFinish deletes it.
 */
#include "Shell.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>

struct HDROP__ {
  std::vector<std::string> files;
};

namespace {

// The file index with which DragQueryFileA is asked for the number of files.
constexpr UINT kCountFiles = 0xFFFFFFFFu;

std::mutex acceptingMutex;

// The set is a function-local static, built on its first call.
std::set<HWND>& Accepting() {
  static std::set<HWND> windows;
  return windows;
}

}  // namespace

void DragAcceptFiles(HWND hWnd, BOOL fAccept) {
  std::lock_guard<std::mutex> lock(acceptingMutex);
  if (fAccept) Accepting().insert(hWnd);
  else Accepting().erase(hWnd);
}

UINT DragQueryFileA(HDROP hDrop, UINT iFile, LPSTR lpszFile, UINT cch) {
  if (!hDrop) return 0;
  // The count query is checked before the range check, since 0xFFFFFFFF is never a valid index.
  if (iFile == kCountFiles) return static_cast<UINT>(hDrop->files.size());
  if (iFile >= hDrop->files.size()) return 0;
  const std::string& name = hDrop->files[iFile];
  if (!lpszFile) return static_cast<UINT>(name.size());
  if (cch == 0) return 0;
  // cch - 1 keeps room for the NUL; a 10-byte name with cch 4 copies 3 bytes and returns 3.
  const std::size_t n = std::min<std::size_t>(name.size(), cch - 1);
  std::memcpy(lpszFile, name.data(), n);
  lpszFile[n] = '\0';
  return static_cast<UINT>(n);
}

void DragFinish(HDROP hDrop) { delete hDrop; }

namespace Win32Layer {

bool AcceptsDroppedFiles(HWND hWnd) {
  std::lock_guard<std::mutex> lock(acceptingMutex);
  return Accepting().count(hWnd) != 0;
}

HDROP CreateDrop(const std::vector<std::string>& fileNames) { return new HDROP__{fileNames}; }

}  // namespace Win32Layer
