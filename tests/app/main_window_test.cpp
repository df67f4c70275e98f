/*
 * Drives the main window through its actions, dialogs, drag events and key clicks as a user would.
 * It then checks the editor text, the status bar's first panel, the bytes of files on disk, the
 * clipboard and the recorded exceptions. Each test gets the fixture's fresh forms and folder. A
 * modal dialog is answered by a handler that WhenModal or AnswerFileDialog sets up before the
 * action runs. Files are written and read as raw bytes, so line ends and code-page bytes are
 * compared exactly.
 */
#include "app_fixture.h"
#include "locale_guards.h"

#include <windows.h>

#include <QClipboard>
#include <QDropEvent>
#include <QFontInfo>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QTest>
#include <QUrl>

namespace {


using MainWindow = ProgramWindows;

}  // namespace

TEST_F(MainWindow, StartsEmptyWithItsCommandsEnabled) {
  EXPECT_EQ(Ardel->Caption(), WideString("Ardel Corvala"));
  EXPECT_EQ(Ardel->Memo1->Lines()->Count(), 0);
  EXPECT_EQ(Panel(), "");
  EXPECT_FALSE(Ardel->Memo2->Visible());
  for (TCustomAction* action : std::vector<TCustomAction*>{Ardel->ToolCoding, Ardel->ToolOption, Ardel->HelpAbout,
                                                           Ardel->FileNew, Ardel->FileOpen, Ardel->FileSave,
                                                           Ardel->FileSaveAs1, Ardel->EditCopy2, Ardel->FileExit1}) {
    SCOPED_TRACE(action->Name.str());
    EXPECT_TRUE(action->Enabled());
  }
  // The clipboard is emptied and the editor focused, so that UpdateActions sees an empty editor
  // with nothing to undo, select, cut, copy, paste or delete.
  QApplication::clipboard()->clear();
  Application->ProcessMessages();
  Ardel->Memo1->SetFocus();
  Ardel->UpdateActions();
  for (TCustomAction* action : std::vector<TCustomAction*>{Ardel->EditUndo1, Ardel->EditSelectAll1, Ardel->EditCut1,
                                                           Ardel->EditCopy1, Ardel->EditPaste1, Ardel->EditDelete1}) {
    SCOPED_TRACE(action->Name.str());
    EXPECT_FALSE(action->Enabled());
  }
  // With no file, Save asks for a name.
  bool asked = false;
  // The handler runs on the next modal window; rejecting it cancels the save.
  WhenModal([&](QWidget* modal) {
    asked = qobject_cast<QFileDialog*>(modal) != nullptr;
    static_cast<QDialog*>(modal)->reject();
  });
  Ardel->FileSave->Execute();
  EXPECT_TRUE(asked);
  // After the cancelled dialog nothing has been written into the folder.
  EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
}

TEST_F(MainWindow, MenusHoldTheirItemsInOrderWithCaptionsAndShortcuts) {
  struct Item { const char* caption; const char* keys; };
  struct Menu { const char* caption; std::vector<Item> items; };
  // Captions keep their & mnemonics. Keys are the shortcut in portable text, and an empty string
  // means the item has no shortcut.
  const Menu menus[] = {
      {"파일(&F)",
       {{"새 파일 (&New File)", "Ctrl+N"}, {"파일열기 (&Open File)", "Ctrl+O"}, {"저장하기 (&Save File)", "Ctrl+S"},
        {"다른 이름으로 저장하기 (Save &As)", ""}, {"종료 (E&xit)", ""}}},
      {"편집(&E)",
       {{"&Undo", "Ctrl+Z"}, {"Select &All", "Ctrl+A"}, {"Select A&ll and Copy", "Ctrl+L"}, {"Cu&t", "Ctrl+X"},
        {"&Copy", "Ctrl+C"}, {"&Paste", "Ctrl+V"}, {"&Delete", "Del"}}},
      {"도구(&T)", {{"코딩 수정 (&Coding)", "Ctrl+D"}, {"환경설정(&Option)", ""}}},
      {"도움말(&H)", {{"프로그램에 대하여(&I)", ""}}},
  };
  auto* bar = static_cast<QMenuBar*>(Ardel->ActionMainMenuBar1->Widget());
  const QList<QAction*> top = bar->actions();
  ASSERT_EQ(top.size(), 4);
  for (int m = 0; m < 4; ++m) {
    SCOPED_TRACE(menus[m].caption);
    EXPECT_EQ(top[m]->text(), QString::fromUtf8(menus[m].caption));
    QMenu* menu = top[m]->menu();
    ASSERT_NE(menu, nullptr);
    const QList<QAction*> items = menu->actions();
    // The counts are asserted equal before the items are indexed, so a missing item stops the test
    // instead of reading out of range.
    ASSERT_EQ(static_cast<std::size_t>(items.size()), menus[m].items.size());
    for (std::size_t i = 0; i < menus[m].items.size(); ++i) {
      SCOPED_TRACE(menus[m].items[i].caption);
      EXPECT_EQ(items[static_cast<int>(i)]->text(), QString::fromUtf8(menus[m].items[i].caption));
      EXPECT_EQ(items[static_cast<int>(i)]->shortcut().toString(QKeySequence::PortableText), menus[m].items[i].keys);
    }
    // Windows fonts that the desktop lacks fall back to one that holds Hangul.
    EXPECT_TRUE(QFontInfo(menu->font()).family().startsWith("Nanum")) << QFontInfo(menu->font()).family().toStdString();
  }
  EXPECT_TRUE(QFontInfo(bar->font()).family().startsWith("Nanum"));
  // The menu bar's font is checked for its pixel size as well as its family.
  EXPECT_EQ(QFontInfo(bar->font()).pixelSize(), 12);
  EXPECT_EQ(Ardel->EditCopy1->Hint(), WideString("Copy|Copies the selection and puts it on the Clipboard"));
}

