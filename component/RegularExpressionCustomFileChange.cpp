// File change: ChangeFiles greps the files that FilesToMatch selects, asks
// OnChangingFiles at each match, records each match with its replacement
// (FormatString applied to the matched text alone, with the expression the
// run saved), and hands each file, once it is searched to its end, to the
// rewrite (FileRewrite.h) with the folder the search found it in and the
// run's maker of temporary files.
#include "FileRewrite.h"
#include "RegularExpressionComponentTLSSlot.h"
#include "RegularExpressionCustom.h"
#include "RegularExpressionCustomPimpl.h"

#include <windows.h>

#include <TempNames.h>
#include <format_match.hpp>
#include <guarded_merge.hpp>
#include <regex_mapping.hpp>

#include <cstdlib>
#include <functional>
#include <iterator>
#include <locale>
#include <memory>
#include <string>
#include <utility>

namespace RegexComponent {

namespace {

typedef RegularExpressionCustom RC;
typedef RegularExpressionCustomPimpl Record;

// The current model's compiled expression, saved with the run's match flags
// on that model's stack for the replacements, and popped from the same stack
// however the run ends.
class SavedExpressionScope {
public:
  SavedExpressionScope(Record& record, std::uint32_t flags) {
    record.WithCurrentModel([&](auto& model) {
      pop_ = [&model] { model.Saves.pop(); };
      model.Saves.push({model.Expression, flags, model.ExpressionFacts().moves_match_start()});
    });
  }
  ~SavedExpressionScope() { pop_(); }
  SavedExpressionScope(const SavedExpressionScope&) = delete;
  SavedExpressionScope& operator=(const SavedExpressionScope&) = delete;

private:
  std::function<void()> pop_;
};

bool ChangeFilesCallback(const char* file, RegexEngine::RegEx& expression) {
  RegularExpressionTLSSlot::ComponentStackType* stack = ComponentTLSSlot->CurrentComponentStack();
  return Record::Of(stack->top())->RecordChange(file, expression);
}

// Empties the collected file when it goes, however the scope ends, an
// exception included: nothing is collected any more and its folder is closed.
class EmptiedOnExit {
public:
  explicit EmptiedOnExit(MergeFileInformation& information) : information_(information) {}
  ~EmptiedOnExit() { information_.Clear(); }
  EmptiedOnExit(const EmptiedOnExit&) = delete;
  EmptiedOnExit& operator=(const EmptiedOnExit&) = delete;

private:
  MergeFileInformation& information_;
};

// The files that the change's search could not read, as kind 0 problems.
void CollectChangeFilesErrors(const RegexEngine::RegEx& expression, std::vector<RC::FileChangeProblem>& problems) {
  const Record::FilesContinueList* list = expression.GrepFilesProblems();
  if (!list) return;
  // Kind OpenFailed, whatever step of the reading failed.
  for (const RegexEngine::RegEx::FilesContinueInfo& item : *list)
    AddChangeProblem(problems, RC::FileChangeProblem::OpenFailed, item.file, 0, item.error);
}

}  // namespace

std::int32_t RegularExpressionCustom::ChangeFiles() {
  Record& record = *pimpl;
  Record::FileRun& run = record.File;
  run.ChangeFilesErrors.clear();
  const Record::Settings& settings = record.Published;
  if (settings.Expression.empty() || settings.FilesToMatch.empty() || settings.FormatString.empty()) return 0;
  RegexEngine::RegEx expression;
  if (!record.PrepareFileSearch(expression)) return 0;
  run.ChangeTotal = 0;
  // The run starts with nothing collected, and what an earlier run's
  // rewrites remembered is forgotten.
  run.FileInformation.Clear();
  run.ChangeRun.Clear();
  const std::uint32_t flags = record.MatchFlags(false);
  // The settings are read once: a handler may change them while the run goes on.
  const std::string files = settings.FilesToMatch;
  const bool recurse = settings.DirectoryRecursion;
  // The file collected last is written at the end, or, after a failure with
  // ContinueFiles off or when the run throws, dropped unwritten.
  const EmptiedOnExit dropped(run.FileInformation);
  {
    SavedExpressionScope saved(record, flags);
    Record::FileRunScope scope(record);
    if (scope.Running()) expression.GrepFiles(&ChangeFilesCallback, files.c_str(), recurse, flags);
  }
  if (settings.ContinueFiles || run.ChangeFilesErrors.empty()) record.WriteChangedFile();
  CollectChangeFilesErrors(expression, run.ChangeFilesErrors);
  return run.ChangeTotal;
}

bool Record::RecordChange(const char* path, RegexEngine::RegEx& expression) {
  MergeFileInformation& collected = File.FileInformation;
  // After the first failure, with ContinueFiles off, nothing more is recorded or written.
  if (!Published.ContinueFiles && !File.ChangeFilesErrors.empty()) return false;
  Win32Layer::UniqueHandle folder;  // of a new file, until it is collected
  if (collected.FileName.empty() || collected.FileName != path) {
    // A new file: the one collected before has been searched to its end.
    WriteChangedFile();
    if (IsBackupFile(path)) return false;
    // Its check and its rewrite reach the file by its name in the folder the
    // search found it in, taken while the search holds it open: its path
    // may be longer than the system walks (4095 bytes), and may lead
    // elsewhere by the time of the rewrite.
    folder = Win32Layer::UniqueHandle(OpenListedFolder(expression.FileFolder(), path));
    if (!folder.Valid()) {
      AddChangeProblem(File.ChangeFilesErrors, RC::FileChangeProblem::OpenFailed, path, 0, GetLastError());
      return false;
    }
    // Asked once per file, not at every match: it looks at the file system.
    if (IsReadOnlyFile(folder.Get(), path)) return false;
  }
  // The format as the match is reached: a handler's new text serves the
  // later matches.
  std::string heldFormat;
  const std::string* format = &Published.FormatString;
  if (Events.OnChangingFiles.Assigned()) {
    heldFormat = Published.FormatString;
    format = &heldFormat;
    const REMatchInfo info = BuildFileMatchInfo(expression);
    bool bcontinue = true;
    Events.OnChangingFiles(Owner, AnsiString(path), info, expression.Line(), bcontinue);
    if (!bcontinue) return false;
  }
  const std::uint32_t position = expression.Position(0);
  // Beyond 4 GiB a match has no 32-bit position to be found again at; the
  // matches recorded before it are still written.
  if (position == RegexEngine::RegEx::no_position) return false;
  if (collected.FileName.empty()) {
    collected.FileName = path;
    collected.Folder = std::move(folder);
  }
  MergeFileInformation::GrepInformation change;
  change.Position = position;
  change.Matched = expression.What(0);
  // In the engine's full format syntax, whatever FormatType says; the
  // matched text itself where the saved expression holds no valid program.
  change.Replacement = WithCurrentModel([&](auto& model) {
    const auto& saved = model.Saves.top();
    if (saved.Expression.empty() || saved.Expression.status() != boost::regex_constants::error_ok) return change.Matched;
    std::string replacement;
    const auto flags = RegexEngine::format_flags(saved.Flags);
    // The engine's own merge would find a match that \K began before its
    // search again for ever.
    if (saved.MovesMatchStart)
      RegexEngine::guarded_merge(change.Matched.cbegin(), change.Matched.cend(), saved.Expression, format->c_str(),
                                 flags, replacement);
    else
      RegexEngine::merge(std::back_inserter(replacement), change.Matched.begin(), change.Matched.end(),
                         saved.Expression, format->c_str(), flags);
    return replacement;
  });
  collected.Changes.push_back(std::move(change));
  return true;
}

void Record::WriteChangedFile() {
  // However the rewrite ends, an exception included, nothing is collected
  // any more.
  const EmptiedOnExit emptied(File.FileInformation);
  if (File.FileInformation.FileName.empty()) return;
  const FileRewriteJob job{File.FileInformation, Published.SaveExtension, &CreateTemporaryFile};
  FileRewriteResult result = RewriteChangedFile(job, File.ChangeRun);
  File.ChangeTotal += result.Replaced;
  File.ChangeFilesErrors.insert(File.ChangeFilesErrors.end(), std::make_move_iterator(result.Problems.begin()),
                                std::make_move_iterator(result.Problems.end()));
}

bool Record::IsBackupFile(const std::string& path) const {
  const std::string& extension = Published.SaveExtension;
  if (extension.empty()) return false;
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos) return false;
  const std::size_t length = path.size() - dot - 1;
  if (length != extension.size()) return false;
  const std::ctype<char>& ctype = std::use_facet<std::ctype<char>>(std::locale());
  for (std::size_t i = 0; i < length; ++i)
    if (ctype.toupper(path[dot + 1 + i]) != ctype.toupper(extension[i])) return false;
  return true;
}

