#include "TempNames.h"

#include <cerrno>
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

std::string TemporaryFolder() {
  const char* tmpdir = std::getenv("TMPDIR");
  return IsFolder(tmpdir) ? tmpdir : "/tmp";
}

// folder/prefix followed by 12 random letters and digits (71 bits): created
// exclusively, so a name someone else took is simply drawn again.
bool CreateUnique(const std::string& folder, const std::string& prefix, std::string& name) {
  static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[12];
    if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return false;
    name = folder;
    if (name.empty() || name.back() != '/') name += '/';
    name += prefix;
    for (unsigned char r : random) name += letters[r % (sizeof letters - 1)];
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      close(fd);
      return true;
    }
    if (errno != EEXIST) return false;
  }
  errno = EEXIST;
  return false;
}

}  // namespace

// Once a file is made nothing may throw (nothing allocates with new) before
// its name is handed over: an exception would leave the file behind.
const char* ExclusiveTmpnam() {
  thread_local std::string name;
  if (!CreateUnique(TemporaryFolder(), "tmp", name)) return nullptr;
  return name.c_str();
}

char* ExclusiveTempnam(const char* dir, const char* prefix) {
  const std::string folder = IsFolder(dir) ? dir : TemporaryFolder();
  const std::string start = prefix ? std::string(prefix).substr(0, 5) : std::string();
  std::string made;
  if (!CreateUnique(folder, start, made)) return nullptr;
  char* copy = strdup(made.c_str());
  if (!copy) {
    unlink(made.c_str());
    errno = ENOMEM;
  }
  return copy;
}

}  // namespace Win32Layer
