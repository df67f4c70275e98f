// ChangeFiles over real files in a temporary folder: what is replaced and by
// what, the handler's say, the files left alone, the problem list with the
// continue flag both ways, the saved expressions, and a run that an
// exception ends, with nothing left behind.
#include "ChildProcess.h"
#include "ComponentProbe.h"
#include "FileOpsRecorder.h"
#include "RegularExpressionComponentTLSSlot.h"

#include <gtest/gtest.h>

#include <windows.h>
#include "FileHooks.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>

namespace RegexComponentTest {
namespace {

typedef RC::FileChangeProblem Problem;

ino_t Inode(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

class FileChange : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_FALSE(dir.Path().empty());
    const char* old = std::getenv("TMPDIR");
    if (old) oldTmpdir = old;
    hadTmpdir = old != nullptr;
    setenv("TMPDIR", temporary.Path().c_str(), 1);
    openBefore = Win32Layer::OpenFileObjects();
    rx.SetExpression("abc");
    rx.SetFormatString("X");
    rx.SetFilesToMatch(AnsiString(dir / "*.txt"));
  }
  void TearDown() override {
    Win32Layer::ClearFileFaults();
    EXPECT_EQ(FolderEntries(temporary.Path()).size(), 0u) << "a temporary file was left";
    EXPECT_EQ(Win32Layer::OpenFileObjects(), openBefore) << "a handle stayed open";
    EXPECT_FALSE(rx.P().Busy);
    EXPECT_TRUE(rx.P().Cpp.Saves.empty() && rx.P().C.Saves.empty() && rx.P().Win32.Saves.empty());
    RegularExpressionTLSSlot::ComponentStackType* stack = ComponentTLSSlot->CurrentComponentStack();
    EXPECT_TRUE(stack && stack->empty());
    if (hadTmpdir) setenv("TMPDIR", oldTmpdir.c_str(), 1);
    else unsetenv("TMPDIR");
  }
  std::string P(const std::string& name) const { return dir / name; }
  std::vector<std::pair<int, std::uint32_t>> Kinds() const {
    std::vector<std::pair<int, std::uint32_t>> kinds;
    if (const auto* list = rx.GetChangeFilesErrors())
      for (const Problem& p : *list) kinds.push_back({p.Kind, p.ErrorCode});
    return kinds;
  }

  TempDir dir;
  TempDir temporary;
  Probe rx;
  FileRecorder recorder;
  bool hadTmpdir = false;
  std::string oldTmpdir;
  std::size_t openBefore = 0;
};

TEST_F(FileChange, ReplacesEveryMatchOfEveryFileInOneRewriteEach) {
  WriteFile(P("a.txt"), "abc and abc\n");
  WriteFile(P("b.txt"), "no match\n");
  WriteFile(P("c.dat"), "abc\n");
  const ino_t unmatched = Inode(P("b.txt"));
  EXPECT_EQ(rx.ChangeFiles(), 2);
  EXPECT_EQ(ReadBytes(P("a.txt")), "X and X\n");
  EXPECT_EQ(ReadBytes(P("c.dat")), "abc\n");
  // A file without a match is not rewritten at all.
  EXPECT_EQ(Inode(P("b.txt")), unmatched);
  EXPECT_EQ(rx.GetChangeFilesErrors(), nullptr);
}

TEST_F(FileChange, TheReplacementIsTheFormatAppliedToTheMatchedTextAlone) {
  struct Case {
    const char* expression;
    const char* format;
    std::string before;
    std::string after;
    std::int32_t count;
  };
  const Case cases[] = {
      {"a", "[$&]", "xay", "x[a]y", 1},         // the full format syntax whatever FormatType says
      {"(a)(b)", "$2$1", "ab ab", "ba ba", 2},  // groups
      {"b", "[$`]", "ab", "a[]", 1},            // the text before lies inside the matched text: empty
      {"^", "> ", "one\ntwo", "> one\n> two", 2},  // zero-length matches insert
      {"abc", "Q", std::string("a\0abc\0", 6), std::string("a\0Q\0", 4), 1},
      {"abc", "", "abc", "abc", 0},             // no FormatString: nothing runs
  };
  rx.SetFormatType(RC::FormatTypeSed);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    rx.SetExpression(c.expression);
    rx.SetFormatString(c.format);
    WriteFile(P("a.txt"), c.before);
    EXPECT_EQ(rx.ChangeFiles(), c.count);
    EXPECT_EQ(ReadBytes(P("a.txt")), c.after);
  }
}

