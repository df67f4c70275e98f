#include "RegularExpressionCustomPimpl.h"

#include <cstring>
#include "RegularExpressionComponentTLSSlot.h"

#include <windows.h>

#include <regex_mapping.hpp>
#include <TempNames.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace RegexComponent {

AnsiString UpToNul(std::string text) {
  text.resize(std::strlen(text.c_str()));
  return AnsiString(std::move(text));
}

namespace flag = RegexEngine::flag;

// Built by the unit's first start-up, in this order; destroyed in reverse.
std::string* DefaultSplitExpressionText = nullptr;
std::string* DefaultEmptyExpressionText = nullptr;
std::string* DefaultLocaleDllErrorText = nullptr;
std::string* LastCppCatalogueName = nullptr;
std::string* LastWin32CatalogueName = nullptr;

namespace {

typedef RegularExpressionCustom RC;

RC::OptionsSet InitialOptions() {
  RC::OptionsSet s;
  s << RC::EscapeInCharacterSets << RC::CharacterClasses << RC::Intervals << RC::BackReferences
    << RC::NoLocaleSpecificCollation << RC::Normal;
  return s;
}

RC::MatchesSet InitialMatches() {
  RC::MatchesSet s;
  s << RC::MatchDefault;
  return s;
}

}  // namespace

RegularExpressionCustomPimpl::RegularExpressionCustomPimpl(RegularExpressionCustom* owner)
    : Owner(owner),
      SpaceClassLetter(0),
      ChangeTotal(0),
      ExpressionOptions(InitialOptions()),
      MatchOptions(InitialMatches()),
      FormatType(RC::FormatTypeAll),
      LocaleModel(RC::LocaleModelCpp),
      ExpressionLocale(),
      LocaleChanged(false),
      DirectoryRecursion(false),
      MergeCopy(false),
      MergeOnlyFirst(false),
      ContinueFiles(true),
      MaximumSplits(0),
      SplitInputDelete(false),
      SplitTarget(nullptr),
      CurrentMatch(nullptr),
      MergeCopyPosition(0),
      Busy(false) {}

// The copy takes the settings, the handlers and the locale DLL texts; its
// locale is the global one and it holds nothing compiled or running.
RegularExpressionCustomPimpl::RegularExpressionCustomPimpl(RegularExpressionCustom* owner,
                                                           const RegularExpressionCustomPimpl& source)
    : Owner(owner),
      SpaceClassLetter(source.SpaceClassLetter),
      LocalizedEmptyExpressionText(source.LocalizedEmptyExpressionText),
      LocalizedLocaleDllErrorText(source.LocalizedLocaleDllErrorText),
      ChangeTotal(0),
      ExpressionOptions(source.ExpressionOptions),
      MatchOptions(source.MatchOptions),
      FormatType(source.FormatType),
      LocaleModel(source.LocaleModel),
      ExpressionLocale(),
      Expression(source.Expression),
      StringToMatch(source.StringToMatch),
      FilesToMatch(source.FilesToMatch),
      FormatString(source.FormatString),
      SaveExtension(source.SaveExtension),
      LocaleDll(source.LocaleDll),
      LocaleChanged(false),
      DirectoryRecursion(source.DirectoryRecursion),
      MergeCopy(source.MergeCopy),
      MergeOnlyFirst(source.MergeOnlyFirst),
      ContinueFiles(source.ContinueFiles),
      MaximumSplits(source.MaximumSplits),
      SplitInputDelete(source.SplitInputDelete),
      SplitTarget(nullptr),
      CurrentMatch(nullptr),
      MergeCopyPosition(0),
      Busy(false),
      OnMatching(source.OnMatching),
      OnSearching(source.OnSearching),
      OnGrepping(source.OnGrepping),
      OnGreppingFiles(source.OnGreppingFiles),
      OnFindFiles(source.OnFindFiles),
      OnMerging(source.OnMerging),
      OnChangingFiles(source.OnChangingFiles) {}

