// How the string operations go from one match to the next. A merge with an
// OnMerging handler takes the matches that the engine's merge takes, so that
// a handler that takes them all gives what the merge without one gives. A
// match that ends before it starts (\K inside a look-ahead), which the
// engine's own grep, merge and split find again for ever, is reported once
// and formats as an empty text, and so does a text before a match that would
// run backwards; such runs go into a child process with a deadline, so that
// a hang or a crash fails one test.
#include "ComponentProbe.h"
#include "StringOpsRecorder.h"
#include "ChildProcess.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace RegexComponentTest;

namespace {

const RC::LocaleModels kModels[] = {RC::LocaleModelCpp, RC::LocaleModelWin32, RC::LocaleModelC};

std::string MergeOf(RC& rx) {
  AnsiString result("stale");
  rx.Merge(result);
  return result.str();
}

std::string Joined(const TStringList& list) {
  std::string text;
  for (int i = 0; i < list.Count(); ++i) text += "[" + list[i].str() + "]";
  return text;
}

}  // namespace

TEST(MatchSteps, MergeWithAHandlerTakesTheMatchesOfTheEnginesMerge) {
  struct Case {
    const char* expression;
    const char* text;
    bool continuous;
    bool copy;
    const char* merged;
    std::size_t reports;
  };
  const Case cases[] = {
      // The empty match at the end follows a match that was not empty.
      {"a?", "a", false, true, "##", 2},
      // Continuous: after the empty match at the start nothing follows.
      {"x?", "ab", true, true, "#ab", 1},
      // The second match begins before the first one ends: no gap to copy.
      {"(?<=\\K.).", "abc", false, true, "##", 2},
      {"(?<=\\K.).", "abc", false, false, "##", 2},
      {"[0-9]*", "a1b", false, true, "#a##b#", 4},
  };
  for (auto model : kModels) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.expression) + " on " + c.text + ", model " + std::to_string(model));
      Probe rx;
      rx.SetLocaleModel(model);
      rx.SetExpression(c.expression);
      rx.SetStringToMatch(c.text);
      rx.SetFormatString("#");
      rx.SetMergeCopy(c.copy);
      if (c.continuous) rx.SetMatches(Ms({RC::MatchDefault, RC::MatchContinuous}));
      EXPECT_EQ(MergeOf(rx), c.merged);
      Recorder recorder;
      rx.SetOnMerging(recorder.Grepping());
      EXPECT_EQ(MergeOf(rx), c.merged);
      EXPECT_EQ(recorder.reports.size(), c.reports);
    }
  }
}

TEST(MatchSteps, AMatchThatEndsBeforeItStartsIsReportedOnce) {
  struct Case {
    const char* expression;
    const char* text;
    const char* format;
    std::uint32_t greps;
    const char* merged;
    const char* reports;  // each whole match's text in <>, then what Format gives for it
    std::uint32_t splits;
    const char* pieces;
  };
  const Case cases[] = {
      {"(?=a\\K)", "a", "#", 1, "a#", "<>#", 1, "[a]"},
      {"(?=a\\K)", "ba", "#", 1, "ba#", "<>#", 1, "[ba]"},
      {"(?=.\\K)", "a", "$0", 1, "a", "<>", 1, "[a]"},
      {"(?=.\\K)", "ab", "<$0>", 2, "a<>b<>", "<><><><>", 2, "[a][b]"},
      // The match after it, at its end, is another one and is taken.
      {"x(?=a\\K)|a", "xa", "#", 2, "xa##", "<>#<a>#", 2, "[xa][]"},
  };
  for (auto model : kModels) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.expression) + " on " + c.text + ", model " + std::to_string(model));
      const ChildOutcome o = InChild(5, [&] {
        Probe rx;
        rx.SetLocaleModel(model);
        rx.SetExpression(c.expression);
        rx.SetStringToMatch(c.text);
        rx.SetFormatString(c.format);
        rx.SetFormatType(RC::FormatTypePerl);
        rx.SetMergeCopy(true);
        std::string out = std::to_string(rx.Grep()) + "|" + MergeOf(rx) + "|";
        Recorder recorder;
        rx.SetOnMerging(recorder.Grepping());
        out += MergeOf(rx) + "|";
        for (const Report& r : recorder.reports) out += "<" + r.entries[0].first + ">" + r.formatted;
        TStringList list;
        const std::uint32_t splits = rx.Split(list);
        out += "|" + std::to_string(splits) + Joined(list);
        return out;
      });
      ASSERT_TRUE(o.ended) << o.how;
      EXPECT_EQ(o.output, std::to_string(c.greps) + "|" + c.merged + "|" + c.merged + "|" + c.reports + "|" +
                              std::to_string(c.splits) + c.pieces);
    }
  }
}

