// The character questions the engine asks the Win32-locale traits while it
// compiles and matches: syntax kinds, classes, case, collating names, sort
// keys and digits. Each answer reads the tables current when it begins,
// through T() and without a lock, so it runs on any thread alongside a
// rebuild; nothing here fails but for memory, and a sort key the locale
// cannot give leaves a text as its own key.
#include "w32_regex_traits_tables.hpp"

#include "locale_dll_ids.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace RegexEngine {
namespace {

namespace rc = boost::regex_constants;
using w32_tables::LookupCollate;
using w32_tables::T;
using w32_tables::Tables;

typedef w32_regex_traits<char>::char_class_type Mask;

const Mask kWord = C1_ALPHA | C1_DIGIT | w32_regex_traits<char>::char_class_underscore;

// The fixed class names, entry i answering to text id 300 + i.
struct ClassName {
  const char* name;
  Mask mask;
};
const ClassName kClasses[w32_tables::kClassNames] = {
    {"alnum", C1_ALPHA | C1_DIGIT},
    {"alpha", C1_ALPHA},
    {"cntrl", C1_CNTRL},
    {"digit", C1_DIGIT},
    {"graph", C1_ALPHA | C1_DIGIT | C1_PUNCT | C1_UPPER | C1_LOWER},
    {"lower", C1_LOWER},
    {"print", C1_ALPHA | C1_DIGIT | C1_PUNCT | C1_UPPER | C1_LOWER | C1_BLANK},
    {"punct", C1_PUNCT},
    {"space", C1_SPACE},
    {"upper", C1_UPPER},
    {"xdigit", C1_XDIGIT},
    {"blank", C1_BLANK},
    {"word", kWord},
    {"unicode", w32_regex_traits<char>::char_class_unicode},
};

// The locale DLL's syntax texts are numbered by the component's syntax kinds
// (string 100 + k). Boost 1.74 keeps most numbers but asks separately about a
// character after a backslash, and finds class escapes (\w \s \d \l \u and
// their negations) by looking up the letter as a class name. Every kind is
// mapped onto it here, by meaning, and nowhere else.
struct KindMeaning {
  rc::syntax_type plain;           // unescaped
  rc::escape_syntax_type escaped;  // after a backslash
  Mask classMask;                  // the class a class escape stands for, else 0
};
const KindMeaning kKinds[syntax_kind::last + 1] = {
    {0, 0, 0},                                    // 0 ordinary
    {rc::syntax_open_mark, rc::syntax_open_mark, 0},
    {rc::syntax_close_mark, rc::syntax_close_mark, 0},
    {rc::syntax_dollar, 0, 0},
    {rc::syntax_caret, 0, 0},
    {rc::syntax_dot, 0, 0},
    {rc::syntax_star, 0, 0},
    {rc::syntax_plus, rc::syntax_plus, 0},          // \+ of the basic syntaxes
    {rc::syntax_question, rc::syntax_question, 0},
    {rc::syntax_open_set, 0, 0},
    {rc::syntax_close_set, 0, 0},
    {rc::syntax_or, rc::syntax_or, 0},
    {rc::syntax_escape, 0, 0},
    {rc::syntax_hash, 0, 0},
    {rc::syntax_dash, 0, 0},
    {rc::syntax_open_brace, rc::syntax_open_brace, 0},
    {rc::syntax_close_brace, rc::syntax_close_brace, 0},
    {rc::syntax_digit, rc::escape_type_backref, 0},
    {0, rc::escape_type_word_assert, 0},           // 18 \b
    {0, rc::escape_type_not_word_assert, 0},       // 19 \B
    {rc::escape_type_left_word, rc::escape_type_left_word, 0},    // 20 \< ; unescaped it opens a name
    {rc::escape_type_right_word, rc::escape_type_right_word, 0},  // 21 \> ; unescaped it closes one
    {0, rc::escape_type_class, kWord},             // 22 \w
    {0, rc::escape_type_not_class, kWord},         // 23 \W
    {0, rc::escape_type_start_buffer, 0},          // 24 \` \A
    {rc::escape_type_end_buffer, rc::escape_type_end_buffer, 0},  // 25 \' \z ; unescaped ' quotes a name
    {rc::syntax_newline, 0, 0},
    {rc::syntax_comma, 0, 0},
    {0, rc::escape_type_control_a, 0},
    {0, rc::escape_type_control_f, 0},
    {0, rc::escape_type_control_n, 0},
    {0, rc::escape_type_control_r, 0},
    {0, rc::escape_type_control_t, 0},
    {0, rc::escape_type_control_v, 0},
    {0, rc::escape_type_hex, 0},
    {0, rc::escape_type_ascii_control, 0},
    {rc::syntax_colon, 0, 0},
    {rc::syntax_equal, 0, 0},
    {0, rc::escape_type_e, 0},
    {0, rc::escape_type_class, C1_LOWER},          // 39 \l
    {0, rc::escape_type_not_class, C1_LOWER},      // 40 \L
    {0, rc::escape_type_class, C1_UPPER},          // 41 \u
    {0, rc::escape_type_not_class, C1_UPPER},      // 42 \U
    {0, rc::escape_type_class, C1_SPACE},          // 43 \s
    {0, rc::escape_type_not_class, C1_SPACE},      // 44 \S
    {0, rc::escape_type_class, C1_DIGIT},          // 45 \d
    {0, rc::escape_type_not_class, C1_DIGIT},      // 46 \D
    {0, rc::escape_type_E, 0},
    {0, rc::escape_type_Q, 0},
    {0, rc::escape_type_X, 0},
    {0, rc::escape_type_C, 0},
    {0, rc::escape_type_Z, 0},
    {0, rc::escape_type_G, 0},
    {rc::syntax_not, 0, 0},
};

// The engine asks for the word and space classes by their usual letters
// whatever the DLL calls them; these letters keep their classes as names.
struct LetterClass {
  char letter;
  Mask mask;
};
const LetterClass kDefaultLetters[] = {{'w', kWord}, {'s', C1_SPACE}, {'d', C1_DIGIT}, {'l', C1_LOWER}, {'u', C1_UPPER}};

int Signed(char c) { return static_cast<signed char>(c); }

}  // namespace

