#include "Nls.h"

#include "CodePage.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <wchar.h>
#include <wctype.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace {

struct UserLocale {
  locale_t loc = static_cast<locale_t>(0);
  LCID lcid = LOCALE_INVARIANT;
  UserLocale() = default;
  UserLocale(const UserLocale&) = delete;
  UserLocale& operator=(const UserLocale&) = delete;
  ~UserLocale() {
    if (loc) freelocale(loc);
  }
};

struct LanguageNumber {
  const char* language;  // ISO 639 code, as LC_ADDRESS gives it
  const char* country;   // ISO 3166 code; null for the language's default
  LCID lcid;
};

// Countries with their own number first, then each language's default.
const LanguageNumber kNumbers[] = {
    {"zh", "TW", 0x0404}, {"zh", "CN", 0x0804}, {"zh", "HK", 0x0C04}, {"zh", "SG", 0x1004},
    {"en", "GB", 0x0809}, {"en", "AU", 0x0C09}, {"en", "CA", 0x1009}, {"en", "NZ", 0x1409},
    {"en", "IE", 0x1809}, {"pt", "PT", 0x0816}, {"fr", "BE", 0x080C}, {"fr", "CA", 0x0C0C},
    {"fr", "CH", 0x100C}, {"de", "CH", 0x0807}, {"de", "AT", 0x0C07}, {"es", "MX", 0x080A},
    {"es", "ES", 0x0C0A}, {"nl", "BE", 0x0813}, {"sv", "FI", 0x081D}, {"it", "CH", 0x0810},
    {"ar", nullptr, 0x0401}, {"bg", nullptr, 0x0402}, {"ca", nullptr, 0x0403}, {"zh", nullptr, 0x0804},
    {"cs", nullptr, 0x0405}, {"da", nullptr, 0x0406}, {"de", nullptr, 0x0407}, {"el", nullptr, 0x0408},
    {"en", nullptr, 0x0409}, {"es", nullptr, 0x0C0A}, {"fi", nullptr, 0x040B}, {"fr", nullptr, 0x040C},
    {"he", nullptr, 0x040D}, {"hu", nullptr, 0x040E}, {"is", nullptr, 0x040F}, {"it", nullptr, 0x0410},
    {"ja", nullptr, 0x0411}, {"ko", nullptr, 0x0412}, {"nl", nullptr, 0x0413}, {"nb", nullptr, 0x0414},
    {"no", nullptr, 0x0414}, {"pl", nullptr, 0x0415}, {"pt", nullptr, 0x0416}, {"ro", nullptr, 0x0418},
    {"ru", nullptr, 0x0419}, {"hr", nullptr, 0x041A}, {"sk", nullptr, 0x041B}, {"sv", nullptr, 0x041D},
    {"th", nullptr, 0x041E}, {"tr", nullptr, 0x041F}, {"uk", nullptr, 0x0422}, {"vi", nullptr, 0x042A},
};

LCID NumberOf(const std::string& language, const std::string& country) {
  if (language.empty()) return LOCALE_INVARIANT;
  for (const auto& n : kNumbers)
    if (language == n.language && (!n.country || country == n.country)) return n.lcid;
  return LOCALE_CUSTOM_DEFAULT;
}

// Category by category, so that one category naming a locale the machine
// lacks leaves that category at C instead of losing the whole locale.
std::shared_ptr<UserLocale> Open(const std::string& name) {
  auto user = std::make_shared<UserLocale>();
  user->loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  if (!user->loc) return user;
  for (int mask : {LC_CTYPE_MASK, LC_COLLATE_MASK, LC_ADDRESS_MASK}) {
    locale_t next = newlocale(mask, name.c_str(), user->loc);
    if (next) user->loc = next;
  }
  user->lcid = NumberOf(nl_langinfo_l(_NL_ADDRESS_LANG_AB, user->loc),
                        nl_langinfo_l(_NL_ADDRESS_COUNTRY_AB2, user->loc));
  return user;
}

std::mutex localeMutex;
std::shared_ptr<UserLocale> current;
std::string testName;

std::shared_ptr<UserLocale> User() {
  std::lock_guard<std::mutex> lock(localeMutex);
  if (!current) current = Open(testName);
  return current;
}

// The user's locale, or null for an LCID that names another one.
std::shared_ptr<UserLocale> UserFor(LCID lcid) {
  auto user = User();
  if (!user->loc) return nullptr;
  if (lcid == LOCALE_USER_DEFAULT || lcid == LOCALE_SYSTEM_DEFAULT || lcid == LOCALE_NEUTRAL || lcid == user->lcid)
    return user;
  return nullptr;
}

