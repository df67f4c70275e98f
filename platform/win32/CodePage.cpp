/*
 * Converts the program's 8-bit text between the ANSI code page, UTF-8 and UTF-16. Current() works
 * out the page from the locale once, caches it under pageMutex and hands out copies. Each
 * conversion then takes either the hand-written UTF-8 path or an iconv path under the page's name.
 * Both paths turn undecodable bytes into U+DC80..U+DCFF escapes on the way in and back into the
 * same bytes on the way out.
 */
#include "CodePage.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace {

struct CodePage {
  std::string name;
  UINT number;  // 0 for a character set known only by its iconv name
};

// Windows' number of the Korean code page (a superset of EUC-KR).
constexpr UINT kCodePageKorean = 949;

// Canonical form for comparing character-set names: drops every '-' and '_' and upper-cases ASCII
// letters but keeps dots, so "utf-8" gives "UTF8" and "ANSI_X3.4-1968" gives "ANSIX3.41968".
std::string Normalise(std::string s) {
  std::string out;
  for (char c : s) {
    if (c == '-' || c == '_') continue;
    out += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  }
  return out;
}

// An empty name counts as UTF-8; an unrecognised name keeps its original spelling, not the
// normalised one, because iconv_open receives it later.
CodePage Classify(const std::string& codeset) {
  const std::string n = Normalise(codeset);
  if (n.empty() || n == "UTF8" || n == "ANSIX3.41968" || n == "ASCII" || n == "USASCII" || n == "POSIX" || n == "C")
    return {"UTF-8", CP_UTF8};
  if (n == "EUCKR" || n == "CP949" || n == "UHC" || n == "MS949") return {"CP949", kCodePageKorean};
  return {codeset, 0};
}

CodePage FromLocale() {
  locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (!loc) return {"UTF-8", CP_UTF8};
  // Copied into a std::string before freelocale, because the returned text belongs to the locale
  // object.
  const std::string codeset = nl_langinfo_l(CODESET, loc);
  freelocale(loc);
  return Classify(codeset);
}

std::mutex pageMutex;
CodePage* current = nullptr;

// The page is built on first use; returning a copy lets callers keep it after
// SetAnsiCodePageForTesting deletes the cached object.
CodePage Current() {
  std::lock_guard<std::mutex> lock(pageMutex);
  if (!current) current = new CodePage(FromLocale());
  return *current;
}

void AppendUtf16(std::u16string& out, char32_t c) {
  // Code points above U+FFFF become a pair, e.g. U+1F600 minus 0x10000 is 0xF600, giving 0xD83D
  // then 0xDE00.
  if (c < 0x10000) {
    out += static_cast<char16_t>(c);
  } else {
    c -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (c >> 10));
    out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
  }
}

// UTF-8 decoding by hand: the common case, and the escapes need byte control.
std::u16string DecodeUtf8(const std::string& s) {
  std::u16string out;
  out.reserve(s.size());
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char b = p[i];
    if (b < 0x80) {
      out += static_cast<char16_t>(b);
      ++i;
      continue;
    }
    int len = 0;
    char32_t c = 0, min = 0;
    if (b >= 0xC2 && b <= 0xDF) { len = 2; c = b & 0x1F; min = 0x80; }
    else if (b >= 0xE0 && b <= 0xEF) { len = 3; c = b & 0x0F; min = 0x800; }
    else if (b >= 0xF0 && b <= 0xF4) { len = 4; c = b & 0x07; min = 0x10000; }
    bool ok = len > 0 && i + len <= n;
    for (int k = 1; ok && k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) ok = false;
      else c = (c << 6) | (p[i + k] & 0x3F);
    }
    // min rejects overlong forms (0xE0 0x80 0x80 decodes to 0, below 0x800); surrogates and values
    // past U+10FFFF are rejected too.
    if (ok && (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) ok = false;
    // Only the lead byte is escaped and decoding resumes at the next byte, so a truncated
    // "\xE2\x82" becomes U+DCE2 then U+DC82.
    if (!ok) {
      out += static_cast<char16_t>(0xDC00 + b);
      ++i;
      continue;
    }
    AppendUtf16(out, c);
    i += static_cast<std::size_t>(len);
  }
  return out;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) out += static_cast<char>(c);
  else if (c < 0x800) { out += static_cast<char>(0xC0 | (c >> 6)); out += static_cast<char>(0x80 | (c & 0x3F)); }
  else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// One code point at i of a UTF-16 text; a lone surrogate comes back as itself.
char32_t NextCodePoint(const std::u16string& w, std::size_t& i) {
  const char32_t c = w[i++];
  if (c >= 0xD800 && c <= 0xDBFF && i < w.size() && w[i] >= 0xDC00 && w[i] <= 0xDFFF)
    return 0x10000 + ((c - 0xD800) << 10) + (w[i++] - 0xDC00);
  return c;
}

std::string EncodeUtf8(const std::u16string& w) {
  std::string out;
  out.reserve(w.size());
  std::size_t i = 0;
  while (i < w.size()) {
    const char32_t c = NextCodePoint(w, i);
    // Escapes go back to their byte; any other unpaired surrogate, which UTF-8 cannot carry,
    // becomes '?'.
    if (c >= 0xDC80 && c <= 0xDCFF) out += static_cast<char>(c - 0xDC00);
    else if (c >= 0xD800 && c <= 0xDFFF) out += '?';
    else AppendUtf8(out, c);
  }
  return out;
}

