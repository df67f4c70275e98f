/*
 * Checks how the component stores its published option, match and format sets and turns them into
 * the engine's flag words, and how those words translate onto Boost.Regex. Each test builds a
 * Probe and either writes a set through SetOptions or SetMatches, or puts it straight into
 * P().Published to bypass their rules. It then compares the stored set, the Compiled state of the
 * C, C++ and Win32 models, and the words from CompileFlags, MatchFlags and FormatFlags. The
 * translation tests pass a CompileFlags word through RegexEngine::syntax_flags into boost::regex
 * and judge each syntax by what it matches or refuses to compile.
 */
#include "ComponentProbe.h"

#include <regex_mapping.hpp>

#include <gtest/gtest.h>

using namespace RegexComponentTest;

namespace {

// before goes straight into Published.ExpressionOptions, so SetOptions' rules never touch it;
// written goes through SetOptions; stored is what GetOptions must give afterwards; flags is the
// word CompileFlags must give.
struct OptionsCase {
  const char* what;
  RC::OptionsSet before;
  RC::OptionsSet written;
  RC::OptionsSet stored;
  unsigned flags;
};

// These are the features that writing Basic over the default leaves behind, and Extended written
// in place of Basic keeps them.
RC::OptionsSet BasicFeatures() {
  return Opts({RC::CharacterClasses, RC::Intervals, RC::LimitedOperations, RC::BracesNotOperators,
               RC::ParenthesesNotOperators, RC::BackReferences});
}
RC::OptionsSet EmacsSet() {
  return Opts({RC::BracesNotOperators, RC::ParenthesesNotOperators, RC::BackReferences, RC::VerticalbarNotOperator,
               RC::Emacs});
}

}  // namespace

TEST(SetOptions, KeepsSyntaxAndFeaturesConsistent) {
  const RC::OptionsSet def = DefaultOptions();
  const RC::OptionsSet awk = Opts({RC::EscapeInCharacterSets, RC::CharacterClasses, RC::Intervals, RC::BackReferences, RC::Awk});
  // This is the default with Normal swapped for Perl, and it is stored unchanged.
  const RC::OptionsSet perlDef = (def - Opts({RC::Normal})) + Opts({RC::Perl});
  const RC::OptionsSet extended = Opts({RC::CharacterClasses, RC::Intervals, RC::BackReferences, RC::Extended});
  // Adding Basic to a default that holds Normal lets the new syntax win and replaces the features
  // with Basic's. Dropping Normal empties the set. Writing Emacs' features without Emacs adds
  // Emacs. Emacs written over Awk drops Awk's features, and Egrep over Extended adds
  // NewlineAsAlternationOperator.
  const OptionsCase cases[] = {
      {"Perl in place of Normal", def, perlDef, perlDef, 0x4507},
      {"plus Basic", def, def + Opts({RC::Basic}), BasicFeatures() + Opts({RC::Basic}), 0x5ce},
      {"without Normal", def, def - Opts({RC::Normal}), Opts({}), 0x400},
      {"without collation", def, def - Opts({RC::NoLocaleSpecificCollation}), awk, 0x507},
      {"plus CaseInsensitive", def, def + Opts({RC::CaseInsensitive}), def + Opts({RC::CaseInsensitive}), 0x6507},
      {"plus basic operators", def,
       def + Opts({RC::LimitedOperations, RC::BracesNotOperators, RC::ParenthesesNotOperators}),
       def + Opts({RC::LimitedOperations, RC::BracesNotOperators, RC::ParenthesesNotOperators}), 0x45cf},
      {"emacs features", Opts({}), EmacsSet() - Opts({RC::Emacs}), EmacsSet(), 0x7c0},
      {"Egrep over Extended", extended, extended + Opts({RC::Egrep}),
       Opts({RC::CharacterClasses, RC::Intervals, RC::NewlineAsAlternationOperator, RC::BackReferences, RC::Egrep}),
       0x516},
      {"Emacs over Awk", awk, awk + Opts({RC::Emacs}), EmacsSet(), 0x7c0},
      {"Extended in place of Basic", BasicFeatures() + Opts({RC::Basic}), BasicFeatures() + Opts({RC::Extended}),
       BasicFeatures() + Opts({RC::Extended}), 0x5ce},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Probe rx;
    rx.P().Published.ExpressionOptions = c.before;
    rx.SetOptions(c.written);
    EXPECT_TRUE(rx.GetOptions() == c.stored);
    EXPECT_EQ(rx.P().CompileFlags(), c.flags);
  }
}

