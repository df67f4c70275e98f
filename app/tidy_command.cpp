#include "tidy_command.h"

#include "regex.h"

#include <windows.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

const char* const CrLf = "\r\n";

// The marker comments: table start, form start, table end, form end.
const char* const TableStartMarker = "<!-- 테이블의 시작 -->";
const char* const FormStartMarker = "<!-- 폼의 시작 -->";
const char* const TableEndMarker = "<!-- 테이블의 끝 -->";
const char* const FormEndMarker = "<!-- 폼의 끝 -->";

// A bracket set such as [S|s] takes the letter in either case (or a '|').
// Made once: the line tests set them some million times on a large page.
const AnsiString ScriptOpenPattern = "(<[S|s][C|c][R|r][I|i][P|p][T|t])";
const AnsiString ScriptClosePattern = "(</[S|s][C|c][R|r][I|i][P|p][T|t]>)";
const AnsiString TableLatchPattern = "(<[T|t][A|a][B|b][L|l][E|e])";
const AnsiString TableOpenPattern = "([<][T|t][A|a][B|b][L|l][E|e])";
const AnsiString TableClosePattern = "(</[T|t][A|a][B|b][L|l][E|e]>)";
const AnsiString RowOpenPattern = "([<][T|t][R|r])";
const AnsiString RowClosePattern = "(</[T|t][R|r]>)";

// The program's texts are UTF-8 here; the page's are in the ANSI code page.
AnsiString Ansi(const std::string& utf8) { return AnsiString(Win32Layer::Utf8ToAnsi(utf8)); }

// Trim's rule (bytes of 32 or less go from both ends), without the copy
// that a page of megabytes would cost at every line and twice for the whole.
bool TrimRemoves(char c) { return static_cast<unsigned char>(c) <= 32; }
bool TrimsToEmpty(const std::string& s) { return std::all_of(s.begin(), s.end(), TrimRemoves); }
// Trims what text holds from offset at on.
void TrimTail(std::string& text, std::size_t at) {
  std::size_t last = text.size();
  while (last > at && TrimRemoves(text[last - 1])) --last;
  text.erase(last);
  std::size_t first = at;
  while (first < text.size() && TrimRemoves(text[first])) ++first;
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
// NUL of the page is this control byte instead: no pattern of the command
// matches either and no replacement holds either, so every merge and every
// test goes as over the NUL, and the trims take both away alike. The page
// may hold the byte itself: the merges neither make nor take away one, so
// the result holds the page's stand-in bytes in their order, and they are
// told apart by it.
const char NulStandIn = '\x01';

}  // namespace

TidyRun::TidyRun(TArdel& window) : window_(window), regex_(*window.RegularExpression1) {}

// Every pattern is set anew before its test, as the component compiles it.
bool TidyRun::Test(const AnsiString& pattern) {
  regex_.SetExpression(pattern);
  return regex_.Match();
}

void TidyRun::ReadOptions() { options_ = TidyOptions::Read(); }

// The flags change before the line is taken: the line that opens a script
// block is taken unchanged, the one that closes it is trimmed.
void TidyRun::LinePass() {
  // The text collected is never longer than the editor's; the room beyond
  // is for the merges, which write into the room of the text before them.
  const std::size_t editorText = static_cast<std::size_t>(window_.Memo1->GetTextLen());
  collected_.reserve(editorText + editorText / 2);
  bool script = false, latch = false;
  TStrings* lines = window_.Memo1->Lines();
  for (int i = 0; i < lines->Count(); ++i) {
    AnsiString line = lines->Get(i);
    if (TrimsToEmpty(line.str())) continue;
    // The line goes into the text at once, so that the component can take
    // it over; it is trimmed there once the tests have decided.
    const std::size_t at = collected_.size();
    collected_ += line.str();
    regex_.SetStringToMatch(std::move(line));
    if (Test(ScriptOpenPattern)) script = true;
    if (Test(ScriptClosePattern)) script = false;
    bool trim;
    if (options_.Tag1) {
      if (Test(TableLatchPattern)) latch = true;
      trim = latch && !script;
    } else {
      trim = !script;
    }
    if (trim) TrimTail(collected_, at);
    collected_ += CrLf;
  }
}

void TidyRun::Merges() {
  std::string text;
  text.swap(collected_);
  TrimTail(text, 0);
  if (text.find('\0') != std::string::npos) {
    for (char& c : text) {
      if (c == NulStandIn) {
        wasNul_.push_back(false);
      } else if (c == '\0') {
        c = NulStandIn;
        wasNul_.push_back(true);
      }
    }
  }
  regex_.SetStringToMatch(AnsiString(std::move(text)));
  regex_.SetMergeCopy(true);
  regex_.SetMergeOnlyFirst(false);
  const std::vector<MergeRow> rows = MergeRows(options_.Comment, options_.Tr);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    regex_.SetExpression(rows[r].Pattern);
    regex_.SetFormatString(rows[r].Replacement);
    regex_.Merge(merged_);
    if (r + 1 < rows.size()) regex_.SetStringToMatch(std::move(merged_));
  }
}

void TidyRun::SplitIntoLines() {
  TStrings* pieces = window_.Memo2->Lines();
  pieces->Clear();
  // The lines with their TABs: the merged text and some room for the TABs.
  const std::size_t length = static_cast<std::size_t>(merged_.Length());
  collected_.reserve(length + length / 8);
  pieces->Append(std::move(merged_));
}

// The depth is never clamped: more closing lines than opening ones take it
// below zero, and it counts up from there.
void TidyRun::IndentationPass() {
  TStrings* pieces = window_.Memo2->Lines();
  int depth = 0;
  for (int j = 0; j < pieces->Count(); ++j) {
    AnsiString line = pieces->Get(j);
    // As in the line pass: the line is in the text before the component
    // takes it over; its TABs go in front once the depth is known.
    const std::size_t at = collected_.size();
    collected_ += line.str();
    regex_.SetStringToMatch(std::move(line));
    if (options_.Table && Test(TableOpenPattern)) ++depth;
    if (options_.Tr && Test(RowOpenPattern)) ++depth;
    if (depth >= 2) collected_.insert(at, static_cast<std::size_t>(depth - 1), '\t');
    collected_ += CrLf;
    if (options_.Table && Test(TableClosePattern)) --depth;
    if (options_.Tr && Test(RowClosePattern)) --depth;
  }
}

void TidyRun::ShowResult() {
  std::string result;
  result.swap(collected_);
  // Before the trim, which would take away stand-in bytes at the start: they
  // are counted from there.
  if (!wasNul_.empty()) {
    std::size_t k = 0;
    for (char& c : result)
      if (c == NulStandIn && k < wasNul_.size() && wasNul_[k++]) c = '\0';
  }
  TrimTail(result, 0);
  TStrings* lines = window_.Memo1->Lines();
  lines->Clear();
  lines->Append(AnsiString(std::move(result)));
}

// No shell: the program's own words by the quoting rules, then the file
// name as one argument whatever it holds (none after a cancelled save-as).
// A value with no program in it starts nothing, rather than the page.
void TidyRun::SaveAndRun() {
  if (!options_.CheckProgram) return;
  if (!window_.CurrentFileName.IsEmpty()) window_.Memo1->Lines()->SaveToFile(window_.CurrentFileName);
  else window_.FileSaveAs1->Execute();
  std::vector<std::string> words;
  if (!Win32Layer::SplitCommandLine(options_.Program.str(), words) || words.empty()) return;
  if (!window_.CurrentFileName.IsEmpty()) words.push_back(window_.CurrentFileName.str());
  Win32Layer::StartDetached(words);
}
