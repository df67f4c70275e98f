#include "file_list.hpp"

#include "UniqueDescriptor.h"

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

using Win32Layer::UniqueDescriptor;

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

// One folder of the listing whose sub-folders are still being listed: its
// files wait until they are done, as each sub-folder's files come before
// those of its level.
struct Level {
  std::size_t pathLength = 0;  // of the folder's path in the running path
  struct stat identity {};     // to know it again: coming back to it, and when its files are visited
  std::string names;           // of its files that the mask selects, each followed by a NUL
  std::vector<std::string> subfolders;  // names, in listing order
  std::size_t next = 0;                 // the first sub-folder not yet listed
};

// A folder of the finished list with the files it holds. Its files follow
// one another in the list, so the names of the folder's files are all it
// keeps of them.
struct ListedFolder {
  std::string prefix;  // the folder's path and a '/': each of its files' paths is this and the name
  dev_t device;        // what the folder was when it was listed
  ino_t inode;
  std::string names;  // of its files, in listing order, each followed by a NUL
};

// Reads the whole folder through its descriptor: the names of the files that
// match the mask, and of its sub-folders when there is recursion. The
// entries come straight from the system, a buffer at a time, with no
// directory stream (which would cost two more calls per folder); a read
// that fails ends the folder's entries, as it ends a directory stream's.
void ReadLevel(int folder, const std::string& mask, bool recurse, Level& level, std::vector<char>& buffer) {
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
        level.names.append(name, std::strlen(name) + 1);
      } else if (kind == Kind::Directory && recurse) {
        level.subfolders.emplace_back(name);
      }
    }
  }
  // Unknown, it is not known again: its other sub-folders are skipped and
  // its files are visited without a folder.
  if ((!level.subfolders.empty() || !level.names.empty()) && fstat(folder, &level.identity) != 0) level.identity = {};
}

bool SameFolder(int fd, dev_t device, ino_t inode) {
  struct stat st;
  return fstat(fd, &st) == 0 && st.st_dev == device && st.st_ino == inode;
}

const int FolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
// The visits need a folder only to open names in it, as a walk of the path
// would: search permission is enough.
const int VisitFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

// The path that a folder is given as, its prefix without the last '/'
// (but "/" itself).
std::string PathOf(const std::string& prefix) {
  return prefix.size() > 1 ? prefix.substr(0, prefix.size() - 1) : prefix;
}

// Opens the folder at route from the folder at (AT_FDCWD: the current
// directory) with flags, in pieces shorter than the system's limit on one
// path where the route is longer (the folders on the way with VisitFlags).
UniqueDescriptor OpenRoute(int at, const std::string& route, int flags = VisitFlags) {
  UniqueDescriptor step;
  std::size_t from = 0;
  while (route.size() - from >= PATH_MAX) {
    const std::size_t cut = route.rfind('/', from + PATH_MAX - 1);
    if (cut == std::string::npos || cut <= from) return UniqueDescriptor();
    UniqueDescriptor next(openat(step ? step.Get() : at, route.substr(from, cut - from).c_str(), VisitFlags));
    if (!next) return next;
    step = std::move(next);
    from = cut + 1;
  }
  return UniqueDescriptor(openat(step ? step.Get() : at, route.c_str() + from, flags));
}

// The way from one folder of the list to another below the same root
// (rootLength: the root's prefix), through ".." up to the folder that holds
// both and down by names.
std::string RouteBetween(const std::string& from, const std::string& to, std::size_t rootLength) {
  std::size_t common = rootLength;
  for (std::size_t i = rootLength; i < from.size() && i < to.size() && from[i] == to[i]; ++i)
    if (from[i] == '/') common = i + 1;
  std::string route;
  for (std::size_t i = common; i < from.size(); ++i)
    if (from[i] == '/') route += "../";
  route.append(to, common, std::string::npos);
  if (route.empty()) return ".";
  route.pop_back();
  return route;
}

