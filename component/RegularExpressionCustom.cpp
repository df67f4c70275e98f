// The component itself: construction, copy and comparison, the settings'
// and events' accessors, the problem lists, and the unit start-up that
// builds the two compile locks. The features' operations live in files of
// their own (options, published information, locale DLL, compilation,
// matching, merging, file search, file change).
#include "RegularExpressionCustom.h"
#include "RegularExpressionComponentTLSSlot.h"
#include "RegularExpressionCriticalSection.h"
#include "RegularExpressionCustomPimpl.h"

#include <cstring>
#include <string>

namespace RegexComponent {

// The two compile locks. The unit's first start-up builds them, and the shut-down that balances it
// destroys them; they are null outside that span.
RegularExpressionCriticalSection* Win32ModelSection = nullptr;
RegularExpressionCriticalSection* CppModelSection = nullptr;

namespace {

typedef RegularExpressionCustom RC;

// A text setting keeps the characters before the first NUL.
std::string Text(const AnsiString& value) { return std::string(value.c_str()); }

// The same, stored without a copy: a setter takes its value by value, so a
// text without a NUL is taken over whole (a page of megabytes handed from one
// merge to the next costs nothing).
void StoreText(std::string& stored, AnsiString& value) {
  // strlen stops at the first NUL, so n equals Length only when the value holds none, and then
  // Release hands its buffer to stored. Otherwise only the characters before the NUL are copied:
  // "ab\0c" has length 4 and n = 2, so "ab" is stored.
  const std::size_t n = std::strlen(value.c_str());
  if (n == static_cast<std::size_t>(value.Length())) stored = value.Release();
  else stored.assign(value.c_str(), n);
}

// A stored text holds no NUL, so comparing up to the first one compares all.
bool SameText(const std::string& stored, const AnsiString& value) {
  return std::strcmp(stored.c_str(), value.c_str()) == 0;
}

}  // namespace

// ---- The private record ----

RegularExpressionCustomPimpl::Settings::Settings() {
  // A new component's defaults: these six expression options and the default match option.
  ExpressionOptions << RC::EscapeInCharacterSets << RC::CharacterClasses << RC::Intervals << RC::BackReferences
                    << RC::NoLocaleSpecificCollation << RC::Normal;
  MatchOptions << RC::MatchDefault;
}

// Compares each of the 16 settings field by field.
bool RegularExpressionCustomPimpl::Settings::operator==(const Settings& other) const {
  return ExpressionOptions == other.ExpressionOptions && MatchOptions == other.MatchOptions &&
         FormatType == other.FormatType && LocaleModel == other.LocaleModel && Expression == other.Expression &&
         StringToMatch == other.StringToMatch && FilesToMatch == other.FilesToMatch &&
         FormatString == other.FormatString && SaveExtension == other.SaveExtension &&
         LocaleDll == other.LocaleDll && DirectoryRecursion == other.DirectoryRecursion &&
         MergeCopy == other.MergeCopy && MergeOnlyFirst == other.MergeOnlyFirst &&
         ContinueFiles == other.ContinueFiles && MaximumSplits == other.MaximumSplits &&
         SplitInputDelete == other.SplitInputDelete;
}

// A fresh record with default settings, held by owner.
RegularExpressionCustomPimpl::RegularExpressionCustomPimpl(RegularExpressionCustom* owner) : Owner(owner) {}

// The copy's locale is the global one and it holds nothing compiled or running.
RegularExpressionCustomPimpl::RegularExpressionCustomPimpl(RegularExpressionCustom* owner,
                                                           const RegularExpressionCustomPimpl& source)
    : Owner(owner), Published(source.Published), Events(source.Events), Texts(source.Texts) {}

// Copies settings, events and texts. Every model's compile state is then reset to a fresh
// RexCompile, so nothing compiled for the old settings survives; the locale and everything else
// not named here stay as they were.
RegularExpressionCustomPimpl& RegularExpressionCustomPimpl::operator=(const RegularExpressionCustomPimpl& source) {
  if (this == &source) return *this;
  Published = source.Published;
  Events = source.Events;
  Texts = source.Texts;
  ForEachModel([](auto& slot) { slot.Compile = RexCompile(); });
  return *this;
}

// Offers the thread's record for freeing. It is freed only if both its stack and its DLL map are
// empty, and this is skipped once shut-down has deleted the slot.
RegularExpressionCustomPimpl::~RegularExpressionCustomPimpl() {
  if (ComponentTLSSlot) ComponentTLSSlot->ReleaseComponentStack();
}

// ---- Construction, copy, comparison ----

RegularExpressionCustom::RegularExpressionCustom(TComponent* Owner)
    : TComponent(Owner), pimpl(new RegularExpressionCustomPimpl(this)) {}

// The copy joins the source's owner and gets its own record, built by the record's copy
// constructor.
RegularExpressionCustom::RegularExpressionCustom(const RegularExpressionCustom& source)
    : TComponent(source.Owner()), pimpl(new RegularExpressionCustomPimpl(this, *source.pimpl)) {}

RegularExpressionCustom::~RegularExpressionCustom() {
  delete pimpl;
  pimpl = nullptr;
}

// The component keeps its own record and owner; only what the record's operator= copies changes.
RegularExpressionCustom& RegularExpressionCustom::operator=(const RegularExpressionCustom& source) {
  if (&source != this) *pimpl = *source.pimpl;
  return *this;
}

// Two components are equal when their settings are; events, texts, locale and compile state are
// not compared.
bool RegularExpressionCustom::operator==(const RegularExpressionCustom& other) const {
  return pimpl->Published == other.pimpl->Published;
}

// A RegularExpressionCustom, or any class derived from it, is copied through operator=; any other
// source goes to TComponent::Assign.
void RegularExpressionCustom::Assign(TPersistent* Source) {
  if (auto* other = dynamic_cast<RegularExpressionCustom*>(Source)) {
    *this = *other;
    return;
  }
  TComponent::Assign(Source);
}

// ---- Settings ----

bool RegularExpressionCustom::GetContinueFiles() const { return pimpl->Published.ContinueFiles; }
bool RegularExpressionCustom::GetDirectoryRecursion() const { return pimpl->Published.DirectoryRecursion; }
AnsiString RegularExpressionCustom::GetExpression() const { return AnsiString(pimpl->Published.Expression); }
std::locale RegularExpressionCustom::GetExpressionLocale() const { return pimpl->ExpressionLocale; }
AnsiString RegularExpressionCustom::GetFilesToMatch() const { return AnsiString(pimpl->Published.FilesToMatch); }
AnsiString RegularExpressionCustom::GetFormatString() const { return AnsiString(pimpl->Published.FormatString); }
RC::FormatTypes RegularExpressionCustom::GetFormatType() const { return pimpl->Published.FormatType; }
AnsiString RegularExpressionCustom::GetLocaleDll() const { return AnsiString(pimpl->Published.LocaleDll); }
RC::LocaleModels RegularExpressionCustom::GetLocaleModel() const { return pimpl->Published.LocaleModel; }
RC::MatchesSet RegularExpressionCustom::GetMatches() const { return pimpl->Published.MatchOptions; }
std::uint32_t RegularExpressionCustom::GetMaximumSplits() const { return pimpl->Published.MaximumSplits; }
bool RegularExpressionCustom::GetMergeCopy() const { return pimpl->Published.MergeCopy; }
bool RegularExpressionCustom::GetMergeOnlyFirst() const { return pimpl->Published.MergeOnlyFirst; }
RC::OptionsSet RegularExpressionCustom::GetOptions() const { return pimpl->Published.ExpressionOptions; }
AnsiString RegularExpressionCustom::GetSaveExtension() const { return AnsiString(pimpl->Published.SaveExtension); }
bool RegularExpressionCustom::GetSplitInputDelete() const { return pimpl->Published.SplitInputDelete; }
AnsiString RegularExpressionCustom::GetStringToMatch() const { return AnsiString(pimpl->Published.StringToMatch); }

void RegularExpressionCustom::SetContinueFiles(bool value) { pimpl->Published.ContinueFiles = value; }
void RegularExpressionCustom::SetDirectoryRecursion(bool value) { pimpl->Published.DirectoryRecursion = value; }

// An unchanged text returns early, and every model keeps its compiled expression. A new text is
// stored, and then ClearAllModels resets the models.
void RegularExpressionCustom::SetExpression(AnsiString value) {
  if (SameText(pimpl->Published.Expression, value)) return;
  StoreText(pimpl->Published.Expression, value);
  pimpl->ClearAllModels();
}

// Only the C++ model's state changes: its Compiled flag is cleared and LocaleChanged set, and the
// Win32 model is untouched. There is no sameness check, so setting the same locale again still
// clears Compiled.
void RegularExpressionCustom::SetExpressionLocale(const std::locale& value) {
  pimpl->ExpressionLocale = value;
  pimpl->Cpp.Compile.Compiled = false;
  pimpl->Cpp.LocaleChanged = true;
}

// Stored as a copy up to the first NUL; no compile state changes.
void RegularExpressionCustom::SetFilesToMatch(AnsiString value) { pimpl->Published.FilesToMatch = Text(value); }
// Taken over without a copy where StoreText can; the compiled expression is left alone.
void RegularExpressionCustom::SetFormatString(AnsiString value) { StoreText(pimpl->Published.FormatString, value); }
void RegularExpressionCustom::SetFormatType(FormatTypes value) { pimpl->Published.FormatType = value; }

// The C-library model uses no locale DLL, so its compile state stays.
void RegularExpressionCustom::SetLocaleDll(AnsiString value) {
  // Compared after truncating at the first NUL. A value that differs only past a NUL counts as
  // unchanged and keeps both Compiled flags.
  std::string text = Text(value);
  if (text == pimpl->Published.LocaleDll) return;
  pimpl->Published.LocaleDll = std::move(text);
  pimpl->Cpp.Compile.Compiled = false;
  pimpl->Win32.Compile.Compiled = false;
}

// Each model keeps its own compile state, so switching clears nothing; a
// handler cannot switch the model under a running engine.
void RegularExpressionCustom::SetLocaleModel(LocaleModels value) {
  // While Busy is set the call is ignored without error, so a running operation keeps the model it
  // started with.
  if (pimpl->Busy || value == pimpl->Published.LocaleModel) return;
  pimpl->Published.LocaleModel = value;
}

void RegularExpressionCustom::SetMaximumSplits(std::uint32_t value) { pimpl->Published.MaximumSplits = value; }
void RegularExpressionCustom::SetMergeCopy(bool value) { pimpl->Published.MergeCopy = value; }
void RegularExpressionCustom::SetMergeOnlyFirst(bool value) { pimpl->Published.MergeOnlyFirst = value; }
// An empty extension means no backup is made when files are changed.
void RegularExpressionCustom::SetSaveExtension(AnsiString value) { pimpl->Published.SaveExtension = Text(value); }
void RegularExpressionCustom::SetSplitInputDelete(bool value) { pimpl->Published.SplitInputDelete = value; }

void RegularExpressionCustom::SetStringToMatch(AnsiString value) {
  // Buffers of at least 1 << 20 = 1,048,576 bytes are worth keeping.
  const std::size_t roomWorthKeeping = 1 << 20;
  std::string& stored = pimpl->Published.StringToMatch;
  std::string& room = pimpl->String.MergeRoom;
  // A large outgoing text's buffer is parked in MergeRoom rather than freed. Otherwise a large
  // buffer left in MergeRoom is freed by swapping it with an empty string, so at most one such
  // buffer is kept. Example: stored has 3 MiB of capacity and room is empty; they swap, room keeps
  // the 3 MiB, and stored, now empty, takes the new value.
  if (stored.capacity() >= roomWorthKeeping) room.swap(stored);
  else if (room.capacity() >= roomWorthKeeping) std::string().swap(room);
  // The new value replaces whatever the swap left in stored.
  StoreText(stored, value);
}

// ---- Events ----

FileGreppingEvent RegularExpressionCustom::GetOnChangingFiles() const { return pimpl->Events.OnChangingFiles; }
FindFilesEvent RegularExpressionCustom::GetOnFindFiles() const { return pimpl->Events.OnFindFiles; }
GreppingEvent RegularExpressionCustom::GetOnGrepping() const { return pimpl->Events.OnGrepping; }
FileGreppingEvent RegularExpressionCustom::GetOnGreppingFiles() const { return pimpl->Events.OnGreppingFiles; }
MatchingEvent RegularExpressionCustom::GetOnMatching() const { return pimpl->Events.OnMatching; }
GreppingEvent RegularExpressionCustom::GetOnMerging() const { return pimpl->Events.OnMerging; }
MatchingEvent RegularExpressionCustom::GetOnSearching() const { return pimpl->Events.OnSearching; }

void RegularExpressionCustom::SetOnChangingFiles(FileGreppingEvent value) { pimpl->Events.OnChangingFiles = value; }
void RegularExpressionCustom::SetOnFindFiles(FindFilesEvent value) { pimpl->Events.OnFindFiles = value; }
void RegularExpressionCustom::SetOnGrepping(GreppingEvent value) { pimpl->Events.OnGrepping = value; }
void RegularExpressionCustom::SetOnGreppingFiles(FileGreppingEvent value) { pimpl->Events.OnGreppingFiles = value; }
void RegularExpressionCustom::SetOnMatching(MatchingEvent value) { pimpl->Events.OnMatching = value; }
void RegularExpressionCustom::SetOnMerging(GreppingEvent value) { pimpl->Events.OnMerging = value; }
void RegularExpressionCustom::SetOnSearching(MatchingEvent value) { pimpl->Events.OnSearching = value; }

// ---- Problem lists ----

const std::vector<RC::FileChangeProblem>* RegularExpressionCustom::GetChangeFilesErrors() const {
  // Each list comes back as null when empty, never as a pointer to an empty list; a non-null
  // pointer points into the component's record, not into a copy.
  return pimpl->File.ChangeFilesErrors.empty() ? nullptr : &pimpl->File.ChangeFilesErrors;
}
const std::vector<RC::FileSearchProblem>* RegularExpressionCustom::GetFindFilesErrors() const {
  return pimpl->File.FindFilesErrors.empty() ? nullptr : &pimpl->File.FindFilesErrors;
}
const std::vector<RC::FileSearchProblem>* RegularExpressionCustom::GetGrepFilesErrors() const {
  return pimpl->File.GrepFilesErrors.empty() ? nullptr : &pimpl->File.GrepFilesErrors;
}

// ---- Unit start-up ----

namespace {
int customUnitCount = 0;  // start-up runs before main, shut-down after: one thread
}

void RegularExpressionCustomInitialize() {
  // Start-up counts down and shut-down counts up. With three units, the start-ups take 0 to -3 and
  // build the sections at the first; the shut-downs take -3 back to 0 and destroy them at the
  // last.
  if (customUnitCount-- == 0) {
    Win32ModelSection = new RegularExpressionCriticalSection();
    CppModelSection = new RegularExpressionCriticalSection();
  }
}

void RegularExpressionCustomFinalize() {
  if (++customUnitCount == 0) {
    // Destroyed in the reverse order of their building, and each pointer is set to null.
    delete CppModelSection;
    CppModelSection = nullptr;
    delete Win32ModelSection;
    Win32ModelSection = nullptr;
  }
}

}  // namespace RegexComponent
