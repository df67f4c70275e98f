#include "ComponentProbe.h"

#include <regex_mapping.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace RegexComponentTest;

namespace {
const RC::LocaleModels kModels[] = {RC::LocaleModelCpp, RC::LocaleModelWin32, RC::LocaleModelC};

std::string EngineText(int code) {
  return boost::regex_error(static_cast<boost::regex_constants::error_type>(code)).what();
}
}  // namespace

TEST(Compilation, EmptyExpressionReportsOneAndStoresNothing) {
  for (auto model : kModels) {
    SCOPED_TRACE(model);
    Probe rx;
    rx.SetLocaleModel(model);
    EXPECT_EQ(rx.ParseExpression(), 1);
    EXPECT_EQ(rx.GetExpressionError(), AnsiString("Empty expression"));
    EXPECT_EQ(rx.NumberOfSubexpressions(), 0);
    EXPECT_FALSE(rx.P().CurrentRexCompile().Compiled);
    rx.P().LocalizedEmptyExpressionText = "leer";
    EXPECT_EQ(rx.GetExpressionError(), AnsiString("leer"));
    rx.SetExpression("(a)(b)");
    EXPECT_EQ(rx.ParseExpression(), 0);
    EXPECT_EQ(rx.NumberOfSubexpressions(), 2);
    EXPECT_TRUE(rx.GetExpressionError().IsEmpty());
  }
}

TEST(Compilation, ARejectedExpressionIsCachedWithItsCodeAndText) {
  struct Case {
    const char* expression;
    int status;
  };
  const Case cases[] = {{"(a", 8}, {"[a", 7}, {"*a", 13}, {"a{2,1}", 10}, {"\\", 5}, {"[[:nope:]]", 4}};
  for (auto model : kModels) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.expression) + " model " + std::to_string(model));
      Probe rx;
      rx.SetLocaleModel(model);
      rx.SetExpression(c.expression);
      EXPECT_EQ(int(rx.ParseExpression()), c.status);
      EXPECT_EQ(rx.GetExpressionError(), AnsiString(EngineText(c.status)));
      EXPECT_EQ(rx.NumberOfSubexpressions(), -1);
      // The second call answers from the cache, whatever the expression now holds.
      rx.P().CExpression.assign("x");
      rx.P().CppExpression.assign("x");
      EXPECT_EQ(int(rx.ParseExpression()), c.status);
    }
  }
}

TEST(Compilation, StatusCodesAreRemappedOnEveryReturn) {
  Probe rx;
  // Nesting beyond the engine's limit: "too big".
  rx.SetExpression(std::string(500, '(') + "a" + std::string(500, ')'));
  EXPECT_EQ(rx.ParseExpression(), 18);
  EXPECT_EQ(rx.P().CppCompile.Code, 15);
  EXPECT_EQ(rx.ParseExpression(), 18);
  EXPECT_FALSE(rx.GetExpressionError().IsEmpty());
  const std::pair<int, int> map[] = {{0, 0}, {1, 1}, {8, 8}, {14, 14}, {15, 18}, {16, 16}, {17, 17}, {18, 19}, {20, 20}};
  for (const auto& m : map) EXPECT_EQ(rx.P().MapParseResult(m.first), m.second);
}

TEST(Compilation, EngineErrorCodesMapByMeaning) {
  namespace rc = boost::regex_constants;
  for (int code = 0; code <= 17; ++code) EXPECT_EQ(RegexEngine::error_code(code), code);
  EXPECT_EQ(RegexEngine::error_code(rc::error_complexity), 15);
  EXPECT_EQ(RegexEngine::error_code(rc::error_stack), 12);
  EXPECT_EQ(RegexEngine::error_code(rc::error_perl_extension), 2);
  EXPECT_EQ(RegexEngine::error_code(rc::error_unknown), 18);
  Probe rx;
  rx.SetExpression("(?<");  // a broken perl extension
  EXPECT_EQ(rx.ParseExpression(), 2);
}

