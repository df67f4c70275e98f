/*
 * Checks the locale functions of the Windows API layer against the locale and code page set for
 * each case. UserLocaleGuard takes a locale name and PageGuard a code page name, and each test
 * builds them before calling GetUserDefaultLCID, GetLocaleInfoA, GetStringTypeA or LCMapStringA.
 * Info and SortKey use the two calls these functions need: one with no buffer to learn the size,
 * then one that fills a buffer of that size. Sort keys are checked against strcoll_l for locales
 * with collation rules, and against a fixed layout for those without.
 */
#include <windows.h>
#include "locale_guards.h"

#include <gtest/gtest.h>

#include <locale.h>

#include <cstring>
#include <string>
#include <vector>

namespace {


std::string Info(LCTYPE item) {
  // With no buffer the call returns the size including the final NUL; zero or less means the
  // request was refused, and "<failed>" then fails the comparison.
  const int size = GetLocaleInfoA(LOCALE_USER_DEFAULT, item, nullptr, 0);
  if (size <= 0) return "<failed>";
  std::vector<char> buffer(static_cast<std::size_t>(size));
  EXPECT_EQ(GetLocaleInfoA(LOCALE_USER_DEFAULT, item, buffer.data(), size), size);
  return std::string(buffer.data());
}

std::string SortKey(const std::string& text) {
  // Length -1 takes the text up to its NUL, so the key's size also counts a final NUL. That NUL is
  // checked and dropped so that keys compare as plain byte strings.
  const int size = LCMapStringA(GetUserDefaultLCID(), LCMAP_SORTKEY, text.c_str(), -1, nullptr, 0);
  EXPECT_GT(size, 0);
  std::vector<char> key(static_cast<std::size_t>(size));
  EXPECT_EQ(LCMapStringA(GetUserDefaultLCID(), LCMAP_SORTKEY, text.c_str(), -1, key.data(), size), size);
  EXPECT_EQ(key.back(), '\0');
  return std::string(key.data(), key.size() - 1);
}

int Sign(int v) { return (v > 0) - (v < 0); }

}  // namespace

TEST(NationalLanguage, LocaleNumberFromTheUsersLocale) {
  struct Case { const char* locale; LCID lcid; };
  // C and POSIX share LOCALE_INVARIANT, and both Korean locales give one number whatever their
  // encoding.
  const Case cases[] = {{"en_US.UTF-8", 0x0409}, {"ko_KR.UTF-8", 0x0412}, {"ko_KR.EUC-KR", 0x0412},
                        {"C", LOCALE_INVARIANT}, {"POSIX", LOCALE_INVARIANT}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    UserLocaleGuard user(c.locale);
    EXPECT_EQ(GetUserDefaultLCID(), c.lcid);
  }
}

TEST(NationalLanguage, NativeNamesInTheAnsiCodePage) {
  struct Case { const char* locale; const char* page; const char* language; const char* country; };
  // Names come out in the page set by PageGuard, not in the locale's own encoding: ko_KR.UTF-8
  // under CP949 gives the same bytes as ko_KR.EUC-KR, and C has empty names.
  const Case cases[] = {
      {"en_US.UTF-8", "UTF-8", "English", "United States"},
      {"ko_KR.UTF-8", "UTF-8", "\xed\x95\x9c\xea\xb5\xad\xec\x96\xb4", "\xeb\x8c\x80\xed\x95\x9c\xeb\xaf\xbc\xea\xb5\xad"},
      {"ko_KR.EUC-KR", "CP949", "\xc7\xd1\xb1\xb9\xbe\xee", "\xb4\xeb\xc7\xd1\xb9\xce\xb1\xb9"},
      {"ko_KR.UTF-8", "CP949", "\xc7\xd1\xb1\xb9\xbe\xee", "\xb4\xeb\xc7\xd1\xb9\xce\xb1\xb9"},
      {"C", "UTF-8", "", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + " in " + c.page);
    UserLocaleGuard user(c.locale);
    PageGuard page(c.page);
    EXPECT_EQ(Info(LOCALE_SNATIVELANGNAME), c.language);
    EXPECT_EQ(Info(LOCALE_SNATIVECTRYNAME), c.country);
  }
}

