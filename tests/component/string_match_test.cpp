// Match, MatchAll, Search and Grep over StringToMatch, and the reports they
// hand to OnMatching, OnSearching and OnGrepping.
#include "ComponentProbe.h"
#include "StringOpsRecorder.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace RegexComponentTest;

namespace {

enum class Op { Match, MatchAll, Search };

// Any op other than Match or MatchAll runs Search, so the switch needs no third case.
bool RunOp(RC& rx, Op op) {
  switch (op) {
    case Op::Match: return rx.Match();
    case Op::MatchAll: return rx.MatchAll();
    default: return rx.Search();
  }
}

const char* Name(Op op) { return op == Op::Match ? "Match" : op == Op::MatchAll ? "MatchAll" : "Search"; }

// One row of the table below: what one operation over one text and expression returns, and the
// single report its event should carry.
struct FindCase {
  Op op;
  const char* text;
  const char* expression;
  bool result;
  Entries entries;  // the one report; none expected when empty
  std::uint32_t lineIndex;
  std::uint32_t startOfLine;
};

}  // namespace

TEST(StringMatch, ResultsAndReports) {
  // Entries run: whole match, each group, then prefix and suffix, each as (text, 1-based
  // position); an empty prefix or suffix reads position 0. E.g. Search "ab" in "xab" gives
  // ("ab",2), prefix ("x",1), empty suffix.
  const FindCase cases[] = {
      {Op::Match, "xab", "ab", false, {}, 0, 0},
      {Op::Search, "xab", "ab", true, {{"ab", 2}, {"x", 1}, {"", 0}}, 1, 0},
      {Op::Match, "abx", "ab", true, {{"ab", 1}, {"", 0}, {"x", 3}}, 1, 0},
      {Op::MatchAll, "abx", "ab", false, {}, 0, 0},
      {Op::MatchAll, "abx", "ab.", true, {{"abx", 1}, {"", 0}, {"", 0}}, 1, 0},
      // A group that took no part reads (empty, 0); n + 2 entries.
      {Op::Match, "b", "(a)|(b)", true, {{"b", 1}, {"", 0}, {"b", 1}, {"", 0}, {"", 0}}, 1, 0},
      // A group that took part with an empty match keeps its position.
      {Op::Match, "ab", "a(x?)b", true, {{"ab", 1}, {"", 2}, {"", 0}, {"", 0}}, 1, 0},
      // Lines count LF only; CR plays no part.
      {Op::Search, "ab\ncd", "cd", true, {{"cd", 4}, {"ab\n", 1}, {"", 0}}, 2, 3},
      {Op::Search, "ab\r\ncd", "cd", true, {{"cd", 5}, {"ab\r\n", 1}, {"", 0}}, 2, 4},
      {Op::Search, "a\n\nb\nxcd\ne", "cd", true, {{"cd", 7}, {"a\n\nb\nx", 1}, {"\ne", 9}}, 4, 5},
      // The empty text: an empty match at position 1.
      {Op::Match, "", "x?", true, {{"", 1}, {"", 0}, {"", 0}}, 1, 0},
      {Op::MatchAll, "", "x?", true, {{"", 1}, {"", 0}, {"", 0}}, 1, 0},
      {Op::Search, "", "x?", true, {{"", 1}, {"", 0}, {"", 0}}, 1, 0},
      // An empty or invalid Expression: false, no event.
      {Op::Match, "abc", "", false, {}, 0, 0},
      {Op::MatchAll, "abc", "", false, {}, 0, 0},
      {Op::Search, "abc", "", false, {}, 0, 0},
      {Op::Search, "abc", "(a", false, {}, 0, 0},
      {Op::Search, "abc", "z", false, {}, 0, 0},
  };
  // Each case gets a fresh component and two recorders, so no compiled state or report carries
  // over from the case before.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(Name(c.op)) + " '" + c.text + "' / '" + c.expression + "'");
    Probe rx;
    Recorder matching, searching;
    rx.SetOnMatching(matching.Matching());
    rx.SetOnSearching(searching.Matching());
    rx.SetStringToMatch(c.text);
    rx.SetExpression(c.expression);
    EXPECT_EQ(RunOp(rx, c.op), c.result);
    // Search reports through OnSearching, Match and MatchAll through OnMatching; the other event
    // must stay silent.
    const Recorder& fired = c.op == Op::Search ? searching : matching;
    const Recorder& silent = c.op == Op::Search ? matching : searching;
    EXPECT_TRUE(silent.reports.empty());
    if (c.entries.empty()) {
      EXPECT_TRUE(fired.reports.empty());
      continue;
    }
    ASSERT_EQ(fired.reports.size(), 1u);
    EXPECT_EQ(fired.sender, &rx);
    EXPECT_EQ(fired.reports[0].entries, c.entries);
    EXPECT_EQ(fired.reports[0].lineIndex, c.lineIndex);
    EXPECT_EQ(fired.reports[0].startOfLine, c.startOfLine);
    // Once the operation returns, the component must hold no match results.
    EXPECT_EQ(rx.P().String.MatchResults, nullptr);
  }
}

