// One input of fuzz_string_ops, as the entry function reads it and the seed
// writer writes it. Every byte string of five bytes or more decodes to some
// input; lengths beyond the limits are cut, so that one input costs
// milliseconds.
//   byte 0     bits 0-1: the locale model (LocaleModels numbering, 3 reads
//              as 0); bits 2-3: the format type (3 reads as 0); bit 4:
//              MergeCopy; bit 5: MergeOnlyFirst; bit 6: SplitInputDelete;
//              bit 7: the stopping handlers throw instead of refusing
//   bytes 1-2  the MatchOptions members 0 to 12 as bits 0 to 12,
//              little-endian (MatchDefault then made as SetMatches keeps it)
//   byte 3     bits 0-3: the syntax member: 0 Normal, 1 Perl, 2 Extended,
//              3 Basic, 4 Sed, 5 Emacs, 6 Awk, 7 UGrep, 8 Egrep, beyond them
//              Normal; bit 4: CaseInsensitive; bit 5: Literals;
//              bit 6: NewlineAsAlternationOperator; bit 7: without
//              NoLocaleSpecificCollation
//   byte 4     bits 0-3: the report at which the stopping handlers stop
//              (0 never); bits 4-7: MaximumSplits
//   then       the expression, up to a NUL byte or the end
//   then       the format, up to a NUL byte or the end
//   then       the text, up to a NUL byte or the end (StringToMatch ends there)
// Pure functions; no component code, so that the seed writer needs none.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

namespace StringOpsInput {

const std::size_t kMaxExpression = 64;
const std::size_t kMaxFormat = 32;
const std::size_t kMaxText = 512;

struct Input {
  unsigned model = 0;       // 0 Cpp, 1 Win32, 2 C
  unsigned formatType = 0;  // 0 All, 1 Sed, 2 Perl
  bool mergeCopy = false;
  bool mergeOnlyFirst = false;
  bool splitInputDelete = false;
  bool throwing = false;
  std::uint32_t members = 1;
  unsigned syntax = 0;
  bool icase = false;
  bool literals = false;
  bool newlineAlternation = false;
  bool collate = false;
  unsigned stopAt = 0;
  unsigned maximumSplits = 0;
  std::string expression;
  std::string format;
  std::string text;
};

namespace detail {
inline std::string UpToNul(const std::uint8_t* data, std::size_t size, std::size_t& at, std::size_t limit) {
  const std::size_t start = at;
  while (at < size && data[at] != 0) ++at;
  std::string s(reinterpret_cast<const char*>(data + start), std::min(at - start, limit));
  if (at < size) ++at;  // the NUL
  return s;
}
}  // namespace detail

// False when the input is too short to name the settings.
inline bool Decode(const std::uint8_t* data, std::size_t size, Input& in) {
  if (size < 5) return false;
  in.model = data[0] & 3;
  if (in.model == 3) in.model = 0;
  in.formatType = (data[0] >> 2) & 3;
  if (in.formatType == 3) in.formatType = 0;
  in.mergeCopy = data[0] & 0x10;
  in.mergeOnlyFirst = data[0] & 0x20;
  in.splitInputDelete = data[0] & 0x40;
  in.throwing = data[0] & 0x80;
  in.members = (data[1] | static_cast<std::uint32_t>(data[2]) << 8) & 0x1FFFu;
  in.syntax = data[3] & 15;
  in.icase = data[3] & 0x10;
  in.literals = data[3] & 0x20;
  in.newlineAlternation = data[3] & 0x40;
  in.collate = data[3] & 0x80;
  in.stopAt = data[4] & 15;
  in.maximumSplits = data[4] >> 4;
  std::size_t at = 5;
  in.expression = detail::UpToNul(data, size, at, kMaxExpression);
  in.format = detail::UpToNul(data, size, at, kMaxFormat);
  in.text = detail::UpToNul(data, size, at, kMaxText);
  return true;
}

inline std::string Encode(const Input& in) {
  std::string out;
  out += static_cast<char>((in.model & 3) | (in.formatType & 3) << 2 | (in.mergeCopy ? 0x10 : 0) |
                           (in.mergeOnlyFirst ? 0x20 : 0) | (in.splitInputDelete ? 0x40 : 0) |
                           (in.throwing ? 0x80 : 0));
  out += static_cast<char>(in.members & 0xFF);
  out += static_cast<char>((in.members >> 8) & 0x1F);
  out += static_cast<char>((in.syntax & 15) | (in.icase ? 0x10 : 0) | (in.literals ? 0x20 : 0) |
                           (in.newlineAlternation ? 0x40 : 0) | (in.collate ? 0x80 : 0));
  out += static_cast<char>((in.stopAt & 15) | (in.maximumSplits & 15) << 4);
  out += in.expression;
  out += '\0';
  out += in.format;
  out += '\0';
  out += in.text;
  return out;
}

}  // namespace StringOpsInput