TEST_F(FileChange, WhereTheSavedExpressionFindsNothingTheMatchStaysAndCounts) {
  // The component's own compile reads a.c literally; the search does not.
  rx.SetOptions(DefaultOptions() << RC::Literals);
  rx.SetExpression("a.c");
  WriteFile(P("a.txt"), "abc");
  const ino_t before = Inode(P("a.txt"));
  EXPECT_EQ(rx.ChangeFiles(), 1);
  EXPECT_EQ(ReadBytes(P("a.txt")), "abc");
  EXPECT_NE(Inode(P("a.txt")), before);  // rewritten all the same
}

// Where \K begins a match before its search, the engine's own merge of the
// matched text would find that match again for ever: each match is
// replaced once. A match that ends before it starts has no text, which
// stays as it is.
TEST_F(FileChange, AMatchThatBeginsBeforeItsSearchIsReplacedOnce) {
  const struct {
    const char* expression;
    const char* before;
    const char* after;
    std::int32_t count;
  } cases[] = {{"(?<=\\K.)", "abcd", "QQQQ", 4}, {"a\\Kb", "abab", "abab", 2}, {"(?=b\\K)", "ab", "ab", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expression);
    const ChildOutcome o = InChild(20, [&] {
      rx.SetExpression(c.expression);
      rx.SetFormatString("Q");
      WriteFile(P("a.txt"), c.before);
      const std::int32_t count = rx.ChangeFiles();
      return std::to_string(count) + " " + ReadBytes(P("a.txt"));
    });
    ASSERT_TRUE(o.ended) << o.how;
    EXPECT_EQ(o.output, std::to_string(c.count) + " " + c.after);
  }
}

TEST_F(FileChange, TheHandlerDecidesMatchByMatch) {
  WriteFile(P("a.txt"), "abc abc abc");
  WriteFile(P("b.txt"), "abc");
  rx.SetOnChangingFiles(recorder.Grepping());
  // False at the second match of a.txt: only its first is replaced.
  recorder.action = [this](RegularExpressionCustom*, const std::string& file) {
    return !(file == P("a.txt") && recorder.reports.back().entries[0].second == 4);
  };
  EXPECT_EQ(rx.ChangeFiles(), 2);
  EXPECT_EQ(ReadBytes(P("a.txt")), "X abc abc");
  EXPECT_EQ(ReadBytes(P("b.txt")), "X");
  EXPECT_EQ(recorder.sender, &rx);
  EXPECT_EQ(recorder.reports.size(), 3u);  // no later match of a.txt is reported

  // False at the first match of every file: nothing is written.
  WriteFile(P("a.txt"), "abc abc");
  recorder.action = [](RegularExpressionCustom*, const std::string&) { return false; };
  const ino_t before = Inode(P("a.txt"));
  EXPECT_EQ(rx.ChangeFiles(), 0);
  EXPECT_EQ(Inode(P("a.txt")), before);
}

TEST_F(FileChange, AFormatChangedByTheHandlerServesTheLaterMatches) {
  WriteFile(P("a.txt"), "abc abc abc");
  rx.SetOnChangingFiles(recorder.Grepping());
  recorder.action = [](RegularExpressionCustom* sender, const std::string&) {
    sender->SetFormatString("Y");
    return true;
  };
  EXPECT_EQ(rx.ChangeFiles(), 3);
  EXPECT_EQ(ReadBytes(P("a.txt")), "X Y Y");
}