// The whole list: a loop over a stack of levels kept on the heap, so a tree
// as deep as paths allow needs no more of the thread's stack than a flat
// one. Each sub-folder is opened relative to its parent and never through a
// symbolic link, so a folder renamed or swapped for a link meanwhile cannot
// lead the listing out of the tree. A folder is read whole before its first
// sub-folder is entered, and of the folders read only the last one that has
// sub-folders stays open. When the listing comes back up to a folder with
// sub-folders left, it reopens it from there (through "..", as often as the
// levels it climbs), or by its path where that is not the same folder any
// more (then, where neither is, the folder's other sub-folders are skipped).
// So at most two folders are open at any time, however deep the tree, and a
// folder costs hardly more calls than listing it by its path would. The
// folders without files are left out; rootLength becomes the length of the
// root's prefix.
std::vector<ListedFolder> ListFolders(const char* wildcard, bool recurse, std::size_t& rootLength) {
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
  rootLength = path.size() + (path.back() != '/');

  std::vector<ListedFolder> folders;
  std::vector<char> buffer(32 * 1024);
  std::vector<Level> levels(1);
  // The folder last opened that has sub-folders, and its level; where the
  // listing stands in a level above it, that level is reopened from it when
  // it is needed.
  UniqueDescriptor here(open(path.c_str(), FolderFlags));
  std::size_t hereLevel = 0;
  if (!here) return folders;
  levels.back().pathLength = path.size();
  ReadLevel(here.Get(), mask, recurse, levels.back(), buffer);

  // Makes here the folder of the level at depth, from the deeper one open.
  // Either way may be longer than one path: it is then walked in pieces.
  auto reach = [&](std::size_t depth) {
    if (hereLevel == depth) return;
    const struct stat& identity = levels[depth].identity;
    const std::size_t climb = hereLevel - depth;
    UniqueDescriptor again;
    if (here) {
      std::string up("..");
      for (std::size_t k = 1; k < climb; ++k) up += "/..";
      again = OpenRoute(here.Get(), up, FolderFlags);
    }
    if (!again || !SameFolder(again.Get(), identity.st_dev, identity.st_ino)) {
      again = OpenRoute(AT_FDCWD, path, FolderFlags);
      if (again && !SameFolder(again.Get(), identity.st_dev, identity.st_ino)) again.Close();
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
      UniqueDescriptor sub(openat(here.Get(), name.c_str(), FolderFlags | O_NOFOLLOW));
      if (!sub) continue;  // unreadable, or no longer a folder: skipped
      Level child;
      if (path.back() != '/') path += '/';
      path += name;
      child.pathLength = path.size();
      ReadLevel(sub.Get(), mask, recurse, child, buffer);
      // Every name of the level is read before its first sub-folder is
      // entered; a folder without sub-folders is not needed again, and its
      // parent stays open for the next one.
      if (!child.subfolders.empty()) {
        here = std::move(sub);
        hereLevel = depth + 1;
      }
      levels.push_back(std::move(child));
      continue;
    }
    if (!level.names.empty()) {
      std::string prefix(path, 0, level.pathLength);
      if (prefix.back() != '/') prefix += '/';
      folders.push_back({std::move(prefix), level.identity.st_dev, level.identity.st_ino, std::move(level.names)});
    }
    levels.pop_back();
    if (!levels.empty()) path.resize(levels.back().pathLength);
  }
  return folders;
}

}  // namespace

// The visits hold one folder open, the one of the file visited. The next
// folder is opened from it, through ".." and down by names (most often
// its parent, or a folder below a sibling), or, where that is not the folder
// listed, by its path; either way only the very folder that was listed (its
// device and inode) is taken, so a folder renamed meanwhile keeps its files
// visited while whatever stands at a lost folder's path is never read.
void ListFiles(const char* wildcard, bool recurse, const std::function<bool(const ListedFile&)>& visit) {
  std::size_t rootLength = 0;
  const std::vector<ListedFolder> folders = ListFolders(wildcard, recurse, rootLength);
  UniqueDescriptor here;
  const ListedFolder* hereFolder = nullptr;  // the folder here is open on
  std::string path;
  for (const ListedFolder& folder : folders) {
    UniqueDescriptor next;
    if (here) {
      next = OpenRoute(here.Get(), RouteBetween(hereFolder->prefix, folder.prefix, rootLength));
      if (next && !SameFolder(next.Get(), folder.device, folder.inode)) next.Close();
    }
    if (!next) {
      here.Close();
      next = OpenRoute(AT_FDCWD, PathOf(folder.prefix));
      if (next && !SameFolder(next.Get(), folder.device, folder.inode)) next.Close();
    }
    here = std::move(next);
    hereFolder = &folder;
    const char* const end = folder.names.data() + folder.names.size();
    for (const char* name = folder.names.data(); name < end;) {
      const std::size_t length = std::strlen(name);
      path.assign(folder.prefix).append(name, length);
      name += length + 1;
      const bool last = name == end && &folder == &folders.back();
      if (!visit(ListedFile{path, here.Get(), path.c_str() + folder.prefix.size(), last})) return;
    }
  }
}

void BuildFileList(std::vector<std::string>& list, const char* wildcard, bool recurse) {
  std::size_t rootLength = 0;
  for (const ListedFolder& folder : ListFolders(wildcard, recurse, rootLength)) {
    const char* const end = folder.names.data() + folder.names.size();
    for (const char* name = folder.names.data(); name < end; name += std::strlen(name) + 1)
      list.push_back(folder.prefix + name);
  }
}

}  // namespace RegexEngine
