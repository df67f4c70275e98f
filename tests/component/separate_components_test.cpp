// Components with different locale DLLs in one process: each gives the
// answers it gives alone, whatever another one compiled before it, on one
// thread and on two at once. The two test DLLs read "x%y&z" differently:
// locale_msgs as x | y&z, locale_zero as x%y | z; locale_zero also names
// '1' the digit zero, which no format may read for another component.
#include "ComponentProbe.h"
#include "StringOpsRecorder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace RegexComponentTest {
namespace {

struct Dll {
  const char* name;
  bool matchesX, matchesZ;  // MatchAll of "x%y&z" over "x", over "z"
  std::uint32_t grepCount;  // its matches in "x z z"
};
const Dll kDlls[2] = {{"locale_msgs", true, false, 1}, {"locale_zero", false, true, 2}};

class SeparateComponents : public ::testing::Test {
protected:
  void SetUp() override { ResetCatalogues(); }
  void TearDown() override { ResetCatalogues(); }
  // body(i, rx) for a component of each DLL, set up by setup(i, rx): taking
  // turns on this thread, then each on a thread of its own at the same time
  // (where its component is made and destroyed, so that the thread's record
  // goes with it).
  template <class Setup, class Body>
  static void InTurnsThenAtOnce(int turns, int atOnce, Setup setup, Body body) {
    {
      Probe rx[2];
      for (int i = 0; i < 2; ++i) setup(i, rx[i]);
      for (int n = 0; n < turns; ++n)
        for (int i = 0; i < 2; ++i) body(i, rx[i]);
    }
    auto side = [&](int i) {
      Probe rx;
      setup(i, rx);
      for (int n = 0; n < atOnce; ++n) body(i, rx);
    };
    std::thread first(side, 0);
    side(1);
    first.join();
  }
};

TEST_F(SeparateComponents, AWin32FileSearchReadsItsOwnLocaleDll) {
  TempDir own[2];
  for (int i = 0; i < 2; ++i) WriteBytes(own[i] / "a.txt", "x z z");
  InTurnsThenAtOnce(
      3, 300,
      [&](int i, Probe& rx) {
        rx.SetLocaleModel(RC::LocaleModelWin32);
        rx.SetLocaleDll(TestDll(kDlls[i].name));
        rx.SetExpression("x%y&z");
        rx.SetFilesToMatch(AnsiString(own[i] / "*.txt"));
      },
      [&](int i, Probe& rx) {
        EXPECT_EQ(rx.GrepFiles(), kDlls[i].grepCount) << kDlls[i].name;
        rx.SetStringToMatch("x");
        EXPECT_EQ(rx.MatchAll(), kDlls[i].matchesX) << kDlls[i].name;
      });
}

// Merge without a handler, Merge with one (through Format) and the
// replacements of ChangeFiles all read "$1" as group 1.
TEST_F(SeparateComponents, FormatsReadNoOtherComponentsDigits) {
  TempDir own[2];
  InTurnsThenAtOnce(
      3, 200,
      [&](int i, Probe& rx) {
        rx.SetLocaleModel(RC::LocaleModelWin32);
        rx.SetLocaleDll(TestDll(kDlls[i].name));
        rx.SetExpression("(b)(c)");
        rx.SetFormatString("[$1]");
        rx.SetMergeCopy(true);
        rx.SetStringToMatch("abcd");
        rx.SetFilesToMatch(AnsiString(own[i] / "*.txt"));
      },
      [&](int i, Probe& rx) {
        SCOPED_TRACE(kDlls[i].name);
        AnsiString merged;
        rx.SetOnMerging(GreppingEvent());
        rx.Merge(merged);
        EXPECT_EQ(merged.str(), "a[b]d");
        Recorder handler;
        rx.SetOnMerging(handler.Grepping());
        rx.Merge(merged);
        EXPECT_EQ(merged.str(), "a[b]d");
        WriteBytes(own[i] / "a.txt", "abcd");
        EXPECT_EQ(rx.ChangeFiles(), 1);
        EXPECT_EQ(ReadBytes(own[i] / "a.txt"), "a[b]d");
      });
}

// A standard-locale expression's messages facet is its own: a component
// whose DLL is the one used last in the process takes it all the same, and
// so do a copy and a component assigned from it.
TEST_F(SeparateComponents, EveryStandardLocaleExpressionTakesItsOwnLocaleDll) {
  InTurnsThenAtOnce(
      3, 100, [&](int i, Probe& rx) { rx.SetLocaleDll(TestDll(kDlls[i].name)); },
      [&](int i, Probe& first) {
        SCOPED_TRACE(kDlls[i].name);
        first.SetExpression("x%y&z");
        Probe fresh;
        fresh.SetLocaleDll(TestDll(kDlls[i].name));
        fresh.SetExpression("x%y&z");
        Probe assigned;
        assigned = first;
        Probe copy(first);
        for (Probe* rx : {&first, &fresh, &assigned, &copy}) {
          rx->SetStringToMatch("x");
          EXPECT_EQ(rx->MatchAll(), kDlls[i].matchesX);
          rx->SetStringToMatch("z");
          EXPECT_EQ(rx->MatchAll(), kDlls[i].matchesZ);
        }
      });
}

// Standard-locale components with two DLLs and none, taking turns: each
// compile's error text and syntax come from the component's own DLL (or the
// engine's own without one), whatever DLL the component before it took.
struct OwnTexts {
  const char* dll;       // "" for none
  const char* openText;   // the error text of "(ab"; null: the engine's own
  const char* rangeText;  // the error text of "[z-a]"; null: the engine's own
  bool matchesX, matchesZ;  // MatchAll of "x%y&z" over "x", over "z"
};
const OwnTexts kOwnTexts[3] = {
    {"locale_msgs", "Klammer ( offen", "Bereichsende", true, false},
    {"locale_syn", "Syn: open parenthesis", "Syn: range end", false, true},
    {"", nullptr, nullptr, false, false},
};

// The engine's own text for an expression, as a component without a DLL
// under the C library's model gives it.
std::string EngineText(const char* expression) {
  Probe c;
  c.SetLocaleModel(RC::LocaleModelC);
  c.SetExpression(expression);
  c.ParseExpression();
  return c.GetExpressionError().str();
}

void ExpectOwnTexts(int i, Probe& rx) {
  const OwnTexts& own = kOwnTexts[i];
  SCOPED_TRACE(*own.dll ? own.dll : "no DLL");
  const struct {
    const char* expression;
    const char* text;
  } steps[] = {{"[z-a]", own.rangeText}, {"(ab", own.openText}, {"((x", own.openText}};
  for (const auto& step : steps) {
    rx.SetExpression(step.expression);
    EXPECT_NE(rx.ParseExpression(), 0) << step.expression;
    EXPECT_EQ(rx.GetExpressionError().str(), step.text ? step.text : EngineText(step.expression)) << step.expression;
  }
  rx.SetExpression("x%y&z");
  rx.SetStringToMatch("x");
  EXPECT_EQ(rx.MatchAll(), own.matchesX);
  rx.SetStringToMatch("z");
  EXPECT_EQ(rx.MatchAll(), own.matchesZ);
}

TEST_F(SeparateComponents, EveryStandardLocaleCompileTakesItsOwnDllsTexts) {
  auto setup = [](int i, Probe& rx) {
    if (*kOwnTexts[i].dll) rx.SetLocaleDll(TestDll(kOwnTexts[i].dll));
  };
  {
    Probe rx[3];
    for (int i = 0; i < 3; ++i) setup(i, rx[i]);
    for (int turn = 0; turn < 3; ++turn)
      for (int i = 0; i < 3; ++i) ExpectOwnTexts(i, rx[i]);
  }
  // The first DLL and none on one thread, the second on another, at once;
  // fresh components too, whose first compile takes their DLL.
  auto side = [&](const std::vector<int>& which) {
    for (int n = 0; n < 150; ++n)
      for (int i : which) {
        Probe kept, fresh;
        setup(i, kept);
        setup(i, fresh);
        ExpectOwnTexts(i, kept);
        ExpectOwnTexts(i, fresh);
      }
  };
  std::thread other(side, std::vector<int>{1});
  side({0, 2});
  other.join();
}

// Many threads at once for a second: fresh standard-locale components with
// locale_msgs ('%' alternates), one kept component and components on threads
// that live for one task, beside Win32-locale compiles with other DLLs and
// the same one. Every standard-locale component reads "a%b" with its DLL's
// syntax.
TEST_F(SeparateComponents, FreshStandardLocaleComponentsTakeTheirDllBesideOtherCompiles) {
  std::atomic<bool> stop{false};
  std::atomic<long> wrong{0}, tasks{0};
  auto fresh = [&] {
    while (!stop) {
      Probe rx;
      rx.SetLocaleDll(TestDll("locale_msgs"));
      rx.SetExpression("a%b");
      rx.SetStringToMatch("b");
      if (!rx.MatchAll()) ++wrong;
      ++tasks;
    }
  };
  auto win32 = [&](const char* dll) {
    while (!stop) {
      Probe rx;
      rx.SetLocaleModel(RC::LocaleModelWin32);
      rx.SetLocaleDll(TestDll(dll));
      rx.SetExpression("x&y|z");
      rx.SetStringToMatch("z");
      rx.MatchAll();
      ++tasks;
    }
  };
  auto other = [&] {
    while (!stop) {
      Probe rx;
      rx.SetLocaleDll(TestDll("locale_msgs"));
      rx.SetExpression("(x)%y");
      rx.SetStringToMatch("y");
      rx.Search();
      rx.SetExpression("(ab");
      rx.ParseExpression();
      ++tasks;
    }
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back(fresh);
  for (int i = 0; i < 4; ++i) threads.emplace_back(win32, i % 2 ? "locale_zero" : (i == 2 ? "locale_msgs" : "locale_syn"));
  threads.emplace_back([&] {
    Probe kept;
    kept.SetLocaleDll(TestDll("locale_msgs"));
    while (!stop) {
      kept.SetExpression("a%b");
      kept.SetStringToMatch("b");
      if (!kept.MatchAll()) ++wrong;
      kept.SetExpression("x%y");
      kept.SetStringToMatch("y");
      if (!kept.MatchAll()) ++wrong;
      std::thread([&] {
        Probe rx;
        rx.SetLocaleDll(TestDll("locale_msgs"));
        rx.SetExpression("a%b");
        rx.SetStringToMatch("b");
        if (!rx.MatchAll()) ++wrong;
      }).join();
      ++tasks;
    }
  });
  for (int i = 0; i < 4; ++i) threads.emplace_back(other);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  stop = true;
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0) << "of " << tasks.load() << " tasks";
}

}  // namespace
}  // namespace RegexComponentTest