TEST(Compilation, EachModelKeepsItsOwnResult) {
  Probe rx;
  rx.SetExpression("(a)");
  EXPECT_EQ(rx.ParseExpression(), 0);
  rx.SetLocaleModel(RC::LocaleModelWin32);
  EXPECT_FALSE(rx.P().Win32Compile.Compiled);
  EXPECT_EQ(rx.NumberOfSubexpressions(), 1);  // the non-constant form compiles
  EXPECT_TRUE(rx.P().Win32Compile.Compiled);
  EXPECT_EQ(rx.P().Win32Expression.mark_count(), 1u);
  rx.SetLocaleModel(RC::LocaleModelC);
  EXPECT_EQ(rx.ParseExpression(), 0);
  rx.SetLocaleModel(RC::LocaleModelCpp);
  rx.P().CppCompile.Code = 9;  // the cached code is returned without compiling
  EXPECT_EQ(rx.ParseExpression(), 9);
  rx.SetLocaleModel(RC::LocaleModelWin32);
  rx.P().Win32Compile.Code = 15;
  EXPECT_EQ(rx.ParseExpression(), 18);
}

TEST(Compilation, ConstantNumberOfSubexpressionsDoesNotCompile) {
  Probe rx;
  rx.SetExpression("(a)(b)(c)");
  const Probe& view = rx;
  EXPECT_EQ(view.NumberOfSubexpressions(), 0);
  EXPECT_EQ(rx.NumberOfSubexpressions(), 3);
  EXPECT_EQ(view.NumberOfSubexpressions(), 3);
}

TEST(Compilation, ALaterSuccessKeepsTheOldMessageButHidesIt) {
  Probe rx;
  rx.SetExpression("(a");
  ASSERT_EQ(rx.ParseExpression(), 8);
  rx.SetExpression("a");
  ASSERT_EQ(rx.ParseExpression(), 0);
  EXPECT_FALSE(rx.P().CppCompile.Message.empty());
  EXPECT_TRUE(rx.GetExpressionError().IsEmpty());
}

TEST(Compilation, TheStandardLocaleModelTakesExpressionLocale) {
  Probe rx;
  rx.SetExpression("a");
  auto* ctype = new std::ctype<char>();
  const std::locale own(std::locale::classic(), ctype);
  rx.SetExpressionLocale(own);
  EXPECT_EQ(rx.ParseExpression(), 0);
  EXPECT_FALSE(rx.P().LocaleChanged);
  const std::locale taken = rx.P().CppExpression.getloc();
  EXPECT_EQ(&std::use_facet<std::ctype<char>>(taken), ctype);
  // No locale DLL: the locale is taken as it is, without a messages facet of ours.
  EXPECT_EQ(&std::use_facet<std::messages<char>>(taken), &std::use_facet<std::messages<char>>(own));
}

TEST(Compilation, CaseInsensitiveAndLiteralReachTheEngine) {
  Probe rx;
  rx.SetOptions(DefaultOptions() + Opts({RC::CaseInsensitive}));
  rx.SetExpression("ABC");
  ASSERT_EQ(rx.ParseExpression(), 0);
  EXPECT_TRUE(boost::regex_match(std::string("abc"), rx.P().CppExpression));
}

// Compiles run side by side on many components and threads; the sanitizer
// build checks the locks and the per-thread state.
TEST(Compilation, ComponentsCompileOnSeveralThreadsAtOnce) {
  for (auto model : kModels) {
    SCOPED_TRACE(model);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < 40; ++i) {
          Probe rx;
          rx.SetLocaleModel(model);
          rx.SetExpressionLocale(std::locale::classic());
          const int groups = (t + i) % 4;
          std::string e;
          for (int g = 0; g < groups; ++g) e += "(x" + std::to_string(g) + ")";
          rx.SetExpression(e + (i % 5 == 0 ? "(" : "y"));
          const int expected = i % 5 == 0 ? 8 : 0;
          if (rx.ParseExpression() != expected) ++wrong;
          if (rx.NumberOfSubexpressions() != (expected ? -1 : groups)) ++wrong;
        }
      });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
  }
}
