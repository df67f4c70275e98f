// The memo's lines: the 8-bit lines are the truth and the Qt widget a view
// of them, converted on the way in and out. A large text is shown in slices,
// the first at once and the rest in later turns of the event loop, while the
// widget stays read-only. Used on the GUI thread only; nothing here throws
// but allocation.
#include "MemoStrings.hpp"

#include <CodePage.h>

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextFragment>
#include <QAbstractTextDocumentLayout>
#include <QElapsedTimer>
#include <QTimer>

#include <malloc.h>

#include <algorithm>

namespace {

// Slices of a large refresh: the first is shown at once, the others one in
// each turn of the event loop, each sized to take about a frame's time. Few
// large slices rather than many small ones: the widget lays out the end of
// its text again after every insertion.
const std::size_t FirstSliceBytes = 64 * 1024;
const std::size_t SliceBytes = 64 * 1024;
const std::size_t MaxSliceBytes = 8 * 1024 * 1024;
const qint64 SliceNanoseconds = 15 * 1000 * 1000;
// Texts of more lines than this share the widget's paragraphs.
const std::size_t GroupAbove = 4096;
const std::size_t GroupLines = 64;

// The widget ends a paragraph at each of these (and at CR and LF) and takes
// U+2028 for a line break: in a line they are shown as U+FFFD with this
// property of their character format holding what they stand for.
const int StandInProperty = QTextFormat::UserProperty + 1;
const char16_t StandIn = 0xFFFD;
bool TakenForLineEnd(char16_t c) {
  return c == u'\r' || c == u'\n' || c == 0x2028 || c == 0x2029 || c == 0xFDD0 || c == 0xFDD1;
}

// A memo's texts of many megabytes (the page, its lines, the widget's copy,
// the tidy command's texts) are made and dropped again at every change. The
// allocator gives each block above its threshold back to the system when it
// is freed and takes fresh memory for the next, and fresh memory costs a page
// fault per 4 KB; kept in the heap, they are reused. Smaller pages keep the
// allocator's own rule, which holds their peak lower. Once per process.
const std::size_t ReuseAbove = 8 * 1024 * 1024;
// The heap's free top is kept too, or the next command would fault it in again.
void KeepLargeBlocksForReuse() {
  static const bool done =
      mallopt(M_MMAP_THRESHOLD, 256 * 1024 * 1024) != 0 && mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024) != 0;
  (void)done;
}

// What a U+FFFD at position of the document stands for; 0 when it is text.
char16_t StoodInFor(const QTextDocument* document, int position) {
  const QTextBlock block = document->findBlock(position);
  for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
    const QTextFragment fragment = it.fragment();
    if (position < fragment.position() || position >= fragment.position() + fragment.length()) continue;
    const QVariant original = fragment.charFormat().property(StandInProperty);
    return original.isValid() ? static_cast<char16_t>(original.toInt()) : 0;
  }
  return 0;
}

}  // namespace

QPlainTextEdit* TMemoStrings::Editor() const { return static_cast<QPlainTextEdit*>(memo_->Widget()); }

void TMemoStrings::Check(int index) const {
  if (index < 0 || index >= static_cast<int>(store_.Count()))
    throw EStringListError("List index out of bounds (" + AnsiString(std::to_string(index)) + ")");
}

int TMemoStrings::Count() const {
  Pull();
  return static_cast<int>(store_.Count());
}

AnsiString TMemoStrings::Get(int index) const {
  Pull();
  Check(index);
  return AnsiString(store_.Line(static_cast<std::size_t>(index)));
}

void TMemoStrings::Put(int index, const AnsiString& s) {
  Pull();
  Check(index);
  store_.Put(static_cast<std::size_t>(index), s.str());
  Changed();
}

int TMemoStrings::Add(const AnsiString& s) {
  Pull();
  const int index = static_cast<int>(store_.Count());
  store_.Add(s.str());
  Changed();
  return index;
}

int TMemoStrings::AddTakingOver(AnsiString&& s) {
  Pull();
  const int index = static_cast<int>(store_.Count());
  store_.Add(s.Release());
  Changed();
  return index;
}

void TMemoStrings::Insert(int index, const AnsiString& s) {
  Pull();
  if (index != static_cast<int>(store_.Count())) Check(index);
  store_.Insert(static_cast<std::size_t>(index), s.str());
  Changed();
}

void TMemoStrings::Delete(int index) {
  Pull();
  Check(index);
  store_.Delete(static_cast<std::size_t>(index));
  Changed();
}

void TMemoStrings::Clear() {
  store_.Clear();
  edited_ = false;
  Changed();
}

void TMemoStrings::EndUpdate() {
  if (updateCount_ > 0 && --updateCount_ == 0 && stale_ && memo_->Visible()) Refresh();
}

AnsiString TMemoStrings::GetText() const {
  Pull();
  return AnsiString(store_.Text());
}

void TMemoStrings::SetText(const AnsiString& text) {
  store_.Assign(text.str());
  edited_ = false;
  Changed();
}

void TMemoStrings::SetTextTakingOver(AnsiString&& text) {
  store_.Assign(text.Release());
  edited_ = false;
  Changed();
}

