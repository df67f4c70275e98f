// A few compiled expressions kept for reuse, so that a caller who sets its
// patterns anew at every test (the tidy command does, on every line) does
// not pay for a compile each time. Each entry is keyed by everything that
// its compile depended on besides the expression object's own traits: the
// text, the engine word of flags and a state text that the owner builds
// from the process-wide state it compiles under. An owner whose expression
// takes other traits (a new locale) must clear the cache. Entries share
// their program with the expression they were copied to, never copy it.
// Owned by one component, used by one thread at a time; nothing throws but
// what copying strings and expressions throws.
#pragma once

#include "program_facts.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace RegexEngine {

template <class Regex>
class expression_cache {
public:
  struct entry {
    std::string text;
    std::uint32_t flags = 0;
    std::string state;
    Regex expression;     // compiled, or holding the engine's failure
    std::int32_t status;  // the compile's status, in the component's numbering
    std::string message;  // its error text when status is not compiled (0)
    std::shared_ptr<const program_facts> facts;  // what the string operations know of the program
  };

  // Entries beyond this replace the one used longest ago.
  static constexpr std::size_t capacity = 32;

  // The entry of this key, marked as just used; null when there is none.
  const entry* find(const std::string& text, std::uint32_t flags, const std::string& state) {
    for (slot& s : slots_) {
      if (s.e.flags != flags || s.e.text != text || s.e.state != state) continue;
      s.used = ++clock_;
      return &s.e;
    }
    return nullptr;
  }

  // Takes the place of the entry used longest ago once the cache is full.
  void store(entry e) {
    if (slots_.size() < capacity) {
      slots_.push_back(slot{std::move(e), ++clock_});
      return;
    }
    slot* oldest = &slots_.front();
    for (slot& s : slots_)
      if (s.used < oldest->used) oldest = &s;
    *oldest = slot{std::move(e), ++clock_};
  }

  void clear() { slots_.clear(); }
  std::size_t size() const { return slots_.size(); }

private:
  struct slot {
    entry e;
    std::uint64_t used;
  };
  std::vector<slot> slots_;
  std::uint64_t clock_ = 0;
};

}  // namespace RegexEngine