TEST(StringMatch, PartialMatchCountsOnlyWithMatchPartial) {
  Probe rx;
  Recorder recorder;
  rx.SetOnMatching(recorder.Matching());
  rx.SetStringToMatch("ab");
  rx.SetExpression("abc");
  EXPECT_FALSE(rx.Match());
  // With MatchPartial, "abc" against "ab" counts as a match, and its report reads empty whole
  // match, prefix and suffix, all at position 0.
  rx.SetMatches(Ms({RC::MatchDefault, RC::MatchPartial}));
  EXPECT_TRUE(rx.Match());
  ASSERT_EQ(recorder.reports.size(), 1u);
  EXPECT_EQ(recorder.reports[0].entries, (Entries{{"", 0}, {"", 0}, {"", 0}}));
  // A partial match further into the text does not begin at the first character.
  rx.SetStringToMatch("xab");
  // Match is anchored at the first character, so the partial "ab" after 'x' is found only by
  // Search.
  EXPECT_FALSE(rx.Match());
  EXPECT_TRUE(rx.Search());
}

TEST(StringMatch, FormatExpandsTheReportedMatchOnlyWhileTheHandlerRuns) {
  Probe rx;
  Recorder recorder;
  rx.SetOnMatching(recorder.Matching());
  rx.SetOnSearching(recorder.Matching());
  rx.SetStringToMatch("key=value;");
  rx.SetExpression("(\\w+)=(\\w+)");
  rx.SetFormatString("$2:$1");
  rx.SetFormatType(RC::FormatTypePerl);
  ASSERT_TRUE(rx.Match());
  ASSERT_TRUE(rx.Search());
  ASSERT_EQ(recorder.reports.size(), 2u);
  EXPECT_EQ(recorder.reports[0].formatted, "value:key");
  EXPECT_EQ(recorder.reports[1].formatted, "value:key");
  // Format outside a handler clears its output, overwriting the "stale" text, since no match is
  // being reported.
  AnsiString after("stale");
  rx.Format(after);
  EXPECT_TRUE(after.IsEmpty());
}

TEST(StringMatch, HandlerMayReplaceStringToMatchBeforeFormatting) {
  // The report still formats the text that was searched, not freed memory.
  Probe rx;
  Recorder recorder;
  // The handler swaps in a 4096-byte text before calling Format; Format must still expand the
  // match in the text the operation started with.
  recorder.action = [](RegularExpressionCustom* sender) {
    sender->SetStringToMatch(AnsiString(std::string(4096, 'z').c_str()));
    AnsiString text;
    sender->Format(text);
    EXPECT_EQ(text, AnsiString("[ab]"));
  };
  rx.SetOnSearching(recorder.Matching());
  rx.SetOnGrepping(recorder.Grepping());
  rx.SetStringToMatch("xab xab");
  rx.SetExpression("ab");
  rx.SetFormatString("[$&]");
  EXPECT_TRUE(rx.Search());
  rx.SetStringToMatch("xab xab");
  // One Search report plus two Grep reports makes three. The last shows Grep kept walking the
  // original "xab xab" after the handler replaced it: the prefix " x" runs from the end of the
  // first match (position 4).
  EXPECT_EQ(rx.Grep(), 2u);
  ASSERT_EQ(recorder.reports.size(), 3u);
  EXPECT_EQ(recorder.reports[2].entries, (Entries{{"ab", 6}, {" x", 4}, {"", 0}}));
}

