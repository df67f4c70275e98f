// Settings files in the Windows profile format: "[Section]" lines, each
// followed by "Key=Value" lines. Section and key names match without regard
// to (ASCII) case. Every read reads the file afresh and every write rewrites
// it at once, keeping all other lines byte for byte. Reads never fail (a
// missing file, section or key gives the default); a write that cannot reach
// the file throws EIniFileException. Not synchronised.
#pragma once

#include "Classes.hpp"

// Writing to the file failed: "Unable to write to %s".
class EIniFileException : public Exception {
public:
  using Exception::Exception;
};

class TIniFile : public TObject {
public:
  explicit TIniFile(const AnsiString& FileName) : fileName_(FileName) {}

  AnsiString FileName() const { return fileName_; }

  // The value with blanks and TABs trimmed from both ends, cut to at most
  // 2047 characters; Default when the key is missing.
  AnsiString ReadString(const AnsiString& Section, const AnsiString& Ident, const AnsiString& Default) const;
  // Decimal, or hexadecimal after "$", "0x" or "0X", optionally signed, in
  // 32 bits; Default when missing, empty or anything else.
  int ReadInteger(const AnsiString& Section, const AnsiString& Ident, int Default) const;
  // A number read as ReadInteger reads it: 0 false, any other true.
  bool ReadBool(const AnsiString& Section, const AnsiString& Ident, bool Default) const;

  // Replaces the key's line, or adds it at the end of its section, or adds
  // the section at the end of the file; creates the file when missing.
  void WriteString(const AnsiString& Section, const AnsiString& Ident, const AnsiString& Value);
  // "1" or "0".
  void WriteBool(const AnsiString& Section, const AnsiString& Ident, bool Value);

private:
  AnsiString fileName_;
};
