// The file-search engine on real files: mapfile and file_bytes with their
// failure kinds, the file list (order, masks, links, long paths), and RegEx's
// accessors, callbacks and problem lists.
#include "RegEx.hpp"
#include "file_list.hpp"
#include "file_prefilter.hpp"
#include "mapfile.hpp"
#include "component/ComponentProbe.h"

#include <gtest/gtest.h>

#include <windows.h>
#include "FileHooks.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using RegexEngine::map_file_error;
using RegexEngine::RegEx;

// A fresh folder with a way to fill it.
class Folder : public RegexComponentTest::TempDir {
public:
  void Write(const std::string& name, const std::string& content) const {
    RegexComponentTest::WriteBytes(*this / name, content);
  }
};

struct Failure {
  int kind = -1;
  std::uint32_t error = 0;
  std::string what;
};

template <class Open>
Failure FailureOf(Open open) {
  Failure f;
  try {
    open();
  } catch (const map_file_error& e) {
    f.kind = e.kind;
    f.error = e.error;
    f.what = e.what();
  }
  return f;
}

TEST(MapFile, FailsWithTheStepAndWin32sCodeAndKeepsNothingOpen) {
  Folder dir;
  dir.Write("empty", "");
  dir.Write("some", std::string("a\0b", 3));
  const std::size_t before = Win32Layer::OpenFileObjects();
  struct Case {
    const char* name;
    bool viewFault;
    int kind;
    std::uint32_t error;
    const char* what;
  };
  const Case cases[] = {{"missing", false, 0, ERROR_FILE_NOT_FOUND, "Unable to open file."},
                        {"empty", false, 1, ERROR_FILE_INVALID, "Unable to create file mapping."},
                        {"some", true, 2, ERROR_NOT_ENOUGH_MEMORY, "Unable to create file mapping."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.viewFault) Win32Layer::FailFileCall(Win32Layer::FileCall::MapViewOfFile, ERROR_NOT_ENOUGH_MEMORY);
    RegexEngine::mapfile map;
    const Failure f = FailureOf([&] { map.open((dir / c.name).c_str()); });
    EXPECT_EQ(f.kind, c.kind);
    EXPECT_EQ(f.error, c.error);
    EXPECT_EQ(f.what, c.what);
    EXPECT_FALSE(map.is_open());
    map.close();
    EXPECT_EQ(Win32Layer::OpenFileObjects(), before);
  }
  Win32Layer::ClearFileFaults();
}

TEST(MapFile, TheRangeIsTheWholeFileNulBytesIncluded) {
  Folder dir;
  const std::string content("a\0b\0\0c", 6);
  dir.Write("f", content);
  const std::size_t before = Win32Layer::OpenFileObjects();
  {
    RegexEngine::mapfile map((dir / "f").c_str());
    EXPECT_EQ(std::string(map.begin(), map.end()), content);
    EXPECT_FALSE(map.lost_pages());
    map.close();
    map.close();
    EXPECT_FALSE(map.is_open());
    EXPECT_EQ(Win32Layer::OpenFileObjects(), before);
  }
  // Read whole or mapped, the same bytes and the same failures.
  for (std::size_t limit : {std::size_t(0), std::size_t(1) << 20}) {
    SCOPED_TRACE(limit);
    RegexEngine::file_bytes bytes(limit);
    bytes.open((dir / "f").c_str());
    EXPECT_EQ(bytes.mapped(), limit == 0);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), content);
    dir.Write("e", "");
    const Failure f = FailureOf([&] { bytes.open((dir / "e").c_str()); });
    EXPECT_EQ(f.kind, 1);
    EXPECT_EQ(f.error, static_cast<std::uint32_t>(ERROR_FILE_INVALID));
    EXPECT_EQ(Win32Layer::OpenFileObjects(), before);
  }
  // Files around the first buffer's size and beyond it: every byte, in order,
  // also after a larger file has grown the buffer.
  {
    RegexEngine::file_bytes bytes;
    for (std::size_t size : {std::size_t(256) << 10, (std::size_t(256) << 10) + 1, std::size_t(3) << 20,
                             std::size_t(5)}) {
      SCOPED_TRACE(size);
      std::string big(size, '\0');
      for (std::size_t i = 0; i < size; ++i) big[i] = static_cast<char>(i * 7 + i / 4096);
      dir.Write("big", big);
      bytes.open((dir / "big").c_str());
      EXPECT_FALSE(bytes.mapped());
      EXPECT_TRUE(std::string(bytes.begin(), bytes.end()) == big);
    }
  }
  // A read that fails is the view step's failure.
  RegexEngine::file_bytes bytes;
  Win32Layer::FailFileCall(Win32Layer::FileCall::ReadFile, ERROR_IO_DEVICE);
  const Failure f = FailureOf([&] { bytes.open((dir / "f").c_str()); });
  Win32Layer::ClearFileFaults();
  EXPECT_EQ(f.kind, 2);
  EXPECT_EQ(f.error, static_cast<std::uint32_t>(ERROR_IO_DEVICE));
  EXPECT_EQ(Win32Layer::OpenFileObjects(), before);
}

