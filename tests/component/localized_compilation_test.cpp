#include "ComponentProbe.h"
#include "RegularExpressionMessagesComponent.h"

#include <regex_mapping.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace RegexComponentTest;

namespace {

typedef RegexEngine::w32_regex_traits<char> Win32Traits;

// Compiles with locale DLLs; the process-wide catalogue state starts and ends
// empty so that the tests do not see each other's names.
class LocalizedCompilation : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_FALSE(dir.Path().empty());
    Reset();
  }
  void TearDown() override { Reset(); }
  static void Reset() { ResetCatalogues(); }
  // A path of 260 characters or more: the engine keeps its previous catalogue.
  std::string LongCopy(const std::string& dll) {
    std::string deep = dir.Path();
    while (deep.size() < 280) deep += "/" + std::string(50, 'l');
    std::filesystem::create_directories(deep);
    CopyTo(dll, deep + "/long.dll");
    return deep + "/long.dll";
  }
  // The engine left naming a library that has gone since: a component
  // compiled with a copy of it, and the copy was removed.
  void NameALibraryThatHasGone() {
    const std::string gone = dir / "gone.dll";
    CopyTo(TestDll("locale_msgs"), gone);
    {
      Probe earlier;
      earlier.SetLocaleDll(gone);
      earlier.SetExpression("x");
      ASSERT_EQ(earlier.ParseExpression(), 0);
    }
    std::filesystem::remove(gone);
  }
  TempDir dir;
};

}  // namespace

TEST_F(LocalizedCompilation, TheStandardLocaleModelReadsTheLocaleDll) {
  Probe rx;
  rx.SetLocaleDll(TestDll("locale_msgs"));
  rx.SetExpression("a%b");
  ASSERT_EQ(rx.ParseExpression(), 0);
  EXPECT_TRUE(boost::regex_match(std::string("b"), rx.P().Cpp.Expression));  // '%' alternates here
  EXPECT_EQ(rx.P().Texts.SpaceClassLetter, 's');
  EXPECT_EQ(*LastCppCatalogueName, TestDll("locale_msgs"));
  EXPECT_NE(dynamic_cast<const MessagesChar*>(&std::use_facet<std::messages<char>>(rx.P().Cpp.Expression.getloc())),
            nullptr);
  EXPECT_TRUE(ComponentTLSSlot->CurrentLocaleDllMap()->empty());  // every catalogue closed again

  rx.SetExpression("(a");
  EXPECT_EQ(rx.ParseExpression(), 8);
  EXPECT_EQ(rx.GetExpressionError(), AnsiString("Klammer ( offen"));

  // The C model reads no locale DLL.
  rx.SetLocaleModel(RC::LocaleModelC);
  rx.SetExpression("a%b");
  ASSERT_EQ(rx.ParseExpression(), 0);
  EXPECT_FALSE(boost::regex_match(std::string("b"), rx.P().C.Expression));
}

TEST_F(LocalizedCompilation, TheWin32LocaleModelReadsTheLocaleDll) {
  Probe rx;
  rx.SetLocaleModel(RC::LocaleModelWin32);
  rx.SetLocaleDll(TestDll("locale_msgs"));
  rx.SetExpression("a%b");
  ASSERT_EQ(rx.ParseExpression(), 0);
  EXPECT_TRUE(boost::regex_match(std::string("b"), rx.P().Win32.Expression));
  EXPECT_EQ(rx.P().Texts.SpaceClassLetter, 's');
  EXPECT_EQ(*LastWin32CatalogueName, TestDll("locale_msgs"));
  EXPECT_TRUE(LastCppCatalogueName->empty());
  rx.SetExpression("(a");
  EXPECT_EQ(rx.ParseExpression(), 8);
  EXPECT_EQ(rx.GetExpressionError(), AnsiString("Klammer ( offen"));

  // A second component with the same name finds it in use: no resolution.
  Probe second;
  second.SetLocaleModel(RC::LocaleModelWin32);
  second.SetLocaleDll(TestDll("locale_msgs"));
  second.SetExpression("a%b");
  ASSERT_EQ(second.ParseExpression(), 0);
  EXPECT_EQ(second.P().Texts.SpaceClassLetter, 0);
  EXPECT_TRUE(boost::regex_match(std::string("b"), second.P().Win32.Expression));
}

