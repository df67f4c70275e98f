// Compiled expressions that are no more than a fixed run of single
// characters, each one character or one set of characters, in groups or not
// ("(<[T|t][A|a][B|b][L|l][E|e])": all but one of the tidy command's patterns
// are of this kind). Such a run is tested and searched here without the
// engine's general machinery, giving the engine's own answers: the leftmost
// match, non-overlapping, of the run's length. A program with anything else
// (repeats, alternatives, anchors, look-arounds, case folding, back
// references) is not a run, and callers let the engine do the work. Reads
// the engine's compiled program, so it is tied to Boost.Regex 1.74's state
// machine. Immutable once built; any thread; nothing throws but allocation.
#pragma once

#include <boost/regex.hpp>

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
    namespace d = boost::BOOST_REGEX_DETAIL_NS;
    if (e.empty() || (e.flags() & boost::regex_constants::icase)) return nullptr;
    auto run = std::make_shared<fixed_sequence>();
    for (const d::re_syntax_base* s = e.get_first_state(); s; s = s->next.p) {
      switch (s->type) {
        case d::syntax_element_startmark:
        case d::syntax_element_endmark: {
          // Plain and capturing groups only; a group may switch case folding on.
          const auto* brace = static_cast<const d::re_brace*>(s);
          if (brace->index < 0 || brace->icase) return nullptr;
          break;
        }
        case d::syntax_element_literal: {
          const auto* literal = static_cast<const d::re_literal*>(s);
          const char* what = reinterpret_cast<const char*>(literal + 1);
          for (unsigned i = 0; i < literal->length; ++i) {
            std::bitset<256> one;
            one.set(static_cast<unsigned char>(what[i]));
            run->sets_.push_back(one);
          }
          break;
        }
        case d::syntax_element_set: {
          const auto* set = static_cast<const d::re_set*>(s);
          std::bitset<256> members;
          for (unsigned c = 0; c < 256; ++c)
            if (set->_map[c]) members.set(c);
          run->sets_.push_back(members);
          break;
        }
        case d::syntax_element_match:
          if (run->sets_.empty()) return nullptr;
          if (run->sets_[0].count() == 1)
            for (unsigned c = 0; c < 256; ++c)
              if (run->sets_[0].test(c)) run->single_ = static_cast<int>(c);
          run->program_ = e.get_first_state();
          run->keep_ = std::make_shared<Regex>(e);
          return run;
        default:
          return nullptr;
      }
    }
    return nullptr;
  }

  // Whether this run was read from the program that e holds now.
  template <class Regex>
  bool reads(const Regex& e) const {
    return !e.empty() && e.get_first_state() == program_;
  }

  std::size_t length() const { return sets_.size(); }

  // The run matches the characters from p on (there are end - p of them).
  bool matches_at(const char* p, const char* end) const {
    if (static_cast<std::size_t>(end - p) < sets_.size()) return false;
    for (std::size_t k = 0; k < sets_.size(); ++k)
      if (!sets_[k].test(static_cast<unsigned char>(p[k]))) return false;
    return true;
  }

  // Where the first match at or after from begins; end when there is none.
  const char* find(const char* from, const char* end) const {
    const std::size_t n = sets_.size();
    while (static_cast<std::size_t>(end - from) >= n) {
      if (single_ >= 0) {
        const void* at = std::memchr(from, single_, static_cast<std::size_t>(end - from) - n + 1);
        if (!at) return end;
        from = static_cast<const char*>(at);
      } else if (!sets_[0].test(static_cast<unsigned char>(*from))) {
        ++from;
        continue;
      }
      if (matches_at(from, end)) return from;
      ++from;
    }
    return end;
  }

private:
  std::vector<std::bitset<256>> sets_;  // the characters each position takes
  int single_ = -1;                     // the first position's one character, if it takes one only
  const void* program_ = nullptr;
  std::shared_ptr<const void> keep_;  // the expression read: its program outlives the run
};

}  // namespace RegexEngine