TEST(FileList, MasksFollowTheShellWithWindowsHabits) {
  struct Case {
    const char* mask;
    const char* name;
    bool matches;
  };
  const Case cases[] = {{"*.txt", "a.txt", true},   {"*.txt", "a.TXT", false}, {"*.*", "noext", true},
                        {"*.*", ".hidden", true},   {"*", ".hidden", true},    {"?x", ".x", true},
                        {"[ab].c", "b.c", true},    {"[ab].c", "c.c", false},  {"a*", "ba", false},
                        {"*.h", "x.hpp", false},    {"", "a", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mask) + " " + c.name);
    EXPECT_EQ(RegexEngine::MaskMatches(c.mask, c.name), c.matches);
  }
}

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
  std::filesystem::create_directory_symlink(dir.Path(), dir / "s/up");  // a loop
  std::filesystem::create_directory_symlink(dir / "s", dir / "side.h");
  std::filesystem::create_symlink(dir / "b.h", dir / "link.h");
  std::vector<std::string> all = List(dir / "*.h", true);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0], dir / "s/a.h");  // the sub-folder first
  std::sort(all.begin() + 1, all.end());
  EXPECT_EQ(all, (std::vector<std::string>{dir / "s/a.h", dir / "b.h", dir / "link.h"}));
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
    close(at);
    ASSERT_GE(at = next, 0);
    path += "/d";
  }
  close(at);
  std::reverse(expected.begin(), expected.end());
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
  const rlimit few{open + 4, descriptors.rlim_max};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, 256 * 1024), 0);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &few), 0);
  pthread_t thread;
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
  setrlimit(RLIMIT_NOFILE, &descriptors);
  pthread_attr_destroy(&attributes);
  ASSERT_EQ(started, 0);
  EXPECT_EQ(run.list.size(), expected.size());
  EXPECT_TRUE(run.list == expected);
  EXPECT_EQ(run.found, expected.size());
  EXPECT_FALSE(run.problems);
}

TEST(FileList, AnUnreadableSubFolderIsSkipped) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not stop root";
  Folder dir;
  std::filesystem::create_directories(dir / "closed");
  dir.Write("closed/a.txt", "");
  dir.Write("b.txt", "");
  std::filesystem::permissions(dir / "closed", std::filesystem::perms::none);
  EXPECT_EQ(List(dir / "*.txt", true), (std::vector<std::string>{dir / "b.txt"}));
  std::filesystem::permissions(dir / "closed", std::filesystem::perms::owner_all);
}