rc::syntax_type w32_regex_traits<char>::syntax_type(char c) {
  const Tables& t = T();
  const unsigned char u = static_cast<unsigned char>(c);
  const unsigned kind = t.syntax[u];
  // Letters and digits of the kinds whose unescaped meaning opens, closes
  // or quotes a group name stay letters: "z" is no quote.
  const bool nameSyntax =
      kind == syntax_kind::left_word || kind == syntax_kind::right_word || kind == syntax_kind::end_buffer;
  if (nameSyntax && (t.classes[u] & (C1_ALPHA | C1_DIGIT))) return 0;
  return kKinds[kind].plain;
}

rc::escape_syntax_type w32_regex_traits<char>::escape_syntax_type(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  const unsigned kind = T().syntax[u];
  if (kind != syntax_kind::ordinary) return kKinds[kind].escaped;
  // Escapes the message texts have no id for (\p \N \g \k \K \R) keep
  // the engine's letters. Its table knows ASCII only.
  if (u >= 128) return 0;
  const rc::escape_syntax_type engine = boost::BOOST_REGEX_DETAIL_NS::get_default_escape_syntax_type(c);
  return engine >= rc::escape_type_property ? engine : 0;
}

char w32_regex_traits<char>::translate(char c, bool icase) { return icase ? T().lower[static_cast<unsigned char>(c)] : c; }

char w32_regex_traits<char>::translate_nocase(char c) { return T().lower[static_cast<unsigned char>(c)]; }

char w32_regex_traits<char>::tolower(char c) { return T().lower[static_cast<unsigned char>(c)]; }

char w32_regex_traits<char>::toupper(char c) { return T().upper[static_cast<unsigned char>(c)]; }

bool w32_regex_traits<char>::is_class(char c, char_class_type mask) {
  return (T().classes[static_cast<unsigned char>(c)] & mask) != 0;
}