HANDLE CreateTemporaryFile(std::string& name) {
  // Each source has made an empty file of its own (0600, exclusively); one
  // that cannot be opened is removed again, keeping the error of the open,
  // and so is one whose name cannot be handed over (memory running out).
  auto open = [&name](const char* made) {
    // Read too: where it cannot be moved into place, it is copied from.
    const HANDLE file = CreateFileA(made, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      DeleteFileA(made);
      SetLastError(error);
      return file;
    }
    try {
      name = made;
    } catch (...) {
      CloseHandle(file);
      DeleteFileA(made);
      throw;
    }
    return file;
  };
  if (const char* made = Win32Layer::ExclusiveTmpnam()) {
    const HANDLE file = open(made);
    if (file != INVALID_HANDLE_VALUE) return file;
  }
  if (char* made = Win32Layer::ExclusiveTempnam(nullptr, "Regex")) {
    const std::unique_ptr<char, void (*)(void*)> release(made, std::free);
    const HANDLE file = open(made);
    if (file != INVALID_HANDLE_VALUE) return file;
  }
  char folder[MAX_PATH];
  const DWORD length = GetTempPathA(MAX_PATH, folder);
  if (length >= 1 && length < MAX_PATH) {
    char made[MAX_PATH];
    if (GetTempFileNameA(folder, "Regex", 0, made) != 0) {
      const HANDLE file = open(made);
      if (file != INVALID_HANDLE_VALUE) return file;
    }
  }
  name = "NoName";
  return INVALID_HANDLE_VALUE;
}

}  // namespace RegexComponent
