// String matching and match reports: Match, MatchAll and Search, one engine
// run over StringToMatch with at most one report; Grep, a report per match
// that may stop the run; and the reports themselves (the REMatchInfo of a
// match, its line values), which the merge with a handler uses too.
#include "RegularExpressionCustom.h"
#include "RegularExpressionCustomPimpl.h"

#include <match_steps.hpp>
#include <program_facts.hpp>
#include <regex_mapping.hpp>

#include <algorithm>
#include <memory>
#include <string>

namespace RegexComponent {

namespace {

typedef RegularExpressionCustomPimpl Record;
typedef Record::MatchResultsType Results;
typedef std::string::const_iterator TextIterator;

enum class Find {
  Anchored,  // a match that begins at the first character
  Whole,     // the expression covers the whole text
  Anywhere
};

// The engine's run of Match, MatchAll or Search with e over text.
template <class Regex>
bool RunEngine(Record& record, const Regex& e, Find find, boost::regex_constants::match_flag_type flags,
               const std::string& text, Results& results) {
  SaveAndRestore<bool> busy(record.Busy, true);
  return find == Find::Whole ? boost::regex_match(text.cbegin(), text.cend(), results, e, flags)
                             : boost::regex_search(text.cbegin(), text.cend(), results, e, flags);
}

// Whether StringToMatch holds the match that find asks for, with the
// model's expression and flags (callerFlags: before Match added its own).
// The tidy command asks on every line and assigns no handler: the result
// stays in the record's probe, which is not looked at again once a handler
// runs.
template <class Model>
bool Found(Record& record, Model& model, Find find, boost::regex_constants::match_flag_type flags,
           boost::regex_constants::match_flag_type callerFlags) {
  const std::string& text = record.Published.StringToMatch;
  const RegexEngine::program_facts& facts = model.ExpressionFacts();
  // A fixed run of characters: the match at the first character is the
  // run's characters there, whatever the other flags say.
  if (find == Find::Anchored && !(flags & boost::regex_constants::match_partial) && facts.run())
    return facts.run()->matches_at(text.data(), text.data() + text.size());
  // Most lines of a page do not begin with the tag asked about.
  if (find == Find::Anchored && !text.empty() && !facts.can_begin_with(text[0], callerFlags)) return false;
  Results& found = record.String.ProbeResults;
  if (!RunEngine(record, model.Expression, find, flags, text, found)) return false;
  // A partial match counts when it begins there, although group 0 is not
  // marked as matched.
  return find != Find::Anchored || found[0].first == text.cbegin();
}

// The report of the match found to handler. The handler may change
// StringToMatch and then call Format, which must not read a text that is
// gone: the match is taken again over a copy that lives as long as the call.
template <class Regex>
void ReportMatch(RegularExpressionCustom& self, Record& record, const Regex& e, Find find,
                 boost::regex_constants::match_flag_type flags, const MatchingEvent& handler) {
  Record::StringRunScope run(record.String);
  const std::string held(record.Published.StringToMatch);
  record.String.MatchResults.reset(new Results);
  RunEngine(record, e, find, flags, held, *record.String.MatchResults);
  const REMatchInfo info = record.BuildMatchInfo();
  std::uint32_t lineIndex, startOfLine;
  record.LineValues(*record.String.MatchResults, lineIndex, startOfLine);
  handler(&self, info, lineIndex, startOfLine);
  record.FreeMatchResults();
}

// Match, MatchAll and Search: one engine run over StringToMatch, and the
// report of its match to the handler that getter reads.
bool FindAndReport(RegularExpressionCustom& self, Record& record, Find find,
                   MatchingEvent (RegularExpressionCustom::*getter)() const) {
  if (self.ParseExpression() != RegexEngine::status::compiled) return false;
  boost::regex_constants::match_flag_type flags = RegexEngine::match_flags(record.MatchFlags(true));
  const boost::regex_constants::match_flag_type callerFlags = flags;
  // Only a match at the first character counts for Match. The search finds
  // the leftmost match, which begins there whenever one can, so trying the
  // first character alone gives the same answer and the same match, without
  // walking the rest of a line that does not begin with one.
  if (find == Find::Anchored) flags |= boost::regex_constants::match_continuous;
  return record.WithCurrentModel([&](auto& model) {
    if (!Found(record, model, find, flags, callerFlags)) return false;
    const MatchingEvent handler = (self.*getter)();
    if (handler.Assigned()) ReportMatch(self, record, model.Expression, find, flags, handler);
    return true;
  });
}

// The first character of the text that a match was found in. Positions count
// from there, whichever string the operation searched.
TextIterator SearchedStart(const Results& match) { return match[0].first - match.position(Results::size_type(0)); }

REMatch Entry(TextIterator start, const Results::value_type& part) {
  REMatch entry;
  // \K inside a look-ahead can end a match before its start: no text then.
  entry.Text = AnsiString(RegexEngine::text_of(part));
  entry.Position = static_cast<std::uint32_t>(part.first - start) + 1;
  return entry;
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
  const std::string& text = record.Published.StringToMatch;
  if (text.empty()) return 0;
  if (ParseExpression() != RegexEngine::status::compiled) return 0;
  const boost::regex_constants::match_flag_type flags = RegexEngine::match_flags(record.MatchFlags(true));
  Record::StringRunScope run(record.String);
  record.String.GrepPredicate = Record::Predicate{&record, &Record::GrepCallback};
  const Record::Predicate predicate = record.String.GrepPredicate;
  SaveAndRestore<bool> busy(record.Busy, true);
  return record.WithCurrentModel([&](auto& model) -> std::uint32_t {
    const bool guarded = model.ExpressionFacts().moves_match_start();
    // Without a handler nothing runs during the grep that could touch the
    // text or the expression.
    if (!record.Events.OnGrepping.Assigned())
      return RegexEngine::grep(text.cbegin(), text.cend(), model.Expression, flags, guarded, predicate);
    // A handler may change StringToMatch or recompile Expression while the
    // engine walks them: the engine walks a copy of the text and holds the
    // program it started with (shared, not copied).
    const std::string held(text);
    const auto program = model.Expression;
    return RegexEngine::grep(held.cbegin(), held.cend(), program, flags, guarded, predicate);
  });
}

// ---- Reports ----

REMatchInfo Record::BuildMatchInfo() const {
  const Results& match = String.CurrentMatch ? *String.CurrentMatch : *String.MatchResults;
  const TextIterator start = SearchedStart(match);
  REMatchInfo info;
  info.reserve(match.size() + 2);
  for (Results::size_type i = 0; i < match.size(); ++i) {
    const Results::value_type& group = match[static_cast<int>(i)];
    // A partial match leaves group 0 unmatched although it was found.
    info.push_back(group.matched ? Entry(start, group) : REMatch());
  }
  const Results::value_type& prefix = match.prefix();
  const Results::value_type& suffix = match.suffix();
  info.push_back(prefix.first != prefix.second ? Entry(start, prefix) : REMatch());
  info.push_back(suffix.first != suffix.second ? Entry(start, suffix) : REMatch());
  return info;
}

void Record::LineValues(const MatchResultsType& match, std::uint32_t& lineIndex, std::uint32_t& startOfLine) {
  LineCounter& count = String.LineCount;
  const TextIterator start = SearchedStart(match);
  const std::size_t at = static_cast<std::size_t>(match.position(Results::size_type(0)));
  if (at < count.Upto) count = LineCounter();
  const TextIterator end = start + static_cast<std::ptrdiff_t>(at);
  for (TextIterator p = start + static_cast<std::ptrdiff_t>(count.Upto); (p = std::find(p, end, '\n')) != end;) {
    ++p;
    ++count.Lines;
    count.LineStart = static_cast<std::uint32_t>(p - start);
  }
  count.Upto = at;
  lineIndex = count.Lines + 1;
  startOfLine = count.LineStart;
}

bool Record::GrepCallback(const MatchResultsType& match) {
  bool bcontinue = true;
  SaveAndRestore<const MatchResultsType*> current(String.CurrentMatch, &match);
  if (Events.OnGrepping.Assigned()) {
    const REMatchInfo info = BuildMatchInfo();
    std::uint32_t lineIndex, startOfLine;
    LineValues(match, lineIndex, startOfLine);
    Events.OnGrepping(Owner, info, lineIndex, startOfLine, bcontinue);
  }
  return bcontinue;
}

void Record::FreeMatchResults() { String.MatchResults.reset(); }

}  // namespace RegexComponent
