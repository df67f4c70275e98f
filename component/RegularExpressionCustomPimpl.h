// The component's private record, as data grouped by what it serves: the
// published settings, the handlers and the texts read from the locale DLL
// (what a copy takes), one slot per locale model (its compiled expression,
// compile state, cache and saved expressions), and the running string and
// file operations. Each feature's code lives in the file named after it;
// what several features share is declared here. Owned by one component and
// used by one thread at a time; only the compile reaches process-wide state,
// under the compile locks. The record holds no lock.
#pragma once

#include "FileRewrite.h"
#include "RegularExpressionCustom.h"
#include "RegularExpressionCriticalSection.h"
#include "RegEx.hpp"
#include "program_facts.hpp"
#include "regex_cache.hpp"
#include "regex_mapping.hpp"
#include "w32_regex_traits.hpp"

#include <windows.h>

#include <boost/regex.hpp>

#include <cstdint>
#include <cstring>
#include <deque>
#include <locale>
#include <memory>
#include <optional>
#include <stack>
#include <string>
#include <utility>
#include <vector>

namespace RegexComponent {

// Process-wide, built by the unit start-ups before any component exists.
extern RegularExpressionCriticalSection* Win32ModelSection;  // every LocaleModelWin32 compile
extern RegularExpressionCriticalSection* CppModelSection;    // every LocaleModelCpp compile
extern std::string* DefaultSplitExpressionText;              // "\s+"
extern std::string* DefaultEmptyExpressionText;
extern std::string* DefaultLocaleDllErrorText;
// The LocaleDll setting (not the resolved name) with which a component last
// handed a catalogue to the model's traits; guarded by that model's lock.
// Only the Win32-locale traits' tables are shared by every component, so
// only the Win32 name spares the next component its resolution; the
// standard-locale name tells where the engine's catalogue name came from.
extern std::string* LastCppCatalogueName;
extern std::string* LastWin32CatalogueName;

// Texts handed to a caller or a handler end at their first character 0, as
// the caller's own strings do.
inline AnsiString UpToNul(std::string text) {
  text.resize(std::strlen(text.c_str()));
  return AnsiString(std::move(text));
}

// A value given a new one for as long as the scope lasts, and given back
// what it held on every way out, exceptions included: what an operation
// further out (one whose handler started this one) had is kept for it.
template <class T>
class SaveAndRestore {
public:
  SaveAndRestore(T& place, T value) : place_(place), saved_(std::move(place)) { place_ = std::move(value); }
  ~SaveAndRestore() { place_ = std::move(saved_); }
  SaveAndRestore(const SaveAndRestore&) = delete;
  SaveAndRestore& operator=(const SaveAndRestore&) = delete;

private:
  T& place_;
  T saved_;
};

struct RegularExpressionCustomPimpl {
  typedef RegularExpressionCustom::OptionsSet OptionsSet;
  typedef RegularExpressionCustom::MatchesSet MatchesSet;
  typedef RegularExpressionCustom::FormatTypes FormatTypes;
  typedef RegularExpressionCustom::LocaleModels LocaleModels;
  typedef RegularExpressionCustom::FileChangeProblem FileChangeProblem;
  typedef RegularExpressionCustom::FileSearchProblem FileSearchProblem;
  typedef boost::basic_regex<char, boost::c_regex_traits<char>> CRegex;
  typedef boost::basic_regex<char, RegexEngine::w32_regex_traits<char>> Win32Regex;
  // The string operations run the engine over StringToMatch in place.
  typedef boost::match_results<std::string::const_iterator> MatchResultsType;

