#include "StdActns.hpp"

#include "Forms.hpp"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>

namespace {

// Asking the clipboard at every idle time could make the desktop's
// clipboard owner answer each time; ask once per change instead.
class ClipboardWatch {
public:
  ClipboardWatch() {
    QClipboard* clipboard = QApplication::clipboard();
    Refresh();
    QObject::connect(clipboard, &QClipboard::dataChanged, clipboard, [this] { Refresh(); });
  }
  bool HasText() const { return hasText_; }

private:
  void Refresh() {
    const QMimeData* data = QApplication::clipboard()->mimeData();
    hasText_ = data && data->hasText();
  }
  bool hasText_ = false;
};

ClipboardWatch& Clipboard() {
  static ClipboardWatch* watch = new ClipboardWatch;  // lives as long as the Qt application's clipboard
  return *watch;
}

}  // namespace

bool TEditAction::HandlesTarget(TObject* Target) {
  auto* edit = dynamic_cast<TCustomEdit*>(Target);
  return edit && edit->Visible();
}

TEditPaste::TEditPaste(TComponent* AOwner) : TEditAction(AOwner) { Clipboard(); }

void TEditPaste::UpdateTarget(TObject*) { SetEnabled(Clipboard().HasText()); }

void TFileExit::ExecuteTarget(TObject*) {
  if (Application && Application->MainForm()) Application->MainForm()->Close();
}

void TCommonDialogAction::ExecuteTarget(TObject*) {
  executeResult_ = false;
  TCommonDialog* dialog = CommonDialog();
  if (!dialog) return;
  BeforeExecute(this);
  executeResult_ = dialog->Execute();
  if (executeResult_) OnAccept(this);
  else OnCancel(this);
}

TFileSaveAs::TFileSaveAs(TComponent* AOwner) : TCommonDialogAction(AOwner), dialog_(new TSaveDialog(this)) {}
