// GrepFiles and FindFiles over real files in a temporary folder: events,
// counts, problem lists, the continue flag, recursion order, the models, the
// thread's component stack and Busy, and a file shortened while it is mapped.
#include "ComponentProbe.h"
#include "FileOpsRecorder.h"
#include "RegularExpressionComponentTLSSlot.h"

#include <gtest/gtest.h>

#include <windows.h>
#include "FileHooks.h"

#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace RegexComponentTest {
namespace {

// A file path paired with the problem kind (as an int) and the system error code, the form in
// which the Problems helper's lists are compared.
typedef std::pair<std::string, std::pair<int, std::uint32_t>> Problem;

// Each test gets a fresh temporary folder and a component searching ab(c)?, whose one group may
// stay unmatched, over the folder's *.txt files; tests change expression, mask or handlers as they
// need.
class FileSearch : public ::testing::Test {
protected:
  void SetUp() override {
    // Every path below is built from this folder, so a failed creation stops the test before any
    // file is written.
    ASSERT_FALSE(dir.Path().empty());
    rx.SetExpression("ab(c)?");
    rx.SetFilesToMatch(AnsiString(dir / "*.txt"));
  }
  // Joins a name to the folder the same way the mask is built, so expected names equal the names
  // the component reports.
  std::string P(const std::string& name) const { return dir / name; }

