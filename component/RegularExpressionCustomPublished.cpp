// The published information: each setting's and event's name, type and
// declared default, with the readers and writers that a form loader and
// writer use, values travelling as form text.
#include "RegularExpressionCustom.h"

#include <cstdint>
#include <string>
#include <vector>

namespace RegexComponent {

namespace {
// RC is shorthand for RegularExpressionCustom in the accessor lambdas and member pointers below.
typedef RegularExpressionCustom RC;
}  // namespace

namespace {

// Each name's position is the value of the enum member it stands for: the parsers cast an index to
// the member type, and FormatSet casts the other way. Reordering these arrays changes what stored
// form text means.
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

// Every parser below calls this on text it rejects, so a bad form value surfaces as EConvertError
// naming the original untrimmed text and the property.
[[noreturn]] void Invalid(const char* property, const AnsiString& value) {
  throw EConvertError("Invalid property value '" + value + "' for " + property);
}

// Linear, exact, case-sensitive comparison that returns the first matching index, or -1 when no
// name matches.
template <std::size_t N>
int MemberIndex(const char* const (&names)[N], const std::string& name) {
  for (std::size_t i = 0; i < N; ++i)
    if (name == names[i]) return static_cast<int>(i);
  return -1;
}

// Trims through AnsiString's Trim so form text is cut the same way everywhere.
std::string Trimmed(const std::string& text) { return Trim(AnsiString(text)).str(); }

AnsiString BoolText(bool value) { return value ? "True" : "False"; }
// Only the exact words True and False, once surrounding blanks are trimmed, are accepted; "true"
// or "1" throws.
bool ParseBool(const char* property, const AnsiString& value) {
  const std::string v = Trimmed(value.str());
  if (v == "True") return true;
  if (v == "False") return false;
  Invalid(property, value);
}

// Digits only, so signs, blanks inside and hex are rejected. The ten-digit cap keeps stoull from
// overflowing, and the range check then rejects values such as "4294967296", which has ten digits
// but exceeds 32 bits. "007" reads as 7.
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
  // Example: "[ Perl , Awk ]" is trimmed, its inner text " Perl , Awk " is split at commas, each
  // piece is trimmed and looked up, and the set gets Perl and Awk.
  const std::string v = Trimmed(value.str());
  if (v.size() < 2 || v.front() != '[' || v.back() != ']') Invalid(property, value);
  SetType set;
  const std::string inner = v.substr(1, v.size() - 2);
  // "[]" or brackets holding only blanks give the empty set, which is the declared default of both
  // set properties.
  if (Trimmed(inner).empty()) return set;
  std::size_t from = 0;
  while (true) {
    const std::size_t comma = inner.find(',', from);
    // On the last piece comma is npos, and substr clamps the huge count to the rest of the text.
    // An empty piece, from ",," or a trailing comma, matches no name and throws.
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
    // A size above 1 means a member already follows the opening bracket, so a separator is needed.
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

// Stringizing gives the published name, which is also the name in error messages, and token
// pasting gives the GetName and SetName accessors. The default is form text.
#define ARDEL_BOOL_PROPERTY(Name, Default)                                                    \
  PublishedProperty {                                                                        \
    #Name, "bool", Default, [](const RC& c) { return BoolText(c.Get##Name()); },             \
        [](RC& c, const AnsiString& v) { c.Set##Name(ParseBool(#Name, v)); }                 \
  }
// Text properties have no declared default (nullptr), and their value passes unchanged in both
// directions.
#define ARDEL_TEXT_PROPERTY(Name)                                                             \
  PublishedProperty {                                                                        \
    #Name, "AnsiString", nullptr, [](const RC& c) { return c.Get##Name(); },                 \
        [](RC& c, const AnsiString& v) { c.Set##Name(v); }                                   \
  }

const std::vector<PublishedProperty>& AllProperties() {
  // Built once on first call and never changed afterwards. The set and enum entries are spelled
  // out because their published names or type names differ from the macro pattern, such as
  // ExpressionOptions for GetOptions. MaximumSplits is written in decimal and read back through
  // ParseUnsigned.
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
         // The reader indexes kFormatTypeNames by the stored enum value, and the writer maps the
         // name back to that index.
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

// Event is deduced from both member pointers, so a getter and setter of different handler types
// fail to compile. The pair is stored as EventAccessors.
template <class Event>
PublishedEvent EventEntry(const char* name, const char* type, Event (RC::*get)() const, void (RC::*set)(Event)) {
  return PublishedEvent{name, type, EventAccessors<Event>{get, set}};
}

// Same lazily built static table as AllProperties, pairing each event's published name with its
// handler type name.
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
// Linear search by exact name. The returned pointer addresses an element of a static vector that
// is never modified; an unknown name gives nullptr.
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

}  // namespace RegexComponent
