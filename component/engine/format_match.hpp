// The engine's format of matches, as every merge and Format of the component
// runs it: merge (the engine's merge of a whole text) and format_match (the
// text it writes for one match). Under the Win32-locale traits a format is
// read with traits of its own (w32_format_traits), so that it reads no
// component's locale DLL; under the other traits it is read with the
// expression's own. Any thread; nothing throws but the output's growth and
// what the engine's own merge throws.
#pragma once

#include "w32_regex_traits.hpp"

#include <boost/regex.hpp>

namespace RegexEngine {

// What a format reads under these traits: the digits of its references ($1,
// ${12}, \x{41}) as plain digits, and the case mapping (\u, \L) of the
// user's locale as the traits give it. The traits' digits come from the
// message DLL of whichever component compiled last, while a format belongs
// to one component; this reads no DLL's, as the formats of a handler
// (regex_format) do too.
struct w32_format_traits : boost::BOOST_REGEX_DETAIL_NS::trivial_format_traits<char> {
  struct boost_extensions_tag {};  // taken as it is, without the engine's defaults around it
  static char tolower(char c) { return w32_regex_traits<char>::tolower(c); }
  static char toupper(char c) { return w32_regex_traits<char>::toupper(c); }
};

namespace w32_format_detail {
// Stands in for the expression whose traits a match's format reads.
struct source {
  typedef w32_format_traits traits_type;
  const boost::regex_traits_wrapper<w32_format_traits>& get_traits() const {
    static const boost::regex_traits_wrapper<w32_format_traits> traits;
    return traits;
  }
};
// The engine's format of a NUL-terminated text, read with w32_format_traits.
class formatter {
public:
  explicit formatter(const char* format) : format_(format) {}
  template <class Match, class OutputIterator>
  OutputIterator operator()(const Match& m, OutputIterator out, boost::regex_constants::match_flag_type flags) const {
    return m.format(out, format_, flags, source());
  }

private:
  const char* format_;
};
}  // namespace w32_format_detail

// The engine's merge (regex_merge) of [first, last) with e and a
// NUL-terminated format; under the Win32-locale traits the format is read
// with w32_format_traits.
template <class OutputIterator, class Iterator, class Traits>
OutputIterator merge(OutputIterator out, Iterator first, Iterator last, const boost::basic_regex<char, Traits>& e,
                     const char* format, boost::regex_constants::match_flag_type flags) {
  return boost::regex_merge(out, first, last, e, format, flags);
}
template <class OutputIterator, class Iterator>
OutputIterator merge(OutputIterator out, Iterator first, Iterator last,
                     const boost::basic_regex<char, w32_regex_traits<char>>& e, const char* format,
                     boost::regex_constants::match_flag_type flags) {
  return boost::regex_replace(out, first, last, e, w32_format_detail::formatter(format), flags);
}

// The text that merge writes for one match m of e.
template <class OutputIterator, class Results, class Traits>
OutputIterator format_match(OutputIterator out, const Results& m, const char* format,
                            boost::regex_constants::match_flag_type flags, const boost::basic_regex<char, Traits>& e) {
  return m.format(out, format, flags, e);
}
template <class OutputIterator, class Results>
OutputIterator format_match(OutputIterator out, const Results& m, const char* format,
                            boost::regex_constants::match_flag_type flags,
                            const boost::basic_regex<char, w32_regex_traits<char>>&) {
  return w32_format_detail::formatter(format)(m, out, flags);
}

}  // namespace RegexEngine
