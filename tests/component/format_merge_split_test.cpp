// Format, Merge (through the engine's merge, and match by match with an
// OnMerging handler) and Split.
#include "ComponentProbe.h"
#include "StringOpsRecorder.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace RegexComponentTest;

namespace {

// Starts from "stale", so each check also shows that Merge replaces its result rather than
// appending to it.
AnsiString MergeOf(RC& rx) {
  AnsiString result("stale");
  rx.Merge(result);
  return result;
}

// Copies the list into std::strings so that a whole list compares in one EXPECT_EQ.
std::vector<std::string> Lines(const TStringList& list) {
  std::vector<std::string> lines;
  for (int i = 0; i < list.Count(); ++i) lines.push_back(list[i].str());
  return lines;
}

// A handler path and the engine path must agree; the handler one runs when
// withHandler is set.
struct MergeFixture : ::testing::Test {
  Probe rx;
  Recorder recorder;
  // An empty GreppingEvent removes the handler, so the merge takes the engine path; otherwise each
  // match reaches the recorder.
  void Path(bool withHandler) { rx.SetOnMerging(withHandler ? recorder.Grepping() : GreppingEvent()); }
};

}  // namespace

TEST_F(MergeFixture, BothPathsGiveTheSameResults) {
  struct Case {
    const char* text;
    bool copy;
    bool onlyFirst;
    const char* merged;
  };
  // With "[0-9]+" and "#" on "a1b22c": copy keeps a, b and c around each "#" and gives "a#b#c";
  // without copy only "##" is left; only-first replaces "1" and copies "b22c" as it is.
  const Case cases[] = {
      {"a1b22c", true, false, "a#b#c"},  {"a1b22c", false, false, "##"}, {"a1b22c", true, true, "a#b22c"},
      {"a1b22c", false, true, "#"},      {"abc", true, false, "abc"},    {"abc", false, false, ""},
      {"1", true, false, "#"},           {"12a", true, false, "#a"},
  };
  rx.SetExpression("[0-9]+");
  rx.SetFormatString("#");
  for (bool withHandler : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(withHandler ? "handler " : "engine ") + c.text + (c.copy ? " copy" : "") +
                   (c.onlyFirst ? " first" : ""));
      Path(withHandler);
      rx.SetStringToMatch(c.text);
      rx.SetMergeCopy(c.copy);
      rx.SetMergeOnlyFirst(c.onlyFirst);
      EXPECT_EQ(MergeOf(rx), AnsiString(c.merged));
      // Busy must be clear after every merge on both paths.
      EXPECT_FALSE(rx.P().Busy);
    }
  }
}

TEST_F(MergeFixture, HandlerSeesEachMatchAndCanRefuseIt) {
  Path(true);
  rx.SetStringToMatch("a1b\n22c");
  rx.SetExpression("[0-9]+");
  rx.SetFormatString("<$&>");
  rx.SetFormatType(RC::FormatTypePerl);
  rx.SetMergeCopy(true);
  // The Perl format type reads $& as the whole match, so "1" becomes "<1>".
  EXPECT_EQ(MergeOf(rx), AnsiString("a<1>b\n<22>c"));
  ASSERT_EQ(recorder.reports.size(), 2u);
  EXPECT_EQ(recorder.sender, &rx);
  // The positions are one more than the zero-based offsets in "a1b\n22c": "22" starts at offset 4
  // and is reported as 5, and the text before it, "b\n", is reported as 3.
  EXPECT_EQ(recorder.reports[1].entries, (Entries{{"22", 5}, {"b\n", 3}, {"c", 7}}));
  // The second match is on the second line, which begins at offset 4, just after the "\n" at
  // offset 3.
  EXPECT_EQ(recorder.reports[1].lineIndex, 2u);
  EXPECT_EQ(recorder.reports[1].startOfLine, 4u);
  // Format inside the handler gives exactly what the merge appends.
  EXPECT_EQ(recorder.reports[0].formatted, "<1>");
  EXPECT_EQ(recorder.reports[1].formatted, "<22>");

  // Refusing the second match copies it and the rest unchanged.
  rx.SetStringToMatch("a1b22c");
  rx.SetFormatString("#");
  recorder.reports.clear();
  recorder.stopAt = 2;
  EXPECT_EQ(MergeOf(rx), AnsiString("a#b22c"));
  // Without copy, refusing the second match leaves only the "#" of the first.
  rx.SetMergeCopy(false);
  recorder.reports.clear();
  EXPECT_EQ(MergeOf(rx), AnsiString("#"));
}

