// Format, merge and split: FormatString expanded for the match being
// reported; Merge, the engine's search and replace through StringToMatch,
// or match by match with an OnMerging handler that takes the matches the
// engine's merge takes; Split, the pieces of StringToMatch between matches
// (or the groups' texts) into a string list.
#include "RegularExpressionCustom.h"
#include "RegularExpressionCustomPimpl.h"

#include <format_match.hpp>
#include <guarded_merge.hpp>
#include <match_steps.hpp>
#include <program_facts.hpp>
#include <regex_mapping.hpp>
#include <string_output.hpp>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

namespace RegexComponent {

namespace {

typedef RegularExpressionCustomPimpl Record;
typedef Record::MatchResultsType Results;
typedef std::string::const_iterator TextIterator;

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

// The output of a merge with a handler, kept apart from that of a merge
// started from its handler.
class MergeScope {
public:
  MergeScope(Record::StringRun& run, const GreppingEvent& handler)
      : output_(run.MergeOutput, std::string()),
        position_(run.MergeCopyPosition, 0),
        handler_(run.MergeHandler, handler) {}

private:
  SaveAndRestore<std::string> output_;
  SaveAndRestore<std::int32_t> position_;
  SaveAndRestore<GreppingEvent> handler_;
};

// A format text that every format syntax of the engine copies as it stands.
bool PlainFormat(const std::string& format) { return format.find_first_of("$\\()?:&") == std::string::npos; }

// What a merge without a handler reads: the text and the format, the
// engine's flags, whether the text around the matches is copied
// (MergeCopy) and whether only the first match is replaced
// (MergeOnlyFirst).
struct MergeJob {
  const std::string& text;
  const std::string& format;
  boost::regex_constants::match_flag_type flags;
  bool copy;
  bool onlyFirst;
};

// The engine's merge of a fixed run with a plain format text: each match,
// leftmost first and the next one searched after it, is replaced by the
// format; the text around the matches is copied unless copy is off.
void MergeRun(const RegexEngine::fixed_sequence& run, const MergeJob& job, std::string& out) {
  const char* const begin = job.text.data();
  const char* const end = begin + job.text.size();
  const char* rest = begin;
  for (const char* at = run.find(rest, end); at != end; at = run.find(rest, end)) {
    if (job.copy) out.append(rest, at);
    out += job.format;
    rest = at + run.length();
    if (job.onlyFirst) break;
  }
  if (job.copy) out.append(rest, end);
}

// A merge's copy of the text before a match at offset at of the text that
// begins at start: from where the copy stands, never back over text already
// written (a match can begin before the last one ended).
template <class Position>
void CopyGap(TextIterator start, Position& copied, Position at, std::string& out) {
  if (at <= copied) return;
  out.append(start + copied, start + at);
  copied = at;
}

// What the engine's merge (regex_replace) of e writes for job, appended to
// out: for a fixed run with a plain format, by a plain search for the run;
// for an expression that holds \K, by the guarded walk; for any other, by
// the engine itself.
template <class Regex>
void EngineMerge(const RegexEngine::program_facts& facts, const Regex& e, const MergeJob& job, std::string& out) {
  if (facts.run() && PlainFormat(job.format) &&
      !(job.flags & (boost::regex_constants::match_continuous | boost::regex_constants::match_partial))) {
    MergeRun(*facts.run(), job, out);
  } else if (facts.moves_match_start()) {
    RegexEngine::guarded_merge(job.text.cbegin(), job.text.cend(), e, job.format.c_str(), job.flags, out);
  } else {
    RegexEngine::string_output output(out);
    RegexEngine::merge(std::ostreambuf_iterator<char>(&output), job.text.cbegin(), job.text.cend(), e,
                       job.format.c_str(), job.flags);
  }
}

// Merge without a handler: the engine's merge of StringToMatch by
// FormatString, into the room that the last page's text left.
AnsiString MergeWithoutHandler(Record& record) {
  const Record::Settings& settings = record.Published;
  // The engine's merge reads FormatString in its full syntax, whatever
  // FormatType says: no format-syntax bit is added.
  std::uint32_t word = record.MatchFlags(false);
  if (!settings.MergeCopy) word |= RegexEngine::flag::format_no_copy;
  if (settings.MergeOnlyFirst) word |= RegexEngine::flag::format_first_only;
  // No handler runs during the merge, so the engine reads StringToMatch in
  // place: nothing can change it meanwhile.
  const MergeJob job{settings.StringToMatch, settings.FormatString, RegexEngine::format_flags(word),
                     settings.MergeCopy, settings.MergeOnlyFirst};
  std::string merged;
  merged.swap(record.String.MergeRoom);
  merged.clear();
  // Room for the text and half as much again, so that a merge that
  // inserts text copies nothing on the way; room that is never written is
  // never touched either.
  const std::size_t size = job.text.size();
  if (job.copy && merged.capacity() < size + size / 4) merged.reserve(size + size / 2);
  {
    SaveAndRestore<bool> busy(record.Busy, true);
    record.WithCurrentModel([&](auto& model) { EngineMerge(model.ExpressionFacts(), model.Expression, job, merged); });
  }
  return UpToNul(std::move(merged));
}

// Merge with an OnMerging handler: the merge walk of match_steps.hpp, each
// match offered to the handler by MergeCallback, which writes the text
// before it and what replaces it; the rest of the text is copied here.
AnsiString MergeWithHandler(Record& record, const GreppingEvent& handler) {
  const Record::Settings& settings = record.Published;
  MergeScope merge(record.String, handler);
  Record::StringRunScope run(record.String);
  const boost::regex_constants::match_flag_type flags = RegexEngine::match_flags(record.MatchFlags(false));
  record.String.GrepPredicate = Record::Predicate{&record, &Record::MergeCallback};
  const Record::Predicate predicate = record.String.GrepPredicate;
  // The handler may change StringToMatch or recompile Expression while the
  // engine walks them: the walk goes over a copy of the text and holds the
  // program it started with. It takes the matches the engine's merge takes,
  // so that a handler that takes every match gives what the path without
  // one gives.
  const std::string text(settings.StringToMatch);
  {
    SaveAndRestore<bool> busy(record.Busy, true);
    record.WithCurrentModel([&](auto& model) {
      const auto program = model.Expression;
      Results m;
      RegexEngine::merge_steps(text.cbegin(), text.cend(), m, program, flags, [&] { return predicate(m); });
    });
  }
  const std::size_t copied = static_cast<std::size_t>(record.String.MergeCopyPosition);
  if (settings.MergeCopy && copied < text.size()) record.String.MergeOutput.append(text, copied, std::string::npos);
  return UpToNul(std::move(record.String.MergeOutput));
}

// What the engine's split (regex_split) gives, over the grep of
// match_steps.hpp: the same pieces, count and rest, for an expression that
// holds \K. What it consumed only grows, and a text between matches that
// would run backwards is an empty piece.
template <class Regex>
std::size_t GuardedSplit(std::vector<std::string>& pieces, std::string& s, const Regex& e,
                         boost::regex_constants::match_flag_type flags, std::size_t maximum) {
  TextIterator last = s.cbegin();
  std::size_t left = maximum;
  RegexEngine::grep(s.cbegin(), s.cend(), e, flags, true, [&](const Results& what) {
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

}  // namespace

// The format is read as the engine's merge reads it, with the traits of the
// current model's expression (its numbers, its case mapping), so that a
// handler's Format gives what the merge without a handler writes.
void RegularExpressionCustom::Format(AnsiString& result) const {
  result = AnsiString();
  const Record& record = *pimpl;
  const std::string& format = record.Published.FormatString;
  if (format.empty()) return;
  const Results* match = record.String.CurrentMatch ? record.String.CurrentMatch : record.String.MatchResults.get();
  if (!match) return;
  const boost::regex_constants::match_flag_type flags = RegexEngine::format_flags(record.FormatFlags());
  std::string text;
  record.WithCurrentModel([&](const auto& model) {
    RegexEngine::with_formattable(*match, [&](const Results& m) {
      RegexEngine::format_match(std::back_inserter(text), m, format.c_str(), flags, model.Expression);
    });
  });
  result = UpToNul(std::move(text));
}

void RegularExpressionCustom::Merge(AnsiString& result) {
  result = AnsiString();
  Record& record = *pimpl;
  if (record.Published.FormatString.empty() || record.Published.StringToMatch.empty() ||
      ParseExpression() != RegexEngine::status::compiled)
    return;
  // The handler read here is the one that runs: a derived class's getter
  // decides both the path and the handler.
  const GreppingEvent handler = GetOnMerging();
  result = handler.Assigned() ? MergeWithHandler(record, handler) : MergeWithoutHandler(record);
}

std::uint32_t RegularExpressionCustom::Split(TStringList& list) {
  list.Clear();
  list.SetSorted(false);
  Record& record = *pimpl;
  if (record.Published.StringToMatch.empty()) return 0;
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
  // MaximumSplits 0 sets no limit: as many pieces as a 32-bit count holds.
  const std::size_t unlimited = 0xFFFFFFFFu;
  const std::size_t maximum = record.Published.MaximumSplits != 0 ? record.Published.MaximumSplits : unlimited;
  std::vector<std::string> pieces;
  std::string rest(record.Published.StringToMatch);  // the engine cuts off what it consumed
  std::size_t count;
  {
    DefaultExpressionScope restore(*this, byDefault);
    count = record.WithCurrentModel([&](auto& model) {
      if (model.ExpressionFacts().moves_match_start())
        return GuardedSplit(pieces, rest, model.Expression, flags, maximum);
      return boost::regex_split(std::back_inserter(pieces), rest, model.Expression, flags, maximum);
    });
  }
  if (record.Published.SplitInputDelete) record.Published.StringToMatch = rest;

  SaveAndRestore<TStringList*> target(record.String.SplitTarget, &list);
  for (const std::string& piece : pieces) record.SplitCallback(piece);
  return static_cast<std::uint32_t>(count);
}

// ---- The merge's and the split's steps ----

bool Record::MergeCallback(const MatchResultsType& match) {
  bool bcontinue = true;
  SaveAndRestore<const MatchResultsType*> current(String.CurrentMatch, &match);
  const REMatchInfo info = BuildMatchInfo();
  const TextIterator start = match[0].first - match.position(MatchResultsType::size_type(0));
  const std::int32_t at = static_cast<std::int32_t>(match[0].first - start);
  // The gap before the match is copied whatever the handler decides; a
  // match that begins before the last one ended has none.
  if (Published.MergeCopy) CopyGap(start, String.MergeCopyPosition, at, String.MergeOutput);
  std::uint32_t lineIndex, startOfLine;
  LineValues(match, lineIndex, startOfLine);
  String.MergeHandler(Owner, info, lineIndex, startOfLine, bcontinue);
  if (bcontinue) {
    AnsiString replacement;
    Owner->Format(replacement);
    String.MergeOutput += replacement.str();
    // The replaced text is not copied later: the copy goes on after the
    // match, or stays where it is for a match that ends before that.
    if (Published.MergeCopy)
      String.MergeCopyPosition =
          std::max(String.MergeCopyPosition, static_cast<std::int32_t>(match[0].second - start));
  }
  // A refused match stays where it is: with MergeCopy the final copy of the
  // rest takes it unchanged.
  if (Published.MergeOnlyFirst) bcontinue = false;
  return bcontinue;
}

void Record::SplitCallback(const std::string& piece) { String.SplitTarget->Add(UpToNul(piece)); }

}  // namespace RegexComponent
