/*
 * Checks what ParseExpression reports under each of the three locale models: the status, the error
 * text and the subexpression count, for empty, rejected, too-deep and valid expressions. Each
 * model keeps its own compile record (Compiled, Code, Message, Expression), reached through Probe,
 * and later calls answer from that record. Several tests therefore write into the record directly
 * to show that no recompile happens. Statuses are checked against the engine's codes through
 * status_of_code and text_code, and texts against the engine's own regex_error text. The last
 * tests cover the expression locale, options that reach the engine, equivalence classes under the
 * C locale and compiles run at the same time.
 */
#include "ComponentProbe.h"
#include "locale_guards.h"

#include <regex_mapping.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace RegexComponentTest;

namespace {
const RC::LocaleModels kModels[] = {RC::LocaleModelCpp, RC::LocaleModelWin32, RC::LocaleModelC};

// The engine's message for a code. The std::string is built before the temporary regex_error dies,
// so what() is read while it is still valid.
std::string EngineText(int code) {
  return boost::regex_error(static_cast<boost::regex_constants::error_type>(code)).what();
}
}  // namespace

// Status 1 with count 0 and nothing compiled. The same component then compiles "(a)(b)" to status
// 0 and count 2, with an empty error.
TEST(Compilation, EmptyExpressionReportsOneAndStoresNothing) {
  for (auto model : kModels) {
    SCOPED_TRACE(model);
    Probe rx;
    rx.SetLocaleModel(model);
    EXPECT_EQ(rx.ParseExpression(), 1);
    EXPECT_EQ(rx.GetExpressionError(), AnsiString("Empty expression"));
    EXPECT_EQ(rx.NumberOfSubexpressions(), 0);
    EXPECT_FALSE(rx.P().CurrentRexCompile().Compiled);
    // The text is read when GetExpressionError is called, so changing it after the parse changes
    // the answer.
    rx.P().Texts.LocalizedEmptyExpressionText = "leer";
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
      // A rejected expression counts -1, unlike the 0 of an empty one.
      EXPECT_EQ(rx.NumberOfSubexpressions(), -1);
      // The second call answers from the cache, whatever the expression now holds.
      rx.P().C.Expression.assign("x");
      // Both engine objects now hold a valid "x", yet the status stays c.status, so it comes from
      // the stored code.
      rx.P().Cpp.Expression.assign("x");
      EXPECT_EQ(int(rx.ParseExpression()), c.status);
    }
  }
}

TEST(Compilation, TooBigIsStoredAndReturnedAsEighteen) {
  Probe rx;
  // Nesting beyond the engine's limit: "too big".
  rx.SetExpression(std::string(500, '(') + "a" + std::string(500, ')'));
  // Repeated calls keep 18, and the code sits in the Cpp record, which is the default model's
  // record here.
  EXPECT_EQ(rx.ParseExpression(), 18);
  EXPECT_EQ(rx.P().Cpp.Compile.Code, 18);
  EXPECT_EQ(rx.ParseExpression(), 18);
  EXPECT_EQ(rx.GetExpressionError(), AnsiString(EngineText(boost::regex_constants::error_size)));
}

TEST(Compilation, EngineCodesMapByMeaning) {
  namespace rc = boost::regex_constants;
  // Every engine code from error_bad_pattern to error_empty maps to itself, except error_size.
  for (int code = rc::error_bad_pattern; code <= rc::error_empty; ++code) {
    if (code == rc::error_size) continue;
    EXPECT_EQ(RegexEngine::status_of_code(code), code);
  }
  // Codes outside that identity run: error_size and error_complexity both give 18, error_stack 12,
  // error_perl_extension 2, and error_unknown and an unknown 99 give 19.
  const std::pair<int, int> byMeaning[] = {{rc::error_ok, 0},         {rc::error_size, 18},
                                           {rc::error_complexity, 18}, {rc::error_stack, 12},
                                           {rc::error_perl_extension, 2}, {rc::error_unknown, 19},
                                           {99, 19}};
  for (const auto& m : byMeaning) EXPECT_EQ(RegexEngine::status_of_code(m.first), m.second) << m.first;
  // Each status's text is the engine's text of a code of the same meaning.
  for (int s = 2; s <= 19; ++s) {
    if (s == 15) continue;
    const auto status = static_cast<RegexEngine::status::compile_status>(s);
    // Round trip: the code text_code picks for status s must map back to s. Status 15 is left out
    // of this check.
    EXPECT_EQ(RegexEngine::status_of_code(RegexEngine::text_code(status)), s);
  }
}

