/*
 * Checks modal forms: ShowModal returns the button's modal result, mrCancel after a close event,
 * and mrOk when Enter presses the default button, with OnActivate firing on each showing. A
 * handler's exception is logged while the form stays up, and ShowModal on a form already shown
 * throws EInvalidOperation. Aligned controls split the client area and follow resizing and hidden
 * neighbours.
 */
#include "gui_support.h"

#include <ComCtrls.hpp>
#include <ExtCtrls.hpp>
#include <Forms.hpp>
#include <StdCtrls.hpp>

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include <stdexcept>

namespace {

// Ok ends the modal loop with mrOk and is the default button; Failing throws; activations counts
// each OnActivate.
class Dialog : public TForm {
public:
  explicit Dialog(TComponent* owner) : TForm(owner) {
    SetBounds(10, 10, 200, 120);
    OnActivate = TNotifyEvent(this, &Dialog::Count);
    Ok = new TButton(this);
    Ok->SetParent(this);
    Ok->SetBounds(10, 80, 75, 25);
    Ok->SetModalResult(mrOk);
    Ok->SetDefault(true);
    Failing = new TButton(this);
    Failing->SetParent(this);
    Failing->SetBounds(100, 80, 75, 25);
    Failing->OnClick = TNotifyEvent(this, &Dialog::Fail);
  }
  void Count(TObject*) { ++activations; }
  void Fail(TObject*) { throw Exception("handler failed"); }
  TButton* Ok;
  TButton* Failing;
  int activations = 0;
};

}  // namespace

TEST(Form, ShowModalRunsUntilAResultAndActivatesEachShowing) {
  ExceptionLog log;
  Dialog dialog(nullptr);
  WhenModal([&](QWidget*) { dialog.Ok->Click(); });
  EXPECT_EQ(dialog.ShowModal(), mrOk);
  EXPECT_FALSE(dialog.Visible());
  // A close event sets no modal result, so ShowModal gives mrCancel.
  WhenModal([](QWidget* modal) {  // the title bar's close button
    QCloseEvent close;
    QApplication::sendEvent(modal, &close);
  });
  EXPECT_EQ(dialog.ShowModal(), mrCancel);
  WhenModal([](QWidget* modal) {  // Enter clicks the default button
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(modal, &enter);
  });
  EXPECT_EQ(dialog.ShowModal(), mrOk);
  // One activation for each of the three ShowModal calls.
  EXPECT_EQ(dialog.activations, 3);
  EXPECT_TRUE(log.messages.empty());
}

TEST(Form, AHandlersExceptionIsHandedToTheApplicationAndTheFormGoesOn) {
  ExceptionLog log;
  Dialog dialog(nullptr);
  WhenModal([&](QWidget*) {
    static_cast<QPushButton*>(dialog.Failing->Widget())->click();
    EXPECT_TRUE(dialog.Visible());
    dialog.Close();
  });
  EXPECT_EQ(dialog.ShowModal(), mrCancel);
  EXPECT_EQ(log.messages, std::vector<std::string>{"handler failed"});
  dialog.Show();
  // Shown without a modal loop, the form refuses ShowModal.
  EXPECT_THROW(dialog.ShowModal(), EInvalidOperation);
}

TEST(Form, AlignedControlsShareTheClientArea) {
  TForm form(nullptr);
  form.SetBounds(0, 0, 300, 200);
  auto* bar = new TStatusBar(&form);
  bar->SetParent(&form);
  bar->SetAlign(alBottom);
  auto* editor = new TMemo(&form);
  editor->SetParent(&form);
  editor->SetAlign(alClient);
  auto* top = new TPanel(&form);
  top->SetParent(&form);
  top->SetHeight(30);
  top->SetAlign(alTop);
  form.Show();
  // With a 30 high top panel and a 19 high status bar, the editor gets 300 by 151 starting at y
  // 30.
  EXPECT_EQ(editor->Widget()->geometry(), QRect(0, 30, 300, 200 - 30 - 19));
  EXPECT_EQ(bar->Widget()->geometry(), QRect(0, 200 - 19, 300, 19));
  form.SetBounds(0, 0, 400, 300);
  EXPECT_EQ(editor->Widget()->geometry(), QRect(0, 30, 400, 300 - 30 - 19));
  top->SetVisible(false);
  // With the top panel hidden, the editor moves up to the top edge.
  EXPECT_EQ(editor->Top(), 0);
}
