// The file operations against the plain engine, for the randomized
// comparisons of the suites and the file-search fuzz target: a seeded
// generator of expressions, file contents, folder trees, match options and
// formats; what the engine's own regex_grep, regex_search and regex_merge give
// over each file's bytes under each locale model; the file-grep class run over
// a tree; and the first difference between what a run reported and what the
// engine gives. Header only; one thread at a time (the grep callbacks fill one
// record through a pointer). Nothing here throws but allocation.
#pragma once

#include "RegEx.hpp"
#include "comment_guard.hpp"
#include "file_prefilter.hpp"
#include "regex_mapping.hpp"
#include "component/ComponentProbe.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace FileSearchComparison {

namespace flag = RegexEngine::flag;
typedef RegexComponent::RegularExpressionCustom RC;

// A sub-match's text and offset; "" and 0xFFFFFFFF for a group that took no part.
typedef std::vector<std::pair<std::string, std::uint32_t>> Groups;
const std::uint32_t kNone = 0xFFFFFFFFu;

struct Match {
  Groups groups;
  std::uint32_t line = 0;
  bool operator==(const Match& o) const { return groups == o.groups && line == o.line; }
  bool operator!=(const Match& o) const { return !(*this == o); }
};

struct File {
  std::string path;  // relative to the tree's folder, '/' between its parts
  std::string bytes;
};

// One file operation's settings over one tree.
struct Case {
  std::string expression;
  bool icase = false;
  int model = 0;  // the file-grep class's numbering: 0 standard library, 1 C library, 2 Win32
  std::uint32_t members = 0;  // bit m set: MatchOptions holds member m (0 to 12)
  std::string format;
  std::vector<File> files;
};

// The formats of the file change, in the engine's full format syntax; with
// the empty one ChangeFiles runs nothing.
inline const std::vector<std::string>& Formats() {
  static const std::vector<std::string> formats = {"<$&>",     "$2$1",      "[$`|$']",  "(?1<$1>:-)", "x",
                                                   "\\n$0\\r", "${1}y$$",   "\\U$&\\E", "",           "&&"};
  return formats;
}

inline RC::LocaleModels ComponentModel(int model) {
  static const RC::LocaleModels models[3] = {RC::LocaleModelCpp, RC::LocaleModelC, RC::LocaleModelWin32};
  return models[model];
}

inline RC::MatchesSet MatchOptions(std::uint32_t members) {
  RC::MatchesSet s;
  for (int m = RC::MatchDefault; m <= RC::MatchPartial; ++m)
    if (members & (1u << m)) s << static_cast<RC::Matches>(m);
  return s;
}

// The engine word of the match options, written out here as the tests' own
// reference: members 1 to 12 one flag each, in member order; the partial
// flag only where the operation allows it.
inline std::uint32_t MatchWord(std::uint32_t members, bool allowPartial) {
  static const std::uint32_t flags[13] = {0,
                                          flag::match_not_bol,
                                          flag::match_not_eol,
                                          flag::match_not_bob,
                                          flag::match_not_eob,
                                          flag::match_not_bow,
                                          flag::match_not_eow,
                                          flag::match_not_dot_newline,
                                          flag::match_not_dot_null,
                                          flag::match_any,
                                          flag::match_not_null,
                                          flag::match_continuous,
                                          flag::match_partial};
  std::uint32_t word = 0;
  for (int m = 1; m <= 12; ++m)
    if (members & (1u << m) && (m != RC::MatchPartial || allowPartial)) word |= flags[m];
  return word;
}

// The engine word the file operations search with: they never match partially.
inline std::uint32_t Word(std::uint32_t members) { return MatchWord(members, false); }

// ---- Texts for messages ----

inline std::string Escaped(const std::string& bytes, std::size_t limit = 400) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size() && i < limit; ++i) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c == '\\') {
      out += "\\\\";
    } else if (c >= 32 && c < 127) {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  if (bytes.size() > limit) out += "... (" + std::to_string(bytes.size()) + " bytes)";
  return out;
}

inline std::string Show(const Match& m) {
  std::string s = "line " + std::to_string(m.line);
  for (const auto& g : m.groups) s += " [" + Escaped(g.first) + "]@" + std::to_string(g.second);
  return s;
}

