// The ANSI code page: what every 8-bit text of the program and the component
// means. It is the character set of the user's locale (LC_ALL, LC_CTYPE, LANG)
// when first asked, fixed for the process: UTF-8 gives 65001; EUC-KR, CP949
// and UHC give 949 (a superset of EUC-KR); the C and POSIX locales count as
// UTF-8; any other character set is used under its iconv name. Thread-safe.
#pragma once

#include "WinTypes.h"

#include <string>

#define CP_ACP 0
#define CP_UTF8 65001

// 65001, 949, or 0 for a character set known only by its iconv name.
UINT GetACP();

namespace Win32Layer {

// The iconv name of the ANSI code page ("UTF-8", "CP949", or the locale's own).
const std::string& AnsiCodePageName();

// Lossless decoding to UTF-16: a byte that starts no valid character of the
// code page becomes U+DC00 plus the byte (U+DC80..U+DCFF), so that
// WideToAnsi gives back exactly the same bytes. NUL bytes stay U+0000.
std::u16string AnsiToWide(const std::string& ansi);

// Encoding to the code page: U+DC80..U+DCFF become their byte again; a
// character the code page cannot hold becomes '?'.
std::string WideToAnsi(const std::u16string& wide);

// UTF-8 text (the program's own literals) in the ANSI code page.
std::string Utf8ToAnsi(const std::string& utf8);
// And back; invalid bytes become U+FFFD.
std::string AnsiToUtf8(const std::string& ansi);

// UTF-8 straight to UTF-16, with the same escapes as AnsiToWide for bytes
// that start no valid character; and back (escapes become their bytes).
std::u16string Utf8ToWide(const std::string& utf8);
std::string WideToUtf8(const std::u16string& wide);

// Test hook: the code page to use instead of the locale's, by iconv name;
// empty restores the locale's. Affects every later conversion in the process.
void SetAnsiCodePageForTesting(const std::string& iconvName);

}  // namespace Win32Layer
