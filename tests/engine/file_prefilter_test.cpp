// The file grep's fast paths against the engine's plain grep: random
// expressions over random texts, under all three models, must give the same
// matches (every sub-match's text and offset, the line) and the same find
// answer. The test also makes sure that each fast path was taken often.
#include "RegEx.hpp"
#include "file_prefilter.hpp"
#include "regex_mapping.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using RegexEngine::RegEx;
namespace flag = RegexEngine::flag;

struct Found {
  friend void PrintTo(const Found& f, std::ostream* os) {
    *os << "line " << f.line;
    for (const auto& g : f.groups) *os << " [" << g.first << "]@" << g.second;
  }
  std::vector<std::pair<std::string, std::uint32_t>> groups;
  std::uint32_t line;
  bool operator==(const Found& o) const { return groups == o.groups && line == o.line; }
};

std::vector<Found>* got = nullptr;

bool Collect(const char*, RegEx& e) {
  Found f;
  for (std::uint32_t i = 0; i < e.Marks(); ++i)
    f.groups.emplace_back(e.What(static_cast<std::int32_t>(i)), e.Position(static_cast<std::int32_t>(i)));
  f.line = e.Line();
  got->push_back(f);
  return true;
}

bool Any(const char*) { return true; }

template <class Regex>
std::vector<Found> Reference(const Regex& e, const std::string& text, std::uint32_t word, bool& found) {
  std::vector<Found> out;
  const char* base = text.data();
  const char* end = base + text.size();
  const auto flags = RegexEngine::match_flags(word);
  boost::regex_grep(
      [&](const boost::cmatch& m) {
        Found f;
        for (std::size_t i = 0; i < m.size(); ++i) {
          const auto& s = m[static_cast<int>(i)];
          f.groups.emplace_back(s.matched ? std::string(s.first, s.second) : std::string(),
                                s.matched ? static_cast<std::uint32_t>(s.first - base) : 0xFFFFFFFFu);
        }
        f.line = 1 + static_cast<std::uint32_t>(std::count(base, m[0].first, '\n'));
        out.push_back(f);
        return true;
      },
      base, end, e, flags);
  boost::cmatch m;
  found = boost::regex_search(base, end, m, e, flags);
  return out;
}

class Generator {
public:
  explicit Generator(unsigned seed) : random_(seed) {}
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

  std::string Text() {
    static const char alphabet[] = "aaab_xyAB\n \r";
    std::string t(static_cast<std::size_t>(1 + Pick(300)), ' ');
    for (char& c : t) c = alphabet[Pick(sizeof alphabet - 1)];
    return t;
  }
  std::string Expression(int depth = 0) {
    std::string e = Sequence(depth);
    while (Pick(4) == 0) e += "|" + Sequence(depth);
    return e;
  }

private:
  std::string Sequence(int depth) {
    std::string s;
    if (depth == 0 && Pick(8) == 0) s += Pick(2) ? "^" : "\\b";
    for (int n = 1 + Pick(4); n > 0; --n) s += Piece(depth);
    if (depth == 0 && Pick(8) == 0) s += Pick(2) ? "$" : "\\b";
    return s;
  }
  std::string Piece(int depth) {
    std::string a = Atom(depth);
    static const char* const quantifiers[] = {"+", "*", "?", "{1,2}", "+?"};
    if (Pick(4) == 0) a += quantifiers[Pick(5)];
    return a;
  }
  std::string Atom(int depth) {
    static const char* const atoms[] = {"a", "b", "_", "x", "y", "A", "ab", "\\n", "[ab]", "[^a]", "[A-Z]",
                                        "[a-z]", ".", "[[:alpha:]]", "\\w", "\\s"};
    if (depth < 2 && Pick(6) == 0) return (Pick(2) ? "(" : "(?:") + Expression(depth + 1) + ")";
    return atoms[Pick(sizeof atoms / sizeof atoms[0])];
  }
  std::mt19937 random_;
};

template <class Regex>
void Compare(int model, const std::string& pattern, bool icase, std::uint32_t word, const std::string& text,
             const std::string& path, int modes[3]) {
  Regex reference;
  std::uint32_t syntax = flag::normal | flag::use_except;
  if (icase) syntax |= flag::icase;
  try {
    reference.assign(pattern.c_str(), RegexEngine::syntax_flags(syntax));
  } catch (const boost::regex_error&) {
    return;
  }
  ++modes[RegexEngine::file_prefilter::of(reference, RegexEngine::match_flags(word)).mode()];
  bool expectedFound = false;
  std::vector<Found> expected;
  try {
    expected = Reference(reference, text, word, expectedFound);
  } catch (const std::runtime_error&) {
    return;  // too complex for the engine: nothing to compare
  }
  RegEx e;
  e.SetLocaleModel(model);
  e.SetExpression(pattern.c_str(), icase);
  std::vector<Found> matches;
  got = &matches;
  e.GrepFiles(&Collect, path.c_str(), false, word);
  got = nullptr;
  ASSERT_EQ(matches, expected) << "model " << model << " pattern " << pattern << " icase " << icase << " flags "
                               << word << " text [" << text << "]";
  EXPECT_EQ(e.FindFiles(&Any, path.c_str(), false, word), expectedFound ? 1u : 0u)
      << "model " << model << " pattern " << pattern;
}

TEST(FilePrefilter, FastPathsGiveTheEnginesMatches) {
  std::string dir = (std::filesystem::temp_directory_path() / "ardel-prefilter-XXXXXX").string();
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  const std::string path = dir + "/text";
  Generator g(20261216);
  const std::uint32_t flagChoices[] = {0,
                                       0,
                                       flag::match_not_bol,
                                       flag::match_not_eol | flag::match_not_bow,
                                       flag::match_not_dot_newline,
                                       flag::match_any,
                                       flag::match_not_null,
                                       flag::match_not_bob | flag::match_not_eow};
  int modes[3] = {0, 0, 0};
  RegexEngine::w32_regex_traits<char>::update();  // the tables the reference compiles with
  for (int round = 0; round < 300 && !HasFatalFailure(); ++round) {
    const std::string pattern = g.Expression();
    const bool icase = g.Pick(3) == 0;
    const std::uint32_t word = flagChoices[g.Pick(8)];
    for (int t = 0; t < 2; ++t) {
      const std::string text = g.Text();
      std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
      Compare<boost::regex>(0, pattern, icase, word, text, path, modes);
      Compare<boost::basic_regex<char, boost::c_regex_traits<char>>>(1, pattern, icase, word, text, path, modes);
      Compare<boost::basic_regex<char, RegexEngine::w32_regex_traits<char>>>(2, pattern, icase, word, text, path,
                                                                              modes);
    }
  }
  std::filesystem::remove_all(dir);
  // Each way was taken for a good share of the cases.
  const int all = modes[0] + modes[1] + modes[2];
  EXPECT_GT(modes[RegexEngine::file_prefilter::runs], all / 20);
  EXPECT_GT(modes[RegexEngine::file_prefilter::required], all / 20);
  RecordProperty("engine", modes[0]);
  RecordProperty("runs", modes[1]);
  RecordProperty("required", modes[2]);
}

}  // namespace
