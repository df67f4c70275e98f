// One run of the tidy command (Ctrl+D) over the main window, as its seven
// steps: read the options, the line pass over the editor, the merges, the
// split into lines, the indentation pass, the result into the editor, and
// saving with the external program. The steps run once each, in that order,
// on the GUI thread; the run's working state lives only as long as the run.
// Exceptions of the class library (a failed save) pass through to the caller.
#pragma once

#include "tidy_options.h"

#include <string>
#include <vector>

class TArdel;
namespace RegexComponent {
class RegularExpression;
}

class TidyRun {
public:
  explicit TidyRun(TArdel& window);

  // 1. The six options, read afresh from the settings file.
  void ReadOptions();
  // 2. Blank lines go, the others are trimmed except inside script blocks
  // (and, with Tag1, before the first line that begins with a table tag).
  void LinePass();
  // 3. The merge rows, each over the result of the one before.
  void Merges();
  // 4. The merged text as the scratch memo's lines, split at its CR LF pairs.
  void SplitIntoLines();
  // 5. Each line with TABs for its depth of nested tables (and rows).
  void IndentationPass();
  // 6. The result replaces the editor's text, with one line end after it.
  void ShowResult();
  // 7. With CheckProgram: save the page and start Program on it.
  void SaveAndRun();

private:
  bool Test(const AnsiString& pattern);
  TArdel& window_;
  RegexComponent::RegularExpression& regex_;
  TidyOptions options_{};
  std::string collected_;  // what the line pass and the indentation pass build
  AnsiString merged_;
  // While the merges and the indentation run, the page's NULs are another
  // byte; for each such byte of the page in turn, whether it was a NUL.
  // Empty when the page holds no NUL.
  std::vector<bool> wasNul_;
};
