// How the operations go from one match to the next, in one place for the
// string operations and the file search: the steps of the engine's grep
// (regex_grep) and of its merge (the iterator of regex_replace), each with
// two rules added for \K, which can move a match's start back before where
// its search began, or, inside a look-ahead, past the match's own end. The
// engine's own walks go on from a match's end and can then find the same
// match, or the same few, again for ever. Here a match that is not empty
// but ends where its search began has the next search begin one character
// further, and a match found again as it was just reported is not reported
// again. A whole match that ends before it starts has no text, and a text
// between two matches, or before a match, that would run backwards is
// empty. Values only; any thread; nothing throws but allocation, the engine
// and the report.
#pragma once

#include "resumable_search.hpp"

#include <boost/regex.hpp>

#include <cstdint>
#include <iterator>
#include <string>

namespace RegexEngine {

// A (sub-)match or a text between two matches that ends before it starts.
template <class Iterator>
bool ends_before_start(const boost::sub_match<Iterator>& s) {
  return s.second < s.first;
}

// The characters of s; none where it ends before it starts.
template <class Iterator>
std::string text_of(const boost::sub_match<Iterator>& s) {
  return ends_before_start(s) ? std::string() : std::string(s.first, s.second);
}

// f called with m as the engine's formatter can take it: m itself, or a
// copy in which each range that runs backwards is empty, as the formatter
// copies a range from its start until it meets its end. Two can: the whole
// match, which \K inside a look-ahead ends before its start (it is then
// empty at its start), and the text before it ($`), which runs from where
// its search began back to its start when a look-behind's \K began it
// before the last match ended (it is then empty at the match's start).
// Groups close after they open, and the text after a match ($') runs from
// its end to the text's end.
template <class Results, class F>
decltype(auto) with_formattable(const Results& m, F&& f) {
  if (m.size() == 0 || (!ends_before_start(m[0]) && !ends_before_start(m.prefix()))) return f(m);
  Results copy(m);
  if (ends_before_start(copy[0])) copy.set_second(copy[0].first, 0, copy[0].matched, true);
  if (ends_before_start(copy.prefix())) {
    // The results have no setter for where the text before the match
    // begins; the copy is ours, and its ranges are not const.
    auto& before = const_cast<typename Results::value_type&>(copy.prefix());
    before.first = before.second;
    before.matched = false;
  }
  return f(static_cast<const Results&>(copy));
}

namespace steps_detail {
// The match last reported. The next step finds it again only where \K took
// its start back to that step's start or before: every step after would
// find it again too.
template <class Iterator>
struct reported_match {
  bool held = false;
  Iterator first{}, second{};

  template <class Results>
  void note(const Results& m) {
    held = true;
    first = m[0].first;
    second = m[0].second;
  }
  template <class Results>
  bool again(const Results& m) const {
    return held && m[0].first == first && m[0].second == second;
  }
};
}  // namespace steps_detail

// The engine's grep over the text of search (a resumable_search), reporting
// each match in its results until report() says false: the grep's steps
// after an empty match (a match that is not empty at the same place, else
// one character further), and its stop at a match that reaches the end.
// next(from) finds the next match from where the grep goes on, from being
// that place; a caller that looks only where a match can begin moves the
// search itself.
template <class Search, class Next, class Report>
void grep_steps(Search& search, Next next, Report report) {
  namespace rc = boost::regex_constants;
  typedef typename Search::iterator Iterator;
  typename Search::results_type& m = search.results();
  const Iterator end = search.end();
  Iterator from = search.base();
  steps_detail::reported_match<Iterator> last;
  while (next(from)) {
    if (last.again(m)) {
      if (last.second == end) return;
      from = std::next(last.second);
      last.held = false;
      search.move_to(from);
      continue;
    }
    if (!report() || m[0].second == end) return;
    Iterator began = from;  // where the search that found m began
    if (m.length(0) == 0) {
      const typename Search::results_type held(m);
      began = m[0].second;
      if (search.try_at(began, rc::match_not_null)) {
        if (!report()) return;
      } else {
        m = held;
      }
    }
    last.note(m);
    from = m[0].second;
    const bool stuck = m.length(0) != 0 && m[0].second == began;
    if (stuck || (m.length(0) == 0 && !(search.flags() & rc::match_not_null))) {
      if (from == end) return;
      ++from;
      // The engine's own step after an empty match keeps where its search
      // began (\G, the text before the match): it is moved only when stuck.
      if (stuck) search.move_to(from);
    }
  }
}

// The same with every search the engine's own.
template <class Search, class Report>
void grep_steps(Search& search, Report report) {
  grep_steps(search, [&search](typename Search::iterator) { return search.find(); }, report);
}

// The engine's grep over [first, last) with pred as its predicate
// (regex_grep), or, where guarded (the expression holds \K), the grep above,
// which takes the same steps and never reports a match twice in a row. The
// number of matches handed to pred.
template <class Iterator, class Regex, class Predicate>
std::uint32_t grep(Iterator first, Iterator last, const Regex& e, boost::regex_constants::match_flag_type flags,
                   bool guarded, Predicate pred) {
  if (!guarded) return boost::regex_grep(pred, first, last, e, flags);
  boost::match_results<Iterator> m;
  resumable_search<Regex, Iterator> search(first, last, m, e, flags);
  std::uint32_t count = 0;
  grep_steps(search, [&] {
    ++count;
    return pred(m);
  });
  return count;
}

// The engine's merge walk over [first, last): the first match, then each
// next one searched from where the last one ended, without an empty match
// there when the last one was empty, its positions counted from first.
// Each goes into m and to report() until that says false.
template <class Regex, class Iterator, class Allocator, class Report>
void merge_steps(Iterator first, Iterator last, boost::match_results<Iterator, Allocator>& m, const Regex& e,
                 boost::regex_constants::match_flag_type flags, Report report) {
  namespace rc = boost::regex_constants;
  Iterator began = first;  // where the search that found m began
  auto search = [&](Iterator from, rc::match_flag_type f) {
    began = from;
    if (!boost::regex_search(from, last, m, e, f, first)) return false;
    m.set_base(first);
    return true;
  };
  if (!search(first, flags)) return;
  steps_detail::reported_match<Iterator> held;
  for (;;) {
    if (!report()) return;
    held.note(m);
    if (m.length(0) != 0 && m[0].second == began) {
      if (began == last || !search(std::next(began), flags)) return;
    } else {
      rc::match_flag_type f = flags;
      if (m.length(0) == 0) f |= rc::match_not_initial_null;
      if (!search(m[0].second, f)) return;
    }
    if (held.again(m)) {
      if (held.second == last || !search(std::next(held.second), flags)) return;
    }
  }
}

}  // namespace RegexEngine
