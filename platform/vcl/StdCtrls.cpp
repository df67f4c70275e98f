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
#include <QTextBlock>
#include <QAbstractTextDocumentLayout>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

namespace {

const char CrLf[] = "\r\n";

// The pieces of a text between its line ends (CR LF, lone CR, lone LF):
// one more piece than there are line ends.
std::vector<std::string> Pieces(const std::string& text) {
  std::vector<std::string> pieces;
  const std::size_t n = text.size();
  std::size_t start = 0;
  for (std::size_t i = 0; i < n;) {
    const char c = text[i];
    if (c != '\r' && c != '\n') {
      ++i;
      continue;
    }
    pieces.emplace_back(text, start, i - start);
    i += (c == '\r' && i + 1 < n && text[i + 1] == '\n') ? 2 : 1;
    start = i;
  }
  pieces.emplace_back(text, start);
  return pieces;
}

// A whole text as lines: every line end (CR LF, lone CR, lone LF) becomes
// CR LF in text, starts gets the offset of each line, final whether the
// last line has a line end.
void Build(const std::string& in, std::string& text, std::vector<std::size_t>& starts, bool& final) {
  std::string().swap(text);
  std::vector<std::size_t>().swap(starts);
  final = false;
  const std::size_t n = in.size();
  if (n == 0) return;
  text.reserve(n + n / 64);
  starts.push_back(0);
  std::size_t i = 0;
  for (;;) {
    std::size_t j = i;
    while (j < n && in[j] != '\r' && in[j] != '\n') ++j;
    text.append(in, i, j - i);
    if (j == n) break;
    const std::size_t next = j + ((in[j] == '\r' && j + 1 < n && in[j + 1] == '\n') ? 2 : 1);
    text += CrLf;
    if (next == n) {
      final = true;
      break;
    }
    starts.push_back(text.size());
    i = next;
  }
}

// Slices of a large refresh: the first is shown at once, the others each
// in a turn of the event loop, within about a frame's time.
const std::size_t FirstSliceBytes = 64 * 1024;
const std::size_t SliceBytes = 64 * 1024;
const int SliceMilliseconds = 15;
// Texts of more lines than this share the widget's paragraphs.
const std::size_t GroupAbove = 4096;
const std::size_t GroupLines = 64;

}  // namespace

void TMemoStrings::Check(int index) const {
  if (index < 0 || index >= static_cast<int>(starts_.size()))
    throw EStringListError("List index out of bounds (" + AnsiString(std::to_string(index)) + ")");
}

std::size_t TMemoStrings::LineEnd(std::size_t index) const {
  if (index + 1 < starts_.size()) return starts_[index + 1] - 2;
  return text_.size() - (finalLineEnd_ ? 2 : 0);
}

int TMemoStrings::Count() const {
  Pull();
  return static_cast<int>(starts_.size());
}

AnsiString TMemoStrings::Get(int index) const {
  Pull();
  Check(index);
  const std::size_t i = static_cast<std::size_t>(index);
  return AnsiString(text_.substr(starts_[i], LineEnd(i) - starts_[i]));
}

void TMemoStrings::Put(int index, const AnsiString& s) {
  Pull();
  Check(index);
  const std::size_t i = static_cast<std::size_t>(index);
  const auto pieces = Pieces(s.str());
  std::string replacement;
  std::vector<std::size_t> added;  // starts of the pieces after the first, from the line's start
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    if (k > 0) {
      replacement += CrLf;
      added.push_back(replacement.size());
    }
    replacement += pieces[k];
  }
  const std::size_t begin = starts_[i];
  const std::size_t end = LineEnd(i);
  text_.replace(begin, end - begin, replacement);
  const std::ptrdiff_t delta = static_cast<std::ptrdiff_t>(replacement.size()) - static_cast<std::ptrdiff_t>(end - begin);
  for (std::size_t k = i + 1; k < starts_.size(); ++k) starts_[k] = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(starts_[k]) + delta);
  for (std::size_t& a : added) a += begin;
  starts_.insert(starts_.begin() + index + 1, added.begin(), added.end());
  Changed();
}