  // The 16 published settings: what copies take and comparison compares.
  struct Settings {
    OptionsSet ExpressionOptions;
    MatchesSet MatchOptions;
    FormatTypes FormatType = RegularExpressionCustom::FormatTypeAll;
    LocaleModels LocaleModel = RegularExpressionCustom::LocaleModelCpp;
    std::string Expression;
    std::string StringToMatch;
    std::string FilesToMatch;
    std::string FormatString;
    std::string SaveExtension;
    std::string LocaleDll;
    bool DirectoryRecursion = false;
    bool MergeCopy = false;
    bool MergeOnlyFirst = false;
    bool ContinueFiles = true;
    std::uint32_t MaximumSplits = 0;
    bool SplitInputDelete = false;

    Settings();
    bool operator==(const Settings& other) const;
  };

  // The event handlers; copies take them too.
  struct Handlers {
    MatchingEvent OnMatching;
    MatchingEvent OnSearching;
    GreppingEvent OnGrepping;
    FileGreppingEvent OnGreppingFiles;
    FindFilesEvent OnFindFiles;
    GreppingEvent OnMerging;
    FileGreppingEvent OnChangingFiles;
  };

  // What the locale DLL gave the component (empty, 0: none); copies take it.
  struct LocaleDllTexts {
    char SpaceClassLetter = 0;
    std::string LocalizedEmptyExpressionText;
    std::string LocalizedLocaleDllErrorText;
  };

  // The compile state of one locale model. Copying never copies: a copy or an
  // assigned record is not compiled, so a copied component compiles afresh.
  struct RexCompile {
    bool Compiled = false;  // compiled under this model since the last change that clears it
    std::int32_t Code = RegexEngine::status::compiled;  // a RegexEngine::status: success or the failure
    std::string Message;    // text of the last failed compile; read only while the expression holds an error

    RexCompile() = default;
    RexCompile(const RexCompile&) {}
    RexCompile& operator=(const RexCompile& other) {
      if (this != &other) {
        Compiled = false;
        Code = RegexEngine::status::compiled;
        Message.clear();
      }
      return *this;
    }
  };

  // A compiled expression of one model, saved with the match flags of the
  // file change that saved it, for the replacements of its matches.
  template <class Regex>
  struct SavedExpression {
    Regex Expression;
    std::uint32_t Flags = 0;
    // The expression may hold \K, which can begin a match before its
    // search: the replacements then take the guarded merge.
    bool MovesMatchStart = true;
  };
  typedef SavedExpression<boost::regex> MergeSave;
  typedef SavedExpression<CRegex> MergeSaveC;
  typedef SavedExpression<Win32Regex> MergeSaveW32;

  // Everything one locale model owns. Slots are never copied or assigned:
  // they belong with the compiled expressions.
  template <class Regex>
  struct ModelSlot {
    Regex Expression;
    RexCompile Compile;
    // Earlier compiles, reused when nothing they depended on has changed
    // (Expression set back to an earlier text, as the tidy command does at
    // every test). Never visible: a hit gives the same program, status and
    // text as the compile it stands for.
    RegexEngine::expression_cache<Regex> Cache;
    // What the string operations know of Expression's program (a fixed run,
    // whether a match can begin before its search, the bytes a match can begin
    // with); only trusted while it reads Expression.
    std::shared_ptr<const RegexEngine::program_facts> Facts;
    std::stack<SavedExpression<Regex>> Saves;

    // The facts of Expression, read again where those kept are another's.
    const RegexEngine::program_facts& ExpressionFacts() {
      if (!Facts || !Facts->reads(Expression)) Facts = RegexEngine::program_facts::of(Expression);
      static const RegexEngine::program_facts nothingKnown;
      return Facts ? *Facts : nothingKnown;
    }
  };
  struct CppModel : ModelSlot<boost::regex> {
    // ExpressionLocale changed since Expression last took a locale.
    bool LocaleChanged = false;
    // The LocaleDll setting with which Expression last took a locale; empty
    // while it has taken none. Its messages facet is its own, so each
    // component gives its expression its own DLL.
    std::string LocaleDll;
  };
  typedef ModelSlot<Win32Regex> Win32Model;
  typedef ModelSlot<CRegex> CModel;

