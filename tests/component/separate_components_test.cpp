// Components with different locale DLLs in one process: each gives the
// answers it gives alone, whatever another one compiled before it, on one
// thread and on two at once. The two test DLLs read "x%y&z" differently:
// locale_msgs as x | y&z, locale_zero as x%y | z; locale_zero also names
// '1' the digit zero, which no format may read for another component.
#include "ComponentProbe.h"
#include "StringOpsRecorder.h"

#include <regex_mapping.hpp>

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
  void SetUp() override {
    ASSERT_FALSE(dir.Path().empty());
    Reset();
  }
  void TearDown() override { Reset(); }
  static void Reset() {
    RegexEngine::w32_regex_traits<char>::set_message_catalogue("");
    RegexEngine::w32_regex_traits<char>::update();
    RegexEngine::set_cpp_catalogue("");
    *LastCppCatalogueName = "";
    *LastWin32CatalogueName = "";
  }
  // body(i) for the components of both DLLs: taking turns on this thread,
  // then each on a thread of its own at the same time.
  template <class Body>
  static void InTurnsThenAtOnce(int turns, int atOnce, Body body) {
    for (int n = 0; n < turns; ++n)
      for (int i = 0; i < 2; ++i) body(i);
    std::thread first([&] {
      for (int n = 0; n < atOnce; ++n) body(0);
    });
    for (int n = 0; n < atOnce; ++n) body(1);
    first.join();
  }
  TempDir dir;
};

TEST_F(SeparateComponents, AWin32FileSearchReadsItsOwnLocaleDll) {
  TempDir own[2];
  Probe rx[2];
  for (int i = 0; i < 2; ++i) {
    WriteBytes(own[i] / "a.txt", "x z z");
    rx[i].SetLocaleModel(RC::LocaleModelWin32);
    rx[i].SetLocaleDll(TestDll(kDlls[i].name));
    rx[i].SetExpression("x%y&z");
    rx[i].SetFilesToMatch(AnsiString(own[i] / "*.txt"));
  }
  InTurnsThenAtOnce(3, 300, [&](int i) {
    EXPECT_EQ(rx[i].GrepFiles(), kDlls[i].grepCount) << kDlls[i].name;
    rx[i].SetStringToMatch("x");
    EXPECT_EQ(rx[i].MatchAll(), kDlls[i].matchesX) << kDlls[i].name;
  });
}

// Merge without a handler, Merge with one (through Format) and the
// replacements of ChangeFiles all read "$1" as group 1.
TEST_F(SeparateComponents, FormatsReadNoOtherComponentsDigits) {
  TempDir own[2];
  Probe rx[2];
  Recorder handler;
  for (int i = 0; i < 2; ++i) {
    rx[i].SetLocaleModel(RC::LocaleModelWin32);
    rx[i].SetLocaleDll(TestDll(kDlls[i].name));
    rx[i].SetExpression("(b)(c)");
    rx[i].SetFormatString("[$1]");
    rx[i].SetMergeCopy(true);
    rx[i].SetFilesToMatch(AnsiString(own[i] / "*.txt"));
  }
  InTurnsThenAtOnce(3, 200, [&](int i) {
    SCOPED_TRACE(kDlls[i].name);
    Probe& c = rx[i];
    AnsiString merged;
    c.SetStringToMatch("abcd");
    c.SetOnMerging(GreppingEvent());
    c.Merge(merged);
    EXPECT_EQ(merged.str(), "a[b]d");
    WriteBytes(own[i] / "a.txt", "abcd");
    EXPECT_EQ(c.ChangeFiles(), 1);
    EXPECT_EQ(ReadBytes(own[i] / "a.txt"), "a[b]d");
    if (i == 0) {  // the recorder belongs to one thread
      c.SetOnMerging(handler.Grepping());
      c.Merge(merged);
      EXPECT_EQ(merged.str(), "a[b]d");
    }
  });
}

// A standard-locale expression's messages facet is its own: a component
// whose DLL is the one used last in the process takes it all the same, and
// so does a copy.
TEST_F(SeparateComponents, EveryStandardLocaleExpressionTakesItsOwnLocaleDll) {
  InTurnsThenAtOnce(3, 100, [&](int i) {
    SCOPED_TRACE(kDlls[i].name);
    Probe first;
    first.SetLocaleDll(TestDll(kDlls[i].name));
    first.SetExpression("x%y&z");
    Probe second;
    second = first;
    Probe copy(first);
    for (Probe* rx : {&first, &second, &copy}) {
      rx->SetStringToMatch("x");
      EXPECT_EQ(rx->MatchAll(), kDlls[i].matchesX);
      rx->SetStringToMatch("z");
      EXPECT_EQ(rx->MatchAll(), kDlls[i].matchesZ);
    }
  });
}

}  // namespace
}  // namespace RegexComponentTest