TEST_F(MainWindow, TheOpenDialogLoadsTheConfirmedFileAndSaveWritesItBack) {
  const std::string page = folder.File("page.htm");
  WriteBytes(page, "<html>\r\n<body>\r\n");
  WhenModal([&](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->nameFilters(),
              (QStringList{QString::fromUtf8("Html 파일 (*.htm, *.html,*.php,*.asp) (*.htm *.html *.php *.asp)"),
                           QString::fromUtf8("모든 파일 (*)")}));
    EXPECT_EQ(dialog->defaultSuffix(), "htm");
    // The name is given without an extension; the dialog's default suffix htm makes it page.htm,
    // the file written above.
    dialog->selectFile(QString::fromStdString(folder.File("page")));  // the extension is added
    // The slot is invoked through the meta-object system, so the dialog closes as if confirmed.
    QMetaObject::invokeMethod(dialog, "accept");
  });
  Ardel->FileOpen->Execute();
  // Two CRLF-ended lines give two lines; the final line end adds no empty third line.
  EXPECT_EQ(Ardel->Memo1->Lines()->Count(), 2);
  EXPECT_EQ(Ardel->Memo1->Lines()->Get(1).str(), "<body>");
  EXPECT_EQ(Panel(), page);
  Ardel->Memo1->Lines()->Add("</html>");
  Ardel->FileSave->Execute();
  // Save writes each line followed by CRLF, so the added line ends in CRLF too.
  EXPECT_EQ(ReadBytes(page), "<html>\r\n<body>\r\n</html>\r\n");
  EXPECT_TRUE(log.messages.empty());
}

