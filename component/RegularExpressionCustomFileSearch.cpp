// File grep and file find: GrepFiles and FindFiles over the files that
// FilesToMatch selects, through the file-grep class RegEx, with the
// preparation that ChangeFiles shares (the search's own compile), the
// file-operation match reports, the problem lists, and the engine's plain
// callbacks, which find the component on the calling thread's stack.
#include "RegularExpressionComponentTLSSlot.h"
#include "RegularExpressionCustom.h"
#include "RegularExpressionCustomPimpl.h"

#include <mapfile.hpp>
#include <regex_mapping.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace RegexComponent {

namespace {

typedef RegularExpressionCustom RC;
typedef RegularExpressionCustomPimpl Record;

// The file-grep class numbers the locale models its own way.
std::int32_t FileSearchModel(RC::LocaleModels model) {
  switch (model) {
    case RC::LocaleModelWin32: return RegexEngine::RegExData::model_win32;
    case RC::LocaleModelC: return RegexEngine::RegExData::model_c;
    default: return RegexEngine::RegExData::model_cpp;
  }
}

// A problem's kind is the failing step's kind as the file reader reports it.
typedef RegexEngine::map_file_error MapFileError;
static_assert(int{RC::FileSearchProblem::OpenFailed} == int{MapFileError::open_failed} &&
                  int{RC::FileSearchProblem::MappingFailed} == int{MapFileError::mapping_failed} &&
                  int{RC::FileSearchProblem::ViewFailed} == int{MapFileError::view_failed},
              "the problem kinds are the file reader's kinds");

void AppendFileSearchProblems(const Record::FilesContinueList* list, std::vector<RC::FileSearchProblem>& problems) {
  if (!list) return;
  for (const RegexEngine::RegEx::FilesContinueInfo& item : *list) {
    RC::FileSearchProblem problem;
    problem.FileName = AnsiString(item.file);
    problem.Kind = static_cast<unsigned char>(item.kind);
    problem.ErrorCode = item.error;
    problems.push_back(problem);
  }
}

// The engine's plain callbacks of GrepFiles and FindFiles: they answer for
// the component on top of the calling thread's component stack.
bool GrepFilesCallback(const char* file, RegexEngine::RegEx& expression) {
  RegularExpressionTLSSlot::ComponentStackType* stack = ComponentTLSSlot->CurrentComponentStack();
  return Record::Of(stack->top())->FireGreppingFiles(file, expression);
}

bool FindFilesCallback(const char* file) {
  RegularExpressionTLSSlot::ComponentStackType* stack = ComponentTLSSlot->CurrentComponentStack();
  return Record::Of(stack->top())->FireFindFiles(file);
}

// GrepFiles and FindFiles: each run empties its own problem list first, then
// searches with a RegEx made for the call and lists the files it could not
// read.
template <class Run>
std::uint32_t FileSearch(Record& record, std::vector<RC::FileSearchProblem>& problems, Run run,
                         const Record::FilesContinueList* (RegexEngine::RegEx::*unread)() const) {
  problems.clear();
  if (record.Published.Expression.empty() || record.Published.FilesToMatch.empty()) return 0;
  RegexEngine::RegEx expression;
  if (!record.PrepareFileSearch(expression)) return 0;
  const std::uint32_t flags = record.MatchFlags(false);
  // The settings are read once: a handler may change them while the run goes on.
  const std::string files = record.Published.FilesToMatch;
  const bool recurse = record.Published.DirectoryRecursion;
  Record::FileRunScope scope(record);
  if (!scope.Running()) return 0;
  const std::uint32_t count = run(expression, files.c_str(), recurse, flags);
  AppendFileSearchProblems((expression.*unread)(), problems);
  return count;
}

}  // namespace

std::uint32_t RegularExpressionCustom::GrepFiles() {
  return FileSearch(
      *pimpl, pimpl->File.GrepFilesErrors,
      [](RegexEngine::RegEx& e, const char* files, bool recurse, std::uint32_t flags) {
        return e.GrepFiles(&GrepFilesCallback, files, recurse, flags);
      },
      &RegexEngine::RegEx::GrepFilesProblems);
}

std::uint32_t RegularExpressionCustom::FindFiles() {
  return FileSearch(
      *pimpl, pimpl->File.FindFilesErrors,
      [](RegexEngine::RegEx& e, const char* files, bool recurse, std::uint32_t flags) {
        return e.FindFiles(&FindFilesCallback, files, recurse, flags);
      },
      &RegexEngine::RegEx::FindFilesProblems);
}

bool Record::PrepareFileSearch(RegexEngine::RegEx& expression) {
  expression.SetContinueOnError(Published.ContinueFiles);
  expression.SetLocaleModel(FileSearchModel(Published.LocaleModel));
  auto compile = [&] {
    if (expression.SetExpression(Published.Expression.c_str(),
                                 Published.ExpressionOptions.Contains(RC::CaseInsensitive)) != 0)
      return false;
    Owner->ParseExpression();
    return true;
  };
  try {
    if (Published.LocaleModel != RC::LocaleModelWin32) return compile();
    // The search's expression reads this component's locale DLL too, even
    // when the component's own compile is kept from before.
    Win32CompileScope scope(*this);
    return compile();
  } catch (const boost::regex_error&) {
    return false;
  }
}

REMatchInfo Record::BuildFileMatchInfo(const RegexEngine::RegEx& expression) {
  const std::uint32_t marks = expression.Marks();
  REMatchInfo info;
  info.reserve(marks);
  for (std::uint32_t i = 0; i < marks; ++i) {
    REMatch entry;
    entry.Text = UpToNul(expression.What(static_cast<std::int32_t>(i)));
    entry.Position = expression.Position(static_cast<std::int32_t>(i));
    info.push_back(entry);
  }
  return info;
}

bool Record::FireGreppingFiles(const char* path, RegexEngine::RegEx& expression) {
  if (!Events.OnGreppingFiles.Assigned()) return true;
  const REMatchInfo info = BuildFileMatchInfo(expression);
  bool bcontinue = true;
  Events.OnGreppingFiles(Owner, AnsiString(path), info, expression.Line(), bcontinue);
  return bcontinue;
}

bool Record::FireFindFiles(const char* path) {
  if (!Events.OnFindFiles.Assigned()) return true;
  bool bcontinue = true;
  Events.OnFindFiles(Owner, AnsiString(path), bcontinue);
  return bcontinue;
}

Record::FileRunScope::FileRunScope(Record& record)
    : stack_(ComponentTLSSlot ? ComponentTLSSlot->CurrentComponentStack() : nullptr) {
  if (!stack_) return;
  stack_->push(record.Owner);
  busy_.emplace(record.Busy, true);
}

Record::FileRunScope::~FileRunScope() {
  if (!stack_) return;
  busy_.reset();
  stack_->pop();
}

}  // namespace RegexComponent
