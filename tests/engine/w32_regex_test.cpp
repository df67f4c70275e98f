/*
 * Compiles and runs whole expressions with the Win32 traits, comparing them with the engine's
 * default traits and with what the test catalogue DLLs make of escapes, class names, collating
 * names and error texts. Every test starts from the fixture's en_US.UTF-8 locale with no
 * catalogue. The fixture's Compile calls update before constructing, so a catalogue named with
 * set_message_catalogue takes effect at that next compile and not before. Later tests switch the
 * locale for each case, compile while another thread swaps catalogues, and check that the tables
 * of replaced catalogues are released while expressions compiled under them keep matching.
 */
#include "engine/w32_fixture.h"
#include "pe_writer.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

namespace rc = boost::regex_constants;

// Every sub-match of the first match as "position:length", or "none".
template <class Regex>
std::string Groups(const Regex& e, const std::string& text) {
  boost::match_results<std::string::const_iterator> m;
  // "none" when there is no match, so two expressions that both find nothing compare equal.
  if (!boost::regex_search(text, m, e)) return "none";
  std::string out;
  for (std::size_t i = 0; i < m.size(); ++i)
    out += m[i].matched ? std::to_string(m.position(i)) + ":" + std::to_string(m.length(i)) + " " : "- ";
  return out;
}

const std::string kKorean = "\xea\xb8\x80\xec\x9e\x90";  // 글자, the DLL's name for "alpha"

}  // namespace

TEST_F(W32TraitsTest, WithoutACatalogueMatchesAsTheEnginesDefaultTraits) {
  struct Case { const char* expression; rc::syntax_option_type flags; const char* text; };
  const rc::syntax_option_type perl = boost::regex::perl, icase = boost::regex::perl | boost::regex::icase;
  const rc::syntax_option_type extended = boost::regex::extended, basic = boost::regex::basic;
  const Case cases[] = {
      {"\\w+", perl, "  hello_world1 !"},      {"\\W+", perl, "ab -+ cd"},        {"\\s+", perl, "a \t\n b"},
      {"\\S+", perl, "   xyz "},               {"\\d{2,3}", perl, "a1234"},        {"\\D+", perl, "12ab34"},
      {"\\l+", perl, "ABcdE"},                 {"\\u+", perl, "abCDe"},            {"[[:alpha:]]+", perl, "12abc3"},
      {"[[:digit:][:space:]]+", perl, "x1 2 y"}, {"[[:upper:]][[:lower:]]+", perl, "a Hello"},
      {"[[:punct:]]+", perl, "ab!?,cd"},        {"[[:xdigit:]]+", perl, "xyzBEEF12g"}, {"[[:alnum:]_]+", perl, "-a_1-"},
      {"[[:word:]]+", perl, "--a_1--"},         {"[[:blank:]]+", perl, "a \t b"},   {"[[:cntrl:]]", perl, "ab\x01"},
      {"[a-f]+", perl, "xyzabcdefg"},           {"[^a-z]+", perl, "abcDEF1ghi"},    {"[\\d-]+", perl, "x1-2y"},
      {"(ab)\\1", perl, "abab"},                {"(a)(b)?c\\1", perl, "aca"},       {"(a|b)+\\1", perl, "abb"},
      {"\\bfoo\\b", perl, "afoo foo"},          {"\\Boo", perl, "foo"},             {"\\<x", perl, "ax x"},
      {"x\\>", perl, "xa x"},                   {"\\x41\\x{42}", perl, "zAB"},      {"\\0101", perl, "zA"},
      {"a\\tb\\nc", perl, "a\tb\nc"},           {"\\cA", perl, "x\x01"},            {"\\e", perl, "x\x1b"},
      {"\\Aab", perl, "abab"},                  {"ab\\z", perl, "abab"},            {"ab\\Z", perl, "abab\n"},
      {"\\Qa.b\\E", perl, "axb a.b"},           {"a{2}", perl, "aaa"},              {"a{2,}?", perl, "aaaa"},
      {"x*", perl, "xxy"},                      {"^b.", perl, "a\nbc"},             {"(?i)abc", perl, "xAbC"},
      {"abc", icase, "xABC"},                   {"[a-c]+", icase, "xBCA"},          {"\\w+", icase, "-Ab-"},
      {"[[:lower:]]+", icase, "ABC"},           {"(?<=a)b", perl, "cbab"},          {"(?<n>a)\\k<n>", perl, "aa"},
      {"[[.space.]]", perl, "a b"},             {"[[.hyphen.]]", perl, "a-b"},      {"\\pL+", perl, "12ab"},
      {"a\\Kb", perl, "ab"},                    {"a\\R", perl, "a\r\n"},            {"\\i", perl, "i"},
      {"[b-d]+", extended, "abcde"},            {"(a|b)+", extended, "cab"},        {"[[:alpha:]]\\{2\\}", basic, "1ab"},
      {"\\(a\\)\\1", basic, "aa"},              {"a+", basic, "a+"},
  };
  // Each row is built twice with the same flags, once per traits class, so any difference in the
  // printed groups comes from the traits alone.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expression);
    const W32Regex w32 = Compile(c.expression, c.flags);
    const boost::regex engine(c.expression, c.flags);
    // The text is streamed into the failure message next to the expression that SCOPED_TRACE
    // already names.
    EXPECT_EQ(Groups(w32, c.text), Groups(engine, c.text)) << c.text;
  }
}

