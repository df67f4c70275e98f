/*
 * Builds the main window in code and handles its commands. The editor memo fills the client area;
 * a hidden second memo, the regex component and the friend class TidyRun serve the tidy command,
 * which ToolCodingExecute runs step by step. Opening, dropping, saving and save-as all work
 * through CurrentFileName and the status bar's single panel, which name the file in the editor.
 * The actions live in ActionManager1 and appear in the menu bar under four categories. Most start
 * disabled, and FormCreate turns on the file, tools and help actions and EditCopy2.
 */
#include "regex.h"

#include "about.h"
#include "option.h"
#include "tidy_command.h"

#include <windows.h>

#include <cstring>
#include <string>
#include <utility>

TArdel* Ardel = nullptr;

namespace {

// Both dialogs offer the same two choices: HTML pages and all files.
const char* const PageFilter = "Html 파일 (*.htm, *.html,*.php,*.asp)|*.htm;*.html;*.php;*.asp|모든 파일|*.*";
const char* const KoreanImeName = "한국어 입력 시스템 (IME 2000)";

// Letters are given in upper case because a letter's virtual-key code is its upper-case character
// code: Ctrl('N') is the N key with Ctrl held.
TShortCut Ctrl(char key) { return ShortCut(static_cast<WORD>(key), TShiftState() << ssCtrl); }

}  // namespace

TArdel::TArdel(TComponent* Owner) : TForm(Owner) {
  CreateComponents();
  // An empty name means the editor holds no file of its own, and FileSave then falls back to the
  // save-as dialog.
  CurrentFileName = "";
}

TArdel::~TArdel() = default;

