/*
 * Tests the options window as the user reaches it from the main window's command: what it shows
 * from the settings file, what confirming writes, what a title-bar close leaves alone, how a
 * failed write is reported, and the tab order. Show opens the window through the tool command and
 * uses WhenModal to record the controls as they first appear, run the test's checks inside, and
 * then close the window. Confirm clicks Button1. Each test drives the settings file through
 * Settings() and reads it back byte for byte.
 */
#include "app_fixture.h"

#include <QPushButton>

namespace {

class OptionsWindow : public ProgramWindows {
protected:
  // The five check boxes and the program text as the window shows them, so that == can compare a
  // whole state at once.
  struct Shown {
    bool comment, table, tr, tag1, checkProgram;
    std::string program;
    bool operator==(const Shown& o) const {
      return comment == o.comment && table == o.table && tr == o.tr && tag1 == o.tag1 &&
             checkProgram == o.checkProgram && program == o.program;
    }
  };
  static Shown Current() {
    return {Form1->CheckComment->Checked(), Form1->CheckTable->Checked(), Form1->CheckTr->Checked(),
            Form1->CheckTag1->Checked(),    Form1->CheckProgram->Checked(), Form1->Program->Text().str()};
  }
  // Opens the window from the main window's command, runs inside on what
  // it shows, then closes it by the title bar unless inside closed it.
  // Returns what the window showed when it came up.
  Shown Show(std::function<void()> inside = [] {}) {
    Shown shown{};
    WhenModal([&](QWidget* modal) {
      shown = Current();
      inside();
      // The window is closed only when inside has not already ended the modal loop, for example by
      // Confirm, which leaves a result other than mrNone.
      if (Form1->ModalResult() == mrNone) modal->close();
    });
    // The modal loop runs inside Execute, so the callback has filled shown before Execute returns.
    Ardel->ToolOption->Execute();
    return shown;
  }
  static void Confirm() { static_cast<QPushButton*>(Form1->Button1->Widget())->click(); }
};

}  // namespace

TEST_F(OptionsWindow, WithoutASettingsFileShowsTheDefaultsAndClosingWritesNothing) {
  Form1->CheckComment->SetChecked(false);  // what the window held before is not what it shows
  Form1->CheckTr->SetChecked(true);
  // The window opens at the defaults even though its controls were changed beforehand, and the
  // change made inside is dropped because a title-bar close writes no file.
  EXPECT_EQ(Show([] { Form1->CheckTag1->SetChecked(true); }), (Shown{true, true, false, false, false, ""}));
  EXPECT_FALSE(std::filesystem::exists(Settings()));
  EXPECT_EQ(Show(), (Shown{true, true, false, false, false, ""}));  // the change was not kept
}

TEST_F(OptionsWindow, TheFirstConfirmationWritesTheSixKeysInOrder) {
  Show([] {
    Form1->CheckTr->SetChecked(true);
    Form1->CheckComment->SetChecked(false);
    Form1->Program->SetText("/opt/my editor/bin/edit -n");
    Confirm();
    EXPECT_EQ(Form1->ModalResult(), mrCancel);  // closed: ShowModal returns
  });
  EXPECT_FALSE(Form1->Visible());
  // The keys go under [Coding] with CRLF line ends and booleans as 0 or 1, and the program text is
  // kept with its blanks and without quotes.
  EXPECT_EQ(ReadBytes(Settings()), "[Coding]\r\nComment=0\r\nTable=1\r\nTr=1\r\nTag1=0\r\nCheckProgram=0\r\n"
                                   "Program=/opt/my editor/bin/edit -n\r\n");
  EXPECT_EQ(Show(), (Shown{false, true, true, false, false, "/opt/my editor/bin/edit -n"}));
  EXPECT_TRUE(log.messages.empty());
}

TEST_F(OptionsWindow, HandEditedValuesReadAsNumbers) {
  struct Case { const char* value; bool comment, tr; };
  // A nonzero number counts as checked, "0x10" included. "word" leaves Comment at its default of
  // true and Tr at its default of false. Section and key names match whatever their letter case.
  const Case cases[] = {{"2", true, true}, {"0x10", true, true}, {"0", false, false}, {"word", true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    WriteBytes(Settings(), std::string("[coding]\nCOMMENT=") + c.value + "\ntr=" + c.value + "\nCheckProgram=$1\n");
    EXPECT_EQ(Show(), (Shown{c.comment, true, c.tr, false, true, ""}));
  }
}

TEST_F(OptionsWindow, ClosingByTheTitleBarKeepsTheFileAsItWas) {
  const std::string stored = "[Other]\nKey=x\n[Coding]\nComment=0\nProgram=/usr/bin/ed\n";
  WriteBytes(Settings(), stored);
  Show([] { Form1->CheckComment->SetChecked(true); });
  EXPECT_EQ(ReadBytes(Settings()), stored);
  EXPECT_EQ(Show(), (Shown{false, true, false, false, false, "/usr/bin/ed"}));
}

TEST_F(OptionsWindow, AFailedWriteIsReportedAndTheWindowStaysOpen) {
  // With a folder at the settings path, the file cannot be opened for writing.
  std::filesystem::create_directories(Settings());  // nothing can write a file there
  bool stayed = false;
  Show([&] {
    Confirm();
    stayed = Form1->Visible();
  });
  EXPECT_TRUE(stayed);
  EXPECT_EQ(log.messages, std::vector<std::string>{"Unable to write to " + Settings()});
}

TEST_F(OptionsWindow, TheTabKeyFollowsTheFormsOrder) {
  const std::vector<QWidget*> formsOrder{Form1->CheckComment->Widget(), Form1->CheckTable->Widget(),
                                         Form1->CheckTr->Widget(),      Form1->Button1->Widget(),
                                         Form1->CheckTag1->Widget(),    Form1->Program->Widget(),
                                         Form1->CheckProgram->Widget()};
  std::vector<QWidget*> order;
  Show([&] {
    QWidget* w = formsOrder.front();
    do {
      // Only the listed widgets are recorded, so other widgets in the focus chain are skipped, and
      // the walk stops after twenty recorded entries.
      if (std::find(formsOrder.begin(), formsOrder.end(), w) != formsOrder.end()) order.push_back(w);
      w = w->nextInFocusChain();
    } while (w != formsOrder.front() && order.size() < 20);
  });
  EXPECT_EQ(order, formsOrder);
}
