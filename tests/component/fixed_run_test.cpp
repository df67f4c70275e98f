// Expressions that are a fixed run of characters are tested and merged
// without the engine's general machinery: Match and Merge must answer
// exactly as the engine does, for runs and for everything else, under every
// model and the options that matter. Random expressions and texts over a
// small alphabet, checked against the engine called directly.
#include "ComponentProbe.h"

#include <regex_mapping.hpp>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace RegexComponentTest;

namespace {

// Match results over std::string iterators; they are used only to check where the first match
// begins.
typedef boost::match_results<std::string::const_iterator> Results;

// What the engine itself answers for the component's current expression.
bool EngineMatch(Probe& rx, const std::string& text) {
  // The flag word comes from MatchFlags(true), while EngineMerge builds its word from
  // MatchFlags(false), so the two checks read the same settings differently.
  const auto flags = RegexEngine::match_flags(rx.P().MatchFlags(true));
  bool ok = false;
  rx.WithExpression([&](const auto& e) {
    Results found;
    // A match counts only when the search finds one starting at the first character, so "b"
    // searched in "ab" succeeds at offset 1 and still gives false.
    ok = boost::regex_search(text.cbegin(), text.cend(), found, e, flags) && found[0].first == text.cbegin();
  });
  return ok;
}

// Rebuilds the merge the component should produce: the probe's copy and only-first settings become
// format_no_copy and format_first_only bits, then boost::regex_merge writes into out with the
// probe's format string.
std::string EngineMerge(Probe& rx, const std::string& text) {
  std::uint32_t word = rx.P().MatchFlags(false);
  // Without copy, text outside the matches is left out of the output.
  if (!rx.GetMergeCopy()) word |= RegexEngine::flag::format_no_copy;
  if (rx.GetMergeOnlyFirst()) word |= RegexEngine::flag::format_first_only;
  std::string out;
  rx.WithExpression([&](const auto& e) {
    boost::regex_merge(std::back_inserter(out), text.cbegin(), text.cend(), e, rx.GetFormatString().c_str(),
                       RegexEngine::format_flags(word));
  });
  return out;
}

// Seeded std::mt19937, so every run of the test draws the same expressions and texts; Below(n) is
// uniform over 0..n-1 and needs n of at least 1, and Of picks one entry of a fixed array.
class Random {
public:
  explicit Random(unsigned seed) : g_(seed) {}
  int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(g_); }
  template <std::size_t N>
  const char* Of(const char* const (&items)[N]) { return items[Below(static_cast<int>(N))]; }

  // Mostly runs: characters and sets, in groups now and then; sometimes a
  // construct that is not one.
  std::string Expression() {
    static const char* const atoms[] = {"a", "b", "<", "/", "T", "t", " ", "\r\n", "[T|t]", "[<]", "[^a]", "[a-c]",
                                        "[[:alpha:]]", "\\.", "\xc7", "[\xc7\xd1]"};
    static const char* const others[] = {"a*", "b|a", "^a", "a$", "\\b", "(?=a)", "(?i)t", ".", "a{2}", "[ \t\r\n]*>",
                                         "(?:a|)", "\\s", "(a)\\1"};
    std::string e;
    // Each expression has one to four pieces.
    const int n = 1 + Below(4);
    for (int i = 0; i < n; ++i) {
      // On average one piece in eight comes from others; the rest come from atoms.
      std::string piece = Below(8) == 0 ? Of(others) : Of(atoms);
      // One piece in four is wrapped in a group, half the time capturing and half the time
      // non-capturing.
      if (Below(4) == 0) piece = (Below(2) ? "(" : "(?:") + piece + ")";
      e += piece;
    }
    // A third of the expressions are wrapped whole in a capturing group, the form the run cases in
    // OnlyRunsAreTakenForRuns use.
    return Below(3) == 0 ? "(" + e + ")" : e;
  }
  std::string Text() {
    static const char* const pieces[] = {"a", "b", "<", "/", "T", "t", " ", "\r\n", "x", "\xc7", "\xd1", "<ta", "ab"};
    std::string t;
    // A text has 0 to 23 pieces, so empty texts occur and reach the empty-text branch of the merge
    // check.
    const int n = Below(24);
    for (int i = 0; i < n; ++i) t += Of(pieces);
    return t;
  }

private:
  std::mt19937 g_;
};

}  // namespace