  // The predicate of a running Grep or Merge with a handler: a callback of
  // this record, copied by value into the engine's grep.
  struct Predicate {
    RegularExpressionCustomPimpl* Record = nullptr;
    bool (RegularExpressionCustomPimpl::*Callback)(const MatchResultsType& match) = nullptr;
    bool operator()(const MatchResultsType& match) const { return (Record->*Callback)(match); }
  };

  // Line values of the reports of the running operation: a grep reports its
  // matches in order, so the count goes on from the previous match.
  struct LineCounter {
    std::size_t Upto = 0;         // offset in the searched text counted up to
    std::uint32_t Lines = 0;      // LF characters before Upto
    std::uint32_t LineStart = 0;  // offset after the last of them
  };

  // The running string operation.
  struct StringRun {
    std::unique_ptr<MatchResultsType> MatchResults;  // of the running Match, MatchAll or Search
    // Where Match, MatchAll and Search look before anything is reported; kept
    // so that a caller testing line after line allocates nothing per test.
    MatchResultsType ProbeResults;
    const MatchResultsType* CurrentMatch = nullptr;  // reported by a running grep or merge callback
    LineCounter LineCount;
    Predicate GrepPredicate;
    std::string MergeOutput;
    std::int32_t MergeCopyPosition = 0;
    // The OnMerging handler that the running merge read through GetOnMerging,
    // so that a derived class's getter decides which handler runs, not only
    // whether one does.
    GreppingEvent MergeHandler;
    TStringList* SplitTarget = nullptr;  // filled by the running Split; not owned
    // A page's text that StringToMatch gave up, kept as the room the next
    // Merge writes into: a page passed from merge to merge then never needs
    // fresh memory, which costs the system a page fault per page. Given back
    // once StringToMatch holds short texts again.
    std::string MergeRoom;
  };

  // A string operation's running state starts fresh; what an operation
  // further out (one whose handler started this one) had is given back when
  // this one ends, also through an exception. So nothing of a run stays
  // behind, and a nested run neither reports nor formats the outer run's
  // match.
  class StringRunScope {
  public:
    explicit StringRunScope(StringRun& run)
        : results_(run.MatchResults, nullptr), current_(run.CurrentMatch, nullptr), lines_(run.LineCount, {}) {}

  private:
    SaveAndRestore<std::unique_ptr<MatchResultsType>> results_;
    SaveAndRestore<const MatchResultsType*> current_;
    SaveAndRestore<LineCounter> lines_;
  };

  // The running (or last) file operation and what it found.
  struct FileRun {
    MergeFileInformation FileInformation;  // the file whose changes ChangeFiles is collecting
    FileRewriteRun ChangeRun;              // of the running (or last) ChangeFiles; emptied as it starts
    std::int32_t ChangeTotal = 0;
    std::vector<FileChangeProblem> ChangeFilesErrors;
    std::vector<FileSearchProblem> FindFilesErrors;
    std::vector<FileSearchProblem> GrepFilesErrors;
  };

  RegularExpressionCustom* Owner;  // Sender of every event; not owned
  Settings Published;
  Handlers Events;
  LocaleDllTexts Texts;
  std::locale ExpressionLocale;  // not copied: a copy takes the global locale
  CppModel Cpp;
  Win32Model Win32;
  CModel C;
  StringRun String;
  FileRun File;
  // Set around the engine runs of the operations (and so during their
  // per-match events); a flag, not a count. Only SetLocaleModel reads it.
  bool Busy = false;

  explicit RegularExpressionCustomPimpl(RegularExpressionCustom* owner);
  // Settings, handlers and locale DLL texts of source; Owner is the new component.
  RegularExpressionCustomPimpl(RegularExpressionCustom* owner, const RegularExpressionCustomPimpl& source);
  // Settings, handlers and locale DLL texts; the target's locale, compiled
  // expressions, problem lists and running state stay, every model not compiled.
  RegularExpressionCustomPimpl& operator=(const RegularExpressionCustomPimpl& source);
  // Releases the calling thread's record first when it has become empty.
  ~RegularExpressionCustomPimpl();