TEST_F(FileChange, BackupAndReadOnlyFilesAreLeftWithoutEventOrProblem) {
  rx.SetFilesToMatch(AnsiString(dir / "*"));
  rx.SetSaveExtension("bak");
  WriteFile(P("page.htm"), "abc");
  WriteFile(P("old.BAK"), "abc");
  WriteFile(P("locked.htm"), "abc");
  chmod(P("locked.htm").c_str(), 0444);
  rx.SetOnChangingFiles(recorder.Grepping());
  EXPECT_EQ(rx.ChangeFiles(), 1);
  EXPECT_EQ(ReadBytes(P("page.htm")), "X");
  EXPECT_EQ(ReadBytes(P("page.bak")), "abc");
  EXPECT_EQ(ReadBytes(P("old.BAK")), "abc");
  EXPECT_EQ(ReadBytes(P("locked.htm")), "abc");
  EXPECT_EQ(recorder.Files(), std::vector<std::string>{P("page.htm")});
  EXPECT_EQ(rx.GetChangeFilesErrors(), nullptr);
  chmod(P("locked.htm").c_str(), 0644);
}

TEST_F(FileChange, AFileEditedSinceTheSearchIsLeftAlone) {
  WriteFile(P("a.txt"), "abc abc");
  rx.SetOnChangingFiles(recorder.Grepping());
  // Another program changes the second match while the search goes on.
  recorder.action = [this](RegularExpressionCustom*, const std::string& file) {
    if (recorder.reports.size() == 1) WriteFile(file, "abc abd");
    return true;
  };
  EXPECT_EQ(rx.ChangeFiles(), 0);
  EXPECT_EQ(ReadBytes(P("a.txt")), "abc abd");
  ASSERT_NE(rx.GetChangeFilesErrors(), nullptr);
  const Problem& p = rx.GetChangeFilesErrors()->at(0);
  EXPECT_EQ(p.Kind, Problem::ContentChanged);
  EXPECT_EQ(p.FileName.str(), P("a.txt"));
  EXPECT_EQ(p.FilePosition, 4u);
  EXPECT_EQ(p.MatchedText.str(), "abc");
}

TEST_F(FileChange, WithContinueFilesTheOtherFilesAreStillChanged) {
  // An empty file cannot be searched (kind 0 here, the mapping's code).
  WriteFile(P("empty.txt"), "");
  WriteFile(P("a.txt"), "abc");
  WriteFile(P("b.txt"), "abc");
  Win32Layer::FailFileCall(Win32Layer::FileCall::MoveFile, ERROR_DISK_FULL, 0, ".txt");
  EXPECT_EQ(rx.ChangeFiles(), 1);
  EXPECT_EQ(Kinds(), (std::vector<std::pair<int, std::uint32_t>>{{Problem::CopyBackFailed, ERROR_DISK_FULL},
                                                                {Problem::OpenFailed, ERROR_FILE_INVALID}}));
  // The file whose replacement failed is as it was; the other one changed.
  const std::string failed = rx.GetChangeFilesErrors()->at(0).FileName.str();
  const std::string other = failed == P("a.txt") ? P("b.txt") : P("a.txt");
  EXPECT_EQ(ReadBytes(failed), "abc");
  EXPECT_EQ(ReadBytes(other), "X");
}

// The folder of a file is taken at its first match; where it cannot be (no
// descriptor left, say), the file is left unchanged and reported.
TEST_F(FileChange, AFileWhoseFolderCannotBeTakenIsReported) {
  std::filesystem::create_directories(P("s"));
  WriteFile(P("s/a.txt"), "abc");
  WriteFile(P("b.txt"), "abc");
  rx.SetDirectoryRecursion(true);
  Win32Layer::FailFileCall(Win32Layer::FileCall::OpenFolder, ERROR_TOO_MANY_OPEN_FILES, 0, P("s").c_str());
  EXPECT_EQ(rx.ChangeFiles(), 1);
  ASSERT_EQ(Kinds(), (std::vector<std::pair<int, std::uint32_t>>{{Problem::OpenFailed, ERROR_TOO_MANY_OPEN_FILES}}));
  EXPECT_EQ(rx.GetChangeFilesErrors()->at(0).FileName.str(), P("s/a.txt"));
  EXPECT_EQ(ReadBytes(P("s/a.txt")), "abc");
  EXPECT_EQ(ReadBytes(P("b.txt")), "X");
}