int TMemoStrings::Add(const AnsiString& s) {
  Pull();
  const int index = static_cast<int>(starts_.size());
  const std::string& piece = s.str();
  if (!starts_.empty() && !finalLineEnd_) text_ += CrLf;
  const std::size_t base = text_.size();
  text_.reserve(base + piece.size() + 2);
  starts_.push_back(base);
  text_ += piece;
  for (std::size_t at = piece.find(CrLf); at != std::string::npos; at = piece.find(CrLf, at + 2))
    starts_.push_back(base + at + 2);
  text_ += CrLf;
  finalLineEnd_ = true;
  Changed();
  return index;
}

void TMemoStrings::Insert(int index, const AnsiString& s) {
  Pull();
  if (index == static_cast<int>(starts_.size())) {
    Add(s);
    return;
  }
  Check(index);
  const std::size_t i = static_cast<std::size_t>(index);
  std::string inserted;
  std::vector<std::size_t> added;
  for (const auto& piece : Pieces(s.str())) {
    added.push_back(starts_[i] + inserted.size());
    inserted += piece;
    inserted += CrLf;
  }
  text_.insert(starts_[i], inserted);
  for (std::size_t k = i; k < starts_.size(); ++k) starts_[k] += inserted.size();
  starts_.insert(starts_.begin() + index, added.begin(), added.end());
  Changed();
}

void TMemoStrings::Delete(int index) {
  Pull();
  Check(index);
  const std::size_t i = static_cast<std::size_t>(index);
  if (starts_.size() == 1) {
    Clear();
    return;
  }
  if (i + 1 < starts_.size()) {
    const std::size_t length = starts_[i + 1] - starts_[i];
    text_.erase(starts_[i], length);
    for (std::size_t k = i + 1; k < starts_.size(); ++k) starts_[k] -= length;
  } else {
    // The line end before a deleted last line stays.
    text_.erase(starts_[i]);
    finalLineEnd_ = true;
  }
  starts_.erase(starts_.begin() + index);
  Changed();
}

void TMemoStrings::Clear() {
  std::string().swap(text_);
  std::vector<std::size_t>().swap(starts_);
  finalLineEnd_ = false;
  edited_ = false;
  Changed();
}

void TMemoStrings::EndUpdate() {
  if (updateCount_ > 0 && --updateCount_ == 0 && stale_ && memo_->Visible()) Refresh();
}

AnsiString TMemoStrings::GetText() const {
  Pull();
  return AnsiString(text_);
}

void TMemoStrings::SetText(const AnsiString& text) {
  Build(text.str(), text_, starts_, finalLineEnd_);
  edited_ = false;
  Changed();
}

void TMemoStrings::Pull() const {
  if (!edited_) return;
  std::u16string wide = memo_->Editor()->document()->toRawText().toStdU16String();
  // Paragraph ends, and the line breaks that Shift+Enter types, end lines.
  for (char16_t& c : wide)
    if (c == u'\u2029' || c == u'\u2028') c = u'\n';
  Build(Win32Layer::WideToAnsi(wide), text_, starts_, finalLineEnd_);
  edited_ = false;
}

void TMemoStrings::Changed() {
  StopFill();
  if (updateCount_ > 0 || !memo_->Visible()) stale_ = true;
  else Refresh();
}

void TMemoStrings::Refresh() {
  StopFill();
  stale_ = false;
  shown_ = 0;
  filling_ = true;
  if (FillStep(FirstSliceBytes)) return;
  // The rest follows slice by slice. Typing into a half-shown text would
  // lose the part not yet there, and undoing a slice would be nonsense.
  sliced_ = true;
  memo_->Editor()->setReadOnly(true);
  memo_->Editor()->document()->setUndoRedoEnabled(false);
  memo_->fillTimer_->start(0);
}