inline std::string Describe(const Case& c) {
  std::string s = "expression [" + Escaped(c.expression) + "]" + (c.icase ? " icase" : "") + " model " +
                  std::to_string(c.model) + " members";
  for (int m = 0; m <= 12; ++m)
    if (c.members & (1u << m)) s += " " + std::to_string(m);
  s += " format [" + Escaped(c.format) + "]";
  for (const File& f : c.files) s += "\n  " + f.path + ": [" + Escaped(f.bytes) + "]";
  return s;
}

// ---- The plain engine ----

// What the file operations should give for one file.
struct Expected {
  std::vector<Match> matches;  // GrepFiles, in order
  bool found = false;          // FindFiles
  std::string changed;         // the file's bytes after ChangeFiles
};
typedef std::map<std::string, Expected> ExpectedTree;

// Compiles as the file search does, in the engine's normal syntax with or
// without case; the comments after possessive repeats, on which the 1.74
// parser never returns, are taken out as the component's own compile does.
template <class Regex>
bool Compile(Regex& e, const std::string& text, bool icase) {
  const boost::regex_constants::syntax_option_type f =
      RegexEngine::syntax_flags(flag::normal | flag::use_except | (icase ? flag::icase : 0));
  try {
    e.assign(RegexEngine::without_possessive_comments_for(e, text, f), f);
  } catch (const boost::regex_error&) {
    return false;
  }
  return true;
}

// ChangeFiles' replacement of one match: the format applied to the matched
// text alone.
template <class Regex>
std::string Replacement(const Regex& e, const std::string& matched, const std::string& format, std::uint32_t word) {
  std::string out;
  boost::regex_merge(std::back_inserter(out), matched.begin(), matched.end(), e, format.c_str(),
                     RegexEngine::format_flags(word));
  return out;
}

template <class Regex>
bool ExpectWith(const Case& c, ExpectedTree& out, int* mode) {
  Regex e;
  if (!Compile(e, c.expression, c.icase)) return false;
  const std::uint32_t word = Word(c.members);
  const boost::regex_constants::match_flag_type flags = RegexEngine::match_flags(word);
  if (mode) *mode = RegexEngine::file_prefilter::of(e, flags).mode();
  try {
    for (const File& file : c.files) {
      Expected x;
      x.changed = file.bytes;
      // An empty file cannot be read: the file operations list it as a problem.
      if (!file.bytes.empty()) {
        const char* const base = file.bytes.data();
        const char* const end = base + file.bytes.size();
        std::string changed;
        const char* copied = base;
        bool backwards = false;
        boost::regex_grep(
            [&](const boost::cmatch& m) {
              // \K inside a look-ahead can end a match before it starts;
              // the engine's grep may then find it again for ever, where the
              // file search goes on one further: nothing to compare.
              for (std::size_t i = 0; i < m.size(); ++i)
                if (m[static_cast<int>(i)].matched && m[static_cast<int>(i)].first > m[static_cast<int>(i)].second)
                  backwards = true;
              if (backwards) return false;
              Match found;
              for (std::size_t i = 0; i < m.size(); ++i) {
                const boost::csub_match& s = m[static_cast<int>(i)];
                found.groups.emplace_back(s.matched ? s.str() : std::string(),
                                          s.matched ? static_cast<std::uint32_t>(s.first - base) : kNone);
              }
              found.line = 1 + static_cast<std::uint32_t>(std::count(base, m[0].first, '\n'));
              x.matches.push_back(found);
              changed.append(copied, m[0].first);
              changed += Replacement(e, m.str(), c.format, word);
              copied = m[0].second;
              return true;
            },
            base, end, e, flags);
        if (backwards) return false;
        changed.append(copied, end);
        if (!x.matches.empty() && !c.format.empty()) x.changed = changed;
        boost::cmatch m;
        x.found = boost::regex_search(base, end, m, e, flags);
      }
      out[file.path] = x;
    }
  } catch (const std::runtime_error&) {
    return false;  // too complex for the engine: nothing to compare
  }
  return true;
}

