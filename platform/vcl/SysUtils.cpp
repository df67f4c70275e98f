/*
 * Small string, file-name and system-query routines: the path ones look for the last '/' and '.',
 * Format substitutes its one argument, and the queries wrap GetLocaleInfoA and GetFileAttributesA.
 */
#include "SysUtils.hpp"

#include <Files.h>
#include <Nls.h>

#include <string>
#include <vector>

AnsiString Trim(const AnsiString& s) { return s.Trim(); }

AnsiString ChangeFileExt(const AnsiString& fileName, const AnsiString& extension) {
  const std::string& name = fileName.str();
  const auto slash = name.rfind('/');
  const auto dot = name.rfind('.');
  // A dot counts only after the last slash: "a/b.txt" with ".bak" gives "a/b.bak", and
  // "d.v1/readme" gives "d.v1/readme.bak".
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return AnsiString((hasExtension ? name.substr(0, dot) : name) + extension.str());
}

AnsiString ExtractFilePath(const AnsiString& fileName) {
  const std::string& name = fileName.str();
  const auto slash = name.rfind('/');
  return slash == std::string::npos ? AnsiString() : AnsiString(name.substr(0, slash + 1));
}

AnsiString Format(const char* format, const AnsiString& argument) {
  std::string out;
  // Each "%s" becomes the argument; any other byte, a lone '%' included, is copied as it stands.
  for (const char* p = format; *p; ++p) {
    if (p[0] == '%' && p[1] == 's') {
      out += argument.str();
      ++p;
    } else {
      out += *p;
    }
  }
  return AnsiString(out);
}

AnsiString GetLocaleStr(LCID Locale, LCTYPE LocaleType, const AnsiString& Default) {
  // The first call returns the needed size including the terminating NUL; the second fills the
  // buffer, and copied - 1 drops that NUL.
  const int size = GetLocaleInfoA(Locale, LocaleType, nullptr, 0);
  if (size <= 0) return Default;
  std::vector<char> buffer(static_cast<std::size_t>(size));
  const int copied = GetLocaleInfoA(Locale, LocaleType, buffer.data(), size);
  if (copied <= 0) return Default;
  return AnsiString(buffer.data(), static_cast<std::size_t>(copied - 1));
}

int FileGetAttr(const AnsiString& FileName) {
  const DWORD attributes = GetFileAttributesA(FileName.c_str());
  return attributes == INVALID_FILE_ATTRIBUTES ? -1 : static_cast<int>(attributes);
}
