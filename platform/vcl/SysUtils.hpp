// The class library's exception root and the string and file-name routines
// this program uses. Paths use this platform's separator "/".
#pragma once

#include "System.hpp"
#include "WinTypes.h"

#include <exception>

// Root of the class library's exceptions; what() gives Message.
class Exception : public std::exception {
public:
  explicit Exception(const AnsiString& message) : Message(message) {}
  const char* what() const noexcept override { return Message.c_str(); }
  AnsiString Message;
};

// A value or object that cannot be converted or assigned to another.
class EConvertError : public Exception {
public:
  using Exception::Exception;
};

// Bytes of value 32 or less removed from both ends; a text of such bytes only
// trims to the empty text.
AnsiString Trim(const AnsiString& s);

// The file name with its extension (from the last '.' after the last '/')
// replaced by extension; added when the name has none.
AnsiString ChangeFileExt(const AnsiString& fileName, const AnsiString& extension);

// Everything up to and including the last '/'; empty when there is none.
AnsiString ExtractFilePath(const AnsiString& fileName);

// printf-style formatting into an AnsiString; the caller's format is trusted.
AnsiString Format(const char* format, const AnsiString& argument);

// One item of a locale's information, as GetLocaleInfoA gives it; Default
// when the query fails.
AnsiString GetLocaleStr(LCID Locale, LCTYPE LocaleType, const AnsiString& Default);

// A file's attributes as GetFileAttributesA gives them (faReadOnly when the
// owner may not write, faDirectory for a folder); all bits set (-1) when they
// cannot be read.
const int faReadOnly = 0x01;
const int faDirectory = 0x10;
int FileGetAttr(const AnsiString& FileName);