TEST(Grep, ReportsEveryMatchWithPrefixFromThePreviousMatch) {
  Probe rx;
  Recorder recorder;
  rx.SetOnGrepping(recorder.Grepping());
  rx.SetStringToMatch("aXbXc");
  rx.SetExpression("X");
  rx.SetFormatString("<$&>");
  EXPECT_EQ(rx.Grep(), 2u);
  ASSERT_EQ(recorder.reports.size(), 2u);
  EXPECT_EQ(recorder.sender, &rx);
  // The prefix of each grep match starts where the previous match ended, not at the start of the
  // text: the second match's prefix is "b" from position 3.
  EXPECT_EQ(recorder.reports[0].entries, (Entries{{"X", 2}, {"a", 1}, {"bXc", 3}}));
  EXPECT_EQ(recorder.reports[1].entries, (Entries{{"X", 4}, {"b", 3}, {"c", 5}}));
  EXPECT_EQ(recorder.reports[1].formatted, "<X>");
  // No current match is left behind once Grep returns.
  EXPECT_EQ(rx.P().String.CurrentMatch, nullptr);

  // The handler that clears bcontinue stops the run; its match is counted.
  recorder.reports.clear();
  // The recorder stops at its first report, so the count is 1 and one report is made.
  recorder.stopAt = 1;
  EXPECT_EQ(rx.Grep(), 1u);
  EXPECT_EQ(recorder.reports.size(), 1u);

  // Without a handler every match is counted.
  rx.SetOnGrepping(GreppingEvent());
  EXPECT_EQ(rx.Grep(), 2u);
}

TEST(Grep, LineValuesFollowEachMatch) {
  Probe rx;
  Recorder recorder;
  rx.SetOnGrepping(recorder.Grepping());
  rx.SetStringToMatch("X\nX\r\n\nabX\nX");
  rx.SetExpression("X");
  EXPECT_EQ(rx.Grep(), 4u);
  const std::pair<std::uint32_t, std::uint32_t> expected[] = {{1, 0}, {2, 2}, {4, 6}, {5, 10}};
  ASSERT_EQ(recorder.reports.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(recorder.reports[i].lineIndex, expected[i].first);
    EXPECT_EQ(recorder.reports[i].startOfLine, expected[i].second);
  }
}

TEST(Grep, EmptyTextCompilesNothingAndBadExpressionsGiveZero) {
  Probe rx;
  Recorder recorder;
  rx.SetOnGrepping(recorder.Grepping());
  rx.SetExpression("(a");
  EXPECT_EQ(rx.Grep(), 0u);
  const RC& constant = rx;
  // With an empty StringToMatch, Grep returns 0 before compiling, so the subexpression count still
  // reads 0.
  EXPECT_EQ(constant.NumberOfSubexpressions(), 0);  // still not compiled
  rx.SetStringToMatch("aaa");
  EXPECT_EQ(rx.Grep(), 0u);
  // Once there is text, Grep compiles "(a"; the failed compile leaves the count at -1, not 0.
  EXPECT_EQ(constant.NumberOfSubexpressions(), -1);
  rx.SetExpression("");
  EXPECT_EQ(rx.Grep(), 0u);
  EXPECT_TRUE(recorder.reports.empty());
}

TEST(StringMatch, LocaleModelChangesOnlyWhenNoEngineRuns) {
  Probe rx;
  Recorder recorder;
  // SetLocaleModel from a Grep handler does not take, as the model still reads Cpp afterwards;
  // from a Match handler it does.
  recorder.action = [](RegularExpressionCustom* sender) { sender->SetLocaleModel(RC::LocaleModelC); };
  rx.SetStringToMatch("aa");
  rx.SetExpression("a");
  rx.SetOnGrepping(recorder.Grepping());
  EXPECT_EQ(rx.Grep(), 2u);
  EXPECT_EQ(rx.GetLocaleModel(), RC::LocaleModelCpp);
  rx.SetOnMatching(recorder.Matching());
  EXPECT_TRUE(rx.Match());
  EXPECT_EQ(rx.GetLocaleModel(), RC::LocaleModelC);
  EXPECT_FALSE(rx.P().Busy);
}

