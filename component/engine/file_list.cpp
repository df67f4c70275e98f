#include "file_list.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace RegexEngine {

bool MaskMatches(const std::string& mask, const char* name) {
  if (mask == "*.*" || mask == "*") return true;
  return fnmatch(mask.c_str(), name, 0) == 0;
}

namespace {

enum class Kind { File, Directory, Skip };

// A symbolic link counts as what it points to, except that a link to a
// directory is skipped; a link that points nowhere is a file (opening it
// then fails and is reported).
Kind KindOf(int folder, const char* name, unsigned char type) {
  if (type == DT_DIR) return Kind::Directory;
  if (type != DT_LNK && type != DT_UNKNOWN) return Kind::File;
  struct stat st;
  if (type == DT_UNKNOWN) {
    if (fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return Kind::File;
    if (S_ISDIR(st.st_mode)) return Kind::Directory;
    if (!S_ISLNK(st.st_mode)) return Kind::File;
  }
  if (fstatat(folder, name, &st, 0) == 0 && S_ISDIR(st.st_mode)) return Kind::Skip;
  return Kind::File;
}

// An open folder's descriptor, closed when it goes.
class Descriptor {
public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() { reset(); }
  Descriptor(Descriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = other.fd_;
      other.fd_ = -1;
    }
    return *this;
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

private:
  int fd_;
};

// One folder of the listing whose sub-folders are still being listed: its
// files wait until they are done, as each sub-folder's files come before
// those of its level.
struct Level {
  std::size_t pathLength = 0;  // of the folder's path in the running path
  std::size_t nameAt = 0;      // where the names begin in the paths of its files
  struct stat identity {};     // when it has sub-folders: to know it again when coming back to it
  std::vector<std::string> files;
  std::vector<std::string> subfolders;  // names, in listing order
  std::size_t next = 0;                 // the first sub-folder not yet listed
};

// Reads the whole folder through its descriptor: the files that match the
// mask, as paths, and the names of its sub-folders when there is recursion.
// The entries come straight from the system, a buffer at a time, with no
// directory stream (which would cost two more calls per folder); a read
// that fails ends the folder's entries, as it ends a directory stream's.
void ReadLevel(int folder, const std::string& path, const std::string& mask, bool recurse, Level& level,
               std::vector<char>& buffer) {
  ssize_t got;
  while ((got = getdents64(folder, buffer.data(), buffer.size())) > 0) {
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(buffer.data() + at);
      at += entry->d_reclen;
      const char* name = entry->d_name;
      if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
      const Kind kind = KindOf(folder, name, entry->d_type);
      if (kind == Kind::File) {
        if (!MaskMatches(mask, name)) continue;
        std::string file = path;
        if (file.empty() || file.back() != '/') file += '/';
        level.nameAt = file.size();
        file += name;
        level.files.push_back(std::move(file));
      } else if (kind == Kind::Directory && recurse) {
        level.subfolders.emplace_back(name);
      }
    }
  }
  // Its identity only where the listing may come back to it; unknown, it is
  // not known again, and its other sub-folders are skipped.
  if (!level.subfolders.empty() && fstat(folder, &level.identity) != 0) level.identity = {};
}

bool SameFolder(int fd, const struct stat& identity) {
  struct stat st;
  return fstat(fd, &st) == 0 && st.st_dev == identity.st_dev && st.st_ino == identity.st_ino;
}

const int FolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

}  // namespace