TEST_F(FileChange, WithoutContinueFilesTheFirstFailureEndsTheChanges) {
  // The sub-folder's files come first; the empty file then ends the search.
  std::filesystem::create_directories(P("s"));
  WriteFile(P("s/a.txt"), "abc abc");
  WriteFile(P("s/b.txt"), "abc");
  WriteFile(P("empty.txt"), "");
  rx.SetDirectoryRecursion(true);
  rx.SetContinueFiles(false);
  rx.SetOnChangingFiles(recorder.Grepping());
  Win32Layer::FailFileCall(Win32Layer::FileCall::MoveFile, ERROR_DISK_FULL, 0, ".txt");
  EXPECT_EQ(rx.ChangeFiles(), 0);
  EXPECT_EQ(ReadBytes(P("s/a.txt")), "abc abc");
  EXPECT_EQ(ReadBytes(P("s/b.txt")), "abc");
  ASSERT_NE(rx.GetChangeFilesErrors(), nullptr);
  const auto& problems = *rx.GetChangeFilesErrors();
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_EQ(problems[0].Kind, Problem::CopyBackFailed);
  EXPECT_EQ(problems[0].FileName.str(), recorder.reports[0].file);  // the file collected first
  EXPECT_EQ(problems[1].Kind, Problem::OpenFailed);
  EXPECT_EQ(problems[1].FileName.str(), P("empty.txt"));
  EXPECT_EQ(problems[1].ErrorCode, static_cast<std::uint32_t>(ERROR_FILE_INVALID));
  // The second file's first match was still recorded, its later ones not.
  EXPECT_EQ(recorder.reports.size(), recorder.reports[0].file == P("s/a.txt") ? 3u : 2u);
}