TEST(FixedRuns, MatchAndMergeAnswerAsTheEngine) {
  Random random(7);
  int runs = 0;
  for (auto model : {RC::LocaleModelCpp, RC::LocaleModelWin32, RC::LocaleModelC}) {
    for (int round = 0; round < 400; ++round) {
      Probe rx;
      rx.SetLocaleModel(model);
      const bool caseless = random.Below(5) == 0;
      // Perl syntax replaces Normal, and one case in five adds case-insensitivity.
      rx.SetOptions(DefaultOptions() - Opts({RC::Normal}) + Opts({RC::Perl}) +
                    (caseless ? Opts({RC::CaseInsensitive}) : Opts({})));
      static const RC::Matches matchOptions[] = {RC::MatchDefault, RC::MatchPartial, RC::MatchNotBeginningOfLine,
                                                 RC::MatchContinuous, RC::MatchNotNullString, RC::MatchShortest};
      rx.SetMatches(Ms({matchOptions[random.Below(6)]}));
      const std::string expression = random.Expression();
      rx.SetExpression(expression.c_str());
      // Expressions that do not compile are skipped, so nothing is compared for them.
      if (rx.ParseExpression() != 0) continue;
      // Counts compiled expressions taken as runs; the final check needs more than 300 of at most
      // 1200.
      if (rx.Run()) ++runs;
      for (int t = 0; t < 8; ++t) {
        const std::string text = random.Text();
        SCOPED_TRACE("model " + std::to_string(model) + ", /" + expression + "/ on '" + text + "'");
        rx.SetStringToMatch(text.c_str());
        // Match is compared before this text's merge settings are drawn.
        EXPECT_EQ(rx.Match(), EngineMatch(rx, text));
        rx.SetMergeCopy(random.Below(3) != 0);
        rx.SetMergeOnlyFirst(random.Below(4) == 0);
        rx.SetFormatString(random.Below(4) == 0 ? "[$&]" : "#");
        AnsiString merged;
        rx.Merge(merged);
        // For an empty text the component's merge must be empty, and EngineMerge is not called.
        EXPECT_EQ(merged.str(), text.empty() ? std::string() : EngineMerge(rx, text));
      }
    }
  }
  EXPECT_GT(runs, 300);  // the cases did reach the runs
}

// Length counts characters, and a set counts as one: "([<][T|t][A|a][B|b][L|l][E|e])" has length
// 6, and "(?:ab)(c)" has length 3.
TEST(FixedRuns, OnlyRunsAreTakenForRuns) {
  struct Case { const char* expression; bool caseless; bool run; std::size_t length; };
  const Case cases[] = {
      {"([<][T|t][A|a][B|b][L|l][E|e])", false, true, 6},
      {"(</[T|t][R|r]>)", false, true, 5},
      {"(\r\n\r\n)", false, true, 4},
      {"(?:ab)(c)", false, true, 3},
      {"abc", true, false, 0},
      {"(?i)abc", false, false, 0},
      {"([<][/][T|t][A|a][B|b][L|l][E|e][ \t\r\n]*>)", false, false, 0},
      {"a|b", false, false, 0},
      {"^a", false, false, 0},
      {"a(?=b)", false, false, 0},
      {"(a)\\1", false, false, 0},
      {"a.", false, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expression);
    Probe rx;
    rx.SetOptions(DefaultOptions() - Opts({RC::Normal}) + Opts({RC::Perl}) +
                  (c.caseless ? Opts({RC::CaseInsensitive}) : Opts({})));
    rx.SetExpression(c.expression);
    ASSERT_EQ(rx.ParseExpression(), 0);
    // Run gives null when the compiled expression is not taken as a run.
    const RegexEngine::fixed_sequence* run = rx.Run();
    EXPECT_EQ(run != nullptr, c.run);
    if (run) {
      EXPECT_EQ(run->length(), c.length);
    }
  }
}