// A DLL whose space-class letter is 'q': the default split splits at blanks
// under every model, the first call after the DLL is read as every later one.
TEST_F(LocalizedCompilation, TheDefaultSplitSplitsAtBlanksWithTheLocaleDllsLetter) {
  for (auto model : {RC::LocaleModelCpp, RC::LocaleModelWin32, RC::LocaleModelC}) {
    SCOPED_TRACE(model);
    Reset();
    Probe rx;
    rx.SetLocaleModel(model);
    rx.SetLocaleDll(TestDll("traits_texts"));
    rx.SetStringToMatch("xqy z\tsq");
    for (int call = 0; call < 2; ++call) {
      SCOPED_TRACE(call);
      TStringList list;
      EXPECT_EQ(rx.Split(list), 3u);
      std::vector<std::string> pieces;
      for (int i = 0; i < list.Count(); ++i) pieces.push_back(list[i].str());
      EXPECT_EQ(pieces, (std::vector<std::string>{"xqy", "z", "sq"}));
      EXPECT_EQ(rx.GetExpression(), AnsiString());
    }
  }
}

// The DLL's text is the one of the status, also where 1.74 reports another
// code for it.
TEST_F(LocalizedCompilation, TheLocaleDllsTextFollowsTheStatus) {
  struct Case { const char* expression; int status; const char* text; };
  const Case cases[] = {{"(a", 8, "Klammer ( offen"}, {"a)", 16, "Klammer ) zu"}, {"[z-a]", 11, "Bereichsende"}};
  for (auto model : {RC::LocaleModelCpp, RC::LocaleModelWin32}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.expression) + " model " + std::to_string(model));
      Reset();  // each component reads the DLL itself
      Probe rx;
      rx.SetLocaleModel(model);
      rx.SetLocaleDll(TestDll("locale_msgs"));
      rx.SetExpression(c.expression);
      EXPECT_EQ(int(rx.ParseExpression()), c.status);
      EXPECT_EQ(rx.GetExpressionError().str(), c.text);
    }
  }
}

TEST_F(LocalizedCompilation, AWin32LocaleDllThatCannotBeLoadedGivesStatus20) {
  Probe rx;
  rx.SetLocaleModel(RC::LocaleModelWin32);
  rx.SetLocaleDll(TestDll("locale_msgs"));
  rx.SetExpression("(a)(b)");
  ASSERT_EQ(rx.ParseExpression(), 0);
  // The traits are handed a library that is not there any more; the
  // component's setting is the one in use, so nothing resolves it again.
  Win32Traits::set_message_catalogue(dir / "gone.dll");
  rx.SetExpression("(c)");
  EXPECT_EQ(rx.ParseExpression(), 20);
  EXPECT_EQ(rx.P().Win32.Compile.Message, "Locale-DLL fehlt: " + TestDll("locale_msgs") + ".");
  // The expression was not touched: the earlier program, no error text.
  EXPECT_TRUE(rx.GetExpressionError().IsEmpty());
  EXPECT_EQ(rx.NumberOfSubexpressions(), 2);
  EXPECT_EQ(rx.ParseExpression(), 20);
}

TEST_F(LocalizedCompilation, AnUnloadableLocaleDllIsNoFailure) {
  for (auto model : {RC::LocaleModelCpp, RC::LocaleModelWin32, RC::LocaleModelC}) {
    SCOPED_TRACE(model);
    Probe rx;
    rx.SetLocaleModel(model);
    rx.SetLocaleDll(dir / "nothing-here");
    rx.SetExpression("a|b");
    EXPECT_EQ(rx.ParseExpression(), 0);
    EXPECT_TRUE(rx.GetExpressionError().IsEmpty());
  }
  EXPECT_EQ(*LastCppCatalogueName, dir / "nothing-here");
  EXPECT_EQ(*LastWin32CatalogueName, dir / "nothing-here");
}

// The Win32-locale traits' tables are the process's: the last name spares
// the next component with it the resolution. A standard-locale expression
// takes its messages facet itself: each component resolves for its own.
TEST_F(LocalizedCompilation, TheLastNameSavesTheNextComponentsResolutionUnderTheWin32Model) {
  Probe first, second;
  for (Probe* rx : {&first, &second}) {
    rx->SetLocaleModel(RC::LocaleModelWin32);
    rx->SetLocaleDll(TestDll("locale_msgs"));
    rx->SetExpression("x");
  }
  ASSERT_EQ(first.ParseExpression(), 0);
  EXPECT_EQ(first.P().Texts.SpaceClassLetter, 's');
  ASSERT_EQ(second.ParseExpression(), 0);
  EXPECT_EQ(second.P().Texts.SpaceClassLetter, 0);  // not resolved: its texts stay

  Probe third, fourth;
  for (Probe* rx : {&third, &fourth}) {
    rx->SetLocaleDll(TestDll("locale_msgs"));
    rx->SetExpression("x");
    ASSERT_EQ(rx->ParseExpression(), 0);
    EXPECT_EQ(rx->P().Texts.SpaceClassLetter, 's');
  }
  // Once it took its DLL, the expression keeps it until a setting changes.
  fourth.P().Texts.SpaceClassLetter = 0;
  fourth.SetExpression("y");
  ASSERT_EQ(fourth.ParseExpression(), 0);
  EXPECT_EQ(fourth.P().Texts.SpaceClassLetter, 0);
  // A locale change resolves again even with the same name.
  fourth.SetExpressionLocale(std::locale::classic());
  ASSERT_EQ(fourth.ParseExpression(), 0);
  EXPECT_EQ(fourth.P().Texts.SpaceClassLetter, 's');
}