TEST(StringMatch, ThrowingHandlerLeavesNothingStale) {
  Probe rx;
  Recorder recorder;
  recorder.action = [](RegularExpressionCustom*) { throw std::runtime_error("handler"); };
  rx.SetStringToMatch("abab");
  rx.SetExpression("b");
  rx.SetFormatString("$&");
  rx.SetOnMatching(recorder.Matching());
  rx.SetOnSearching(recorder.Matching());
  rx.SetOnGrepping(recorder.Grepping());
  for (Op op : {Op::MatchAll, Op::Search}) {
    SCOPED_TRACE(Name(op));
    // ".*" makes MatchAll succeed over "abab", so the handler is reached and throws; Search uses
    // "b".
    rx.SetExpression(op == Op::MatchAll ? ".*" : "b");
    EXPECT_THROW(RunOp(rx, op), std::runtime_error);
    // After the throw the component must hold no match results and must no longer be busy.
    EXPECT_EQ(rx.P().String.MatchResults, nullptr);
    EXPECT_FALSE(rx.P().Busy);
  }
  EXPECT_THROW(rx.Grep(), std::runtime_error);
  EXPECT_EQ(rx.P().String.CurrentMatch, nullptr);
  EXPECT_FALSE(rx.P().Busy);
  AnsiString text;
  // Format after the thrown Grep finds no reported match and gives an empty text.
  rx.Format(text);
  EXPECT_TRUE(text.IsEmpty());
  // With Busy cleared by the throw, a model change takes effect again.
  rx.SetLocaleModel(RC::LocaleModelC);
  EXPECT_EQ(rx.GetLocaleModel(), RC::LocaleModelC);
  // The next run reports afresh.
  recorder.action = nullptr;
  recorder.reports.clear();
  EXPECT_EQ(rx.Grep(), 2u);
  EXPECT_EQ(recorder.reports.size(), 2u);
}

TEST(StringMatch, OperationStartedFromAHandlerReportsItsOwnMatch) {
  Probe rx;
  Recorder outer, inner;
  rx.SetStringToMatch("a1 b2");
  rx.SetExpression("[a-z][0-9]");
  rx.SetFormatString("<$&>");
  // The inner handler is installed on each outer report, so the nested Match fires it once per
  // grep match, twice in all.
  outer.action = [&inner](RegularExpressionCustom* sender) {
    sender->SetOnMatching(inner.Matching());
    const AnsiString saved = sender->GetStringToMatch();
    const AnsiString expression = sender->GetExpression();
    sender->SetStringToMatch("z9");
    EXPECT_TRUE(sender->Match());
    // The text and expression are restored so that the outer Grep goes on over "a1 b2" with its
    // own expression.
    sender->SetStringToMatch(saved);
    sender->SetExpression(expression);
    // The outer report formats its own match still, with Busy still set.
    AnsiString text;
    sender->Format(text);
    EXPECT_FALSE(text.IsEmpty());
    sender->SetLocaleModel(RC::LocaleModelC);
    // The outer Grep is still running, so the model change inside its handler is ignored.
    EXPECT_EQ(sender->GetLocaleModel(), RC::LocaleModelCpp);
  };
  rx.SetOnGrepping(outer.Grepping());
  EXPECT_EQ(rx.Grep(), 2u);
  ASSERT_EQ(inner.reports.size(), 2u);
  EXPECT_EQ(inner.reports[0].entries, (Entries{{"z9", 1}, {"", 0}, {"", 0}}));
  EXPECT_EQ(inner.reports[0].formatted, "<z9>");
  ASSERT_EQ(outer.reports.size(), 2u);
  // The second outer report's prefix " " runs from the end of "a1", showing the nested Match did
  // not disturb the outer walk.
  EXPECT_EQ(outer.reports[1].entries, (Entries{{"b2", 4}, {" ", 3}, {"", 0}}));
}