  // The one choice among the locale models: f called with the current
  // model's slot (Win32, C, otherwise Cpp); the three calls must return the
  // same type.
  template <class F>
  decltype(auto) WithCurrentModel(F&& f) {
    switch (Published.LocaleModel) {
      case RegularExpressionCustom::LocaleModelWin32: return f(Win32);
      case RegularExpressionCustom::LocaleModelC: return f(C);
      default: return f(Cpp);
    }
  }
  template <class F>
  decltype(auto) WithCurrentModel(F&& f) const {
    return const_cast<RegularExpressionCustomPimpl*>(this)->WithCurrentModel(
        [&](auto& slot) -> decltype(auto) { return f(std::as_const(slot)); });
  }
  // f called with every slot.
  template <class F>
  void ForEachModel(F&& f) {
    f(Cpp);
    f(Win32);
    f(C);
  }
  // Every model not compiled: what each compiled depends on has changed.
  // The last failure's text stays, unread until a compile fails again.
  void ClearAllModels() {
    ForEachModel([](auto& slot) { slot.Compile.Compiled = false; });
  }
  RexCompile& CurrentRexCompile() {
    return WithCurrentModel([](auto& slot) -> RexCompile& { return slot.Compile; });
  }
  const RexCompile& CurrentRexCompile() const { return const_cast<RegularExpressionCustomPimpl*>(this)->CurrentRexCompile(); }

  // ---- Option sets and their flags (RegularExpressionCustomOptions.cpp) ----
  // Engine words in the component's numbering (syntax, format and match
  // flags); RegexEngine translates them for the engine.
  std::uint32_t CompileFlags() const;
  std::uint32_t FormatFlags() const;
  std::uint32_t MatchFlags(bool allowPartial) const;

  // ---- Locale DLL and the component's texts (RegularExpressionCustomLocaleDll.cpp) ----
  // The first candidate of LocaleDll that loads (empty when none), with the
  // component's three texts read from it.
  std::string ResolveLocaleDll();
  std::string LocaleDllCandidate(bool withCountry, bool& hasExtension) const;
  static bool HasExtension(const std::string& name);
  static std::string LoadResourceString(HINSTANCE module, UINT id);
  void LoadSpaceClassLetter(HINSTANCE module);
  void LoadEmptyExpressionText(HINSTANCE module);
  void LoadLocaleDllErrorText(HINSTANCE module);
  char GetSpaceClassLetter() const;  // 0 where the model's traits do not read it (C, Cpp)
  std::string EmptyExpressionText() const;
  std::string LocaleDllErrorText() const;
  std::string DefaultSplitExpression() const;

  // ---- Compilation (RegularExpressionCustomCompile.cpp) ----
  // Of the current model's expression: sub-expressions plus one, 0 when it
  // holds an error.
  unsigned MarkCount() const;
  // Of the current model's expression, in the component's numbering; only the
  // failure mark (FailBit) is carried, the only part that is read.
  std::uint32_t ExpressionFlags() const;
  static constexpr std::uint32_t FailBit = RegexEngine::flag::failbit;
  // LocaleDll differs from the name last handed to the Win32-locale traits,
  // by any component; called under Win32ModelSection.
  bool Win32CatalogueChanged() const;
  // LocaleDll differs from the one the LocaleModelCpp expression last took
  // its locale with.
  bool CppCatalogueChanged() const;
  // Held around every compile under LocaleModelWin32, the component's own and
  // its file search's: Win32ModelSection, with this component's locale DLL
  // handed to the Win32-locale traits first when the name handed over last
  // is another. The traits' tables are the whole process's, so a compile
  // reads the DLL of whichever component handed one over last; each compile
  // therefore hands its own over, under the lock that keeps it until the
  // compile is done.
  class Win32CompileScope {
  public:
    explicit Win32CompileScope(RegularExpressionCustomPimpl& record);
    Win32CompileScope(const Win32CompileScope&) = delete;
    Win32CompileScope& operator=(const Win32CompileScope&) = delete;

