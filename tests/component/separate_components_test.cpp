// Components with different locale DLLs in one process: each gives the
// answers it gives alone, whatever another one compiled before it, on one
// thread and on two at once. The two test DLLs read "x%y&z" differently:
// locale_msgs as x | y&z, locale_zero as x%y | z; locale_zero also names
// '1' the digit zero, which no format may read for another component.
#include "ComponentProbe.h"
#include "StringOpsRecorder.h"

#include <gtest/gtest.h>

#include <thread>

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

}  // namespace
}  // namespace RegexComponentTest
