/*
 * Implements forms and the application object on Qt. Each form owns a FormWidget that passes close
 * requests, window activation and the Enter key back to the form. Showing a form places it,
 * rebuilds Qt's tab chain from the controls' tab order and records it as the application's active
 * form. ShowModal runs nested Qt event loops until SetModalResult or Terminate ends them, while
 * Run restarts QApplication::exec until Terminate and updates the visible forms' actions whenever
 * the dispatcher is about to wait. Exceptions reaching Guarded go to HandleException through the
 * handler that StartApplication installs.
 */
#include "Forms.hpp"

#include "QtBridge.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QWidget>

#include <unistd.h>

#include <climits>

TApplication* Application = nullptr;

namespace {

VclLayer::ActionUpdater actionUpdater = nullptr;

// Guarded's way to the application object: inside Guarded's catch block.
bool HandToApplication() {
  // Answers false while there is no application object to take the exception.
  if (!Application) return false;
  Application->HandleException(nullptr);
  return true;
}

}  // namespace

// The window of a form: hands closing, activation and the Enter key (the
// default button) to the form.
class FormWidget : public QWidget {
public:
  explicit FormWidget(TCustomForm* form) : QWidget(nullptr, Qt::Window), form_(form) { setAcceptDrops(true); }

protected:
  void closeEvent(QCloseEvent* event) override {
    // The form decides: a modal form ends its loop, others hide.
    event->ignore();
    VclLayer::Guarded([this] { form_->Close(); });
  }

  bool event(QEvent* event) override {
    if (event->type() == QEvent::WindowActivate) VclLayer::Guarded([this] { form_->Activated(); });
    return QWidget::event(event);
  }

  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
      // Only the first default button that is visible and enabled is clicked; without one the key
      // goes on to QWidget.
      for (QPushButton* button : findChildren<QPushButton*>()) {
        if (button->isDefault() && button->isVisible() && button->isEnabled()) {
          button->click();
          return;
        }
      }
    }
    QWidget::keyPressEvent(event);
  }

private:
  TCustomForm* form_;
};

TCustomForm::TCustomForm(TComponent* AOwner) : TWinControl(AOwner) {
  SetWidget(new FormWidget(this));
  SetVisible(false);
  // A top-level form keeps its own font, since it has no parent to take one from.
  SetParentFont(false);
}

TCustomForm::~TCustomForm() {
  // The application forgets this form first, so MainForm and the active form never name a form
  // being destroyed.
  if (Application) Application->FormDestroyed(this);
  // The components go while the window that shows them still stands.
  DestroyComponents();
}

void TCustomForm::AfterConstruction() {
  // Walks the ownership tree with an explicit stack; children are pushed last to first, so Loaded
  // reaches every owned component in order, depth first. The form's own Loaded comes after them
  // all.
  std::vector<TComponent*> pending{this};
  while (!pending.empty()) {
    TComponent* c = pending.back();
    pending.pop_back();
    for (int i = c->ComponentCount() - 1; i >= 0; --i) pending.push_back(c->Components(i));
    if (c != this) c->Loaded();
  }
  Loaded();
  try {
    OnCreate(this);
  } catch (...) {
    // As the class library does: a failing OnCreate is shown, the form stays.
    if (Application) Application->HandleException(this);
  }
}

void TCustomForm::SetCaption(const WideString& value) {
  caption_ = value;
  Widget()->setWindowTitle(VclLayer::ToQString(value));
}

void TCustomForm::SetBorderStyle(TFormBorderStyle value) {
  borderStyle_ = value;
  if (value == bsDialog) {
    Widget()->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                             Qt::WindowCloseButtonHint);
  } else {
    Widget()->setWindowFlags(Qt::Window);
  }
  // The size limits depend on the border style, so the bounds are applied again.
  ApplyBounds();
}

