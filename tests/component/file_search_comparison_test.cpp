// GrepFiles, FindFiles and ChangeFiles against the plain engine over the same
// file bytes: random trees of real files, random expressions, options, match
// options and models (fixed seeds), every reported sub-match, line, file and
// rewritten byte compared; and the shapes where the file search once gave
// other results than the engine, as fixed cases. Runs that may not return
// (the engine's parser loops on a comment after a possessive repeat) go into
// a child process with a deadline, so that a hang fails one test.
#include "ChildProcess.h"
#include "ComponentProbe.h"
#include "FileOpsRecorder.h"
#include "StringOpsRecorder.h"
#include "file_search_comparison.h"

#include <gtest/gtest.h>

namespace RegexComponentTest {
namespace {

using namespace FileSearchComparison;

// Plenty for the few files of a case, under the sanitizers too.
const unsigned kDeadline = 5;

// ---- The component's file operations over a tree ----

std::map<std::string, std::vector<Match>> Matches(const FileRecorder& r, const std::string& folder) {
  std::map<std::string, std::vector<Match>> out;
  for (const FileReport& report : r.reports) out[Relative(folder, report.file)].push_back({report.entries, report.lineIndex});
  return out;
}

// GrepFiles, FindFiles and ChangeFiles (with an OnChangingFiles handler) of
// one component whose own compile is the file search's.
void RunComponent(const Case& c, const std::string& folder, Observed& o) {
  Probe rx;
  Configure(rx, c, folder);
  FileRecorder grep, find, changing;
  rx.SetOnGreppingFiles(grep.Grepping());
  rx.SetOnFindFiles(find.Finding());
  rx.SetOnChangingFiles(changing.Grepping());
  o.grepCount = rx.GrepFiles();
  o.findCount = rx.FindFiles();
  o.changeCount = rx.ChangeFiles();
  o.changeRan = o.changingRecorded = true;
  o.grep = Matches(grep, folder);
  o.changing = Matches(changing, folder);
  for (const std::string& f : find.found) o.found.insert(Relative(folder, f));
  ReadTree(c, folder, o);
}

// The first difference for one case written into a fresh folder; "" also
// when the engine gives up on the case.
std::string Compare(const Case& c, int* mode = nullptr, bool* matched = nullptr) {
  ExpectedTree expected;
  if (!Expect(c, expected, mode)) return std::string();
  if (matched) {
    *matched = false;
    for (const auto& entry : expected) *matched = *matched || !entry.second.matches.empty();
  }
  TempDir dir;
  if (dir.Path().empty()) return "no temporary folder";
  WriteTree(c, dir.Path());
  Observed o;
  try {
    RunComponent(c, dir.Path(), o);
  } catch (const std::exception& e) {
    o.error = e.what();
  }
  return Difference(expected, o, true);
}

TEST(FileSearchComparison, RandomTreesGiveTheEnginesResults) {
  Generator g(20261216);
  int modes[3] = {0, 0, 0}, compared = 0, matched = 0, failures = 0;
  for (int round = 0; round < 1200 && failures < 5; ++round) {
    const Case c = g.Next(round % 100 == 99);
    int mode = -1;
    bool any = false;
    const std::string d = Compare(c, &mode, &any);
    if (mode >= 0) {
      ++modes[mode];
      ++compared;
      matched += any;
    }
    if (!d.empty()) {
      ++failures;
      ADD_FAILURE() << "round " << round << ": " << d << "\n" << Describe(c);
    }
  }
  // Every way of the file search was taken for a good share of the cases,
  // and most of them found something to compare.
  EXPECT_GT(modes[RegexEngine::file_prefilter::engine], compared / 20);
  EXPECT_GT(modes[RegexEngine::file_prefilter::runs], compared / 20);
  EXPECT_GT(modes[RegexEngine::file_prefilter::required], compared / 20);
  EXPECT_GT(matched, compared / 3);
  RecordProperty("compared", compared);
  RecordProperty("engine", modes[0]);
  RecordProperty("runs", modes[1]);
  RecordProperty("required", modes[2]);
}

TEST(FileSearchComparison, CommentsAfterPossessiveRepeats) {
  const ChildOutcome o = InChild(kDeadline, [] {
    Generator g(1216);
    std::string differences;
    for (int round = 0; round < 40; ++round) {
      const Case c = g.Next(false, true);
      const std::string d = Compare(c);
      if (!d.empty()) return "round " + std::to_string(round) + ": " + d + "\n" + Describe(c);
    }
    return std::string();
  });
  EXPECT_TRUE(o.ended) << o.how;
  if (o.ended) {
    EXPECT_EQ(o.output, "");
  }
}

// ---- Fixed cases ----

std::string ShowEntries(const FileEntries& entries, std::uint32_t line) {
  std::string s;
  for (const auto& e : entries) s += "[" + Escaped(e.first) + "]@" + std::to_string(e.second) + " ";
  return s + "line " + std::to_string(line);
}

std::string ShowReports(const FileRecorder& r) {
  std::string s;
  for (const FileReport& report : r.reports) s += " " + ShowEntries(report.entries, report.lineIndex) + ";";
  return s;
}

// The shapes where the file search once parted from the engine: the
// shortest match taken from the leftmost start instead of the engine's
// choice, an empty match left by \K reported twice, and a comment after a
// possessive repeat on which the file search's compile never returned.
TEST(FileSearchComparison, ShapesWhereTheFileSearchPartedFromTheEngine) {
  struct Case {
    const char* expression;
    RC::MatchesSet matches;
    const char* bytes;
    FileEntries match;  // the one match, offsets from the file's start
    const char* changed;  // with FormatString <$&>
  };
  const Case cases[] = {
      {"[^\\n]{0,4}a_", Ms({RC::MatchShortest}), "-abW0a_x", {{"bW0a_", 2}}, "-a<bW0a_>x"},
      {"ab\\K", Ms({RC::MatchDefault}), "abab", {{"", 2}}, "abab"},
      {"a++(?#)b", Ms({RC::MatchDefault}), "xaab", {{"aab", 1}}, "x<aab>"},
      {"a{2}+(?#note)b", Ms({RC::MatchDefault}), "xaab", {{"aab", 1}}, "x<aab>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    // The component's own string grep agrees (its positions count from 1).
    Probe strings;
    strings.SetExpression(c.expression);
    strings.SetMatches(c.matches);
    strings.SetStringToMatch(c.bytes);
    Recorder stringReports;
    strings.SetOnGrepping(stringReports.Grepping());
    EXPECT_EQ(strings.Grep(), 1u);
    ASSERT_EQ(stringReports.reports.size(), 1u);
    EXPECT_EQ(stringReports.reports[0].entries[0],
              (std::pair<std::string, std::uint32_t>{c.match[0].first, c.match[0].second + 1}));

    TempDir dir;
    WriteFile(dir / "f", c.bytes);
    const ChildOutcome o = InChild(kDeadline, [&] {
      Probe rx;
      rx.SetExpression(c.expression);
      rx.SetMatches(c.matches);
      rx.SetFilesToMatch(AnsiString(dir / "*"));
      rx.SetFormatString("<$&>");
      FileRecorder grep, find, changing;
      rx.SetOnGreppingFiles(grep.Grepping());
      rx.SetOnFindFiles(find.Finding());
      rx.SetOnChangingFiles(changing.Grepping());
      const std::uint32_t greps = rx.GrepFiles();
      const std::uint32_t finds = rx.FindFiles();
      const std::int32_t changes = rx.ChangeFiles();
      return "GrepFiles " + std::to_string(greps) + ":" + ShowReports(grep) + "\nFindFiles " + std::to_string(finds) +
             "\nOnChangingFiles" + ShowReports(changing) + "\nChangeFiles " + std::to_string(changes) + ": " +
             Escaped(ReadBytes(dir / "f"));
    });
    const std::string reported = " " + ShowEntries(c.match, 1) + ";";
    EXPECT_TRUE(o.ended) << o.how;
    if (o.ended) {
      EXPECT_EQ(o.output, "GrepFiles 1:" + reported + "\nFindFiles 1\nOnChangingFiles" + reported +
                              "\nChangeFiles 1: " + c.changed);
    }
  }
}

}  // namespace
}  // namespace RegexComponentTest