// The engine's results for every file of c, and the prefilter's mode for c
// (file_prefilter::modes) when mode is not null. False when the engine
// refuses the expression or gives up on a file.
inline bool Expect(const Case& c, ExpectedTree& out, int* mode = nullptr) {
  out.clear();
  switch (c.model) {
    case 1: return ExpectWith<boost::basic_regex<char, boost::c_regex_traits<char>>>(c, out, mode);
    case 2:
      try {
        RegexEngine::w32_regex_traits<char>::update();  // as the file search's compile does
      } catch (const std::runtime_error&) {
      }
      return ExpectWith<boost::basic_regex<char, RegexEngine::w32_regex_traits<char>>>(c, out, mode);
    default: return ExpectWith<boost::regex>(c, out, mode);
  }
}

// Gives a component the settings of c over folder/*, recursively, with its
// own compile equal to the file search's (the normal syntax, with or without
// case), so that the replacements follow the same program.
inline void Configure(RC& rx, const Case& c, const std::string& folder) {
  rx.SetExpression(AnsiString(c.expression));
  RC::OptionsSet options = RegexComponentTest::DefaultOptions();
  if (c.icase) options << RC::CaseInsensitive;
  rx.SetOptions(options);
  rx.SetLocaleModel(ComponentModel(c.model));
  rx.SetMatches(MatchOptions(c.members));
  rx.SetFilesToMatch(AnsiString(folder + "/*"));
  rx.SetDirectoryRecursion(true);
  rx.SetFormatString(AnsiString(c.format));
}

// ---- What a run gave ----

struct Observed {
  std::string error;  // what an exception out of a run said
  std::map<std::string, std::vector<Match>> grep;  // by path relative to the tree
  std::set<std::string> found;
  std::uint32_t grepCount = 0;
  std::uint32_t findCount = 0;
  // ChangeFiles: only when it ran.
  bool changeRan = false;
  std::int32_t changeCount = 0;
  std::map<std::string, std::string> changed;
  std::map<std::string, std::vector<Match>> changing;  // OnChangingFiles, when assigned
  bool changingRecorded = false;
};

inline std::string Relative(const std::string& folder, const std::string& path) {
  const std::string prefix = folder + "/";
  return path.compare(0, prefix.size(), prefix) == 0 ? path.substr(prefix.size()) : path;
}

// Writes the files of c under folder, making their sub-folders.
inline void WriteTree(const Case& c, const std::string& folder) {
  for (const File& f : c.files) {
    const std::string path = folder + "/" + f.path;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    RegexComponentTest::WriteBytes(path, f.bytes);
  }
}

inline void ReadTree(const Case& c, const std::string& folder, Observed& o) {
  for (const File& f : c.files) o.changed[f.path] = RegexComponentTest::ReadBytes(folder + "/" + f.path);
}

namespace detail {
struct Run {
  Observed* observed = nullptr;
  std::string folder;
};
inline Run& Current() {
  static Run run;
  return run;
}
inline bool Grep(const char* file, RegexEngine::RegEx& e) {
  Match m;
  for (std::uint32_t i = 0; i < e.Marks(); ++i)
    m.groups.emplace_back(e.What(static_cast<std::int32_t>(i)), e.Position(static_cast<std::int32_t>(i)));
  m.line = e.Line();
  Current().observed->grep[Relative(Current().folder, file)].push_back(m);
  return true;
}
inline bool Find(const char* file) {
  Current().observed->found.insert(Relative(Current().folder, file));
  return true;
}
}  // namespace detail

// GrepFiles and FindFiles of the file-grep class over folder/*, recursively.
inline void RunRegEx(const Case& c, const std::string& folder, Observed& o) {
  RegexEngine::RegEx e;
  e.SetLocaleModel(c.model);
  detail::Current() = {&o, folder};
  const std::string wildcard = folder + "/*";
  try {
    e.SetExpression(c.expression.c_str(), c.icase);
    o.grepCount = e.GrepFiles(&detail::Grep, wildcard.c_str(), true, Word(c.members));
    o.findCount = e.FindFiles(&detail::Find, wildcard.c_str(), true, Word(c.members));
  } catch (const std::exception& x) {
    o.error = x.what();
  }
  detail::Current() = {};
}

// ---- The comparison ----

inline std::string UpToNul(const std::string& s) { return s.substr(0, s.find('\0')); }

