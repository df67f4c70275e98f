/*
 * Calls the Win32 traits' static members directly: class lookup, syntax kinds, digit values,
 * collating names, error texts, case mapping and sort keys. These are checked with no catalogue,
 * under the test DLLs and under different user locales. The fixture resets the locale and
 * catalogue around each test. Storing a catalogue name changes nothing read through the traits
 * until update rebuilds the tables. Several tests pin this order down: before an update, after
 * one, after a failed load, and after the stored name's file is removed.
 */
#include "engine/w32_fixture.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace {

namespace detail = boost::BOOST_REGEX_DETAIL_NS;
namespace rc = boost::regex_constants;

bool Collate(const std::string& name, std::string& out) {
  // Returns whether the name was found. A test presets out, and its value shows that a failed
  // lookup leaves out untouched.
  return Traits::lookup_collatename(out, name.data(), name.data() + name.size());
}

const std::string kKorean = "\xea\xb8\x80\xec\x9e\x90";  // 글자, the DLL's name for "alpha"

}  // namespace

TEST_F(W32TraitsTest, WithoutACatalogueTheBuiltInTextsApply) {
  struct Case { const char* name; Traits::char_class_type mask; };
  // Names are compared exactly, so "Alpha", "" and the Korean name give 0 without a catalogue. W
  // and D give the same masks as w and d; whether a class is negated is decided elsewhere.
  const Case classes[] = {{"alpha", 0x100}, {"Alpha", 0}, {"alnum", 0x104}, {"word", 0x4104}, {"unicode", 0x8000},
                          {"print", 0x157}, {"", 0}, {"nope", 0}, {"w", 0x4104}, {"s", 0x8}, {"d", 0x4},
                          {"l", 0x2}, {"u", 0x1}, {"W", 0x4104}, {"D", 0x4}, {"h", 0}, {kKorean.c_str(), 0}};
  for (const auto& c : classes) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Class(c.name), c.mask);
  }
  // Codes 0 to 21 each fall back to the engine's own default text.
  for (unsigned e = 0; e <= 21; ++e) {
    SCOPED_TRACE(e);
    EXPECT_EQ(Traits::error_string(e), detail::get_default_error_string(static_cast<rc::error_type>(e)));
  }
  EXPECT_EQ(Traits::toi('0'), 0);
  // Single characters read as digits up to radix 16, so 'a' gives 10.
  EXPECT_EQ(Traits::toi('a'), 10);
}

TEST_F(W32TraitsTest, SyntaxMatchesTheEnginesDefaultsByMeaning) {
  for (int i = 0; i < 128; ++i) {
    const char c = static_cast<char>(i);
    SCOPED_TRACE(i);
    EXPECT_EQ(Traits::syntax_type(c), detail::get_default_syntax_type(c));
    const rc::escape_syntax_type engine = detail::get_default_escape_syntax_type(c);
    // The engine treats every other letter as a possible class escape; here
    // only the letters of the message texts' class kinds are.
    const bool classLetter = std::string("wWsSdDlLuU").find(c) != std::string::npos && c != 0;
    if ((engine == rc::escape_type_class || engine == rc::escape_type_not_class) && !classLetter)
      EXPECT_EQ(Traits::escape_syntax_type(c), 0);
    else
      EXPECT_EQ(Traits::escape_syntax_type(c), engine);
  }
  // Bytes above 127 have no syntax meaning and are never escapes.
  for (int i = 128; i < 256; ++i) {
    EXPECT_EQ(Traits::syntax_type(static_cast<char>(i)), 0) << i;
    EXPECT_EQ(Traits::escape_syntax_type(static_cast<char>(i)), 0) << i;
  }
}

