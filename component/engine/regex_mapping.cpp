#include "regex_mapping.hpp"

#include "locale_dll_ids.hpp"

namespace RegexEngine {

namespace {
const std::uint32_t match_bits = flag::match_not_bol | flag::match_not_eol | flag::match_not_bob |
                                 flag::match_not_eob | flag::match_not_bow | flag::match_not_eow |
                                 flag::match_not_dot_newline | flag::match_not_dot_null | flag::match_any |
                                 flag::match_not_null | flag::match_continuous | flag::match_partial;
}  // namespace

// The component's syntaxes are bundles of single features; 1.74 instead has
// two parser families (perl and POSIX basic) with options of their own. The
// word is read feature by feature: \( \) grouping selects the basic family;
// there, + and ? as plain operators (neither limited nor backslashed) are
// 1.74's emacs extensions. In the perl family, escapes in lists together with
// no locale collation are the component's Normal/Perl, anything else a POSIX
// extended syntax (no perl extensions). Back-references follow their feature
// bit, so Extended, Awk and Egrep keep the back-references their option sets
// name.
// Features that the chosen 1.74 family cannot switch (classes and intervals
// in the perl family, limited operators outside the basic family) keep that
// family's behaviour.
boost::regex_constants::syntax_option_type syntax_flags(std::uint32_t word) {
  using boost::regbase;
  regbase::flag_type f = 0;
  if (word & flag::literal) {
    f = regbase::literal;
  } else if (word & flag::bk_parens) {
    f = regbase::basic_syntax_group;
    if (!(word & flag::char_classes)) f |= regbase::no_char_classes;
    if (!(word & flag::intervals)) f |= regbase::no_intervals;
    if (word & flag::bk_plus_qm)
      f |= regbase::bk_plus_qm;
    else if (!(word & flag::limited_ops))
      f |= regbase::emacs_ex;
    if (word & flag::bk_vbar) f |= regbase::bk_vbar;
  } else {
    f = regbase::perl_syntax_group;
    const std::uint32_t perlish = flag::escape_in_lists | flag::nocollate;
    if ((word & perlish) != perlish) f |= regbase::no_perl_ex;
    if (!(word & flag::bk_refs)) f |= regbase::no_bk_refs;
  }
  if (!(word & flag::escape_in_lists)) f |= regbase::no_escape_in_lists;
  if (word & flag::newline_alt) f |= regbase::newline_alt;
  if (word & flag::icase) f |= regbase::icase;
  if (!(word & flag::nocollate)) f |= regbase::collate;
  if (!(word & flag::use_except)) f |= regbase::no_except;
  return f;
}

boost::regex_constants::match_flag_type match_flags(std::uint32_t word) {
  // match_default up to match_partial have the same values in 1.74.
  return static_cast<boost::regex_constants::match_flag_type>(word & match_bits);
}

// 1.74 reverses the format syntaxes: its default (0) is perl, and the full
// syntax is a flag of its own.
boost::regex_constants::match_flag_type format_flags(std::uint32_t word) {
  namespace rc = boost::regex_constants;
  rc::match_flag_type f = match_flags(word);
  if (word & flag::format_sed)
    f |= rc::format_sed;
  else if (word & flag::format_perl)
    f |= rc::format_perl;
  else
    f |= rc::format_all;
  if (word & flag::format_no_copy) f |= rc::format_no_copy;
  if (word & flag::format_first_only) f |= rc::format_first_only;
  return f;
}

// 1.74 codes 2-14 and 16-17 mean the statuses of the same numbers. Its other
// codes go by meaning: error_size (15) and error_complexity (18, nesting
// beyond the parser's limit) are "too big"; error_stack (19) is "out of
// memory"; error_perl_extension (20, a bad (?...) construct) is "invalid
// regular expression"; error_unknown (21) and anything else "unknown error".
status::compile_status status_of_code(int engineCode) {
  namespace rc = boost::regex_constants;
  switch (engineCode) {
    case rc::error_ok: return status::compiled;
    case rc::error_size:
    case rc::error_complexity: return status::too_big;
    case rc::error_stack: return status::out_of_memory;
    case rc::error_perl_extension: return status::invalid_expression;
    default:
      if (engineCode >= rc::error_bad_pattern && engineCode <= rc::error_empty)
        return static_cast<status::compile_status>(engineCode);
      return status::unknown_error;
  }
}

// The engine's texts follow its codes; those of the statuses that are no
// 1.74 code of the same number come from the code of the same meaning.
int text_code(status::compile_status s) {
  namespace rc = boost::regex_constants;
  switch (s) {
    case status::too_big: return rc::error_size;
    case status::unknown_error: return rc::error_unknown;
    default: return s;
  }
}

// The text the expression's own traits took from their catalogue when the
// expression was given its locale (the built-in text where they had none).
// Reading it there, and not through the engine's process-wide catalogue
// name, keeps every component's texts its own whatever another component
// named since.
std::string error_text(const boost::regex& expression, int engineCode) {
  return expression.get_traits().error_string(static_cast<boost::regex_constants::error_type>(engineCode));
}

std::string error_text(const boost::basic_regex<char, boost::c_regex_traits<char>>&, int engineCode) {
  // The C-library traits have no texts of their own: the engine's defaults.
  return boost::regex_error(static_cast<boost::regex_constants::error_type>(engineCode)).what();
}

std::string error_text(const boost::basic_regex<char, w32_regex_traits<char>>&, int engineCode) {
  return w32_regex_traits<char>::error_string(static_cast<unsigned>(engineCode));
}

namespace {
// The locale DLL keeps a status's error text at 200 + the status, except
// "too big" at 215 and "unknown error" at 218.
int dll_error_id(status::compile_status s) {
  switch (s) {
    case status::too_big: return dll_id::too_big_text;
    case status::unknown_error: return dll_id::unknown_error_text;
    default: return dll_id::error_texts + s;
  }
}

// The ids 1.74's standard-locale traits ask their catalogue for: syntax
// kinds as themselves, error code c at 200 + c, class name i at 300 + i.
constexpr int engine_error_ids = 200;
constexpr int engine_class_ids = 300;
constexpr int engine_class_count = 14;
}  // namespace

// The locale DLL keeps syntax kind k at string 100 + k, the error text of
// status c at 200 + c, and the class names at 300-311 in the order alnum,
// alpha, cntrl, digit, graph, lower, print, punct, space, upper, xdigit,
// blank. 1.74 asks for kind k as k (1-59), error codes in its own
// numbering at 200 + code, and 14 class names in another order at 300-313.
int catalogue_message_id(int engineId) {
  namespace rc = boost::regex_constants;
  if (engineId >= rc::syntax_open_mark && engineId < rc::syntax_max) {
    // Kinds 39-46 (\l \L \u \U \s \S \d \D) are no syntax kinds in 1.74,
    // which takes any letter escape as a class; 54-59 are new in 1.74.
    if ((engineId >= syntax_kind::lower_class && engineId <= syntax_kind::not_digit_class) ||
        engineId > syntax_kind::last)
      return -1;
    return dll_id::syntax_text(engineId);
  }
  // Success and no match keep their ids.
  if (engineId >= engine_error_ids + rc::error_ok && engineId <= engine_error_ids + rc::error_no_match)
    return engineId;
  if (engineId >= engine_error_ids + rc::error_bad_pattern && engineId <= engine_error_ids + rc::error_unknown)
    return dll_error_id(status_of_code(engineId - engine_error_ids));
  if (engineId >= engine_class_ids && engineId < engine_class_ids + engine_class_count) {
    // 1.74: alnum alpha cntrl digit graph horizontal lower print punct space
    // upper vertical xdigit blank. The DLL has no horizontal or vertical.
    constexpr int c = dll_id::class_names;
    static const int dll[engine_class_count] = {c,     c + 1, c + 2, c + 3, c + 4, -1,     c + 5,
                                                c + 6, c + 7, c + 8, c + 9, -1,    c + 10, c + 11};
    return dll[engineId - engine_class_ids];
  }
  return engineId;
}

void set_cpp_catalogue(const std::string& name) {
  if (name.size() >= MAX_PATH) return;
  boost::cpp_regex_traits<char>::catalog_name(name);
}

}  // namespace RegexEngine
