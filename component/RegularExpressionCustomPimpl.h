// The component's private record: every setting, the three compiled
// expressions with their compile state, the running state of the operations,
// the problem lists and the event handlers, and the records it keeps. Owned by
// one component and used by one thread at a time; only the compile reaches
// process-wide state, under the compile locks. The record holds no lock.
#pragma once

#include "FileRewrite.h"
#include "RegularExpressionCustom.h"
#include "RegularExpressionCriticalSection.h"
#include "RegEx.hpp"
#include "regex_cache.hpp"
#include "w32_regex_traits.hpp"

#include <windows.h>

#include <boost/regex.hpp>

#include <cstdint>
#include <deque>
#include <locale>
#include <memory>
#include <stack>
#include <string>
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
AnsiString UpToNul(std::string text);

struct RegularExpressionCustomPimpl {
  // The compile state of one locale model. Copying never copies: a copy or an
  // assigned record is not compiled, so a copied component compiles afresh.
  struct RexCompile {
    bool Compiled = false;  // compiled under this model since the last change that clears it
    std::int32_t Code = 0;  // a RegexEngine::status: 0 success, otherwise the failure
    std::string Message;    // text of the last failed compile; read only while the expression holds an error

    RexCompile() = default;
    RexCompile(const RexCompile&) {}
    RexCompile& operator=(const RexCompile& other) {
      if (this != &other) {
        Compiled = false;
        Code = 0;
        Message.clear();
      }
      return *this;
    }
  };

  // A saved compiled expression of one model with the match flags of the file
  // change that saved it.
  struct MergeSave {
    boost::regex Expression;
    std::uint32_t Flags = 0;
  };
  struct MergeSaveC {
    boost::basic_regex<char, boost::c_regex_traits<char>> Expression;
    std::uint32_t Flags = 0;
  };
  struct MergeSaveW32 {
    boost::basic_regex<char, RegexEngine::w32_regex_traits<char>> Expression;
    std::uint32_t Flags = 0;
  };

  // The file whose replacements the file change is collecting.
  struct MergeFileInformation {
    // One recorded replacement.
    struct GrepInformation {
      std::uint32_t Position = 0;  // offset of the match from the start of the file
      std::string Matched;         // must still stand at Position when the file is rewritten
      std::string Replacement;     // FormatString applied to the matched text alone
    };
    std::string FileName;  // empty while no file is being collected
    std::vector<GrepInformation> Changes;
    void Clear() {
      FileName.clear();
      Changes.clear();
    }
  };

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

  // The predicate of a running Grep or Merge with a handler: a callback of
  // this record, copied by value into the engine's grep.
  struct Predicate {
    RegularExpressionCustomPimpl* Record = nullptr;
    bool (RegularExpressionCustomPimpl::*Callback)(const MatchResultsType& match) = nullptr;
    bool operator()(const MatchResultsType& match) const { return (Record->*Callback)(match); }
  };