  TempDir dir;
  Probe rx;
  FileRecorder recorder;
};

TEST_F(FileSearch, GrepReportsEveryMatchWithGroupsOffsetsAndLines) {
  WriteFile(P("a.txt"), "abc\r\nxx ab\n\nab");
  rx.SetOnGreppingFiles(recorder.Grepping());
  EXPECT_EQ(rx.GrepFiles(), 3u);
  ASSERT_EQ(recorder.reports.size(), 3u);
  EXPECT_EQ(recorder.sender, &rx);
  // The offset reported for a group that took no part in the match.
  const std::uint32_t none = 0xFFFFFFFFu;
  // Entry 0 the whole match, entry 1 the group; no text before or after.
  EXPECT_EQ(recorder.reports[0].entries, (FileEntries{{"abc", 0}, {"c", 2}}));
  EXPECT_EQ(recorder.reports[0].lineIndex, 1u);
  // CR LF counts once, by its LF.
  EXPECT_EQ(recorder.reports[1].entries, (FileEntries{{"ab", 8}, {"", none}}));
  EXPECT_EQ(recorder.reports[1].lineIndex, 2u);
  EXPECT_EQ(recorder.reports[2].entries, (FileEntries{{"ab", 12}, {"", none}}));
  EXPECT_EQ(recorder.reports[2].lineIndex, 4u);
  EXPECT_EQ(recorder.reports[0].file, P("a.txt"));
  EXPECT_EQ(rx.GetGrepFilesErrors(), nullptr);
}

TEST_F(FileSearch, WithoutHandlersTheCountsAreMatchesAndFiles) {
  WriteFile(P("a.txt"), "ab ab ab");
  WriteFile(P("b.txt"), "none");
  WriteFile(P("c.txt"), "xab");
  WriteFile(P("d.dat"), "ab");
  // Without handlers GrepFiles counts matches (three in a.txt, one in c.txt, none in b.txt) and
  // d.dat is outside the mask.
  EXPECT_EQ(rx.GrepFiles(), 4u);
  // FindFiles counts files with at least one match: a.txt and c.txt.
  EXPECT_EQ(rx.FindFiles(), 2u);
}

TEST_F(FileSearch, AnswersFalse) {
  WriteFile(P("a.txt"), "ab ab");
  WriteFile(P("b.txt"), "ab ab ab");
  // A grep handler's false leaves the file only: one per file with a match.
  recorder.action = [](RegularExpressionCustom*, const std::string&) { return false; };
  rx.SetOnGreppingFiles(recorder.Grepping());
  // Each file stops at its first report, so the count is two, not five.
  EXPECT_EQ(rx.GrepFiles(), 2u);
  EXPECT_EQ(recorder.reports.size(), 2u);
  // A find handler's false ends the run, the file it answered for counted.
  rx.SetOnFindFiles(recorder.Finding());
  EXPECT_EQ(rx.FindFiles(), 1u);
  EXPECT_EQ(recorder.found.size(), 1u);
}

TEST_F(FileSearch, RecursionListsSubDirectoriesDepthFirstBeforeTheirLevel) {
  std::filesystem::create_directories(P("s/t"));
  std::filesystem::create_directories(P("d.txt"));  // a directory whose name fits the mask
  WriteFile(P("a.txt"), "ab");
  WriteFile(P("s/b.txt"), "ab");
  WriteFile(P("s/t/c.txt"), "ab");
  WriteFile(P("d.txt/e.txt"), "ab");
  rx.SetOnGreppingFiles(recorder.Grepping());
  // Without recursion only a.txt is searched: the folder d.txt fits the mask but is not grepped as
  // a file, and s is not entered.
  EXPECT_EQ(rx.GrepFiles(), 1u);
  EXPECT_EQ(recorder.Files(), (std::vector<std::string>{P("a.txt")}));

  recorder.reports.clear();
  rx.SetDirectoryRecursion(true);
  // With recursion all four files are searched, including the one inside the folder named d.txt.
  EXPECT_EQ(rx.GrepFiles(), 4u);
  const std::vector<std::string> files = recorder.Files();
  ASSERT_EQ(files.size(), 4u);
  EXPECT_EQ(files.back(), P("a.txt"));
  // s/t/c.txt comes before s/b.txt; d.txt's file sits anywhere before a.txt.
  const auto at = [&](const std::string& f) { return std::find(files.begin(), files.end(), P(f)) - files.begin(); };
  EXPECT_LT(at("s/t/c.txt"), at("s/b.txt"));
  // Index below 3 means anywhere among the three places before a.txt.
  EXPECT_LT(at("d.txt/e.txt"), 3);
}

TEST_F(FileSearch, AWildcardWithoutDirectoryListsDotSlashNames) {
  WriteFile(P("a.txt"), "ab");
  const std::string cwd = std::filesystem::current_path().string();
  // The working folder is process-wide, so it is restored before any expectation can end the test.
  ASSERT_EQ(chdir(dir.Path().c_str()), 0);
  rx.SetFilesToMatch("*.txt");
  rx.SetOnFindFiles(recorder.Finding());
  const std::uint32_t count = rx.FindFiles();
  ASSERT_EQ(chdir(cwd.c_str()), 0);
  EXPECT_EQ(count, 1u);
  // A mask without a folder part makes the component report names with a leading ./.
  EXPECT_EQ(recorder.found, (std::vector<std::string>{"./a.txt"}));
}

TEST_F(FileSearch, FailedFilesBecomeProblemsAndTheContinueFlagDecides) {
  WriteFile(P("empty.txt"), "");
  WriteFile(P("a.txt"), "ab");
  WriteFile(P("b.txt"), "ab");
  std::filesystem::create_symlink(P("missing"), P("dangling.txt"));
  // Only a.txt and b.txt are searched; the empty file cannot be mapped and the dangling link
  // cannot be opened.
  EXPECT_EQ(rx.GrepFiles(), 2u);
  std::vector<Problem> problems = Problems(rx.GetGrepFilesErrors());
  // The listing order is not fixed, so the problems are sorted before comparing.
  std::sort(problems.begin(), problems.end());
  EXPECT_EQ(problems, (std::vector<Problem>{{P("dangling.txt"), {RC::FileSearchProblem::OpenFailed, 2}},
                                            {P("empty.txt"), {RC::FileSearchProblem::MappingFailed, 1006}}}));
  EXPECT_EQ(rx.GetFindFilesErrors(), nullptr);  // the lists are kept apart

  // With recursion the sub-directory's failing file comes first.
  std::filesystem::remove(P("empty.txt"));
  std::filesystem::remove(P("dangling.txt"));
  std::filesystem::create_directories(P("s"));
  WriteFile(P("s/empty.txt"), "");
  rx.SetDirectoryRecursion(true);
  EXPECT_EQ(rx.GrepFiles(), 2u);
  EXPECT_EQ(rx.FindFiles(), 2u);
  rx.SetContinueFiles(false);
  EXPECT_EQ(rx.GrepFiles(), 0u);
  EXPECT_EQ(rx.FindFiles(), 0u);
  const std::vector<Problem> one{{P("s/empty.txt"), {RC::FileSearchProblem::MappingFailed, ERROR_FILE_INVALID}}};
  EXPECT_EQ(Problems(rx.GetGrepFilesErrors()), one);
  EXPECT_EQ(Problems(rx.GetFindFilesErrors()), one);
}

TEST_F(FileSearch, AViewThatCannotBeMadeIsKindTwo) {
  // Only files above the read-whole size are mapped.
  WriteFile(P("big.txt"), std::string(RegexEngine::RegEx::ReadWholeLimit + 1, 'x') + "ab");
  // The injected fault makes every view creation fail with this code until it is cleared, so the
  // second run finds the file.
  Win32Layer::FailFileCall(Win32Layer::FileCall::MapViewOfFile, ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(rx.FindFiles(), 0u);
  Win32Layer::ClearFileFaults();
  EXPECT_EQ(Problems(rx.GetFindFilesErrors()),
            (std::vector<Problem>{{P("big.txt"), {RC::FileSearchProblem::ViewFailed, ERROR_NOT_ENOUGH_MEMORY}}}));
  EXPECT_EQ(rx.FindFiles(), 1u);
  EXPECT_EQ(rx.GetFindFilesErrors(), nullptr);
  // No file or mapping object stays open after the failed view.
  EXPECT_EQ(Win32Layer::OpenFileObjects(), 0u);
}

TEST_F(FileSearch, EachRunRefillsOnlyItsOwnList) {
  WriteFile(P("empty.txt"), "");
  // The empty file puts one problem into each run's list.
  EXPECT_EQ(rx.GrepFiles(), 0u);
  EXPECT_EQ(rx.FindFiles(), 0u);
  ASSERT_NE(rx.GetGrepFilesErrors(), nullptr);
  std::filesystem::remove(P("empty.txt"));
  EXPECT_EQ(rx.GrepFiles(), 0u);
  // The second GrepFiles empties its own list while FindFiles' list from the earlier run stays.
  EXPECT_EQ(rx.GetGrepFilesErrors(), nullptr);
  EXPECT_EQ(Problems(rx.GetFindFilesErrors()).size(), 1u);
}

TEST_F(FileSearch, NothingRunsWithoutExpressionFilesOrAValidExpression) {
  WriteFile(P("empty.txt"), "");
  WriteFile(P("a.txt"), "ab(");
  // ab( contains one match of ab(c)?, and empty.txt leaves a problem, so the cases below must
  // clear a list that was not empty.
  EXPECT_EQ(rx.GrepFiles(), 1u);
  ASSERT_NE(rx.GetGrepFilesErrors(), nullptr);
  rx.SetOnGreppingFiles(recorder.Grepping());
  rx.SetOnFindFiles(recorder.Finding());
  struct Case {
    const char* expression;
    bool withFiles;
  };
  // An empty expression, no file mask and an expression that cannot compile: each run does
  // nothing, calls no handler and leaves both problem lists empty.
  const Case cases[] = {{"", true}, {"ab", false}, {"ab(", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    rx.SetExpression(c.expression);
    rx.SetFilesToMatch(c.withFiles ? AnsiString(P("*.txt")) : AnsiString());
    EXPECT_EQ(rx.GrepFiles(), 0u);
    EXPECT_EQ(rx.FindFiles(), 0u);
    EXPECT_EQ(rx.GetGrepFilesErrors(), nullptr);
    EXPECT_EQ(rx.GetFindFilesErrors(), nullptr);
  }
  EXPECT_TRUE(recorder.reports.empty());
  EXPECT_TRUE(recorder.found.empty());
  // The empty expression was not compiled.
  rx.SetExpression("");
  rx.GrepFiles();
  EXPECT_FALSE(rx.P().CurrentRexCompile().Compiled);
}

TEST_F(FileSearch, OnlyCaseInsensitiveOfTheOptionsReachesTheSearch) {
  WriteFile(P("a.txt"), "ABC abc");
  rx.SetExpression("a.c");
  // Only the lower-case abc fits a.c.
  EXPECT_EQ(rx.GrepFiles(), 1u);
  rx.SetOptions(rx.GetOptions() << RC::Literals);
  // Literals is dropped before the search, so the dot still matches any character.
  EXPECT_EQ(rx.GrepFiles(), 1u);  // still a pattern: a.c finds abc
  rx.SetOptions(rx.GetOptions() << RC::CaseInsensitive);
  EXPECT_EQ(rx.GrepFiles(), 2u);
  // The component's own compile failing shows only in its error text.
  rx.SetExpression("a(c");
  rx.SetOptions(DefaultOptions() << RC::Literals);
  EXPECT_EQ(rx.FindFiles(), 0u);
}

// The three digit runs start at offsets 1, 4 and 8 under each model, and each model's compile
// succeeds.
TEST_F(FileSearch, EachModelSearchesWithItsOwnTraits) {
  WriteFile(P("a.txt"), "x1 y22 z333");
  rx.SetExpression("[[:digit:]]+");
  for (RC::LocaleModels model : {RC::LocaleModelCpp, RC::LocaleModelC, RC::LocaleModelWin32}) {
    SCOPED_TRACE(model);
    rx.SetLocaleModel(model);
    recorder.reports.clear();
    rx.SetOnGreppingFiles(recorder.Grepping());
    EXPECT_EQ(rx.GrepFiles(), 3u);
    ASSERT_EQ(recorder.reports.size(), 3u);
    EXPECT_EQ(recorder.reports[2].entries, (FileEntries{{"333", 8}}));
    EXPECT_EQ(rx.P().CurrentRexCompile().Compiled, true);
  }
}

TEST_F(FileSearch, HandlersRunBusyOnTopOfTheThreadsStack) {
  WriteFile(P("a.txt"), "ab");
  std::size_t depth = 0;
  recorder.action = [&](RegularExpressionCustom* sender, const std::string&) {
    // The change is made from inside the handler, where the component is busy, so the model
    // checked after the runs is still the C++ one.
    sender->SetLocaleModel(RC::LocaleModelC);  // ignored while busy
    depth = ComponentTLSSlot->CurrentComponentStack()->size();
    EXPECT_EQ(ComponentTLSSlot->CurrentComponentStack()->top(), sender);
    return true;
  };
  rx.SetOnGreppingFiles(recorder.Grepping());
  rx.SetOnFindFiles(recorder.Finding());
  EXPECT_EQ(rx.GrepFiles(), 1u);
  EXPECT_EQ(rx.FindFiles(), 1u);
  // Only this component is on the thread's stack while its handler runs.
  EXPECT_EQ(depth, 1u);
  EXPECT_EQ(rx.GetLocaleModel(), RC::LocaleModelCpp);
  EXPECT_FALSE(rx.P().Busy);
  // After both runs the component is no longer busy and the thread's stack is empty again.
  EXPECT_TRUE(ComponentTLSSlot->CurrentComponentStack()->empty());
}

TEST_F(FileSearch, AHandlerMayRunAnotherComponentsFileOperation) {
  WriteFile(P("a.txt"), "ab ab");
  WriteFile(P("inner.dat"), "xy xy xy");
  Probe inner;
  inner.SetExpression("xy");
  // The inner mask, *.dat, keeps the two components' files apart: the outer one sees only a.txt,
  // the inner one only inner.dat.
  inner.SetFilesToMatch(AnsiString(P("*.dat")));
  FileRecorder innerRecorder;
  inner.SetOnGreppingFiles(innerRecorder.Grepping());
  std::vector<std::uint32_t> innerCounts;
  recorder.action = [&](RegularExpressionCustom*, const std::string&) {
    innerCounts.push_back(inner.GrepFiles());
    return true;
  };
  rx.SetOnGreppingFiles(recorder.Grepping());
  EXPECT_EQ(rx.GrepFiles(), 2u);
  // Each of the two outer reports runs the inner grep, which finds three xy, so the inner recorder
  // gets six reports in all.
  EXPECT_EQ(innerCounts, (std::vector<std::uint32_t>{3, 3}));
  EXPECT_EQ(innerRecorder.sender, &inner);
  EXPECT_EQ(innerRecorder.reports.size(), 6u);
  // Both outer reports went to the outer component, before and after the inner runs.
  EXPECT_EQ(recorder.reports.size(), 2u);
  EXPECT_EQ(recorder.sender, &rx);
}

TEST_F(FileSearch, AHandlersExceptionLeavesNeitherStackNorBusy) {
  WriteFile(P("a.txt"), "ab");
  // The handler throws on its first call, so each run ends at once with the exception.
  recorder.action = [](RegularExpressionCustom*, const std::string&) -> bool { throw std::runtime_error("stop"); };
  rx.SetOnGreppingFiles(recorder.Grepping());
  rx.SetOnFindFiles(recorder.Finding());
  EXPECT_THROW(rx.GrepFiles(), std::runtime_error);
  EXPECT_THROW(rx.FindFiles(), std::runtime_error);
  EXPECT_FALSE(rx.P().Busy);
  EXPECT_TRUE(ComponentTLSSlot->CurrentComponentStack()->empty());
  // The exception also leaves no file or mapping object open.
  EXPECT_EQ(Win32Layer::OpenFileObjects(), 0u);
}

TEST_F(FileSearch, SeparateComponentsRunOnSeparateThreads) {
  // Twenty files with three ab each give 60 matches per run.
  for (int f = 0; f < 20; ++f) WriteFile(P("f" + std::to_string(f) + ".txt"), "ab\nab ab\n");
  std::atomic<int> wrong{0};
  // Each thread owns its component and recorder; a count other than 60 or a report sent to another
  // component adds to the shared atomic counter.
  auto work = [&](RC::LocaleModels model) {
    Probe mine;
    FileRecorder own;
    mine.SetLocaleModel(model);
    mine.SetExpression("ab");
    mine.SetFilesToMatch(AnsiString(P("*.txt")));
    own.action = [&](RegularExpressionCustom* sender, const std::string&) {
      if (sender != &mine) ++wrong;
      return true;
    };
    mine.SetOnGreppingFiles(own.Grepping());
    for (int round = 0; round < 10; ++round)
      if (mine.GrepFiles() != 60u) ++wrong;
  };
  std::thread a(work, RC::LocaleModelCpp), b(work, RC::LocaleModelC), c(work, RC::LocaleModelWin32);
  a.join();
  b.join();
  c.join();
  EXPECT_EQ(wrong.load(), 0);
}

// A file shortened by someone else while it is mapped: the search of that
// file stops, the matches before are kept, and the file is a view problem.
TEST_F(FileSearch, AFileShortenedWhileMappedStopsItsSearch) {
  // The file is above the read-whole limit, so it is mapped, with ab at the start of every
  // 4096-byte block.
  const std::size_t size = RegexEngine::RegEx::ReadWholeLimit + (1u << 20);
  std::string content(size, 'x');
  for (std::size_t at = 0; at < size; at += 4096) content.replace(at, 2, "ab");
  WriteFile(P("big.txt"), content);
  WriteFile(P("small.txt"), "ab");
  int seen = 0;
  recorder.action = [&](RegularExpressionCustom*, const std::string& file) {
    // The file is cut to zero bytes during the second report from big.txt, while it is still
    // mapped.
    if (file == P("big.txt") && ++seen == 2) {
      EXPECT_EQ(truncate(file.c_str(), 0), 0);
    }
    return true;
  };
  rx.SetOnGreppingFiles(recorder.Grepping());
  const std::uint32_t count = rx.GrepFiles();
  std::size_t big = 0;
  for (const auto& r : recorder.reports) big += r.file == P("big.txt");
  // Only the two matches reported before the cut are kept for big.txt.
  EXPECT_EQ(big, 2u);
  // The count still includes small.txt's match, so it equals the number of reports.
  EXPECT_EQ(count, recorder.reports.size());
  EXPECT_EQ(Problems(rx.GetGrepFilesErrors()),
            (std::vector<Problem>{{P("big.txt"), {RC::FileSearchProblem::ViewFailed, ERROR_HANDLE_EOF}}}));
  EXPECT_EQ(Win32Layer::OpenFileObjects(), 0u);
}

}  // namespace
}  // namespace RegexComponentTest