TEST(NationalLanguage, RefusesSmallBuffersOtherItemsAndOtherLocales) {
  UserLocaleGuard user("en_US.UTF-8");
  char buffer[8];
  EXPECT_EQ(GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SNATIVELANGNAME, buffer, 7), 0);  // "English" + NUL is 8
  EXPECT_EQ(GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SNATIVELANGNAME, buffer, 8), 8);
  // An item the layer does not serve is refused with 0.
  EXPECT_EQ(GetLocaleInfoA(GetUserDefaultLCID(), 0x1001, buffer, 8), 0);
  // A locale number other than the user's current one is refused here, and also by GetStringTypeA
  // and LCMapStringA below.
  EXPECT_EQ(GetLocaleInfoA(0x0412, LOCALE_SNATIVELANGNAME, buffer, 8), 0);
  WORD types[1];
  EXPECT_FALSE(GetStringTypeA(0x0412, CT_CTYPE1, "a", 1, types));
  EXPECT_EQ(LCMapStringA(0x0412, LCMAP_LOWERCASE, "A", 1, buffer, 8), 0);
}

TEST(NationalLanguage, CharacterTypesOfSingleBytes) {
  UserLocaleGuard user("en_US.UTF-8");
  struct Case { const char* page; unsigned char byte; WORD type; };
  const WORD D = C1_DEFINED;
  const Case cases[] = {
      {"UTF-8", 'A', D | C1_UPPER | C1_ALPHA | C1_XDIGIT}, {"UTF-8", 'g', D | C1_LOWER | C1_ALPHA},
      {"UTF-8", '7', D | C1_DIGIT | C1_XDIGIT}, {"UTF-8", ' ', D | C1_SPACE | C1_BLANK},
      {"UTF-8", '\t', D | C1_SPACE | C1_BLANK | C1_CNTRL}, {"UTF-8", '\n', D | C1_SPACE | C1_CNTRL},
      {"UTF-8", '!', D | C1_PUNCT}, {"UTF-8", '_', D | C1_PUNCT}, {"UTF-8", 0, D | C1_CNTRL},
      {"UTF-8", 0xE9, 0},   // only part of a character in UTF-8
      {"CP949", 0xB0, 0},   // a lead byte
      {"ISO-8859-1", 0xE9, D | C1_LOWER | C1_ALPHA}, {"ISO-8859-1", 0xC9, D | C1_UPPER | C1_ALPHA}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.page) + " byte " + std::to_string(c.byte));
    PageGuard page(c.page);
    // The 'a' after each byte shows that a partial or lead byte does not take the next byte with
    // it. Each entry of types starts at 0xFFFF, so an entry the call leaves unwritten fails.
    const char text[2] = {static_cast<char>(c.byte), 'a'};
    WORD types[2] = {0xFFFF, 0xFFFF};
    ASSERT_TRUE(GetStringTypeA(GetUserDefaultLCID(), CT_CTYPE1, text, 2, types));
    EXPECT_EQ(types[0], c.type);
    EXPECT_EQ(types[1], D | C1_LOWER | C1_ALPHA | C1_XDIGIT);
  }
}

