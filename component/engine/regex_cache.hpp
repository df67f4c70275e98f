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

#include <cstdint>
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
    std::string message;  // its error text when status is not 0
  };

  // Most recently used first; the least recently used goes beyond this.
  static constexpr std::size_t capacity = 32;

  // The entry of this key, made the most recent; null when there is none.
  const entry* find(const std::string& text, std::uint32_t flags, const std::string& state) {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      const entry& e = entries_[i];
      if (e.flags != flags || e.text != text || e.state != state) continue;
      for (std::size_t k = i; k > 0; --k) std::swap(entries_[k], entries_[k - 1]);
      return &entries_.front();
    }
    return nullptr;
  }

  void store(entry e) {
    if (entries_.size() == capacity) entries_.pop_back();
    entries_.insert(entries_.begin(), std::move(e));
  }

  void clear() { entries_.clear(); }
  std::size_t size() const { return entries_.size(); }

private:
  std::vector<entry> entries_;
};

}  // namespace RegexEngine
