// Compiled expressions that are no more than a fixed run of single
// characters, each one character or one set of characters, in groups or not
// ("(<[T|t][A|a][B|b][L|l][E|e])": all but one of the tidy command's patterns
// are of this kind). Such a run is tested and searched here without the
// engine's general machinery, giving the engine's own answers: the leftmost
// match, non-overlapping, of the run's length. A program with anything else
// (repeats, alternatives, anchors, look-arounds, case folding, back
// references) is not a run, and callers let the engine do the work; so is
// every program where the engine's programs are not read (compiled_program).
// Immutable once built; any thread; nothing throws but allocation.
#pragma once

#include "compiled_program.hpp"

#include <bitset>
#include <cstring>
#include <memory>
#include <vector>

namespace RegexEngine {

class fixed_sequence {
public:
  // The run of e's program; null when e holds no valid program or one that
  // is anything but a run.
  template <class Regex>
  static std::shared_ptr<const fixed_sequence> of(const Regex& e) {
    if (e.empty() || (e.flags() & boost::regex_constants::icase)) return nullptr;
    const std::optional<compiled_program> program = compiled_program::of(e);
    if (!program || !program->perl_syntax) return nullptr;
    auto run = std::make_shared<fixed_sequence>();
    for (std::size_t i = 0; i < program->states.size(); i = program->states[i].next) {
      const program_state& s = program->states[i];
      switch (s.kind) {
        case program_state::group_start:
        case program_state::group_end:
          // Plain and capturing groups only; a group may switch case folding on.
          if (s.icase) return nullptr;
          break;
        case program_state::literal:
        case program_state::set:
          run->run_.sets.insert(run->run_.sets.end(), s.bytes.begin(), s.bytes.end());
          break;
        case program_state::match:
          if (run->run_.sets.empty()) return nullptr;
          if (run->run_.sets[0].count() == 1)
            for (unsigned c = 0; c < 256; ++c)
              if (run->run_.sets[0].test(c)) run->single_ = static_cast<int>(c);
          return run;
        default:
          return nullptr;
      }
      if (s.next == program_state::none) break;
    }
    return nullptr;
  }

  std::size_t length() const { return run_.length(); }

  // The run matches the characters from p on (there are end - p of them).
  bool matches_at(const char* p, const char* end) const { return run_.matches_at(p, end); }

  // Where the first match at or after from begins; end when there is none.
  const char* find(const char* from, const char* end) const {
    const std::size_t n = run_.length();
    while (static_cast<std::size_t>(end - from) >= n) {
      if (single_ >= 0) {
        const void* at = std::memchr(from, single_, static_cast<std::size_t>(end - from) - n + 1);
        if (!at) return end;
        from = static_cast<const char*>(at);
      } else if (!run_.sets[0].test(static_cast<unsigned char>(*from))) {
        ++from;
        continue;
      }
      if (matches_at(from, end)) return from;
      ++from;
    }
    return end;
  }

private:
  byte_run run_;    // the characters each position takes
  int single_ = -1; // the first position's one character, if it takes one only
};

}  // namespace RegexEngine