// What a grep callback saw through the accessors.
struct Seen {
  std::string file;
  std::uint32_t marks, line;
  std::vector<std::pair<std::string, std::uint32_t>> groups;  // up to one beyond Marks
};
std::vector<Seen>* seen = nullptr;
bool stopAfterFirst = false;

bool Record(const char* file, RegEx& e) {
  Seen s{file, e.Marks(), e.Line(), {}};
  for (std::int32_t i = 0; i <= static_cast<std::int32_t>(e.Marks()); ++i) s.groups.emplace_back(e.What(i), e.Position(i));
  seen->push_back(s);
  return !stopAfterFirst;
}

TEST(RegExTest, AccessorsInsideAndAfterTheRun) {
  Folder dir;
  dir.Write("a.txt", "x\nab\r\nabc");
  std::vector<Seen> got;
  seen = &got;
  stopAfterFirst = false;
  RegEx e;
  const std::uint32_t none = 0xFFFFFFFFu;
  EXPECT_EQ(e.Marks(), 0u);
  EXPECT_EQ(e.Position(0), none);
  EXPECT_EQ(e.What(0), "");
  EXPECT_EQ(e.Line(), 0u);
  e.SetLocaleModel(3);  // ignored: still model 0
  EXPECT_EQ(e.SetExpression("a(b)(c)?", false), 0u);
  EXPECT_EQ(e.Marks(), 3u);
  EXPECT_EQ(e.GrepFiles(&Record, (dir / "*.txt").c_str(), false, 0), 2u);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].line, 2u);
  EXPECT_EQ(got[0].groups, (std::vector<std::pair<std::string, std::uint32_t>>{
                               {"ab", 2}, {"b", 3}, {"", none}, {"", none}}));
  EXPECT_EQ(got[1].line, 3u);
  EXPECT_EQ(got[1].groups[0], (std::pair<std::string, std::uint32_t>{"abc", 6}));
  // After the run: a copy of the last match reported.
  EXPECT_EQ(e.What(2), "c");
  EXPECT_EQ(e.Position(0), 6u);
  EXPECT_EQ(e.Line(), 3u);
  // A last file without a match leaves an empty file match.
  dir.Write("b.txt", "nothing");
  EXPECT_EQ(e.GrepFiles(&Record, (dir / "b.txt").c_str(), false, 0), 0u);
  EXPECT_EQ(e.Position(0), none);
  EXPECT_EQ(e.Line(), none);
  EXPECT_EQ(e.What(0), "");
  seen = nullptr;
}

// After a run the accessors read the last match reported, whichever way the
// file search found its matches.
TEST(RegExTest, AfterTheRunTheAccessorsGiveTheLastMatchReported) {
  struct Case {
    const char* expression;
    RegexEngine::file_prefilter::modes mode;
    const char* text;
    std::uint32_t count, position, line;  // of the last match
  };
  const Case cases[] = {{"ab", RegexEngine::file_prefilter::runs, "ab abb\nxab", 3, 8, 2},
                        {"\\bab", RegexEngine::file_prefilter::required, "ab abb xab", 2, 3, 1},
                        {"(?i)AB", RegexEngine::file_prefilter::engine, "ab abb\nxab", 3, 8, 2}};
  Folder dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    EXPECT_EQ(RegexEngine::file_prefilter::of(boost::regex(c.expression), boost::regex_constants::match_default).mode(),
              c.mode);
    dir.Write("a.txt", c.text);
    std::vector<Seen> got;
    seen = &got;
    stopAfterFirst = false;
    RegEx e;
    e.SetExpression(c.expression, false);
    EXPECT_EQ(e.GrepFiles(&Record, (dir / "a.txt").c_str(), false, 0), c.count);
    seen = nullptr;
    ASSERT_EQ(got.size(), c.count);
    EXPECT_EQ(got.back().groups[0], (std::pair<std::string, std::uint32_t>{"ab", c.position}));
    EXPECT_EQ(got.back().line, c.line);
    EXPECT_EQ(e.Position(0), c.position);
    EXPECT_EQ(e.What(0), "ab");
    EXPECT_EQ(e.Line(), c.line);
  }
}