// Locale data is stored in the locale's own character set.
std::string ToUtf8(const char* text, const char* codeset) {
  const std::string in = text ? text : "";
  if (in.empty() || !codeset || !*codeset) return in;
  iconv_t cd = iconv_open("UTF-8", codeset);
  if (cd == reinterpret_cast<iconv_t>(-1)) return in;
  std::string out(in.size() * 4 + 4, '\0');
  char* src = const_cast<char*>(in.data());
  std::size_t srcLeft = in.size();
  char* dst = &out[0];
  std::size_t dstLeft = out.size();
  const std::size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
  iconv_close(cd);
  if (r == static_cast<std::size_t>(-1)) return std::string();
  out.resize(out.size() - dstLeft);
  return out;
}

// Output of the *A calls: with size 0 the size needed, else the text or 0.
int CopyOut(const std::string& text, LPSTR dest, int size) {
  const int needed = static_cast<int>(text.size());
  if (size == 0) return needed;
  if (!dest || size < needed) return 0;
  std::memcpy(dest, text.data(), text.size());
  return needed;
}

bool IsEscape(char32_t c) { return c >= 0xDC80 && c <= 0xDCFF; }

std::u32string CodePoints(const std::u16string& w) {
  std::u32string out;
  out.reserve(w.size());
  for (std::size_t i = 0; i < w.size(); ++i) {
    char32_t c = w[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < w.size() && w[i + 1] >= 0xDC00 && w[i + 1] <= 0xDFFF)
      c = 0x10000 + ((c - 0xD800) << 10) + (w[++i] - 0xDC00);
    out += c;
  }
  return out;
}

std::u16string Utf16(const std::u32string& s) {
  std::u16string out;
  out.reserve(s.size());
  for (char32_t c : s) {
    if (c < 0x10000) {
      out += static_cast<char16_t>(c);
    } else {
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  }
  return out;
}

WORD Ctype1(wint_t c, locale_t loc) {
  WORD m = C1_DEFINED;
  if (iswupper_l(c, loc)) m |= C1_UPPER;
  if (iswlower_l(c, loc)) m |= C1_LOWER;
  if (iswdigit_l(c, loc)) m |= C1_DIGIT;
  if (iswspace_l(c, loc)) m |= C1_SPACE;
  if (iswpunct_l(c, loc)) m |= C1_PUNCT;
  if (iswcntrl_l(c, loc)) m |= C1_CNTRL;
  if (iswblank_l(c, loc)) m |= C1_BLANK;
  if (iswxdigit_l(c, loc)) m |= C1_XDIGIT;
  if (iswalpha_l(c, loc)) m |= C1_ALPHA;
  return m;
}

// One weight of glibc's wide sort key as bytes whose byte order is the
// weights' numeric order: the UTF-8 scheme, extended past 21 bits. The level
// separator (weight 1) becomes the single byte 0x01 and no other weight
// produces a 0x00 or 0x01 byte.
void AppendWeight(std::string& out, std::uint32_t v) {
  int extra;
  unsigned char lead;
  if (v < 0x80) { out += static_cast<char>(v); return; }
  if (v < 0x800) { extra = 1; lead = 0xC0; }
  else if (v < 0x10000) { extra = 2; lead = 0xE0; }
  else if (v < 0x200000) { extra = 3; lead = 0xF0; }
  else if (v < 0x4000000) { extra = 4; lead = 0xF8; }
  else if (v < 0x80000000u) { extra = 5; lead = 0xFC; }
  else { extra = 6; lead = 0xFE; }
  out += static_cast<char>(lead | (extra < 6 ? (v >> (6 * extra)) : 0));
  for (int k = extra - 1; k >= 0; --k) out += static_cast<char>(0x80 | ((v >> (6 * k)) & 0x3F));
}

// A collation without rules (C, POSIX, C.UTF-8) orders by code point alone:
// glibc's key is then the code points, on one level.
bool HasRules(locale_t loc) {
  // A word item: its value is the pointer's low 32 bits.
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(nl_langinfo_l(_NL_COLLATE_NRULES, loc))) != 0;
}