// Paragraph ends, and the line breaks that Shift+Enter types or that join
// the lines of a paragraph, end lines; the stand-ins give back what they
// stand for.
void TMemoStrings::Pull() const {
  if (!edited_) return;
  const QTextDocument* document = Editor()->document();
  const std::u16string raw = document->toRawText().toStdU16String();
  std::size_t breaks = 0;
  for (char16_t c : raw) breaks += c == 0x2028 || c == 0x2029;
  std::u16string wide;
  wide.reserve(raw.size() + breaks);
  for (std::size_t k = 0; k < raw.size(); ++k) {
    const char16_t c = raw[k];
    if (c == 0x2028 || c == 0x2029) {
      wide += u"\r\n";
    } else if (c == StandIn) {
      const char16_t original = StoodInFor(document, static_cast<int>(k));
      wide += original ? original : c;
    } else {
      wide += c;
    }
  }
  store_.AssignCrLf(Win32Layer::WideToAnsi(wide));
  edited_ = false;
}

void TMemoStrings::Changed() {
  if (store_.Text().size() >= ReuseAbove) KeepLargeBlocksForReuse();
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
  sliceBytes_ = SliceBytes;
  Editor()->setReadOnly(true);
  Editor()->document()->setUndoRedoEnabled(false);
  fillTimer_->start(0);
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
  const std::string& text = store_.Text();
  std::size_t end = text.size();
  if (end - shown_ > budget) {
    // Cut after the CR LF that ends a line, so that no character is split.
    const std::size_t next = store_.FirstLineFrom(shown_ + budget);
    if (next < store_.Count()) end = store_.Begin(next);
  }
  if (shown_ == 0) grouped_ = store_.Count() > GroupAbove;
  // The index of the first line of this slice, then of each line it ends.
  std::size_t line = store_.FirstLineFrom(shown_);
  std::u16string wide = Win32Layer::AnsiToWide(text.substr(shown_, end - shown_));
  QPlainTextEdit* editor = Editor();
  QTextDocument* document = editor->document();
  int from = 0;
  if (shown_ != 0) {
    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::End);
    from = cursor.position();
  }
  std::vector<std::pair<int, char16_t>> standIns;  // positions in the document
  // The line separators of each paragraph that this slice begins: the first
  // goes on with the widget's last one.
  std::vector<int> separators{0};
  std::size_t out = 0;
  for (std::size_t k = 0; k < wide.size(); ++k) {
    const char16_t c = wide[k];
    if (c == u'\r' && k + 1 < wide.size() && wide[k + 1] == u'\n') {
      ++k;
      ++line;
      const bool joined = grouped_ && line % GroupLines != 0;
      wide[out++] = joined ? u'\u2028' : u'\n';
      if (joined) ++separators.back();
      else separators.push_back(0);
      continue;
    }
    if (TakenForLineEnd(c)) {
      standIns.emplace_back(from + static_cast<int>(out), c);
      wide[out++] = StandIn;
      continue;
    }
    wide[out++] = c;
  }
  wide.resize(out);
  refreshing_ = true;
  if (shown_ == 0) {
    editor->setPlainText(QString::fromStdU16String(wide));
  } else {
    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QString::fromStdU16String(wide));
  }
  if (!standIns.empty()) {
    // Marking is no edit of the user's: it stays out of the undo history.
    const bool undo = document->isUndoRedoEnabled();
    document->setUndoRedoEnabled(false);
    QTextCursor cursor(document);
    QTextCharFormat mark;
    for (const auto& [position, original] : standIns) {
      cursor.setPosition(position);
      cursor.setPosition(position + 1, QTextCursor::KeepAnchor);
      mark.setProperty(StandInProperty, static_cast<int>(original));
      cursor.mergeCharFormat(mark);
    }
    document->setUndoRedoEnabled(undo);
  }
  if (grouped_) {
    // The widget counts one line per paragraph until it lays one out; the
    // scroll bar is right from the start with the true counts.
    // Counted here from the slice, but for the paragraph it goes on with:
    // reading the text of every paragraph back would copy the page again.
    QTextBlock block = document->findBlock(from);
    block.setLineCount(static_cast<int>(block.text().count(QChar(QChar::LineSeparator))) + 1);
    block = block.next();
    for (std::size_t k = 1; k < separators.size() && block.isValid(); ++k, block = block.next())
      block.setLineCount(separators[k] + 1);
    QAbstractTextDocumentLayout* layout = document->documentLayout();
    emit layout->documentSizeChanged(layout->documentSize());
  }
  refreshing_ = false;
  shown_ = end;
  if (shown_ < text.size()) return false;
  filling_ = false;
  return true;
}

// One slice per turn of the event loop, sized by how long the last one took.
void TMemoStrings::FillSlices() {
  QElapsedTimer clock;
  clock.start();
  const std::size_t before = shown_;
  FillStep(sliceBytes_);
  const qint64 took = std::max<qint64>(clock.nsecsElapsed(), 1);
  const double fitting = static_cast<double>(shown_ - before) * SliceNanoseconds / static_cast<double>(took);
  // At most an eighth of the text: each slice is held three times over
  // (bytes, UTF-16, the widget's string) while it goes in.
  const std::size_t most = std::max(SliceBytes, std::min({MaxSliceBytes, 4 * sliceBytes_, store_.Text().size() / 8}));
  sliceBytes_ = static_cast<std::size_t>(std::clamp(fitting, static_cast<double>(SliceBytes), static_cast<double>(most)));
  if (!filling_) EndSlices();
}

void TMemoStrings::FinishFill() {
  while (filling_) FillStep(MaxSliceBytes);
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
  fillTimer_->stop();
  Editor()->setReadOnly(false);
  Editor()->document()->setUndoRedoEnabled(true);
}