// The window and its components as the form resource describes them.
void TArdel::CreateComponents() {
  Name = "Ardel";
  SetCaption("Ardel Corvala");
  SetBounds(248, 104, 696, 483);
  SetColor(clMenu);
  Font()->SetName("MS Sans Serif");
  Font()->SetHeight(-11);
  OnCreate = TNotifyEvent(this, &TArdel::FormCreate);

  Memo1 = new TMemo(this);
  Memo1->Name = "Memo1";
  Memo1->SetParent(this);
  Memo1->SetAlign(alClient);
  Memo1->SetImeName(KoreanImeName);
  Memo1->SetScrollBars(ssBoth);
  Memo1->SetWordWrap(false);
  Memo1->SetTabOrder(0);

  OpenDialog1 = new TOpenDialog(this);
  OpenDialog1->Name = "OpenDialog1";
  OpenDialog1->SetDefaultExt("htm");
  OpenDialog1->SetFilter(PageFilter);
  OpenDialog1->OnCanClose = TCloseQueryEvent(this, &TArdel::OpenDialog1CanClose);

  // Made through its class reference and filled from the values the form
  // stores, as a form loader does: each goes through the property's setter.
  // The rest keep the component's defaults.
  const RegexComponent::PublishedClass& regexClass = RegexComponent::RegularExpression::ClassInfo();
  RegularExpression1 = static_cast<RegexComponent::RegularExpression*>(regexClass.Create(this));
  RegularExpression1->Name = "RegularExpression1";
  const std::pair<const char*, const char*> stored[] = {
      {"ExpressionOptions",
       "[EscapeInCharacterSets, CharacterClasses, Intervals, BackReferences, NoLocaleSpecificCollation, Perl]"},
      {"FormatType", "FormatTypePerl"},
      {"MatchOptions", "[MatchDefault]"},
  };
  // A stored name that matches no published property is passed over; matching is by exact,
  // case-sensitive name.
  for (const auto& [name, value] : stored) {
    for (const RegexComponent::PublishedProperty& property : regexClass.Properties())
      if (std::strcmp(property.Name, name) == 0) property.Write(*RegularExpression1, value);
  }

  Memo2 = new TMemo(this);
  Memo2->Name = "Memo2";
  Memo2->SetParent(this);
  Memo2->SetBounds(16, 40, 185, 89);
  Memo2->SetImeName(KoreanImeName);
  // This text never shows: the memo stays hidden and SplitIntoLines clears its lines before use.
  Memo2->Lines()->SetText("Memo2");
  Memo2->SetVisible(false);
  Memo2->SetWordWrap(false);
  Memo2->SetTabOrder(1);

  StatusBar1 = new TStatusBar(this);
  StatusBar1->Name = "StatusBar1";
  StatusBar1->SetParent(this);
  StatusBar1->SetAlign(alBottom);
  // The one panel made here is the Items(0) that LoadFile, FileSaveAs1Accept and FileNewExecute
  // write the file name into.
  StatusBar1->Panels()->Add()->SetWidth(50);

  ActionManager1 = new TActionManager(this);
  ActionManager1->Name = "ActionManager1";

  // Every action is listed in ActionManager1 and filed under its category; these are the same
  // strings that the menu lambda below uses as top-level captions.
  auto define = [this](TCustomAction* action, const char* name, const char* category, const char* caption,
                       TShortCut shortCut, bool enabled) {
    action->Name = name;
    action->SetActionList(ActionManager1);
    action->SetCategory(category);
    action->SetCaption(caption);
    action->SetShortCut(shortCut);
    action->SetEnabled(enabled);
  };
  const char* const file = "파일(&F)";
  const char* const edit = "편집(&E)";
  const char* const tools = "도구(&T)";
  const char* const help = "도움말(&H)";

  FileNew = new TAction(this);
  define(FileNew, "FileNew", file, "새 파일 (&New File)", Ctrl('N'), false);
  FileNew->OnExecute = TNotifyEvent(this, &TArdel::FileNewExecute);
  FileOpen = new TAction(this);
  define(FileOpen, "FileOpen", file, "파일열기 (&Open File)", Ctrl('O'), false);
  FileOpen->OnExecute = TNotifyEvent(this, &TArdel::FileOpenExecute);
  FileSave = new TAction(this);
  define(FileSave, "FileSave", file, "저장하기 (&Save File)", Ctrl('S'), false);
  FileSave->OnExecute = TNotifyEvent(this, &TArdel::FileSaveExecute);
  FileSaveAs1 = new TFileSaveAs(this);
  // Save-as has no shortcut and opens its own dialog, given the same filter and extension as the
  // open dialog; it reports the chosen name through OnAccept.
  define(FileSaveAs1, "FileSaveAs1", file, "다른 이름으로 저장하기 (Save &As)", 0, true);
  FileSaveAs1->SetHint("Save As|Saves the active file with a new name");
  FileSaveAs1->Dialog()->SetDefaultExt("htm");
  FileSaveAs1->Dialog()->SetFilter(PageFilter);
  FileSaveAs1->BeforeExecute = TNotifyEvent(this, &TArdel::FileSaveAs1BeforeExecute);
  FileSaveAs1->OnAccept = TNotifyEvent(this, &TArdel::FileSaveAs1Accept);
  ToolCoding = new TAction(this);
  define(ToolCoding, "ToolCoding", tools, "코딩 수정 (&Coding)", Ctrl('D'), false);
  ToolCoding->OnExecute = TNotifyEvent(this, &TArdel::ToolCodingExecute);
  HelpAbout = new TAction(this);
  define(HelpAbout, "HelpAbout", help, "프로그램에 대하여(&I)", 0, false);
  HelpAbout->OnExecute = TNotifyEvent(this, &TArdel::HelpAboutExecute);
  EditCut1 = new TEditCut(this);
  define(EditCut1, "EditCut1", edit, "Cu&t", Ctrl('X'), false);
  EditCut1->SetHint("Cut|Cuts the selection and puts it on the Clipboard");
  EditCopy1 = new TEditCopy(this);
  define(EditCopy1, "EditCopy1", edit, "&Copy", Ctrl('C'), false);
  EditCopy1->SetHint("Copy|Copies the selection and puts it on the Clipboard");
  EditPaste1 = new TEditPaste(this);
  define(EditPaste1, "EditPaste1", edit, "&Paste", Ctrl('V'), false);
  EditPaste1->SetHint("Paste|Inserts Clipboard contents");
  EditSelectAll1 = new TEditSelectAll(this);
  define(EditSelectAll1, "EditSelectAll1", edit, "Select &All", Ctrl('A'), false);
  EditSelectAll1->SetHint("Select All|Selects the entire document");
  EditUndo1 = new TEditUndo(this);
  define(EditUndo1, "EditUndo1", edit, "&Undo", Ctrl('Z'), false);
  EditUndo1->SetHint("Undo|Reverts the last action");
  EditDelete1 = new TEditDelete(this);
  define(EditDelete1, "EditDelete1", edit, "&Delete", ShortCut(VK_DELETE, TShiftState()), false);
  EditDelete1->SetHint("Delete|Erases the selection");
  EditCopy2 = new TAction(this);
  define(EditCopy2, "EditCopy2", edit, "Select A&ll and Copy", Ctrl('L'), false);
  EditCopy2->OnExecute = TNotifyEvent(this, &TArdel::EditCopy2Execute);

  ActionMainMenuBar1 = new TActionMainMenuBar(this);
  ActionMainMenuBar1->Name = "ActionMainMenuBar1";
  ActionMainMenuBar1->SetParent(this);
  ActionMainMenuBar1->SetAlign(alTop);
  ActionMainMenuBar1->SetActionManager(ActionManager1);
  ActionMainMenuBar1->Font()->SetName("굴림");
  ActionMainMenuBar1->Font()->SetHeight(-12);
  ActionMainMenuBar1->Font()->SetColor(clMenuText);

  ToolOption = new TAction(this);
  define(ToolOption, "ToolOption", tools, "환경설정(&Option)", 0, false);
  ToolOption->OnExecute = TNotifyEvent(this, &TArdel::ToolOptionExecute);
  FileExit1 = new TFileExit(this);
  define(FileExit1, "FileExit1", file, "종료 (E&xit)", 0, true);
  FileExit1->SetHint("Exit|Quits the application");

  // One action bar ties the menu bar to the manager. Each menu call adds one top-level item with
  // an entry per action, in the order given, so the edit menu's order differs from the order in
  // which the actions were made.
  TActionBarItem* bar = ActionManager1->ActionBars()->Add();
  bar->SetActionBar(ActionMainMenuBar1);
  auto menu = [bar](const char* caption, std::initializer_list<TContainedAction*> actions) {
    TActionClientItem* item = bar->Items()->Add();
    item->SetCaption(caption);
    for (TContainedAction* action : actions) item->Items()->Add()->SetAction(action);
  };
  menu(file, {FileNew, FileOpen, FileSave, FileSaveAs1, FileExit1});
  menu(edit, {EditUndo1, EditSelectAll1, EditCopy2, EditCut1, EditCopy1, EditPaste1, EditDelete1});
  menu(tools, {ToolCoding, ToolOption});
  menu(help, {HelpAbout});
}

