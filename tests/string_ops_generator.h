// Random cases for the string-operations comparison, from a seed so that a
// failing round is found again from its seed and its number. Written on the
// shared vocabulary alone: it knows neither the engine nor the component.
// Header only; a Generator is used by one thread at a time; nothing here
// throws but allocation.
#pragma once

#include "string_ops_outcome.h"

#include "component/ComponentProbe.h"

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>

namespace StringOpsComparison {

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
