#include "file_list.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <cstring>
#include <memory>

namespace RegexEngine {

bool MaskMatches(const std::string& mask, const char* name) {
  if (mask == "*.*") return true;
  return fnmatch(mask.c_str(), name, 0) == 0;
}

namespace {

enum class Kind { File, Directory, Skip };

// A symbolic link counts as what it points to, except that a link to a
// directory is skipped; a link that points nowhere is a file (opening it
// then fails and is reported).
Kind KindOf(DIR* dir, const dirent* entry) {
  unsigned char type = entry->d_type;
  if (type == DT_DIR) return Kind::Directory;
  if (type != DT_LNK && type != DT_UNKNOWN) return Kind::File;
  struct stat st;
  if (type == DT_UNKNOWN) {
    if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return Kind::File;
    if (S_ISDIR(st.st_mode)) return Kind::Directory;
    if (!S_ISLNK(st.st_mode)) return Kind::File;
  }
  if (fstatat(dirfd(dir), entry->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode)) return Kind::Skip;
  return Kind::File;
}

std::string Join(const std::string& directory, const char* name) {
  std::string path = directory;
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

void ListLevel(std::vector<std::string>& list, const std::string& directory, const std::string& mask,
               bool recurse) {
  DIR* dir = opendir(directory.c_str());
  if (!dir) return;
  // Closed however the listing ends, memory running out included.
  std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, closedir);
  std::vector<std::string> files;
  std::vector<std::string> subdirectories;
  while (const dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
    const Kind kind = KindOf(dir, entry);
    if (kind == Kind::File) {
      if (MaskMatches(mask, name)) files.push_back(Join(directory, name));
    } else if (kind == Kind::Directory && recurse) {
      subdirectories.push_back(Join(directory, name));
    }
  }
  closer.reset();  // before descending: one open folder per level at most
  for (const std::string& sub : subdirectories) ListLevel(list, sub, mask, recurse);
  for (std::string& file : files) list.push_back(std::move(file));
}

}  // namespace

void BuildFileList(std::vector<std::string>& list, const char* wildcard, bool recurse) {
  const std::string text(wildcard ? wildcard : "");
  const std::size_t slash = text.rfind('/');
  std::string directory;
  std::string mask;
  if (slash == std::string::npos) {
    directory = ".";
    mask = text;
  } else {
    directory = slash == 0 ? std::string("/") : text.substr(0, slash);
    mask = text.substr(slash + 1);
  }
  ListLevel(list, directory, mask, recurse);
}

}  // namespace RegexEngine