TEST(SetOptions, TwoSyntaxesAtOnceAreRefusedAndChangeNothing) {
  Probe rx;
  rx.SetExpression("a");
  ASSERT_EQ(rx.ParseExpression(), 0);
  // Basic and Egrep together are refused. The stored set stays the default and the C++ model stays
  // compiled.
  rx.SetOptions(DefaultOptions() + Opts({RC::Basic, RC::Egrep}));
  EXPECT_TRUE(rx.GetOptions() == DefaultOptions());
  EXPECT_TRUE(rx.P().Cpp.Compile.Compiled);
}

TEST(SetOptions, AnAcceptedChangeClearsEveryModelAndAnEqualSetNone) {
  Probe rx;
  rx.SetExpression("a");
  for (auto model : {RC::LocaleModelC, RC::LocaleModelCpp}) {
    rx.SetLocaleModel(model);
    ASSERT_EQ(rx.ParseExpression(), 0);
  }
  // Win32 was never parsed, so its flag is set by hand to see whether SetOptions clears it.
  rx.P().Win32.Compile.Compiled = true;
  // Writing the set already stored keeps all three models compiled, while a different set clears
  // them all.
  rx.SetOptions(DefaultOptions());
  EXPECT_TRUE(rx.P().Cpp.Compile.Compiled && rx.P().C.Compile.Compiled && rx.P().Win32.Compile.Compiled);
  rx.SetOptions(DefaultOptions() + Opts({RC::CaseInsensitive}));
  EXPECT_FALSE(rx.P().Cpp.Compile.Compiled || rx.P().C.Compile.Compiled || rx.P().Win32.Compile.Compiled);
}

TEST(CompileFlags, FirstSyntaxMemberInMemberOrderWins) {
  Probe rx;
  // This is stored directly because SetOptions would refuse two syntaxes. The word equals the
  // "plus Basic" word, so Basic, not Perl, decides.
  rx.P().Published.ExpressionOptions = Opts({RC::Perl, RC::Basic});
  EXPECT_EQ(rx.P().CompileFlags(), 0x5ceu);
}

TEST(SetMatches, MatchDefaultStandsForNoRestriction) {
  struct Case {
    RC::MatchesSet before, written, stored;
  };
  // If Default was stored, a newly written restriction drops it; if Default is newly written, it
  // clears NotEndOfLine. Shortest and Partial sit beside Default, and an empty set becomes
  // Default.
  const Case cases[] = {
      {Ms({RC::MatchDefault}), Ms({RC::MatchDefault, RC::MatchNotEndOfLine}), Ms({RC::MatchNotEndOfLine})},
      {Ms({RC::MatchNotEndOfLine}), Ms({}), Ms({RC::MatchDefault})},
      {Ms({RC::MatchNotEndOfLine, RC::MatchShortest}),
       Ms({RC::MatchDefault, RC::MatchNotEndOfLine, RC::MatchShortest}), Ms({RC::MatchDefault, RC::MatchShortest})},
      {Ms({RC::MatchDefault}), Ms({RC::MatchDefault, RC::MatchShortest}), Ms({RC::MatchDefault, RC::MatchShortest})},
      {Ms({RC::MatchDefault}), Ms({RC::MatchPartial}), Ms({RC::MatchDefault, RC::MatchPartial})},
  };
  for (std::size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    SCOPED_TRACE(i);
    Probe rx;
    rx.P().Published.MatchOptions = cases[i].before;
    rx.SetMatches(cases[i].written);
    EXPECT_TRUE(rx.GetMatches() == cases[i].stored);
  }
}