TEST_F(MergeFixture, EarlyExitsLeaveTheResultEmpty) {
  for (bool withHandler : {false, true}) {
    SCOPED_TRACE(withHandler);
    Path(withHandler);
    rx.SetMergeCopy(true);
    rx.SetStringToMatch("abc");
    rx.SetExpression("(b");
    // With an empty format string the merge returns before anything is compiled, which is why the
    // count below is 0.
    rx.SetFormatString("");
    EXPECT_EQ(MergeOf(rx), AnsiString());
    const RC& constant = rx;
    EXPECT_EQ(constant.NumberOfSubexpressions(), 0);  // nothing was compiled
    rx.SetFormatString("#");
    EXPECT_EQ(MergeOf(rx), AnsiString());  // does not compile
    rx.SetExpression("");
    // An empty expression, and then an empty text, also give an empty result.
    EXPECT_EQ(MergeOf(rx), AnsiString());
    rx.SetExpression("b");
    rx.SetStringToMatch("");
    EXPECT_EQ(MergeOf(rx), AnsiString());
    // None of these early exits reaches the handler.
    EXPECT_TRUE(recorder.reports.empty());
  }
}

TEST_F(MergeFixture, FormatTypeAppliesOnlyToTheHandlerPath) {
  // Sed syntax reads "$&" as a dollar and the whole match, the full syntax as
  // the whole match.
  rx.SetStringToMatch("a1");
  rx.SetExpression("[0-9]");
  rx.SetFormatString("<$&>");
  rx.SetFormatType(RC::FormatTypeSed);
  rx.SetMergeCopy(true);
  Path(false);
  // The engine path ignores the format type and reads "$&" as the whole match.
  EXPECT_EQ(MergeOf(rx), AnsiString("a<1>"));
  Path(true);
  // The handler path applies sed syntax, where "&" alone stands for the match, so the "$" stays
  // literal.
  EXPECT_EQ(MergeOf(rx), AnsiString("a<$1>"));
}

TEST_F(MergeFixture, TextsEndAtAFormattedNul) {
  // The engine's merge output ends at the NUL; with a handler, Format's text
  // ends there and the merge goes on after it.
  rx.SetStringToMatch("a1b");
  rx.SetExpression("[0-9]");
  rx.SetFormatString("x\\x00y");
  rx.SetMergeCopy(true);
  Path(false);
  // regex_merge's output stops at "x", so even the "b" after the match is lost.
  EXPECT_EQ(MergeOf(rx), AnsiString("ax"));
  Path(true);
  // With the handler only the formatted text is cut, and copying resumes with "b".
  EXPECT_EQ(MergeOf(rx), AnsiString("axb"));
  EXPECT_EQ(recorder.reports[0].formatted, "x");
}

TEST_F(MergeFixture, HandlerMayChangeSettingsWhileTheMergeRuns) {
  // Busy is set while handlers run, so the locale model stays; the handler may
  // replace StringToMatch and recompile Expression, and the run goes on over
  // what it started with.
  Path(true);
  rx.SetStringToMatch("a1b22c");
  rx.SetExpression("[0-9]+");
  rx.SetFormatString("#");
  rx.SetMergeCopy(true);
  recorder.action = [](RegularExpressionCustom* sender) {
    sender->SetLocaleModel(RC::LocaleModelC);
    sender->SetStringToMatch(AnsiString(std::string(5000, 'q').c_str()));
    sender->SetExpression("q+");
    EXPECT_TRUE(sender->Search());
    sender->SetExpression("[0-9]+");
  };
  // The result comes from the original "a1b22c" and its expression, although the handler replaced
  // the text and recompiled during the run.
  EXPECT_EQ(MergeOf(rx), AnsiString("a#b#c"));
  // The handler's change of locale model did not take effect because Busy was set.
  EXPECT_EQ(rx.GetLocaleModel(), RC::LocaleModelCpp);
  EXPECT_EQ(recorder.reports.size(), 2u);
}