TEST_F(FileChange, NothingRunsWithoutExpressionFilesFormatOrAValidExpression) {
  WriteFile(P("a.txt"), "abc");
  rx.SetOnChangingFiles(recorder.Grepping());
  struct Case {
    const char* expression;
    const char* files;
    const char* format;
  };
  const std::string files = dir / "*.txt";
  const Case cases[] = {{"", files.c_str(), "X"}, {"abc", "", "X"}, {"abc", files.c_str(), ""}, {"(abc", files.c_str(), "X"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    // A problem left by an earlier run is cleared all the same.
    rx.P().File.ChangeFilesErrors.resize(1);
    rx.SetExpression(c.expression);
    rx.SetFilesToMatch(c.files);
    rx.SetFormatString(c.format);
    EXPECT_EQ(rx.ChangeFiles(), 0);
    EXPECT_EQ(rx.GetChangeFilesErrors(), nullptr);
  }
  EXPECT_TRUE(recorder.reports.empty());
  EXPECT_EQ(ReadBytes(P("a.txt")), "abc");
}

TEST_F(FileChange, EachModelSavesItsOwnExpressionForTheRun) {
  const RC::LocaleModels models[] = {RC::LocaleModelCpp, RC::LocaleModelWin32, RC::LocaleModelC};
  for (RC::LocaleModels model : models) {
    SCOPED_TRACE(model);
    rx.SetLocaleModel(model);
    WriteFile(P("a.txt"), "abc");
    std::size_t sizes[3] = {9, 9, 9};
    rx.SetOnChangingFiles(recorder.Grepping());
    recorder.action = [&](RegularExpressionCustom*, const std::string&) {
      sizes[0] = rx.P().Cpp.Saves.size();
      sizes[1] = rx.P().Win32.Saves.size();
      sizes[2] = rx.P().C.Saves.size();
      EXPECT_TRUE(rx.P().Busy);
      return true;
    };
    EXPECT_EQ(rx.ChangeFiles(), 1);
    EXPECT_EQ(ReadBytes(P("a.txt")), "X");
    for (int m = 0; m < 3; ++m) EXPECT_EQ(sizes[m], m == model ? 1u : 0u) << m;
  }
}

TEST_F(FileChange, AnExceptionLeavesNothingBehind) {
  std::filesystem::create_directories(P("s"));
  WriteFile(P("s/a.txt"), "abc");
  WriteFile(P("b.txt"), "abc abc");
  rx.SetDirectoryRecursion(true);
  rx.SetSaveExtension("bak");
  rx.SetOnChangingFiles(recorder.Grepping());
  // At b.txt's first match s/a.txt has just been written.
  recorder.action = [this](RegularExpressionCustom*, const std::string& file) {
    if (file == P("b.txt")) throw std::runtime_error("handler");
    return true;
  };
  EXPECT_THROW(rx.ChangeFiles(), std::runtime_error);
  EXPECT_EQ(ReadBytes(P("s/a.txt")), "X");
  EXPECT_EQ(ReadBytes(P("b.txt")), "abc abc");
  // The component works on as before (the fixture checks stack, Busy, saved
  // expressions, handles and temporary files).
  recorder.action = nullptr;
  EXPECT_EQ(rx.ChangeFiles(), 2);
  EXPECT_EQ(ReadBytes(P("b.txt")), "X X");
}

// Two files of one run with one backup name (page.htm and page.txt both
// keep page.bak): the first replaces the backup from before the run; the
// second is left unchanged and reported, as its backup would replace the
// only copy of the first file's old bytes. A later run may replace it.
TEST_F(FileChange, TwoFilesOfOneRunDoNotShareABackup) {
  rx.SetFilesToMatch(AnsiString(dir / "page.*"));
  rx.SetSaveExtension("bak");
  WriteFile(P("page.htm"), "htm abc");
  WriteFile(P("page.txt"), "txt abc");
  WriteFile(P("page.bak"), "from before the run");
  EXPECT_EQ(rx.ChangeFiles(), 1);
  ASSERT_EQ(Kinds(), (std::vector<std::pair<int, std::uint32_t>>{{Problem::BackupFailed, ERROR_FILE_EXISTS}}));
  EXPECT_EQ(rx.GetChangeFilesErrors()->at(0).FileName.str(), P("page.bak"));
  // Whichever the folder lists first is changed.
  const bool htmFirst = ReadBytes(P("page.htm")) == "htm X";
  const std::string first = htmFirst ? "htm" : "txt", second = htmFirst ? "txt" : "htm";
  EXPECT_EQ(ReadBytes(P("page." + first)), first + " X");
  EXPECT_EQ(ReadBytes(P("page." + second)), second + " abc");
  EXPECT_EQ(ReadBytes(P("page.bak")), first + " abc");

  EXPECT_EQ(rx.ChangeFiles(), 1);
  EXPECT_EQ(rx.GetChangeFilesErrors(), nullptr);
  EXPECT_EQ(ReadBytes(P("page." + second)), second + " X");
  EXPECT_EQ(ReadBytes(P("page.bak")), second + " abc");
}

// A file reached twice in one run, under its name and through a link in the
// same tree, is rewritten once and not reported: the second reach's matches
// were read before the first rewrite.
TEST_F(FileChange, AFileReachedTwiceIsRewrittenOnce) {
  struct Case {
    const char* name;
    const char* link;
    const char* to;
  };
  const Case cases[] = {{"a link beside it", "link.txt", "a.txt"}, {"a link in a sub-folder", "s/link.txt", "../a.txt"}};
  rx.SetDirectoryRecursion(true);
  std::filesystem::create_directories(P("s"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(P("a.txt"), "abc abc");
    ASSERT_EQ(symlink(c.to, P(c.link).c_str()), 0);
    EXPECT_EQ(rx.ChangeFiles(), 2);
    EXPECT_EQ(rx.GetChangeFilesErrors(), nullptr);
    EXPECT_EQ(ReadBytes(P("a.txt")), "X X");
    struct stat st;
    EXPECT_TRUE(lstat(P(c.link).c_str(), &st) == 0 && S_ISLNK(st.st_mode));
    unlink(P(c.link).c_str());
  }
}

// The files of a run are listed before the first is changed: the run lists
// none of the backups and temporary files it makes, whatever folder of the
// tree they go into (here TMPDIR too lies in the tree, and the mask takes
// every name). The search would open a backup it listed.
TEST_F(FileChange, TheRunListsNoFileItMakes) {
  rx.SetFilesToMatch(AnsiString(dir / "*"));
  rx.SetDirectoryRecursion(true);
  rx.SetSaveExtension("bak");
  const std::vector<std::string> names = {"a.txt", "s/b.txt", "t/c.txt", "t/u/d.txt"};
  std::filesystem::create_directories(P("s"));
  std::filesystem::create_directories(P("t/u"));
  std::filesystem::create_directories(P("t/tmp"));
  std::vector<std::string> files;
  for (const std::string& name : names) {
    WriteFile(P(name), "abc");
    files.push_back(P(name));
  }
  setenv("TMPDIR", P("t/tmp").c_str(), 1);
  bool backupOpened = false;
  Win32Layer::BeforeFileCall(Win32Layer::FileCall::CreateFile, [&] { backupOpened = true; }, ".bak");
  rx.SetOnChangingFiles(recorder.Grepping());
  EXPECT_EQ(rx.ChangeFiles(), 4);
  Win32Layer::ClearFileFaults();
  EXPECT_FALSE(backupOpened);
  EXPECT_EQ(rx.GetChangeFilesErrors(), nullptr);
  std::vector<std::string> changed = recorder.Files();
  std::sort(changed.begin(), changed.end());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(changed, files);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ReadBytes(P(name)), "X");
    EXPECT_EQ(ReadBytes(P(name.substr(0, name.size() - 3) + "bak")), "abc");
  }
  EXPECT_TRUE(FolderEntries(P("t/tmp")).empty());
}