TEST(SetMatches, ClearsNoCompileState) {
  Probe rx;
  rx.SetExpression("a");
  ASSERT_EQ(rx.ParseExpression(), 0);
  // Unlike a changed SetOptions, SetMatches leaves the parsed C++ expression compiled.
  rx.SetMatches(Ms({RC::MatchNotDotNewline}));
  EXPECT_TRUE(rx.P().Cpp.Compile.Compiled);
}

TEST(MatchAndFormatFlags, CarryTheComponentsValues) {
  Probe rx;
  rx.SetMatches(Ms({RC::MatchPartial, RC::MatchNotDotNewline}));
  // The two words differ only by 0x2000, which the true argument adds for MatchPartial.
  EXPECT_EQ(rx.P().MatchFlags(true), 0x2040u);
  EXPECT_EQ(rx.P().MatchFlags(false), 0x40u);
  rx.P().Published.MatchOptions = Ms({RC::MatchDefault, RC::MatchNotBeginningOfLine, RC::MatchNotEndOfBuffer,
                            RC::MatchShortest, RC::MatchNotNullString, RC::MatchContinuous});
  EXPECT_EQ(rx.P().MatchFlags(true), 0x1c09u);
  const std::pair<RC::FormatTypes, unsigned> formats[] = {
      {RC::FormatTypeAll, 0}, {RC::FormatTypeSed, 0x10000}, {RC::FormatTypePerl, 0x20000}};
  for (const auto& f : formats) {
    rx.SetFormatType(f.first);
    EXPECT_EQ(rx.P().FormatFlags(), f.second);
  }
}

// ---- Translation onto the engine ----

namespace {

namespace rc = boost::regex_constants;

// Starting from an empty set means the one syntax member is all SetOptions sees. The function
// returns the word CompileFlags builds from what SetOptions stored.
unsigned WordOf(RC::Options syntax) {
  Probe rx;
  rx.P().Published.ExpressionOptions = Opts({});
  rx.SetOptions(Opts({syntax}));
  return rx.P().CompileFlags();
}

// regex_match needs the whole text to match, so "a+" matching "a+" shows that + is read as a plain
// character.
bool Matches(unsigned word, const char* expression, const char* text) {
  boost::regex e(expression, RegexEngine::syntax_flags(word));
  return boost::regex_match(std::string(text), e);
}

// no_except makes a bad expression show in status() instead of throwing.
bool Compiles(unsigned word, const char* expression) {
  boost::regex e(expression, RegexEngine::syntax_flags(word) | rc::no_except);
  return e.status() == 0;
}

}  // namespace

TEST(SyntaxTranslation, EachSyntaxMemberBehavesAsItsSyntax) {
  typedef std::vector<RC::Options> Syntaxes;
  const Syntaxes basic{RC::Basic, RC::Sed}, ere{RC::Extended, RC::Egrep, RC::Awk}, perl{RC::Normal, RC::Perl};
  struct Case { Syntaxes syntaxes; const char* expression; const char* text; bool matches; };
  // Each case runs once for every syntax in its list. For example, under basic "\(ab\)\{2\}\1" is
  // ab twice and then group one's ab again, so it matches exactly "ababab".
  const Case cases[] = {
      // POSIX basic: \( \) group, \{ \} count, + is an ordinary character.
      {basic, "\\(ab\\)\\{2\\}\\1", "ababab", true},
      {basic, "a+", "a+", true},
      {basic, "(a)", "(a)", true},
      {basic, "a|b", "a|b", true},
      // grep: basic, with a line feed between alternatives.
      {{RC::UGrep}, "\\(x\\)\ny+", "y+", true},
      {{RC::UGrep}, "\\(x\\)\ny+", "x", true},
      // POSIX extended: bare operators; egrep adds the line feed alternation,
      // awk escapes in lists.
      {ere, "(ab){2}a+", "ababaa", true},
      {ere, "a|b", "b", true},
      {{RC::Egrep}, "a\nb", "b", true},
      {{RC::Extended, RC::Awk}, "a\nb", "b", false},
      {{RC::Awk}, "[\\]]x", "]x", true},
      {{RC::Extended, RC::Egrep}, "[\\]]x", "]x", false},
      // perl: extensions and escapes.
      {perl, "(?:ab)+\\d", "abab7", true},
      {perl, "[\\]]", "]", true},
      // emacs: \( \| \) with bare + and ?, no intervals or classes: "[[:alpha:]"
      // is a plain list followed by "]".
      {{RC::Emacs}, "\\(a\\|b\\)+c?", "abba", true},
      {{RC::Emacs}, "a{2}", "a{2}", true},
      {{RC::Emacs}, "[[:alpha:]]", "x", false},
      {{RC::Emacs}, "[[:alpha:]]", "a]", true},
  };
  for (const Case& c : cases) {
    for (RC::Options syntax : c.syntaxes) {
      SCOPED_TRACE(std::string(c.expression) + " on " + c.text + ", syntax " + std::to_string(static_cast<int>(syntax)));
      EXPECT_EQ(Matches(WordOf(syntax), c.expression, c.text), c.matches);
    }
  }
  // The POSIX extended syntaxes have no perl extensions.
  for (RC::Options syntax : ere) {
    SCOPED_TRACE(static_cast<int>(syntax));
    EXPECT_FALSE(Compiles(WordOf(syntax), "(?:a)"));
  }
}

