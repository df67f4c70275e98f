// The string operations against the plain engine, for the randomized
// comparison of the component suite and the string-operations fuzz target: a
// seeded generator of cases (expression, text, options, match options, model,
// format, merge and split settings, handler behaviour); what Boost.Regex 1.74
// gives over the same bytes and flags under each locale model; the component
// run over the same case; and the first difference between the two. Both
// sides are written as a list of named steps, so that a difference names the
// operation and shows both results. Header only; one thread at a time (the
// reference reads the Win32-locale traits' process-wide tables). Nothing here
// throws but allocation: what the component throws becomes a step's result.
#pragma once

#include "file_search_comparison.h"

#include "comment_guard.hpp"
#include "regex_mapping.hpp"
#include "w32_regex_traits.hpp"
#include "component/ComponentProbe.h"

#include <boost/regex.hpp>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <iterator>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace StringOpsComparison {

namespace flag = RegexEngine::flag;
using RegexComponentTest::Probe;
typedef RegexComponent::RegularExpressionCustom RC;
typedef std::string::const_iterator Iterator;
typedef boost::match_results<Iterator> Results;
typedef boost::regex_constants::match_flag_type MatchFlags;
typedef boost::basic_regex<char, boost::c_regex_traits<char>> CRegex;
typedef boost::basic_regex<char, RegexEngine::w32_regex_traits<char>> W32Regex;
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

// Bytes as printable text, whole: results are compared in this form.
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

// One operation's result as text. A step the engine could not give (a match
// that ends before it starts, an engine that gave up) is not known: it is not
// compared, and the component's suite does not run it.
struct Step {
  std::string name;
  std::string result;
  bool known = true;
};
typedef std::vector<Step> Outcome;

struct Report {
  Entries entries;
  std::uint32_t lineIndex = 0;
  std::uint32_t startOfLine = 0;
  std::string formatted;  // Format inside the handler
};

inline std::string Show(const std::vector<Report>& reports) {
  std::string s;
  for (const Report& r : reports) {
    s += "\n    {";
    for (const auto& e : r.entries) s += "[" + Shown(e.first) + "]@" + std::to_string(e.second) + " ";
    s += "line " + std::to_string(r.lineIndex) + "/" + std::to_string(r.startOfLine) + " format [" +
         Shown(r.formatted) + "]}";
  }
  return s;
}

inline std::string Show(const std::vector<std::string>& pieces) {
  std::string s;
  for (const std::string& p : pieces) s += " [" + Shown(p) + "]";
  return s;
}

inline std::string UpToNul(const std::string& s) { return s.substr(0, s.find('\0')); }

inline const Step* Find(const Outcome& o, const std::string& name) {
  for (const Step& s : o)
    if (s.name == name) return &s;
  return nullptr;
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t from = 0;;) {
    const std::size_t to = text.find('\n', from);
    lines.push_back(text.substr(from, to - from));
    if (to == std::string::npos) return lines;
    from = to + 1;
  }
}

