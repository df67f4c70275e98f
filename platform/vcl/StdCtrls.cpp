/*
 * Builds each standard control around a Qt widget that its constructor creates and hands to
 * SetWidget, and forwards accessors to that widget, converting texts through QtBridge. A memo's
 * text lives in lines_ and the widget is its view, so memo edits first bring the view up to date
 * (Refresh when stale, FinishFill while slices are pending). Button clicks reach Click through
 * Guarded.
 */
#include "StdCtrls.hpp"

#include "Forms.hpp"
#include "QtBridge.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

TMemo::TMemo(TComponent* AOwner) : TCustomEdit(AOwner), lines_(this) {
  auto* editor = new QPlainTextEdit;
  SetWidget(editor);
  AddWidget(editor->viewport());
  // Parented to the editor, so Qt deletes it with the widget; the editor as connection context
  // stops the slot once the editor is gone.
  lines_.fillTimer_ = new QTimer(editor);
  QObject::connect(lines_.fillTimer_, &QTimer::timeout, editor, [this] { lines_.FillSlices(); });
  // As the class library's memo: Tab moves the focus, lines wrap.
  editor->setTabChangesFocus(true);
  SetWordWrap(true);
  SetScrollBars(ssNone);
  // Run once here so the first tab stops follow the widget's initial font.
  WidgetFontChanged();
  // A document change made while lines_.refreshing_ is clear counts as the user's edit, for Pull
  // to read back; changes made during a refresh do not.
  QObject::connect(editor->document(), &QTextDocument::contentsChanged, editor, [this] {
    if (!lines_.refreshing_) lines_.edited_ = true;
  });
}

TMemo::~TMemo() = default;

QPlainTextEdit* TMemo::Editor() const { return static_cast<QPlainTextEdit*>(Widget()); }

// E.g. an average character width of 7 pixels gives a stop every 56 pixels.
void TMemo::WidgetFontChanged() {
  // Tab stops every eight average characters, as the platform's edit
  // control sets them, rather than Qt's fixed 80 pixels.
  Editor()->setTabStopDistance(8 * Editor()->fontMetrics().averageCharWidth());
}