TEST_F(W32TraitsTest, ClassesOfCharacters) {
  EXPECT_TRUE(Traits::is_class('_', Class("word")));
  // '_' belongs to word but not to alnum, the difference that word adds.
  EXPECT_FALSE(Traits::is_class('_', Class("alnum")));
  EXPECT_TRUE(Traits::is_class('7', Class("alnum")));
  EXPECT_TRUE(Traits::is_class(' ', Class("print")));
  // No single byte belongs to the unicode class.
  for (int i = 0; i < 256; ++i) EXPECT_FALSE(Traits::is_class(static_cast<char>(i), Class("unicode"))) << i;
  EXPECT_TRUE(Traits::is_separator('\n'));
  EXPECT_TRUE(Traits::is_separator('\r'));
  // Only \n and \r among these are line separators; \f is not.
  EXPECT_FALSE(Traits::is_separator('\f'));
  EXPECT_EQ(Traits::translate('A', true), 'a');
  EXPECT_EQ(Traits::translate('A', false), 'A');
  EXPECT_EQ(Traits::toupper('q'), 'Q');
  EXPECT_EQ(Traits::tolower('Q'), 'q');
}

// The built-in collating elements, and the names of the catalogue where one
// is in use: its entries come first, the built-in ones still serve the rest.
TEST_F(W32TraitsTest, CollatingNamesOfTheCatalogueComeBeforeTheBuiltInOnes) {
  struct Case { const char* catalogue; const char* name; bool found; std::string value; };
  const Case cases[] = {
      {"", "NUL", true, std::string(1, '\0')}, {"", "space", true, " "}, {"", "ae", true, "ae"},
      {"", "ch", true, "ch"}, {"", "x", true, "x"}, {"", "xy", false, "unchanged"},
      {"", "zero", true, "0"}, {"", "ten", false, "unchanged"},
      {"traits_texts", "ch", true, "c"},              // the DLL's entry wins over the built-in element
      {"traits_texts", "single", true, ""},           // a name without a value
      {"traits_texts", "extra", false, "unchanged"},  // the word after the value is ignored
      {"traits_texts", "never", false, "unchanged"},  // id 403 lies after the missing 402
      {"traits_texts", "NUL", true, std::string(1, '\0')}, {"traits_texts", "zero", true, "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (*c.catalogue ? std::string(" in ") + c.catalogue : ""));
    // Rebuild stores a different name first, so the tables are rebuilt even when a row repeats the
    // previous catalogue.
    Rebuild(*c.catalogue ? TestDll(c.catalogue) : "");
    // Preset so that a failed lookup shows "unchanged" instead of an empty string.
    std::string out = "unchanged";
    EXPECT_EQ(Collate(c.name, out), c.found);
    EXPECT_EQ(out, c.value);
  }
  // Still under the last rows' catalogue: the engine's form has nothing to use.
  EXPECT_EQ(Traits::lookup_collatename("single", "single" + 6), "");
}

TEST_F(W32TraitsTest, DigitValues) {
  struct Digit { char c; int value; };
  // Upper and lower case hex letters give the same value; a byte past 'f' or a space gives -1.
  for (const Digit& d : {Digit{'7', 7}, Digit{'B', 11}, Digit{'b', 11}, Digit{'g', -1}, Digit{' ', -1}}) {
    SCOPED_TRACE(d.c);
    EXPECT_EQ(Traits::toi(d.c), d.value);
  }
  struct Case { const char* text; int radix; boost::intmax_t value; std::size_t used; };
  const Case cases[] = {
      {"12a", 10, 12, 2},   {"377", -8, 255, 3},  // the last digit may pass the limit
      {"3777", -8, 255, 3}, {"ff", 16, 255, 2},     {"x1", 10, -1, 0}, {"", 10, -1, 0},
      {"18", 8, 1, 1},      // 8 is no octal digit
      {"4294967299", 10, 4294967299LL, 10},  // no wrap past 32 bits
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " radix " + std::to_string(c.radix));
    const char* first = c.text;
    EXPECT_EQ(Traits::toi(first, c.text + std::strlen(c.text), c.radix), c.value);
    EXPECT_EQ(static_cast<std::size_t>(first - c.text), c.used);
  }
}

