// The one place where the component's engine words meet Boost.Regex 1.74.
// Callers see the component's own numbers for syntax, match and format flags,
// error codes and locale DLL string ids (the numbers its callers and its
// locale DLLs are written against); these functions map each onto the 1.74
// value of the same meaning. Pure functions apart from the catalogue name,
// which is the engine's process-wide setting (callers hold the compile lock).
#pragma once

#include "w32_regex_traits.hpp"

#include <boost/regex.hpp>

#include <cstdint>
#include <string>

namespace RegexEngine {

// The component's numbering of the engine words.
namespace flag {
// Syntax features.
const std::uint32_t escape_in_lists = 0x1;  // backslash escapes inside [...]
const std::uint32_t char_classes = 0x2;     // [[:name:]] allowed
const std::uint32_t intervals = 0x4;        // {m,n} allowed
const std::uint32_t limited_ops = 0x8;      // + ? | are ordinary characters
const std::uint32_t newline_alt = 0x10;     // a line feed separates alternatives
const std::uint32_t bk_plus_qm = 0x20;      // \+ and \? are the operators
const std::uint32_t bk_braces = 0x40;       // \{ \} delimit intervals
const std::uint32_t bk_parens = 0x80;       // \( \) group
const std::uint32_t bk_refs = 0x100;        // \1 to \9 refer back
const std::uint32_t bk_vbar = 0x200;        // \| separates alternatives
const std::uint32_t use_except = 0x400;     // an invalid expression throws
const std::uint32_t failbit = 0x800;        // the expression holds no valid program
const std::uint32_t literal = 0x1000;       // every character stands for itself
const std::uint32_t icase = 0x2000;
const std::uint32_t nocollate = 0x4000;     // ranges by character code, not by locale
// Whole syntaxes: bundles of the features above.
const std::uint32_t basic = char_classes | intervals | limited_ops | bk_braces | bk_parens | bk_refs;
const std::uint32_t extended = char_classes | intervals | bk_refs;
const std::uint32_t normal = escape_in_lists | char_classes | intervals | bk_refs | nocollate;
const std::uint32_t emacs = bk_braces | bk_parens | bk_refs | bk_vbar;
const std::uint32_t awk = extended | escape_in_lists;
const std::uint32_t grep = basic | newline_alt;
const std::uint32_t egrep = extended | newline_alt;
const std::uint32_t sed = basic;
const std::uint32_t perl = normal;
// Match flags: the same values in 1.74.
const std::uint32_t match_not_bol = 0x1;
const std::uint32_t match_not_eol = 0x2;
const std::uint32_t match_not_bob = 0x4;
const std::uint32_t match_not_eob = 0x8;
const std::uint32_t match_not_bow = 0x10;
const std::uint32_t match_not_eow = 0x20;
const std::uint32_t match_not_dot_newline = 0x40;
const std::uint32_t match_not_dot_null = 0x80;
const std::uint32_t match_any = 0x400;
const std::uint32_t match_not_null = 0x800;
const std::uint32_t match_continuous = 0x1000;
const std::uint32_t match_partial = 0x2000;
// Format flags: neither syntax bit means the full syntax.
const std::uint32_t format_all = 0;
const std::uint32_t format_sed = 0x10000;
const std::uint32_t format_perl = 0x20000;
const std::uint32_t format_no_copy = 0x40000;     // drop the text between matches
const std::uint32_t format_first_only = 0x80000;  // replace the first match only
}  // namespace flag

// Syntax flags for compiling. Without use_except the result holds no_except.
boost::regex_constants::syntax_option_type syntax_flags(std::uint32_t word);
// Match flags for searching; format bits of the word are ignored.
boost::regex_constants::match_flag_type match_flags(std::uint32_t word);
// Match and format flags for formatting and merging.
boost::regex_constants::match_flag_type format_flags(std::uint32_t word);

// The statuses of a compile as the component gives them (15 is never given).
namespace status {
enum compile_status : std::uint8_t {
  compiled = 0,
  empty_expression = 1,  // Expression is empty: nothing was compiled
  invalid_expression = 2,
  invalid_collating_element = 3,
  invalid_class_name = 4,
  trailing_backslash = 5,  // and every escape that is cut short or reads wrong
  invalid_back_reference = 6,
  unmatched_bracket = 7,
  unmatched_opening_parenthesis = 8,
  unmatched_brace = 9,
  invalid_interval = 10,  // the contents of a repeat interval
  invalid_range_end = 11,
  out_of_memory = 12,
  nothing_to_repeat = 13,
  premature_end = 14,
  unmatched_closing_parenthesis = 16,
  engine_empty_expression = 17,  // an empty alternative where the syntax allows none
  too_big = 18,
  unknown_error = 19,
  locale_dll_failure = 20,  // a run-time error while the expression took its locale or compiled
};
}  // namespace status

// The status of a 1.74 error code by its meaning alone. 1.74 gives some codes
// to failures of different meanings; compile_status tells those apart.
status::compile_status status_of_code(int engineCode);

// The status of a compile that 1.74 rejected with engineCode, stopping at
// position of text (-1 when not known). 1.74 reports an unmatched closing
// parenthesis like an opening one, a trailing backslash of the basic
// syntaxes as an unmatched parenthesis, a reversed range as a bad class name
// and a bad hexadecimal escape as a bad interval; where the engine stopped,
// read with the expression's own traits, tells which was meant.
template <class Traits>
status::compile_status compile_status(int engineCode, const std::string& text, std::ptrdiff_t position,
                                      const Traits& traits);

// The 1.74 code whose text is the text of a status, for error_text.
int text_code(status::compile_status s);

// The engine's text for a 1.74 error code, as the expression's traits give it
// (under the standard-locale and Win32-locale models from the message
// catalogue or DLL when there is one). The standard-locale form reads the
// texts the expression's traits hold, so it needs no lock; the Win32-locale
// form reads the process-wide tables and runs under that model's lock.
std::string error_text(const boost::regex& expression, int engineCode);
std::string error_text(const boost::basic_regex<char, boost::c_regex_traits<char>>& expression, int engineCode);
std::string error_text(const boost::basic_regex<char, w32_regex_traits<char>>& expression, int engineCode);

// The locale DLL's string id for a message id that 1.74's standard-locale
// traits ask of their catalogue, or -1 when the DLL has no text of that
// meaning (the engine then keeps its built-in text).
int catalogue_message_id(int engineId);

// Names the message catalogue of the standard-locale traits. A name of
// MAX_PATH (260) characters or more (longer than a Windows path may be) is
// ignored and the previous name stays, as the Win32-locale traits ignore
// such a DLL name.
void set_cpp_catalogue(const std::string& name);

// ---- compile_status ----

template <class Traits>
status::compile_status compile_status(int engineCode, const std::string& text, std::ptrdiff_t position,
                                      const Traits& traits) {
  namespace rc = boost::regex_constants;
  const std::ptrdiff_t size = static_cast<std::ptrdiff_t>(text.size());
  const bool inside = position >= 0 && position < size;
  auto syntax = [&](std::ptrdiff_t at) { return traits.syntax_type(text[static_cast<std::size_t>(at)]); };
  switch (engineCode) {
    case rc::error_paren: {
      // A closing parenthesis without an opening one stops the engine on it;
      // an opening one without its closing one at the end or on its '('.
      if (inside && syntax(position) == rc::syntax_close_mark) return status::unmatched_closing_parenthesis;
      // The basic syntaxes report a backslash at the very end this way.
      std::ptrdiff_t escapes = 0;
      while (escapes < size && syntax(size - 1 - escapes) == rc::syntax_escape) ++escapes;
      if (position == size && escapes % 2 == 1) return status::trailing_backslash;
      return status::unmatched_opening_parenthesis;
    }
    case rc::error_ctype:
      // A bracket expression that fails as a whole (a range whose ends are
      // reversed) stops the engine just after its closing bracket; a bad
      // class name on the name, a bad \p class after the escape.
      if (position > 0 && position <= size && syntax(position - 1) == rc::syntax_close_set) {
        const bool property = position >= 3 && syntax(position - 3) == rc::syntax_escape &&
                              (traits.escape_syntax_type(text[static_cast<std::size_t>(position - 2)]) ==
                                   rc::escape_type_property ||
                               traits.escape_syntax_type(text[static_cast<std::size_t>(position - 2)]) ==
                                   rc::escape_type_not_property);
        if (!property) return status::invalid_range_end;
      }
      return status::invalid_class_name;
    case rc::error_badbrace:
      // A bad \x{...} escape stops the engine on its backslash, a bad
      // interval inside the braces.
      if (inside && syntax(position) == rc::syntax_escape) return status::trailing_backslash;
      return status::invalid_interval;
    default:
      return status_of_code(engineCode);
  }
}

}  // namespace RegexEngine