TEST_F(MergeFixture, ThrowingHandlerLeavesNothingStale) {
  Path(true);
  rx.SetStringToMatch("a1b22c");
  rx.SetExpression("[0-9]+");
  rx.SetFormatString("#");
  rx.SetMergeCopy(true);
  // Throws at the second report, after the first match has been formatted.
  recorder.action = [this](RegularExpressionCustom*) {
    if (recorder.reports.size() == 2) throw std::runtime_error("handler");
  };
  AnsiString result("stale");
  EXPECT_THROW(rx.Merge(result), std::runtime_error);
  // The partial output from before the throw is not left in result.
  EXPECT_TRUE(result.IsEmpty());
  EXPECT_FALSE(rx.P().Busy);
  // No current match remains, so Format outside a handler again gives empty text.
  EXPECT_EQ(rx.P().String.CurrentMatch, nullptr);
  AnsiString text;
  rx.Format(text);
  EXPECT_TRUE(text.IsEmpty());
  recorder.action = nullptr;
  EXPECT_EQ(MergeOf(rx), AnsiString("a#b#c"));  // no output of the failed run
}

namespace {
// A component whose getter supplies the merge handler: the stored one stays
// unassigned, or is another handler that must not run.
struct HandlerByGetter : Probe {
  GreppingEvent handler;
  // The merge must use this getter's handler, not the stored event.
  GreppingEvent GetOnMerging() const override { return handler; }
};
}  // namespace

TEST(Merge, RunsTheHandlerThatTheGetterGives) {
  Recorder byGetter, stored;
  struct Case { bool storedAssigned; };
  // Runs once with no stored handler and once with a stored one that must not be called.
  for (const Case c : {Case{false}, Case{true}}) {
    SCOPED_TRACE(c.storedAssigned);
    byGetter.reports.clear();
    stored.reports.clear();
    HandlerByGetter rx;
    rx.handler = byGetter.Grepping();
    if (c.storedAssigned) rx.SetOnMerging(stored.Grepping());
    rx.SetStringToMatch("a1b22c");
    rx.SetExpression("[0-9]+");
    rx.SetFormatString("#");
    rx.SetMergeCopy(true);
    EXPECT_EQ(MergeOf(rx), AnsiString("a#b#c"));
    EXPECT_EQ(byGetter.reports.size(), 2u);
    EXPECT_EQ(stored.reports.size(), 0u);
  }
}

TEST(Format, OutsideAnyHandlerGivesTheEmptyText) {
  Probe rx;
  rx.SetStringToMatch("abc");
  rx.SetExpression("b");
  rx.SetFormatString("x");
  ASSERT_TRUE(rx.Search());
  AnsiString text("stale");
  rx.Format(text);
  // Format outside a merge handler empties its argument even after a successful search.
  EXPECT_TRUE(text.IsEmpty());
}