// The edit actions other than EditCopy2 are not enabled here and keep their defined state;
// FileSaveAs1 is already on.
void TArdel::FormCreate(TObject*) {
  ToolCoding->SetEnabled(true);
  ToolOption->SetEnabled(true);
  HelpAbout->SetEnabled(true);
  FileNew->SetEnabled(true);
  FileOpen->SetEnabled(true);
  FileSave->SetEnabled(true);
  FileSaveAs1->SetEnabled(true);
  EditCopy2->SetEnabled(true);
  // From here on, files dropped on the window arrive as WM_DROPFILES, which Dispatch routes to
  // WMDropFiles.
  DragAcceptFiles(Handle(), TRUE);
}

void TArdel::Dispatch(void* Message) {
  switch (static_cast<TMessage*>(Message)->Msg) {
    case WM_DROPFILES:
      WMDropFiles(*static_cast<TMessage*>(Message));
      break;
    default:
      TForm::Dispatch(Message);
      break;
  }
}

// Only a file that has loaded becomes the current one; a failure leaves the
// editor, the name and the status bar as they were.
void TArdel::LoadFile(const AnsiString& FileName) {
  Memo1->Lines()->LoadFromFile(FileName);
  CurrentFileName = FileName;
  StatusBar1->Panels()->Items(0)->SetText(CurrentFileName);
}

void TArdel::WMDropFiles(TMessage& Message) {
  HDROP drop = reinterpret_cast<HDROP>(Message.WParam);
  char buffer[260];
  // The count returned leaves out the terminating NUL, so the AnsiString takes exactly the
  // characters of the name.
  const UINT length = DragQueryFileA(drop, 0, buffer, sizeof buffer);
  const AnsiString fileName(buffer, length);
  // The name is copied before DragFinish frees the drop, and the drop is freed before the load,
  // which may raise.
  DragFinish(drop);
  LoadFile(fileName);
}

void TArdel::FileOpenExecute(TObject*) {
  // Loading happens in OpenDialog1CanClose, when the user confirms a name.
  OpenDialog1->Execute();
}

// The file loads while the dialog is closing; CanClose is left unchanged.
void TArdel::OpenDialog1CanClose(TObject*, bool&) { LoadFile(OpenDialog1->FileName()); }

void TArdel::FileSaveExecute(TObject*) {
  // With no current file, saving goes through the save-as action, whose OnAccept records the name.
  if (!CurrentFileName.IsEmpty()) Memo1->Lines()->SaveToFile(CurrentFileName);
  else FileSaveAs1->Execute();
}

void TArdel::FileSaveAs1BeforeExecute(TObject*) {
  // ExtractFilePath keeps the trailing separator; with no current file it gives an empty string,
  // and the dialog's initial folder stays at its default.
  FileSaveAs1->Dialog()->SetInitialDir(ExtractFilePath(CurrentFileName));
}

void TArdel::FileSaveAs1Accept(TObject*) {
  // The chosen name becomes current, so later plain saves and the tidy command's save go to it
  // without asking.
  CurrentFileName = FileSaveAs1->Dialog()->FileName();
  Memo1->Lines()->SaveToFile(CurrentFileName);
  StatusBar1->Panels()->Items(0)->SetText(CurrentFileName);
}

void TArdel::FileNewExecute(TObject*) {
  CurrentFileName = "";
  Memo1->Lines()->Clear();
  StatusBar1->Panels()->Items(0)->SetText(CurrentFileName);
}

// ShowModal returns once the dialog is closed, for example by OK, whose modal result is mrOk.
void TArdel::HelpAboutExecute(TObject*) { AboutBox->ShowModal(); }

void TArdel::ToolOptionExecute(TObject*) { Form1->ShowModal(); }

void TArdel::EditCopy2Execute(TObject*) {
  // Select all must run first, so that the copy takes the whole text rather than the current
  // selection.
  EditSelectAll1->Execute();
  EditCopy1->Execute();
}

// The steps of the tidy command, in their order.
void TArdel::ToolCodingExecute(TObject*) {
  // The run lives on the stack, so its working state goes when the command ends; a step that
  // raises skips every later step.
  TidyRun run(*this);
  run.ReadOptions();
  run.LinePass();
  run.Merges();
  run.SplitIntoLines();
  run.IndentationPass();
  run.ShowResult();
  run.SaveAndRun();
}