// A failed open is only logged: the editor text and the current file stay those of the earlier
// open.
TEST_F(MainWindow, AFileThatCannotBeOpenedIsReportedAndChangesNothing) {
  const std::string page = folder.File("page.htm");
  WriteBytes(page, "kept\r\n");
  Open(page);
  const std::string missing = folder.File("missing.htm");
  Open(missing);
  EXPECT_EQ(log.messages, std::vector<std::string>{"Cannot open file " + missing});
  EXPECT_EQ(EditorText(), "kept\r\n");
  EXPECT_EQ(Panel(), page);
  // Save still goes to the first file, so the missing name is never created.
  Ardel->FileSave->Execute();  // still the first file
  EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST_F(MainWindow, DroppingFilesLoadsTheFirstOfThem) {
  WriteBytes(folder.File("first.htm"), "first\r\n");
  WriteBytes(folder.File("second.htm"), "second\r\n");
  QMimeData files;
  files.setUrls({QUrl::fromLocalFile(QString::fromStdString(folder.File("first.htm"))),
                 QUrl::fromLocalFile(QString::fromStdString(folder.File("second.htm")))});
  // Dropped on the editor, the files go to the window, which accepts them.
  QWidget* target = Editor()->viewport();
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
  // Pending messages are processed before the editor is checked, so that any work the drop queued
  // has run.
  Application->ProcessMessages();
  EXPECT_EQ(EditorText(), "first\r\n");
  EXPECT_EQ(Panel(), folder.File("first.htm"));
  EXPECT_TRUE(log.messages.empty());
}

TEST_F(MainWindow, SaveAsStartsInTheFilesFolderAndReplacesAnExistingFile) {
  std::filesystem::create_directories(folder.File("pages"));
  const std::string page = folder.File("pages/page.htm");
  const std::string other = folder.File("other.htm");
  WriteBytes(page, "new text\r\n");
  WriteBytes(other, "old text that is longer\r\n");
  Open(page);
  QString startedIn;
  AnswerFileDialog(other, &startedIn);
  Ardel->FileSaveAs1->Execute();
  // The folder the dialog started in lacks a trailing '/', so one is appended before comparing.
  EXPECT_EQ(startedIn.toStdString() + "/", folder.File("pages/"));
  // The shorter text replaces the longer one whole, so the old file is truncated rather than
  // partly overwritten.
  EXPECT_EQ(ReadBytes(other), "new text\r\n");
  EXPECT_EQ(Panel(), other);
  Ardel->Memo1->Lines()->Add("more");
  Ardel->FileSave->Execute();  // the new name is the current one
  EXPECT_EQ(ReadBytes(other), "new text\r\nmore\r\n");
  // Save As leaves the file first opened untouched.
  EXPECT_EQ(ReadBytes(page), "new text\r\n");
}

TEST_F(MainWindow, NewEmptiesTheEditorAndForgetsTheFile) {
  const std::string page = folder.File("page.htm");
  WriteBytes(page, "text\r\n");
  Open(page);
  Ardel->FileNew->Execute();
  EXPECT_EQ(EditorText(), "");
  EXPECT_EQ(Panel(), "");
  Ardel->Memo1->Lines()->Add("unsaved");
  // An empty answer cancels the dialog, so the old file must keep its text.
  AnswerFileDialog("");  // Save asks for a name again; cancelled
  Ardel->FileSave->Execute();
  EXPECT_EQ(ReadBytes(page), "text\r\n");
}

TEST_F(MainWindow, LineEndsComeBackAsCrLf) {
  struct Case { std::string in, out; };
  // A lone LF, a lone CR and CRLF each come back as CRLF. For example, "a\r\n\nb\r" reads as the
  // lines a, empty and b and saves as "a\r\n\r\nb\r\n". Text without a final line end, such as
  // "a\rb", gets none added, and an empty file stays empty.
  const Case cases[] = {
      {"a\nb\n", "a\r\nb\r\n"}, {"a\rb", "a\r\nb"}, {"a\r\n\nb\r", "a\r\n\r\nb\r\n"}, {"\n\n", "\r\n\r\n"}, {"", ""},
  };
  const std::string page = folder.File("page.htm");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    WriteBytes(page, c.in);
    Open(page);
    Ardel->FileSave->Execute();
    EXPECT_EQ(ReadBytes(page), c.out);
  }
}

TEST_F(MainWindow, FilesComeBackByteForByte) {
  std::string bytes;
  // Every byte value except CR and LF is included, so only line ends could be rewritten.
  for (int b = 1; b < 256; ++b)
    if (b != '\r' && b != '\n') bytes += static_cast<char>(b);
  // NUL bytes, Korean in both code pages, a lone lead byte, an overlong
  // form, a value beyond Unicode and a cut-off sequence at the very end.
  const char tail[] = "\r\n\0\0NUL\r\n\xc7\xd1\xb1\xdb \xed\x95\x9c\xea\xb8\x80 \x81\r\n\xc0\xaf\xf4\x90\x80\x80\xe2\x82";
  // sizeof tail - 1 drops the array's terminating NUL. Building the string from a length keeps the
  // NULs embedded inside the tail.
  bytes += std::string(tail, sizeof tail - 1);
  for (const char* name : {"CP949", "UTF-8"}) {
    SCOPED_TRACE(name);
    // The guard sets the code page for this pass; the same bytes must survive under both.
    PageGuard page(name);
    const std::string source = folder.File(std::string("source-") + name + ".htm");
    const std::string copy = folder.File(std::string("copy-") + name + ".htm");
    WriteBytes(source, bytes);
    Open(source);
    EXPECT_TRUE(Editor()->toPlainText().contains(QString::fromUtf8("한글")));  // shown decoded
    AnswerFileDialog(copy);
    Ardel->FileSaveAs1->Execute();
    // The copy made by Save As must match the source byte for byte, the invalid sequences
    // included.
    EXPECT_EQ(ReadBytes(copy), bytes);
  }
  EXPECT_TRUE(log.messages.empty());
}