// In a tree too the accessors give the last file's last match after the
// run, or none when the last file had no match, wherever that file lies.
TEST(RegExTest, AfterTheRunTheAccessorsGiveTheLastFilesMatchInATree) {
  struct Case {
    std::vector<std::pair<const char*, const char*>> files;  // in listing order
    std::uint32_t position;                                  // of the last match after the run
  };
  const std::uint32_t none = 0xFFFFFFFFu;
  const Case cases[] = {{{{"s/a.txt", "ab"}, {"b.txt", "xxab"}}, 2},
                        {{{"s/t/c.txt", "ab"}, {"s/a.txt", "xab"}}, 1},
                        {{{"s/t/c.txt", "xab"}, {"s/a.txt", "none"}}, none},
                        {{{"s/a.txt", "ab"}, {"b.txt", "none"}}, none}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.files.back().first);
    Folder dir;
    for (const auto& file : c.files) {
      std::filesystem::create_directories(std::filesystem::path(dir / file.first).parent_path());
      dir.Write(file.first, file.second);
    }
    std::vector<Seen> got;
    seen = &got;
    stopAfterFirst = false;
    RegEx e;
    e.SetExpression("ab", false);
    e.GrepFiles(&Record, (dir / "*.txt").c_str(), true, 0);
    seen = nullptr;
    EXPECT_EQ(e.Position(0), c.position);
    EXPECT_EQ(e.What(0), c.position == none ? "" : "ab");
  }
}

TEST(RegExTest, CompileErrorsThrowAndLeaveTheExpression) {
  RegEx e;
  e.SetExpression("(a)", true);
  EXPECT_THROW(e.SetExpression("(a", false), boost::regex_error);
  EXPECT_EQ(e.Marks(), 2u);
  e.SetLocaleModel(1);
  EXPECT_EQ(e.Marks(), 0u);  // model 1 compiled nothing yet
}

