// What the plain engine (Boost.Regex 1.74) gives for a case under each locale
// model, written as the steps the component's runner writes, so that the
// component is held to the engine's own answers over the same bytes and
// flags. Header only; one thread at a time (it reads the Win32-locale traits'
// process-wide tables). Nothing here throws but allocation: where the engine
// gives up, the step is marked not known rather than failed.
#pragma once

#include "string_ops_outcome.h"

#include "comment_guard.hpp"
#include "format_match.hpp"
#include "regex_mapping.hpp"
#include "w32_regex_traits.hpp"

#include <boost/regex.hpp>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace StringOpsComparison {

typedef std::string::const_iterator Iterator;
typedef boost::match_results<Iterator> Results;
typedef boost::regex_constants::match_flag_type MatchFlags;
typedef boost::basic_regex<char, boost::c_regex_traits<char>> CRegex;
typedef boost::basic_regex<char, RegexEngine::w32_regex_traits<char>> W32Regex;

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
  void Add(const char* name, std::string result, bool known = true, std::vector<Report> reports = {},
           std::vector<std::string> texts = {}) {
    Step s;
    s.name = name;
    s.result = std::move(result);
    s.texts = std::move(texts);
    s.reports = std::move(reports);
    s.known = known && compileKnown_;
    out_.push_back(std::move(s));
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
      Add(step::kSingleReports[op], "", known && !backwards, std::move(reports));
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
    // Reports only of a walk that is compared: one that goes round has
    // thousands.
    std::vector<Report> reports;
    unreadable_ = false;
    if (known)
      for (const Results& m : matches) reports.push_back(ReportOf(m));
    Add(step::kGrep, std::to_string(matches.size()), known);
    known = known && !unreadable_;
    Add(step::kGrepAll, std::to_string(matches.size()), known, reports);
    const std::size_t at = StopsAt(matches.size());
    if (at) reports.resize(at);
    const std::string stopped = !at                        ? std::to_string(matches.size())
                                : c_.stop == Stop::Throw ? std::string("threw")
                                                         : std::to_string(at);
    Add(step::kGrepStop, stopped, known, std::move(reports));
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
    Add(step::kMerge, "", known, {}, {UpToNul(std::move(merged))});
    if (c_.mergeOnlyFirst && matches.size() > 1) matches.resize(1);
    std::vector<Report> reports;
    if (known)
      for (const Results& m : matches) reports.push_back(ReportOf(m));
    const std::size_t at = StopsAt(matches.size());
    if (runs) {
      ByHandler(step::kMergeAll, matches, reports, 0, known);
      ByHandler(step::kMergeStop, matches, std::move(reports), at, known);
    } else {
      Add(step::kMergeAll, "", known, {}, {std::string()});
      Add(step::kMergeStop, "", known, {}, {std::string()});
    }
    if (at && c_.stop == Stop::Throw) Add(step::kAfterMergeThrow, "clean", known);
  }

  // A merge through a handler that accepts the matches before the report at
  // (none when 0) and stops there: each accepted match replaced by its
  // format (as Format gives it, up to a NUL), with MergeCopy the text before
  // it copied; from the stopping match on the text is copied unchanged.
  // reports: those of the matches, in turn.
  void ByHandler(const char* name, const std::vector<Results>& matches, std::vector<Report> reports,
                 std::size_t at, bool known) {
    if (at) reports.resize(at);
    if (at && c_.stop == Stop::Throw) return Add(name, "threw", known, std::move(reports), {std::string()});
    std::string out;
    Iterator copied = c_.text.cbegin();
    for (std::size_t i = 0; i < reports.size() && i + 1 != at; ++i) {
      const Results& m = matches[i];
      if (c_.mergeCopy && m[0].first > copied) out.append(copied, m[0].first);
      out += reports[i].formatted;
      copied = m[0].second;
    }
    if (c_.mergeCopy) out.append(copied, c_.text.cend());
    Add(name, "", known, std::move(reports), {std::move(out)});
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
    const std::size_t count = pieces.size();
    pieces.push_back(c_.splitInputDelete ? rest : text);
    Add(step::kSplit, std::to_string(count), known, {}, std::move(pieces));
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

}  // namespace StringOpsComparison
