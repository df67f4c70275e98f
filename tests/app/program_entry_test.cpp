#include "app_fixture.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>

// WinMain ends the application for good, so it runs in a process of its own.
class ProgramEntry : public ::testing::Test {
protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

namespace {

// Inside the message loop: checks the start-up state, then exits the way
// the user does. Prints what was wrong; the exit code tells the parent.
void CheckThenExit(int* failures) {
  auto check = [failures](bool ok, const char* what) {
    if (!ok) {
      std::fprintf(stderr, "wrong: %s\n", what);
      ++*failures;
    }
  };
  check(Application->Title() == AnsiString("Ardel Corvala "), "title");
  check(Application->MainForm() == Ardel, "main form");
  check(Ardel && Ardel->Visible(), "main window shown");
  check(AboutBox && !AboutBox->Visible(), "about box hidden");
  check(Form1 && !Form1->Visible(), "options window hidden");
  check(Ardel && Ardel->Widget()->windowTitle() == "Ardel Corvala", "caption");
  if (Ardel) Ardel->FileExit1->Execute();
}

}  // namespace

TEST_F(ProgramEntry, MakesTheWindowsRunsUntilExitAndReturnsZero) {
  EXPECT_EXIT(
      {
        int failures = 0;
        QTimer::singleShot(0, [&failures] { CheckThenExit(&failures); });
        const int result = WinMain(nullptr, nullptr, const_cast<char*>(""), SW_SHOWDEFAULT);
        if (result != 0) ++failures;
        if (!Application->Terminated() || Ardel->Visible()) ++failures;
        VclLayer::EndApplication();  // as main() ends: the windows go with the application
        std::fprintf(stderr, "failures: %d\n", failures);
        std::exit(failures == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "failures: 0");
}

TEST_F(ProgramEntry, ClosingTheMainWindowByItsTitleBarEndsTheProgram) {
  EXPECT_EXIT(
      {
        QTimer::singleShot(0, [] { Ardel->Widget()->close(); });
        WinMain(nullptr, nullptr, const_cast<char*>(""), SW_SHOWDEFAULT);
        std::exit(Application->Terminated() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}
