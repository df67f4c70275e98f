// Writes the seed inputs of fuzz_file_search (input.h) into the folder named
// by its one argument: the shapes where the file search parted from the
// engine (the shortest match, an empty match left by \K, a comment after a
// possessive repeat, the slow required run, the accessors' last match) and a
// few plain searches over files with NUL, CR, LF and high bytes.
#include "input.h"

#include <fstream>
#include <string>

using FileSearchInput::Input;

namespace {

const std::uint32_t kShortest = 1u << 9;

Input Seed(const char* expression, std::vector<std::string> files, std::uint32_t members = 0, int model = 0,
           bool icase = false, unsigned format = 0) {
  Input in;
  in.expression = expression;
  in.files = std::move(files);
  in.members = members;
  in.model = model;
  in.icase = icase;
  in.format = format;
  return in;
}

std::string EveryHundred(std::size_t size) {
  std::string line(size, 'x');
  for (std::size_t at = 98; at + 2 <= size; at += 100) line.replace(at, 2, "ab");
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string nul("a\0b\r\nab\xff\xe9 ab\0", 13);
  const struct {
    const char* name;
    Input input;
  } seeds[] = {
      {"shortest", Seed("[^\\n]{0,4}a_", {"-abW0a_x"}, kShortest)},
      {"shortest-c-model", Seed("[^\\n]{0,4}a_", {"-abW0a_x", "a_ -a_"}, kShortest, 1)},
      {"reset-start", Seed("ab\\K", {"abab"})},
      {"reset-start-win32", Seed("ab\\K", {"abab\nab", "xabab"}, 0, 2)},
      {"possessive-comment", Seed("a++(?#)b", {"xaab"})},
      {"bounded-possessive-comment", Seed("a{2}+(?#note)b", {"xaab"})},
      {"required-cubic", Seed("b+b+\\Ab", {std::string(500, 'b')})},
      {"required-quadratic", Seed("[^\\n]*ab\\b", {EveryHundred(2000)})},
      {"word-boundary", Seed("\\bab", {"ab abb xab"})},
      {"runs", Seed("ab|x\\x00", {nul, "xx", ""}, 0, 0, true, 1)},
      {"groups", Seed("(a)(b)?[^\\n]", {nul, "abc\nab"}, 0, 2, false, 2)},
      {"lazy-lookahead", Seed("a+?(?=b)|_$", {"aab_\n_", nul}, 1u << 1 | 1u << 2, 1)},
      {"backreference", Seed("(a|b)\\1", {"aabbab", nul}, 1u << 10)},
      {"continuous", Seed("ab", {"ababxab"}, 1u << 11)},
  };
  for (const auto& s : seeds) {
    const std::string bytes = FileSearchInput::Encode(s.input);
    std::ofstream out(std::string(argv[1]) + "/" + s.name, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) return 1;
  }
  return 0;
}
