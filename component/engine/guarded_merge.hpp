// The engine's merge for an expression that holds \K, whose matches can
// begin before their search and for which the engine's own merge
// (regex_replace) may never return: what that merge writes, over the merge
// walk of match_steps.hpp, each match formatted as format_match formats it
// with the ranges that would run backwards taken as empty. The text around
// the matches is copied unless format_no_copy is set, and only the first
// match is replaced with format_first_only; text already written is never
// written again, though a match may begin before the last one ended. Any
// thread; nothing throws but the output's growth and what the engine's own
// search throws.
#pragma once

#include "format_match.hpp"
#include "match_steps.hpp"

#include <boost/regex.hpp>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string>

namespace RegexEngine {

template <class Iterator, class Regex>
void guarded_merge(Iterator first, Iterator last, const Regex& e, const char* format,
                   boost::regex_constants::match_flag_type flags, std::string& out) {
  namespace rc = boost::regex_constants;
  const bool copy = !(flags & rc::format_no_copy);
  const bool onlyFirst = (flags & rc::format_first_only) != 0;
  boost::match_results<Iterator> m;
  // How much of the text is written, as an offset from first.
  std::ptrdiff_t copied = 0;
  merge_steps(first, last, m, e, flags, [&] {
    const std::ptrdiff_t at = std::distance(first, m[0].first);
    if (copy && at > copied) {
      out.append(std::next(first, copied), m[0].first);
      copied = at;
    }
    with_formattable(m, [&](const boost::match_results<Iterator>& formattable) {
      format_match(std::back_inserter(out), formattable, format, flags, e);
    });
    copied = std::max(copied, std::distance(first, m[0].second));
    return !onlyFirst;
  });
  if (copy && copied < std::distance(first, last)) out.append(std::next(first, copied), last);
}

}  // namespace RegexEngine
