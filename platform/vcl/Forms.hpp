// Forms and the application object. A form is a top-level window built in
// code as its form resource would build it; the application object owns the
// forms that CreateForm makes, runs the message loop until the main form
// closes, and shows the exceptions that event handlers let escape. GUI
// thread only; VclLayer::StartApplication must run before any form exists.
#pragma once

#include "Controls.hpp"

enum TFormBorderStyle {
  bsSizeable,
  bsDialog,  // fixed size, no minimise or maximise buttons
};

enum TPosition {
  poDesigned,      // Left and Top as set
  poScreenCenter,  // centred on the screen each time it is shown
};

class QEventLoop;

class TCustomForm : public TWinControl {
public:
  explicit TCustomForm(TComponent* AOwner);
  ~TCustomForm() override;

  // Runs once the most derived constructor has built the form (CreateForm
  // calls it): Loaded for every component, then OnCreate.
  virtual void AfterConstruction();

  WideString Caption() const { return caption_; }
  void SetCaption(const WideString& value);
  int ClientWidth() const { return Width(); }
  int ClientHeight() const { return Height(); }
  void SetClientWidth(int value) { SetWidth(value); }
  void SetClientHeight(int value) { SetHeight(value); }
  TFormBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TFormBorderStyle value);
  TPosition Position() const { return position_; }
  void SetPosition(TPosition value) { position_ = value; }

  // The control that has, or gets when the form is activated, the focus.
  TWinControl* ActiveControl() const;
  // Whether this is the application's active form.
  bool Active() const;

  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  // Shows the form, runs messages until ModalResult is not mrNone, hides it
  // and returns the result; mrCancel when the application terminates.
  int ShowModal();
  // A modal form's ModalResult becomes mrCancel; any other form hides, and
  // the main form's closing terminates the application.
  void Close();
  TModalResult ModalResult() const { return modalResult_; }
  void SetModalResult(TModalResult value);

  // Brings the enabled state of the actions in the form's action lists up
  // to date; the application does it whenever it waits for input.
  void UpdateActions();

  TNotifyEvent OnCreate;
  TNotifyEvent OnActivate;

protected:
  void ApplyBounds() override;
  void ApplyVisible() override;

private:
  friend class FormWidget;
  void Activated();
  void UpdateTabOrder();
  WideString caption_;
  TFormBorderStyle borderStyle_ = bsSizeable;
  TPosition position_ = poDesigned;
  TModalResult modalResult_ = mrNone;
  bool modal_ = false;
  QEventLoop* modalLoop_ = nullptr;
};

class TForm : public TCustomForm {
public:
  explicit TForm(TComponent* AOwner) : TCustomForm(AOwner) {}
};

// The form that shows the control, or null.
TCustomForm* GetParentForm(TControl* Control);

typedef Closure<void(TObject* Sender, Exception* E)> TExceptionEvent;

class TApplication : public TComponent {
public:
  explicit TApplication(TComponent* AOwner);
  ~TApplication() override;

  void Initialize() {}
  AnsiString Title() const { return title_; }
  void SetTitle(const AnsiString& value) { title_ = value; }
  // The executable's full path.
  AnsiString ExeName() const;
  // The first form that CreateForm made.
  TCustomForm* MainForm() const { return mainForm_; }

  // Makes a T owned by the application into Reference; the first becomes
  // the main form. An exception of the form's construction leaves Reference
  // null and passes on.
  template <class T>
  void CreateForm(T*& Reference) {
    Reference = new T(this);
    try {
      FormCreated(Reference);
    } catch (...) {
      delete Reference;
      Reference = nullptr;
      throw;
    }
  }

  // Shows the main form and runs the message loop until Terminate.
  void Run();
  void Terminate();
  bool Terminated() const { return terminated_; }
  // Handles the messages that are waiting, then returns.
  void ProcessMessages();

  // A message box with the exception's message, titled with Title.
  void ShowException(Exception* E);
  // Call inside a catch block: OnException with the current exception when
  // assigned, else ShowException. An exception that is not an Exception is
  // shown as one with its what() text (or none).
  void HandleException(TObject* Sender);
  TExceptionEvent OnException;

  // Test hook: ExeName answers this instead of the executable; empty
  // restores the executable.
  static void SetExeNameForTesting(const AnsiString& name);

private:
  friend class TCustomForm;
  void FormCreated(TCustomForm* form);
  void FormDestroyed(TCustomForm* form);
  void Idle();
  AnsiString title_;
  TCustomForm* mainForm_ = nullptr;
  TCustomForm* activeForm_ = nullptr;
  bool terminated_ = false;
  bool idleConnected_ = false;
};

extern TApplication* Application;

namespace VclLayer {

// Makes the Qt application and the application object (argc and argv must
// outlive it), and destroys both with the forms.
void StartApplication(int& argc, char** argv);
void EndApplication();

// What a form's UpdateActions does with the form. The action lists, which
// live above the forms, set it when one is made: until then no form holds
// a list and there is nothing to update.
typedef void (*ActionUpdater)(TCustomForm* form);
void SetActionUpdater(ActionUpdater updater);

}  // namespace VclLayer
