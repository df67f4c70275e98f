// Match tries the first character only (and not at all when the engine's
// table says no match can begin there): its answer must stay the one of a
// search over the whole text whose match begins at the first character.
#include "ComponentProbe.h"

#include <regex_mapping.hpp>

#include <gtest/gtest.h>

#include <string>

using namespace RegexComponentTest;

namespace {

// The definition: a search anywhere, and its match at the first character.
bool SearchBeginsAtFirst(RC& rx, const std::string& expression, const std::string& text) {
  rx.SetExpression(expression.c_str());
  if (rx.ParseExpression() != 0) return false;
  const auto flags = RegexEngine::match_flags(static_cast<Probe&>(rx).P().MatchFlags(true));
  boost::match_results<std::string::const_iterator> found;
  bool ok = false;
  static_cast<Probe&>(rx).P().WithCurrentExpression([&](const auto& e) {
    ok = boost::regex_search(text.cbegin(), text.cend(), found, e, flags) && found[0].first == text.cbegin();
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