TEST_F(MainWindow, SelectAllAndCopyCopiesTheWholeText) {
  Ardel->Memo1->SetFocus();
  QApplication::clipboard()->setText("before");
  Application->ProcessMessages();
  Ardel->EditCopy2->Execute();  // an empty editor copies nothing
  EXPECT_EQ(QApplication::clipboard()->text(), "before");
  Ardel->Memo1->Lines()->SetText("<table>\r\n\t<tr>\r\n");
  Ardel->EditCopy2->Execute();
  // The whole text is copied with the editor's CRLF line ends given as LF.
  EXPECT_EQ(QApplication::clipboard()->text(), "<table>\n\t<tr>\n");
  // The selection covers the whole document; characterCount counts one closing paragraph separator
  // that no selection includes.
  EXPECT_EQ(Ardel->Memo1->SelLength(), Editor()->document()->characterCount() - 1);
}

TEST_F(MainWindow, ShortcutsRunTheirCommandsFromTheEditor) {
  const std::string page = folder.File("page.htm");
  WriteBytes(page, "abc\r\ndef");
  Open(page);
  Ardel->Widget()->activateWindow();
  // Shortcuts only reach the editor once its window is active, so the test stops here otherwise.
  ASSERT_TRUE(QTest::qWaitForWindowActive(Ardel->Widget()));
  Ardel->Memo1->SetFocus();
  QTest::keyClick(Editor(), Qt::Key_L, Qt::ControlModifier);  // select all and copy
  EXPECT_EQ(QApplication::clipboard()->text(), "abc\ndef");
  QTest::keyClick(Editor(), Qt::Key_Delete);  // deletes the selection
  EXPECT_EQ(EditorText(), "");
  QTest::keyClicks(Editor(), "typed");
  QTest::keyClick(Editor(), Qt::Key_S, Qt::ControlModifier);
  // No line end was typed, so the saved file holds none.
  EXPECT_EQ(ReadBytes(page), "typed");
  QTest::keyClick(Editor(), Qt::Key_N, Qt::ControlModifier);
  EXPECT_EQ(EditorText(), "");
  EXPECT_EQ(Panel(), "");
}

TEST_F(MainWindow, AboutBoxAndOptionsWindowOpenModally) {
  WhenModal([](QWidget* modal) {
    EXPECT_EQ(modal, AboutBox->Widget());
    EXPECT_EQ(modal->windowTitle(), "Corvala :)");
    EXPECT_EQ(modal->size(), QSize(298, 179));
    // Return presses the default button, which closes the box with mrOk.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);  // OK is the default button
    QApplication::sendEvent(modal, &enter);
  });
  Ardel->HelpAbout->Execute();
  EXPECT_FALSE(AboutBox->Visible());
  EXPECT_EQ(AboutBox->ModalResult(), mrOk);
  WhenModal([](QWidget* modal) {
    EXPECT_EQ(modal, Form1->Widget());
    EXPECT_EQ(modal->windowTitle(), QString::fromUtf8("환경설정"));
    // Closing the options window is enough to end its modal run; it must be hidden afterwards.
    modal->close();
  });
  Ardel->ToolOption->Execute();
  EXPECT_FALSE(Form1->Visible());
}

TEST_F(MainWindow, RendersItsKoreanMenus) {
  Ardel->Memo1->Lines()->SetText("<table>\r\n\t<tr><td>한글</td></tr>\r\n</table>\r\n");
  Ardel->StatusBar1->Panels()->Items(0)->SetText(folder.File("page.htm").c_str());
  const QImage image = Ardel->Widget()->grab().toImage();
  ASSERT_FALSE(image.isNull());
  // ARDEL_SCREENSHOT names a PNG file to keep the window in, for a person
  // to look at; the opened File menu goes beside it.
  if (const char* keep = std::getenv("ARDEL_SCREENSHOT")) {
    image.save(keep);
    QMenu* file = static_cast<QMenuBar*>(Ardel->ActionMainMenuBar1->Widget())->actions().front()->menu();
    file->popup(Ardel->Widget()->mapToGlobal(QPoint(0, 20)));
    file->grab().save(QString(keep) + ".menu.png");
    file->hide();
  }
  // Some pixels of the menu bar differ from its background: text is drawn.
  const QRect bar = Ardel->ActionMainMenuBar1->Widget()->geometry();
  // The background is sampled near the bar's right end, where no menu caption is expected.
  const QRgb background = image.pixel(bar.right() - 2, bar.center().y());
  int drawn = 0;
  // Only the first 200 columns are scanned, where the four menu captions lie.
  for (int x = bar.left(); x < bar.left() + 200 && x < bar.right(); ++x)
    for (int y = bar.top(); y <= bar.bottom(); ++y)
      if (image.pixel(x, y) != background) ++drawn;
  // More than 50 differing pixels count as drawn text rather than a stray border or shading.
  EXPECT_GT(drawn, 50);
}