// \K inside a look-ahead ends a match before it starts. The engine's own
// grep then finds that match again for ever; the file grep reports it once
// and goes on one byte after its end, and the text of such a match is
// empty. The same holds where the search found it after where it began.
TEST(RegExTest, AMatchEndingBeforeItStartsIsReportedOnceWithoutText) {
  struct Case {
    const char* bytes;
    std::vector<std::uint32_t> positions;
  };
  const Case cases[] = {{"aab", {1, 2}}, {"baab", {2, 3}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    Folder dir;
    dir.Write("a.txt", c.bytes);
    std::vector<Seen> got;
    seen = &got;
    stopAfterFirst = false;
    RegEx e;
    e.SetExpression("(?=a\\K)", false);
    EXPECT_EQ(e.GrepFiles(&Record, (dir / "a.txt").c_str(), false, 0), c.positions.size());
    ASSERT_EQ(got.size(), c.positions.size());
    for (std::size_t i = 0; i < got.size(); ++i)
      EXPECT_EQ(got[i].groups[0], (std::pair<std::string, std::uint32_t>{"", c.positions[i]}));
    seen = nullptr;
  }
}

bool Found(const char*) { return true; }

// Each file is opened by its name in its folder, which the run opens when
// it reaches the folder's first file, from the folder before it or else by
// its path, and only as the very folder that was listed: a folder moved
// during the run keeps its files searched under the paths listed. The files
// of a folder that cannot be found again (moved away, another folder at its
// path) are problems with the code of a missing folder: never the files of
// the folder now at that path.
TEST(RegExTest, FilesAreOpenedInTheFoldersThatWereListed) {
  struct Case {
    const char* name;
    std::function<void(const Folder&, const std::string&)> change;  // at the first file's open
    std::vector<std::string> found, lost;                          // under root
  };
  const Case cases[] = {
      {"the tree moved, another folder at its path",
       [](const Folder& dir, const std::string& root) {
         std::filesystem::rename(root + "/s", dir / "s");
         std::filesystem::rename(root, dir / "old");
         std::filesystem::create_directories(root);
         dir.Write("root/c.txt", "x");
       },
       {"/s/t/a.txt", "/s/b.txt"},
       {"/c.txt"}},
      {"the first folder moved out of the tree",
       [](const Folder& dir, const std::string& root) { std::filesystem::rename(root + "/s/t", dir / "t"); },
       {"/s/t/a.txt", "/s/b.txt", "/c.txt"},
       {}},
      {"a folder not yet reached swapped for a link to a copy",
       [](const Folder& dir, const std::string& root) {
         std::filesystem::rename(root + "/s/t", dir / "t");
         std::filesystem::rename(root + "/s", dir / "s");
         std::filesystem::create_directories(dir / "copy");
         dir.Write("copy/b.txt", "x");
         std::filesystem::create_directory_symlink(dir / "copy", root + "/s");
       },
       {"/s/t/a.txt", "/c.txt"},
       {"/s/b.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Folder dir;
    const std::string root = dir / "root";
    std::filesystem::create_directories(root + "/s/t");
    dir.Write("root/s/t/a.txt", "x");  // the first file listed, the deepest
    dir.Write("root/s/b.txt", "x");
    dir.Write("root/c.txt", "x");
    Win32Layer::BeforeFileCall(Win32Layer::FileCall::CreateFile, [&] { c.change(dir, root); }, "/a.txt");
    std::vector<Seen> got;
    seen = &got;
    stopAfterFirst = false;
    RegEx e;
    e.SetExpression("x", false);
    EXPECT_EQ(e.GrepFiles(&Record, (root + "/*.txt").c_str(), true, 0), c.found.size());
    seen = nullptr;
    Win32Layer::ClearFileFaults();
    std::vector<std::string> found, lost;
    for (const Seen& s : got) found.push_back(s.file.substr(root.size()));
    EXPECT_EQ(found, c.found);
    if (const auto* problems = e.GrepFilesProblems()) {
      for (const RegEx::FilesContinueInfo& p : *problems) {
        lost.push_back(p.file.substr(root.size()));
        EXPECT_EQ(p.kind, map_file_error::open_failed);
        EXPECT_EQ(p.error, static_cast<std::uint32_t>(ERROR_PATH_NOT_FOUND));
      }
    }
    EXPECT_EQ(lost, c.lost);
  }
}

// What a run's callbacks saw, and what the first of them does.
std::vector<std::string> noted;
std::function<void()> atFirstNote;

bool Note(const char* file) {
  noted.push_back(file);
  if (noted.size() == 1 && atFirstNote) atFirstNote();
  return true;
}
bool NoteMatch(const char* file, RegEx&) { return Note(file); }

// The whole list is made before the first file is opened: files made during
// the run, from its first callback, are not searched, whether their folder
// was reached already, is reached later (one of the two sub-folders comes
// after the other), or is new.
TEST(RegExTest, FilesMadeDuringTheRunAreNotSearched) {
  for (const bool find : {false, true}) {
    SCOPED_TRACE(find ? "FindFiles" : "GrepFiles");
    Folder dir;
    const std::vector<std::string> folders = {"", "s/", "t/", "t/u/"};
    std::vector<std::string> listed;
    for (const std::string& folder : folders) {
      std::filesystem::create_directories(dir / folder);
      dir.Write(folder + "old.txt", "x");
      listed.push_back(dir / folder + "old.txt");
    }
    atFirstNote = [&] {
      for (const std::string& folder : folders) dir.Write(folder + "new.txt", "x");
      std::filesystem::create_directories(dir / "n");
      dir.Write("n/new.txt", "x");
    };
    noted.clear();
    RegEx e;
    e.SetExpression("x", false);
    const std::string wildcard = dir / "*.txt";
    const std::uint32_t count = find ? e.FindFiles(&Note, wildcard.c_str(), true, 0)
                                     : e.GrepFiles(&NoteMatch, wildcard.c_str(), true, 0);
    atFirstNote = nullptr;
    EXPECT_EQ(count, listed.size());
    std::sort(noted.begin(), noted.end());
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(noted, listed);
    EXPECT_TRUE(std::filesystem::exists(dir / "t/u/new.txt"));
  }
}

// Where the expression is a run, FindFiles reads a file's first FindHead
// bytes and reads on only when they hold no match: a match across their end
// or beyond them is found all the same, and a read of the rest that fails
// (here the second read) is met only where the first bytes held no match.
TEST(RegExTest, FindReadsARunsFileAsFarAsItsFirstMatch) {
  const std::size_t head = RegEx::FindHead;
  struct Case {
    std::size_t at;  // where "needle" stands; npos: nowhere
    std::uint32_t found;
    bool failedRead;  // the read after the first bytes fails
  };
  const std::size_t none = std::string::npos, big = RegEx::ReadWholeLimit + 10;
  const Case cases[] = {{0, 1, false},        {head - 6, 1, true},     {head - 3, 1, false},
                        {head + 10, 1, false}, {300 << 10, 1, false},  {big - 6, 1, false},
                        {none, 0, false},      {head - 3, 0, true},    {none, 0, true}};
  Folder dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.at) + (c.failedRead ? " failed read" : ""));
    std::string text(c.at == big - 6 ? big : std::max<std::size_t>(head + 100, 400 << 10), 'x');
    if (c.at != none) text.replace(c.at, 6, "needle");
    dir.Write("f.txt", text);
    RegEx e;
    e.SetExpression("ab|needle", false);
    if (c.failedRead) Win32Layer::FailFileCall(Win32Layer::FileCall::ReadFile, ERROR_IO_DEVICE, 1, "f.txt");
    EXPECT_EQ(e.FindFiles(&Found, (dir / "f.txt").c_str(), false, 0), c.found);
    const bool failed = c.failedRead && c.found == 0;
    Win32Layer::ClearFileFaults();
    ASSERT_EQ(e.FindFilesProblems() != nullptr, failed);
    if (failed) {
      EXPECT_EQ(e.FindFilesProblems()->front().kind, map_file_error::view_failed);
      EXPECT_EQ(e.FindFilesProblems()->front().error, static_cast<std::uint32_t>(ERROR_IO_DEVICE));
    }
    EXPECT_EQ(Win32Layer::OpenFileObjects(), 0u);
  }
}

TEST(RegExTest, EachRunKeepsItsOwnProblemList) {
  Folder dir;
  dir.Write("e.txt", "");
  RegEx e;
  e.SetExpression("x", false);
  EXPECT_EQ(e.GrepFiles(&Record, (dir / "*.txt").c_str(), false, 0), 0u);
  ASSERT_NE(e.GrepFilesProblems(), nullptr);
  EXPECT_EQ(e.FindFilesProblems(), nullptr);
  EXPECT_EQ(e.FindFiles(&Found, (dir / "none*").c_str(), false, 0), 0u);
  EXPECT_EQ(e.FindFilesProblems(), nullptr);
  ASSERT_NE(e.GrepFilesProblems(), nullptr);
  EXPECT_EQ((*e.GrepFilesProblems())[0].file, dir / "e.txt");
  EXPECT_EQ((*e.GrepFilesProblems())[0].kind, 1);
  // An uncompiled expression finds nothing, and files are still tried.
  RegEx fresh;
  EXPECT_EQ(fresh.FindFiles(&Found, (dir / "*.txt").c_str(), false, 0), 0u);
  ASSERT_NE(fresh.FindFilesProblems(), nullptr);
}

}  // namespace
