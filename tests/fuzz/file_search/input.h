// One input of fuzz_file_search, as the entry function reads it and the seed
// writer writes it. Every byte string decodes to some input; lengths beyond
// the limits are cut, so that one input costs milliseconds.
//   byte 0     bit 0: case-insensitive; bits 1-2: the locale model in the
//              file-grep class's numbering (3 reads as 0); bits 3-7: the
//              format, an index into the comparison's formats (modulo their number)
//   bytes 1-2  the MatchOptions members 0 to 12 as bits 0 to 12, little-endian
//   then       the expression, up to a NUL byte or the end
//   then       up to three files (f, s/f, s/t/f), each a 2-byte little-endian
//              length and that many bytes; the last one may end early
// Pure functions.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace FileSearchInput {

const std::size_t kMaxExpression = 64;
const std::size_t kMaxFile = 2048;
const std::size_t kMaxFiles = 3;

inline const char* FileName(std::size_t i) {
  static const char* const names[kMaxFiles] = {"f", "s/f", "s/t/f"};
  return names[i];
}

struct Input {
  bool icase = false;
  int model = 0;
  unsigned format = 0;
  std::uint32_t members = 0;
  std::string expression;
  std::vector<std::string> files;
};

// False when the input is too short to name the settings.
inline bool Decode(const std::uint8_t* data, std::size_t size, Input& in) {
  if (size < 3) return false;
  in.icase = data[0] & 1;
  in.model = (data[0] >> 1) & 3;
  if (in.model == 3) in.model = 0;
  in.format = data[0] >> 3;
  in.members = (data[1] | static_cast<std::uint32_t>(data[2]) << 8) & 0x1FFFu;
  std::size_t at = 3;
  const std::size_t start = at;
  while (at < size && data[at] != 0) ++at;
  in.expression.assign(reinterpret_cast<const char*>(data + start), std::min(at - start, kMaxExpression));
  if (at < size) ++at;  // the NUL
  in.files.clear();
  while (at < size && in.files.size() < kMaxFiles) {
    std::size_t length = data[at];
    if (at + 1 < size) length |= static_cast<std::size_t>(data[at + 1]) << 8;
    at = std::min(size, at + 2);
    const std::size_t n = std::min(length, size - at);
    in.files.emplace_back(reinterpret_cast<const char*>(data + at), std::min(n, kMaxFile));
    at += n;
  }
  return true;
}

inline std::string Encode(const Input& in) {
  std::string out;
  out += static_cast<char>((in.icase ? 1 : 0) | (in.model & 3) << 1 | (in.format & 31) << 3);
  out += static_cast<char>(in.members & 0xFF);
  out += static_cast<char>((in.members >> 8) & 0xFF);
  out += in.expression;
  out += '\0';
  for (const std::string& f : in.files) {
    out += static_cast<char>(f.size() & 0xFF);
    out += static_cast<char>((f.size() >> 8) & 0xFF);
    out += f;
  }
  return out;
}

}  // namespace FileSearchInput