// Keeps the target's locale, compiled expressions, problem lists and running
// state; the compile states become not compiled.
RegularExpressionCustomPimpl& RegularExpressionCustomPimpl::operator=(const RegularExpressionCustomPimpl& source) {
  if (this == &source) return *this;
  SpaceClassLetter = source.SpaceClassLetter;
  LocalizedEmptyExpressionText = source.LocalizedEmptyExpressionText;
  LocalizedLocaleDllErrorText = source.LocalizedLocaleDllErrorText;
  ExpressionOptions = source.ExpressionOptions;
  MatchOptions = source.MatchOptions;
  FormatType = source.FormatType;
  LocaleModel = source.LocaleModel;
  Expression = source.Expression;
  StringToMatch = source.StringToMatch;
  FilesToMatch = source.FilesToMatch;
  FormatString = source.FormatString;
  SaveExtension = source.SaveExtension;
  LocaleDll = source.LocaleDll;
  DirectoryRecursion = source.DirectoryRecursion;
  MergeCopy = source.MergeCopy;
  MergeOnlyFirst = source.MergeOnlyFirst;
  ContinueFiles = source.ContinueFiles;
  MaximumSplits = source.MaximumSplits;
  SplitInputDelete = source.SplitInputDelete;
  CppCompile = source.CppCompile;
  Win32Compile = source.Win32Compile;
  CCompile = source.CCompile;
  OnMatching = source.OnMatching;
  OnSearching = source.OnSearching;
  OnGrepping = source.OnGrepping;
  OnGreppingFiles = source.OnGreppingFiles;
  OnFindFiles = source.OnFindFiles;
  OnMerging = source.OnMerging;
  OnChangingFiles = source.OnChangingFiles;
  return *this;
}

bool RegularExpressionCustomPimpl::operator==(const RegularExpressionCustomPimpl& other) const {
  return ExpressionOptions == other.ExpressionOptions && MatchOptions == other.MatchOptions &&
         FormatType == other.FormatType && LocaleModel == other.LocaleModel && Expression == other.Expression &&
         StringToMatch == other.StringToMatch && FilesToMatch == other.FilesToMatch &&
         FormatString == other.FormatString && SaveExtension == other.SaveExtension &&
         LocaleDll == other.LocaleDll && DirectoryRecursion == other.DirectoryRecursion &&
         MergeCopy == other.MergeCopy && MergeOnlyFirst == other.MergeOnlyFirst &&
         ContinueFiles == other.ContinueFiles && MaximumSplits == other.MaximumSplits &&
         SplitInputDelete == other.SplitInputDelete;
}

RegularExpressionCustomPimpl::~RegularExpressionCustomPimpl() {
  if (ComponentTLSSlot) ComponentTLSSlot->ReleaseComponentStack();
}

// ---- Engine words ----

std::uint32_t RegularExpressionCustomPimpl::CompileFlags() const {
  static const std::uint32_t features[13] = {
      flag::escape_in_lists, flag::char_classes, flag::intervals, flag::limited_ops, flag::newline_alt,
      flag::bk_plus_qm,      flag::bk_braces,    flag::bk_parens, flag::bk_refs,     flag::bk_vbar,
      flag::literal,         flag::icase,        flag::nocollate};
  // Syntax members Basic..Perl, in member order: the first present wins.
  static const std::uint32_t syntaxes[9] = {flag::basic, flag::extended, flag::normal, flag::emacs, flag::awk,
                                            flag::grep,  flag::egrep,    flag::sed,    flag::perl};
  std::uint32_t word = 0;
  for (int m = RC::EscapeInCharacterSets; m <= RC::NoLocaleSpecificCollation; ++m)
    if (ExpressionOptions.Contains(static_cast<RC::Options>(m))) word |= features[m];
  for (int m = RC::Basic; m <= RC::Perl; ++m) {
    if (ExpressionOptions.Contains(static_cast<RC::Options>(m))) {
      word |= syntaxes[m - RC::Basic];
      break;
    }
  }
  return word | flag::use_except;
}

