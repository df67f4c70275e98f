#include "gui_support.h"
#include "locale_guards.h"

#include <Forms.hpp>
#include <StdCtrls.hpp>
#include <windows.h>

#include <QPlainTextEdit>
#include <QTextDocument>

#include <chrono>
#include <functional>

namespace {


class Memo : public ::testing::Test {
protected:
  Memo() : form(new TForm(nullptr)), memo(new TMemo(form)) {
    memo->SetParent(form);
    memo->SetBounds(0, 0, 300, 200);
  }
  ~Memo() override { delete form; }
  QPlainTextEdit* Editor() const { return static_cast<QPlainTextEdit*>(memo->Widget()); }
  std::u16string Shown() const { return Editor()->document()->toRawText().toStdU16String(); }
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    for (int i = 0; i < memo->Lines()->Count(); ++i) lines.push_back(memo->Lines()->Get(i).str());
    return lines;
  }
  TForm* form;
  TMemo* memo;
};

}  // namespace

TEST_F(Memo, LinesAreThePiecesBetweenLineEnds) {
  struct Case { std::string text; std::vector<std::string> lines; std::string saved; };
  const Case cases[] = {
      {"", {}, ""},
      {"a", {"a"}, "a"},
      {"a\r\n", {"a"}, "a\r\n"},
      {"a\nb", {"a", "b"}, "a\r\nb"},
      {"a\rb\r\n\r\n", {"a", "b", ""}, "a\r\nb\r\n\r\n"},
      {"\n", {""}, "\r\n"},
      {std::string("x\0y\r\n", 5), {std::string("x\0y", 3)}, std::string("x\0y\r\n", 5)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    memo->Lines()->SetText(c.text);
    EXPECT_EQ(Lines(), c.lines);
    EXPECT_EQ(memo->Lines()->Text().str(), c.saved);
  }
}

// A text added with line ends becomes one line for each piece between CR LF
// pairs (the tidy command splits a whole text this way); a lone CR or LF is
// text of its line.
TEST_F(Memo, AddEndsLinesAtCrLfPairsOnly) {
  struct Case { std::string text; std::vector<std::string> lines; std::string saved; };
  const Case cases[] = {
      {"a\r\nb\r\n", {"a", "b", ""}, "a\r\nb\r\n\r\n"},
      {"a\rb\nc\r\n\r\nd", {"a\rb\nc", "", "d"}, "a\rb\nc\r\n\r\nd\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    memo->Lines()->Clear();
    memo->Lines()->Add(c.text);
    EXPECT_EQ(Lines(), c.lines);
    EXPECT_EQ(memo->Lines()->Text().str(), c.saved);
  }
}

TEST_F(Memo, AddAppendsTheTextAndALineEnd) {
  memo->Lines()->Append("");
  EXPECT_EQ(Lines(), (std::vector<std::string>{""}));
  memo->Lines()->SetText("a");  // no line end yet: one comes before the new line
  memo->Lines()->Add("b");
  EXPECT_EQ(memo->Lines()->Text().str(), "a\r\nb\r\n");
  memo->Lines()->Insert(0, "z");
  memo->Lines()->Put(2, "c\nd");
  memo->Lines()->Delete(1);
  EXPECT_EQ(Lines(), (std::vector<std::string>{"z", "c", "d"}));
  EXPECT_THROW(memo->Lines()->Get(3), EStringListError);
}

TEST_F(Memo, TheEditorShowsTheDecodedTextAndTypingIsEncoded) {
  // Korean, NUL and bytes that are not valid in the code page: the widget
  // shows them, the lines keep them, even after the user has typed.
  struct Case { const char* page; std::string bytes; std::u16string shown; std::string typed; };
  const Case cases[] = {
      {"CP949", std::string("\xc7\xd1\0\xff\x81\r\nz", 8), std::u16string{0xD55C, 0, 0xDCFF, 0xDC81, 0x2029, u'z'},
       "\xb1\xdb"},
      {"UTF-8", std::string("\xed\x95\x9c\0\xff\xc3\r\nz", 9), std::u16string{0xD55C, 0, 0xDCFF, 0xDCC3, 0x2029, u'z'},
       "\xea\xb8\x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    PageGuard page(c.page);
    memo->Lines()->SetText(c.bytes);
    EXPECT_EQ(Shown(), c.shown);
    Editor()->moveCursor(QTextCursor::End);
    Editor()->insertPlainText(QString::fromUtf8("글"));
    EXPECT_EQ(memo->Lines()->Text().str(), c.bytes + c.typed);
    Editor()->insertPlainText("\n");  // a new paragraph is a new line
    EXPECT_EQ(memo->Lines()->Count(), 2);
    EXPECT_EQ(memo->Lines()->Text().str(), c.bytes + c.typed + "\r\n");
  }
}

TEST_F(Memo, AHiddenMemoShowsItsLinesOnceVisible) {
  memo->SetVisible(false);
  memo->Lines()->SetText("one\r\ntwo");
  EXPECT_EQ(memo->Lines()->Count(), 2);
  memo->SetVisible(true);
  EXPECT_EQ(Shown(), u"one\u2029two");
  memo->Lines()->BeginUpdate();
  memo->Lines()->Add("three");
  EXPECT_EQ(Shown(), u"one\u2029two");  // not yet: the update is still open
  memo->Lines()->EndUpdate();
  EXPECT_EQ(Shown(), u"one\u2029two\u2029three\u2029");
}

TEST_F(Memo, ALargeFileLoadsAndSavesQuickly) {
  TempFolder folder;
  std::string bytes;
  bytes.reserve(16 << 20);
  for (int i = 0; bytes.size() < (16u << 20); ++i)
    bytes += "<tr><td>" + std::to_string(i) + "\xc7\xd1\xff</td></tr>\r\n";
  WriteBytes(folder.File("big.htm"), bytes);
  form->Show();
  const auto start = std::chrono::steady_clock::now();
  memo->Lines()->LoadFromFile(folder.File("big.htm").c_str());
  memo->Lines()->SaveToFile(folder.File("copy.htm").c_str());
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(ReadBytes(folder.File("copy.htm")), bytes);
  // Line by line into the widget takes minutes; in one go a few seconds
  // even under the sanitizers.
  EXPECT_LT(seconds, 60.0);
  std::printf("16 MB loaded and saved in %.1f s\n", seconds);
}

TEST_F(Memo, LineEditsKeepTheTextAndItsLastLineEnd) {
  typedef std::vector<std::string> L;
  struct Case { const char* start; std::function<void(TStrings*)> edit; const char* text; L lines; };
  const Case cases[] = {
      {"a\r\nb\r\nc", [](TStrings* l) { l->Delete(2); }, "a\r\nb\r\n", L{"a", "b"}},
      {"a\r\nb\r\nc\r\n", [](TStrings* l) { l->Delete(2); }, "a\r\nb\r\n", L{"a", "b"}},
      {"a\r\nb\r\nc", [](TStrings* l) { l->Delete(1); }, "a\r\nc", L{"a", "c"}},
      {"a", [](TStrings* l) { l->Delete(0); }, "", L{}},
      {"a\r\nb", [](TStrings* l) { l->Insert(1, "x\ry"); }, "a\r\nx\r\ny\r\nb", L{"a", "x", "y", "b"}},
      {"a\r\nb\r\n", [](TStrings* l) { l->Put(0, "long line\n"); }, "long line\r\n\r\nb\r\n", L{"long line", "", "b"}},
      {"a\r\nb", [](TStrings* l) { l->Put(1, ""); }, "a\r\n", L{"a", ""}},
      {"a\r\nb", [](TStrings* l) { l->Add("c"); }, "a\r\nb\r\nc\r\n", L{"a", "b", "c"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start);
    memo->Lines()->SetText(c.start);
    c.edit(memo->Lines());
    EXPECT_EQ(memo->Lines()->Text().str(), c.text);
    EXPECT_EQ(Lines(), c.lines);
  }
}

TEST_F(Memo, ALargeTextIsShownInSlicesWhileTheWindowRuns) {
  std::string bytes;
  int lines = 0;
  for (; bytes.size() < (2u << 20); ++lines) bytes += "<td>" + std::to_string(lines) + "\xc7\xd1</td>\r\n";
  PageGuard page("CP949");
  form->Show();
  memo->Lines()->SetText(bytes);
  // The lines are complete at once; the widget shows the beginning, read-only.
  EXPECT_EQ(memo->Lines()->Text().str(), bytes);
  EXPECT_LT(Shown().size(), bytes.size() / 2);
  EXPECT_EQ(Editor()->toPlainText().left(12), QString::fromUtf8("<td>0한</td>\n"));
  EXPECT_TRUE(Editor()->isReadOnly());
  EXPECT_EQ(memo->GetTextLen(), static_cast<int>(bytes.size()));
  const auto start = std::chrono::steady_clock::now();
  while (Editor()->isReadOnly() && std::chrono::steady_clock::now() - start < std::chrono::seconds(60))
    QApplication::processEvents();
  EXPECT_FALSE(Editor()->isReadOnly());
  EXPECT_FALSE(Editor()->document()->isUndoAvailable());
  std::u16string expected;
  for (char16_t c : Win32Layer::AnsiToWide(bytes))
    if (c != u'\r') expected += c;
  EXPECT_EQ(Editor()->toPlainText().toStdU16String(), expected);
  // Lines share the widget's paragraphs, which still count every line (the
  // scroll bar's range) and move the cursor line by line.
  QTextDocument* document = Editor()->document();
  EXPECT_LT(document->blockCount(), lines / 16);
  EXPECT_EQ(document->lineCount(), lines + 1);
  QTextCursor cursor = Editor()->textCursor();
  cursor.movePosition(QTextCursor::Start);
  cursor.movePosition(QTextCursor::Down, QTextCursor::MoveAnchor, 100);
  cursor.movePosition(QTextCursor::EndOfLine, QTextCursor::KeepAnchor);
  EXPECT_EQ(cursor.selectedText(), QString::fromUtf8("<td>100한</td>"));
  // What the user types there reaches the lines.
  Editor()->setTextCursor(cursor);
  Editor()->insertPlainText("x\ny");
  EXPECT_EQ(memo->Lines()->Get(100).str(), "x");
  EXPECT_EQ(memo->Lines()->Get(101).str(), "y");
  EXPECT_EQ(memo->Lines()->Get(102).str(), "<td>101\xc7\xd1</td>");
  EXPECT_EQ(memo->Lines()->Count(), lines + 1);
  // A change during the slices starts them again; select all needs the
  // whole text and completes them at once.
  memo->Lines()->SetText(bytes);
  memo->Lines()->Add("end");
  EXPECT_TRUE(Editor()->isReadOnly());
  memo->SelectAll();
  EXPECT_FALSE(Editor()->isReadOnly());
  EXPECT_EQ(Editor()->toPlainText().toStdU16String(), expected + u"end\n");
  EXPECT_EQ(memo->SelLength(), static_cast<int>(expected.size() + 4));
}

TEST_F(Memo, CharactersTheWidgetTakesForLineEndsStayTextAfterTyping) {
  // The widget would end a paragraph or a line at each of these; in the
  // lines they are text, and typing elsewhere must not turn them into CR LF.
  PageGuard page("UTF-8");
  struct Case { const char* name; std::string bytes; };
  const Case cases[] = {
      {"U+2028", "\xe2\x80\xa8"}, {"U+2029", "\xe2\x80\xa9"}, {"U+FDD0", "\xef\xb7\x90"}, {"U+FDD1", "\xef\xb7\x91"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = "a" + c.bytes + "b\r\n" + c.bytes + "\r\nc" + c.bytes;
    memo->Lines()->SetText(text);
    EXPECT_EQ(memo->Lines()->Count(), 3);
    Editor()->moveCursor(QTextCursor::End);
    Editor()->insertPlainText("x");
    EXPECT_EQ(memo->Lines()->Text().str(), text + "x");
    EXPECT_EQ(memo->Lines()->Count(), 3);
    // Undoing the typing brings back the text as it was loaded.
    Editor()->undo();
    EXPECT_EQ(memo->Lines()->Text().str(), text);
    // Typed at the beginning too, before a stand-in.
    Editor()->moveCursor(QTextCursor::Start);
    Editor()->moveCursor(QTextCursor::Down);
    Editor()->insertPlainText("y");
    EXPECT_EQ(memo->Lines()->Get(1).str(), "y" + c.bytes);
  }
  // So are a lone CR and a lone LF inside a line that Add added.
  memo->Lines()->Clear();
  memo->Lines()->Add("a\rb\nc");
  Editor()->moveCursor(QTextCursor::End);
  Editor()->insertPlainText("x");
  EXPECT_EQ(memo->Lines()->Text().str(), "a\rb\nc\r\nx");
}
