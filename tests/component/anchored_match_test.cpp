// Match tries the first character only (and not at all when the engine's
// table, where it is whole, says no match can begin there): its answer must
// stay the one of the engine's try at the first character whose match
// begins there. The engine's own search over the whole text is no measure
// where its table leaves out what a match can begin with (\X).
#include "ComponentProbe.h"

#include <regex_mapping.hpp>

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace RegexComponentTest;

namespace {

// The definition: the search anchored at the first character, and its match
// beginning there (\K can move it on).
bool SearchBeginsAtFirst(RC& rx, const std::string& expression, const std::string& text) {
  rx.SetExpression(expression.c_str());
  if (rx.ParseExpression() != 0) return false;
  const auto flags = RegexEngine::match_flags(static_cast<Probe&>(rx).P().MatchFlags(true));
  boost::match_results<std::string::const_iterator> found;
  bool ok = false;
  static_cast<Probe&>(rx).WithExpression([&](const auto& e) {
    ok = boost::regex_search(text.cbegin(), text.cend(), found, e, flags | boost::regex_constants::match_continuous) &&
         found[0].first == text.cbegin();
  });
  return ok;
}

}  // namespace

TEST(AnchoredMatch, AnswersAsASearchWhoseMatchBeginsAtTheFirstCharacter) {
  struct Case { const char* expression; const char* text; };
  const Case cases[] = {
      {"ab", "abx"},       {"ab", "xab"},        {"ab", ""},          {"x?", ""},           {"x*", "abc"},
      {"(<[S|s]cript)", "<Script>"}, {"(<[S|s]cript)", "  <script>"}, {"([<][T|t][R|r])", "<td><tr>"},
      {"[[:space:]]+a", " \ta"}, {"\\bword", "word"}, {"^b", "ab"},     {"$", "abc"},        {"(?=a)a", "a"},
      {"a|b|^c", "c"},     {"(a)|(b)", "b"},     {"\\d+", "12x"},     {"abc", "ab"},        {"[\x80-\xff]x", "\xc7x"},
  };
  const RC::MatchesSet none = Ms({RC::MatchDefault});
  const RC::MatchesSet partial = Ms({RC::MatchPartial});
  const RC::MatchesSet notNull = Ms({RC::MatchNotNullString});
  const RC::MatchesSet notBol = Ms({RC::MatchNotBeginningOfLine, RC::MatchNotBeginningOfBuffer});
  for (auto model : {RC::LocaleModelCpp, RC::LocaleModelWin32, RC::LocaleModelC}) {
    for (const RC::MatchesSet& matches : {none, partial, notNull, notBol}) {
      for (bool caseless : {false, true}) {
        Probe rx;
        rx.SetLocaleModel(model);
        rx.SetMatches(matches);
        rx.SetOptions(DefaultOptions() - Opts({RC::Normal}) + Opts({RC::Perl}) +
                      (caseless ? Opts({RC::CaseInsensitive}) : Opts({})));
        for (const auto& c : cases) {
          SCOPED_TRACE(std::string(c.expression) + " on '" + c.text + "', model " + std::to_string(model) +
                       (caseless ? ", caseless" : ""));
          const bool expected = SearchBeginsAtFirst(rx, c.expression, c.text);
          rx.SetStringToMatch(c.text);
          EXPECT_EQ(rx.Match(), expected);
        }
      }
    }
  }
}

namespace {

// Expressions built from pieces that the engine's table of first characters
// treats in different ways (combining sequences, anchors, look-aheads,
// classes, empty matches), and texts over the characters they name.
class RandomCase {
public:
  explicit RandomCase(unsigned seed) : g_(seed) {}
  int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(g_); }
  std::string Expression() {
    static const char* const pieces[] = {"a", "X", "\\X", "\\C", ".", "[aX]", "[^a]", "\\w", "\\s", "\\b", "\\B",
                                         "^", "$", "\\A", "\\z", "(?=a)", "(?!X)", "(?<=a)", "a*", "X?", "(a|X)",
                                         "(?:)", "\\n", " ", "(a)\\1", "\\G", "a{2}", "(?i)x"};
    std::string e;
    const int n = 1 + Below(3);
    for (int i = 0; i < n; ++i) e += pieces[Below(sizeof pieces / sizeof *pieces)];
    return e;
  }
  std::string Text() {
    static const char* const pieces[] = {"a", "X", "x", " ", "\n", "aX", "\xc7"};
    std::string t;
    const int n = Below(6);
    for (int i = 0; i < n; ++i) t += pieces[Below(sizeof pieces / sizeof *pieces)];
    return t;
  }
  // Any subset of the match options; the setter keeps MatchDefault consistent.
  RC::MatchesSet Matches() {
    RC::MatchesSet s;
    for (int m = RC::MatchNotBeginningOfLine; m <= RC::MatchPartial; ++m)
      if (Below(4) == 0) s << static_cast<RC::Matches>(m);
    return s;
  }

private:
  std::mt19937 g_;
};

}  // namespace

TEST(AnchoredMatch, AnswersAsTheEngineUnderEveryMatchOption) {
  RandomCase random(12);
  for (auto model : {RC::LocaleModelCpp, RC::LocaleModelWin32, RC::LocaleModelC}) {
    for (int round = 0; round < 1500; ++round) {
      Probe rx;
      rx.SetLocaleModel(model);
      rx.SetOptions(DefaultOptions() - Opts({RC::Normal}) + Opts({RC::Perl}) +
                    (random.Below(4) == 0 ? Opts({RC::CaseInsensitive}) : Opts({})));
      rx.SetMatches(random.Matches());
      const std::string expression = random.Expression();
      for (int t = 0; t < 4; ++t) {
        const std::string text = random.Text();
        SCOPED_TRACE("model " + std::to_string(model) + ", /" + expression + "/ on '" + text + "', options " +
                     std::to_string(rx.P().MatchFlags(true)));
        const bool expected = SearchBeginsAtFirst(rx, expression, text);
        rx.SetStringToMatch(text.c_str());
        ASSERT_EQ(rx.Match(), expected);
      }
    }
  }
}

// The whole text is a match in each case: Match agrees with MatchAll.
TEST(AnchoredMatch, TriesWhatTheFirstCharacterTableLeavesOut) {
  struct Case { const char* expression; const char* text; };
  const Case cases[] = {{"\\XX", "aX"}, {"\\X\\X", "ab"}, {"(?:\\X)X", "aX"}, {"\\Xa", "Xa"}};
  for (auto model : {RC::LocaleModelCpp, RC::LocaleModelWin32, RC::LocaleModelC}) {
    for (const auto& c : cases) {
      for (bool continuous : {true, false}) {
        SCOPED_TRACE(std::string(c.expression) + ", model " + std::to_string(model) +
                     (continuous ? ", continuous" : ""));
        Probe rx;
        rx.SetLocaleModel(model);
        rx.SetMatches(continuous ? Ms({RC::MatchDefault, RC::MatchContinuous}) : Ms({RC::MatchDefault}));
        rx.SetExpression(c.expression);
        rx.SetStringToMatch(c.text);
        EXPECT_TRUE(rx.MatchAll());
        EXPECT_TRUE(rx.Match());
      }
    }
  }
}
