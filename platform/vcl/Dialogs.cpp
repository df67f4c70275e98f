/*
 * Runs the open and save dialogs on Qt's own file dialog rather than the desktop's native one.
 * Execute copies the component's properties into the dialog, turning the class library's filter
 * into Qt name filters through NameFilters, and runs it modally. When the user confirms, the
 * FileDialog subclass writes FileName and asks OnCanClose before the dialog may close, so FileName
 * is already set when Execute returns true. Afterwards Execute copies the chosen filter back as a
 * 1-based FilterIndex.
 */
#include "Dialogs.hpp"

#include "Forms.hpp"
#include "QtBridge.h"

#include <QApplication>
#include <QFileDialog>
#include <QStringList>

namespace {

class FileDialog : public QFileDialog {
public:
  FileDialog(QWidget* parent, TOpenDialog* owner) : QFileDialog(parent), owner_(owner) {}

protected:
  // Only here does Qt's dialog really close with a name: the place for
  // OnCanClose, which may keep it open.
  void done(int result) override {
    if (result == QDialog::Accepted) {
      // Only the first selected file is kept; with none, FileName becomes empty.
      const QStringList files = selectedFiles();
      owner_->SetFileName(files.isEmpty() ? AnsiString() : VclLayer::QStringToFileName(files.front()));
      bool canClose = true;
      VclLayer::Guarded([&] { owner_->OnCanClose(owner_, canClose); });
      // Returning without calling the base done keeps the dialog open, with the user's entry still
      // in it.
      if (!canClose) return;
    }
    QFileDialog::done(result);
  }

private:
  TOpenDialog* owner_;
};

}  // namespace

namespace VclLayer {

std::vector<WideString> NameFilters(const WideString& filter) {
  // Texts and masks alternate, so "Web pages|*.htm;*.html|All|*.*" splits into 4 parts, read as
  // pairs at 0 and 2, giving "Web pages (*.htm *.html)" and "All (*)". A text with no masks after
  // it is dropped.
  const QStringList parts = ToQString(filter).split('|');
  std::vector<WideString> filters;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QStringList masks = parts[i + 1].split(';', Qt::SkipEmptyParts);
    for (QString& mask : masks) {
      mask = mask.trimmed();
      if (mask == "*.*") mask = "*";
    }
    filters.push_back(FromQString(parts[i] + " (" + masks.join(' ') + ")"));
  }
  return filters;
}

}  // namespace VclLayer

bool TOpenDialog::Execute() {
  QWidget* parent = QApplication::activeWindow();
  if (!parent && Application && Application->MainForm()) parent = Application->MainForm()->Widget();
  FileDialog dialog(parent, this);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  // The filter's own text already names its masks.
  dialog.setOption(QFileDialog::HideNameFilterDetails);
  dialog.setFileMode(QFileDialog::AnyFile);
  if (Saving()) {
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // As the class library's save dialog does by default, an existing file is replaced without
    // asking.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
  } else {
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
  }
  if (!defaultExt_.IsEmpty()) dialog.setDefaultSuffix(VclLayer::FileNameToQString(defaultExt_));
  QStringList nameFilters;
  for (const WideString& f : VclLayer::NameFilters(filter_)) nameFilters << VclLayer::ToQString(f);
  if (!nameFilters.isEmpty()) {
    dialog.setNameFilters(nameFilters);
    // FilterIndex counts from 1; 0 or a number past the last filter falls back to the first.
    const int index = filterIndex_ >= 1 && filterIndex_ <= nameFilters.size() ? filterIndex_ - 1 : 0;
    dialog.selectNameFilter(nameFilters[index]);
  }
  if (!initialDir_.IsEmpty()) dialog.setDirectory(VclLayer::FileNameToQString(initialDir_));
  if (!fileName_.IsEmpty()) dialog.selectFile(VclLayer::FileNameToQString(fileName_));
  if (dialog.exec() != QDialog::Accepted) return false;
  // indexOf answers -1 when the selected filter is not in the list, and FilterIndex then keeps its
  // old value.
  const int chosen = static_cast<int>(nameFilters.indexOf(dialog.selectedNameFilter()));
  if (chosen >= 0) filterIndex_ = chosen + 1;
  return true;
}
