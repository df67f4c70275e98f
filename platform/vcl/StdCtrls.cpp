#include "StdCtrls.hpp"

#include "Forms.hpp"
#include "QtBridge.h"

#include <CodePage.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>

namespace {

// The pieces of a text between its line ends (CR LF, lone CR, lone LF):
// one more piece than there are line ends.
std::vector<AnsiString> Pieces(const std::string& text) {
  std::vector<AnsiString> pieces;
  const std::size_t n = text.size();
  std::size_t start = 0;
  for (std::size_t i = 0; i < n;) {
    const char c = text[i];
    if (c != '\r' && c != '\n') {
      ++i;
      continue;
    }
    pieces.emplace_back(text.substr(start, i - start));
    i += (c == '\r' && i + 1 < n && text[i + 1] == '\n') ? 2 : 1;
    start = i;
  }
  pieces.emplace_back(text.substr(start));
  return pieces;
}

// Lines and the final line end of a whole text.
void SplitText(const std::string& text, std::vector<AnsiString>& lines, bool& finalLineEnd) {
  lines = Pieces(text);
  finalLineEnd = false;
  if (lines.back().IsEmpty()) {
    lines.pop_back();
    finalLineEnd = !lines.empty();
  }
}

std::string Join(const std::vector<AnsiString>& lines, bool finalLineEnd, const char* lineEnd) {
  const std::size_t endLength = std::char_traits<char>::length(lineEnd);
  std::size_t size = 0;
  for (const auto& line : lines) size += line.str().size() + endLength;
  std::string text;
  text.reserve(size);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += lineEnd;
    text += lines[i].str();
  }
  if (finalLineEnd && !lines.empty()) text += lineEnd;
  return text;
}

}  // namespace

void TMemoStrings::Check(int index) const {
  if (index < 0 || index >= static_cast<int>(lines_.size()))
    throw EStringListError("List index out of bounds (" + AnsiString(std::to_string(index)) + ")");
}

int TMemoStrings::Count() const {
  Pull();
  return static_cast<int>(lines_.size());
}

AnsiString TMemoStrings::Get(int index) const {
  Pull();
  Check(index);
  return lines_[static_cast<std::size_t>(index)];
}

void TMemoStrings::Put(int index, const AnsiString& s) {
  Pull();
  Check(index);
  const auto pieces = Pieces(s.str());
  const auto at = lines_.begin() + index;
  *at = pieces.front();
  lines_.insert(at + 1, pieces.begin() + 1, pieces.end());
  Changed();
}

int TMemoStrings::Add(const AnsiString& s) {
  Pull();
  const int index = static_cast<int>(lines_.size());
  const auto pieces = Pieces(s.str());
  lines_.insert(lines_.end(), pieces.begin(), pieces.end());
  finalLineEnd_ = true;
  Changed();
  return index;
}

void TMemoStrings::Insert(int index, const AnsiString& s) {
  Pull();
  if (index == static_cast<int>(lines_.size())) {
    Add(s);
    return;
  }
  Check(index);
  const auto pieces = Pieces(s.str());
  lines_.insert(lines_.begin() + index, pieces.begin(), pieces.end());
  Changed();
}

void TMemoStrings::Delete(int index) {
  Pull();
  Check(index);
  const bool last = index == static_cast<int>(lines_.size()) - 1;
  lines_.erase(lines_.begin() + index);
  // The line end before a deleted last line stays.
  if (lines_.empty()) finalLineEnd_ = false;
  else if (last) finalLineEnd_ = true;
  Changed();
}

void TMemoStrings::Clear() {
  lines_.clear();
  finalLineEnd_ = false;
  edited_ = false;
  Changed();
}

void TMemoStrings::EndUpdate() {
  if (updateCount_ > 0 && --updateCount_ == 0 && stale_ && memo_->Visible()) Refresh();
}

AnsiString TMemoStrings::GetText() const {
  Pull();
  return AnsiString(Join(lines_, finalLineEnd_, "\r\n"));
}

void TMemoStrings::SetText(const AnsiString& text) {
  SplitText(text.str(), lines_, finalLineEnd_);
  edited_ = false;
  Changed();
}