// Through iconv for any other code page, one invalid byte at a time.
std::u16string DecodeIconv(const std::string& name, const std::string& s) {
  std::u16string out;
  iconv_t cd = iconv_open("UTF-16LE", name.c_str());
  // With no converter for the name, ASCII bytes pass through and every other byte is escaped.
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    for (unsigned char b : s) out += static_cast<char16_t>(b < 0x80 ? b : 0xDC00 + b);
    return out;
  }
  out.reserve(s.size());
  char* in = const_cast<char*>(s.data());
  std::size_t inLeft = s.size();
  // When iconv fills this buffer it fails with E2BIG; the units produced are kept and the loop
  // goes on into a fresh buffer.
  std::string buffer(8192, '\0');
  while (inLeft > 0) {
    char* o = &buffer[0];
    std::size_t oLeft = buffer.size();
    const std::size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
    const std::size_t produced = buffer.size() - oLeft;
    for (std::size_t k = 0; k + 1 < produced; k += 2)
      out += static_cast<char16_t>(static_cast<unsigned char>(buffer[k]) | (static_cast<unsigned char>(buffer[k + 1]) << 8));
    if (r == static_cast<std::size_t>(-1) && errno != E2BIG) {
      // EILSEQ or EINVAL: keep the byte as an escape and go on after it.
      out += static_cast<char16_t>(0xDC00 + static_cast<unsigned char>(*in));
      ++in;
      --inLeft;
      // Resets the shift state before the following bytes are converted; a sequence cut off at the
      // end (EINVAL) is escaped one byte per pass.
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  iconv_close(cd);
  return out;
}

std::string EncodeIconv(const std::string& name, const std::u16string& w) {
  std::string out;
  iconv_t cd = iconv_open(name.c_str(), "UTF-32LE");
  if (cd == reinterpret_cast<iconv_t>(-1)) return EncodeUtf8(w);
  out.reserve(w.size());
  std::size_t i = 0;
  char buffer[16];
  while (i < w.size()) {
    const char32_t c = NextCodePoint(w, i);
    // Escapes and ASCII are written directly, without iconv; every other code point is converted
    // on its own.
    if (c >= 0xDC80 && c <= 0xDCFF) { out += static_cast<char>(c - 0xDC00); continue; }
    if (c < 0x80) { out += static_cast<char>(c); continue; }
    unsigned char in4[4] = {static_cast<unsigned char>(c), static_cast<unsigned char>(c >> 8),
                            static_cast<unsigned char>(c >> 16), static_cast<unsigned char>(c >> 24)};
    char* in = reinterpret_cast<char*>(in4);
    std::size_t inLeft = 4;
    char* o = buffer;
    std::size_t oLeft = sizeof buffer;
    if (iconv(cd, &in, &inLeft, &o, &oLeft) == static_cast<std::size_t>(-1)) {
      out += '?';
      // The shift state is reset before the next character after a failure.
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    } else {
      out.append(buffer, sizeof buffer - oLeft);
    }
  }
  iconv_close(cd);
  return out;
}

}  // namespace

UINT GetACP() { return Current().number; }

namespace Win32Layer {

const std::string& AnsiCodePageName() {
  // Per-thread storage keeps the returned reference valid until the same thread calls again, even
  // if the page is replaced meanwhile.
  static thread_local std::string name;
  name = Current().name;
  return name;
}

std::u16string AnsiToWide(const std::string& ansi) {
  const CodePage page = Current();
  if (page.number == CP_UTF8) return DecodeUtf8(ansi);
  return DecodeIconv(page.name, ansi);
}

std::string WideToAnsi(const std::u16string& wide) {
  const CodePage page = Current();
  if (page.number == CP_UTF8) return EncodeUtf8(wide);
  return EncodeIconv(page.name, wide);
}

std::string Utf8ToAnsi(const std::string& utf8) {
  // A UTF-8 page returns the bytes unchanged, invalid ones included; otherwise invalid UTF-8 bytes
  // become escapes that WideToAnsi writes back as the same bytes.
  if (Current().number == CP_UTF8) return utf8;
  return WideToAnsi(DecodeUtf8(utf8));
}

std::string AnsiToUtf8(const std::string& ansi) {
  const std::u16string wide = AnsiToWide(ansi);
  std::string out;
  std::size_t i = 0;
  while (i < wide.size()) {
    const char32_t c = NextCodePoint(wide, i);
    // Any surrogate still unpaired here, escapes included, becomes U+FFFD.
    AppendUtf8(out, c >= 0xD800 && c <= 0xDFFF ? 0xFFFD : c);
  }
  return out;
}

std::u16string Utf8ToWide(const std::string& utf8) { return DecodeUtf8(utf8); }

std::string WideToUtf8(const std::u16string& wide) { return EncodeUtf8(wide); }

void SetAnsiCodePageForTesting(const std::string& iconvName) {
  std::lock_guard<std::mutex> lock(pageMutex);
  // Copies already taken from Current stay valid; an empty name rereads the locale as the
  // environment now stands.
  delete current;
  current = iconvName.empty() ? new CodePage(FromLocale()) : new CodePage(Classify(iconvName));
}

}  // namespace Win32Layer