// The first difference between the matches of one file, or "".
inline std::string MatchesDiffer(const std::string& what, const std::vector<Match>& expected,
                                 const std::vector<Match>& got, bool textsUpToNul) {
  for (std::size_t i = 0; i < std::max(expected.size(), got.size()); ++i) {
    Match want;
    if (i < expected.size()) {
      want = expected[i];
      if (textsUpToNul)
        for (auto& g : want.groups) g.first = UpToNul(g.first);
    }
    if (i >= expected.size() || i >= got.size() || got[i] != want)
      return what + " match " + std::to_string(i) + ": expected " +
             (i < expected.size() ? Show(want) : std::string("none")) + ", got " +
             (i < got.size() ? Show(got[i]) : std::string("none")) + " (" + std::to_string(expected.size()) +
             " expected, " + std::to_string(got.size()) + " got)";
  }
  return std::string();
}

// The first difference between a run and the engine, or "". The texts that
// the component's events give end at their first NUL (textsUpToNul).
inline std::string Difference(const ExpectedTree& expected, const Observed& o, bool textsUpToNul) {
  static const std::vector<Match> none;
  if (!o.error.empty()) return "the file operations threw: " + o.error;
  std::uint32_t matches = 0, found = 0;
  for (const auto& [path, x] : expected) {
    matches += static_cast<std::uint32_t>(x.matches.size());
    found += x.found;
    const auto g = o.grep.find(path);
    std::string d = MatchesDiffer("GrepFiles " + path, x.matches, g == o.grep.end() ? none : g->second, textsUpToNul);
    if (d.empty() && o.changingRecorded) {
      const auto h = o.changing.find(path);
      d = MatchesDiffer("OnChangingFiles " + path, x.matches, h == o.changing.end() ? none : h->second,
                        textsUpToNul);
    }
    if (!d.empty()) return d;
    if (o.found.count(path) != (x.found ? 1u : 0u))
      return "FindFiles " + path + ": expected " + (x.found ? "found" : "not found");
    if (o.changeRan) {
      const auto w = o.changed.find(path);
      if (w == o.changed.end() || w->second != x.changed)
        return "ChangeFiles " + path + ": expected [" + Escaped(x.changed) + "], got [" +
               (w == o.changed.end() ? std::string() : Escaped(w->second)) + "]";
    }
  }
  for (const auto& [path, ignored] : o.grep)
    if (!expected.count(path)) return "GrepFiles reported a file not in the tree: " + path;
  if (o.grepCount != matches)
    return "GrepFiles returned " + std::to_string(o.grepCount) + ", expected " + std::to_string(matches);
  if (o.findCount != found)
    return "FindFiles returned " + std::to_string(o.findCount) + ", expected " + std::to_string(found);
  if (o.changeRan && o.changeCount != static_cast<std::int32_t>(matches))
    return "ChangeFiles returned " + std::to_string(o.changeCount) + ", expected " + std::to_string(matches);
  return std::string();
}

// ---- The generator ----

// Random cases from a seed. Expressions mix fixed runs, alternations of runs
// (an empty branch too), groups, sets, greedy, lazy, bounded and possessive
// repeats, assertions (\b \B ^ $ \A \z \Z), \K, look-ahead and look-behind,
// back references, case toggles and comments, and the shapes where the file
// search once parted from the engine, so that every prefilter mode is taken
// often. File contents hold NUL, CR, LF and high bytes.
class Generator {
public:
  explicit Generator(std::uint32_t seed) : random_(seed) {}
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
  bool OneIn(int n) { return Pick(n) == 0; }

  // Never a comment right after a possessive repeat: the 1.74 parser does
  // not return from some of those (PossessiveThenComment makes them).
  std::string Expression() {
    static const char* const shapes[] = {"[^\\n]{0,4}a_", "ab\\K",        "\\bab",    "b+b+\\Ab", "[^\\n]*ab\\b",
                                         "[^\\n]{0,4}ab", "a_\\K",        "(a|b)\\K_", "[ab]+b\\b", "[^\\n]*?_a",
                                         "\\w{2}+a",       "[^\\n ]{1,3}?b"};
    const int kind = Pick(10);
    if (kind == 0) return shapes[Pick(sizeof shapes / sizeof shapes[0])];
    if (kind == 1) {
      std::string e = Run();
      while (OneIn(2)) e += "|" + Run();
      return e;
    }
    groups_ = 0;
    return Alternation(0);
  }