TEST_F(W32TraitsTest, TheCatalogueTakesEffectAtTheNextUpdate) {
  Traits::set_message_catalogue(TestDll("traits_texts"));
  // The name is stored but nothing is loaded yet, so the DLL's class name is unknown.
  EXPECT_EQ(Class(kKorean), 0u);  // not before
  Traits::update();
  struct Case { std::string name; Traits::char_class_type mask; };
  // After the update, alpha gives alnum's mask and q gives the mask of s.
  const Case cases[] = {{kKorean, 0x100}, {"alpha", 0x104}, {"alnum", 0x104}, {"q", 0x8}, {"s", 0x8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Class(c.name), c.mask);
  }
  EXPECT_EQ(Traits::escape_syntax_type('q'), rc::escape_type_class);
  EXPECT_EQ(Traits::escape_syntax_type('s'), 0);  // the space escape moved to q
  EXPECT_EQ(Traits::syntax_type('$'), rc::syntax_caret);  // listed for kinds 3 and 4: the higher wins
  EXPECT_EQ(Traits::syntax_type('^'), rc::syntax_caret);
}

TEST_F(W32TraitsTest, ErrorTextsComeFromTheCatalogueInUse) {
  const std::string invalid = "\xec\x9e\x98\xeb\xaa\xbb\xeb\x90\x9c \xec\xa0\x95\xea\xb7\x9c\xec\x8b\x9d";  // 잘못된 정규식
  // Rebuild loads the catalogue now, so the texts below come from this DLL.
  Rebuild(TestDll("traits_texts"));
  EXPECT_EQ(Traits::error_string(2), invalid);
  EXPECT_EQ(Traits::error_string(4), "DLL: invalid class");
  EXPECT_EQ(Traits::error_string(17), detail::get_default_error_string(rc::error_empty));  // present but empty
  EXPECT_EQ(Traits::error_string(5), detail::get_default_error_string(rc::error_escape));  // missing
  // A second query of the missing text falls back the same way.
  EXPECT_EQ(Traits::error_string(5), detail::get_default_error_string(rc::error_escape));

  Traits::set_message_catalogue(TestDll("traits_other"));
  EXPECT_EQ(Traits::error_string(2), invalid);  // still cached until the rebuild
  Traits::update();
  EXPECT_EQ(Traits::error_string(2), "Other: invalid expression");
  // traits_other has no text for error 4, so the default applies, unlike traits_texts.
  EXPECT_EQ(Traits::error_string(4), detail::get_default_error_string(rc::error_ctype));
  EXPECT_EQ(Class(kKorean), 0u);
  // "letter" is traits_other's own name for the class that the Korean name gave under
  // traits_texts.
  EXPECT_EQ(Class("letter"), 0x100u);
  EXPECT_EQ(Class("s"), 0x8u);

  Traits::set_message_catalogue("");  // back to the built-in texts
  Traits::update();
  EXPECT_EQ(Traits::error_string(2), detail::get_default_error_string(rc::error_bad_pattern));
  // With the built-in texts back, the catalogue's class name is gone.
  EXPECT_EQ(Class("letter"), 0u);
}

TEST_F(W32TraitsTest, StoringTheStoredNameReArmsNothing) {
  char folder[] = "/tmp/ardel-traits-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string copy = std::string(folder) + "/copy.dll";
  {
    // Works on a copy, so deleting it leaves the shared test DLL in place.
    std::ifstream in(TestDll("traits_texts"), std::ios::binary);
    std::ofstream(copy, std::ios::binary) << in.rdbuf();
  }
  Rebuild(copy);
  // Storing the name already stored returns that name and does not request a new load. So after
  // the file is deleted, the update below throws nothing and keeps the loaded names.
  EXPECT_EQ(Traits::set_message_catalogue(copy), copy);
  std::remove(copy.c_str());
  rmdir(folder);
  EXPECT_NO_THROW(Traits::update());  // nothing to load again
  EXPECT_EQ(Class(kKorean), 0x100u);
  EXPECT_EQ(Traits::set_message_catalogue(""), copy);
  EXPECT_NO_THROW(Traits::update());
  // Clearing the name is a real change, so this update drops the DLL's class names.
  EXPECT_EQ(Class(kKorean), 0u);
}