// The statuses by what went wrong, against what 1.74 reports for each: it
// gives one code to an unmatched ")" and an unmatched "(", to a reversed
// range and a bad class name, to a bad hexadecimal escape and a bad interval,
// and reports a trailing backslash of the basic syntaxes as an unmatched "(".
TEST(Compilation, StatusesFollowTheMeaningOfTheFailure) {
  const RC::OptionsSet perl = DefaultOptions();
  const RC::OptionsSet basic = DefaultOptions() + Opts({RC::Basic});
  const RC::OptionsSet extended = DefaultOptions() + Opts({RC::Extended});
  const RC::OptionsSet emacs = DefaultOptions() + Opts({RC::Emacs});
  struct Case { const char* expression; const RC::OptionsSet* options; int status; };
  // The same text can fail alike under two syntaxes: "a\\" gives 5 under perl and basic, and
  // "[z-a]" gives 11 under both.
  const Case cases[] = {
      {"(?<", &perl, 2},         {"(?<=a+)b", &perl, 2},     {"[[.foo.]]", &perl, 3},
      {"[[:foo:]]", &perl, 4},   {"\\p{foo}", &perl, 4},     {"\\p]", &perl, 4},
      {"a\\", &perl, 5},         {"a\\", &basic, 5},         {"\\(a\\", &basic, 5},
      {"\\x{ZZ}", &perl, 5},     {"(a)\\2", &perl, 6},       {"[a", &perl, 7},
      {"(a", &perl, 8},          {"(?i", &perl, 8},          {"\\(a", &basic, 8},
      {"a{1,2", &extended, 9},   {"a\\{1", &basic, 9},       {"a{2,1}", &perl, 10},
      {"a\\{2,1\\}", &basic, 10}, {"[z-a]", &perl, 11},       {"[[.z.]-a]", &perl, 11},
      {"[z-a]", &basic, 11},     {"[[:alpha:]-z]", &perl, 11}, {"[\\w-a]", &perl, 11},
      {"*a", &perl, 13},         {"a**", &perl, 13},         {"a)", &perl, 16},
      {"(a))", &perl, 16},       {"a)b", &extended, 16},     {"a\\)", &basic, 16},
      {"\\|a", &emacs, 17},
  };
  for (auto model : kModels) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.expression) + " model " + std::to_string(model));
      Probe rx;
      rx.SetLocaleModel(model);
      rx.SetOptions(*c.options);
      rx.SetExpression(c.expression);
      EXPECT_EQ(int(rx.ParseExpression()), c.status);
      const auto status = static_cast<RegexEngine::status::compile_status>(c.status);
      // The message is the engine's text for the code text_code picks for the status, not for the
      // status number read as a code.
      EXPECT_EQ(rx.GetExpressionError(), AnsiString(EngineText(RegexEngine::text_code(status))));
      EXPECT_EQ(int(rx.ParseExpression()), c.status);  // from the cache
    }
  }
}

TEST(Compilation, EachModelKeepsItsOwnResult) {
  Probe rx;
  rx.SetExpression("(a)");
  EXPECT_EQ(rx.ParseExpression(), 0);
  // Switching models does not compile: Win32's record stays uncompiled until the non-const
  // NumberOfSubexpressions below compiles it.
  rx.SetLocaleModel(RC::LocaleModelWin32);
  EXPECT_FALSE(rx.P().Win32.Compile.Compiled);
  EXPECT_EQ(rx.NumberOfSubexpressions(), 1);  // the non-constant form compiles
  EXPECT_TRUE(rx.P().Win32.Compile.Compiled);
  EXPECT_EQ(rx.P().Win32.Expression.mark_count(), 1u);
  rx.SetLocaleModel(RC::LocaleModelC);
  EXPECT_EQ(rx.ParseExpression(), 0);
  rx.SetLocaleModel(RC::LocaleModelCpp);
  // A code written into a model's record is returned as it is, and each model answers from its own
  // record after switches; Cpp gives 9 and Win32 gives 18.
  rx.P().Cpp.Compile.Code = 9;  // the cached code is returned without compiling
  EXPECT_EQ(rx.ParseExpression(), 9);
  rx.SetLocaleModel(RC::LocaleModelWin32);
  rx.P().Win32.Compile.Code = 18;
  EXPECT_EQ(rx.ParseExpression(), 18);
}

