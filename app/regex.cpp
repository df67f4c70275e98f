#include "regex.h"

#include "about.h"
#include "option.h"

#include <IniFiles.hpp>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

TArdel* Ardel = nullptr;

namespace {

// Both dialogs offer the same two choices: HTML pages and all files.
const char* const PageFilter = "Html 파일 (*.htm, *.html,*.php,*.asp)|*.htm;*.html;*.php;*.asp|모든 파일|*.*";
const char* const KoreanImeName = "한국어 입력 시스템 (IME 2000)";

TShortCut Ctrl(char key) { return ShortCut(static_cast<WORD>(key), TShiftState() << ssCtrl); }

}  // namespace

TArdel::TArdel(TComponent* Owner) : TForm(Owner) {
  CreateComponents();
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
  for (const auto& [name, value] : stored) {
    for (const RegexComponent::PublishedProperty& property : regexClass.Properties())
      if (std::strcmp(property.Name, name) == 0) property.Write(*RegularExpression1, value);
  }

  Memo2 = new TMemo(this);
  Memo2->Name = "Memo2";
  Memo2->SetParent(this);
  Memo2->SetBounds(16, 40, 185, 89);
  Memo2->SetImeName(KoreanImeName);
  Memo2->Lines()->SetText("Memo2");
  Memo2->SetVisible(false);
  Memo2->SetWordWrap(false);
  Memo2->SetTabOrder(1);

  StatusBar1 = new TStatusBar(this);
  StatusBar1->Name = "StatusBar1";
  StatusBar1->SetParent(this);
  StatusBar1->SetAlign(alBottom);
  StatusBar1->Panels()->Add()->SetWidth(50);

  ActionManager1 = new TActionManager(this);
  ActionManager1->Name = "ActionManager1";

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

void TArdel::FormCreate(TObject*) {
  ToolCoding->SetEnabled(true);
  ToolOption->SetEnabled(true);
  HelpAbout->SetEnabled(true);
  FileNew->SetEnabled(true);
  FileOpen->SetEnabled(true);
  FileSave->SetEnabled(true);
  FileSaveAs1->SetEnabled(true);
  EditCopy2->SetEnabled(true);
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
  const UINT length = DragQueryFileA(drop, 0, buffer, sizeof buffer);
  const AnsiString fileName(buffer, length);
  DragFinish(drop);
  LoadFile(fileName);
}

void TArdel::FileOpenExecute(TObject*) {
  // Loading happens in OpenDialog1CanClose, when the user confirms a name.
  OpenDialog1->Execute();
}

void TArdel::OpenDialog1CanClose(TObject*, bool&) { LoadFile(OpenDialog1->FileName()); }

void TArdel::FileSaveExecute(TObject*) {
  if (!CurrentFileName.IsEmpty()) Memo1->Lines()->SaveToFile(CurrentFileName);
  else FileSaveAs1->Execute();
}

void TArdel::FileSaveAs1BeforeExecute(TObject*) {
  FileSaveAs1->Dialog()->SetInitialDir(ExtractFilePath(CurrentFileName));
}

void TArdel::FileSaveAs1Accept(TObject*) {
  CurrentFileName = FileSaveAs1->Dialog()->FileName();
  Memo1->Lines()->SaveToFile(CurrentFileName);
  StatusBar1->Panels()->Items(0)->SetText(CurrentFileName);
}

void TArdel::FileNewExecute(TObject*) {
  CurrentFileName = "";
  Memo1->Lines()->Clear();
  StatusBar1->Panels()->Items(0)->SetText(CurrentFileName);
}

void TArdel::HelpAboutExecute(TObject*) { AboutBox->ShowModal(); }

void TArdel::ToolOptionExecute(TObject*) { Form1->ShowModal(); }

void TArdel::EditCopy2Execute(TObject*) {
  EditSelectAll1->Execute();
  EditCopy1->Execute();
}

// ---- The tidy command ----

namespace {

const char* const Section = "Coding";
const char* const CrLf = "\r\n";

// The marker comments: table start, form start, table end, form end.
const char* const TableStartMarker = "<!-- 테이블의 시작 -->";
const char* const FormStartMarker = "<!-- 폼의 시작 -->";
const char* const TableEndMarker = "<!-- 테이블의 끝 -->";
const char* const FormEndMarker = "<!-- 폼의 끝 -->";

// A bracket set such as [S|s] takes the letter in either case (or a '|').
const char* const ScriptOpenPattern = "(<[S|s][C|c][R|r][I|i][P|p][T|t])";
const char* const ScriptClosePattern = "(</[S|s][C|c][R|r][I|i][P|p][T|t]>)";
const char* const TableLatchPattern = "(<[T|t][A|a][B|b][L|l][E|e])";
const char* const TableOpenPattern = "([<][T|t][A|a][B|b][L|l][E|e])";
const char* const TableClosePattern = "(</[T|t][A|a][B|b][L|l][E|e]>)";
const char* const RowOpenPattern = "([<][T|t][R|r])";
const char* const RowClosePattern = "(</[T|t][R|r]>)";

// The program's texts are UTF-8 here; the page's are in the ANSI code page.
AnsiString Ansi(const std::string& utf8) { return AnsiString(Win32Layer::Utf8ToAnsi(utf8)); }

// Trim's rule (bytes of 32 or less go from both ends), without the copy
// that a page of megabytes would cost at every line and twice for the whole.
bool Trimmed(char c) { return static_cast<unsigned char>(c) <= 32; }
bool TrimsToEmpty(const std::string& s) { return std::all_of(s.begin(), s.end(), Trimmed); }
// Trims what text holds from offset at on.
void TrimTail(std::string& text, std::size_t at) {
  std::size_t last = text.size();
  while (last > at && Trimmed(text[last - 1])) --last;
  text.erase(last);
  std::size_t first = at;
  while (first < text.size() && Trimmed(text[first])) ++first;
  text.erase(at, first - at);
}

struct MergeRow {
  AnsiString Pattern;
  AnsiString Replacement;
};

// Rows 1-4 take out the markers of an earlier run, rows 5 and 6 fold the
// line ends they leave, rows 7-12 start a line before each table, form and
// row tag (with the markers when asked), row 13 folds once more.
std::vector<MergeRow> MergeRows(bool comment, bool tr) {
  const std::string tableStart = TableStartMarker, formStart = FormStartMarker;
  const std::string tableEnd = TableEndMarker, formEnd = FormEndMarker;
  std::vector<MergeRow> rows = {
      {Ansi("(" + tableStart + ")"), CrLf},
      {Ansi("(" + formStart + ")"), CrLf},
      {Ansi("(" + tableEnd + ")"), CrLf},
      {Ansi("(" + formEnd + ")"), CrLf},
      {"(\r\n\r\n)", CrLf},
      {"(\r\n\r\n)", CrLf},
      {"([<][T|t][A|a][B|b][L|l][E|e])", comment ? Ansi("\r\n" + tableStart + "\r\n<table") : "\r\n<table"},
      {"([<][F|f][O|o][R|r][M|m])", comment ? Ansi("\r\n" + formStart + "\r\n<form") : "\r\n<form"},
      // The closing table tag with whatever blanks, TABs and line ends stand
      // before its '>': one set of single characters after the name would
      // take a blank and leave the '>' behind, after the end marker.
      {"([<][/][T|t][A|a][B|b][L|l][E|e][ \t\r\n]*>)",
       comment ? Ansi("\r\n</table>\r\n" + tableEnd + "\r\n") : "\r\n</table>"},
      {"([<][/][F|f][O|o][R|r][M|m][>])", comment ? Ansi("\r\n</form>\r\n" + formEnd + "\r\n") : "\r\n</form>"},
  };
  if (tr) {
    rows.push_back({"([<][T|t][R|r])", "\r\n<tr"});
    rows.push_back({"([<][/][T|t][R|r]>)", "\r\n</tr>"});
  }
  rows.push_back({"(\r\n\r\n)", CrLf});
  return rows;
}

// The component reads a text only up to its first NUL byte, which would cut
// a page holding one short. While the merges and the indentation run, each
// NUL stands in as another control byte that the page lacks: no pattern
// sees either, and the trims treat both alike. 0 when the page holds every
// candidate.
char NulStandIn(const std::string& text) {
  bool present[32] = {};
  for (char c : text)
    if (static_cast<unsigned char>(c) < 32) present[static_cast<unsigned char>(c)] = true;
  for (int c = 1; c < 32; ++c)
    if (c != '\t' && c != '\n' && c != '\r' && !present[c]) return static_cast<char>(c);
  return 0;
}

void Replace(std::string& text, char from, char to) {
  for (char& c : text)
    if (c == from) c = to;
}

}  // namespace

void TArdel::ToolCodingExecute(TObject*) {
  RegexComponent::RegularExpression& regex = *RegularExpression1;
  auto test = [&regex](const AnsiString& pattern) {
    regex.SetExpression(pattern);
    return regex.Match();
  };

  // 1. The options, read afresh at every run.
  bool comment, table, tr, tag1, checkProgram;
  AnsiString program;
  {
    const TIniFile ini(ChangeFileExt(Application->ExeName(), ".INI"));
    comment = ini.ReadBool(Section, "Comment", true);
    table = ini.ReadBool(Section, "Table", true);
    tr = ini.ReadBool(Section, "Tr", false);
    tag1 = ini.ReadBool(Section, "Tag1", false);
    checkProgram = ini.ReadBool(Section, "CheckProgram", false);
    program = ini.ReadString(Section, "Program", "");
  }
  const AnsiString scriptOpen = ScriptOpenPattern, scriptClose = ScriptClosePattern;
  const AnsiString tableLatch = TableLatchPattern;

  // 2. The line pass: blank lines go, the others are trimmed except inside
  // script blocks (and, with Tag1, before the first line that begins with a
  // table tag). The flags change before the line is taken.
  std::string collected;
  // The text collected is never longer than the editor's; the room beyond
  // is for the merges, which write into the room of the text before them.
  const std::size_t editorText = static_cast<std::size_t>(Memo1->GetTextLen());
  collected.reserve(editorText + editorText / 2);
  bool script = false, latch = false;
  TStrings* lines = Memo1->Lines();
  for (int i = 0; i < lines->Count(); ++i) {
    AnsiString line = lines->Get(i);
    if (TrimsToEmpty(line.str())) continue;
    // The line goes into the text at once, so that the component can take
    // it over; it is trimmed there once the tests have decided.
    const std::size_t at = collected.size();
    collected += line.str();
    regex.SetStringToMatch(std::move(line));
    if (test(scriptOpen)) script = true;
    if (test(scriptClose)) script = false;
    bool trim;
    if (tag1) {
      if (test(tableLatch)) latch = true;
      trim = latch && !script;
    } else {
      trim = !script;
    }
    if (trim) TrimTail(collected, at);
    collected += CrLf;
  }

  // 3. The merges, each over the result of the one before.
  std::string trimmed;
  trimmed.swap(collected);
  TrimTail(trimmed, 0);
  char standIn = 0;
  if (trimmed.find('\0') != std::string::npos) {
    standIn = NulStandIn(trimmed);
    if (!standIn) return;  // binary data, not a page: leave it as it is
    Replace(trimmed, '\0', standIn);
  }
  regex.SetStringToMatch(AnsiString(std::move(trimmed)));
  regex.SetMergeCopy(true);
  regex.SetMergeOnlyFirst(false);
  const std::vector<MergeRow> rows = MergeRows(comment, tr);
  AnsiString merged;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    regex.SetExpression(rows[r].Pattern);
    regex.SetFormatString(rows[r].Replacement);
    regex.Merge(merged);
    if (r + 1 < rows.size()) regex.SetStringToMatch(std::move(merged));
  }

  // 4. The merged text in lines, split at its CR LF pairs.
  TStrings* pieces = Memo2->Lines();
  pieces->Clear();
  // The lines with their TABs: the merged text and some room for the TABs.
  collected.reserve(static_cast<std::size_t>(merged.Length()) + static_cast<std::size_t>(merged.Length()) / 8);
  pieces->Append(std::move(merged));

  // 5. The indentation pass. The depth is never clamped: more closing lines
  // than opening ones take it below zero, and it counts up from there.
  const AnsiString tableOpen = TableOpenPattern, tableClose = TableClosePattern;
  const AnsiString rowOpen = RowOpenPattern, rowClose = RowClosePattern;
  int depth = 0;
  for (int j = 0; j < pieces->Count(); ++j) {
    AnsiString line = pieces->Get(j);
    // As in the line pass: the line is in the text before the component
    // takes it over; its TABs go in front once the depth is known.
    const std::size_t at = collected.size();
    collected += line.str();
    regex.SetStringToMatch(std::move(line));
    if (table && test(tableOpen)) ++depth;
    if (tr && test(rowOpen)) ++depth;
    if (depth >= 2) collected.insert(at, static_cast<std::size_t>(depth - 1), '\t');
    collected += CrLf;
    if (table && test(tableClose)) --depth;
    if (tr && test(rowClose)) --depth;
  }

  // 6. The result replaces the editor's text, with one line end after it.
  std::string result;
  result.swap(collected);
  TrimTail(result, 0);
  if (standIn) Replace(result, standIn, '\0');
  lines->Clear();
  lines->Append(AnsiString(std::move(result)));

  // 7. Save, and hand the file to the external program.
  if (!checkProgram) return;
  if (!CurrentFileName.IsEmpty()) lines->SaveToFile(CurrentFileName);
  else FileSaveAs1->Execute();
  // No shell: the program's own words by the quoting rules, then the file
  // name as one argument whatever it holds (none after a cancelled save-as).
  // A value with no program in it starts nothing, rather than the page.
  std::vector<std::string> words;
  if (!Win32Layer::SplitCommandLine(program.str(), words) || words.empty()) return;
  if (!CurrentFileName.IsEmpty()) words.push_back(CurrentFileName.str());
  Win32Layer::StartDetached(words);
}