// A key of the shape Windows gives every text, for a collation without
// rules: the code points with case ignored, 0x01, then one case weight per
// character (2 none or lower, 3 upper), so that the primary weights tell
// "a" from "b" but not from "A", and the whole key orders a < A < b.
void CaseLevelKey(const std::u32string& points, locale_t loc, std::string& key) {
  key.clear();
  // One more than the code point: no weight gives the byte 0x01 (U+0001 included).
  for (char32_t c : points) AppendWeight(key, static_cast<std::uint32_t>(towlower_l(static_cast<wint_t>(c), loc)) + 1);
  key += '\x01';
  for (char32_t c : points)
    key += static_cast<wint_t>(c) != towlower_l(static_cast<wint_t>(c), loc) ? '\x03' : '\x02';
}

bool SortKey(const std::string& text, locale_t loc, std::string& key) {
  const std::u32string points = CodePoints(Win32Layer::AnsiToWide(text));
  if (!HasRules(loc)) {
    CaseLevelKey(points, loc, key);
    return true;
  }
  std::wstring wide(points.begin(), points.end());
  errno = 0;
  const std::size_t n = wcsxfrm_l(nullptr, wide.c_str(), 0, loc);
  if (errno != 0) return false;
  std::vector<wchar_t> weights(n + 1);
  if (wcsxfrm_l(weights.data(), wide.c_str(), n + 1, loc) != n || errno != 0) return false;
  key.clear();
  for (std::size_t i = 0; i < n; ++i) AppendWeight(key, static_cast<std::uint32_t>(weights[i]));
  return true;
}

}  // namespace

LCID GetUserDefaultLCID() { return User()->lcid; }

int GetLocaleInfoA(LCID Locale, LCTYPE LCType, LPSTR lpLCData, int cchData) {
  auto user = UserFor(Locale);
  if (!user || cchData < 0) return 0;
  nl_item item;
  if (LCType == LOCALE_SNATIVELANGNAME) item = _NL_ADDRESS_LANG_NAME;
  else if (LCType == LOCALE_SNATIVECTRYNAME) item = _NL_ADDRESS_COUNTRY_NAME;
  else return 0;
  const std::string utf8 = ToUtf8(nl_langinfo_l(item, user->loc), nl_langinfo_l(_NL_ADDRESS_CODESET, user->loc));
  std::string text = Win32Layer::Utf8ToAnsi(utf8);
  text += '\0';
  return CopyOut(text, lpLCData, cchData);
}

BOOL GetStringTypeA(LCID Locale, DWORD dwInfoType, LPCSTR lpSrcStr, int cchSrc, LPWORD lpCharType) {
  auto user = UserFor(Locale);
  if (!user || dwInfoType != CT_CTYPE1 || !lpSrcStr || !lpCharType || cchSrc == 0 || cchSrc < -1) return FALSE;
  const std::size_t n = cchSrc == -1 ? std::strlen(lpSrcStr) + 1 : static_cast<std::size_t>(cchSrc);
  // Each of the 256 byte values is classified once.
  WORD byByte[256];
  bool known[256] = {};
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char b = static_cast<unsigned char>(lpSrcStr[i]);
    if (!known[b]) {
      const std::u16string w = Win32Layer::AnsiToWide(std::string(1, static_cast<char>(b)));
      byByte[b] = (w.size() == 1 && !IsEscape(w[0])) ? Ctype1(static_cast<wint_t>(w[0]), user->loc) : 0;
      known[b] = true;
    }
    lpCharType[i] = byByte[b];
  }
  return TRUE;
}

int LCMapStringA(LCID Locale, DWORD dwMapFlags, LPCSTR lpSrcStr, int cchSrc, LPSTR lpDestStr, int cchDest) {
  auto user = UserFor(Locale);
  if (!user || !lpSrcStr || cchSrc == 0 || cchSrc < -1 || cchDest < 0) return 0;
  const std::size_t n = cchSrc == -1 ? std::strlen(lpSrcStr) + 1 : static_cast<std::size_t>(cchSrc);
  const std::string source(lpSrcStr, n);
  if (dwMapFlags == LCMAP_LOWERCASE) {
    std::u32string points = CodePoints(Win32Layer::AnsiToWide(source));
    for (char32_t& c : points)
      if (!IsEscape(c)) c = static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), user->loc));
    return CopyOut(Win32Layer::WideToAnsi(Utf16(points)), lpDestStr, cchDest);
  }
  if (dwMapFlags == LCMAP_SORTKEY) {
    std::string key;
    if (!SortKey(source.substr(0, source.find('\0')), user->loc, key)) return 0;
    key += '\0';
    return CopyOut(key, lpDestStr, cchDest);
  }
  return 0;
}

void Win32Layer::SetUserLocaleForTesting(const std::string& posixName) {
  std::lock_guard<std::mutex> lock(localeMutex);
  testName = posixName;
  current.reset();
}