// Format inside each handler that can see such a match gives its empty text.
TEST(MatchSteps, FormatOfAMatchThatEndsBeforeItStartsIsEmpty) {
  for (auto model : kModels) {
    SCOPED_TRACE(model);
    const ChildOutcome o = InChild(5, [&] {
      Probe rx;
      rx.SetLocaleModel(model);
      rx.SetExpression("(?=.\\K)");
      rx.SetStringToMatch("a");
      rx.SetFormatString("[$0|$`|$']");
      rx.SetFormatType(RC::FormatTypePerl);
      Recorder searching, grepping, merging;
      rx.SetOnSearching(searching.Matching());
      rx.SetOnGrepping(grepping.Grepping());
      rx.SetOnMerging(merging.Grepping());
      std::string out = rx.Search() ? "found" : "none";
      rx.Grep();
      MergeOf(rx);
      for (Recorder* r : {&searching, &grepping, &merging})
        for (const Report& report : r->reports) out += " " + report.formatted;
      return out;
    });
    ASSERT_TRUE(o.ended) << o.how;
    EXPECT_EQ(o.output, "found [|a|a] [|a|a] [|a|a]");
  }
}

// After a match that a look-behind's \K began before the last one ended, the
// text before the next match runs backwards (from where its search began
// back to its start): $` gives no text there, in the merge without a handler,
// in the merge with one and in Format inside a grep's handler. Without that
// the engine's formatter reads past the text's end, which AddressSanitizer
// reports; such runs go into a child process.
TEST(MatchSteps, TheTextBeforeAMatchThatBeganBeforeTheLastOneEndedIsEmpty) {
  struct Case {
    const char* expression;
    const char* format;
    const char* merged;   // Merge, with and without a handler that takes every match
    const char* reports;  // each report's text before the match and what Format gives, of Grep and Merge alike
  };
  // Over "abcd": (?<=\K.) takes [0,1) from 0, [1,2) from 2, [2,3) from 3
  // and [3,4) from 4; (?<=\K[^a]) the last three, the first of them from 0.
  const Case cases[] = {
      {"(?<=\\K.)", "$`", "", "<:><:><:><:>"},
      {"(?<=\\K.)", "$'", "bcdcdd", "<:bcd><:cd><:d><:>"},
      {"(?<=\\K.)", "[$`|$']", "[|bcd][|cd][|d][|]", "<:[|bcd]><:[|cd]><:[|d]><:[|]>"},
      {"(?<=\\K[^a])", "$`", "aa", "<a:a><:><:>"},
      {"(?<=\\K[^a])", "$'", "acdd", "<a:cd><:d><:>"},
      {"(?<=\\K[^a])", "[$`|$']", "a[a|cd][|d][|]", "<a:[a|cd]><:[|d]><:[|]>"},
  };
  for (auto model : kModels) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.expression) + " with " + c.format + ", model " + std::to_string(model));
      const ChildOutcome o = InChild(5, [&] {
        Probe rx;
        rx.SetLocaleModel(model);
        rx.SetExpression(c.expression);
        rx.SetStringToMatch("abcd");
        rx.SetFormatString(c.format);
        rx.SetMergeCopy(true);
        auto formats = [](const Recorder& r) {
          std::string out;
          for (const Report& report : r.reports)
            out += "<" + report.entries[report.entries.size() - 2].first + ":" + report.formatted + ">";
          return out;
        };
        std::string out = MergeOf(rx) + "|";
        Recorder merging, grepping;
        rx.SetOnMerging(merging.Grepping());
        out += MergeOf(rx) + "|";
        out += formats(merging) + "|";
        rx.SetOnGrepping(grepping.Grepping());
        rx.Grep();
        return out + formats(grepping);
      });
      ASSERT_TRUE(o.ended) << o.how;
      EXPECT_EQ(o.output, std::string(c.merged) + "|" + c.merged + "|" + c.reports + "|" + c.reports);
    }
  }
}
