// RegEx's file search on real files: its accessors inside and after a run,
// its callbacks, the folders its files are opened in, and its problem lists.
#include "RegEx.hpp"
#include "engine/file_fixture.h"
#include "file_prefilter.hpp"
#include "mapfile.hpp"

#include <gtest/gtest.h>

#include <windows.h>
#include "FileHooks.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using RegexEngine::map_file_error;
using RegexEngine::RegEx;

// What a grep callback saw through the accessors.
struct Seen {
  std::string file;
  std::uint32_t marks, line;
  std::vector<std::pair<std::string, std::uint32_t>> groups;  // up to one beyond Marks
};
std::vector<Seen>* seen = nullptr;

bool Record(const char* file, RegEx& e) {
  Seen s{file, e.Marks(), e.Line(), {}};
  for (std::int32_t i = 0; i <= static_cast<std::int32_t>(e.Marks()); ++i) s.groups.emplace_back(e.What(i), e.Position(i));
  seen->push_back(s);
  return true;
}

// Record's reports go to a test's list for as long as this lives.
class Recording {
public:
  explicit Recording(std::vector<Seen>& to) { seen = &to; }
  ~Recording() { seen = nullptr; }
  Recording(const Recording&) = delete;
  Recording& operator=(const Recording&) = delete;
};

TEST(RegExTest, AccessorsInsideAndAfterTheRun) {
  Folder dir;
  dir.Write("a.txt", "x\nab\r\nabc");
  std::vector<Seen> got;
  const Recording recording(got);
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
    const Recording recording(got);
    RegEx e;
    e.SetExpression(c.expression, false);
    EXPECT_EQ(e.GrepFiles(&Record, (dir / "a.txt").c_str(), false, 0), c.count);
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
    const Recording recording(got);
    RegEx e;
    e.SetExpression("ab", false);
    e.GrepFiles(&Record, (dir / "*.txt").c_str(), true, 0);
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
    const Recording recording(got);
    RegEx e;
    e.SetExpression("(?=a\\K)", false);
    EXPECT_EQ(e.GrepFiles(&Record, (dir / "a.txt").c_str(), false, 0), c.positions.size());
    ASSERT_EQ(got.size(), c.positions.size());
    for (std::size_t i = 0; i < got.size(); ++i)
      EXPECT_EQ(got[i].groups[0], (std::pair<std::string, std::uint32_t>{"", c.positions[i]}));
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
    const Recording recording(got);
    RegEx e;
    e.SetExpression("x", false);
    EXPECT_EQ(e.GrepFiles(&Record, (root + "/*.txt").c_str(), true, 0), c.found.size());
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