// The first known step whose results differ, or "". A result's first line
// is its summary, each further line one report: the summaries are shown,
// and the first report that differs.
inline std::string Difference(const Outcome& expected, const Outcome& got) {
  for (const Step& want : expected) {
    if (!want.known) continue;
    const Step* have = Find(got, want.name);
    if (!have) return want.name + ": not run";
    if (have->result == want.result) continue;
    const std::vector<std::string> a = Lines(want.result), b = Lines(have->result);
    std::string d = want.name + ":\n  expected " + a[0] + " (" + std::to_string(a.size() - 1) +
                    " reports)\n  got      " + b[0] + " (" + std::to_string(b.size() - 1) + " reports)";
    for (std::size_t i = 1; i < std::max(a.size(), b.size()); ++i) {
      if (i < a.size() && i < b.size() && a[i] == b[i]) continue;
      auto line = [](const std::vector<std::string>& lines, std::size_t i) {
        if (i >= lines.size()) return std::string("none");
        const std::size_t text = lines[i].find_first_not_of(' ');
        return text == std::string::npos ? lines[i] : lines[i].substr(text);
      };
      d += "\n  report " + std::to_string(i) + ": expected " + line(a, i) + "\n            got      " + line(b, i);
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

// ---- The plain engine ----

namespace reference {

// What the component must give for entries, lines and formats, written from
// the engine's match results.
inline Entries EntriesOf(const Results& m, Iterator begin) {
  auto at = [begin](Iterator p) { return static_cast<std::uint32_t>(p - begin) + 1; };
  Entries e;
  for (std::size_t i = 0; i < m.size(); ++i) {
    const auto& g = m[static_cast<int>(i)];
    // A match that ends before it starts has no text; such reports are
    // not compared.
    e.emplace_back(g.matched && g.first < g.second ? std::string(g.first, g.second) : std::string(),
                   g.matched ? at(g.first) : 0);
  }
  // After a match that a look-behind's \K began before the previous one
  // ended, the text before the next match runs backwards too: no text then.
  for (const auto& g : {m.prefix(), m.suffix()})
    e.emplace_back(g.first < g.second ? std::string(g.first, g.second) : std::string(),
                   g.first != g.second ? at(g.first) : 0);
  return e;
}

// Line values count LF characters before the match.
inline void LineOf(const Results& m, Iterator begin, Report& r) {
  r.lineIndex = 1;
  r.startOfLine = 0;
  for (Iterator p = begin; p != m[0].first; ++p) {
    if (*p != '\n') continue;
    ++r.lineIndex;
    r.startOfLine = static_cast<std::uint32_t>(p - begin) + 1;
  }
}

// The engine's format of one match: a merge's, read with the expression's
// traits (under the Win32-locale traits with their format traits, as the
// engine's merge there reads it).
template <class Regex>
std::string FormatMatch(const Regex& e, const Results& m, const std::string& format, MatchFlags flags) {
  std::string out;
  m.format(std::back_inserter(out), format.c_str(), flags, e);
  return out;
}
inline std::string FormatMatch(const W32Regex&, const Results& m, const std::string& format, MatchFlags flags) {
  std::string out;
  RegexEngine::w32_format_detail::formatter(format.c_str())(m, std::back_inserter(out), flags);
  return out;
}

// A match that ends before it starts (\K inside a look-ahead): the engine's
// own loops may find it again for ever.
inline bool Backwards(const Results& m) { return m[0].second < m[0].first; }

// Where the engine's format would read past the text's end: any format of a
// match that ends before it starts, and one that reads the text before the
// match where that runs backwards, after a match that began before the
// previous one ended ((?<=\K.).).
inline bool Unreadable(const Results& m, const std::string& format) {
  return Backwards(m) || (m.prefix().first > m.prefix().second &&
                          (format.find('`') != std::string::npos || format.find("PREMATCH") != std::string::npos));
}

// More matches than a text of this size can hold means a walk that goes round.
inline std::size_t Cap(const std::string& text) { return 4 * (text.size() + 2); }

// The engine's grep, stopped at a match that ends before it starts or past
// the cap: false then.
template <class Regex>
bool GrepWalk(const Regex& e, const std::string& text, MatchFlags flags, std::vector<Results>& matches) {
  bool finished = true;
  boost::regex_grep(
      [&](const Results& m) {
        if (Backwards(m) || matches.size() >= Cap(text)) return finished = false;
        matches.push_back(m);
        return true;
      },
      text.cbegin(), text.cend(), e, flags);
  return finished;
}

// The walk of the engine's merge (its regex_iterator): the first search from
// the start; each next one from the previous match's end, the text's start
// as the base, with match_not_initial_null added after an empty match. False
// at a match that ends before it starts or past the cap.
template <class Regex>
bool MergeWalk(const Regex& e, const std::string& text, MatchFlags flags, std::vector<Results>& matches) {
  const Iterator begin = text.cbegin(), end = text.cend();
  Results m;
  bool found = boost::regex_search(begin, end, m, e, flags);
  while (found) {
    if (Backwards(m) || matches.size() >= Cap(text)) return false;
    matches.push_back(m);
    MatchFlags next = flags;
    if (m[0].first == m[0].second) next |= boost::regex_constants::match_not_initial_null;
    const Iterator from = m[0].second;
    found = boost::regex_search(from, end, m, e, next, begin);
  }
  return true;
}

// The steps for one case under one model's traits, in the order the
// component's runner writes them. Where the engine throws (an expression
// too complex to match, its split cutting a text that runs backwards) the
// step is not known.
template <class Regex>
class Expectation {
public:
  Expectation(const Case& c, const RC::OptionsSet& held, Outcome& out) : c_(c), out_(out) {
    syntax_ = SyntaxWord(held);
    members_ = Consistent(c.members);
    formatFlags_ = RegexEngine::format_flags(FormatWord(c.formatType));
  }

  void Run() {
    Add(step::kMatchOptions, MembersText(members_));
    const int status = Compile(e_, c_.expression);
    compiled_ = status == 0;
    compileKnown_ = status >= 0;
    Add(step::kCompile, status == 0   ? "compiled, " + std::to_string(e_.mark_count()) + " sub-expressions"
                        : status == 1 ? std::string("empty")
                        : status == 2 ? std::string("failed, -1 sub-expressions")
                                      : std::string(),
        status >= 0);
    Singles();
    Grep();
    Merge();
    Split();
  }

private:
  // 0 compiled, 1 empty, 2 failed, -1 the engine threw.
  int Compile(Regex& e, const std::string& text) const {
    if (text.empty()) return 1;
    try {
      if constexpr (std::is_same<Regex, W32Regex>::value) RegexEngine::w32_regex_traits<char>::update();
    } catch (const std::runtime_error&) {
    }
    try {
      // Without use_except the engine's flags hold no_except.
      const boost::regex_constants::syntax_option_type f = RegexEngine::syntax_flags(syntax_);
      e.assign(RegexEngine::without_possessive_comments_for(e, text, f), f);
      return e.status() == 0 ? 0 : 2;
    } catch (const std::exception&) {
      return -1;
    }
  }

  // After a compile that the engine threw out of, nothing is known.
  void Add(const char* name, std::string result, bool known = true) {
    out_.push_back({name, std::move(result), known && compileKnown_});
  }

  // Unreadable formats are left out (unreadable_ tells): their steps are
  // not known.
  Report ReportOf(const Results& m) {
    Report r;
    r.entries = EntriesOf(m, c_.text.cbegin());
    LineOf(m, c_.text.cbegin(), r);
    if (Unreadable(m, c_.format))
      unreadable_ = true;
    else if (!c_.format.empty())
      r.formatted = UpToNul(FormatMatch(e_, m, c_.format, formatFlags_));
    return r;
  }

  MatchFlags Flags(bool allowPartial) const {
    return RegexEngine::match_flags(MatchWord(members_, allowPartial));
  }

  // Match anchors the search at the first character; MatchAll is the
  // engine's regex_match, Search its regex_search.
  void Singles() {
    const std::string& text = c_.text;
    for (int op = 0; op < 3; ++op) {
      Results m;
      bool found = false, known = true, backwards = false;
      if (compiled_) {
        try {
          const MatchFlags f = Flags(true);
          if (op == 0)
            found = boost::regex_search(text.cbegin(), text.cend(), m, e_,
                                        f | boost::regex_constants::match_continuous) &&
                    m[0].first == text.cbegin();
          else if (op == 1)
            found = boost::regex_match(text.cbegin(), text.cend(), m, e_, f);
          else
            found = boost::regex_search(text.cbegin(), text.cend(), m, e_, f);
        } catch (const std::exception&) {
          known = false;
        }
        backwards = found && Backwards(m);
      }
      Add(step::kSingles[op], known ? (found ? "true" : "false") : "", known);
      std::vector<Report> reports;
      if (found) reports.push_back(ReportOf(m));
      Add(step::kSingleReports[op], known ? Show(reports) : "", known && !backwards);
    }
  }

  // The stopping handler's report, or 0 when it never stops over n reports.
  std::size_t StopsAt(std::size_t n) const { return c_.stopAt != 0 && c_.stopAt <= n ? c_.stopAt : 0; }

  void Grep() {
    std::vector<Results> matches;
    bool known = true;
    if (!c_.text.empty() && compiled_) {
      try {
        known = GrepWalk(e_, c_.text, Flags(true), matches);
      } catch (const std::exception&) {
        known = false;
      }
    }
    std::vector<Report> reports;
    unreadable_ = false;
    for (const Results& m : matches) reports.push_back(ReportOf(m));
    Add(step::kGrep, std::to_string(matches.size()), known);
    known = known && !unreadable_;
    Add(step::kGrepAll, std::to_string(matches.size()) + Show(reports), known);
    const std::size_t at = StopsAt(matches.size());
    if (at) reports.resize(at);
    const std::string stopped = !at                        ? std::to_string(matches.size())
                                : c_.stop == Stop::Throw ? std::string("threw")
                                                         : std::to_string(at);
    Add(step::kGrepStop, stopped + Show(reports), known);
    if (at && c_.stop == Stop::Throw) Add(step::kAfterGrepThrow, "clean", known);
  }

  void Merge() {
    const std::string& text = c_.text;
    const bool runs = !c_.format.empty() && !text.empty() && compiled_;
    std::vector<Results> matches;
    bool known = true;
    std::string merged;
    if (runs) {
      try {
        const MatchFlags f = Flags(false);
        auto unreadable = [&](const Results& m) { return Unreadable(m, c_.format); };
        known = MergeWalk(e_, text, f, matches) && std::none_of(matches.begin(), matches.end(), unreadable);
        // The engine's own merge walks as MergeWalk does: only a walk that
        // ends, over matches it can format, may be handed to it.
        if (known) {
          std::uint32_t word = MatchWord(members_, false);
          if (!c_.mergeCopy) word |= flag::format_no_copy;
          if (c_.mergeOnlyFirst) word |= flag::format_first_only;
          RegexEngine::merge(std::back_inserter(merged), text.cbegin(), text.cend(), e_, c_.format.c_str(),
                             RegexEngine::format_flags(word));
        }
      } catch (const std::exception&) {
        known = false;
      }
    }
    Add(step::kMerge, "[" + Shown(UpToNul(merged)) + "]", known);
    if (c_.mergeOnlyFirst && matches.size() > 1) matches.resize(1);
    const std::size_t at = StopsAt(matches.size());
    Add(step::kMergeAll, runs ? ByHandler(matches, 0) : "[]", known);
    Add(step::kMergeStop, runs ? ByHandler(matches, at) : "[]", known);
    if (at && c_.stop == Stop::Throw) Add(step::kAfterMergeThrow, "clean", known);
  }

  // A merge through a handler that accepts the matches before the report at
  // (none when 0) and stops there: each accepted match replaced by its
  // format (as Format gives it, up to a NUL), with MergeCopy the text before
  // it copied; from the stopping match on the text is copied unchanged.
  std::string ByHandler(const std::vector<Results>& matches, std::size_t at) {
    const Iterator begin = c_.text.cbegin();
    std::vector<Report> reports;
    std::string out;
    Iterator copied = begin;
    for (std::size_t i = 0; i < matches.size(); ++i) {
      const Results& m = matches[i];
      reports.push_back(ReportOf(m));
      if (i + 1 == at) break;
      if (c_.mergeCopy && m[0].first > copied) out.append(copied, m[0].first);
      out += reports.back().formatted;
      copied = m[0].second;
    }
    if (at && c_.stop == Stop::Throw) return "threw, []" + Show(reports);
    if (c_.mergeCopy) out.append(copied, c_.text.cend());
    return "[" + Shown(out) + "]" + Show(reports);
  }

  // The engine's split of a copy of the text; an empty Expression splits at
  // white space, compiled with the same options.
  void Split() {
    const std::string& text = c_.text;
    std::vector<std::string> pieces;
    std::string rest = text;
    bool known = true;
    Regex byDefault;
    const Regex* e = &e_;
    bool runs = !text.empty() && compiled_;
    if (!text.empty() && c_.expression.empty()) {
      const int status = Compile(byDefault, "\\s+");
      known = status >= 0;
      runs = status == 0;
      e = &byDefault;
    }
    if (runs) {
      try {
        const MatchFlags f = Flags(false);
        std::vector<Results> matches;
        known = GrepWalk(*e, text, f, matches);
        if (known)
          boost::regex_split(std::back_inserter(pieces), rest, *e, f,
                             c_.maximumSplits ? c_.maximumSplits : std::numeric_limits<std::size_t>::max());
      } catch (const std::exception&) {
        known = false;
      }
    }
    Add(step::kSplit,
        std::to_string(pieces.size()) + Show(pieces) + " text [" + Shown(c_.splitInputDelete ? rest : text) + "]",
        known);
  }

  const Case& c_;
  Outcome& out_;
  Regex e_;
  bool compiled_ = false;
  bool compileKnown_ = true;
  bool unreadable_ = false;
  std::uint32_t syntax_ = 0;
  std::uint32_t members_ = 1;
  MatchFlags formatFlags_;
};

}  // namespace reference

// What the engine gives for c, under the options the component holds.
inline Outcome Expect(const Case& c, const RC::OptionsSet& held) {
  Outcome out;
  switch (c.model) {
    case RC::LocaleModelWin32: reference::Expectation<W32Regex>(c, held, out).Run(); break;
    case RC::LocaleModelC: reference::Expectation<CRegex>(c, held, out).Run(); break;
    default: reference::Expectation<boost::regex>(c, held, out).Run(); break;
  }
  return out;
}

// ---- The component ----

// Handlers that record every report with what Format gives in it; the
// grep and merge handlers stop (refuse or throw) at report stopAt.
class Handlers {
public:
  std::vector<Report> reports;
  std::uint32_t stopAt = 0;
  Stop stop = Stop::Refuse;
  bool enteredStopped = false;  // a grep or merge handler was called with bcontinue already false

  RegexComponent::MatchingEvent Matching() { return RegexComponent::MatchingEvent(this, &Handlers::OnMatching); }
  RegexComponent::GreppingEvent Grepping() { return RegexComponent::GreppingEvent(this, &Handlers::OnGrepping); }

  void OnMatching(RC* sender, const RegexComponent::REMatchInfo& info, std::uint32_t lineIndex,
                  std::uint32_t startOfLine) {
    Record(sender, info, lineIndex, startOfLine);
  }
  void OnGrepping(RC* sender, const RegexComponent::REMatchInfo& info, std::uint32_t lineIndex,
                  std::uint32_t startOfLine, bool& bcontinue) {
    if (!bcontinue) enteredStopped = true;
    Record(sender, info, lineIndex, startOfLine);
    if (reports.size() != stopAt) return;
    if (stop == Stop::Throw) throw Stopped();
    bcontinue = false;
  }

private:
  void Record(RC* sender, const RegexComponent::REMatchInfo& info, std::uint32_t lineIndex,
              std::uint32_t startOfLine) {
    Report r;
    for (const auto& m : info) r.entries.emplace_back(m.Text.str(), m.Position);
    r.lineIndex = lineIndex;
    r.startOfLine = startOfLine;
    AnsiString formatted;
    sender->Format(formatted);
    r.formatted = formatted.str();
    reports.push_back(std::move(r));
  }
};

// Gives a component the settings of c. Options and match options go in from
// the defaults, so that what the component keeps does not depend on what it
// held before.
inline void Configure(RC& rx, const Case& c) {
  rx.SetOnMatching(RegexComponent::MatchingEvent());
  rx.SetOnSearching(RegexComponent::MatchingEvent());
  rx.SetOnGrepping(RegexComponent::GreppingEvent());
  rx.SetOnMerging(RegexComponent::GreppingEvent());
  rx.SetLocaleModel(c.model);
  rx.SetOptions(RegexComponentTest::DefaultOptions());
  rx.SetOptions(c.options);
  rx.SetMatches(MatchesOf(1));
  rx.SetMatches(MatchesOf(c.members));
  rx.SetExpression(AnsiString(c.expression));
  rx.SetStringToMatch(AnsiString(c.text));
  rx.SetFormatString(AnsiString(c.format));
  rx.SetFormatType(c.formatType);
  rx.SetMergeCopy(c.mergeCopy);
  rx.SetMergeOnlyFirst(c.mergeOnlyFirst);
  rx.SetMaximumSplits(c.maximumSplits);
  rx.SetSplitInputDelete(c.splitInputDelete);
}

// Marks what the component threw that is no engine failure (the engine's
// failures are runtime errors: a bad expression, one too complex to match).
const char* const kNotARuntimeError = "(not a runtime error) ";

namespace detail {

inline std::string Thrown(const std::exception& e) {
  return std::string("threw ") + (dynamic_cast<const std::runtime_error*>(&e) ? "" : kNotARuntimeError) + e.what();
}

class Runner {
public:
  // Steps that the expected outcome does not know are run only with all.
  Runner(const Case& c, Probe& rx, const Outcome& expected, bool all, Outcome& out)
      : c_(c), rx_(rx), expected_(expected), all_(all), out_(out) {}

  void Run() {
    Add(step::kMatchOptions, MembersText(MembersOf(rx_.GetMatches())));
    const unsigned status = rx_.ParseExpression();
    const std::int32_t groups = rx_.NumberOfSubexpressions();
    Add(step::kCompile, status == 0   ? "compiled, " + std::to_string(groups) + " sub-expressions"
                        : status == 1 ? (groups == 0 ? "empty" : "empty, " + std::to_string(groups))
                                      : "failed, " + std::to_string(groups) + " sub-expressions");
    Singles();
    Grep();
    Merge();
    if (Wanted(step::kSplit)) Split();
  }

private:
  bool Wanted(const char* name) const {
    if (all_) return true;
    const Step* s = Find(expected_, name);
    return s && s->known;
  }

  void Add(const char* name, std::string result) { out_.push_back({name, std::move(result), true}); }

  void Singles() {
    for (int op = 0; op < 3; ++op) {
      if (!Wanted(step::kSingles[op]) && !Wanted(step::kSingleReports[op])) continue;
      auto run = [&] { return op == 0 ? rx_.Match() : op == 1 ? rx_.MatchAll() : rx_.Search(); };
      try {
        Add(step::kSingles[op], run() ? "true" : "false");
      } catch (const std::exception& e) {
        Add(step::kSingles[op], Thrown(e));
      }
      if (!Wanted(step::kSingleReports[op])) continue;
      Handlers h;
      if (op == 2)
        rx_.SetOnSearching(h.Matching());
      else
        rx_.SetOnMatching(h.Matching());
      try {
        run();
        Add(step::kSingleReports[op], Show(h.reports));
      } catch (const std::exception& e) {
        Add(step::kSingleReports[op], Thrown(e));
      }
      rx_.SetOnMatching(RegexComponent::MatchingEvent());
      rx_.SetOnSearching(RegexComponent::MatchingEvent());
    }
  }

  // Nothing of a run that a handler's exception ended stays behind.
  void AfterThrow(const char* name) {
    AnsiString formatted("stale");
    rx_.Format(formatted);
    RegexComponent::RegularExpressionCustomPimpl& p = rx_.P();
    std::string state;
    if (p.Busy) state += " busy";
    if (p.String.CurrentMatch) state += " a current match";
    if (p.String.MatchResults) state += " match results";
    if (!formatted.IsEmpty()) state += " Format gives [" + Shown(formatted.str()) + "]";
    Add(name, state.empty() ? "clean" : "left" + state);
  }

  void Grep() {
    if (Wanted(step::kGrep)) {
      try {
        Add(step::kGrep, std::to_string(rx_.Grep()));
      } catch (const std::exception& e) {
        Add(step::kGrep, Thrown(e));
      }
    }
    for (const bool stopping : {false, true}) {
      if (!Wanted(stopping ? step::kGrepStop : step::kGrepAll)) continue;
      Handlers h;
      if (stopping) {
        h.stopAt = c_.stopAt;
        h.stop = c_.stop;
      }
      rx_.SetOnGrepping(h.Grepping());
      std::string result;
      bool threw = false;
      try {
        result = std::to_string(rx_.Grep());
      } catch (const Stopped&) {
        result = "threw";
        threw = true;
      } catch (const std::exception& e) {
        result = Thrown(e);
      }
      rx_.SetOnGrepping(RegexComponent::GreppingEvent());
      if (h.enteredStopped) result += " (a handler was called with bcontinue false)";
      Add(stopping ? step::kGrepStop : step::kGrepAll, result + Show(h.reports));
      if (threw) AfterThrow(step::kAfterGrepThrow);
    }
  }

  void Merge() {
    auto merge = [&](std::string& result) {
      AnsiString merged("stale");
      try {
        rx_.Merge(merged);
        result = "[" + Shown(merged.str()) + "]";
        return false;
      } catch (const Stopped&) {
        result = "threw, [" + Shown(merged.str()) + "]";
        return true;
      } catch (const std::exception& e) {
        result = Thrown(e);
        return false;
      }
    };
    std::string result;
    if (Wanted(step::kMerge)) {
      merge(result);
      Add(step::kMerge, result);
    }
    for (const bool stopping : {false, true}) {
      if (!Wanted(stopping ? step::kMergeStop : step::kMergeAll)) continue;
      Handlers h;
      if (stopping) {
        h.stopAt = c_.stopAt;
        h.stop = c_.stop;
      }
      rx_.SetOnMerging(h.Grepping());
      const bool threw = merge(result);
      rx_.SetOnMerging(RegexComponent::GreppingEvent());
      if (h.enteredStopped) result += " (a handler was called with bcontinue false)";
      Add(stopping ? step::kMergeStop : step::kMergeAll, result + Show(h.reports));
      if (threw) AfterThrow(step::kAfterMergeThrow);
    }
  }

  void Split() {
    TStringList list;
    list.Add("stale");
    std::string result;
    try {
      const std::uint32_t count = rx_.Split(list);
      std::vector<std::string> pieces;
      for (int i = 0; i < list.Count(); ++i) pieces.push_back(list.Get(i).str());
      result = std::to_string(count) + Show(pieces) + " text [" + Shown(rx_.GetStringToMatch().str()) + "]";
      if (pieces.size() != count) result += " (list of " + std::to_string(pieces.size()) + ")";
      const std::string left = rx_.GetExpression().str();
      if (left != c_.expression) result += " (Expression left [" + Shown(left) + "])";
    } catch (const std::exception& e) {
      result = Thrown(e);
    }
    Add(step::kSplit, result);
  }

  const Case& c_;
  Probe& rx_;
  const Outcome& expected_;
  const bool all_;
  Outcome& out_;
};

}  // namespace detail

// The component's steps for c; rx must hold c's settings (Configure). With
// all, also the steps that expected does not know (to see that they return).
inline Outcome RunComponent(const Case& c, Probe& rx, const Outcome& expected, bool all) {
  Outcome out;
  detail::Runner(c, rx, expected, all, out).Run();
  return out;
}

// Configures rx for c, runs both sides and gives the first difference, or "".
// known tells whether every step could be compared; expectedOut receives what
// the engine gives.
inline std::string Compare(const Case& c, Probe& rx, bool all = false, bool* known = nullptr,
                           Outcome* expectedOut = nullptr) {
  Configure(rx, c);
  const Outcome expected = Expect(c, rx.GetOptions());
  if (known) *known = AllKnown(expected);
  if (expectedOut) *expectedOut = expected;
  const Outcome got = RunComponent(c, rx, expected, all);
  const std::string d = Difference(expected, got);
  return d.empty() ? d : d + "\n  options held " + OptionsText(rx.GetOptions());
}

// ---- The generator ----

// Random cases from a seed. Expressions lean on what makes the operations
// part: empty matches (?, *, empty branches, assertions), anchors, look-
// arounds, \K (inside look-arounds too), \X, back references, alternations,
// possessive and atomic groups, sets and classes, case toggles; texts hold
// CR, LF and high bytes (never NUL); all 13 match option members mix; the
// three models, the three format syntaxes, and the merge, split and handler
// settings vary.
class Generator {
public:
  explicit Generator(std::uint32_t seed) : random_(seed) {}
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
  bool OneIn(int n) { return Pick(n) == 0; }
  template <std::size_t N>
  const char* Of(const char* const (&list)[N]) {
    return list[Pick(static_cast<int>(N))];
  }

  // The shapes where the operations once parted from the engine, and the
  // plain constructs of each kind of empty match.
  std::string Shape() {
    static const char* const shapes[] = {
        "a?",         "x?",           "a*",         "(a|)",         "\\Xa",      "\\X",       "\\X+",
        "(?<=\\K.).", "a\\Kb",        "\\K",        "$",            "^",         "\\b",       "(?=a)",
        "a??",        "(a)|b",        "(a)?b\\1",   "\\G.",         ".*",        "(?i)a",     "[[:alpha:]]+",
        "\\w+\\b",    "(?>a+)b",      "a++",        "(?|(a)|(b))",  "(?(1)a|b)", "(?<n>a)\\k<n>", "\\R",
        "\\h",        "\\Qa.\\E",     "a{0}",       "(?<=a)\\K",    "\\B",       "(?=.\\K)",  "(?=a\\K)",
        "\\<|\\>",    "(a)(b)?",      "\\z|\\Z",    "^$",           "(?m)^",     "(?s).",     "x*+"};
    return Of(shapes);
  }

  // Shapes whose matches may end before they start: \K inside a look-ahead.
  std::string Backwards() {
    static const char* const inside[] = {"a", ".", "\\w+", "(a)", "b?", "[^\\n]", "a|b"};
    static const char* const around[] = {"", "x", "a", "^", "\\b", "(?<=a)"};
    std::string e = Of(around);
    e += std::string("(?=") + Of(inside) + "\\K" + (OneIn(3) ? "." : "") + ")";
    if (OneIn(3)) e += Of(inside);
    if (OneIn(4)) e = "(" + e + ")|b";
    return e;
  }

  std::string Expression() {
    if (OneIn(40)) return std::string();
    if (OneIn(6)) return Shape();
    if (OneIn(40)) return Backwards();
    groups_ = 0;
    std::string e = Alternation(0);
    return e;
  }

  // Mostly short, so that the walks have their empty matches at both ends.
  std::string Text() {
    static const char alphabet[] = "aaaabbbxX_AB W0\n\n\r\xe9\xff\x80-.";
    const int kind = Pick(10);
    const int max = kind < 4 ? 12 : kind < 9 ? 40 : 150;
    std::string t(static_cast<std::size_t>(Pick(max + 1)), ' ');
    for (char& ch : t) ch = alphabet[Pick(sizeof alphabet - 1)];
    if (OneIn(8)) t += "\r\n";
    return t;
  }

  std::string Format() {
    static const char* const formats[] = {"#",     "$0",       "$&",    "[$1]",    "$`|$'",   "(?1x:y)", "\\U$&",
                                          "<$&>",  "$2$1",     "${1}",  "\\L$&\\E", "\\u$1",  "$$",      "\\n",
                                          "&",     "$+",       "${10}", "\\x{41}", "(x",      "a)b",     "?1",
                                          "\\e",   "(?{1}a:b)", "\\1",  "$",       "\\",      "",        "x"};
    std::string f = Of(formats);
    if (OneIn(4)) f += Of(formats);
    return f;
  }

  RC::OptionsSet Options() {
    RC::OptionsSet s = RegexComponentTest::DefaultOptions();
    if (OneIn(4)) {
      static const RC::Options syntaxes[] = {RC::Perl, RC::Extended, RC::Basic, RC::Sed,  RC::Emacs,
                                             RC::Awk,  RC::UGrep,    RC::Egrep, RC::Normal};
      s >> RC::Normal;
      s << syntaxes[Pick(sizeof syntaxes / sizeof syntaxes[0])];
    }
    if (OneIn(4)) s << RC::CaseInsensitive;
    if (OneIn(25)) s << RC::Literals;
    if (OneIn(12)) s << RC::NewlineAsAlternationOperator;
    if (OneIn(12)) s >> RC::NoLocaleSpecificCollation;
    return s;
  }

  // A few members at a time, the ones that change empty and partial
  // matches more often.
  std::uint32_t Members() {
    std::uint32_t m = 0;
    for (int n = Pick(3); n > 0; --n) m |= 1u << Pick(13);
    if (OneIn(12)) m |= 1u << RC::MatchContinuous;
    if (OneIn(6)) m |= 1u << RC::MatchNotNullString;
    if (OneIn(8)) m |= 1u << RC::MatchPartial;
    if (OneIn(8)) m |= 1u << RC::MatchShortest;
    return Consistent(m);
  }

  Case Next() {
    Case c;
    c.expression = Expression();
    c.text = Text();
    c.format = OneIn(25) ? std::string() : Format();
    c.options = Options();
    c.members = Members();
    c.model = static_cast<RC::LocaleModels>(Pick(3));
    c.formatType = static_cast<RC::FormatTypes>(OneIn(2) ? 0 : Pick(3));
    c.mergeCopy = !OneIn(3);
    c.mergeOnlyFirst = OneIn(5);
    c.maximumSplits = OneIn(3) ? static_cast<std::uint32_t>(1 + Pick(4)) : 0;
    c.splitInputDelete = OneIn(3);
    c.stopAt = OneIn(8) ? 0 : static_cast<std::uint32_t>(1 + Pick(OneIn(4) ? 20 : 4));
    c.stop = OneIn(4) ? Stop::Throw : Stop::Refuse;
    return c;
  }

private:
  std::string Alternation(int depth) {
    std::string e = Sequence(depth);
    while (OneIn(4)) e += "|" + Sequence(depth);
    if (OneIn(10)) e = OneIn(2) ? e + "|" : "|" + e;
    return e;
  }

  std::string Sequence(int depth) {
    static const char* const before[] = {"^", "\\A", "\\b", "\\B", "\\`", "\\G", "\\<", "(?<=a)", "(?<![ab])",
                                         "(?<=\\n)", "(?m)", "(?s)", "(?-s)", "(?i)"};
    static const char* const after[] = {"$", "\\z", "\\Z", "\\b", "\\B", "\\K", "\\'", "\\>", "(?=b)", "(?!a)",
                                        "(?=\\n)", "(?=\\K)"};
    std::string s;
    if (OneIn(4)) s += Of(before);
    bool possessive = false;
    for (int n = 1 + Pick(3); n > 0; --n) s += Piece(depth, possessive);
    if (OneIn(4)) s += Of(after);
    return s;
  }

  // One atom with its repeat. No comment right after a possessive repeat:
  // the 1.74 parser does not return from some of those.
  std::string Piece(int depth, bool& possessive) {
    const int kind = Pick(40);
    if (kind < 1 && !possessive) return "(?#c)";
    possessive = false;
    if (kind < 3) return OneIn(2) ? "(?i)" : "(?-i)";
    if (kind < 5) return "\\K";
    if (kind < 7 && groups_ > 0) {
      static const char* const forms[] = {"\\", "\\g", "\\g{-"};
      const std::string form = Of(forms);
      const int n = form == "\\g{-" ? 1 : 1 + Pick(groups_);
      return form + std::to_string(n) + (form == "\\g{-" ? "}" : "");
    }
    if (kind < 9) {
      static const char* const looks[] = {"(?=a)", "(?!b)", "(?=[ab]_)", "(?<=b)", "(?<!_)", "(?<=\\n)",
                                          "(?=$)", "(?<=\\K.)", "(?=\\X)", "(?!)"};
      return Of(looks);
    }
    if (kind < 10 && groups_ > 0) return "(?(1)a|b?)";
    std::string a = Atom(depth);
    if (OneIn(2)) return a;
    static const char* const repeats[] = {"?", "*", "+", "{0,2}", "{2}", "{1,}", "{0}", "??", "*?", "+?"};
    a += Of(repeats);
    if (a.back() != '?' && OneIn(4)) {
      a += "+";
      possessive = true;
    }
    return a;
  }

  std::string Atom(int depth) {
    if (depth < 2 && OneIn(6)) {
      static const char* const opens[] = {"(", "(", "(?:", "(?i:", "(?>", "(?<n>", "(?|"};
      const std::string open = Of(opens);
      if (open == "(" || open == "(?<n>") ++groups_;
      return open + Alternation(depth + 1) + ")";
    }
    if (OneIn(2)) {
      static const char* const literals[] = {"a", "a", "a", "b", "b", "x", "X", "ab", "A", "_", " ", "-", "\\n",
                                             "\\r", "\\xe9", "\\xff", "\\x80", "\\.", "W0", "\\Qa.\\E", "\\e"};
      return Of(literals);
    }
    static const char* const sets[] = {".",  "[ab]", "[^a]",  "[^\\n]", "\\w",          "\\W",        "\\s",
                                       "\\S", "\\d", "\\X",   "\\h",    "\\R",          "\\C",        "[[:alpha:]]",
                                       "[[:upper:]]",  "[[:space:]]", "[\\x80-\\xff]", "[a-z]",     "[A-Z_]",
                                       "[[:punct:]\\r]", "[^[:lower:]]"};
    return Of(sets);
  }

  std::mt19937 random_;
  int groups_ = 0;  // groups opened so far: the back references that may follow
};

}  // namespace StringOpsComparison