// Every file the search lists can be changed, with its backup: a name of 255
// bytes, and a file whose path is 4095 bytes long, the longest there is.
TEST_F(FileChange, TheLongestNamesAndPathsAreChanged) {
  rx.SetSaveExtension("bak");
  rx.SetDirectoryRecursion(true);
  const std::string stem(251, 'n');
  WriteFile(P(stem + ".txt"), "abc");
  // Folders of 200 bytes, each made in the one before, then a name that
  // makes the path 4095 bytes.
  int at = open(dir.Path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(at, 0);
  std::string path = dir.Path();
  const std::string folder(200, 'd');
  while (4095 - path.size() - 1 > 255) {
    ASSERT_EQ(mkdirat(at, folder.c_str(), 0755), 0);
    const int next = openat(at, folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    close(at);
    ASSERT_GE(at = next, 0);
    path += "/" + folder;
  }
  const std::string deepStem(4095 - path.size() - 1 - 4, 'p');
  const std::string deep = path + "/" + deepStem + ".txt";
  ASSERT_EQ(deep.size(), 4095u);
  WriteFile(deep, "abc abc");
  close(at);
  EXPECT_EQ(rx.ChangeFiles(), 3);
  EXPECT_EQ(rx.GetChangeFilesErrors(), nullptr);
  EXPECT_EQ(ReadBytes(P(stem + ".txt")), "X");
  EXPECT_EQ(ReadBytes(P(stem + ".bak")), "abc");
  EXPECT_EQ(ReadBytes(deep), "X X");
  EXPECT_EQ(ReadBytes(path + "/" + deepStem + ".bak"), "abc abc");
}

}  // namespace
}  // namespace RegexComponentTest