  // An expression with one or two comments right after a possessive repeat,
  // followed by what makes the 1.74 parser loop: a character, a set, an
  // assertion, an alternation or the end of a group.
  std::string PossessiveThenComment() {
    static const char* const repeats[] = {"++", "*+", "?+", "{2}+", "{0,4}+", "{1,3}?+"};
    static const char* const comments[] = {"(?#)", "(?#note)", "(?#a+b)"};
    static const char* const next[] = {"b", "a", "[ab]", "\\b", "$", "|b", ".", "_"};
    groups_ = 0;
    std::string e = OneIn(2) ? std::string() : Sequence(1);
    e += Literal() + repeats[Pick(sizeof repeats / sizeof repeats[0])];
    for (int n = 1 + Pick(2); n > 0; --n) e += comments[Pick(sizeof comments / sizeof comments[0])];
    e += next[Pick(sizeof next / sizeof next[0])];
    if (OneIn(2)) e += Sequence(1);
    return OneIn(4) ? "(" + e + ")x?" : e;
  }

  // Up to max bytes; runs of one byte now and then.
  std::string Text(std::size_t max = 300) {
    static const char alphabet[] = "aaaabbb__xyAB W0\n\n\r\0\xe9\xff-";
    std::string t(static_cast<std::size_t>(Pick(static_cast<int>(max) + 1)), ' ');
    const char run = alphabet[Pick(sizeof alphabet - 1)];
    const bool runs = OneIn(6);
    for (char& c : t) c = runs && !OneIn(8) ? run : alphabet[Pick(sizeof alphabet - 1)];
    return t;
  }

  // A few of the 13 members at a time.
  std::uint32_t Members() {
    std::uint32_t members = 0;
    for (int n = Pick(3); n > 0; --n) members |= 1u << Pick(13);
    if (OneIn(4)) members |= 1u << RC::MatchShortest;
    return members;
  }

  // A tree of one to six files in up to two levels of sub-folders; with big,
  // one more file of a size around the file reader's first buffer (256 KiB).
  Case Next(bool big = false, bool possessiveComment = false) {
    Case c;
    do c.expression = possessiveComment ? PossessiveThenComment() : Expression();
    while (big && !Sparse(c.expression));
    c.icase = OneIn(3);
    c.model = Pick(3);
    c.members = Members();
    const auto& formats = Formats();
    do c.format = formats[static_cast<std::size_t>(Pick(static_cast<int>(formats.size())))];
    while (c.format.empty());
    static const char* const names[] = {"a", "b.txt", ".h", "c d", "\xe9", "s/a", "s/e.txt", "s/t/f", "t/g"};
    const int files = 1 + Pick(6);
    std::set<std::string> used;
    for (int i = 0; i < files; ++i) {
      const std::string name = names[Pick(sizeof names / sizeof names[0])];
      if (!used.insert(name).second) continue;
      c.files.push_back({name, OneIn(20) ? std::string() : Text()});
    }
    if (big) {
      // Random text at the start, across the first buffer's end and at the
      // end; between them a filler in which the expression finds nothing.
      static const std::size_t sizes[] = {(256u << 10) - 1, 256u << 10, (256u << 10) + 1, (256u << 10) + 300};
      std::string bytes;
      const std::size_t size = sizes[Pick(4)];
      while (bytes.size() < size) bytes += Filler();
      bytes.resize(size);
      for (std::size_t at : {std::size_t(0), (std::size_t(256) << 10) - 150, size - 300}) {
        const std::string t = Text();
        bytes.replace(at, std::min(t.size(), size - at), t, 0, size - at);
      }
      c.files.push_back({"big", bytes});
    }
    return c;
  }

private:
  static const std::string& Filler() {
    static const std::string filler = "- -\n-- \n";
    return filler;
  }

  // Whether matches of e are few in a big file: it cannot match empty and
  // finds nothing in the filler, with or without case.
  static bool Sparse(const std::string& e) {
    boost::regex r;
    if (!Compile(r, e, true) || r.can_be_null()) return false;
    const std::string sample = Filler() + Filler() + Filler();
    try {
      return !boost::regex_search(sample, r);
    } catch (const std::runtime_error&) {
      return false;
    }
  }