void TMemo::SetWordWrap(bool value) {
  Editor()->setLineWrapMode(value ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}

// Each bar is always shown or always hidden, never shown as needed.
void TMemo::SetScrollBars(TScrollStyle value) {
  const bool horizontal = value == ssHorizontal || value == ssBoth;
  const bool vertical = value == ssVertical || value == ssBoth;
  Editor()->setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  Editor()->setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}

void TMemo::SetVisible(bool value) {
  TCustomEdit::SetVisible(value);
  // Lines changed while the memo was hidden are shown now, unless an update is open; in that case
  // the last EndUpdate shows them.
  if (value && lines_.stale_ && lines_.updateCount_ == 0) lines_.Refresh();
}

int TMemo::GetTextLen() const {
  // User edits are read back first, so the length counts typed text and the store's CR LF line
  // ends.
  lines_.Pull();
  return static_cast<int>(lines_.store_.Text().size());
}

int TMemo::SelLength() const {
  const QTextCursor cursor = Editor()->textCursor();
  // Counts the widget's UTF-16 units, not bytes of Text.
  return cursor.selectionEnd() - cursor.selectionStart();
}

bool TMemo::CanUndo() const { return Editor()->document()->isUndoAvailable(); }

void TMemo::SelectAll() {
  // The whole text must be in the widget first, or only the part shown so far would be selected.
  if (lines_.stale_) lines_.Refresh();
  lines_.FinishFill();
  Editor()->selectAll();
}

void TMemo::CopyToClipboard() { Editor()->copy(); }

void TMemo::CutToClipboard() {
  // Ends any sliced fill first, since the widget stays read-only until the text is complete.
  lines_.FinishFill();
  Editor()->cut();
}

void TMemo::PasteFromClipboard() {
  if (lines_.stale_) lines_.Refresh();
  lines_.FinishFill();
  Editor()->paste();
}

void TMemo::ClearSelection() {
  lines_.FinishFill();
  QTextCursor cursor = Editor()->textCursor();
  // Works on a copy of the cursor, then puts it back in the widget; with nothing selected nothing
  // is removed.
  cursor.removeSelectedText();
  Editor()->setTextCursor(cursor);
}

void TMemo::Undo() {
  lines_.FinishFill();
  Editor()->undo();
}

namespace {
QLineEdit* LineEdit(const TWinControl* control) { return static_cast<QLineEdit*>(control->Widget()); }
}  // namespace

TEdit::TEdit(TComponent* AOwner) : TCustomEdit(AOwner) { SetWidget(new QLineEdit); }

AnsiString TEdit::Text() const { return VclLayer::QStringToAnsi(LineEdit(this)->text()); }

void TEdit::SetText(const AnsiString& value) { LineEdit(this)->setText(VclLayer::AnsiToQString(value)); }

int TEdit::GetTextLen() const { return static_cast<int>(LineEdit(this)->text().size()); }

int TEdit::SelLength() const { return static_cast<int>(LineEdit(this)->selectedText().size()); }

bool TEdit::CanUndo() const { return LineEdit(this)->isUndoAvailable(); }

void TEdit::SelectAll() { LineEdit(this)->selectAll(); }

void TEdit::CopyToClipboard() { LineEdit(this)->copy(); }

void TEdit::CutToClipboard() { LineEdit(this)->cut(); }

void TEdit::PasteFromClipboard() { LineEdit(this)->paste(); }

void TEdit::ClearSelection() {
  // del() alone would take the character after the cursor.
  if (LineEdit(this)->hasSelectedText()) LineEdit(this)->del();
}

void TEdit::Undo() { LineEdit(this)->undo(); }

TButton::TButton(TComponent* AOwner) : TWinControl(AOwner) {
  auto* button = new QPushButton;
  SetWidget(button);
  // Only SetDefault makes a button the default; taking the focus does not.
  button->setAutoDefault(false);
  // Through Guarded, an exception from Click or OnClick never unwinds into Qt's event loop.
  QObject::connect(button, &QPushButton::clicked, button, [this] { VclLayer::Guarded([this] { Click(); }); });
}

void TButton::SetCaption(const WideString& value) {
  caption_ = value;
  static_cast<QPushButton*>(Widget())->setText(VclLayer::ToQString(value));
}

void TButton::SetDefault(bool value) {
  default_ = value;
  static_cast<QPushButton*>(Widget())->setDefault(value);
}

void TButton::Click() {
  if (TCustomForm* form = GetParentForm(this)) {
    // The modal result is set before OnClick runs; a button outside any form only calls OnClick.
    if (modalResult_ != mrNone) form->SetModalResult(modalResult_);
  }
  OnClick(this);
}

TCheckBox::TCheckBox(TComponent* AOwner) : TWinControl(AOwner) { SetWidget(new QCheckBox); }

void TCheckBox::SetCaption(const WideString& value) {
  caption_ = value;
  static_cast<QCheckBox*>(Widget())->setText(VclLayer::ToQString(value));
}

bool TCheckBox::Checked() const { return static_cast<QCheckBox*>(Widget())->isChecked(); }

void TCheckBox::SetChecked(bool value) { static_cast<QCheckBox*>(Widget())->setChecked(value); }

TLabel::TLabel(TComponent* AOwner) : TControl(AOwner) {
  auto* label = new QLabel;
  // Captions are text, never markup ("<table>" is shown as it stands).
  label->setTextFormat(Qt::PlainText);
  SetWidget(label);
}

void TLabel::SetCaption(const WideString& value) {
  caption_ = value;
  static_cast<QLabel*>(Widget())->setText(VclLayer::ToQString(value));
  AutoSize();
}

void TLabel::AutoSize() {
  const QSize hint = Widget()->sizeHint();
  // Keeps the position and takes the widget's preferred size for the current caption.
  SetBounds(Left(), Top(), hint.width(), hint.height());
}

TGroupBox::TGroupBox(TComponent* AOwner) : TWinControl(AOwner) { SetWidget(new QGroupBox); }

void TGroupBox::SetCaption(const WideString& value) {
  caption_ = value;
  static_cast<QGroupBox*>(Widget())->setTitle(VclLayer::ToQString(value));
}
