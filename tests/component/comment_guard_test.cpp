// No expression may hang the compile: a (?#...) comment after a possessive
// repeat, which Boost 1.74's parser never returns from, compiles as the same
// expression without the comment. Each compile runs in a child process with
// a time limit, so that a hang fails the test instead of the suite.
#include "ComponentProbe.h"
#include "ChildProcess.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>


using namespace RegexComponentTest;

namespace {

const int kHung = -1;

// The value body returns in a child process, kHung when the child has not
// ended within the limit.
int InChild(const std::function<int()>& body) {
  const ChildOutcome o = RegexComponentTest::InChild(10, [&] { return std::to_string(body()); });
  return o.ended ? std::stoi(o.output) : kHung;
}

const char* const kTexts[] = {"", "b", "ab", "aab", "aaab", "aabb", "a b", "aa b", "x", "aax", "ab)", "a|b", "a\nb", "aa"};

// The compile status, or 99 when the expression does not search as the one
// written without its comments does.
int CompileAndCompare(RC::LocaleModels model, const std::string& expression, const std::string& equivalent) {
  Probe rx, plain;
  rx.SetLocaleModel(model);
  plain.SetLocaleModel(model);
  rx.SetExpression(expression.c_str());
  plain.SetExpression(equivalent.c_str());
  const int status = rx.ParseExpression();
  if (status != plain.ParseExpression()) return 98;
  if (status != 0) return status;
  for (const char* text : kTexts) {
    rx.SetStringToMatch(text);
    plain.SetStringToMatch(text);
    if (rx.Search() != plain.Search() || rx.MatchAll() != plain.MatchAll() || rx.Grep() != plain.Grep()) return 99;
  }
  return 0;
}

}  // namespace

TEST(CommentGuard, ACommentAfterAPossessiveRepeatCompilesAsTheExpressionWithoutIt) {
  struct Case { const char* expression; const char* equivalent; int status; };
  const Case cases[] = {
      {"a++(?#)b", "a++b", 0},
      {"a*+(?#)b", "a*+b", 0},
      {"a?+(?#)b", "a?+b", 0},
      {"a{2}+(?#)b", "a{2}+b", 0},
      {"a{2,}+(?#)b", "a{2,}+b", 0},
      {"a{1,2}+(?#note)b", "a{1,2}+b", 0},
      {"a{ 1 , 2 }+(?#)b", "a{ 1 , 2 }+b", 0},
      {"a*?+(?#)b", "a*?+b", 0},
      {"a{2}?+(?#)b", "a{2}?+b", 0},
      {"a++(?#)(?#x)b", "a++b", 0},
      {"(a++(?#)b)", "(a++b)", 0},
      {"(?:a)++(?#)b", "(?:a)++b", 0},
      {"[ab]++(?#)b", "[ab]++b", 0},
      {"\\w++(?#)\\s", "\\w++\\s", 0},
      {"a++(?#)|b", "a++|b", 0},
      {"a++(?#)$", "a++$", 0},
      {"a++(?#)^", "a++^", 0},
      {"a++(?#).", "a++.", 0},
      {"a++(?#)[b]", "a++[b]", 0},
      {"a++(?#c) b", "a++ b", 0},
      {"a++ (?#c)b", "a++ b", 0},
      {"(?x)a++ (?#c) b", "(?x)a++ b", 0},
      {"(?x)a++ (?#c) (?#d) b", "(?x)a++ b", 0},
      {"(?x: a++ (?#c) b )", "(?x: a++ b )", 0},
      {"a++(?#)(b)", "a++(b)", 0},
      {"a++(?#)", "a++", 0},
      {"a++(?#", "a++", 0},
      {"a++(?#))", "a++)", 16},
      {"a++(?#)*", "a++*", 13},
      {"a++(?#)?", "a++?", 13},
      {"a++(?#){2}", "a++{2}", 13},
      // Not after a possessive repeat, or no comment at all: left as written.
      {"a+(?#)b", "a+b", 0},
      {"a+?(?#)b", "a+?b", 0},
      {"\\++(?#)b", "\\++b", 0},
      {"[a++(?#)b]", "[a++(?#)b]", 0},
      {"[]a++(?#)b]", "[]a++(?#)b]", 0},
      {"[[:alpha:]++(?#)b]", "[[:alpha:]++(?#)b]", 0},
      {"\\Qa++(?#)b\\E", "\\Qa++(?#)b\\E", 0},
      {"(?x)a # a++(?#)b\n", "(?x)a # a++(?#)b\n", 0},
      {"x{a}+(?#)b", "x{a}+b", 0},
  };
  for (auto model : {RC::LocaleModelCpp, RC::LocaleModelWin32, RC::LocaleModelC}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.expression) + " model " + std::to_string(model));
      EXPECT_EQ(InChild([&] { return CompileAndCompare(model, c.expression, c.equivalent); }), c.status);
    }
  }
}

// Other syntaxes have neither possessive repeats nor comments; a literal
// expression is its characters.
TEST(CommentGuard, OtherSyntaxesKeepTheTextAsItIs) {
  const RC::OptionsSet sets[] = {DefaultOptions() + Opts({RC::Extended}), DefaultOptions() + Opts({RC::Basic}),
                                 DefaultOptions() + Opts({RC::Literals})};
  for (const auto& options : sets) {
    const int status = InChild([&] {
      Probe rx;
      rx.SetOptions(options);
      rx.SetExpression("a++(?#)b");
      return int(rx.ParseExpression());
    });
    EXPECT_NE(status, kHung);
  }
  Probe literal;
  literal.SetOptions(DefaultOptions() + Opts({RC::Literals}));
  literal.SetExpression("a++(?#)b");
  literal.SetStringToMatch("a++(?#)b");
  EXPECT_TRUE(literal.MatchAll());
}