  private:
    RegularExpressionLock lock_;
  };

  // ---- String operations (RegularExpressionCustomMatching.cpp, ...Merging.cpp) ----
  REMatchInfo BuildMatchInfo() const;  // of CurrentMatch, else of MatchResults
  // LineIndex and StartOfLine of a match of the running operation.
  void LineValues(const MatchResultsType& match, std::uint32_t& lineIndex, std::uint32_t& startOfLine);
  bool GrepCallback(const MatchResultsType& match);
  bool MergeCallback(const MatchResultsType& match);
  void FreeMatchResults();
  void SplitCallback(const std::string& piece);

  // ---- File operations (RegularExpressionCustomFileSearch.cpp, ...FileChange.cpp) ----
  typedef std::vector<RegexEngine::RegEx::FilesContinueInfo> FilesContinueList;
  // The record of a component (the one on top of a thread's component stack).
  static RegularExpressionCustomPimpl* Of(RegularExpressionCustom* component) { return component->pimpl; }
  // Configures expression for a file search: the continue flag, the model and
  // Expression compiled in the engine's normal syntax (CaseInsensitive the one
  // option that reaches it), then the component's own compile, whose status
  // is not looked at. False when the engine rejects the expression: the
  // operation then returns 0 and fires nothing. Other exceptions pass.
  bool PrepareFileSearch(RegexEngine::RegEx& expression);
  // The file-operation REMatchInfo of the match expression reports: entry 0
  // the whole match, then the groups; offsets from the start of the file,
  // 0xFFFFFFFF and an empty text for a group that took no part.
  static REMatchInfo BuildFileMatchInfo(const RegexEngine::RegEx& expression);
  bool FireGreppingFiles(const char* path, RegexEngine::RegEx& expression);  // true: go on with the file
  bool FireFindFiles(const char* path);                                       // true: go on with the run
  // While a file operation's engine runs: the component on top of the
  // calling thread's component stack and Busy set. Both are given back on
  // every way out, exceptions included, so the stack never keeps a component
  // after its operation. Running() is false when the thread can have no
  // stack (no thread-local index): the operation then searches nothing.
  class FileRunScope {
  public:
    explicit FileRunScope(RegularExpressionCustomPimpl& record);
    ~FileRunScope();
    FileRunScope(const FileRunScope&) = delete;
    FileRunScope& operator=(const FileRunScope&) = delete;
    bool Running() const { return stack_ != nullptr; }

  private:
    std::stack<RegularExpressionCustom*, std::deque<RegularExpressionCustom*>>* stack_;
    std::optional<SaveAndRestore<bool>> busy_;
  };
  // The file change's step per match (true: go on with the file): writes the
  // file collected before when a new one begins, skips backup and read-only
  // files, asks OnChangingFiles, and records the match with its replacement
  // (FormatString as it was when the match was reached, applied to the
  // matched text alone with the saved expression on top of the current
  // model's stack).
  bool RecordChange(const char* path, RegexEngine::RegEx& expression);
  // The rewrite of the file collected in FileInformation (FileRewrite.h):
  // counts into ChangeTotal, reports every failure in ChangeFilesErrors and
  // leaves FileInformation empty on every path.
  void WriteChangedFile();
  // Files whose extension (the text after the last '.' of the path) is
  // SaveExtension in any letter case: ChangeFiles leaves them alone.
  bool IsBackupFile(const std::string& path) const;
};

// The file change's maker of temporary files: an open temporary file for
// reading and writing and its name, from the first of three sources that
// gives one; no handle and "NoName" when none does.
HANDLE CreateTemporaryFile(std::string& name);

}  // namespace RegexComponent