std::uint32_t RegularExpressionCustomPimpl::FormatFlags() const {
  switch (FormatType) {
    case RC::FormatTypeSed: return flag::format_sed;
    case RC::FormatTypePerl: return flag::format_perl;
    default: return flag::format_all;
  }
}

std::uint32_t RegularExpressionCustomPimpl::MatchFlags(bool allowPartial) const {
  static const std::uint32_t values[13] = {0,
                                           flag::match_not_bol,
                                           flag::match_not_eol,
                                           flag::match_not_bob,
                                           flag::match_not_eob,
                                           flag::match_not_bow,
                                           flag::match_not_eow,
                                           flag::match_not_dot_newline,
                                           flag::match_not_dot_null,
                                           flag::match_any,
                                           flag::match_not_null,
                                           flag::match_continuous,
                                           flag::match_partial};
  std::uint32_t word = 0;
  for (int m = RC::MatchNotBeginningOfLine; m <= RC::MatchContinuous; ++m)
    if (MatchOptions.Contains(static_cast<RC::Matches>(m))) word |= values[m];
  if (allowPartial && MatchOptions.Contains(RC::MatchPartial)) word |= flag::match_partial;
  return word;
}

// ---- Compile state of the current model ----

bool RegularExpressionCustomPimpl::IsLocaleModelWin32() const { return LocaleModel == RC::LocaleModelWin32; }
bool RegularExpressionCustomPimpl::IsLocaleModelC() const { return LocaleModel == RC::LocaleModelC; }
bool RegularExpressionCustomPimpl::IsLocaleModelCpp() const { return LocaleModel == RC::LocaleModelCpp; }

RegularExpressionCustomPimpl::RexCompile& RegularExpressionCustomPimpl::CurrentRexCompile() {
  if (IsLocaleModelWin32()) return Win32Compile;
  if (IsLocaleModelC()) return CCompile;
  return CppCompile;
}

const RegularExpressionCustomPimpl::RexCompile& RegularExpressionCustomPimpl::CurrentRexCompile() const {
  return const_cast<RegularExpressionCustomPimpl*>(this)->CurrentRexCompile();
}

// 1.74's mark_count leaves out the whole match; an expression that holds no
// valid program (never compiled, or failed) reports a non-zero status.
unsigned RegularExpressionCustomPimpl::MarkCount() const {
  return WithCurrentExpression(
      [](const auto& e) { return e.status() != 0 ? 0u : static_cast<unsigned>(e.mark_count() + 1); });
}

std::uint32_t RegularExpressionCustomPimpl::ExpressionFlags() const {
  return WithCurrentExpression([](const auto& e) { return e.status() != 0 ? FailBit : 0u; });
}

// ---- Locale DLL and the component's texts ----

bool RegularExpressionCustomPimpl::HasExtension(const std::string& name) {
  const std::size_t slash = name.find_last_of("\\/");
  const std::size_t from = slash == std::string::npos ? 0 : slash + 1;
  return name.find('.', from) != std::string::npos;
}

// The letter goes into the default split expression, so it is given only
// where the model's traits read it as the space class: the Win32-locale
// traits take their class escapes from the DLL; the C library's traits read
// no DLL, and Boost 1.74's standard-locale traits know the class escapes by
// their own letters only (\s is the space class there whatever the DLL says).
char RegularExpressionCustomPimpl::GetSpaceClassLetter() const { return IsLocaleModelWin32() ? SpaceClassLetter : 0; }

std::string RegularExpressionCustomPimpl::EmptyExpressionText() const {
  return LocalizedEmptyExpressionText.empty() ? *DefaultEmptyExpressionText : LocalizedEmptyExpressionText;
}

std::string RegularExpressionCustomPimpl::LocaleDllErrorText() const {
  return LocalizedLocaleDllErrorText.empty() ? *DefaultLocaleDllErrorText : LocalizedLocaleDllErrorText;
}

bool RegularExpressionCustomPimpl::Win32CatalogueChanged() const { return LocaleDll != *LastWin32CatalogueName; }
bool RegularExpressionCustomPimpl::CppCatalogueChanged() const { return LocaleDll != CppLocaleDll; }