void TCustomForm::ApplyBounds() {
  QWidget* w = Widget();
  if (!w) return;
  w->move(Left(), Top());
  if (borderStyle_ == bsDialog) {
    w->setFixedSize(Width(), Height());
  } else {
    // Clears the fixed size a previous bsDialog set; without this, resize would stay clamped to
    // it.
    w->setMinimumSize(0, 0);
    w->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    w->resize(Width(), Height());
  }
}

void TCustomForm::ApplyVisible() {
  QWidget* w = Widget();
  if (!w) return;
  if (!Visible()) {
    w->hide();
    // A hidden form stops being the active one, so Active answers false for it.
    if (Application && Application->activeForm_ == this) Application->activeForm_ = nullptr;
    return;
  }
  if (position_ == poScreenCenter) {
    QScreen* screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    if (screen) {
      const QRect area = screen->availableGeometry();
      // For an available area of 1920x1040 at (0,0) and a 400x300 form, the form goes to (760,
      // 370).
      w->move(area.left() + (area.width() - Width()) / 2, area.top() + (area.height() - Height()) / 2);
    }
  }
  // Rebuilt at each showing, so controls added or reordered since the last one are in the chain.
  UpdateTabOrder();
  w->show();
  w->raise();
  w->activateWindow();
  // The desktop's activation may come later or, offscreen, not at all; the
  // form counts as active from here.
  Activated();
}

void TCustomForm::Activated() {
  // Activation can be reported both here and by the desktop's WindowActivate; the check keeps
  // OnActivate to once per activation.
  if (!Application || Application->activeForm_ == this || !Visible()) return;
  Application->activeForm_ = this;
  OnActivate(this);
}

bool TCustomForm::Active() const { return Application && Application->activeForm_ == this; }

TWinControl* TCustomForm::ActiveControl() const {
  auto* control = dynamic_cast<TWinControl*>(TControl::FromWidget(Widget()->focusWidget()));
  // Focus on the form's own widget counts as no active control.
  return control == this ? nullptr : control;
}

void TCustomForm::UpdateTabOrder() {
  std::vector<TWinControl*> order;
  CollectTabOrder(order);
  QWidget* previous = nullptr;
  for (TWinControl* control : order) {
    QWidget* w = control->Widget();
    // Widgets that Tab cannot reach are skipped, and each remaining one is linked after the last
    // one kept.
    if (!(w->focusPolicy() & Qt::TabFocus)) continue;
    if (previous) QWidget::setTabOrder(previous, w);
    previous = w;
  }
}

int TCustomForm::ShowModal() {
  if (modal_ || Visible()) throw EInvalidOperation("Cannot make a visible window modal");
  modal_ = true;
  modalResult_ = mrNone;
  Widget()->setWindowModality(Qt::ApplicationModal);
  Show();
  QEventLoop loop;
  modalLoop_ = &loop;
  // A loop that ends with no result yet is either the application terminating, answered with
  // mrCancel, or entered again.
  while (modalResult_ == mrNone) {
    if (Application && Application->Terminated()) {
      modalResult_ = mrCancel;
      break;
    }
    loop.exec();
  }
  // Cleared before Hide, so a later SetModalResult does not quit the local loop after it is gone.
  modalLoop_ = nullptr;
  Hide();
  Widget()->setWindowModality(Qt::NonModal);
  modal_ = false;
  return modalResult_;
}

void TCustomForm::SetModalResult(TModalResult value) {
  modalResult_ = value;
  // Setting mrNone leaves the loop running.
  if (value != mrNone && modalLoop_) modalLoop_->quit();
}

void TCustomForm::Close() {
  if (modal_) {
    // A modal form only gets its result here; ShowModal hides it after its loop ends.
    SetModalResult(mrCancel);
    return;
  }
  Hide();
  if (Application && Application->MainForm() == this) Application->Terminate();
}

void TCustomForm::UpdateActions() {
  if (actionUpdater) actionUpdater(this);
}

TCustomForm* GetParentForm(TControl* Control) {
  for (TControl* c = Control; c; c = c->Parent())
    if (auto* form = dynamic_cast<TCustomForm*>(c)) return form;
  return nullptr;
}

