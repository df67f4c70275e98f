// What both sides of the string-operations comparison are written in: a case,
// its settings as the engine reads them, the texts that messages show, and an
// outcome as named steps of records with the first difference of two
// outcomes. Kept
// apart so that the engine's reference and the generator need nothing of the
// component's runner. Header only; nothing here keeps state, and nothing
// throws but allocation.
#pragma once

#include "file_search_comparison.h"

#include "regex_mapping.hpp"
#include "component/ComponentProbe.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <utility>
#include <vector>

namespace StringOpsComparison {

namespace flag = RegexEngine::flag;
typedef RegexComponent::RegularExpressionCustom RC;
// A report's entries as (Text, Position) pairs: the groups, then the text
// before and the text after the match.
typedef std::vector<std::pair<std::string, std::uint32_t>> Entries;

// How the stopping handler of a grep or merge ends the run at its report.
enum class Stop : unsigned char {
  Refuse,  // clears bcontinue
  Throw    // throws Stopped, which the operation must let through
};

struct Stopped : std::exception {
  const char* what() const noexcept override { return "the handler stopped the run"; }
};

// One run of the string operations over one component's settings.
struct Case {
  std::string expression;
  std::string text;  // no NUL: StringToMatch would end at it
  std::string format;
  RC::OptionsSet options;     // asked of SetOptions; the component keeps its consistent form
  std::uint32_t members = 1;  // MatchOptions: bit m for member m, MatchDefault as SetMatches keeps it
  RC::LocaleModels model = RC::LocaleModelCpp;
  RC::FormatTypes formatType = RC::FormatTypeAll;
  bool mergeCopy = true;
  bool mergeOnlyFirst = false;
  std::uint32_t maximumSplits = 0;
  bool splitInputDelete = false;
  std::uint32_t stopAt = 1;  // the report, from 1, at which the stopping handlers stop; 0 never
  Stop stop = Stop::Refuse;
};

// ---- Settings as the engine reads them ----

// MatchDefault stands for "none of members 1 to 8", as SetMatches keeps it.
inline std::uint32_t Consistent(std::uint32_t members) {
  members &= 0x1FFFu;
  return (members & 0x1FEu) ? members & ~1u : members | 1u;
}

inline RC::MatchesSet MatchesOf(std::uint32_t members) {
  RC::MatchesSet s;
  for (int m = RC::MatchDefault; m <= RC::MatchPartial; ++m)
    if (members & (1u << m)) s << static_cast<RC::Matches>(m);
  return s;
}

inline std::uint32_t MembersOf(const RC::MatchesSet& s) {
  std::uint32_t members = 0;
  for (int m = RC::MatchDefault; m <= RC::MatchPartial; ++m)
    if (s.Contains(static_cast<RC::Matches>(m))) members |= 1u << m;
  return members;
}

using FileSearchComparison::MatchWord;

// The engine word of the expression options: members 0 to 12 one feature
// each, then the whole syntax of the first syntax member present.
inline std::uint32_t SyntaxWord(const RC::OptionsSet& options) {
  static const std::uint32_t features[13] = {flag::escape_in_lists, flag::char_classes, flag::intervals,
                                             flag::limited_ops,     flag::newline_alt,  flag::bk_plus_qm,
                                             flag::bk_braces,       flag::bk_parens,    flag::bk_refs,
                                             flag::bk_vbar,         flag::literal,      flag::icase,
                                             flag::nocollate};
  static const std::uint32_t syntaxes[9] = {flag::basic, flag::extended, flag::normal, flag::emacs, flag::awk,
                                            flag::grep,  flag::egrep,    flag::sed,    flag::perl};
  std::uint32_t word = 0;
  for (int m = RC::EscapeInCharacterSets; m <= RC::NoLocaleSpecificCollation; ++m)
    if (options.Contains(static_cast<RC::Options>(m))) word |= features[m];
  for (int m = RC::Basic; m <= RC::Perl; ++m) {
    if (options.Contains(static_cast<RC::Options>(m))) {
      word |= syntaxes[m - RC::Basic];
      break;
    }
  }
  return word;
}

inline std::uint32_t FormatWord(RC::FormatTypes type) {
  return type == RC::FormatTypeSed ? flag::format_sed : type == RC::FormatTypePerl ? flag::format_perl : 0;
}

// ---- Texts for messages ----

// Bytes as printable text, whole, for messages.
inline std::string Shown(const std::string& bytes) {
  return FileSearchComparison::Escaped(bytes, std::string::npos);
}

inline std::string Names(std::uint32_t bits, const char* const* names, int count) {
  std::string s;
  for (int m = 0; m < count; ++m)
    if (bits & (1u << m)) s += std::string(s.empty() ? "" : ",") + names[m];
  return "[" + s + "]";
}

inline std::string MembersText(std::uint32_t members) {
  static const char* const names[13] = {"Default",      "NotBOL",      "NotEOL",      "NotBOB",  "NotEOB",
                                        "NotBOW",       "NotEOW",      "NotDotNL",    "NotDotNul", "Shortest",
                                        "NotNull",      "Continuous",  "Partial"};
  return Names(members, names, 13);
}

inline std::string OptionsText(const RC::OptionsSet& options) {
  static const char* const names[22] = {"EscInSets", "Classes",  "Intervals", "Limited", "NLAlt",   "BkPlusQm",
                                        "BkBraces",  "BkParens", "BackRefs",  "BkVbar",  "Literals", "ICase",
                                        "NoCollate", "Basic",    "Extended",  "Normal",  "Emacs",   "Awk",
                                        "UGrep",     "Egrep",    "Sed",       "Perl"};
  std::string s;
  for (int m = 0; m < 22; ++m)
    if (options.Contains(static_cast<RC::Options>(m))) s += std::string(s.empty() ? "" : ",") + names[m];
  return "[" + s + "]";
}

inline std::string Describe(const Case& c) {
  static const char* const models[3] = {"Cpp", "Win32", "C"};
  static const char* const types[3] = {"All", "Sed", "Perl"};
  return "expression [" + Shown(c.expression) + "] text [" + Shown(c.text) + "] format [" + Shown(c.format) +
         "]\n  options " + OptionsText(c.options) + " matches " + MembersText(c.members) + " model " +
         models[c.model] + " format type " + types[c.formatType] + (c.mergeCopy ? " copy" : "") +
         (c.mergeOnlyFirst ? " only-first" : "") + " splits " + std::to_string(c.maximumSplits) +
         (c.splitInputDelete ? " delete" : "") + " handlers " + (c.stop == Stop::Throw ? "throw" : "refuse") +
         " at " + std::to_string(c.stopAt);
}

// ---- Outcomes ----

// What an operation threw, the stopping handler's Stopped apart. The
// engine's failures are runtime errors (a bad expression, one too complex to
// match); anything else is a fault of the component, where the engine gives
// an answer or not.
enum class Threw : unsigned char {
  Nothing,
  EngineFailure,  // a std::runtime_error
  Other           // any other exception
};

struct Report {
  Entries entries;
  std::uint32_t lineIndex = 0;
  std::uint32_t startOfLine = 0;
  std::string formatted;  // Format inside the handler
};

inline bool operator==(const Report& a, const Report& b) {
  return a.entries == b.entries && a.lineIndex == b.lineIndex && a.startOfLine == b.startOfLine &&
         a.formatted == b.formatted;
}

// One operation's result, kept as the bytes it gave: two steps are compared
// field by field, and shown as text only where they differ, so that a run
// over a long text with many reports costs what the reports themselves do.
// A step the engine could not give (a match that ends before it starts, an
// engine that gave up) is not known: it is not compared, and the component's
// suite does not run it.
struct Step {
  std::string name;
  std::string result;              // true or false, a count, "threw", what was thrown, a state
  std::vector<std::string> texts;  // the merged text; or the split's pieces, then the text it leaves
  // What the handlers were given, in turn. The component's side holds each
  // report to the engine's as it comes: the leading ones that agree are
  // only counted (agreed), the others kept from the first that differs.
  std::size_t agreed = 0;
  std::vector<Report> reports;
  Threw threw = Threw::Nothing;
  bool known = true;
};
typedef std::vector<Step> Outcome;

inline std::size_t ReportCount(const Step& s) { return s.agreed + s.reports.size(); }

// Report i of a step, or null; the agreed ones are read from the engine's
// step want.
inline const Report* ReportAt(const Step& s, const Step& want, std::size_t i) {
  if (i < s.agreed) return i < want.reports.size() ? &want.reports[i] : nullptr;
  return i < ReportCount(s) ? &s.reports[i - s.agreed] : nullptr;
}

// Whether have gives what want, a step of the engine's (all its reports
// kept), gives: have's agreed reports are want's first ones.
inline bool Same(const Step& want, const Step& have) {
  return want.result == have.result && want.threw == have.threw && want.texts == have.texts &&
         ReportCount(have) == want.reports.size() &&
         std::equal(have.reports.begin(), have.reports.end(),
                    want.reports.begin() + static_cast<std::ptrdiff_t>(have.agreed));
}

// A step's result and texts, as messages show them.
inline std::string Summary(const Step& s) {
  std::string out = s.result;
  for (const std::string& t : s.texts) out += (out.empty() ? "[" : " [") + Shown(t) + "]";
  return out;
}

inline std::string Show(const Report& r) {
  std::string s = "{";
  for (const auto& e : r.entries) s += "[" + Shown(e.first) + "]@" + std::to_string(e.second) + " ";
  return s + "line " + std::to_string(r.lineIndex) + "/" + std::to_string(r.startOfLine) + " format [" +
         Shown(r.formatted) + "]}";
}

inline std::string UpToNul(std::string s) {
  s.resize(std::min(s.size(), s.find('\0')));
  return s;
}

inline const Step* Find(const Outcome& o, const std::string& name) {
  for (const Step& s : o)
    if (s.name == name) return &s;
  return nullptr;
}

// The first known step whose results differ, or "": the summaries of both
// sides, and the first report that differs.
inline std::string Difference(const Outcome& expected, const Outcome& got) {
  for (const Step& want : expected) {
    if (!want.known) continue;
    const Step* have = Find(got, want.name);
    if (!have) return want.name + ": not run";
    if (Same(want, *have)) continue;
    const std::size_t a = ReportCount(want), b = ReportCount(*have);
    std::string d = want.name + ":\n  expected " + Summary(want) + " (" + std::to_string(a) +
                    " reports)\n  got      " + Summary(*have) + " (" + std::to_string(b) + " reports)";
    for (std::size_t i = 0; i < std::max(a, b); ++i) {
      const Report *x = ReportAt(want, want, i), *y = ReportAt(*have, want, i);
      if (x && y && *x == *y) continue;
      d += "\n  report " + std::to_string(i + 1) + ": expected " + (x ? Show(*x) : "none") +
           "\n            got      " + (y ? Show(*y) : "none");
      break;
    }
    return d;
  }
  return std::string();
}

// Whether every step of the outcome could be compared.
inline bool AllKnown(const Outcome& o) {
  return std::all_of(o.begin(), o.end(), [](const Step& s) { return s.known; });
}

// The step names, in the order both sides write them.
namespace step {
const char* const kMatchOptions = "MatchOptions";
const char* const kCompile = "compile";
const char* const kSingles[3] = {"Match", "MatchAll", "Search"};
const char* const kSingleReports[3] = {"OnMatching of Match", "OnMatching of MatchAll", "OnSearching of Search"};
const char* const kGrep = "Grep";
const char* const kGrepAll = "Grep, OnGrepping accepting";
const char* const kGrepStop = "Grep, OnGrepping stopping";
const char* const kMerge = "Merge";
const char* const kMergeAll = "Merge, OnMerging accepting";
const char* const kMergeStop = "Merge, OnMerging stopping";
const char* const kSplit = "Split";
const char* const kAfterGrepThrow = "state after OnGrepping threw";
const char* const kAfterMergeThrow = "state after OnMerging threw";
}  // namespace step

}  // namespace StringOpsComparison