TEST(Split, PiecesCountsAndTheRestOfTheText) {
  struct Case {
    const char* text;
    const char* expression;
    std::uint32_t maximum;
    bool inputDelete;
    std::vector<std::string> pieces;
    const char* textAfter;
  };
  // An empty expression splits at whitespace; inputDelete leaves in the text what follows the last
  // split, e.g. "c" with maximum 2; maximum counts pieces, so "a1-b2-c" stops at "a", "1", "b";
  // with no match the whole text is the one piece.
  const Case cases[] = {
      {"a  b c", "", 0, false, {"a", "b", "c"}, "a  b c"},
      {"  a b", "", 0, false, {"a", "b"}, "  a b"},
      {"a b c", "\\s+", 2, true, {"a", "b"}, "c"},
      {"a b c", "\\s+", 2, false, {"a", "b"}, "a b c"},
      {"a b c", "\\s+", 0, true, {"a", "b", "c"}, ""},
      {"a,,b", ",", 0, false, {"a", "", "b"}, "a,,b"},
      // With marked sub-expressions each match gives their texts, and the
      // rest after the last match is no piece.
      {"a1b2c", "([0-9])", 0, true, {"1", "2"}, "c"},
      {"a1-b2-c", "([a-z])([0-9])", 3, false, {"a", "1", "b"}, "a1-b2-c"},
      {"abc", "x", 0, true, {"abc"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("'") + c.text + "' / '" + c.expression + "' max " + std::to_string(c.maximum));
    Probe rx;
    rx.SetLocaleModel(RC::LocaleModelC);
    rx.SetStringToMatch(c.text);
    rx.SetExpression(c.expression);
    rx.SetMaximumSplits(c.maximum);
    rx.SetSplitInputDelete(c.inputDelete);
    TStringList list;
    // Split returns the number of pieces it added.
    EXPECT_EQ(rx.Split(list), c.pieces.size());
    EXPECT_EQ(Lines(list), c.pieces);
    EXPECT_EQ(rx.GetStringToMatch(), AnsiString(c.textAfter));
    EXPECT_EQ(rx.GetExpression(), AnsiString(c.expression));
    // After each split the expression is back as set and SplitTarget is cleared.
    EXPECT_EQ(rx.P().String.SplitTarget, nullptr);
  }
}

TEST(Split, EmptiesTheListFirstAlsoWhenItSplitsNothing) {
  Probe rx;
  TStringList list;
  // The list starts sorted and holds an entry; Split must clear both the entries and the sorted
  // flag even when it returns 0.
  list.SetSorted(true);
  list.Add("old");
  EXPECT_EQ(rx.Split(list), 0u);  // empty text
  EXPECT_EQ(list.Count(), 0);
  EXPECT_FALSE(list.Sorted());
  list.Add("old");
  rx.SetStringToMatch("a b");
  rx.SetExpression("(a");
  // An expression that does not compile also empties the list first.
  EXPECT_EQ(rx.Split(list), 0u);
  EXPECT_EQ(list.Count(), 0);
}

// Only the Win32-locale traits read the DLL's letter as the space class.
TEST(Split, DefaultExpressionTakesTheLocaleDllsSpaceLetterWhereTheTraitsReadIt) {
  Probe rx;
  // Sets the letter directly, as if a locale DLL had supplied it.
  rx.P().Texts.SpaceClassLetter = 'w';
  struct Case { RC::LocaleModels model; const char* expression; };
  for (const Case c : {Case{RC::LocaleModelWin32, "\\w+"}, Case{RC::LocaleModelCpp, "\\s+"},
                       Case{RC::LocaleModelC, "\\s+"}}) {
    SCOPED_TRACE(c.model);
    rx.SetLocaleModel(c.model);
    EXPECT_EQ(rx.P().DefaultSplitExpression(), c.expression);
  }
  rx.SetLocaleModel(RC::LocaleModelCpp);
  rx.SetStringToMatch("ab, cd");
  TStringList list;
  EXPECT_EQ(rx.Split(list), 2u);
  // Under the Cpp model the default expression splits at whitespace, so "ab," stays whole, and
  // Expression is still empty afterwards.
  EXPECT_EQ(Lines(list), (std::vector<std::string>{"ab,", "cd"}));
  EXPECT_EQ(rx.GetExpression(), AnsiString());
}

namespace {
// A list that refuses its second line.
class RefusingList : public TStringList {
public:
  int Add(const AnsiString& s) override {
    // The second Add throws, after one line has been stored.
    if (Count() == 1) throw std::runtime_error("list");
    return TStringList::Add(s);
  }
};
}  // namespace

TEST(Split, ThrowingListLeavesExpressionEmpty) {
  Probe rx;
  rx.SetStringToMatch("a b c");
  RefusingList list;
  EXPECT_THROW(rx.Split(list), std::runtime_error);
  // After the throw, Expression is empty again, SplitTarget is cleared, and the list keeps only
  // the first piece.
  EXPECT_EQ(rx.GetExpression(), AnsiString());
  EXPECT_EQ(rx.P().String.SplitTarget, nullptr);
  EXPECT_EQ(list.Count(), 1);
}

TEST(StringOperations, EachLocaleModelRunsItsOwnExpression) {
  for (auto model : {RC::LocaleModelCpp, RC::LocaleModelWin32, RC::LocaleModelC}) {
    SCOPED_TRACE(static_cast<int>(model));
    Probe rx;
    rx.SetLocaleModel(model);
    rx.SetStringToMatch("a1b22c");
    rx.SetExpression("[0-9]+");
    rx.SetFormatString("#");
    rx.SetMergeCopy(true);
    // Match is false because "a1b22c" does not start with a digit; Search finds "1" and Grep
    // counts two matches.
    EXPECT_FALSE(rx.Match());
    EXPECT_TRUE(rx.Search());
    EXPECT_EQ(rx.Grep(), 2u);
    EXPECT_EQ(MergeOf(rx), AnsiString("a#b#c"));
    Recorder recorder;
    rx.SetOnMerging(recorder.Grepping());
    EXPECT_EQ(MergeOf(rx), AnsiString("a#b#c"));
    TStringList list;
    // Splitting "a1b22c" at the digits gives "a", "b" and "c".
    EXPECT_EQ(rx.Split(list), 3u);
    rx.SetExpression("");
    rx.SetStringToMatch(" x \t y\r\n");
    // The empty expression falls back to whitespace, and the leading and trailing blanks give no
    // empty pieces.
    EXPECT_EQ(rx.Split(list), 2u);
    EXPECT_EQ(Lines(list), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(rx.P().CurrentRexCompile().Compiled, false);  // Expression empty again
  }
}