TEST_F(LocalizedCompilation, ACatalogueThatCannotBeOpenedGivesStatus20) {
  Probe rx;
  rx.SetExpression("(a)(b)");
  ASSERT_EQ(rx.ParseExpression(), 0);  // a program from before
  // The engine still names a library that has gone since; the new name is
  // too long for it, so the locale step opens the old one and fails.
  ASSERT_NO_FATAL_FAILURE(NameALibraryThatHasGone());
  const std::string longName = LongCopy(TestDll("locale_msgs"));
  rx.SetLocaleDll(longName);
  EXPECT_EQ(rx.ParseExpression(), 20);
  EXPECT_EQ(rx.P().Cpp.Compile.Message, "Unable to open the Locale DLL " + longName + ".");
  // The expression was not touched: it holds the earlier program.
  EXPECT_TRUE(rx.GetExpressionError().IsEmpty());
  EXPECT_EQ(rx.NumberOfSubexpressions(), 2);
  EXPECT_EQ(rx.ParseExpression(), 20);  // cached

  // The failed locale step is not retried until a setting changes again.
  rx.SetExpression("(c)");
  EXPECT_EQ(rx.ParseExpression(), 0);
  EXPECT_EQ(rx.NumberOfSubexpressions(), 1);
}

TEST_F(LocalizedCompilation, Status20WithoutAnEarlierProgramShowsTheMessage) {
  ASSERT_NO_FATAL_FAILURE(NameALibraryThatHasGone());
  Probe rx;
  rx.SetLocaleDll(LongCopy(TestDll("locale_msgs")));
  rx.SetExpression("(a)");
  EXPECT_EQ(rx.ParseExpression(), 20);
  EXPECT_EQ(rx.GetExpressionError().str().rfind("Unable to open the Locale DLL ", 0), 0u);
  EXPECT_EQ(rx.NumberOfSubexpressions(), -1);
}

TEST_F(LocalizedCompilation, AThreadLosesItsRecordWithItsLastComponent) {
  bool during = false, after = true;
  std::thread([&] {
    {
      Probe rx;
      rx.SetLocaleDll(TestDll("locale_msgs"));
      rx.SetExpression("x");
      EXPECT_EQ(rx.ParseExpression(), 0);
      during = ComponentTLSSlot->GetData() != nullptr;
    }
    after = ComponentTLSSlot->GetData() != nullptr;
  }).join();
  EXPECT_TRUE(during);
  EXPECT_FALSE(after);
}

TEST_F(LocalizedCompilation, ComponentsWithLocaleDllsCompileOnSeveralThreads) {
  const std::string names[] = {TestDll("locale_msgs"), TestDll("locale_bare"), ""};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 30; ++i) {
        Probe rx;
        const bool win32 = (t + i) % 2 == 0;
        if (win32) rx.SetLocaleModel(RC::LocaleModelWin32);
        rx.SetLocaleDll(names[(t + i) % 3]);
        if (i % 3 == 0) rx.SetExpressionLocale(std::locale::classic());
        rx.SetExpression(i % 4 ? "a%(b)" : "a%(b");
        const int expected = i % 4 ? 0 : 8;
        if (rx.ParseExpression() != expected) ++wrong;
        if (rx.NumberOfSubexpressions() != (expected ? -1 : 1)) ++wrong;
        if (expected) {
          if (rx.GetExpressionError().IsEmpty()) ++wrong;
          continue;
        }
        // Whatever DLL the traits hold at that moment, the program works.
        const bool matched = win32 ? boost::regex_search(std::string("a%b"), rx.P().Win32.Expression)
                                   : boost::regex_search(std::string("a%b"), rx.P().Cpp.Expression);
        if (!matched) ++wrong;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}
