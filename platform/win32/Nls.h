// National-language data of the user's default locale: the POSIX locale that
// the environment names (LC_ALL, LC_*, LANG) when first asked, fixed for the
// process. Texts come and go in the ANSI code page (CodePage.h). Only the
// user's own locale is known: any other LCID makes a call fail (0 or FALSE).
// Thread-safe; nothing here throws.
#pragma once

#include "WinTypes.h"

#include <string>

// Locale identifiers that mean the user's locale.
#define LOCALE_USER_DEFAULT ((LCID)0x0400)
#define LOCALE_SYSTEM_DEFAULT ((LCID)0x0800)
#define LOCALE_NEUTRAL ((LCID)0x0000)
#define LOCALE_INVARIANT ((LCID)0x007F)       // what GetUserDefaultLCID gives under the C and POSIX locales
#define LOCALE_CUSTOM_DEFAULT ((LCID)0x0C00)  // a locale without a Windows number

#define LANGIDFROMLCID(lcid) ((WORD)(lcid))
#define PRIMARYLANGID(langid) ((WORD)(langid)&0x3FF)

// GetLocaleInfoA items.
#define LOCALE_SNATIVELANGNAME ((LCTYPE)0x0004)  // the language's name in itself ("English", "한국어")
#define LOCALE_SNATIVECTRYNAME ((LCTYPE)0x0008)  // the country's name in its language

// GetStringTypeA: the CT_CTYPE1 bits of each character.
#define CT_CTYPE1 0x0001
#define C1_UPPER 0x0001
#define C1_LOWER 0x0002
#define C1_DIGIT 0x0004  // 0-9 only
#define C1_SPACE 0x0008
#define C1_PUNCT 0x0010
#define C1_CNTRL 0x0020
#define C1_BLANK 0x0040
#define C1_XDIGIT 0x0080
#define C1_ALPHA 0x0100
#define C1_DEFINED 0x0200  // any byte that is a character of the code page by itself

// LCMapStringA.
#define LCMAP_LOWERCASE 0x00000100
#define LCMAP_SORTKEY 0x00000400  // bytes that compare with memcmp as the texts collate

// The user's locale as a Windows number: 0x0409 for en_US, 0x0412 for ko_KR,
// LOCALE_INVARIANT under C/POSIX, LOCALE_CUSTOM_DEFAULT for a language that
// has no number here. Taken from the language and country codes of the
// locale's LC_ADDRESS data.
LCID GetUserDefaultLCID();

// LOCALE_SNATIVELANGNAME and LOCALE_SNATIVECTRYNAME of the user's locale
// (glibc's LC_ADDRESS names; empty under C/POSIX). With cchData 0 gives the
// size needed, terminator included; otherwise copies the text and its NUL and
// returns that size, or 0 when the buffer is too small or the item unknown.
int GetLocaleInfoA(LCID Locale, LCTYPE LCType, LPSTR lpLCData, int cchData);

// CT_CTYPE1 only. Writes one mask per byte of the source (cchSrc -1: up to
// its NUL); each byte is classified as a character on its own, so a byte
// that only starts or continues a multi-byte character gets 0.
BOOL GetStringTypeA(LCID Locale, DWORD dwInfoType, LPCSTR lpSrcStr, int cchSrc, LPWORD lpCharType);

// LCMAP_LOWERCASE: the text with every character in lower case, in the code
// page (a byte that is no character stays as it is). LCMAP_SORTKEY: the sort
// key of the text up to its first NUL: bytes that compare as byte strings in
// the locale's collation order, the primary weights first and then a 0x01
// byte before each further level; the size counts a terminating 0 byte.
// Where the collation has no rules of its own (C, POSIX, C.UTF-8), the key
// has the levels a Windows key has: the code points with case ignored, then
// the case of each character, lower before upper.
// cchSrc -1 means up to the source's NUL. cchDest 0 gives the size needed;
// otherwise returns the size written, or 0 when it does not fit.
int LCMapStringA(LCID Locale, DWORD dwMapFlags, LPCSTR lpSrcStr, int cchSrc, LPSTR lpDestStr, int cchDest);

namespace Win32Layer {
// Test hook: use this POSIX locale name as the user's locale instead of the
// environment's; empty reads the environment again. Affects later calls.
void SetUserLocaleForTesting(const std::string& posixName);
}  // namespace Win32Layer