void TMemoStrings::Pull() const {
  if (!edited_) return;
  std::u16string wide = memo_->Editor()->document()->toRawText().toStdU16String();
  // Paragraph ends, and the line breaks that Shift+Enter types, end lines.
  for (char16_t& c : wide)
    if (c == u'\u2029' || c == u'\u2028') c = u'\n';
  SplitText(Win32Layer::WideToAnsi(wide), lines_, finalLineEnd_);
  edited_ = false;
}

void TMemoStrings::Changed() {
  if (updateCount_ > 0 || !memo_->Visible()) stale_ = true;
  else Refresh();
}

void TMemoStrings::Refresh() {
  // One conversion and one widget update for the whole text: line by line
  // would be far too slow for large pages. '\n' is a character of its own
  // in every code page, so it stays the line break through the conversion.
  const std::u16string wide = Win32Layer::AnsiToWide(Join(lines_, finalLineEnd_, "\n"));
  refreshing_ = true;
  memo_->Editor()->setPlainText(QString::fromStdU16String(wide));
  refreshing_ = false;
  stale_ = false;
}

TMemo::TMemo(TComponent* AOwner) : TCustomEdit(AOwner), lines_(this) {
  auto* editor = new QPlainTextEdit;
  SetWidget(editor);
  AddWidget(editor->viewport());
  // As the class library's memo: Tab moves the focus, lines wrap.
  editor->setTabChangesFocus(true);
  SetWordWrap(true);
  SetScrollBars(ssNone);
  WidgetFontChanged();
  QObject::connect(editor->document(), &QTextDocument::contentsChanged, editor, [this] {
    if (!lines_.refreshing_) lines_.edited_ = true;
  });
}

TMemo::~TMemo() = default;

QPlainTextEdit* TMemo::Editor() const { return static_cast<QPlainTextEdit*>(Widget()); }

void TMemo::WidgetFontChanged() {
  // Tab stops every eight average characters, as the platform's edit
  // control sets them, rather than Qt's fixed 80 pixels.
  Editor()->setTabStopDistance(8 * Editor()->fontMetrics().averageCharWidth());
}

void TMemo::SetWordWrap(bool value) {
  Editor()->setLineWrapMode(value ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}

void TMemo::SetScrollBars(TScrollStyle value) {
  const bool horizontal = value == ssHorizontal || value == ssBoth;
  const bool vertical = value == ssVertical || value == ssBoth;
  Editor()->setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  Editor()->setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}

void TMemo::SetVisible(bool value) {
  TCustomEdit::SetVisible(value);
  if (value && lines_.stale_ && lines_.updateCount_ == 0) lines_.Refresh();
}

int TMemo::GetTextLen() const {
  if (lines_.stale_) return lines_.lines_.empty() ? 0 : 1;
  return Editor()->document()->characterCount() - 1;
}

int TMemo::SelLength() const {
  const QTextCursor cursor = Editor()->textCursor();
  return cursor.selectionEnd() - cursor.selectionStart();
}

bool TMemo::CanUndo() const { return Editor()->document()->isUndoAvailable(); }

void TMemo::SelectAll() {
  if (lines_.stale_) lines_.Refresh();
  Editor()->selectAll();
}

void TMemo::CopyToClipboard() { Editor()->copy(); }

void TMemo::CutToClipboard() { Editor()->cut(); }

void TMemo::PasteFromClipboard() {
  if (lines_.stale_) lines_.Refresh();
  Editor()->paste();
}

void TMemo::ClearSelection() {
  QTextCursor cursor = Editor()->textCursor();
  cursor.removeSelectedText();
  Editor()->setTextCursor(cursor);
}

void TMemo::Undo() { Editor()->undo(); }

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
  button->setAutoDefault(false);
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
  SetBounds(Left(), Top(), hint.width(), hint.height());
}

TGroupBox::TGroupBox(TComponent* AOwner) : TWinControl(AOwner) { SetWidget(new QGroupBox); }

void TGroupBox::SetCaption(const WideString& value) {
  caption_ = value;
  static_cast<QGroupBox*>(Widget())->setTitle(VclLayer::ToQString(value));
}
