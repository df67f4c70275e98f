// Reused compiles must answer exactly as fresh ones: a component that goes
// back and forth between expressions, options and locale states is compared
// with a new component (which has compiled nothing before) at every step.
#include "ComponentProbe.h"

#include <regex_mapping.hpp>

#include <gtest/gtest.h>

#include <clocale>
#include <functional>
#include <string>
#include <vector>

using namespace RegexComponentTest;

namespace {

struct Answers {
  int status;
  std::string error;
  std::int32_t groups;
  bool whole;
  bool found;
  bool operator==(const Answers& o) const {
    return status == o.status && error == o.error && groups == o.groups && whole == o.whole && found == o.found;
  }
};

std::ostream& operator<<(std::ostream& out, const Answers& a) {
  return out << "{status " << a.status << ", '" << a.error << "', groups " << a.groups << ", whole " << a.whole
             << ", found " << a.found << "}";
}

Answers Ask(RC& rx, const std::string& expression, const std::string& text) {
  rx.SetExpression(expression.c_str());
  rx.SetStringToMatch(text.c_str());
  Answers a;
  a.status = rx.ParseExpression();
  a.error = rx.GetExpressionError().str();
  a.groups = rx.NumberOfSubexpressions();
  a.whole = rx.MatchAll();
  a.found = rx.Search();
  return a;
}

// What a component that compiles text for the first time answers.
Answers Fresh(const std::function<void(RC&)>& setUp, const std::string& expression, const std::string& text) {
  Probe fresh;
  setUp(fresh);
  return Ask(fresh, expression, text);
}

class CompileCache : public ::testing::Test {
protected:
  void TearDown() override {
    ResetCatalogues();
    std::setlocale(LC_ALL, "C");
  }
};

}  // namespace

TEST_F(CompileCache, ExpressionsTakenAgainAnswerAsFreshCompiles) {
  struct Case { std::string expression, text; };
  const Case cases[] = {
      {"(a)(b)", "ab"}, {"(a", "a"},     {"a{2", "aa"},      {"[[:nope:]]", "x"},   {"x", "yx"},
      {"", "x"},        {"a\\", "a"},    {"(?:a|b)+(c)", "abc"}, {"[z-a]", "a"},    {"(a)(b)", "zab"},
  };
  for (auto model : {RC::LocaleModelCpp, RC::LocaleModelWin32, RC::LocaleModelC}) {
    SCOPED_TRACE(model);
    const auto setUp = [model](RC& rx) { rx.SetLocaleModel(model); };
    Probe rx;
    setUp(rx);
    for (int round = 0; round < 3; ++round) {
      for (const auto& c : cases) {
        SCOPED_TRACE(c.expression + " on " + c.text);
        EXPECT_EQ(Ask(rx, c.expression, c.text), Fresh(setUp, c.expression, c.text));
      }
    }
  }
}

TEST_F(CompileCache, TheSameTextUnderOtherOptionsCompilesAnew) {
  Probe rx;
  const RC::OptionsSet caseless = DefaultOptions() + Opts({RC::CaseInsensitive});
  for (int round = 0; round < 3; ++round) {
    rx.SetOptions(DefaultOptions());
    EXPECT_FALSE(Ask(rx, "abc", "ABC").whole);
    rx.SetOptions(caseless);
    EXPECT_TRUE(Ask(rx, "abc", "ABC").whole);
    rx.SetOptions(DefaultOptions() - Opts({RC::Normal}) + Opts({RC::Perl}));
    EXPECT_EQ(Ask(rx, "a(?=b)", "ab").status, 0);
    rx.SetOptions(Opts({RC::Basic}));
    EXPECT_FALSE(Ask(rx, "a(?=b)", "ab").found);
  }
}

TEST_F(CompileCache, ALocaleDllChangeCompilesAnew) {
  // With this DLL '%' alternates; without it '%' is itself.
  for (auto model : {RC::LocaleModelCpp, RC::LocaleModelWin32}) {
    SCOPED_TRACE(model);
    Probe rx, other;
    rx.SetLocaleModel(model);
    other.SetLocaleModel(model);
    for (int round = 0; round < 3; ++round) {
      rx.SetLocaleDll("");
      EXPECT_FALSE(Ask(rx, "a%b", "b").whole);
      EXPECT_EQ(Ask(rx, "(a", "a").error, Fresh([model](RC& c) { c.SetLocaleModel(model); }, "(a", "a").error);
      rx.SetLocaleDll(TestDll("locale_msgs").c_str());
      EXPECT_TRUE(Ask(rx, "a%b", "b").whole);
      EXPECT_EQ(Ask(rx, "(a", "a").error, "Klammer ( offen");
      // Another component switches the process-wide catalogue meanwhile.
      EXPECT_FALSE(Ask(other, "a%b", "b").whole);
      EXPECT_TRUE(Ask(rx, "a%b", "b").whole);
    }
  }
}

TEST_F(CompileCache, TheCLibrarysLocaleIsPartOfTheCompile) {
  // Ranges follow the C library's collation when the options ask for it. A
  // locale change alone compiles nothing; the next compile of the same text
  // must not take the one made under the other locale.
  Probe rx;
  rx.SetLocaleModel(RC::LocaleModelC);
  rx.SetOptions(Opts({RC::CharacterClasses, RC::Intervals, RC::BackReferences, RC::Extended}));
  ASSERT_FALSE(rx.GetOptions().Contains(RC::NoLocaleSpecificCollation));
  for (int round = 0; round < 3; ++round) {
    ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
    EXPECT_FALSE(Ask(rx, "[a-c]", "B").whole);
    Ask(rx, "x", "x");
    ASSERT_NE(std::setlocale(LC_ALL, "en_US.UTF-8"), nullptr);
    EXPECT_TRUE(Ask(rx, "[a-c]", "B").whole);
    Ask(rx, "x", "x");
  }
}

TEST_F(CompileCache, MoreExpressionsThanItKeepsStillAnswerRight) {
  Probe rx;
  for (int round = 0; round < 2; ++round) {
    for (int n = 1; n <= 50; ++n) {
      SCOPED_TRACE(n);
      const std::string expression = "a{" + std::to_string(n) + "}";
      EXPECT_TRUE(Ask(rx, expression, std::string(static_cast<std::size_t>(n), 'a')).whole);
      EXPECT_FALSE(Ask(rx, expression, std::string(static_cast<std::size_t>(n) + 1, 'a')).whole);
    }
  }
  EXPECT_LE(rx.P().Cpp.Cache.size(), RegexEngine::expression_cache<boost::regex>::capacity);
}
