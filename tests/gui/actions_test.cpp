/*
 * Checks that the standard edit actions follow the focused editor's text, selection, clipboard and
 * undo state, and that a disabled action's Execute returns false and does nothing. It also checks
 * that a TAction's caption, hint, shortcut and enabled state reach its Qt action, that filter
 * strings become Qt name filters, and that an open dialog's OnCanClose can refuse a name. EditForm
 * holds a memo, an edit and one action list. Its States helper runs UpdateActions before reading
 * each action, so every reading reflects the current focus and content.
 */
#include "gui_support.h"

#include <ActnList.hpp>
#include <Dialogs.hpp>
#include <Forms.hpp>
#include <StdActns.hpp>
#include <windows.h>

#include <QAction>
#include <QClipboard>
#include <QPlainTextEdit>

namespace {

// No action is given a target, so the edit actions work on whichever editor holds the focus; the
// test switches from Memo to Edit and Paste follows.
class EditForm : public TForm {
public:
  explicit EditForm(TComponent* owner) : TForm(owner) {
    SetBounds(0, 0, 300, 200);
    Memo = new TMemo(this);
    Memo->SetParent(this);
    Memo->SetBounds(0, 0, 300, 100);
    Edit = new TEdit(this);
    Edit->SetParent(this);
    Edit->SetBounds(0, 120, 300, 20);
    List = new TCustomActionList(this);
    Cut = Add(new TEditCut(this));
    Copy = Add(new TEditCopy(this));
    Paste = Add(new TEditPaste(this));
    SelectAll = Add(new TEditSelectAll(this));
    Undo = Add(new TEditUndo(this));
    Delete = Add(new TEditDelete(this));
    Plain = Add(new TAction(this));
  }
  // Returns the same pointer with its own type, so each field keeps the concrete action class.
  template <class T>
  T* Add(T* action) {
    action->SetActionList(List);
    action->SetEnabled(false);  // as a form stores them
    return action;
  }
  // UpdateActions comes first; without it Enabled would still hold the value from the previous
  // update. The order matches the comment in the first test, and Plain is left out.
  std::vector<bool> States() {
    UpdateActions();
    return {Cut->Enabled(), Copy->Enabled(), Paste->Enabled(), SelectAll->Enabled(), Undo->Enabled(),
            Delete->Enabled()};
  }
  TMemo* Memo;
  TEdit* Edit;
  TCustomActionList* List;
  TEditCut* Cut;
  TEditCopy* Copy;
  TEditPaste* Paste;
  TEditSelectAll* SelectAll;
  TEditUndo* Undo;
  TEditDelete* Delete;
  TAction* Plain;
};

}  // namespace

TEST(StandardEditActions, AreEnabledOnlyWhileTheFocusedEditorAllowsThem) {
  EditForm form(nullptr);
  form.Show();
  // The clipboard is emptied and the messages processed, so Paste starts disabled.
  QApplication::clipboard()->clear();
  Application->ProcessMessages();
  // Cut, Copy, Paste, SelectAll, Undo, Delete
  EXPECT_EQ(form.States(), std::vector<bool>(6, false));  // nothing focused
  form.Memo->SetFocus();
  EXPECT_EQ(form.States(), std::vector<bool>(6, false));  // empty, nothing to undo, empty clipboard
  EXPECT_FALSE(form.Plain->Enabled());                    // no handler, no target: stays off
  form.Memo->Lines()->SetText("some text");
  // With text but no selection, only SelectAll is on.
  EXPECT_EQ(form.States(), (std::vector<bool>{false, false, false, true, false, false}));
  ASSERT_TRUE(form.SelectAll->Execute());
  // A selection turns on Cut, Copy and Delete; Paste stays off because the clipboard is still
  // empty.
  EXPECT_EQ(form.States(), (std::vector<bool>{true, true, false, true, false, true}));
  ASSERT_TRUE(form.Copy->Execute());
  Application->ProcessMessages();
  EXPECT_EQ(QApplication::clipboard()->text(), "some text");
  EXPECT_EQ(form.States(), (std::vector<bool>{true, true, true, true, false, true}));
  ASSERT_TRUE(form.Delete->Execute());
  EXPECT_EQ(form.Memo->Lines()->Count(), 0);
  // The memo is empty again, so SelectAll, Cut, Copy and Delete go off; Undo comes on, and Paste
  // stays on from the copy.
  EXPECT_EQ(form.States(), (std::vector<bool>{false, false, true, false, true, false}));
  ASSERT_TRUE(form.Undo->Execute());
  EXPECT_EQ(form.Memo->Lines()->Text().str(), "some text");
  form.Edit->SetFocus();  // the actions follow the focus
  ASSERT_TRUE(form.Paste->Execute());
  EXPECT_EQ(form.Edit->Text().str(), "some text");
  EXPECT_EQ(form.Memo->Lines()->Text().str(), "some text");
}