TEST_F(W32TraitsTest, RejectsWhatTheEnginesDefaultTraitsReject) {
  // Each expression must be refused by both traits, covering an empty class name, an unknown class
  // or collating name, an unclosed group, a reversed bound and a trailing backslash.
  for (const char* expression : {"[[::]]", "[[:nope:]]", "a(", "[[.xy.]]", "a{3,2}", "\\"}) {
    SCOPED_TRACE(expression);
    EXPECT_THROW(Compile(expression), boost::regex_error);
    EXPECT_THROW(boost::regex(expression, boost::regex::perl), boost::regex_error);
  }
  EXPECT_THROW(Compile("[[:Alpha:]]"), boost::regex_error);  // class names are compared exactly
}

TEST_F(W32TraitsTest, LettersAndNamesOfTheCatalogueTakeEffectAtTheNextCompile) {
  // Only stored here; each Compile below runs update and loads the DLL.
  Traits::set_message_catalogue(TestDll("traits_texts"));
  struct Case { std::string expression, text, found; };
  const Case cases[] = {
      {"\\q+", "aq  b", "  "},                   // the space escape moved to q...
      {"\\s", "a s", "s"},                       // ...and \s is an s
      {"\\S+", " ab ", "ab"},
      {"[[:" + kKorean + ":]]+", "12ab3", "ab"},  // the localized class name
      {"[[:alpha:]]+", "-a1-", "a1"},             // id 300 names "alpha" the first class, alnum
      {"[[.ch.]]", "ch", "c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expression);
    EXPECT_EQ(Found(Compile(c.expression), c.text), c.found);
  }
  try {
    // The error must carry the catalogue's text for error_ctype. It is checked as a prefix of
    // what(), so the engine may append more after it.
    Compile("[[:nope:]]");
    FAIL() << "compiled";
  } catch (const boost::regex_error& e) {
    EXPECT_EQ(e.code(), rc::error_ctype);
    EXPECT_EQ(std::string(e.what()).rfind("DLL: invalid class", 0), 0u) << e.what();
  }
  // Clearing the name and compiling again brings back the built-in texts, so \s matches the space
  // again.
  Traits::set_message_catalogue("");
  EXPECT_EQ(Found(Compile("\\s"), "a s"), " ");
}

TEST_F(W32TraitsTest, ACompileWithALibraryThatCannotBeLoadedThrows) {
  W32Regex e = Compile("abc");
  // The path cannot be loaded. Inside the block the update throws runtime_error, so assign is
  // never reached.
  Traits::set_message_catalogue("/nonexistent/msgs.dll");
  EXPECT_THROW(
      {
        Traits::update();
        e.assign("x");
      },
      std::runtime_error);
  EXPECT_EQ(e.str(), "abc");  // the expression is untouched
  // The failed load throws only once, so this compile's update passes and the built-in \s applies
  // again.
  EXPECT_EQ(Found(Compile("\\s"), "a s"), " ");
}

TEST_F(W32TraitsTest, RangesAndEquivalenceClassesFollowTheLocalesCollation) {
  struct Case { const char* locale; const char* expression; rc::syntax_option_type flags; const char* text; bool found; };
  // Under extended and basic, ranges and [[=a=]] are decided by the locale's sort keys, so the
  // same range takes or refuses B depending on the locale.
  const Case cases[] = {
      {"en_US.UTF-8", "^[a-c]$", boost::regex::extended, "B", true},   // a < A < b < B < c
      {"ko_KR.UTF-8", "^[a-c]$", boost::regex::extended, "B", false},  // capitals sort first
      {"ko_KR.UTF-8", "^[A-c]$", boost::regex::extended, "Z", true},
      {"en_US.UTF-8", "^[a-c]$", boost::regex::perl, "B", false},      // no collation asked for
      {"en_US.UTF-8", "^[[=a=]]$", boost::regex::perl, "A", true},      // primary weights alone
      {"en_US.UTF-8", "^[[=a=]]$", boost::regex::perl, "b", false},
      {"ko_KR.UTF-8", "^[[=a=]]$", boost::regex::perl, "A", false},
      // Without collation rules the keys still have a level for case.
      {"C", "^[[=a=]]$", boost::regex::basic, "A", true},
      {"POSIX", "^[[=a=]]$", boost::regex::basic, "a", true},
      {"C", "^[[=a=]]$", boost::regex::basic, "b", false},
      {"C", "^[a-c]$", boost::regex::extended, "B", true},
      {"C", "^[a-c]$", boost::regex::extended, "D", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + " " + c.expression + " " + c.text);
    // Each row rebuilds the tables from its own locale before compiling.
    Locale(c.locale, "UTF-8");
    EXPECT_EQ(boost::regex_search(std::string(c.text), Compile(c.expression, c.flags)), c.found);
  }
}

TEST_F(W32TraitsTest, FormatsWithTheTraitsCaseMapping) {
  const W32Regex e = Compile("(\\w+) (\\w+)");
  EXPECT_EQ(boost::regex_replace(std::string("ab cd"), e, "\\u$1 \\U$2\\E!", boost::format_perl), "Ab CD!");
  EXPECT_EQ(boost::regex_replace(std::string("AB CD"), e, "\\l$1 \\L$2", boost::format_perl), "aB cd");
}

TEST_F(W32TraitsTest, ThreadsCompileAndMatchWhileTheCatalogueChanges) {
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  // Cycles through two DLLs and no catalogue, rebuilding the tables each time, until the workers
  // are done.
  std::thread changer([&] {
    const std::string names[] = {TestDll("traits_texts"), TestDll("traits_other"), ""};
    for (int i = 0; !stop; ++i) {
      Traits::set_message_catalogue(names[i % 3]);
      Traits::update();
    }
  });
  struct Case { const char* expression; rc::syntax_option_type flags; const char* text; const char* found; };
  // Every row expects the same result under all three catalogues, so any mismatch counts as an
  // error, whichever tables a compile happened to see.
  const Case cases[] = {{"\\d+", boost::regex::perl, "ab123c", "123"},
                        {"[[:digit:]]+x", boost::regex::perl, "a12x", "12x"},
                        {"(ab)\\1", boost::regex::perl, "xabab", "abab"},
                        {"B+", boost::regex::perl | boost::regex::icase, "abbc", "bb"},
                        {"[x-z]{2}", boost::regex::perl, "axyz", "xy"}};
  std::vector<std::thread> workers;
  // Four workers make 300 compiles each, cycling through the five rows.
  for (int t = 0; t < 4; ++t) {
    workers.emplace_back([&] {
      for (int i = 0; i < 300; ++i) {
        const Case& c = cases[i % 5];
        try {
          // A wrong result and an exception of any kind both count.
          if (Found(Compile(c.expression, c.flags), c.text) != c.found) ++wrong;
        } catch (const std::exception&) {
          ++wrong;
        }
      }
    });
  }
  for (auto& w : workers) w.join();
  // Stop is set only after every worker has joined, so the catalogue keeps changing for the whole
  // run.
  stop = true;
  changer.join();
  EXPECT_EQ(wrong, 0);
}

TEST_F(W32TraitsTest, TablesOfEarlierCataloguesAreFreed) {
  // Libraries that differ in one collating name: each rebuild makes tables of
  // its own, while expressions compiled under every one of them live on and
  // another thread keeps asking the traits.
  char pattern[] = "/tmp/ardel-catalogues-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string folder = pattern;
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  // Asks the static traits over and over while the main thread rebuilds, so reads happen during
  // every replacement of the tables.
  std::thread reader([&] {
    const std::string alpha = "alpha";
    while (!stop) {
      if (!Traits::is_class('a', C1_ALPHA) || Traits::translate('A', true) != 'a' ||
          Class(alpha) == 0 || Traits::toi('7') != 7)
        ++wrong;
    }
  });
  std::vector<W32Regex> kept;
  for (int k = 0; k < 40; ++k) {
    const std::string name = "n" + std::to_string(k);
    std::u16string text;
    // The name is widened byte by byte to UTF-16. For k = 3 the single string is "n3 x": it names
    // the collating element n3, and x, the word after it, is its value.
    for (char c : name + " x") text += static_cast<char16_t>(c);
    // PeWriter builds a DLL in memory that holds only string id 400, the text above.
    const PeWriter::Bytes dll = PeWriter::OneString(400, text);
    const std::string path = folder + "/" + name + ".dll";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(dll.data()), static_cast<std::streamsize>(dll.size()));
    Traits::set_message_catalogue(path);
    // The compile's update loads this round's DLL, so [[.nK.]]+ matches runs of x.
    kept.push_back(Compile("[[." + name + ".]]+"));
    // The library file is deleted straight away. Expressions kept from earlier rounds must still
    // match after their catalogue has been replaced and its file is gone.
    std::remove(path.c_str());
  }
  stop = true;
  reader.join();
  rmdir(folder.c_str());
  EXPECT_EQ(wrong, 0);
  // The current set, and at most the one this thread read last.
  EXPECT_LE(Traits::table_sets(), 2u);
  // Each kept expression still finds its element's value, so "axxb" gives "xx" under every one of
  // the 40 catalogues.
  for (const auto& e : kept) EXPECT_EQ(Found(e, "axxb"), "xx");
}