  RegularExpressionCustom* Owner;  // Sender of every event; not owned
  MergeFileInformation FileInformation;
  FileRewriteRun ChangeRun;  // of the running (or last) ChangeFiles; emptied as it starts
  char SpaceClassLetter;  // from the locale DLL; 0 when none
  std::string LocalizedEmptyExpressionText;
  std::string LocalizedLocaleDllErrorText;
  std::int32_t ChangeTotal;
  OptionsSet ExpressionOptions;
  MatchesSet MatchOptions;
  FormatTypes FormatType;
  LocaleModels LocaleModel;
  std::locale ExpressionLocale;
  std::string Expression;
  std::string StringToMatch;
  std::string FilesToMatch;
  std::string FormatString;
  std::string SaveExtension;
  std::string LocaleDll;
  // ExpressionLocale changed since the LocaleModelCpp expression last took a locale.
  bool LocaleChanged;
  // The LocaleDll setting with which the LocaleModelCpp expression last took
  // a locale; empty while it has taken none. Its messages facet is its own,
  // so each component gives its expression its own DLL. Neither copied nor
  // assigned: it belongs with the compiled expression.
  std::string CppLocaleDll;
  bool DirectoryRecursion;
  bool MergeCopy;
  bool MergeOnlyFirst;
  bool ContinueFiles;
  std::uint32_t MaximumSplits;
  bool SplitInputDelete;
  TStringList* SplitTarget;  // filled by the running Split; not owned
  RexCompile CppCompile;
  RexCompile Win32Compile;
  RexCompile CCompile;
  boost::regex CppExpression;
  Win32Regex Win32Expression;
  CRegex CExpression;
  std::unique_ptr<MatchResultsType> MatchResults;  // of the running Match, MatchAll or Search
  // Where Match, MatchAll and Search look before anything is reported; kept
  // so that a caller testing line after line allocates nothing per test.
  MatchResultsType ProbeResults;
  const MatchResultsType* CurrentMatch;  // reported by a running grep or merge callback
  std::string MergeOutput;
  std::int32_t MergeCopyPosition;
  std::vector<FileChangeProblem> ChangeFilesErrors;
  std::vector<FileSearchProblem> FindFilesErrors;
  std::vector<FileSearchProblem> GrepFilesErrors;
  std::stack<MergeSave> MergeSaves;
  std::stack<MergeSaveC> MergeSavesC;
  std::stack<MergeSaveW32> MergeSavesW32;
  // Set around the engine runs of the operations (and so during their
  // per-match events); a flag, not a count. Only SetLocaleModel reads it.
  bool Busy;
  MatchingEvent OnMatching;
  MatchingEvent OnSearching;
  GreppingEvent OnGrepping;
  FileGreppingEvent OnGreppingFiles;
  FindFilesEvent OnFindFiles;
  GreppingEvent OnMerging;
  FileGreppingEvent OnChangingFiles;
  // The OnMerging handler that the running merge read through GetOnMerging,
  // so that a derived class's getter decides which handler runs, not only
  // whether one does.
  GreppingEvent MergeHandler;
  Predicate GrepPredicate;
  // Earlier compiles of each model, reused when nothing they depended on has
  // changed (Expression set back to an earlier text, as the tidy command
  // does at every test). Never visible: a hit gives the same program, status
  // and text as the compile it stands for. Not copied or assigned.
  RegexEngine::expression_cache<boost::regex> CppCache;
  RegexEngine::expression_cache<Win32Regex> Win32Cache;
  RegexEngine::expression_cache<CRegex> CCache;
  // What the string operations know of the program compiled last, under
  // any model (a fixed run, whether a match can end before it starts, the
  // bytes a match can begin with). Only trusted while it reads the current
  // model's expression.
  std::shared_ptr<const RegexEngine::program_facts> Facts;
  // A page's text that StringToMatch gave up, kept as the room the next
  // Merge writes into: a page passed from merge to merge then never needs
  // fresh memory, which costs the system a page fault per page. Given back
  // once StringToMatch holds short texts again.
  std::string MergeRoom;
  // Line values of the reports of the running operation: a grep reports its
  // matches in order, so the count goes on from the previous match.
  struct LineCounter {
    std::size_t Upto = 0;           // offset in the searched text counted up to
    std::uint32_t Lines = 0;        // LF characters before Upto
    std::uint32_t LineStart = 0;    // offset after the last of them
  };
  LineCounter LineCount;

  explicit RegularExpressionCustomPimpl(RegularExpressionCustom* owner);
  // Settings, handlers and locale DLL texts of source; Owner is the new component.
  RegularExpressionCustomPimpl(RegularExpressionCustom* owner, const RegularExpressionCustomPimpl& source);
  RegularExpressionCustomPimpl& operator=(const RegularExpressionCustomPimpl& source);
  // The 16 published settings.
  bool operator==(const RegularExpressionCustomPimpl& other) const;
  // Releases the calling thread's record first when it has become empty.
  ~RegularExpressionCustomPimpl();

  // Engine words in the component's numbering (syntax, format and match
  // flags); RegexEngine translates them for the engine.
  std::uint32_t CompileFlags() const;
  std::uint32_t FormatFlags() const;
  std::uint32_t MatchFlags(bool allowPartial) const;

  bool IsLocaleModelWin32() const;
  bool IsLocaleModelC() const;
  bool IsLocaleModelCpp() const;
  RexCompile& CurrentRexCompile();
  const RexCompile& CurrentRexCompile() const;
  // Calls f with the current model's compiled expression (Win32Expression,
  // CExpression, otherwise CppExpression) and returns what f returns, which
  // must be the same type for the three.
  template <class F>
  decltype(auto) WithCurrentExpression(F&& f) {
    if (IsLocaleModelWin32()) return f(Win32Expression);
    if (IsLocaleModelC()) return f(CExpression);
    return f(CppExpression);
  }
  template <class F>
  decltype(auto) WithCurrentExpression(F&& f) const {
    if (IsLocaleModelWin32()) return f(Win32Expression);
    if (IsLocaleModelC()) return f(CExpression);
    return f(CppExpression);
  }
  // Of the current model's expression: sub-expressions plus one, 0 when it
  // holds an error.
  unsigned MarkCount() const;
  // Of the current model's expression, in the component's numbering; only the
  // failure mark (FailBit) is carried, the only part that is read.
  std::uint32_t ExpressionFlags() const;
  static constexpr std::uint32_t FailBit = 0x800;
  // Locale DLL: the first candidate of LocaleDll that loads (empty when none),
  // with the component's three texts read from it.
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
  // LocaleDll differs from the name last handed to the Win32-locale traits,
  // by any component; called under Win32ModelSection.
  bool Win32CatalogueChanged() const;
  // LocaleDll differs from the one the LocaleModelCpp expression last took
  // its locale with (CppLocaleDll).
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

