/*
 * Checks how the platform layer picks and uses its ANSI code page: code-set names map to a Windows
 * page number and a canonical name, conversions between that page, UTF-8 and UTF-16 give back
 * every byte string, and with no page set the page follows LC_ALL. Each case sets its page through
 * a PageGuard, which hands the page back to the environment when the case ends.
 */
#include <windows.h>
#include "locale_guards.h"

#include <gtest/gtest.h>

TEST(CodePage, NamesMapToWindowsNumbers) {
  struct Case { const char* codeset; UINT number; const char* name; };
  // ANSI_X3.4-1968 is taken as UTF-8, and ISO-8859-1 keeps its own name while GetACP reports 0 for
  // it.
  const Case cases[] = {{"UTF-8", 65001, "UTF-8"}, {"utf8", 65001, "UTF-8"}, {"ANSI_X3.4-1968", 65001, "UTF-8"},
                        {"EUC-KR", 949, "CP949"}, {"CP949", 949, "CP949"}, {"UHC", 949, "CP949"},
                        {"ISO-8859-1", 0, "ISO-8859-1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.codeset);
    PageGuard page(c.codeset);
    EXPECT_EQ(GetACP(), c.number);
    EXPECT_EQ(Win32Layer::AnsiCodePageName(), c.name);
  }
}

TEST(CodePage, DecodingIsLosslessForEveryByteSequence) {
  std::string bytes;
  // All 256 byte values, then the malformed sequences, must come back unchanged after a trip
  // through wide text.
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  bytes += "\xed\xa0\x80\xc0\xaf\xf4\x90\x80\x80\xe2\x82";  // surrogate, overlong, too large, cut short
  for (const char* name : {"UTF-8", "CP949", "ISO-8859-1"}) {
    SCOPED_TRACE(name);
    PageGuard page(name);
    EXPECT_EQ(Win32Layer::WideToAnsi(Win32Layer::AnsiToWide(bytes)), bytes);
  }
}

TEST(CodePage, KoreanTextUnderBothPages) {
  const std::string utf8 = "\xea\xb5\xb4\xeb\xa6\xbc";  // 굴림
  const std::string cp949 = "\xb1\xbc\xb8\xb2";
  {
    PageGuard page("CP949");
    EXPECT_EQ(Win32Layer::Utf8ToAnsi(utf8), cp949);
    EXPECT_EQ(Win32Layer::AnsiToUtf8(cp949), utf8);
    EXPECT_EQ(Win32Layer::AnsiToWide(cp949), u"\uad74\ub9bc");
    EXPECT_EQ(Win32Layer::WideToAnsi(u"\u00e9"), "?");  // not in the code page
  }
  PageGuard page("UTF-8");
  EXPECT_EQ(Win32Layer::Utf8ToAnsi(utf8), utf8);
  EXPECT_EQ(Win32Layer::AnsiToWide(utf8), u"\uad74\ub9bc");
}

TEST(CodePage, TakenFromTheUsersLocale) {
  struct Case { const char* locale; UINT number; };
  const Case cases[] = {{"ko_KR.EUC-KR", 949}, {"ko_KR.UTF-8", 65001}, {"C", 65001}, {"POSIX", 65001}};
  const char* saved = getenv("LC_ALL");
  const std::string keep = saved ? saved : "";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    setenv("LC_ALL", c.locale, 1);
    // An empty name drops the test page, so GetACP works the page out again from the LC_ALL just
    // set.
    Win32Layer::SetAnsiCodePageForTesting("");
    EXPECT_EQ(GetACP(), c.number);
  }
  // LC_ALL and the page are put back so that later tests see the real environment.
  if (saved) setenv("LC_ALL", keep.c_str(), 1); else unsetenv("LC_ALL");
  Win32Layer::SetAnsiCodePageForTesting("");
}