// Shows about budget more bytes of the text, ending after a line end; true
// once the whole text is shown. One conversion per slice: line by line
// would be far too slow for large pages. The text's CR LF pairs become the
// widget's line breaks. A long text goes into the widget's paragraphs
// GroupLines lines at a time, the lines inside one joined by line
// separators: a paragraph of its own for every line costs the widget some
// hundred bytes and a good deal of time each, which for a page of hundreds
// of thousands of lines is many times the page itself.
bool TMemoStrings::FillStep(std::size_t budget) {
  std::size_t end = text_.size();
  if (end - shown_ > budget) {
    // Cut after the CR LF that ends a line, so that no character is split.
    const auto next = std::lower_bound(starts_.begin(), starts_.end(), shown_ + budget);
    if (next != starts_.end()) end = *next;
  }
  if (shown_ == 0) grouped_ = starts_.size() > GroupAbove;
  // The index of the first line of this slice, then of each line it ends.
  std::size_t line = static_cast<std::size_t>(std::lower_bound(starts_.begin(), starts_.end(), shown_) - starts_.begin());
  std::u16string wide = Win32Layer::AnsiToWide(text_.substr(shown_, end - shown_));
  std::size_t out = 0;
  for (std::size_t k = 0; k < wide.size(); ++k) {
    if (wide[k] == u'\r' && k + 1 < wide.size() && wide[k + 1] == u'\n') {
      ++k;
      ++line;
      wide[out++] = grouped_ && line % GroupLines != 0 ? u'\u2028' : u'\n';
      continue;
    }
    wide[out++] = wide[k];
  }
  wide.resize(out);
  QPlainTextEdit* editor = memo_->Editor();
  QTextDocument* document = editor->document();
  refreshing_ = true;
  int from = 0;
  if (shown_ == 0) {
    editor->setPlainText(QString::fromStdU16String(wide));
  } else {
    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::End);
    from = cursor.position();
    cursor.insertText(QString::fromStdU16String(wide));
  }
  if (grouped_) {
    // The widget counts one line per paragraph until it lays one out; the
    // scroll bar is right from the start with the true counts.
    for (QTextBlock block = document->findBlock(from); block.isValid(); block = block.next())
      block.setLineCount(static_cast<int>(block.text().count(QChar(QChar::LineSeparator))) + 1);
    QAbstractTextDocumentLayout* layout = document->documentLayout();
    emit layout->documentSizeChanged(layout->documentSize());
  }
  refreshing_ = false;
  shown_ = end;
  if (shown_ < text_.size()) return false;
  filling_ = false;
  return true;
}

void TMemoStrings::FillSlices() {
  QElapsedTimer clock;
  clock.start();
  while (filling_ && clock.elapsed() < SliceMilliseconds) FillStep(SliceBytes);
  if (!filling_) EndSlices();
}

void TMemoStrings::FinishFill() {
  while (filling_) FillStep(16 * SliceBytes);
  EndSlices();
}

// A refresh given up half-way leaves the view stale.
void TMemoStrings::StopFill() {
  if (filling_) stale_ = true;
  filling_ = false;
  EndSlices();
}

// The widget takes input and keeps an undo history again.
void TMemoStrings::EndSlices() {
  if (!sliced_) return;
  sliced_ = false;
  memo_->fillTimer_->stop();
  memo_->Editor()->setReadOnly(false);
  memo_->Editor()->document()->setUndoRedoEnabled(true);
}

TMemo::TMemo(TComponent* AOwner) : TCustomEdit(AOwner), lines_(this) {
  auto* editor = new QPlainTextEdit;
  SetWidget(editor);
  AddWidget(editor->viewport());
  fillTimer_ = new QTimer(editor);
  QObject::connect(fillTimer_, &QTimer::timeout, editor, [this] { lines_.FillSlices(); });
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
  lines_.Pull();
  return static_cast<int>(lines_.text_.size());
}

int TMemo::SelLength() const {
  const QTextCursor cursor = Editor()->textCursor();
  return cursor.selectionEnd() - cursor.selectionStart();
}

bool TMemo::CanUndo() const { return Editor()->document()->isUndoAvailable(); }

void TMemo::SelectAll() {
  if (lines_.stale_) lines_.Refresh();
  lines_.FinishFill();
  Editor()->selectAll();
}

void TMemo::CopyToClipboard() { Editor()->copy(); }

void TMemo::CutToClipboard() {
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