TEST(NationalLanguage, LowerCaseInTheCodePage) {
  UserLocaleGuard user("en_US.UTF-8");
  struct Case { const char* page; std::string in, out; };
  // UTF-8 letters of several bytes are lowered too, and bytes that form no character are kept.
  // Under CP949 the double-byte character stays as it was while A is lowered.
  const Case cases[] = {{"UTF-8", "ABC xyz 123", "abc xyz 123"},
                        {"UTF-8", "\xc3\x89T\xc3\x89", "\xc3\xa9t\xc3\xa9"},  // ÉTÉ
                        {"UTF-8", "\xff\xfe", "\xff\xfe"},                  // no characters: kept
                        {"ISO-8859-1", "\xc9T\xc9", "\xe9t\xe9"},
                        {"CP949", "\xc7\xd1 A", "\xc7\xd1 a"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    PageGuard page(c.page);
    char out[32];
    // The length is given without a NUL, so n counts only the text bytes.
    const int n = LCMapStringA(GetUserDefaultLCID(), LCMAP_LOWERCASE, c.in.data(), static_cast<int>(c.in.size()), out, sizeof out);
    EXPECT_EQ(std::string(out, static_cast<std::size_t>(n)), c.out);
  }
  PageGuard page("UTF-8");
  char small[4];
  EXPECT_EQ(LCMapStringA(GetUserDefaultLCID(), LCMAP_LOWERCASE, "ABCD", -1, nullptr, 0), 5);  // with its NUL
  EXPECT_EQ(LCMapStringA(GetUserDefaultLCID(), LCMAP_LOWERCASE, "ABCD", -1, small, 4), 0);
}

TEST(NationalLanguage, SortKeysOrderAsTheLocaleCollates) {
  PageGuard page("UTF-8");
  const std::vector<std::string> words = {"a", "A", "b", "B", "ab", "a b", "a-b", "cote", "c\xc3\xb4te", "Z", "1", "", "\xea\xb0\x80", "\xeb\x82\x98"};
  for (const char* name : {"en_US.UTF-8", "ko_KR.UTF-8"}) {
    SCOPED_TRACE(name);
    UserLocaleGuard user(name);
    // A separate locale object lets strcoll_l collate by the same name without touching the
    // process's global locale; it is freed after the pairs.
    locale_t loc = newlocale(LC_ALL_MASK, name, static_cast<locale_t>(0));
    ASSERT_NE(loc, static_cast<locale_t>(0));
    for (const auto& x : words)
      for (const auto& y : words) {
        SCOPED_TRACE(x + " / " + y);
        // All 196 ordered pairs of the 14 words are compared in each locale, by sign alone.
        EXPECT_EQ(Sign(SortKey(x).compare(SortKey(y))), Sign(strcoll_l(x.c_str(), y.c_str(), loc)));
      }
    freelocale(loc);
  }
  // The two locales really differ: under ko_KR capitals sort before small letters.
  UserLocaleGuard korean("ko_KR.UTF-8");
  EXPECT_LT(SortKey("B"), SortKey("a"));
  UserLocaleGuard english("en_US.UTF-8");
  EXPECT_LT(SortKey("a"), SortKey("B"));
}

// Where glibc's collation orders by code point alone, on one level, the key
// is made as Windows makes it: case ignored first, then lower before upper.
TEST(NationalLanguage, SortKeysWithoutCollationRulesHaveACaseLevel) {
  PageGuard page("UTF-8");
  for (const char* name : {"C", "POSIX", "C.UTF-8"}) {
    SCOPED_TRACE(name);
    UserLocaleGuard user(name);
    // Primary weights come first, then the 0x01 separator, then one case weight per character.
    // Case therefore decides only when all primary weights agree.
    EXPECT_EQ(SortKey("aB"), std::string("\x62\x63\x01\x02\x03"));
    EXPECT_EQ(SortKey(""), "\x01");
    // U+0001 and every other weight stay clear of the separator and of 0.
    const std::string control = SortKey("\x01\xc3\xa9");
    // The separator is found at index 3, after the weights of both characters, so the weight of
    // U+0001 itself is not 0x01.
    EXPECT_EQ(control.find('\x01'), 1u + 2u);
    EXPECT_EQ(control.find('\0'), std::string::npos);
    // Case is ignored first, so "aA" and "Aa" fall between "aa" and "b"; only after that does
    // lower come before upper.
    const std::vector<std::string> ordered = {"", "_", "a", "A", "aa", "aA", "Aa", "b", "B", "ba", "\xc3\xa9"};
    for (std::size_t i = 0; i + 1 < ordered.size(); ++i)
      EXPECT_LT(SortKey(ordered[i]), SortKey(ordered[i + 1])) << ordered[i] << " / " << ordered[i + 1];
  }
}

TEST(NationalLanguage, SortKeysCarryThePrimaryWeightsFirst) {
  PageGuard page("UTF-8");
  UserLocaleGuard user("en_US.UTF-8");
  const std::string small = SortKey("a"), capital = SortKey("A");
  EXPECT_NE(small, capital);
  // The first 0x01 ends the primary part. "A" and "b" are one character long like "a", so their
  // primary parts end at the same place.
  const std::size_t cut = small.find('\x01');
  ASSERT_NE(cut, std::string::npos);
  ASSERT_GT(cut, 0u);
  EXPECT_EQ(small.substr(0, cut + 1), capital.substr(0, cut + 1));
  EXPECT_EQ(small.find('\0'), std::string::npos);
  EXPECT_NE(SortKey("b").substr(0, cut + 1), small.substr(0, cut + 1));
}
