// The file list on real folders: masks, order, links, long paths, a tree as
// deep as paths allow, and folders that cannot be read.
#include "RegEx.hpp"
#include "engine/file_fixture.h"
#include "file_list.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using RegexEngine::RegEx;

TEST(FileList, MasksFollowTheShellWithWindowsHabits) {
  struct Case {
    const char* mask;
    const char* name;
    bool matches;
  };
  // Worked cases: "*.*" matches "noext" and "*" matches ".hidden", as on Windows. Matching is
  // case-sensitive, so "a.TXT" fails "*.txt". "a*" must match from the start, so "ba" fails, and
  // an empty mask matches nothing.
  const Case cases[] = {{"*.txt", "a.txt", true},   {"*.txt", "a.TXT", false}, {"*.*", "noext", true},
                        {"*.*", ".hidden", true},   {"*", ".hidden", true},    {"?x", ".x", true},
                        {"[ab].c", "b.c", true},    {"[ab].c", "c.c", false},  {"a*", "ba", false},
                        {"*.h", "x.hpp", false},    {"", "a", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mask) + " " + c.name);
    EXPECT_EQ(RegexEngine::MaskMatches(c.mask, c.name), c.matches);
  }
}

// Collects what BuildFileList gives for a wildcard, in the order it gives it.
std::vector<std::string> List(const std::string& wildcard, bool recurse) {
  std::vector<std::string> list;
  RegexEngine::BuildFileList(list, wildcard.c_str(), recurse);
  return list;
}

TEST(FileList, LinksToFoldersAreNeitherListedNorEntered) {
  Folder dir;
  std::filesystem::create_directories(dir / "s");
  dir.Write("s/a.h", "");
  dir.Write("b.h", "");
  // s/up points back at the root, so entering it would loop without end. side.h is a folder link
  // whose name fits the mask.
  std::filesystem::create_directory_symlink(dir.Path(), dir / "s/up");  // a loop
  std::filesystem::create_directory_symlink(dir / "s", dir / "side.h");
  std::filesystem::create_symlink(dir / "b.h", dir / "link.h");
  std::vector<std::string> all = List(dir / "*.h", true);
  // Only s/a.h, b.h and link.h are listed: the file link counts, and the folder links neither
  // appear nor are entered.
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0], dir / "s/a.h");  // the sub-folder first
  // Only the sub-folder's file has a fixed place, so the root's files are sorted before they are
  // compared.
  std::sort(all.begin() + 1, all.end());
  EXPECT_EQ(all, (std::vector<std::string>{dir / "s/a.h", dir / "b.h", dir / "link.h"}));
  // A folder that does not exist gives an empty list, not an error.
  EXPECT_TRUE(List(dir / "nowhere/*", true).empty());
}

TEST(FileList, PathsAsLongAsTheSystemAllows) {
  Folder dir;
  std::string relative;
  while (dir.Path().size() + relative.size() < 3500) relative += std::string(200, 'd') + "/";
  std::filesystem::create_directories(dir / relative);
  dir.Write(relative + "deep.txt", "x");
  const std::vector<std::string> list = List(dir / "*.txt", true);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0], dir / relative + "deep.txt");
}

// A tree as deep as paths allow (2,000 levels of one-byte names) is listed
// and searched on a thread with a small stack and with few descriptors to
// spare: neither takes stack or keeps a folder open per level. Each level's
// file comes after those of the levels below it.
TEST(FileList, ATreeAsDeepAsPathsAllowNeedsLittleStackAndFewDescriptors) {
  Folder dir;
  std::vector<std::string> expected;
  std::string path = dir.Path();
  // Walks down through O_PATH handles with one-byte relative names, so no system call here ever
  // sees the long path.
  int at = open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(at, 0);
  for (int level = 0; level < 2000; ++level) {
    const int file = openat(at, "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(file, 0);
    ASSERT_EQ(write(file, "x", 1), 1);
    close(file);
    expected.push_back(path + "/f");
    ASSERT_EQ(mkdirat(at, "d", 0755), 0);
    const int next = openat(at, "d", O_PATH | O_DIRECTORY | O_CLOEXEC);
    // Closes each parent once the child is open, so the build holds one folder descriptor.
    close(at);
    ASSERT_GE(at = next, 0);
    path += "/d";
  }
  close(at);
  // Files were pushed top-down, but the list puts deeper levels first.
  std::reverse(expected.begin(), expected.end());
  // The deepest path is the base plus 4002 bytes, so a base under 94 bytes keeps it within 4096.
  ASSERT_LT(expected.front().size(), 4096u);

  struct Run {
    std::string wildcard;
    std::vector<std::string> list;
    std::uint32_t found = 0;
    bool problems = true;
  } run{dir / "f", {}};
  std::size_t open = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) open += !entry.path().empty();
  rlimit descriptors;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &descriptors), 0);
  // Allows four descriptors beyond those open now, which is far fewer than the 2000 levels.
  const rlimit few{open + 4, descriptors.rlim_max};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, 256 * 1024), 0);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &few), 0);
  pthread_t thread;
  // Uses pthread_create because only its attributes can set the 256 KiB stack.
  const int started = pthread_create(
      &thread, &attributes,
      [](void* data) -> void* {
        Run& r = *static_cast<Run*>(data);
        RegexEngine::BuildFileList(r.list, r.wildcard.c_str(), true);
        RegEx e;
        e.SetExpression("x", false);
        r.found = e.GrepFiles([](const char*, RegEx&) { return true; }, r.wildcard.c_str(), true, 0);
        r.problems = e.GrepFilesProblems() != nullptr;
        return nullptr;
      },
      &run);
  if (started == 0) pthread_join(thread, nullptr);
  // Restores the limit before any assertion can return early and leave it lowered.
  setrlimit(RLIMIT_NOFILE, &descriptors);
  pthread_attr_destroy(&attributes);
  ASSERT_EQ(started, 0);
  EXPECT_EQ(run.list.size(), expected.size());
  EXPECT_TRUE(run.list == expected);
  EXPECT_EQ(run.found, expected.size());
  EXPECT_FALSE(run.problems);
}

TEST(FileList, AnUnreadableSubFolderIsSkipped) {
  // Root reads through any permissions, so this case cannot be set up as root.
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not stop root";
  Folder dir;
  std::filesystem::create_directories(dir / "closed");
  dir.Write("closed/a.txt", "");
  dir.Write("b.txt", "");
  std::filesystem::permissions(dir / "closed", std::filesystem::perms::none);
  EXPECT_EQ(List(dir / "*.txt", true), (std::vector<std::string>{dir / "b.txt"}));
  // Gives the owner access again so the temporary folder can be removed.
  std::filesystem::permissions(dir / "closed", std::filesystem::perms::owner_all);
}

}  // namespace