  // String operations' helpers.
  REMatchInfo BuildMatchInfo() const;  // of CurrentMatch, else of MatchResults
  // LineIndex and StartOfLine of a match of the running operation.
  void LineValues(const MatchResultsType& match, std::uint32_t& lineIndex, std::uint32_t& startOfLine);
  bool GrepCallback(const MatchResultsType& match);
  bool MergeCallback(const MatchResultsType& match);
  void FreeMatchResults();
  void SplitCallback(const std::string& piece);
  std::string DefaultSplitExpression() const;

  // File operations' helpers.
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
  void CollectGrepFilesErrors(const RegexEngine::RegEx& expression);
  void CollectFindFilesErrors(const RegexEngine::RegEx& expression);
  static void AppendFileSearchProblems(const FilesContinueList& list, std::vector<FileSearchProblem>& problems);

  // While a file operation's engine runs: the component on top of the
  // calling thread's component stack and Busy set. Both are given back on
  // every way out, exceptions included, so the stack never keeps a component
  // after its operation. Stack() is null when the thread can have no stack
  // (no thread-local index): the operation then searches nothing.
  class FileRunScope {
  public:
    explicit FileRunScope(RegularExpressionCustomPimpl& record);
    ~FileRunScope();
    FileRunScope(const FileRunScope&) = delete;
    FileRunScope& operator=(const FileRunScope&) = delete;
    bool Running() const { return stack_ != nullptr; }

  private:
    RegularExpressionCustomPimpl& record_;
    std::stack<RegularExpressionCustom*, std::deque<RegularExpressionCustom*>>* stack_;
    bool busy_;
  };

  // The rewrite of the file collected in FileInformation (FileRewrite.h):
  // through a temporary file, with the recorded matches checked and
  // replaced, an optional backup named after SaveExtension, then one rename
  // that replaces the target whole or not at all. Counts into ChangeTotal,
  // reports every failure in ChangeFilesErrors and leaves FileInformation
  // empty on every path (an exception included, with nothing open and no
  // temporary file left).
  void WriteChangedFile();
  // An open temporary file for reading and writing and its name, from the
  // first of three sources that gives one; no handle and "NoName" when none
  // does.
  HANDLE CreateTemporaryFile(std::string& name);
  // FileInformation's FileName with the extension of its own name (the text
  // from its last '.', not counting a leading one) replaced by SaveExtension;
  // always in the file's folder.
  std::string BackupFileName() const;
  // Closes both handles and deletes the temporary file; FileInformation empty.
  void AbandonChangedFile(HANDLE target, HANDLE temporary, const std::string& name);
  // Files that ChangeFiles leaves alone: read-only ones (and those whose
  // attributes cannot be read), and those whose extension (the text after
  // the last '.' of the path) is SaveExtension in any letter case. Where the
  // file is open, pass its handle: the file itself is asked then, whatever
  // its path leads to by now.
  bool IsReadOnlyFile(const std::string& path, HANDLE opened = INVALID_HANDLE_VALUE) const;
  bool IsBackupFile(const std::string& path) const;
  // The handle's position; 0 when it cannot be read.
  static std::uint32_t CurrentFilePosition(HANDLE file);
  void ClearMergeFileInformation();

  // The file change's step per match (true: go on with the file): writes the
  // file collected before when a new one begins, skips backup and read-only
  // files, asks OnChangingFiles, and records the match with its replacement
  // (FormatString as it was when the match was reached, applied to the
  // matched text alone with the saved expression on top of the current
  // model's stack).
  bool RecordChange(const char* path, RegexEngine::RegEx& expression);
  // The replacement of matched by format under the saved expression on top
  // of the current model's stack; matched itself when that expression holds
  // no valid program.
  std::string ChangeReplacement(const std::string& matched, const std::string& format) const;
  // The files that the change's search could not read, as kind 0 problems.
  void CollectChangeFilesErrors(const RegexEngine::RegEx& expression);
};

// The engine's plain callbacks of GrepFiles and FindFiles: they answer for
// the component on top of the calling thread's component stack.
bool GrepFilesCallback(const char* file, RegexEngine::RegEx& expression);
bool FindFilesCallback(const char* file);
// The same for ChangeFiles.
bool ChangeFilesCallback(const char* file, RegexEngine::RegEx& expression);

}  // namespace RegexComponent