w32_regex_traits<char>::char_class_type w32_regex_traits<char>::lookup_classname(const char* first, const char* last) {
  const std::string name(first, last);
  const Tables& t = T();
  if (name.size() == 1) {
    const Mask escape = kKinds[t.syntax[static_cast<unsigned char>(name[0])]].classMask;
    if (escape) return escape;
  }
  for (unsigned i = 0; i < w32_tables::kClassNames; ++i)
    if (!t.classNames[i].empty() && t.classNames[i] == name) return kClasses[i].mask;
  for (unsigned i = 0; i < w32_tables::kClassNames; ++i)
    if (name == kClasses[i].name) return kClasses[i].mask;
  if (name.size() == 1)
    for (const auto& letter : kDefaultLetters)
      if (name[0] == letter.letter) return letter.mask;
  return 0;
}

bool w32_regex_traits<char>::lookup_collatename(std::string& out, const char* first, const char* last) {
  return LookupCollate(T(), std::string(first, last), out);
}

std::string w32_regex_traits<char>::lookup_collatename(const char* first, const char* last) {
  std::string out;
  return lookup_collatename(out, first, last) ? out : std::string();
}

void w32_regex_traits<char>::transform(std::string& out, const std::string& in) {
  const LCID lcid = GetUserDefaultLCID();
  const int n = LCMapStringA(lcid, LCMAP_SORTKEY, in.c_str(), -1, nullptr, 0);
  if (n == 0) {
    out = in;
    return;
  }
  std::vector<char> key(static_cast<std::size_t>(n) + 1, '\0');
  if (LCMapStringA(lcid, LCMAP_SORTKEY, in.c_str(), -1, key.data(), n) == 0) out = in;
  else out.assign(key.data());
}

std::string w32_regex_traits<char>::transform(const char* first, const char* last) {
  std::string out;
  transform(out, std::string(first, last));
  return out;
}

void w32_regex_traits<char>::transform_primary(std::string& out, const std::string& in) {
  transform(out, in);
  for (std::size_t i = 0; i + 1 < out.size(); ++i) {
    if (out[i] == '\x01') {
      out.resize(i + 1);
      return;
    }
  }
}

std::string w32_regex_traits<char>::transform_primary(const char* first, const char* last) {
  std::string out;
  transform_primary(out, std::string(first, last));
  return out;
}

namespace {
int Digit(const Tables& t, char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  if (t.classes[u] & C1_DIGIT) return Signed(c) - Signed(t.zero);
  if (t.classes[u] & C1_XDIGIT) return 10 + Signed(t.lower[u]) - Signed(t.lower[static_cast<unsigned char>(t.ten)]);
  return -1;
}
}  // namespace

int w32_regex_traits<char>::toi(char c) { return Digit(T(), c); }

boost::intmax_t w32_regex_traits<char>::toi(const char*& first, const char* last, int radix) {
  if (radix == 0) return -1;
  // A negative radix asks for a value that fits a character.
  const std::uint64_t base = radix < 0 ? static_cast<std::uint64_t>(-static_cast<std::int64_t>(radix)) : radix;
  const std::uint64_t limit = radix < 0 ? (128 / base) * 2 - 1 : 0xFFFFFFFFu / base;
  const Mask accepted = base > 10 ? C1_XDIGIT : C1_DIGIT;
  const Tables& t = T();
  // The limit is tested before each digit, so the last one may pass it
  // ("377" in radix -8 gives 255). Boost 1.74's parser wants -1 for
  // no digit and a stop at digits beyond the radix (the 8 of "\018").
  std::uint64_t result = 0;
  bool any = false;
  while (first != last && (t.classes[static_cast<unsigned char>(*first)] & accepted) && result <= limit) {
    const int digit = Digit(t, *first);
    if (digit < 0 || static_cast<std::uint64_t>(digit) >= base) break;
    result = result * base + static_cast<std::uint64_t>(digit);
    ++first;
    any = true;
  }
  return any ? static_cast<boost::intmax_t>(result) : -1;
}

int w32_regex_traits<char>::value(char c, int radix) {
  const int digit = toi(c);
  return digit >= 0 && digit < radix ? digit : -1;
}
}  // namespace RegexEngine