// A loop over a stack of levels kept on the heap, so a tree as deep as
// paths allow needs no more of the thread's stack than a flat one. Each
// sub-folder is opened relative to its parent and never through a symbolic
// link, so a folder renamed or swapped for a link meanwhile cannot lead the
// listing out of the tree. A folder is read whole before its first
// sub-folder is entered. Of the folders read, the last one that has
// sub-folders stays open, and beside it a folder without sub-folders until
// its files are visited. When the listing comes back up to a folder with
// sub-folders or files left, it reopens it from there (through "..", as
// often as the levels it climbs), or by its path where that is not the same
// folder any more; where neither is, the folder's other sub-folders are
// skipped and its files are visited without a folder. So at most two
// folders are open at any time, however deep the tree, and a folder costs
// hardly more calls than listing it by its path would.
void ListFiles(const char* wildcard, bool recurse, const std::function<bool(const ListedFile&)>& visit) {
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

  std::vector<char> buffer(32 * 1024);
  std::vector<Level> levels(1);
  // The folder last opened that has sub-folders, and its level; where the
  // listing stands in a level above it, that level is reopened from it when
  // it is needed.
  Descriptor here(open(path.c_str(), FolderFlags));
  std::size_t hereLevel = 0;
  // The folder without sub-folders just read: the deepest level, until its
  // files are visited.
  Descriptor leaf;
  if (!here) return;
  levels.back().pathLength = path.size();
  ReadLevel(here.get(), path, mask, recurse, levels.back(), buffer);

  // Makes here the folder of the level at depth, from the deeper one open.
  auto reach = [&](std::size_t depth) {
    if (hereLevel == depth) return;
    const Level& level = levels[depth];
    const std::size_t climb = hereLevel - depth;
    Descriptor again;
    if (here && 3 * climb < PATH_MAX) {
      std::string up("..");
      for (std::size_t k = 1; k < climb; ++k) up += "/..";
      again = Descriptor(openat(here.get(), up.c_str(), FolderFlags));
    }
    if (!again || !SameFolder(again.get(), level.identity)) {
      again = Descriptor(open(path.c_str(), FolderFlags));
      if (again && !SameFolder(again.get(), level.identity)) again.reset();
    }
    here = std::move(again);
    hereLevel = depth;
  };

  while (!levels.empty()) {
    Level& level = levels.back();
    const std::size_t depth = levels.size() - 1;
    if (level.next < level.subfolders.size()) {
      const std::string& name = level.subfolders[level.next++];
      reach(depth);
      if (!here) continue;  // the folder is gone from its path: its other sub-folders cannot be reached
      Descriptor sub(openat(here.get(), name.c_str(), FolderFlags | O_NOFOLLOW));
      if (!sub) continue;  // unreadable, or no longer a folder: skipped
      Level child;
      if (path.back() != '/') path += '/';
      path += name;
      child.pathLength = path.size();
      ReadLevel(sub.get(), path, mask, recurse, child, buffer);
      // Every name of the level is read before its first sub-folder is
      // entered. A folder without sub-folders is needed only for its own
      // files, which come next, and its parent stays open for the parent's
      // next sub-folder.
      if (!child.subfolders.empty()) {
        here = std::move(sub);
        hereLevel = depth + 1;
      } else if (!child.files.empty()) {
        leaf = std::move(sub);
      }
      levels.push_back(std::move(child));
      continue;
    }
    if (!level.files.empty()) {
      int folder;
      if (leaf) {
        folder = leaf.get();
      } else {
        reach(depth);
        folder = here.get();
      }
      // Only the files of a level above may still be sure to follow; the
      // levels below it are done.
      bool above = false;
      for (std::size_t k = 0; k < depth && !above; ++k) above = !levels[k].files.empty();
      const std::size_t count = level.files.size();
      for (std::size_t i = 0; i < count; ++i) {
        const std::string& file = level.files[i];
        if (!visit(ListedFile{file, folder, file.c_str() + level.nameAt, !above && i + 1 == count})) return;
      }
    }
    leaf.reset();
    levels.pop_back();
    if (!levels.empty()) path.resize(levels.back().pathLength);
  }
}

void BuildFileList(std::vector<std::string>& list, const char* wildcard, bool recurse) {
  ListFiles(wildcard, recurse, [&](const ListedFile& file) {
    list.push_back(file.path);
    return true;
  });
}

}  // namespace RegexEngine
