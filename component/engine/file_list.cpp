#include "file_list.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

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

typedef std::unique_ptr<DIR, int (*)(DIR*)> Folder;

Folder NoFolder() { return Folder(nullptr, closedir); }

// A directory stream over an open descriptor, which it then owns; none
// (and the descriptor closed) when that fails.
Folder FolderOf(int fd) {
  if (fd < 0) return NoFolder();
  DIR* dir = fdopendir(fd);
  if (!dir) close(fd);
  return Folder(dir, closedir);
}

// One folder of the listing whose sub-folders are still being listed: its
// files wait until they are done, as each sub-folder's files come before
// those of its level.
struct Level {
  std::size_t pathLength;  // of the folder's path in the running path
  struct stat identity;    // to know the folder again when coming back to it
  std::vector<std::string> files;
  std::vector<std::string> subfolders;  // names, in listing order
  std::size_t next = 0;                 // the first sub-folder not yet listed
};

// Reads the whole folder: the files that match the mask, as paths, and the
// names of its sub-folders when there is recursion.
void ReadLevel(DIR* dir, const std::string& path, const std::string& mask, bool recurse, Level& level) {
  while (const dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
    const Kind kind = KindOf(dir, entry);
    if (kind == Kind::File) {
      if (!MaskMatches(mask, name)) continue;
      std::string file = path;
      if (file.empty() || file.back() != '/') file += '/';
      file += name;
      level.files.push_back(std::move(file));
    } else if (kind == Kind::Directory && recurse) {
      level.subfolders.emplace_back(name);
    }
  }
}

bool SameFolder(int fd, const struct stat& identity) {
  struct stat st;
  return fstat(fd, &st) == 0 && st.st_dev == identity.st_dev && st.st_ino == identity.st_ino;
}

}  // namespace

// A loop over a stack of levels kept on the heap, so a tree as deep as
// paths allow needs no more of the thread's stack than a flat one. Each
// sub-folder is opened relative to its parent and never through a symbolic
// link, so a folder renamed or swapped for a link meanwhile cannot lead the
// listing out of the tree. A folder is read whole before its first
// sub-folder is entered, and only the folder the listing stands in stays
// open: coming back up, the listing reopens the parent from the sub-folder
// just left (its ".."), or by its path where that is not the same folder
// any more (then, where neither is, the parent's other sub-folders are
// skipped). So at most two folders are open at any time, however deep the
// tree.
void BuildFileList(std::vector<std::string>& list, const char* wildcard, bool recurse) {
  const std::string text(wildcard ? wildcard : "");
  const std::size_t slash = text.rfind('/');
  std::string path;  // of the folder being listed; each level's is a prefix of it
  std::string mask;
  if (slash == std::string::npos) {
    path = ".";
    mask = text;
  } else {
    path = slash == 0 ? std::string("/") : text.substr(0, slash);
    mask = text.substr(slash + 1);
  }

  std::vector<Level> levels;
  // The folder of the top level, read; or after a return to a level, that
  // level's folder again (unread); null when it could not be reopened.
  Folder here = FolderOf(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!here) return;
  levels.emplace_back();
  levels.back().pathLength = path.size();
  if (fstat(dirfd(here.get()), &levels.back().identity) != 0) return;
  ReadLevel(here.get(), path, mask, recurse, levels.back());

  while (!levels.empty()) {
    Level& level = levels.back();
    if (level.next < level.subfolders.size()) {
      const std::string& name = level.subfolders[level.next++];
      if (!here) continue;  // the folder is gone from its path: its other sub-folders cannot be reached
      const int fd = openat(dirfd(here.get()), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      Folder sub = FolderOf(fd);
      if (!sub) continue;  // unreadable, or no longer a folder: skipped
      Level child;
      if (path.back() != '/') path += '/';
      path += name;
      child.pathLength = path.size();
      if (fstat(dirfd(sub.get()), &child.identity) != 0) {
        path.resize(level.pathLength);
        continue;
      }
      ReadLevel(sub.get(), path, mask, recurse, child);
      // Every name of the level is read before its first sub-folder is entered.
      here = std::move(sub);
      levels.push_back(std::move(child));
      continue;
    }
    for (std::string& file : level.files) list.push_back(std::move(file));
    levels.pop_back();
    if (levels.empty()) break;
    Level& parent = levels.back();
    path.resize(parent.pathLength);
    Folder back = here ? FolderOf(openat(dirfd(here.get()), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) : NoFolder();
    here.reset();
    if (!back || !SameFolder(dirfd(back.get()), parent.identity)) {
      back = FolderOf(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (back && !SameFolder(dirfd(back.get()), parent.identity)) back.reset();
    }
    here = std::move(back);
  }
}

}  // namespace RegexEngine