  std::string Alternation(int depth) {
    std::string e = Sequence(depth);
    while (OneIn(4)) e += "|" + Sequence(depth);
    if (OneIn(12)) e = OneIn(2) ? e + "|" : "|" + e;  // an empty branch
    return e;
  }

  std::string Sequence(int depth) {
    static const char* const before[] = {"^", "\\A", "\\b", "\\B", "(?<=a)", "(?<![ab])", "(?<=_\\n)", "\\`"};
    static const char* const after[] = {"$", "\\z", "\\Z", "\\b", "\\B", "\\K", "(?=b)", "(?!a)", "\\'"};
    std::string s;
    if (OneIn(5)) s += before[Pick(sizeof before / sizeof before[0])];
    bool possessive = false;
    for (int n = 1 + Pick(4); n > 0; --n) s += Piece(depth, possessive);
    if (OneIn(5)) s += after[Pick(sizeof after / sizeof after[0])];
    return s;
  }

  // One atom with its repeat; possessive tells whether the piece before
  // ended in a possessive repeat, and whether this one does.
  std::string Piece(int depth, bool& possessive) {
    const int kind = Pick(40);
    if (kind < 2 && !possessive) {
      possessive = false;
      return OneIn(2) ? "(?#)" : "(?#c)";
    }
    possessive = false;
    if (kind < 4) return OneIn(2) ? "(?i)" : "(?-i)";
    if (kind < 5) return "\\K";
    if (kind < 7 && groups_ > 0) return "\\" + std::to_string(1 + Pick(groups_));
    if (kind < 9) {
      static const char* const looks[] = {"(?=a)", "(?!b)", "(?=[ab]_)", "(?<=b)", "(?<!_)", "(?<=\\n)"};
      return looks[Pick(sizeof looks / sizeof looks[0])];
    }
    std::string a = Atom(depth);
    if (OneIn(3)) {
      static const char* const repeats[] = {"+", "*", "?", "{0,4}", "{2}", "{1,3}", "{2,}"};
      a += repeats[Pick(sizeof repeats / sizeof repeats[0])];
      const int mode = Pick(10);
      if (mode < 2 || mode == 3) a += "?";  // lazy
      if (mode == 2 || mode == 3) {
        a += "+";
        possessive = true;
      }
    }
    return a;
  }

  std::string Atom(int depth) {
    if (depth < 2 && OneIn(7)) {
      static const char* const opens[] = {"(", "(", "(?:", "(?i:", "(?-i:", "(?>"};
      const char* open = opens[Pick(sizeof opens / sizeof opens[0])];
      if (open[1] == '\0') ++groups_;
      return open + Alternation(depth + 1) + ")";
    }
    if (OneIn(2)) return Literal();
    static const char* const sets[] = {"[ab]",       "[^a]",     "[^\\n]", "[A-Z]",  "[a-z_]", "[\\x00-\\x1f]", ".",
                                       "[[:alpha:]]", "\\w",      "\\W",    "\\s",    "\\d",    "[^\\n ]",       "[\\xe9b]",
                                       "[^\\r\\n]",  "[_[:digit:]]"};
    return sets[Pick(sizeof sets / sizeof sets[0])];
  }

  std::string Literal() {
    static const char* const literals[] = {"a", "b", "_", "x", "A", "W0", "ab", "a_", "\\n", "\\r", "\\x00", "\\xe9",
                                           "\\xff", " ", "-", "bW"};
    return literals[Pick(sizeof literals / sizeof literals[0])];
  }

  // A fixed run of bytes and byte sets.
  std::string Run() {
    static const char* const parts[] = {"a", "b", "_", "W0", "[ab]", "x", "\\n", "\\x00", "[^a]", "\\xe9", "A"};
    std::string r;
    for (int n = 1 + Pick(3); n > 0; --n) r += parts[Pick(sizeof parts / sizeof parts[0])];
    return r;
  }

  std::mt19937 random_;
  int groups_ = 0;  // groups opened so far: the back references that may follow
};

}  // namespace FileSearchComparison