// Execute returns false when the update leaves the action disabled; the clipboard still holding
// "before" shows Copy did not run.
TEST(StandardEditActions, ADisabledActionDoesNothing) {
  EditForm form(nullptr);
  form.Show();
  form.Memo->SetFocus();
  QApplication::clipboard()->setText("before");
  Application->ProcessMessages();
  EXPECT_FALSE(form.SelectAll->Execute());  // empty editor
  EXPECT_FALSE(form.Copy->Execute());       // no selection
  EXPECT_EQ(QApplication::clipboard()->text(), "before");
}

TEST(Actions, CaptionsShortcutsAndStateReachTheQtAction) {
  TForm form(nullptr);
  auto* action = new TAction(&form);
  action->SetCaption("새 파일 (&New File)");
  action->SetHint("New|Makes a new file");
  // The last case, a shortcut of 0, clears the key sequence and gives an empty string.
  struct Case { TShortCut shortCut; const char* keys; };
  const Case cases[] = {
      {ShortCut('N', TShiftState() << ssCtrl), "Ctrl+N"},
      {ShortCut(VK_DELETE, TShiftState()), "Del"},
      {ShortCut('S', TShiftState() << ssCtrl << ssShift), "Ctrl+Shift+S"},
      {0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    action->SetShortCut(c.shortCut);
    EXPECT_EQ(action->Action()->shortcut().toString(QKeySequence::PortableText), c.keys);
  }
  // The caption reaches Qt unchanged, the & marker included.
  EXPECT_EQ(action->Action()->text(), QString::fromUtf8("새 파일 (&New File)"));
  // Only the hint's part before the | becomes the tooltip.
  EXPECT_EQ(action->Action()->toolTip(), "New");
  action->SetEnabled(false);
  EXPECT_FALSE(action->Action()->isEnabled());
}

// Each description|patterns pair becomes "description (patterns)", with ; turned into spaces and
// *.* into *; the trailing "odd" has no pattern and gives no filter.
TEST(Dialogs, FiltersBecomeQtNameFilters) {
  const auto filters = VclLayer::NameFilters("Html 파일 (*.htm, *.html)|*.htm;*.html|모든 파일|*.*|odd");
  ASSERT_EQ(filters.size(), 2u);
  EXPECT_EQ(filters[0], WideString("Html 파일 (*.htm, *.html) (*.htm *.html)"));
  EXPECT_EQ(filters[1], WideString("모든 파일 (*)"));
}

TEST(Dialogs, OnCanCloseSeesTheNameWithTheDefaultExtensionAndMayKeepTheDialogOpen) {
  // Refuses the first name it sees and accepts from the second on, recording each name.
  struct Asker : TObject {
    void CanClose(TObject*, bool& canClose) {
      names.push_back(dialog->FileName().str());
      canClose = names.size() > 1;
    }
    TOpenDialog* dialog = nullptr;
    std::vector<std::string> names;
  } asker;
  TempFolder folder;
  TOpenDialog dialog(nullptr);
  asker.dialog = &dialog;
  dialog.SetDefaultExt("htm");
  dialog.SetFilter("Html|*.htm|All|*.*");
  dialog.OnCanClose = TCloseQueryEvent(&asker, &Asker::CanClose);
  // Runs once the dialog is modal, while Execute is still waiting for it.
  WhenModal([&](QWidget* modal) {
    auto* d = qobject_cast<QFileDialog*>(modal);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->defaultSuffix(), "htm");
    d->selectFile(QString::fromStdString(folder.File("page")));
    QMetaObject::invokeMethod(d, "accept");
    // The first accept is refused, so the dialog must still be open.
    EXPECT_TRUE(d->isVisible());  // kept open
    d->selectFile(QString::fromStdString(folder.File("other.txt")));
    QMetaObject::invokeMethod(d, "accept");
  });
  EXPECT_TRUE(dialog.Execute());
  // "page" has no extension and reaches the handler as page.htm; other.txt keeps its own.
  EXPECT_EQ(asker.names, (std::vector<std::string>{folder.File("page.htm"), folder.File("other.txt")}));
  EXPECT_EQ(dialog.FileName().str(), folder.File("other.txt"));
  AnswerFileDialog("");
  EXPECT_FALSE(dialog.Execute());
}
