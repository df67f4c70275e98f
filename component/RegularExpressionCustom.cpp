#include "RegularExpressionCustom.h"
#include "RegularExpressionCustomPimpl.h"
#include "RegularExpressionCriticalSection.h"
#include "RegularExpressionMessagesComponent.h"

#include <comment_guard.hpp>
#include <match_steps.hpp>
#include <program_facts.hpp>
#include <regex_mapping.hpp>

#include <stdexcept>

#include <algorithm>
#include <clocale>
#include <cstring>
#include <iterator>
#include <memory>
#include <streambuf>
#include <string>
#include <vector>

namespace RegexComponent {

RegularExpressionCriticalSection* Win32ModelSection = nullptr;
RegularExpressionCriticalSection* CppModelSection = nullptr;

namespace {

typedef RegularExpressionCustom RC;
typedef RegularExpressionCustomPimpl::RexCompile RexCompile;

// A text setting keeps the characters before the first NUL.
std::string Text(const AnsiString& value) { return std::string(value.c_str()); }

// The same, stored without a copy: a setter takes its value by value, so a
// text without a NUL is taken over whole (a page of megabytes handed from one
// merge to the next costs nothing).
void StoreText(std::string& stored, AnsiString& value) {
  const std::size_t n = std::strlen(value.c_str());
  if (n == static_cast<std::size_t>(value.Length())) stored = value.Release();
  else stored.assign(value.c_str(), n);
}

// A stored text holds no NUL, so comparing up to the first one compares all.
bool SameText(const std::string& stored, const AnsiString& value) {
  return std::strcmp(stored.c_str(), value.c_str()) == 0;
}

void ClearAllModels(RegularExpressionCustomPimpl& p) {
  p.CppCompile.Compiled = false;
  p.Win32Compile.Compiled = false;
  p.CCompile.Compiled = false;
}

}  // namespace

// ---- Construction, copy, comparison ----

RegularExpressionCustom::RegularExpressionCustom(TComponent* Owner)
    : TComponent(Owner), pimpl(new RegularExpressionCustomPimpl(this)) {}

RegularExpressionCustom::RegularExpressionCustom(const RegularExpressionCustom& source)
    : TComponent(source.Owner()), pimpl(new RegularExpressionCustomPimpl(this, *source.pimpl)) {}

RegularExpressionCustom::~RegularExpressionCustom() {
  delete pimpl;
  pimpl = nullptr;
}

RegularExpressionCustom& RegularExpressionCustom::operator=(const RegularExpressionCustom& source) {
  if (&source != this) *pimpl = *source.pimpl;
  return *this;
}

bool RegularExpressionCustom::operator==(const RegularExpressionCustom& other) const {
  return *pimpl == *other.pimpl;
}

void RegularExpressionCustom::Assign(TPersistent* Source) {
  if (auto* other = dynamic_cast<RegularExpressionCustom*>(Source)) {
    *this = *other;
    return;
  }
  TComponent::Assign(Source);
}

// ---- Settings ----

bool RegularExpressionCustom::GetContinueFiles() const { return pimpl->ContinueFiles; }
bool RegularExpressionCustom::GetDirectoryRecursion() const { return pimpl->DirectoryRecursion; }
AnsiString RegularExpressionCustom::GetExpression() const { return AnsiString(pimpl->Expression); }
std::locale RegularExpressionCustom::GetExpressionLocale() const { return pimpl->ExpressionLocale; }
AnsiString RegularExpressionCustom::GetFilesToMatch() const { return AnsiString(pimpl->FilesToMatch); }
AnsiString RegularExpressionCustom::GetFormatString() const { return AnsiString(pimpl->FormatString); }
RC::FormatTypes RegularExpressionCustom::GetFormatType() const { return pimpl->FormatType; }
AnsiString RegularExpressionCustom::GetLocaleDll() const { return AnsiString(pimpl->LocaleDll); }
RC::LocaleModels RegularExpressionCustom::GetLocaleModel() const { return pimpl->LocaleModel; }
RC::MatchesSet RegularExpressionCustom::GetMatches() const { return pimpl->MatchOptions; }
std::uint32_t RegularExpressionCustom::GetMaximumSplits() const { return pimpl->MaximumSplits; }
bool RegularExpressionCustom::GetMergeCopy() const { return pimpl->MergeCopy; }
bool RegularExpressionCustom::GetMergeOnlyFirst() const { return pimpl->MergeOnlyFirst; }
RC::OptionsSet RegularExpressionCustom::GetOptions() const { return pimpl->ExpressionOptions; }
AnsiString RegularExpressionCustom::GetSaveExtension() const { return AnsiString(pimpl->SaveExtension); }
bool RegularExpressionCustom::GetSplitInputDelete() const { return pimpl->SplitInputDelete; }
AnsiString RegularExpressionCustom::GetStringToMatch() const { return AnsiString(pimpl->StringToMatch); }

void RegularExpressionCustom::SetContinueFiles(bool value) { pimpl->ContinueFiles = value; }
void RegularExpressionCustom::SetDirectoryRecursion(bool value) { pimpl->DirectoryRecursion = value; }

void RegularExpressionCustom::SetExpression(AnsiString value) {
  if (SameText(pimpl->Expression, value)) return;
  StoreText(pimpl->Expression, value);
  ClearAllModels(*pimpl);
}

void RegularExpressionCustom::SetExpressionLocale(const std::locale& value) {
  pimpl->ExpressionLocale = value;
  pimpl->CppCompile.Compiled = false;
  pimpl->LocaleChanged = true;
}

void RegularExpressionCustom::SetFilesToMatch(AnsiString value) { pimpl->FilesToMatch = Text(value); }
void RegularExpressionCustom::SetFormatString(AnsiString value) { StoreText(pimpl->FormatString, value); }
void RegularExpressionCustom::SetFormatType(FormatTypes value) { pimpl->FormatType = value; }

// The C-library model uses no locale DLL, so its compile state stays.
void RegularExpressionCustom::SetLocaleDll(AnsiString value) {
  std::string text = Text(value);
  if (text == pimpl->LocaleDll) return;
  pimpl->LocaleDll = std::move(text);
  pimpl->CppCompile.Compiled = false;
  pimpl->Win32Compile.Compiled = false;
}

// Each model keeps its own compile state, so switching clears nothing; a
// handler cannot switch the model under a running engine.
void RegularExpressionCustom::SetLocaleModel(LocaleModels value) {
  if (pimpl->Busy || value == pimpl->LocaleModel) return;
  pimpl->LocaleModel = value;
}

// MatchDefault stands for "none of members 1 to 8": newly added it clears
// them; otherwise it is kept exactly when none of them is present.
void RegularExpressionCustom::SetMatches(MatchesSet value) {
  MatchesSet restrictive;
  for (int m = MatchNotBeginningOfLine; m <= MatchNotDotNullCharacter; ++m) restrictive << static_cast<Matches>(m);
  const bool defaultAdded = value.Contains(MatchDefault) && !pimpl->MatchOptions.Contains(MatchDefault);
  MatchesSet& s = pimpl->MatchOptions;
  s = value;
  if (defaultAdded) {
    s = s - restrictive;
    return;
  }
  const bool anyRestrictive = !(s * restrictive).Empty();
  if (s.Contains(MatchDefault) && anyRestrictive)
    s >> MatchDefault;
  else if (!s.Contains(MatchDefault) && !anyRestrictive)
    s << MatchDefault;
}

void RegularExpressionCustom::SetMaximumSplits(std::uint32_t value) { pimpl->MaximumSplits = value; }
void RegularExpressionCustom::SetMergeCopy(bool value) { pimpl->MergeCopy = value; }
void RegularExpressionCustom::SetMergeOnlyFirst(bool value) { pimpl->MergeOnlyFirst = value; }

namespace {

typedef RC::OptionsSet OptionsSet;

OptionsSet Of(std::initializer_list<RC::Options> members) {
  OptionsSet s;
  for (auto m : members) s << m;
  return s;
}

// The syntax groups: twins share one feature set and count as one group.
enum Group { GExtended, GNormal, GBasic, GEmacs, GAwk, GUGrep, GEgrep };

OptionsSet GroupMembers(Group g) {
  switch (g) {
    case GExtended: return Of({RC::Extended});
    case GNormal: return Of({RC::Normal, RC::Perl});
    case GBasic: return Of({RC::Basic, RC::Sed});
    case GEmacs: return Of({RC::Emacs});
    case GAwk: return Of({RC::Awk});
    case GUGrep: return Of({RC::UGrep});
    default: return Of({RC::Egrep});
  }
}

OptionsSet GroupFeatures(Group g) {
  switch (g) {
    case GBasic:
      return Of({RC::CharacterClasses, RC::Intervals, RC::LimitedOperations, RC::BracesNotOperators,
                 RC::ParenthesesNotOperators, RC::BackReferences});
    case GExtended: return Of({RC::CharacterClasses, RC::Intervals, RC::BackReferences});
    case GNormal:
      return Of({RC::EscapeInCharacterSets, RC::CharacterClasses, RC::Intervals, RC::BackReferences,
                 RC::NoLocaleSpecificCollation});
    case GEmacs:
      return Of({RC::BracesNotOperators, RC::ParenthesesNotOperators, RC::BackReferences,
                 RC::VerticalbarNotOperator});
    case GAwk: return Of({RC::EscapeInCharacterSets, RC::CharacterClasses, RC::Intervals, RC::BackReferences});
    case GUGrep:
      return Of({RC::CharacterClasses, RC::Intervals, RC::LimitedOperations, RC::NewlineAsAlternationOperator,
                 RC::BracesNotOperators, RC::ParenthesesNotOperators, RC::BackReferences});
    default:
      return Of({RC::CharacterClasses, RC::Intervals, RC::NewlineAsAlternationOperator, RC::BackReferences});
  }
}

Group GroupOf(RC::Options syntax) {
  switch (syntax) {
    case RC::Basic:
    case RC::Sed: return GBasic;
    case RC::Extended: return GExtended;
    case RC::Normal:
    case RC::Perl: return GNormal;
    case RC::Emacs: return GEmacs;
    case RC::Awk: return GAwk;
    case RC::UGrep: return GUGrep;
    default: return GEgrep;
  }
}

// The groups tried, in order, when a syntax member is added: the nearest
// relatives first.
std::vector<Group> Relatives(Group g) {
  switch (g) {
    case GBasic: return {GNormal, GExtended, GEmacs, GAwk, GUGrep, GEgrep};
    case GExtended: return {GNormal, GBasic, GEmacs, GAwk, GUGrep, GEgrep};
    case GNormal: return {GExtended, GBasic, GEmacs, GAwk, GUGrep, GEgrep};
    case GEmacs: return {GBasic, GExtended, GNormal, GAwk, GUGrep, GEgrep};
    case GAwk: return {GBasic, GExtended, GNormal, GEmacs, GUGrep, GEgrep};
    case GUGrep: return {GNormal, GExtended, GEmacs, GAwk, GBasic, GEgrep};
    default: return {GNormal, GBasic, GEmacs, GAwk, GUGrep, GExtended};
  }
}

const Group kRemovalOrder[] = {GExtended, GNormal, GBasic, GEmacs, GAwk, GUGrep, GEgrep};

bool Present(const OptionsSet& s, Group g) { return !(s * GroupMembers(g)).Empty(); }
bool Holds(const OptionsSet& s, const OptionsSet& members) { return (s * members) == members; }

OptionsSet SyntaxMembers() {
  OptionsSet s;
  for (int m = RC::Basic; m <= RC::Perl; ++m) s << static_cast<RC::Options>(m);
  return s;
}

// Only feature members changed: make the syntax members follow them.
void DeriveSyntax(OptionsSet& s) {
  const OptionsSet syntax = SyntaxMembers();
  const OptionsSet core = Of({RC::CharacterClasses, RC::Intervals, RC::BackReferences});
  const OptionsSet basicOps = Of({RC::LimitedOperations, RC::BracesNotOperators, RC::ParenthesesNotOperators});
  auto only = [&](RC::Options member) { s = (s - syntax) << member; };
  if (Holds(s, core + Of({RC::EscapeInCharacterSets, RC::NoLocaleSpecificCollation}))) {
    if (!s.Contains(RC::Perl)) s << RC::Normal;
    s = s - (syntax - Of({RC::Normal, RC::Perl}));
  } else if (Holds(s, core + basicOps + Of({RC::NewlineAsAlternationOperator}))) {
    only(RC::UGrep);
  } else if (Holds(s, core + basicOps)) {
    if (!s.Contains(RC::Sed)) s << RC::Basic;
    s = s - (syntax - Of({RC::Basic, RC::Sed}));
  } else if (Holds(s, core + Of({RC::EscapeInCharacterSets}))) {
    only(RC::Awk);
  } else if (Holds(s, core + Of({RC::NewlineAsAlternationOperator}))) {
    only(RC::Egrep);
  } else if (Holds(s, core)) {
    only(RC::Extended);
  } else if (Holds(s, Of({RC::BackReferences, RC::BracesNotOperators, RC::ParenthesesNotOperators,
                          RC::VerticalbarNotOperator}))) {
    only(RC::Emacs);
  }
}

}  // namespace

// Keeps the syntax members and the feature members consistent: a syntax
// member brings its features and displaces the nearest other syntax; removing
// one takes its features away; changing features alone re-derives the syntax.
// Two syntaxes added at once are refused.
void RegularExpressionCustom::SetOptions(OptionsSet value) {
  OptionsSet& s = pimpl->ExpressionOptions;
  if (value == s) return;
  const OptionsSet syntax = SyntaxMembers();
  const OptionsSet added = (value - s) * syntax;
  const OptionsSet removed = (s - value) * syntax;
  int addedCount = 0;
  RC::Options x = Basic;
  for (int m = Basic; m <= Perl; ++m) {
    if (added.Contains(static_cast<Options>(m))) {
      ++addedCount;
      x = static_cast<Options>(m);
    }
  }
  if (addedCount >= 2) return;
  ClearAllModels(*pimpl);
  s = value;
  if (addedCount == 1) {
    const Group gx = GroupOf(x);
    s = s + GroupFeatures(gx);
    for (Group y : Relatives(gx)) {
      if (!Present(value, y)) continue;
      s = s - (GroupFeatures(y) - GroupFeatures(gx));
      s = s - GroupMembers(y);
      break;
    }
    s = s - (GroupMembers(gx) - Of({x}));  // the twin
  } else if (!removed.Empty()) {
    for (Group g : kRemovalOrder) {
      if (!Present(removed, g)) continue;
      s = s - GroupFeatures(g);
      break;
    }
  } else {
    for (Group g : kRemovalOrder) {
      if (!Present(value, g)) continue;
      if (!Holds(s, GroupFeatures(g))) s = s - GroupMembers(g);
      break;
    }
    DeriveSyntax(s);
  }
}

void RegularExpressionCustom::SetSaveExtension(AnsiString value) { pimpl->SaveExtension = Text(value); }
void RegularExpressionCustom::SetSplitInputDelete(bool value) { pimpl->SplitInputDelete = value; }
void RegularExpressionCustom::SetStringToMatch(AnsiString value) {
  const std::size_t roomWorthKeeping = 1 << 20;
  std::string& stored = pimpl->StringToMatch;
  if (stored.capacity() >= roomWorthKeeping) pimpl->MergeRoom.swap(stored);
  else if (pimpl->MergeRoom.capacity() >= roomWorthKeeping) std::string().swap(pimpl->MergeRoom);
  StoreText(stored, value);
}

// ---- Events ----

FileGreppingEvent RegularExpressionCustom::GetOnChangingFiles() const { return pimpl->OnChangingFiles; }
FindFilesEvent RegularExpressionCustom::GetOnFindFiles() const { return pimpl->OnFindFiles; }
GreppingEvent RegularExpressionCustom::GetOnGrepping() const { return pimpl->OnGrepping; }
FileGreppingEvent RegularExpressionCustom::GetOnGreppingFiles() const { return pimpl->OnGreppingFiles; }
MatchingEvent RegularExpressionCustom::GetOnMatching() const { return pimpl->OnMatching; }
GreppingEvent RegularExpressionCustom::GetOnMerging() const { return pimpl->OnMerging; }
MatchingEvent RegularExpressionCustom::GetOnSearching() const { return pimpl->OnSearching; }

void RegularExpressionCustom::SetOnChangingFiles(FileGreppingEvent value) { pimpl->OnChangingFiles = value; }
void RegularExpressionCustom::SetOnFindFiles(FindFilesEvent value) { pimpl->OnFindFiles = value; }
void RegularExpressionCustom::SetOnGrepping(GreppingEvent value) { pimpl->OnGrepping = value; }
void RegularExpressionCustom::SetOnGreppingFiles(FileGreppingEvent value) { pimpl->OnGreppingFiles = value; }
void RegularExpressionCustom::SetOnMatching(MatchingEvent value) { pimpl->OnMatching = value; }
void RegularExpressionCustom::SetOnMerging(GreppingEvent value) { pimpl->OnMerging = value; }
void RegularExpressionCustom::SetOnSearching(MatchingEvent value) { pimpl->OnSearching = value; }

// ---- Compilation ----

namespace {

// Compiles text into e without exceptions, so that a rejected expression is
// left holding the failure (1.74 leaves a throwing compile unchanged). The
// result is the component's status; message gets the engine's text for it.
template <class Regex>
std::int32_t CompileInto(Regex& e, const std::string& original, std::uint32_t word, std::string& message) {
  const boost::regex_constants::syntax_option_type flags = RegexEngine::syntax_flags(word);
  // The engine's parser would never return from some comments.
  const std::string text = RegexEngine::without_possessive_comments_for(e, original, flags);
  e.assign(text.c_str(), flags | boost::regex_constants::no_except);
  const int code = e.status();
  if (code == 0) return RegexEngine::status::compiled;
  // Where the engine stopped tells apart what 1.74 reports with one code;
  // only a throwing compile says it. It runs on a copy that shares e's
  // traits, and only for an expression that failed.
  std::ptrdiff_t position = -1;
  try {
    Regex again(e);
    again.assign(text.c_str(), flags);
  } catch (const boost::regex_error& error) {
    position = error.position();
  }
  const RegexEngine::status::compile_status status =
      RegexEngine::compile_status(code, text, position, e.get_traits());
  message = RegexEngine::error_text(e, RegexEngine::text_code(status));
  return status;
}

// CompileInto, or the result of an earlier identical compile from cache.
// state names the process-wide state the compile reads; a failure that is no
// expression error (an exception) is never kept.
template <class Regex>
std::int32_t CachedCompileInto(RegexEngine::expression_cache<Regex>& cache, Regex& e, const std::string& text,
                               std::uint32_t word, const std::string& state, std::string& message,
                               std::shared_ptr<const RegexEngine::program_facts>& facts) {
  if (const auto* hit = cache.find(text, word, state)) {
    e = hit->expression;
    if (hit->status != 0) message = hit->message;
    facts = hit->facts;
    return hit->status;
  }
  const std::int32_t status = CompileInto(e, text, word, message);
  facts = RegexEngine::program_facts::of(e);
  cache.store({text, word, state, e, status, status != 0 ? message : std::string(), facts});
  return status;
}

// A run-time error while the expression took its locale DLL or compiled with
// it: the status says so and the text names the DLL.
std::int32_t LocaleDllFailure(const RegularExpressionCustomPimpl& p, RegularExpressionCustomPimpl::RexCompile& r,
                              const std::string& dll) {
  r.Message = p.LocaleDllErrorText() + dll + ".";
  return RegexEngine::status::locale_dll_failure;
}

}  // namespace

unsigned char RegularExpressionCustom::ParseExpression() {
  RegularExpressionCustomPimpl& p = *pimpl;
  RexCompile& r = p.CurrentRexCompile();
  // The stored code is the status callers see: the engine's codes are read
  // by meaning once, when the compile fails.
  if (r.Compiled) return static_cast<unsigned char>(r.Code);
  if (p.Expression.empty()) return RegexEngine::status::empty_expression;
  const std::uint32_t flags = p.CompileFlags();
  std::int32_t status = RegexEngine::status::compiled;
  if (p.IsLocaleModelWin32()) {
    // The traits' tables and message DLL are process-wide: the catalogue
    // change, the rebuild and the compile happen under one holding of the
    // lock, which is taken before the engine's own.
    RegularExpressionCustomPimpl::Win32CompileScope scope(p);
    try {
      // A DLL that cannot be loaded throws here, before the expression is touched.
      RegexEngine::w32_regex_traits<char>::update();
      status = CachedCompileInto(p.Win32Cache, p.Win32Expression, p.Expression, flags,
                                 std::to_string(RegexEngine::w32_regex_traits<char>::tables_generation()), r.Message, p.Facts);
    } catch (const std::runtime_error&) {
      status = LocaleDllFailure(p, r, p.ResolveLocaleDll());
    }
  } else if (p.IsLocaleModelC()) {
    // No lock and no locale DLL: the C library's tables are not ours to
    // change, but its locale may change between compiles.
    const char* cLocale = std::setlocale(LC_ALL, nullptr);
    status = CachedCompileInto(p.CCache, p.CExpression, p.Expression, flags, cLocale ? cLocale : "", r.Message, p.Facts);
  } else {
    RegularExpressionLock lock(*CppModelSection);
    bool compile = true;
    if (p.LocaleChanged || p.CppCatalogueChanged()) {
      p.LocaleChanged = false;
      // The expression takes new traits: what was compiled with the old ones
      // is of no use any more.
      p.CppCache.clear();
      const std::string name = p.ResolveLocaleDll();
      *LastCppCatalogueName = p.LocaleDll;
      p.CppLocaleDll = p.LocaleDll;
      RegexEngine::set_cpp_catalogue(name);
      if (name.empty()) {
        p.CppExpression.imbue(p.ExpressionLocale);
      } else {
        // The engine opens, reads and closes the catalogue inside imbue, on
        // this thread and under the lock; a failure leaves the expression as
        // it was.
        try {
          MessagesChar::ImbueScope scope;
          p.CppExpression.imbue(std::locale(p.ExpressionLocale, new MessagesChar()));
        } catch (const std::runtime_error&) {
          status = LocaleDllFailure(p, r, name);
          compile = false;
        }
      }
    }
    if (compile) {
      try {
        status = CachedCompileInto(p.CppCache, p.CppExpression, p.Expression, flags, std::string(), r.Message, p.Facts);
      } catch (const std::runtime_error&) {
        status = LocaleDllFailure(p, r, p.ResolveLocaleDll());
      }
    }
  }
  r.Code = status;
  r.Compiled = true;
  return static_cast<unsigned char>(status);
}

AnsiString RegularExpressionCustom::GetExpressionError() const {
  const RexCompile& r = pimpl->CurrentRexCompile();
  if (!r.Compiled) return AnsiString(pimpl->Expression.empty() ? pimpl->EmptyExpressionText() : std::string());
  if (pimpl->ExpressionFlags() & RegularExpressionCustomPimpl::FailBit) return AnsiString(r.Message);
  return AnsiString();
}

std::int32_t RegularExpressionCustom::NumberOfSubexpressions() const {
  if (!pimpl->CurrentRexCompile().Compiled) return 0;
  return static_cast<std::int32_t>(pimpl->MarkCount()) - 1;
}

std::int32_t RegularExpressionCustom::NumberOfSubexpressions() {
  if (!pimpl->CurrentRexCompile().Compiled) ParseExpression();
  return static_cast<const RegularExpressionCustom*>(this)->NumberOfSubexpressions();
}

// ---- Problem lists ----

const std::vector<RC::FileChangeProblem>* RegularExpressionCustom::GetChangeFilesErrors() const {
  return pimpl->ChangeFilesErrors.empty() ? nullptr : &pimpl->ChangeFilesErrors;
}
const std::vector<RC::FileSearchProblem>* RegularExpressionCustom::GetFindFilesErrors() const {
  return pimpl->FindFilesErrors.empty() ? nullptr : &pimpl->FindFilesErrors;
}
const std::vector<RC::FileSearchProblem>* RegularExpressionCustom::GetGrepFilesErrors() const {
  return pimpl->GrepFilesErrors.empty() ? nullptr : &pimpl->GrepFilesErrors;
}

// ---- Published type information ----

namespace {

const char* const kOptionNames[] = {"EscapeInCharacterSets", "CharacterClasses", "Intervals", "LimitedOperations",
                                    "NewlineAsAlternationOperator", "QuestionmarkPlusNotOperators",
                                    "BracesNotOperators", "ParenthesesNotOperators", "BackReferences",
                                    "VerticalbarNotOperator", "Literals", "CaseInsensitive",
                                    "NoLocaleSpecificCollation", "Basic", "Extended", "Normal", "Emacs", "Awk",
                                    "UGrep", "Egrep", "Sed", "Perl"};
const char* const kMatchNames[] = {"MatchDefault", "MatchNotBeginningOfLine", "MatchNotEndOfLine",
                                   "MatchNotBeginningOfBuffer", "MatchNotEndOfBuffer", "MatchNotBeginningOfWord",
                                   "MatchNotEndOfWord", "MatchNotDotNewline", "MatchNotDotNullCharacter",
                                   "MatchShortest", "MatchNotNullString", "MatchContinuous", "MatchPartial"};
const char* const kFormatTypeNames[] = {"FormatTypeAll", "FormatTypeSed", "FormatTypePerl"};
const char* const kLocaleModelNames[] = {"LocaleModelCpp", "LocaleModelWin32", "LocaleModelC"};

[[noreturn]] void Invalid(const char* property, const AnsiString& value) {
  throw EConvertError("Invalid property value '" + value + "' for " + property);
}

template <std::size_t N>
int MemberIndex(const char* const (&names)[N], const std::string& name) {
  for (std::size_t i = 0; i < N; ++i)
    if (name == names[i]) return static_cast<int>(i);
  return -1;
}

std::string Trimmed(const std::string& text) { return Trim(AnsiString(text)).str(); }

AnsiString BoolText(bool value) { return value ? "True" : "False"; }
bool ParseBool(const char* property, const AnsiString& value) {
  const std::string v = Trimmed(value.str());
  if (v == "True") return true;
  if (v == "False") return false;
  Invalid(property, value);
}

std::uint32_t ParseUnsigned(const char* property, const AnsiString& value) {
  const std::string v = Trimmed(value.str());
  if (v.empty() || v.size() > 10 || v.find_first_not_of("0123456789") != std::string::npos) Invalid(property, value);
  const unsigned long long n = std::stoull(v);
  if (n > 0xFFFFFFFFull) Invalid(property, value);
  return static_cast<std::uint32_t>(n);
}

// "[A, B]": member names between brackets, separated by commas.
template <class Member, class SetType, std::size_t N>
SetType ParseSet(const char* property, const AnsiString& value, const char* const (&names)[N]) {
  const std::string v = Trimmed(value.str());
  if (v.size() < 2 || v.front() != '[' || v.back() != ']') Invalid(property, value);
  SetType set;
  const std::string inner = v.substr(1, v.size() - 2);
  if (Trimmed(inner).empty()) return set;
  std::size_t from = 0;
  while (true) {
    const std::size_t comma = inner.find(',', from);
    const int m = MemberIndex(names, Trimmed(inner.substr(from, comma - from)));
    if (m < 0) Invalid(property, value);
    set << static_cast<Member>(m);
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  return set;
}

template <class Member, class SetType, std::size_t N>
AnsiString FormatSet(const SetType& set, const char* const (&names)[N]) {
  std::string text = "[";
  for (std::size_t i = 0; i < N; ++i) {
    if (!set.Contains(static_cast<Member>(i))) continue;
    if (text.size() > 1) text += ", ";
    text += names[i];
  }
  return AnsiString(text + "]");
}

template <class Member, std::size_t N>
Member ParseMember(const char* property, const AnsiString& value, const char* const (&names)[N]) {
  const int m = MemberIndex(names, Trimmed(value.str()));
  if (m < 0) Invalid(property, value);
  return static_cast<Member>(m);
}

#define ARDEL_BOOL_PROPERTY(Name, Default)                                                    \
  PublishedProperty {                                                                        \
    #Name, "bool", Default, [](const RC& c) { return BoolText(c.Get##Name()); },             \
        [](RC& c, const AnsiString& v) { c.Set##Name(ParseBool(#Name, v)); }                 \
  }
#define ARDEL_TEXT_PROPERTY(Name)                                                             \
  PublishedProperty {                                                                        \
    #Name, "AnsiString", nullptr, [](const RC& c) { return c.Get##Name(); },                 \
        [](RC& c, const AnsiString& v) { c.Set##Name(v); }                                   \
  }

const std::vector<PublishedProperty>& AllProperties() {
  static const std::vector<PublishedProperty> list = {
      ARDEL_BOOL_PROPERTY(ContinueFiles, "True"),
      ARDEL_BOOL_PROPERTY(DirectoryRecursion, "False"),
      ARDEL_TEXT_PROPERTY(Expression),
      {"ExpressionOptions", "Options", "[]",
       [](const RC& c) { return FormatSet<RC::Options>(c.GetOptions(), kOptionNames); },
       [](RC& c, const AnsiString& v) {
         c.SetOptions(ParseSet<RC::Options, RC::OptionsSet>("ExpressionOptions", v, kOptionNames));
       }},
      ARDEL_TEXT_PROPERTY(FilesToMatch),
      ARDEL_TEXT_PROPERTY(FormatString),
      {"FormatType", "FormatTypes", "FormatTypeAll",
       [](const RC& c) { return AnsiString(kFormatTypeNames[c.GetFormatType()]); },
       [](RC& c, const AnsiString& v) {
         c.SetFormatType(ParseMember<RC::FormatTypes>("FormatType", v, kFormatTypeNames));
       }},
      ARDEL_TEXT_PROPERTY(LocaleDll),
      {"LocaleModel", "LocaleModels", "LocaleModelCpp",
       [](const RC& c) { return AnsiString(kLocaleModelNames[c.GetLocaleModel()]); },
       [](RC& c, const AnsiString& v) {
         c.SetLocaleModel(ParseMember<RC::LocaleModels>("LocaleModel", v, kLocaleModelNames));
       }},
      {"MatchOptions", "Matches", "[]",
       [](const RC& c) { return FormatSet<RC::Matches>(c.GetMatches(), kMatchNames); },
       [](RC& c, const AnsiString& v) {
         c.SetMatches(ParseSet<RC::Matches, RC::MatchesSet>("MatchOptions", v, kMatchNames));
       }},
      {"MaximumSplits", "unsigned long", "0",
       [](const RC& c) { return AnsiString(std::to_string(c.GetMaximumSplits())); },
       [](RC& c, const AnsiString& v) { c.SetMaximumSplits(ParseUnsigned("MaximumSplits", v)); }},
      ARDEL_BOOL_PROPERTY(MergeCopy, "False"),
      ARDEL_BOOL_PROPERTY(MergeOnlyFirst, "False"),
      ARDEL_TEXT_PROPERTY(SaveExtension),
      ARDEL_BOOL_PROPERTY(SplitInputDelete, "False"),
      ARDEL_TEXT_PROPERTY(StringToMatch),
  };
  return list;
}

#undef ARDEL_BOOL_PROPERTY
#undef ARDEL_TEXT_PROPERTY

template <class Event>
PublishedEvent EventEntry(const char* name, const char* type, Event (RC::*get)() const, void (RC::*set)(Event)) {
  return PublishedEvent{name, type, EventAccessors<Event>{get, set}};
}

const std::vector<PublishedEvent>& AllEvents() {
  static const std::vector<PublishedEvent> list = {
      EventEntry("OnChangingFiles", "FileGreppingEvent", &RC::GetOnChangingFiles, &RC::SetOnChangingFiles),
      EventEntry("OnFindFiles", "FindFilesEvent", &RC::GetOnFindFiles, &RC::SetOnFindFiles),
      EventEntry("OnGrepping", "GreppingEvent", &RC::GetOnGrepping, &RC::SetOnGrepping),
      EventEntry("OnGreppingFiles", "FileGreppingEvent", &RC::GetOnGreppingFiles, &RC::SetOnGreppingFiles),
      EventEntry("OnMatching", "MatchingEvent", &RC::GetOnMatching, &RC::SetOnMatching),
      EventEntry("OnMerging", "GreppingEvent", &RC::GetOnMerging, &RC::SetOnMerging),
      EventEntry("OnSearching", "MatchingEvent", &RC::GetOnSearching, &RC::SetOnSearching),
  };
  return list;
}

}  // namespace

namespace Detail {
const PublishedProperty* PropertyInfo(const char* name) {
  for (const auto& p : AllProperties())
    if (std::string(p.Name) == name) return &p;
  return nullptr;
}
const PublishedEvent* EventInfo(const char* name) {
  for (const auto& e : AllEvents())
    if (std::string(e.Name) == name) return &e;
  return nullptr;
}
}  // namespace Detail

// ---- Unit start-up ----

namespace {
int customUnitCount = 0;  // start-up runs before main, shut-down after: one thread
}

void RegularExpressionCustomInitialize() {
  if (customUnitCount-- == 0) {
    Win32ModelSection = new RegularExpressionCriticalSection();
    CppModelSection = new RegularExpressionCriticalSection();
  }
}

void RegularExpressionCustomFinalize() {
  if (++customUnitCount == 0) {
    delete CppModelSection;
    CppModelSection = nullptr;
    delete Win32ModelSection;
    Win32ModelSection = nullptr;
  }
}

}  // namespace RegexComponent

// ---- String operations ----

namespace RegexComponent {

namespace {

typedef RegularExpressionCustomPimpl Record;
typedef Record::MatchResultsType Results;
typedef std::string::const_iterator TextIterator;

// The running state of one string operation starts fresh; what an operation
// further out (one whose handler started this one) had is given back when this
// one ends, also through an exception. So nothing of a run stays behind, and
// a nested run neither reports nor formats the outer run's match.
class RunScope {
public:
  explicit RunScope(Record& record)
      : record_(record),
        matchResults_(std::move(record.MatchResults)),
        currentMatch_(record.CurrentMatch),
        lineCount_(record.LineCount) {
    record.CurrentMatch = nullptr;
    record.LineCount = Record::LineCounter();
  }
  ~RunScope() {
    record_.MatchResults = std::move(matchResults_);
    record_.CurrentMatch = currentMatch_;
    record_.LineCount = lineCount_;
  }
  RunScope(const RunScope&) = delete;
  RunScope& operator=(const RunScope&) = delete;

private:
  Record& record_;
  std::unique_ptr<Results> matchResults_;
  const Results* currentMatch_;
  Record::LineCounter lineCount_;
};

// Busy while the engine runs. Left as it was found rather than cleared, so an
// operation started from a handler does not end the outer run's Busy.
class BusyScope {
public:
  explicit BusyScope(bool& busy) : busy_(busy), saved_(busy) { busy_ = true; }
  ~BusyScope() { busy_ = saved_; }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

private:
  bool& busy_;
  bool saved_;
};

// The default split expression stands in Expression for one split only: it
// is emptied again when the split ends, also through an exception.
class DefaultExpressionScope {
public:
  DefaultExpressionScope(RegularExpressionCustom& component, bool byDefault)
      : component_(component), byDefault_(byDefault) {}
  ~DefaultExpressionScope() {
    if (byDefault_) component_.SetExpression(AnsiString());
  }
  DefaultExpressionScope(const DefaultExpressionScope&) = delete;
  DefaultExpressionScope& operator=(const DefaultExpressionScope&) = delete;

private:
  RegularExpressionCustom& component_;
  bool byDefault_;
};

// The list that a running split fills; a split started from elsewhere while
// it runs gives the outer list back when it ends.
class SplitTargetScope {
public:
  SplitTargetScope(Record& record, TStringList& list) : record_(record), outer_(record.SplitTarget) {
    record.SplitTarget = &list;
  }
  ~SplitTargetScope() { record_.SplitTarget = outer_; }
  SplitTargetScope(const SplitTargetScope&) = delete;
  SplitTargetScope& operator=(const SplitTargetScope&) = delete;

private:
  Record& record_;
  TStringList* outer_;
};

// The output of a merge with a handler, kept apart from that of a merge
// started from its handler.
class MergeScope {
public:
  MergeScope(Record& record, const GreppingEvent& handler)
      : record_(record), position_(record.MergeCopyPosition), handler_(record.MergeHandler) {
    output_.swap(record.MergeOutput);
    record.MergeOutput.clear();
    record.MergeCopyPosition = 0;
    record.MergeHandler = handler;
  }
  ~MergeScope() {
    output_.swap(record_.MergeOutput);
    record_.MergeCopyPosition = position_;
    record_.MergeHandler = handler_;
  }
  MergeScope(const MergeScope&) = delete;
  MergeScope& operator=(const MergeScope&) = delete;

private:
  Record& record_;
  std::string output_;
  std::int32_t position_;
  GreppingEvent handler_;
};

// Collects the engine's output in a string. Through a stream buffer iterator
// the standard library hands over each run of text between matches in one
// piece, where a string's back inserter takes it character by character.
class StringOutput : public std::streambuf {
public:
  explicit StringOutput(std::string& text) : text_(text) {}

protected:
  int_type overflow(int_type c) override {
    if (!traits_type::eq_int_type(c, traits_type::eof())) text_.push_back(traits_type::to_char_type(c));
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    text_.append(s, static_cast<std::size_t>(n));
    return n;
  }

private:
  std::string& text_;
};

// A format text that every format syntax of the engine copies as it stands.
bool PlainFormat(const std::string& format) { return format.find_first_of("$\\()?:&") == std::string::npos; }

// The engine's merge of a fixed run with a plain format text: each match,
// leftmost first and the next one searched after it, is replaced by the
// format; the text around the matches is copied unless copy is off.
void MergeRun(const RegexEngine::fixed_sequence& run, const std::string& text, const std::string& format, bool copy,
              bool onlyFirst, std::string& out) {
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* rest = begin;
  for (const char* at = run.find(rest, end); at != end; at = run.find(rest, end)) {
    if (copy) out.append(rest, at);
    out += format;
    rest = at + run.length();
    if (onlyFirst) break;
  }
  if (copy) out.append(rest, end);
}

// The engine's grep over text with pred as its predicate (regex_grep),
// or, where a match can end before it starts, the grep of match_steps.hpp,
// which takes the same steps and never finds such a match twice.
template <class Regex, class Predicate>
std::uint32_t GrepText(const std::string& text, const Regex& e, boost::regex_constants::match_flag_type flags,
                       bool guarded, Predicate pred) {
  if (!guarded) return boost::regex_grep(pred, text.cbegin(), text.cend(), e, flags);
  Results m;
  RegexEngine::resumable_search<Regex, TextIterator> search(text.cbegin(), text.cend(), m, e, flags);
  std::uint32_t count = 0;
  RegexEngine::grep_steps(search, [&] {
    ++count;
    return pred(m);
  });
  return count;
}

// A merge's copy of the text before a match at offset at: from where the
// copy stands, never back over text already written (a match can begin
// before the last one ended).
void CopyGap(const std::string& text, std::size_t& copied, std::size_t at, std::string& out) {
  if (at <= copied) return;
  out.append(text, copied, at - copied);
  copied = at;
}

// What the engine's merge (regex_replace) writes, over the merge walk of
// match_steps.hpp: for an expression whose matches can end before they
// start, for which the engine's own merge would never return.
template <class Regex>
void GuardedMerge(const std::string& text, const Regex& e, const std::string& format,
                  boost::regex_constants::match_flag_type flags, bool copy, bool onlyFirst, std::string& out) {
  Results m;
  std::size_t copied = 0;
  RegexEngine::merge_steps(text.cbegin(), text.cend(), m, e, flags, [&] {
    if (copy) CopyGap(text, copied, static_cast<std::size_t>(m[0].first - text.cbegin()), out);
    RegexEngine::format_match(std::back_inserter(out), RegexEngine::formattable(m), format.c_str(), flags, e);
    copied = std::max(copied, static_cast<std::size_t>(m[0].second - text.cbegin()));
    return !onlyFirst;
  });
  if (copy && copied < text.size()) out.append(text, copied, std::string::npos);
}

// What the engine's split (regex_split) gives, over the grep of
// match_steps.hpp: the same pieces, count and rest, for an expression whose
// matches can end before they start. What it consumed only grows, and a
// text between matches that would run backwards is an empty piece.
template <class Regex>
std::size_t GuardedSplit(std::vector<std::string>& pieces, std::string& s, const Regex& e,
                         boost::regex_constants::match_flag_type flags, std::size_t maximum) {
  TextIterator last = s.cbegin();
  std::size_t left = maximum;
  GrepText(s, e, flags, true, [&](const Results& what) {
    last = std::max({last, what[0].first, what[0].second});
    if (what.size() > 1) {
      // The groups' texts, each against the maximum.
      for (std::size_t i = 1; i < what.size(); ++i) {
        pieces.push_back(what.str(static_cast<int>(i)));
        if (--left == 0) return false;
      }
      return true;
    }
    // No empty piece before the first match at the text's start.
    const Results::value_type& gap = what.prefix();
    if (gap.first == gap.second && left == maximum) return true;
    pieces.push_back(RegexEngine::text_of(gap));
    return --left != 0;
  });
  if (left != 0 && last != s.cend() && e.mark_count() == 0) {
    pieces.emplace_back(last, s.cend());
    --left;
    last = s.cend();
  }
  s.erase(0, static_cast<std::size_t>(last - s.cbegin()));
  return maximum - left;
}

enum class Find {
  Anchored,  // a match that begins at the first character
  Whole,     // the expression covers the whole text
  Anywhere
};

// What the string operations know of expression, the current model's
// compiled one: read again where the facts kept were read from another.
template <class Regex>
const RegexEngine::program_facts& FactsOf(Record& record, const Regex& expression) {
  if (!record.Facts || !record.Facts->reads(expression)) record.Facts = RegexEngine::program_facts::of(expression);
  return *record.Facts;
}

// Match, MatchAll and Search: one engine run over StringToMatch, and the
// report of its match to the handler that getter reads.
bool FindAndReport(RegularExpressionCustom& self, Record& record, Find find,
                   MatchingEvent (RegularExpressionCustom::*getter)() const) {
  if (self.ParseExpression() != 0) return false;
  boost::regex_constants::match_flag_type flags = RegexEngine::match_flags(record.MatchFlags(true));
  const boost::regex_constants::match_flag_type callerFlags = flags;
  // Only a match at the first character counts for Match. The search finds
  // the leftmost match, which begins there whenever one can, so trying the
  // first character alone gives the same answer and the same match, without
  // walking the rest of a line that does not begin with one.
  if (find == Find::Anchored) flags |= boost::regex_constants::match_continuous;
  return record.WithCurrentExpression([&](const auto& expression) {
    auto engine = [&](const std::string& text, Results& results) {
      BusyScope busy(record.Busy);
      return find == Find::Whole ? boost::regex_match(text.cbegin(), text.cend(), results, expression, flags)
                                 : boost::regex_search(text.cbegin(), text.cend(), results, expression, flags);
    };
    // The tidy command asks on every line and assigns no handler: until a
    // handler is to be called the result stays in the record's probe, which
    // is not looked at again once the handler runs.
    const std::string& text = record.StringToMatch;
    const RegexEngine::program_facts& facts = FactsOf(record, expression);
    if (find == Find::Anchored && !(flags & boost::regex_constants::match_partial) && facts.run()) {
      // A fixed run of characters: the match at the first character is the
      // run's characters there, whatever the other flags say.
      if (!facts.run()->matches_at(text.data(), text.data() + text.size())) return false;
    } else {
      // Most lines of a page do not begin with the tag asked about.
      if (find == Find::Anchored && !text.empty() && !facts.can_begin_with(text[0], callerFlags)) return false;
      Results& found = record.ProbeResults;
      if (!engine(text, found)) return false;
      // A partial match counts when it begins there, although group 0 is not
      // marked as matched.
      if (find == Find::Anchored && found[0].first != text.cbegin()) return false;
    }
    const MatchingEvent handler = (self.*getter)();
    if (!handler.Assigned()) return true;

    // The handler may change StringToMatch and then call Format, which must
    // not read a text that is gone: the match is taken again over a copy that
    // lives as long as the call.
    RunScope run(record);
    const std::string held(text);
    record.MatchResults.reset(new Results);
    engine(held, *record.MatchResults);
    const REMatchInfo info = record.BuildMatchInfo();
    std::uint32_t lineIndex, startOfLine;
    record.LineValues(*record.MatchResults, lineIndex, startOfLine);
    handler(&self, info, lineIndex, startOfLine);
    record.FreeMatchResults();
    return true;
  });
}

}  // namespace

bool RegularExpressionCustom::Match() {
  return FindAndReport(*this, *pimpl, Find::Anchored, &RegularExpressionCustom::GetOnMatching);
}

bool RegularExpressionCustom::MatchAll() {
  return FindAndReport(*this, *pimpl, Find::Whole, &RegularExpressionCustom::GetOnMatching);
}

bool RegularExpressionCustom::Search() {
  return FindAndReport(*this, *pimpl, Find::Anywhere, &RegularExpressionCustom::GetOnSearching);
}

std::uint32_t RegularExpressionCustom::Grep() {
  Record& record = *pimpl;
  if (record.StringToMatch.empty()) return 0;
  if (ParseExpression() != 0) return 0;
  const boost::regex_constants::match_flag_type flags = RegexEngine::match_flags(record.MatchFlags(true));
  RunScope run(record);
  record.GrepPredicate = Record::Predicate{&record, &Record::GrepCallback};
  const Record::Predicate predicate = record.GrepPredicate;
  BusyScope busy(record.Busy);
  return record.WithCurrentExpression([&](const auto& expression) -> std::uint32_t {
    const bool guarded = FactsOf(record, expression).may_end_before_start();
    // Without a handler nothing runs during the grep that could touch the
    // text or the expression.
    if (!record.OnGrepping.Assigned()) return GrepText(record.StringToMatch, expression, flags, guarded, predicate);
    // A handler may change StringToMatch or recompile Expression while the
    // engine walks them: the engine walks a copy of the text and holds the
    // program it started with (shared, not copied).
    const std::string text(record.StringToMatch);
    const auto program = expression;
    return GrepText(text, program, flags, guarded, predicate);
  });
}

void RegularExpressionCustom::Format(AnsiString& result) const {
  result = AnsiString();
  const Record& record = *pimpl;
  if (record.FormatString.empty()) return;
  const Results* match = record.CurrentMatch ? record.CurrentMatch : record.MatchResults.get();
  if (!match) return;
  std::string text;
  auto format = [&](const Results& m) {
    boost::regex_format(std::back_inserter(text), m, record.FormatString.c_str(),
                        RegexEngine::format_flags(record.FormatFlags()));
  };
  if (match->size() != 0 && RegexEngine::ends_before_start((*match)[0]))
    format(RegexEngine::formattable(*match));
  else
    format(*match);
  result = UpToNul(std::move(text));
}

void RegularExpressionCustom::Merge(AnsiString& result) {
  result = AnsiString();
  Record& record = *pimpl;
  if (record.FormatString.empty() || record.StringToMatch.empty() || ParseExpression() != 0) return;

  // The handler read here is the one that runs: a derived class's getter
  // decides both the path and the handler.
  const GreppingEvent handler = GetOnMerging();
  if (!handler.Assigned()) {
    // The engine's merge reads FormatString in its full syntax, whatever
    // FormatType says: no format-syntax bit is added.
    std::uint32_t word = record.MatchFlags(false);
    if (!record.MergeCopy) word |= RegexEngine::flag::format_no_copy;
    if (record.MergeOnlyFirst) word |= RegexEngine::flag::format_first_only;
    const boost::regex_constants::match_flag_type flags = RegexEngine::format_flags(word);
    // No handler runs during the merge, so the engine reads StringToMatch in
    // place: nothing can change it meanwhile.
    const std::string& text = record.StringToMatch;
    std::string merged;
    merged.swap(record.MergeRoom);
    merged.clear();
    // Room for the text and half as much again, so that a merge that
    // inserts text copies nothing on the way; room that is never written is
    // never touched either.
    if (record.MergeCopy && merged.capacity() < text.size() + text.size() / 4)
      merged.reserve(text.size() + text.size() / 2);
    StringOutput output(merged);
    {
      BusyScope busy(record.Busy);
      record.WithCurrentExpression([&](const auto& expression) {
        const RegexEngine::program_facts& facts = FactsOf(record, expression);
        if (facts.run() && PlainFormat(record.FormatString) &&
            !(flags & (boost::regex_constants::match_continuous | boost::regex_constants::match_partial)))
          MergeRun(*facts.run(), text, record.FormatString, record.MergeCopy, record.MergeOnlyFirst, merged);
        else if (facts.may_end_before_start())
          GuardedMerge(text, expression, record.FormatString, flags, record.MergeCopy, record.MergeOnlyFirst, merged);
        else
          RegexEngine::merge(std::ostreambuf_iterator<char>(&output), text.cbegin(), text.cend(), expression,
                             record.FormatString.c_str(), flags);
      });
    }
    result = UpToNul(std::move(merged));
    return;
  }

  MergeScope merge(record, handler);
  RunScope run(record);
  const boost::regex_constants::match_flag_type flags = RegexEngine::match_flags(record.MatchFlags(false));
  record.GrepPredicate = Record::Predicate{&record, &Record::MergeCallback};
  const Record::Predicate predicate = record.GrepPredicate;
  // The handler may change StringToMatch or recompile Expression while the
  // engine walks them: the walk goes over a copy of the text and holds the
  // program it started with. It takes the matches the engine's merge takes,
  // so that a handler that takes every match gives what the path without
  // one gives.
  const std::string text(record.StringToMatch);
  {
    BusyScope busy(record.Busy);
    record.WithCurrentExpression([&](const auto& expression) {
      const auto program = expression;
      Results m;
      RegexEngine::merge_steps(text.cbegin(), text.cend(), m, program, flags, [&] { return predicate(m); });
    });
  }
  const std::size_t copied = static_cast<std::size_t>(record.MergeCopyPosition);
  if (record.MergeCopy && copied < text.size()) record.MergeOutput.append(text, copied, std::string::npos);
  result = UpToNul(std::move(record.MergeOutput));
}

std::uint32_t RegularExpressionCustom::Split(TStringList& list) {
  list.Clear();
  list.SetSorted(false);
  Record& record = *pimpl;
  if (record.StringToMatch.empty()) return 0;
  const unsigned char status = ParseExpression();
  if (status != RegexEngine::status::compiled && status != RegexEngine::status::empty_expression) return 0;
  // An empty Expression splits at white space, for this call only.
  const bool byDefault = status == RegexEngine::status::empty_expression;
  if (byDefault) {
    const std::string expression = record.DefaultSplitExpression();
    SetExpression(AnsiString(expression));
    unsigned char compiled = ParseExpression();
    // That compile may have read the locale DLL, and with it the letter that
    // names the space class: the expression is built again with that letter,
    // so that the first split after a new DLL splits as every later one.
    if (record.DefaultSplitExpression() != expression) {
      SetExpression(AnsiString(record.DefaultSplitExpression()));
      compiled = ParseExpression();
    }
    if (compiled != RegexEngine::status::compiled) {
      SetExpression(AnsiString());
      return 0;
    }
  }
  const boost::regex_constants::match_flag_type flags = RegexEngine::match_flags(record.MatchFlags(false));
  const std::size_t maximum = record.MaximumSplits != 0 ? record.MaximumSplits : 0xFFFFFFFFu;
  std::vector<std::string> pieces;
  std::string rest(record.StringToMatch);  // the engine cuts off what it consumed
  std::size_t count;
  {
    DefaultExpressionScope restore(*this, byDefault);
    count = record.WithCurrentExpression([&](const auto& expression) {
      if (FactsOf(record, expression).may_end_before_start()) return GuardedSplit(pieces, rest, expression, flags, maximum);
      return boost::regex_split(std::back_inserter(pieces), rest, expression, flags, maximum);
    });
  }
  if (record.SplitInputDelete) record.StringToMatch = rest;

  SplitTargetScope target(record, list);
  for (const std::string& piece : pieces) record.SplitCallback(piece);
  return static_cast<std::uint32_t>(count);
}

}  // namespace RegexComponent

// ---- File grep and file find ----

namespace RegexComponent {

namespace {

// GrepFiles and FindFiles: each run empties its own problem list first, then
// searches with a RegEx made for the call.
template <class Run>
std::uint32_t FileSearch(RegularExpressionCustomPimpl& record, std::vector<RC::FileSearchProblem>& problems,
                         Run run) {
  problems.clear();
  if (record.Expression.empty() || record.FilesToMatch.empty()) return 0;
  RegexEngine::RegEx expression;
  if (!record.PrepareFileSearch(expression)) return 0;
  const std::uint32_t flags = record.MatchFlags(false);
  std::uint32_t count = 0;
  {
    RegularExpressionCustomPimpl::FileRunScope scope(record);
    if (!scope.Running()) return 0;
    count = run(expression, flags);
  }
  return count;
}

}  // namespace

std::uint32_t RegularExpressionCustom::GrepFiles() {
  RegularExpressionCustomPimpl& record = *pimpl;
  // The settings are read once: a handler may change them while the run goes on.
  const std::string files = record.FilesToMatch;
  const bool recurse = record.DirectoryRecursion;
  return FileSearch(record, record.GrepFilesErrors, [&](RegexEngine::RegEx& expression, std::uint32_t flags) {
    const std::uint32_t count = expression.GrepFiles(&GrepFilesCallback, files.c_str(), recurse, flags);
    record.CollectGrepFilesErrors(expression);
    return count;
  });
}

std::uint32_t RegularExpressionCustom::FindFiles() {
  RegularExpressionCustomPimpl& record = *pimpl;
  const std::string files = record.FilesToMatch;
  const bool recurse = record.DirectoryRecursion;
  return FileSearch(record, record.FindFilesErrors, [&](RegexEngine::RegEx& expression, std::uint32_t flags) {
    const std::uint32_t count = expression.FindFiles(&FindFilesCallback, files.c_str(), recurse, flags);
    record.CollectFindFilesErrors(expression);
    return count;
  });
}

}  // namespace RegexComponent

// ---- File change ----

namespace RegexComponent {

namespace {

// The current model's compiled expression, saved with the run's match flags
// on that model's stack for the replacements, and popped from the same stack
// however the run ends.
class SavedExpression {
public:
  SavedExpression(RegularExpressionCustomPimpl& record, std::uint32_t flags)
      : record_(record), model_(record.LocaleModel) {
    if (record.IsLocaleModelWin32())
      record.MergeSavesW32.push({record.Win32Expression, flags});
    else if (record.IsLocaleModelC())
      record.MergeSavesC.push({record.CExpression, flags});
    else
      record.MergeSaves.push({record.CppExpression, flags});
  }
  ~SavedExpression() {
    if (model_ == RC::LocaleModelWin32)
      record_.MergeSavesW32.pop();
    else if (model_ == RC::LocaleModelC)
      record_.MergeSavesC.pop();
    else
      record_.MergeSaves.pop();
  }
  SavedExpression(const SavedExpression&) = delete;
  SavedExpression& operator=(const SavedExpression&) = delete;

private:
  RegularExpressionCustomPimpl& record_;
  RC::LocaleModels model_;
};

}  // namespace

std::int32_t RegularExpressionCustom::ChangeFiles() {
  RegularExpressionCustomPimpl& record = *pimpl;
  record.ChangeFilesErrors.clear();
  if (record.Expression.empty() || record.FilesToMatch.empty() || record.FormatString.empty()) return 0;
  RegexEngine::RegEx expression;
  if (!record.PrepareFileSearch(expression)) return 0;
  record.ChangeTotal = 0;
  // Whatever an earlier run left collected is dropped unwritten, and what
  // its rewrites remembered is forgotten.
  record.ClearMergeFileInformation();
  record.ChangeRun.Clear();
  const std::uint32_t flags = record.MatchFlags(false);
  const std::string files = record.FilesToMatch;
  const bool recurse = record.DirectoryRecursion;
  {
    SavedExpression saved(record, flags);
    RegularExpressionCustomPimpl::FileRunScope scope(record);
    if (scope.Running()) expression.GrepFiles(&ChangeFilesCallback, files.c_str(), recurse, flags);
  }
  // The file collected last; after a failure with ContinueFiles off it stays
  // unwritten until the next run drops it.
  if (record.ContinueFiles || record.ChangeFilesErrors.empty()) record.WriteChangedFile();
  record.CollectChangeFilesErrors(expression);
  return record.ChangeTotal;
}

}  // namespace RegexComponent