namespace {
AnsiString exeNameForTesting;
}

TApplication::TApplication(TComponent* AOwner) : TComponent(AOwner) {}

TApplication::~TApplication() {
  // The idle connection exists only if Run made it.
  if (idleConnected_) QObject::disconnect(QAbstractEventDispatcher::instance(), nullptr, qApp, nullptr);
  DestroyComponents();
}

AnsiString TApplication::ExeName() const {
  if (!exeNameForTesting.IsEmpty()) return exeNameForTesting;
  char path[PATH_MAX];
  // readlink does not end the path with a null, so its length n sizes the string; a failure (-1)
  // gives an empty name.
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path);
  return n > 0 ? AnsiString(path, static_cast<std::size_t>(n)) : AnsiString();
}

void TApplication::SetExeNameForTesting(const AnsiString& name) { exeNameForTesting = name; }

void TApplication::FormCreated(TCustomForm* form) {
  form->AfterConstruction();
  // The main form is set only after AfterConstruction returns, so a form whose loading throws,
  // which CreateForm then deletes, never becomes it.
  if (!mainForm_) mainForm_ = form;
}

void TApplication::FormDestroyed(TCustomForm* form) {
  if (mainForm_ == form) mainForm_ = nullptr;
  if (activeForm_ == form) activeForm_ = nullptr;
}

void TApplication::Run() {
  // Connected once, even when Run is called again.
  if (!idleConnected_) {
    // The dispatcher is about to wait for input: the class library's idle
    // time, when actions bring their enabled state up to date.
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, qApp,
                     [this] { Idle(); });
    idleConnected_ = true;
  }
  if (mainForm_ && !terminated_) mainForm_->Show();
  while (!terminated_) QApplication::exec();
}

void TApplication::Terminate() {
  terminated_ = true;
  // Ends every running loop, modal ones included.
  QCoreApplication::exit(0);
}

void TApplication::ProcessMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void TApplication::Idle() {
  for (int i = 0; i < ComponentCount(); ++i) {
    auto* form = dynamic_cast<TCustomForm*>(Components(i));
    if (form && form->Visible()) VclLayer::Guarded([form] { form->UpdateActions(); });
  }
}

void TApplication::ShowException(Exception* E) {
  QWidget* parent = nullptr;
  // The message box sits over the active form, else over a visible main form, else over no window.
  if (activeForm_) parent = activeForm_->Widget();
  else if (mainForm_ && mainForm_->Visible()) parent = mainForm_->Widget();
  QMessageBox box(QMessageBox::Critical, VclLayer::AnsiToQString(title_), VclLayer::AnsiToQString(E->Message),
                  QMessageBox::Ok, parent);
  box.exec();
}

void TApplication::HandleException(TObject* Sender) {
  auto report = [this, Sender](Exception* e) {
    if (OnException.Assigned()) OnException(Sender, e);
    else ShowException(e);
  };
  try {
    // Rethrows the exception being handled so the catch clauses below can sort it by type; outside
    // a catch block there is none, and the program terminates.
    throw;
  } catch (Exception& e) {
    report(&e);
  } catch (std::exception& e) {
    Exception wrapped(e.what());
    report(&wrapped);
  } catch (...) {
    Exception wrapped("");
    report(&wrapped);
  }
}

namespace VclLayer {

void StartApplication(int& argc, char** argv) {
  // An existing QApplication is reused.
  if (!QApplication::instance()) new QApplication(argc, argv);
  // The main form's closing ends the program, not the last window's.
  QApplication::setQuitOnLastWindowClosed(false);
  Application = new TApplication(nullptr);
  SetEscapedExceptionHandler(&HandToApplication);
}

void EndApplication() {
  // The application object goes first, taking its forms and their widgets with it, while
  // QApplication still exists.
  delete Application;
  Application = nullptr;
  delete QApplication::instance();
}

void SetActionUpdater(ActionUpdater updater) { actionUpdater = updater; }

}  // namespace VclLayer
