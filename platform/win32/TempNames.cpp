// The layer's one maker of temporary files (TempNames.h), and the two Win32
// calls of Files.h that name them: GetTempPathA and GetTempFileNameA, which
// fail as the other file calls do, with the last error set and the test
// hooks' faults. Thread-safe; a made file belongs to the caller.
#include "TempNames.h"
#include "FilesInternal.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Win32Layer {

namespace {

bool IsFolder(const char* path) {
  struct stat st;
  return path && *path && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Where GetTempPathA says: TMPDIR when it names a folder, else /tmp.
bool TemporaryFolder(std::string& folder) {
  char path[MAX_PATH];
  const DWORD length = GetTempPathA(MAX_PATH, path);
  if (length == 0 || length >= MAX_PATH) return false;
  folder.assign(path, length);
  return true;
}

// Draws names until one is new: created exclusively, so a name someone else
// took is simply drawn again. make(name) creates the file or fails with errno.
template <class Make>
bool DrawUniqueName(const std::string& stem, const std::string& suffix, std::string& name, Make make) {
  static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[UniqueLetters];
    if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return false;
    name = stem;
    for (unsigned char r : random) name += letters[r % (sizeof letters - 1)];
    name += suffix;
    if (make(name)) return true;
    if (errno != EEXIST) return false;
  }
  errno = EEXIST;
  return false;
}

const int NewFileFlags = O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

}  // namespace

bool CreateUniqueFile(const std::string& folder, const std::string& prefix, const std::string& suffix,
                      std::string& name) {
  std::string stem = folder;
  if (stem.empty() || stem.back() != '/') stem += '/';
  stem += prefix;
  return DrawUniqueName(stem, suffix, name, [](const std::string& made) {
    const int fd = open(made.c_str(), O_WRONLY | NewFileFlags, 0600);
    if (fd < 0) return false;
    close(fd);
    return true;
  });
}

int CreateUniqueFileAt(int folder, const std::string& prefix, const std::string& suffix, std::string& name) {
  int fd = -1;
  if (!DrawUniqueName(prefix, suffix, name, [&](const std::string& made) {
        fd = openat(folder, made.c_str(), O_RDWR | NewFileFlags, 0600);
        return fd >= 0;
      }))
    return -1;
  return fd;
}

// Once a file is made nothing may throw (nothing allocates with new) before
// its name is handed over: an exception would leave the file behind.
const char* ExclusiveTmpnam() {
  thread_local std::string name;
  std::string folder;
  if (!TemporaryFolder(folder) || !CreateUniqueFile(folder, "tmp", "", name)) return nullptr;
  return name.c_str();
}

char* ExclusiveTempnam(const char* dir, const char* prefix) {
  std::string folder;
  if (IsFolder(dir))
    folder = dir;
  else if (!TemporaryFolder(folder))
    return nullptr;
  const std::string start = prefix ? std::string(prefix).substr(0, 5) : std::string();
  std::string made;
  if (!CreateUniqueFile(folder, start, "", made)) return nullptr;
  char* copy = strdup(made.c_str());
  if (!copy) {
    unlink(made.c_str());
    errno = ENOMEM;
  }
  return copy;
}

}  // namespace Win32Layer

// ---- The Win32 calls -----------------------------------------------------------

using namespace Win32Layer::FilesInternal;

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
  SetLastError(ERROR_SUCCESS);
  const UINT result = static_cast<UINT>(std::hash<std::string>()(name));
  return result ? result : 1;
}