TEST_F(W32TraitsTest, NamesOf260CharactersAreRefused) {
  const std::string fits(259, 'n'), tooLong(260, 'n');
  // The return is the previously stored name, "" from the fixture.
  EXPECT_EQ(Traits::set_message_catalogue(fits), "");
  // A 260-character name is refused, and the call returns the argument itself.
  EXPECT_EQ(Traits::set_message_catalogue(tooLong), tooLong);
  EXPECT_EQ(Traits::set_message_catalogue(""), fits);  // the 260 did not replace it
}

TEST_F(W32TraitsTest, ALibraryThatCannotBeLoadedThrowsOnce) {
  // A loaded catalogue first, so the failed load has names to release.
  Rebuild(TestDll("traits_texts"));
  Traits::set_message_catalogue("/nonexistent/msgs.dll");
  try {
    Traits::update();
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Unable to open dll: /nonexistent/msgs.dll");
  }
  EXPECT_EQ(Class(kKorean), 0u);                           // the DLL's names are released
  EXPECT_EQ(Traits::syntax_type('$'), rc::syntax_caret);    // the maps keep what they held
  EXPECT_EQ(Traits::error_string(2), detail::get_default_error_string(rc::error_bad_pattern));
  EXPECT_NO_THROW(Traits::update());  // until the name changes
}

TEST_F(W32TraitsTest, ClassesAndCaseFollowTheLocaleOfEachBuild) {
  // With the ISO-8859-1 code page, 0xE9 is a letter and 0xC9 lowers to it.
  Locale("en_US.UTF-8", "ISO-8859-1");
  EXPECT_TRUE(Traits::is_class('\xe9', Class("alpha")));
  EXPECT_EQ(Traits::translate('\xc9', true), '\xe9');
  EXPECT_EQ(Traits::toupper('\xe9'), '\xc9');
  // Only the locale changes; the tables stay as built until the next rebuild.
  Win32Layer::SetUserLocaleForTesting("C");
  EXPECT_TRUE(Traits::is_class('\xe9', Class("alpha")));  // until the next rebuild
  Rebuild(TestDll("traits_other"));
  // Rebuilt under "C": 0xE9 is no longer alpha and 0xC9 has no case mapping, but ASCII letters
  // still count.
  EXPECT_FALSE(Traits::is_class('\xe9', Class("alpha")));
  EXPECT_EQ(Traits::translate('\xc9', true), '\xc9');
  EXPECT_TRUE(Traits::is_class('e', Class("alpha")));
}

TEST_F(W32TraitsTest, SortKeysOfTheUsersLocale) {
  auto key = [](const std::string& s) { return Traits::transform(s.data(), s.data() + s.size()); };
  auto primary = [](const std::string& s) { return Traits::transform_primary(s.data(), s.data() + s.size()); };
  // In en_US lower case sorts before the next capital, and the full key keeps case apart.
  EXPECT_LT(key("a"), key("B"));
  EXPECT_NE(key("a"), key("A"));
  EXPECT_EQ(primary("a"), primary("A"));
  EXPECT_NE(primary("a"), primary("b"));
  // The primary key as built here ends in the byte 1.
  EXPECT_EQ(primary("a").back(), '\x01');
  Locale("ko_KR.UTF-8", "UTF-8");
  // Under ko_KR capitals sort first, so B comes before a.
  EXPECT_LT(key("B"), key("a"));
  EXPECT_EQ(primary("a"), key("a"));  // one level: no separator to cut at
}
