// ChangeFiles in trees deeper than one path can name: every file the search
// lists there is changed, with its backup, or reported, and the count says
// how many changed. The trees are made, read and removed one folder at a
// time, each opened from the one beside it, as only that reaches a file
// whose path is longer than 4095 bytes.
#include "ComponentProbe.h"
#include "FileOpsRecorder.h"

#include <gtest/gtest.h>

#include <windows.h>
#include "FileHooks.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace RegexComponentTest {
namespace {

const int FolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

// The folders below root, each named by its route: the names from root
// down, joined by '/' ("" is root itself). Everything below root is
// removed with it.
class DeepTree {
public:
  explicit DeepTree(std::string root) : root_(std::move(root)) {}
  ~DeepTree() { RemoveAll(); }
  DeepTree(const DeepTree&) = delete;
  DeepTree& operator=(const DeepTree&) = delete;

  // route and levels more folders named name below it.
  static std::string Down(std::string route, std::size_t levels, const std::string& name = "d") {
    for (std::size_t k = 0; k < levels; ++k) route += (route.empty() ? "" : "/") + name;
    return route;
  }
  std::string Path(const std::string& route, const std::string& file) const {
    return root_ + (route.empty() ? "" : "/" + route) + "/" + file;
  }
  // Every folder of the route that is missing; false when one cannot be made.
  bool Make(const std::string& route) const {
    int at = open(root_.c_str(), FolderFlags);
    for (std::size_t from = 0; at >= 0 && from < route.size();) {
      std::size_t end = route.find('/', from);
      if (end == std::string::npos) end = route.size();
      const std::string name = route.substr(from, end - from);
      from = end + 1;
      const int next = mkdirat(at, name.c_str(), 0755) == 0 || errno == EEXIST ? openat(at, name.c_str(), FolderFlags) : -1;
      close(at);
      at = next;
    }
    if (at < 0) return false;
    close(at);
    return true;
  }
  void Write(const std::string& route, const std::string& name, const std::string& bytes) const {
    const int at = Open(route);
    const int file = at < 0 ? -1 : openat(at, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    EXPECT_GE(file, 0) << Path(route, name);
    if (file >= 0) {
      EXPECT_EQ(write(file, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
      close(file);
    }
    if (at >= 0) close(at);
  }
  // "<none>" where the file cannot be read.
  std::string Read(const std::string& route, const std::string& name) const {
    const int at = Open(route);
    const int file = at < 0 ? -1 : openat(at, name.c_str(), O_RDONLY | O_CLOEXEC);
    if (at >= 0) close(at);
    if (file < 0) return "<none>";
    std::string bytes;
    char buffer[256];
    for (ssize_t n; (n = read(file, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<std::size_t>(n));
    close(file);
    return bytes;
  }
  std::set<std::string> Entries(const std::string& route) const {
    const int at = Open(route);
    if (at < 0) return {"<none>"};
    std::set<std::string> names;
    for (const auto& entry : EntriesIn(at)) names.insert(entry.first);
    close(at);
    return names;
  }

private:
  // The folder at route, walked down to from root; -1 when it cannot be.
  int Open(const std::string& route) const {
    int at = open(root_.c_str(), FolderFlags);
    for (std::size_t from = 0; at >= 0 && from < route.size();) {
      std::size_t end = route.find('/', from);
      if (end == std::string::npos) end = route.size();
      const int next = openat(at, route.substr(from, end - from).c_str(), FolderFlags);
      from = end + 1;
      close(at);
      at = next;
    }
    return at;
  }
  // The names in the folder, each with whether it is a folder.
  static std::vector<std::pair<std::string, bool>> EntriesIn(int folder) {
    std::vector<std::pair<std::string, bool>> entries;
    const int listed = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0) return entries;
    DIR* d = fdopendir(listed);
    if (!d) {
      close(listed);
      return entries;
    }
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      struct stat st;
      entries.push_back({name, fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)});
    }
    closedir(d);
    return entries;
  }
  // Depth first with one folder open: down into a sub-folder, or, where
  // none is left, the folder's files removed, then up through ".." and the
  // folder itself removed from there.
  void RemoveAll() const {
    int at = open(root_.c_str(), FolderFlags);
    std::vector<std::string> route;
    while (at >= 0) {
      std::string sub;
      for (const auto& entry : EntriesIn(at))
        if (entry.second) sub = entry.first;
        else if (!route.empty()) unlinkat(at, entry.first.c_str(), 0);
      if (!sub.empty()) {
        const int next = openat(at, sub.c_str(), FolderFlags | O_NOFOLLOW);
        close(at);
        at = next;
        route.push_back(sub);
        continue;
      }
      if (route.empty()) break;
      const int up = openat(at, "..", FolderFlags);
      close(at);
      at = up;
      if (at >= 0) unlinkat(at, route.back().c_str(), AT_REMOVEDIR);
      route.pop_back();
    }
    if (at >= 0) close(at);
  }

  std::string root_;
};

// TMPDIR set to a folder of the test's own while it lives.
class TemporaryFolderScope {
public:
  explicit TemporaryFolderScope(const std::string& folder) {
    const char* old = std::getenv("TMPDIR");
    had_ = old != nullptr;
    if (old) old_ = old;
    setenv("TMPDIR", folder.c_str(), 1);
  }
  ~TemporaryFolderScope() {
    if (had_) setenv("TMPDIR", old_.c_str(), 1);
    else unsetenv("TMPDIR");
  }
  TemporaryFolderScope(const TemporaryFolderScope&) = delete;
  TemporaryFolderScope& operator=(const TemporaryFolderScope&) = delete;

private:
  bool had_ = false;
  std::string old_;
};

typedef std::set<std::tuple<std::string, int, std::uint32_t>> ProblemSet;

ProblemSet ChangeProblems(const RC& rx) {
  ProblemSet problems;
  if (const auto* list = rx.GetChangeFilesErrors())
    for (const RC::FileChangeProblem& p : *list) problems.insert({p.FileName.str(), p.Kind, p.ErrorCode});
  return problems;
}

// A deep tree in a temporary folder, a component that replaces abc by Q in
// its *.txt files, recursively, and TMPDIR in a folder of its own.
class FileChangeDepth : public ::testing::Test {
protected:
  void SetUp() override {
    openBefore = Win32Layer::OpenFileObjects();
    rx.SetExpression("abc");
    rx.SetFormatString("Q");
    rx.SetFilesToMatch(AnsiString(dir / "*.txt"));
    rx.SetDirectoryRecursion(true);
  }
  // Nothing left behind: no temporary file, no handle open.
  void ExpectNothingLeft() {
    EXPECT_TRUE(FolderEntries(temporary.Path()).empty());
    EXPECT_EQ(Win32Layer::OpenFileObjects(), openBefore);
  }

  TempDir dir;
  TempDir temporary;
  const TemporaryFolderScope scope{temporary.Path()};
  const DeepTree tree{dir.Path()};
  Probe rx;
  std::size_t openBefore = 0;
};

// A tree 10,000 folders deep with f.txt at four depths: two whose paths fit
// in one path of the system (up to 4095 bytes) and two beyond that, the
// deepest 20,000 bytes long; beside each, a file whose name is as long as a
// name may be (255 bytes). The search lists all eight; each is changed,
// through the folder the search found it in, with its backup beside it
// where one is asked for, or, where the backup's name would be longer than
// a name may be, left unchanged and reported (kind 5, code 206).
TEST_F(FileChangeDepth, EveryFileTheSearchListsIsChangedOrReportedAtAnyDepth) {
  const std::size_t depth = 10000;
  const std::vector<std::string> levels = {DeepTree::Down("", 1), DeepTree::Down("", 2000), DeepTree::Down("", 2045),
                                           DeepTree::Down("", depth)};
  ASSERT_TRUE(tree.Make(levels.back()));
  ASSERT_LT(tree.Path(levels[1], "f.txt").size(), 4096u);
  ASSERT_GT(tree.Path(levels[2], "f.txt").size(), 4095u);
  const std::string stem(251, 'n'), longest = stem + ".txt";
  struct Case {
    const char* extension;
    bool longestKeepsABackup;  // stem and the extension make a name of at most 255 bytes
  };
  const Case cases[] = {{"", true}, {"bak", true}, {"backup", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extension);
    for (const std::string& level : levels) {
      tree.Write(level, "f.txt", "abc");
      tree.Write(level, longest, "abc");
    }
    rx.SetSaveExtension(c.extension);
    EXPECT_EQ(rx.FindFiles(), 2 * levels.size());
    EXPECT_EQ(rx.GetFindFilesErrors(), nullptr);
    const std::size_t changed = c.longestKeepsABackup ? 2 * levels.size() : levels.size();
    EXPECT_EQ(rx.ChangeFiles(), static_cast<std::int32_t>(changed));
    ProblemSet expected;
    if (!c.longestKeepsABackup)
      for (const std::string& level : levels)
        expected.insert({tree.Path(level, stem + ".backup"), RC::FileChangeProblem::BackupFailed,
                         ERROR_FILENAME_EXCED_RANGE});
    EXPECT_EQ(ChangeProblems(rx), expected);
    for (const std::string& level : levels) {
      SCOPED_TRACE(level.size() / 2);
      EXPECT_EQ(tree.Read(level, "f.txt"), "Q");
      EXPECT_EQ(tree.Read(level, longest), c.longestKeepsABackup ? "Q" : "abc");
      std::set<std::string> beside = {"f.txt", longest};
      if (level != levels.back()) beside.insert("d");
      if (*c.extension) {
        EXPECT_EQ(tree.Read(level, std::string("f.") + c.extension), "abc");
        beside.insert(std::string("f.") + c.extension);
      }
      if (*c.extension && c.longestKeepsABackup) {
        EXPECT_EQ(tree.Read(level, stem + "." + c.extension), "abc");
        beside.insert(stem + "." + c.extension);
      }
      if (!c.longestKeepsABackup) beside.insert({"f.bak", stem + ".bak"});  // kept from the case before
      EXPECT_EQ(tree.Entries(level), beside);
    }
    ExpectNothingLeft();
  }
}

// A folder whose path is longer than one path may be, with two sub-folders
// each more than 1,365 levels deep (the climb back from the bottom of the
// first is itself longer than one path as "../.."): the files of both are
// listed and changed, whichever the folder lists first.
TEST_F(FileChangeDepth, EveryBranchBelowAFolderBeyondOnePathIsListedAndChanged) {
  const std::string fork = DeepTree::Down("", 2100);
  const std::vector<std::string> levels = {fork + "/a", DeepTree::Down(fork + "/a", 1400), fork + "/b",
                                           DeepTree::Down(fork + "/b", 1400)};
  ASSERT_TRUE(tree.Make(levels[1]));
  ASSERT_TRUE(tree.Make(levels[3]));
  ASSERT_GT(tree.Path(fork, "f.txt").size(), 4095u);
  for (const std::string& level : levels) tree.Write(level, "f.txt", "abc");
  EXPECT_EQ(rx.FindFiles(), levels.size());
  EXPECT_EQ(rx.GetFindFilesErrors(), nullptr);
  EXPECT_EQ(rx.ChangeFiles(), static_cast<std::int32_t>(levels.size()));
  EXPECT_EQ(rx.GetChangeFilesErrors(), nullptr);
  for (const std::string& level : levels) EXPECT_EQ(tree.Read(level, "f.txt"), "Q") << level.size();
  ExpectNothingLeft();
}

}  // namespace
}  // namespace RegexComponentTest
