// Writes the seed inputs of fuzz_string_ops (input.h) into the folder named by
// its one argument: the shapes where the string operations parted from the
// engine (a merge through an accepting handler after an empty match, with
// continuous matching, after a match that began before the previous one
// ended; \X at the start of a Match; matches that end before they start, and
// one that the engine's grep finds again for ever; a format number after
// white space), plain runs of each operation, format syntax and handler,
// runs over a text of the greatest length with a report at every character,
// and a text that holds the words the target's messages use for a fault.
#include "input.h"

#include <fstream>
#include <string>

using StringOpsInput::Input;

namespace {

const std::uint32_t kDefault = 1u << 0;
const std::uint32_t kContinuous = 1u << 11;
const std::uint32_t kPartial = 1u << 12;
const std::uint32_t kNotNull = 1u << 10;

struct Settings {
  unsigned model = 0;
  unsigned formatType = 0;
  bool copy = true;
  std::uint32_t members = kDefault;
  unsigned stopAt = 0;
  bool throwing = false;
};

Input Seed(const char* expression, const char* text, const char* format, Settings s = Settings()) {
  Input in;
  in.expression = expression;
  in.text = text;
  in.format = format;
  in.model = s.model;
  in.formatType = s.formatType;
  in.mergeCopy = s.copy;
  in.members = s.members;
  in.stopAt = s.stopAt;
  in.throwing = s.throwing;
  return in;
}

Settings Model(unsigned model) {
  Settings s;
  s.model = model;
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  Settings continuous;
  continuous.members = kDefault | kContinuous;
  Settings stopping;
  stopping.stopAt = 2;
  Settings throwing = stopping;
  throwing.throwing = true;
  throwing.model = 2;
  Settings sed;
  sed.formatType = 1;
  sed.model = 1;
  Settings perl;
  perl.formatType = 2;
  perl.members = kNotNull;
  Settings partial;
  partial.members = kDefault | kPartial;
  Input split = Seed("[ ,]+", "a, b c,d", "#");
  split.maximumSplits = 2;
  split.splitInputDelete = true;
  Input onlyFirst = Seed("b+", "abbcbd", "<$&>", stopping);
  onlyFirst.mergeOnlyFirst = true;
  Input icase = Seed("\\w+\\b", "Ab \xe9x\xff\r\nXY", "\\U$&", Model(1));
  icase.icase = true;
  Input basic = Seed("\\(a\\)*b", "aab b", "[$1]");
  basic.syntax = 3;
  const std::string longText(StringOpsInput::kMaxText, 'a');
  Input everyCharacter = Seed(".", "", "#");
  everyCharacter.text = longText;
  Input everyCharacterAgain = Seed("(?<=\\K.)", "", "#");
  everyCharacterAgain.text = longText;
  const struct {
    const char* name;
    Input input;
  } seeds[] = {
      {"empty-match-after-match", Seed("a?", "a", "#")},
      {"continuous-empty-match", Seed("x?", "ab", "#", continuous)},
      {"look-behind-reset-overlap", Seed("(?<=\\K.).", "abc", "#")},
      {"any-character-at-start", Seed("\\Xa", "Xa", "$&")},
      {"any-character-at-start-win32", Seed("\\Xa", "Xa", "$&", Model(1))},
      {"reset-in-look-ahead", Seed("(?=a\\K)", "a", "#")},
      {"reset-in-look-ahead-c", Seed("(?=.\\K)", "a", "$0", Model(2))},
      {"look-behind-reset-stuck", Seed("(?<=\\K.)|", "Xab", "#", continuous)},
      {"groups-stopping", Seed("(a)|b", "ab\nba", "[$1]", stopping)},
      {"groups-throwing", Seed("(a)|(b)?", "ab\nba", "$`|$'", throwing)},
      {"split", split},
      {"only-first", onlyFirst},
      {"icase-high-bytes", icase},
      {"sed-format", Seed("(a)(b)?", "abxa", "&\\1(?1x:y)", sed)},
      {"perl-format", Seed("^|$", "a\nb", "${1}$$", perl)},
      {"partial", Seed("abc", "xab", "$&", partial)},
      {"basic-syntax", basic},
      {"number-after-white-space", Seed("a(b)", "xab", "[$ 1]")},
      {"every-character-of-a-long-text", everyCharacter},
      {"look-behind-reset-over-a-long-text", everyCharacterAgain},
      {"fault-words-in-the-text", Seed("(?=a\\K)", "a (not a runtime error) a", "#")},
  };
  for (const auto& s : seeds) {
    const std::string bytes = StringOpsInput::Encode(s.input);
    std::ofstream out(std::string(argv[1]) + "/" + s.name, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) return 1;
  }
  return 0;
}