TEST(SyntaxTranslation, SingleFeaturesKeepTheirMeaning) {
  const unsigned normal = WordOf(RC::Normal);
  EXPECT_TRUE(Matches(normal | RegexEngine::flag::icase, "ABC", "abc"));
  EXPECT_FALSE(Matches(normal, "ABC", "abc"));
  EXPECT_TRUE(Matches(normal | RegexEngine::flag::literal, "a+(b", "a+(b"));
  // Without use_except a bad expression is reported by its status.
  boost::regex quiet("(a", RegexEngine::syntax_flags(normal & ~RegexEngine::flag::use_except));
  EXPECT_EQ(quiet.status(), rc::error_paren);
  EXPECT_THROW(boost::regex("(a", RegexEngine::syntax_flags(normal)), boost::regex_error);
}

TEST(FlagTranslation, MatchBitsAreKeptAndFormatSyntaxesSwapped) {
  EXPECT_EQ(RegexEngine::match_flags(0x3fff), rc::match_not_bol | rc::match_not_eol | rc::match_not_bob |
                                                  rc::match_not_eob | rc::match_not_bow | rc::match_not_eow |
                                                  rc::match_not_dot_newline | rc::match_not_dot_null |
                                                  rc::match_any | rc::match_not_null | rc::match_continuous |
                                                  rc::match_partial);
  // The 0x20000 bit, which format_flags maps to format_perl, is dropped here, leaving only 0x40.
  EXPECT_EQ(RegexEngine::match_flags(0x20040), rc::match_not_dot_newline);
  EXPECT_EQ(RegexEngine::format_flags(0), rc::format_all);
  EXPECT_EQ(RegexEngine::format_flags(0x10000), rc::format_sed);
  EXPECT_EQ(RegexEngine::format_flags(0x20000), rc::format_perl);
  EXPECT_EQ(RegexEngine::format_flags(0x40000 | 0x80000 | 0x40),
            rc::format_all | rc::format_no_copy | rc::format_first_only | rc::match_not_dot_newline);

  // The three syntaxes read "&" and a conditional differently.
  boost::cmatch m;
  ASSERT_TRUE(boost::regex_search("xab", m, boost::regex("(a)(b)")));
  auto fmt = [&](unsigned word) {
    return m.format(std::string("&|$&|(?1yes:no)"), RegexEngine::format_flags(word));
  };
  // Group 1 matched "a". Sed replaces a bare & and leaves the "$"; perl reads only $&; word 0,
  // format_all, also reads the conditional and picks "yes".
  EXPECT_EQ(fmt(0x10000), "ab|$ab|(?1yes:no)");
  EXPECT_EQ(fmt(0x20000), "&|ab|(?1yes:no)");
  EXPECT_EQ(fmt(0), "&|ab|yes");
}