RegularExpressionCustomPimpl::Win32CompileScope::Win32CompileScope(RegularExpressionCustomPimpl& record)
    : lock_(*Win32ModelSection) {
  if (!record.Win32CatalogueChanged()) return;
  const std::string name = record.ResolveLocaleDll();
  *LastWin32CatalogueName = record.LocaleDll;
  RegexEngine::w32_regex_traits<char>::set_message_catalogue(name);
}

std::string RegularExpressionCustomPimpl::LoadResourceString(HINSTANCE module, UINT id) {
  char buffer[256] = {};
  if (LoadStringA(module, id, buffer, 255) == 0) return std::string();
  return std::string(buffer);
}

void RegularExpressionCustomPimpl::LoadSpaceClassLetter(HINSTANCE module) {
  const std::string text = LoadResourceString(module, 143);
  SpaceClassLetter = text.empty() ? 0 : text[0];
}

void RegularExpressionCustomPimpl::LoadEmptyExpressionText(HINSTANCE module) {
  LocalizedEmptyExpressionText = LoadResourceString(module, 251);
}

void RegularExpressionCustomPimpl::LoadLocaleDllErrorText(HINSTANCE module) {
  LocalizedLocaleDllErrorText = LoadResourceString(module, 252);
}

// A LocaleDll without extension is completed from the user's native language
// and country names, cut by bytes (a double-byte name may be cut inside a
// character; the file names were made the same way).
std::string RegularExpressionCustomPimpl::LocaleDllCandidate(bool withCountry, bool& hasExtension) const {
  hasExtension = false;
  if (LocaleDll.empty()) return std::string();
  if (HasExtension(LocaleDll)) {
    hasExtension = true;
    return LocaleDll;
  }
  const std::string language = GetLocaleStr(LOCALE_USER_DEFAULT, LOCALE_SNATIVELANGNAME, "").str();
  if (language.empty()) return std::string();
  if (!withCountry) return LocaleDll + "." + language.substr(0, 2);
  const std::string country = GetLocaleStr(LOCALE_USER_DEFAULT, LOCALE_SNATIVECTRYNAME, "").str();
  if (country.empty()) return std::string();
  return LocaleDll + "." + language.substr(0, 2) + country.substr(0, 1);
}

// Tries language and country, language alone, then ".dll"; a name with an
// extension only as it is. The first that loads gives the component's texts
// and is released again: the traits load it themselves.
std::string RegularExpressionCustomPimpl::ResolveLocaleDll() {
  bool hasExtension = false;
  auto tryLoad = [this](const std::string& name) {
    if (name.empty()) return false;
    HMODULE module = LoadLibraryA(name.c_str());
    if (!module) return false;
    if (name.size() < 256) {
      LoadSpaceClassLetter(module);
      LoadEmptyExpressionText(module);
      LoadLocaleDllErrorText(module);
    }
    FreeLibrary(module);
    return true;
  };
  const std::string c1 = LocaleDllCandidate(true, hasExtension);
  if (!c1.empty()) {
    if (tryLoad(c1)) return c1;
    if (!hasExtension) {
      const std::string c2 = LocaleDllCandidate(false, hasExtension);
      if (tryLoad(c2)) return c2;
    }
  } else {
    const std::string c2 = LocaleDllCandidate(false, hasExtension);
    if (tryLoad(c2)) return c2;
  }
  if (!HasExtension(LocaleDll)) {
    const std::string c3 = LocaleDll + ".dll";
    if (tryLoad(c3)) return c3;
  }
  return std::string();
}

// ---- Unit start-up ----

namespace {
int pimplUnitCount = 0;  // start-up runs before main, shut-down after: one thread
}

void RegularExpressionCustomPimplInitialize() {
  if (pimplUnitCount-- != 0) return;
  DefaultSplitExpressionText = new std::string("\\s+");
  DefaultEmptyExpressionText = new std::string("Empty expression");
  DefaultLocaleDllErrorText = new std::string("Unable to open the Locale DLL ");
  LastCppCatalogueName = new std::string();
  LastWin32CatalogueName = new std::string();
}

