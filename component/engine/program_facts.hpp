// What the string operations know of a compiled expression, read once per
// compile from its program (compiled_program): the fixed run it is, if any
// (fixed_sequence), whether a match can begin before its search (\K), and the bytes
// a match can begin with, where the engine's map of them is whole. Where
// the program is not read (another engine version), nothing is known: no
// run, any byte can begin a match, and any match may begin before its search.
// Immutable once built; any thread; nothing throws but allocation.
#pragma once

#include "compiled_program.hpp"
#include "fixed_sequence.hpp"

#include <bitset>
#include <memory>

namespace RegexEngine {

class program_facts {
public:
  // The facts of e's program; null when e holds no valid program.
  template <class Regex>
  static std::shared_ptr<const program_facts> of(const Regex& e) {
    if (e.empty() || e.status() != boost::regex_constants::error_ok) return nullptr;
    auto facts = std::make_shared<program_facts>();
    facts->run_ = fixed_sequence::of(e);
    if (const std::optional<compiled_program> program = compiled_program::of(e)) {
      facts->moves_match_start_ = program->resets_start;
      facts->first_known_ = program->first_complete();
      facts->first_ = program->first;
    }
    facts->program_ = e.get_first_state();
    facts->keep_ = std::make_shared<Regex>(e);
    return facts;
  }

  // Whether these facts were read from the program that e holds now. The
  // expression read is kept, so that no later program takes its place.
  template <class Regex>
  bool reads(const Regex& e) const {
    return !e.empty() && e.get_first_state() == program_;
  }

  // The program as a fixed run; null when it is none.
  const fixed_sequence* run() const { return run_.get(); }

  // \K: a match can begin before where its search began, even after its
  // own end; the engine's own grep, merge and split can then find one
  // match again for ever.
  bool moves_match_start() const { return moves_match_start_; }

  // False only when no match can begin at a character c: where the search
  // with these flags starts its tries by the engine's map of first bytes
  // and that map is whole. A continuous search tries its first position
  // whatever the map says.
  bool can_begin_with(char c, boost::regex_constants::match_flag_type flags) const {
    if (!first_known_ || (flags & boost::regex_constants::match_continuous)) return true;
    return first_.test(static_cast<unsigned char>(c));
  }

private:
  std::shared_ptr<const fixed_sequence> run_;
  bool moves_match_start_ = true;
  bool first_known_ = false;
  std::bitset<256> first_;
  const void* program_ = nullptr;
  std::shared_ptr<const void> keep_;
};

}  // namespace RegexEngine