TEST(Compilation, ConstantNumberOfSubexpressionsDoesNotCompile) {
  Probe rx;
  rx.SetExpression("(a)(b)(c)");
  // Through the const reference the count is only read: 0 before any compile, then the stored 3
  // once the non-const call has compiled.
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
  // The old message survives the success, so GetExpressionError must decide on the status, not on
  // whether a message is present.
  EXPECT_FALSE(rx.P().Cpp.Compile.Message.empty());
  EXPECT_TRUE(rx.GetExpressionError().IsEmpty());
}

TEST(Compilation, TheStandardLocaleModelTakesExpressionLocale) {
  Probe rx;
  rx.SetExpression("a");
  // The facet is built with a reference count of 0, so the locale that takes it owns it and
  // deletes it.
  auto* ctype = new std::ctype<char>();
  const std::locale own(std::locale::classic(), ctype);
  rx.SetExpressionLocale(own);
  EXPECT_EQ(rx.ParseExpression(), 0);
  EXPECT_FALSE(rx.P().Cpp.LocaleChanged);
  const std::locale taken = rx.P().Cpp.Expression.getloc();
  // The compiled expression holds this very ctype facet, not a copy from another locale.
  EXPECT_EQ(&std::use_facet<std::ctype<char>>(taken), ctype);
  // No locale DLL: the locale is taken as it is, without a messages facet of ours.
  EXPECT_EQ(&std::use_facet<std::messages<char>>(taken), &std::use_facet<std::messages<char>>(own));
}

TEST(Compilation, CaseInsensitiveAndLiteralReachTheEngine) {
  Probe rx;
  rx.SetOptions(DefaultOptions() + Opts({RC::CaseInsensitive}));
  rx.SetExpression("ABC");
  ASSERT_EQ(rx.ParseExpression(), 0);
  EXPECT_TRUE(boost::regex_match(std::string("abc"), rx.P().Cpp.Expression));
  // Literals alone replace the defaults; "." then matches only itself, as the two checks below
  // show.
  rx.SetOptions(Opts({RC::Literals}));
  rx.SetExpression("a.c");
  ASSERT_EQ(rx.ParseExpression(), 0);
  EXPECT_TRUE(boost::regex_match(std::string("a.c"), rx.P().Cpp.Expression));
  EXPECT_FALSE(boost::regex_match(std::string("abc"), rx.P().Cpp.Expression));
}

// Under the C locale, as on a bare machine: every model takes A as a member
// of a's equivalence class, and b as none.
TEST(Compilation, EquivalenceClassesUnderTheCLocaleInEveryModel) {
  UserLocaleGuard user("C");
  for (auto model : kModels) {
    SCOPED_TRACE(model);
    Probe rx;
    rx.SetLocaleModel(model);
    rx.SetOptions(Opts({RC::Basic}));
    rx.SetExpression("[[=a=]]");
    for (const char* text : {"a", "A", "b"}) {
      rx.SetStringToMatch(text);
      // Expected: "a" and "A" match, "b" does not.
      EXPECT_EQ(rx.MatchAll(), *text != 'b') << text;
    }
  }
}

// Compiles run side by side on many components and threads; the sanitizer
// build checks the locks and the per-thread state.
TEST(Compilation, ComponentsCompileOnSeveralThreadsAtOnce) {
  for (auto model : kModels) {
    SCOPED_TRACE(model);
    // Threads only count failures; the single check runs on the main thread after every join.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < 40; ++i) {
          Probe rx;
          rx.SetLocaleModel(model);
          rx.SetExpressionLocale(std::locale::classic());
          // groups cycles through 0 to 3 by thread and iteration, so different expressions compile
          // at the same time.
          const int groups = (t + i) % 4;
          std::string e;
          for (int g = 0; g < groups; ++g) e += "(x" + std::to_string(g) + ")";
          rx.SetExpression(e + (i % 5 == 0 ? "(" : "y"));
          // Every fifth iteration ends in an unmatched "(", expecting status 8 and count -1; the
          // rest end in "y", expecting 0 and a count equal to groups.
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
