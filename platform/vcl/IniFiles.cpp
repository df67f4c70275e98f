/*
 * Reads and writes a settings file of "[section]" headers and "key=value" lines. Each call reads
 * the whole file again with ReadLines, then finds the section with FindSection and the key with
 * FindKey, both ignoring ASCII case. A read returns the value it found or the default. WriteString
 * edits the line vector, keeping each line's own line end, and writes every byte back in one go.
 * ReadInteger and ReadBool build on ReadString, and WriteBool builds on WriteString.
 */
#include "IniFiles.hpp"

#include <cstdint>
#include <fstream>
#include <iterator>

namespace {

const std::size_t MaxValueLength = 2047;

// One line of the file: its text and the line end that followed it ("" on
// a last line without one), so that rewriting keeps it as it was.
struct Line {
  std::string text;
  std::string end;
};

// Splits at CR LF, lone CR or lone LF, so "a\r\nb\nc" gives {"a","\r\n"}, {"b","\n"} and {"c",""};
// a file that cannot be opened gives no lines.
std::vector<Line> ReadLines(const std::string& fileName) {
  std::vector<Line> lines;
  std::string bytes;
  try {
    std::ifstream in(fileName, std::ios::binary);
    if (!in) return lines;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::exception&) {
    // Unreadable (a folder, say): reading gives the defaults, as for a missing file.
    return lines;
  }
  std::size_t start = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    const char c = bytes[i];
    if (c != '\r' && c != '\n') {
      ++i;
      continue;
    }
    // CR followed by LF is one two-byte end; a CR that is the last byte, or is followed by any
    // other byte, ends the line alone.
    const std::size_t endLength = (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ? 2 : 1;
    lines.push_back({bytes.substr(start, i - start), bytes.substr(i, endLength)});
    i += endLength;
    start = i;
  }
  // Trailing text with no line end after it is still a line, with an empty end.
  if (start < bytes.size()) lines.push_back({bytes.substr(start), ""});
  return lines;
}

std::string TrimBlanks(const std::string& s) {
  std::size_t first = 0, last = s.size();
  while (first < last && (s[first] == ' ' || s[first] == '\t')) ++first;
  while (last > first && (s[last - 1] == ' ' || s[last - 1] == '\t')) --last;
  return s.substr(first, last - first);
}

// Only a-z are folded to upper case; every other byte must match exactly.
bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

// The section a "[name]" line opens, if the line is one.
bool SectionName(const std::string& text, std::string& name) {
  const std::string t = TrimBlanks(text);
  if (t.empty() || t[0] != '[') return false;
  const auto close = t.find(']');
  // With no ']' the rest of the line is the name; text after ']' is ignored, so "[ Main ] x" names
  // "Main".
  name = TrimBlanks(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
  return true;
}

// The key and value of a "key=value" line, if the line is one.
bool KeyValue(const std::string& text, std::string& key, std::string& value) {
  const auto equals = text.find('=');
  if (equals == std::string::npos) return false;
  key = TrimBlanks(text.substr(0, equals));
  value = TrimBlanks(text.substr(equals + 1));
  return true;
}

// Index range [begin, end) of the lines after the section's header; begin is
// npos when the section is missing. The first of equal sections counts.
void FindSection(const std::vector<Line>& lines, const std::string& section, std::size_t& begin, std::size_t& end) {
  begin = end = std::string::npos;
  std::string name;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!SectionName(lines[i].text, name)) continue;
    // Once the wanted section has begun, the next header of any name closes it, so later sections
    // with the same name are never searched.
    if (begin != std::string::npos) {
      end = i;
      return;
    }
    if (SameName(name, section)) begin = i + 1;
  }
  if (begin != std::string::npos) end = lines.size();
}

bool FindKey(const std::vector<Line>& lines, std::size_t begin, std::size_t end, const std::string& ident,
             std::size_t& at, std::string& value) {
  std::string key;
  for (std::size_t i = begin; i < end; ++i) {
    // Lines without '=' are skipped, and the first matching key in the range wins.
    if (KeyValue(lines[i].text, key, value) && SameName(key, ident)) {
      at = i;
      return true;
    }
  }
  return false;
}