void RegularExpressionCustomPimplFinalize() {
  if (++pimplUnitCount != 0) return;
  delete LastWin32CatalogueName;
  LastWin32CatalogueName = nullptr;
  delete LastCppCatalogueName;
  LastCppCatalogueName = nullptr;
  delete DefaultLocaleDllErrorText;
  DefaultLocaleDllErrorText = nullptr;
  delete DefaultEmptyExpressionText;
  DefaultEmptyExpressionText = nullptr;
  delete DefaultSplitExpressionText;
  DefaultSplitExpressionText = nullptr;
}

}  // namespace RegexComponent

// ---- String operations: match reports and the engine's callbacks ----

namespace RegexComponent {

namespace {

typedef RegularExpressionCustomPimpl::MatchResultsType Results;
typedef std::string::const_iterator TextIterator;

// The first character of the text that a match was found in. Positions count
// from there, whichever string the operation searched.
TextIterator SearchedStart(const Results& match) { return match[0].first - match.position(Results::size_type(0)); }

REMatch Entry(TextIterator start, TextIterator first, TextIterator last) {
  REMatch entry;
  // \K inside a look-ahead can end a match before its start: no text then.
  entry.Text = AnsiString(first < last ? std::string(first, last) : std::string());
  entry.Position = static_cast<std::uint32_t>(first - start) + 1;
  return entry;
}

// CurrentMatch refers to one match while a callback reports it and refers
// again to what it did before once the callback is left, also through a
// handler's exception; an operation run from inside the handler keeps its own.
class CurrentMatchScope {
public:
  CurrentMatchScope(const Results*& current, const Results& match) : current_(current), saved_(current) {
    current_ = &match;
  }
  ~CurrentMatchScope() { current_ = saved_; }
  CurrentMatchScope(const CurrentMatchScope&) = delete;
  CurrentMatchScope& operator=(const CurrentMatchScope&) = delete;

private:
  const Results*& current_;
  const Results* saved_;
};

}  // namespace

REMatchInfo RegularExpressionCustomPimpl::BuildMatchInfo() const {
  const Results& match = CurrentMatch ? *CurrentMatch : *MatchResults;
  const TextIterator start = SearchedStart(match);
  REMatchInfo info;
  info.reserve(match.size() + 2);
  for (Results::size_type i = 0; i < match.size(); ++i) {
    const Results::value_type& group = match[static_cast<int>(i)];
    // A partial match leaves group 0 unmatched although it was found.
    info.push_back(group.matched ? Entry(start, group.first, group.second) : REMatch());
  }
  const Results::value_type& prefix = match.prefix();
  const Results::value_type& suffix = match.suffix();
  info.push_back(prefix.first != prefix.second ? Entry(start, prefix.first, prefix.second) : REMatch());
  info.push_back(suffix.first != suffix.second ? Entry(start, suffix.first, suffix.second) : REMatch());
  return info;
}

void RegularExpressionCustomPimpl::LineValues(const MatchResultsType& match, std::uint32_t& lineIndex,
                                              std::uint32_t& startOfLine) {
  const TextIterator start = SearchedStart(match);
  const std::size_t at = static_cast<std::size_t>(match.position(Results::size_type(0)));
  if (at < LineCount.Upto) LineCount = LineCounter();
  const TextIterator end = start + static_cast<std::ptrdiff_t>(at);
  for (TextIterator p = start + static_cast<std::ptrdiff_t>(LineCount.Upto);
       (p = std::find(p, end, '\n')) != end;) {
    ++p;
    ++LineCount.Lines;
    LineCount.LineStart = static_cast<std::uint32_t>(p - start);
  }
  LineCount.Upto = at;
  lineIndex = LineCount.Lines + 1;
  startOfLine = LineCount.LineStart;
}

bool RegularExpressionCustomPimpl::GrepCallback(const MatchResultsType& match) {
  bool bcontinue = true;
  CurrentMatchScope current(CurrentMatch, match);
  if (OnGrepping.Assigned()) {
    const REMatchInfo info = BuildMatchInfo();
    std::uint32_t lineIndex, startOfLine;
    LineValues(match, lineIndex, startOfLine);
    OnGrepping(Owner, info, lineIndex, startOfLine, bcontinue);
  }
  return bcontinue;
}

bool RegularExpressionCustomPimpl::MergeCallback(const MatchResultsType& match) {
  bool bcontinue = true;
  CurrentMatchScope current(CurrentMatch, match);
  const REMatchInfo info = BuildMatchInfo();
  const TextIterator start = SearchedStart(match);
  const std::int32_t at = static_cast<std::int32_t>(match[0].first - start);
  // The gap before the match is copied whatever the handler decides; a
  // match that begins before the last one ended has none.
  if (MergeCopy && at > MergeCopyPosition) {
    MergeOutput.append(start + MergeCopyPosition, start + at);
    MergeCopyPosition = at;
  }
  std::uint32_t lineIndex, startOfLine;
  LineValues(match, lineIndex, startOfLine);
  MergeHandler(Owner, info, lineIndex, startOfLine, bcontinue);
  if (bcontinue) {
    AnsiString replacement;
    Owner->Format(replacement);
    MergeOutput += replacement.str();
    // The replaced text is not copied later: the copy goes on after the
    // match, or stays where it is for a match that ends before that.
    if (MergeCopy) MergeCopyPosition = std::max(MergeCopyPosition, static_cast<std::int32_t>(match[0].second - start));
  }
  // A refused match stays where it is: with MergeCopy the final copy of the
  // rest takes it unchanged.
  if (MergeOnlyFirst) bcontinue = false;
  return bcontinue;
}

void RegularExpressionCustomPimpl::FreeMatchResults() { MatchResults.reset(); }

void RegularExpressionCustomPimpl::SplitCallback(const std::string& piece) { SplitTarget->Add(UpToNul(piece)); }

std::string RegularExpressionCustomPimpl::DefaultSplitExpression() const {
  std::string text = *DefaultSplitExpressionText;
  const char letter = GetSpaceClassLetter();
  if (letter != 0) text[1] = letter;
  return text;
}

// ---- Rewriting a changed file ----

void RegularExpressionCustomPimpl::WriteChangedFile() {
  // However the rewrite ends, an exception included, nothing is collected
  // any more.
  struct Emptied {
    MergeFileInformation& information;
    ~Emptied() { information.Clear(); }
  } emptied{FileInformation};
  RewriteChangedFile(*this);
}

HANDLE RegularExpressionCustomPimpl::CreateTemporaryFile(std::string& name) {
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

std::string RegularExpressionCustomPimpl::BackupFileName() const {
  const std::string& file = FileInformation.FileName;
  const std::size_t nameStart = file.rfind('/') == std::string::npos ? 0 : file.rfind('/') + 1;
  const std::size_t dot = file.rfind('.');
  // Only a dot inside the file's own name, not its first byte (a hidden
  // file's name is not an extension), starts the extension.
  const bool hasExtension = dot != std::string::npos && dot > nameStart;
  return (hasExtension ? file.substr(0, dot) : file) + "." + SaveExtension;
}

void RegularExpressionCustomPimpl::AbandonChangedFile(HANDLE target, HANDLE temporary, const std::string& name) {
  if (target != INVALID_HANDLE_VALUE) CloseHandle(target);
  if (temporary != INVALID_HANDLE_VALUE) CloseHandle(temporary);
  if (!name.empty()) DeleteFileA(name.c_str());
  FileInformation.Clear();
}

bool RegularExpressionCustomPimpl::IsReadOnlyFile(const std::string& path, HANDLE opened) const {
  if (opened != INVALID_HANDLE_VALUE) {
    BY_HANDLE_FILE_INFORMATION information;
    return !GetFileInformationByHandle(opened, &information) ||
           (information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  }
  return (FileGetAttr(AnsiString(path)) & faReadOnly) != 0;
}

bool RegularExpressionCustomPimpl::IsBackupFile(const std::string& path) const {
  if (SaveExtension.empty()) return false;
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos) return false;
  const std::size_t length = path.size() - dot - 1;
  if (length != SaveExtension.size()) return false;
  const std::ctype<char>& ctype = std::use_facet<std::ctype<char>>(std::locale());
  for (std::size_t i = 0; i < length; ++i)
    if (ctype.toupper(path[dot + 1 + i]) != ctype.toupper(SaveExtension[i])) return false;
  return true;
}

std::uint32_t RegularExpressionCustomPimpl::CurrentFilePosition(HANDLE file) {
  const DWORD position = SetFilePointer(file, 0, nullptr, FILE_CURRENT);
  return position == INVALID_SET_FILE_POINTER ? 0 : position;
}

void RegularExpressionCustomPimpl::ClearMergeFileInformation() { FileInformation.Clear(); }

}  // namespace RegexComponent

// ---- File operations: preparation, match reports, problems, callbacks ----

namespace RegexComponent {

bool RegularExpressionCustomPimpl::PrepareFileSearch(RegexEngine::RegEx& expression) {
  expression.SetContinueOnError(ContinueFiles);
  // The file search numbers the models its own way.
  if (IsLocaleModelWin32())
    expression.SetLocaleModel(2);
  else if (IsLocaleModelC())
    expression.SetLocaleModel(1);
  auto compile = [&] {
    if (expression.SetExpression(Expression.c_str(), ExpressionOptions.Contains(RC::CaseInsensitive)) != 0)
      return false;
    Owner->ParseExpression();
    return true;
  };
  try {
    if (!IsLocaleModelWin32()) return compile();
    // The search's expression reads this component's locale DLL too, even
    // when the component's own compile is kept from before.
    Win32CompileScope scope(*this);
    return compile();
  } catch (const boost::regex_error&) {
    return false;
  }
}

REMatchInfo RegularExpressionCustomPimpl::BuildFileMatchInfo(const RegexEngine::RegEx& expression) {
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

bool RegularExpressionCustomPimpl::FireGreppingFiles(const char* path, RegexEngine::RegEx& expression) {
  if (!OnGreppingFiles.Assigned()) return true;
  const REMatchInfo info = BuildFileMatchInfo(expression);
  bool bcontinue = true;
  OnGreppingFiles(Owner, AnsiString(path), info, expression.Line(), bcontinue);
  return bcontinue;
}

bool RegularExpressionCustomPimpl::FireFindFiles(const char* path) {
  if (!OnFindFiles.Assigned()) return true;
  bool bcontinue = true;
  OnFindFiles(Owner, AnsiString(path), bcontinue);
  return bcontinue;
}

void RegularExpressionCustomPimpl::CollectGrepFilesErrors(const RegexEngine::RegEx& expression) {
  if (const FilesContinueList* list = expression.GrepFilesProblems()) AppendFileSearchProblems(*list, GrepFilesErrors);
}

void RegularExpressionCustomPimpl::CollectFindFilesErrors(const RegexEngine::RegEx& expression) {
  if (const FilesContinueList* list = expression.FindFilesProblems()) AppendFileSearchProblems(*list, FindFilesErrors);
}

void RegularExpressionCustomPimpl::AppendFileSearchProblems(const FilesContinueList& list,
                                                            std::vector<FileSearchProblem>& problems) {
  for (const RegexEngine::RegEx::FilesContinueInfo& item : list) {
    FileSearchProblem problem;
    problem.FileName = AnsiString(item.file);
    problem.Kind = static_cast<unsigned char>(item.kind);
    problem.ErrorCode = item.error;
    problems.push_back(problem);
  }
}

RegularExpressionCustomPimpl::FileRunScope::FileRunScope(RegularExpressionCustomPimpl& record)
    : record_(record), stack_(ComponentTLSSlot ? ComponentTLSSlot->CurrentComponentStack() : nullptr),
      busy_(record.Busy) {
  if (!stack_) return;
  stack_->push(record.Owner);
  record.Busy = true;
}

// Busy goes back to what it was, so an operation started from a handler of
// another operation of this component does not end the outer one's Busy.
RegularExpressionCustomPimpl::FileRunScope::~FileRunScope() {
  if (!stack_) return;
  record_.Busy = busy_;
  stack_->pop();
}

bool GrepFilesCallback(const char* file, RegexEngine::RegEx& expression) {
  RegularExpressionTLSSlot::ComponentStackType* stack = ComponentTLSSlot->CurrentComponentStack();
  return RegularExpressionCustomPimpl::Of(stack->top())->FireGreppingFiles(file, expression);
}

bool FindFilesCallback(const char* file) {
  RegularExpressionTLSSlot::ComponentStackType* stack = ComponentTLSSlot->CurrentComponentStack();
  return RegularExpressionCustomPimpl::Of(stack->top())->FireFindFiles(file);
}

// ---- File change: the step per match ----

bool RegularExpressionCustomPimpl::RecordChange(const char* path, RegexEngine::RegEx& expression) {
  // After the first failure, with ContinueFiles off, nothing more is recorded or written.
  if (!ContinueFiles && !ChangeFilesErrors.empty()) return false;
  if (FileInformation.FileName.empty() || FileInformation.FileName != path) {
    // A new file: the one collected before has been searched to its end.
    WriteChangedFile();
    // Asked once per file, not at every match: both look at the file system.
    if (IsBackupFile(path) || IsReadOnlyFile(path)) return false;
  }
  // The format as the match is reached: a handler's new text serves the
  // later matches.
  std::string heldFormat;
  const std::string* format = &FormatString;
  if (OnChangingFiles.Assigned()) {
    heldFormat = FormatString;
    format = &heldFormat;
    const REMatchInfo info = BuildFileMatchInfo(expression);
    bool bcontinue = true;
    OnChangingFiles(Owner, AnsiString(path), info, expression.Line(), bcontinue);
    if (!bcontinue) return false;
  }
  const std::uint32_t position = expression.Position(0);
  // Beyond 4 GiB a match has no 32-bit position to be found again at; the
  // matches recorded before it are still written.
  if (position == 0xFFFFFFFFu) return false;
  if (FileInformation.FileName.empty()) FileInformation.FileName = path;
  MergeFileInformation::GrepInformation change;
  change.Position = position;
  change.Matched = expression.What(0);
  change.Replacement = ChangeReplacement(change.Matched, *format);
  FileInformation.Changes.push_back(std::move(change));
  return true;
}

std::string RegularExpressionCustomPimpl::ChangeReplacement(const std::string& matched,
                                                            const std::string& format) const {
  // In the engine's full format syntax, whatever FormatType says.
  auto merge = [&](const auto& saved) {
    if (saved.Expression.empty() || saved.Expression.status() != 0) return matched;
    std::string replacement;
    RegexEngine::merge(std::back_inserter(replacement), matched.begin(), matched.end(), saved.Expression,
                       format.c_str(), RegexEngine::format_flags(saved.Flags));
    return replacement;
  };
  if (IsLocaleModelWin32()) return merge(MergeSavesW32.top());
  if (IsLocaleModelC()) return merge(MergeSavesC.top());
  return merge(MergeSaves.top());
}

void RegularExpressionCustomPimpl::CollectChangeFilesErrors(const RegexEngine::RegEx& expression) {
  const FilesContinueList* list = expression.GrepFilesProblems();
  if (!list) return;
  for (const RegexEngine::RegEx::FilesContinueInfo& item : *list) {
    FileChangeProblem problem;
    problem.FileName = AnsiString(item.file);
    problem.Kind = FileChangeProblem::OpenFailed;  // whatever step of the reading failed
    problem.ErrorCode = item.error;
    ChangeFilesErrors.push_back(problem);
  }
}

bool ChangeFilesCallback(const char* file, RegexEngine::RegEx& expression) {
  RegularExpressionTLSSlot::ComponentStackType* stack = ComponentTLSSlot->CurrentComponentStack();
  return RegularExpressionCustomPimpl::Of(stack->top())->RecordChange(file, expression);
}

}  // namespace RegexComponent