bool ParseInteger(const std::string& s, int& result) {
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  bool hex = false;
  if (i < s.size() && s[i] == '$') {
    hex = true;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  // A bare sign, a bare prefix such as "$" or "0x", and the empty string are rejected.
  if (i == s.size()) return false;
  std::uint64_t value = 0;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return false;
    value = value * (hex ? 16 : 10) + static_cast<std::uint64_t>(digit);
    // Hexadecimal takes all 32 bits ($FFFFFFFF is -1); decimal stays signed.
    if (value > (hex ? 0xFFFFFFFFull : 0x80000000ull)) return false;
  }
  // Decimal 2147483648 passes only when negative: "-2147483648" gives INT_MIN, while "2147483648"
  // fails.
  if (!hex && !negative && value > 0x7FFFFFFFull) return false;
  // The value is negated in unsigned 32 bits, so "-$1" and "$FFFFFFFF" both become 0xFFFFFFFF,
  // which is -1.
  const auto bits = static_cast<std::uint32_t>(negative ? 0u - static_cast<std::uint32_t>(value)
                                                        : static_cast<std::uint32_t>(value));
  result = static_cast<std::int32_t>(bits);
  return true;
}

}  // namespace

AnsiString TIniFile::ReadString(const AnsiString& Section, const AnsiString& Ident, const AnsiString& Default) const {
  const std::vector<Line> lines = ReadLines(fileName_.str());
  std::size_t begin, end, at;
  FindSection(lines, Section.str(), begin, end);
  std::string value;
  if (begin == std::string::npos || !FindKey(lines, begin, end, Ident.str(), at, value)) return Default;
  // Values longer than MaxValueLength are cut to 2047 bytes here, after trimming.
  if (value.size() > MaxValueLength) value.resize(MaxValueLength);
  return AnsiString(value);
}

int TIniFile::ReadInteger(const AnsiString& Section, const AnsiString& Ident, int Default) const {
  int value;
  // A missing key reads as "", which fails to parse, so Default is returned.
  return ParseInteger(ReadString(Section, Ident, "").str(), value) ? value : Default;
}

bool TIniFile::ReadBool(const AnsiString& Section, const AnsiString& Ident, bool Default) const {
  // Default goes in as 1 or 0, so a value that is not a number, such as "yes", gives back Default
  // itself.
  return ReadInteger(Section, Ident, Default ? 1 : 0) != 0;
}

void TIniFile::WriteString(const AnsiString& Section, const AnsiString& Ident, const AnsiString& Value) {
  std::vector<Line> lines = ReadLines(fileName_.str());
  const std::string entry = Ident.str() + "=" + Value.str();
  std::size_t begin, end, at;
  std::string old;
  FindSection(lines, Section.str(), begin, end);
  if (begin != std::string::npos && FindKey(lines, begin, end, Ident.str(), at, old)) {
    // Only the text changes, so the line keeps its original line end; the key takes the spelling
    // of Ident as given.
    lines[at].text = entry;
  } else {
    std::size_t insertAt;
    if (begin == std::string::npos) {
      insertAt = lines.size();
    } else {
      // After the section's last non-blank line, so that blank lines before
      // the next section stay where they are.
      insertAt = end;
      while (insertAt > begin && TrimBlanks(lines[insertAt - 1].text).empty()) --insertAt;
    }
    // A last line with no line end gets CR LF first, or the new line would be joined onto it.
    if (insertAt > 0 && lines[insertAt - 1].end.empty()) lines[insertAt - 1].end = "\r\n";
    std::vector<Line> added;
    // A missing section is added at the end of the file, followed by the entry.
    if (begin == std::string::npos) added.push_back({"[" + Section.str() + "]", "\r\n"});
    added.push_back({entry, "\r\n"});
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAt), added.begin(), added.end());
  }
  std::string bytes;
  for (const Line& line : lines) bytes += line.text + line.end;
  // The file is truncated and written whole, which also creates it if it is missing.
  std::ofstream out(fileName_.str(), std::ios::binary | std::ios::trunc);
  if (out) {
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
  }
  // Reached with a failed stream when opening, writing or closing went wrong; the lines in memory
  // are lost.
  if (!out) throw EIniFileException(Format("Unable to write to %s", fileName_));
}

void TIniFile::WriteBool(const AnsiString& Section, const AnsiString& Ident, bool Value) {
  WriteString(Section, Ident, Value ? "1" : "0");
}
