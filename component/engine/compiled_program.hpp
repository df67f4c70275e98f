// The reader of the engine's compiled programs: a compiled expression's
// program read into plain records of our own (compiled_program), with the
// run of fixed bytes that the fast paths test (byte_run). It is written
// against Boost.Regex 1.74's state machine; with any other version of the
// engine it reads nothing, so every caller falls back to the engine's plain
// searches. Values only; any thread; nothing throws but allocation.
#pragma once

#include <boost/regex.hpp>
#include "engine_version.hpp"

#include <algorithm>
#include <bitset>
#include <cstddef>
#include <optional>
#include <unordered_map>
#include <vector>


namespace RegexEngine {

// A fixed run of bytes: the bytes each of its positions takes.
struct byte_run {
  std::vector<std::bitset<256>> sets;

  std::size_t length() const { return sets.size(); }
  // The run matches the bytes from p on (end - p of them are there).
  bool matches_at(const char* p, const char* end) const {
    if (static_cast<std::size_t>(end - p) < sets.size()) return false;
    for (std::size_t k = 0; k < sets.size(); ++k)
      if (!sets[k].test(static_cast<unsigned char>(p[k]))) return false;
    return true;
  }
};

// One state of a compiled program, in the engine's program order.
struct program_state {
  enum kinds {
    literal,       // consumes bytes: one set per character (case folded as compiled)
    set,           // consumes one byte of bytes[0]
    wild,          // consumes one byte, any byte or almost ('.')
    group_start,   // a plain or capturing group opens (index >= 0)
    group_end,
    special_start, // a look-around, independent or conditional group, or \K (index < 0)
    special_end,
    assertion,     // zero width: ^ $ \b \B \< \> \A \z \Z
    backref,       // repeats what a group took
    backstep,      // steps back for a look-behind
    repeat,        // loops over the states from next; alt is the state after it
    jump,          // goes on at alt
    alternation,   // tries next, else alt
    match,         // the end of the program: a match
    other          // anything else (\G, (?i) inside, recursion, verbs, wide sets...)
  };
  static constexpr std::size_t none = static_cast<std::size_t>(-1);

  kinds kind = other;
  std::vector<std::bitset<256>> bytes;  // literal, set
  int index = 0;                        // group and special marks: the engine's index
  bool icase = false;                   // group marks: case folding switched in the group
  bool leading = false;                 // repeat: the engine skips ahead after a failed try through it
  bool greedy = true;                   // repeat
  bool single = false;                  // repeat: of the one state at next (a byte, set or '.')
  std::size_t next = none;              // the next state in program order
  std::size_t alt = none;               // repeat, jump, alternation
};

// What the fast paths need of a compiled program.
struct compiled_program {
  std::vector<program_state> states;  // states[0] is the first
  // The perl syntaxes match leftmost first; the others leftmost longest,
  // which none of the fast paths models.
  bool perl_syntax = false;
  bool icase = false;                 // compiled without case
  bool can_be_null = false;           // the engine's own answer
  bool restart_any = false;           // the engine starts a try only where first allows
  std::bitset<256> first;             // restart_any: the engine's map of the bytes a match can begin with
  // \K: a match can begin elsewhere than where its try began, and with
  // \K inside a look-ahead even after its own end.
  bool resets_start = false;

  // first holds every byte that a match can begin with. The engine builds
  // its map by walking the program from its start and steps over the states
  // it does not know, as if they took no character: \X, for one, is left
  // out of it. Only a program of states read here is known to be mapped
  // whole.
  bool first_complete() const {
    if (!restart_any) return false;
    for (const program_state& s : states)
      if (s.kind == program_state::other) return false;
    return true;
  }

  // The program of e; none when e holds no valid program or when this build
  // does not read the engine's programs.
  template <class Regex>
  static std::optional<compiled_program> of(const Regex& e);
};

#if ARDEL_READS_ENGINE_PROGRAM

namespace program_detail {

namespace d = boost::BOOST_REGEX_DETAIL_NS;

// The index that 1.74's parser gives the start mark of \K.
constexpr int reset_start_index = -5;

template <class Regex>
std::bitset<256> LiteralSet(const Regex& e, char what, bool icase) {
  std::bitset<256> set;
  if (!icase) return set.set(static_cast<unsigned char>(what));  // a byte stands for itself
  for (unsigned b = 0; b < 256; ++b)
    if (e.get_traits().translate(static_cast<char>(b), icase) == what) set.set(b);
  return set;
}

template <class Regex>
std::bitset<256> SetOf(const Regex& e, const d::re_set* s, bool icase) {
  std::bitset<256> set;
  if (!icase) {
    for (unsigned b = 0; b < 256; ++b)
      if (s->_map[b]) set.set(b);
    return set;
  }
  for (unsigned b = 0; b < 256; ++b)
    if (s->_map[static_cast<unsigned char>(e.get_traits().translate(static_cast<char>(b), icase))]) set.set(b);
  return set;
}

}  // namespace program_detail

template <class Regex>
std::optional<compiled_program> compiled_program::of(const Regex& e) {
  namespace d = program_detail::d;
  if (e.empty() || e.status() != boost::regex_constants::error_ok) return std::nullopt;
  compiled_program p;
  p.perl_syntax = (e.flags() & boost::regbase::main_option_type) == boost::regbase::perl_syntax_group;
  p.icase = (e.flags() & boost::regex_constants::icase) != 0;
  p.can_be_null = e.can_be_null();
  p.restart_any = e.get_restart_type() == boost::regbase::restart_any;
  if (p.restart_any)
    for (unsigned c = 0; c < 256; ++c)
      if (e.get_map()[c] & d::mask_any) p.first.set(c);

  // States lie in the program in the order their next pointers link them.
  std::vector<const d::re_syntax_base*> order;
  std::unordered_map<const void*, std::size_t> index;
  for (const d::re_syntax_base* s = e.get_first_state(); s; s = s->next.p) {
    index.emplace(s, order.size());
    order.push_back(s);
  }
  auto indexOf = [&](const d::re_syntax_base* s) {
    const auto it = index.find(s);
    return it == index.end() ? program_state::none : it->second;
  };
  p.states.resize(order.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    const d::re_syntax_base* s = order[i];
    program_state& t = p.states[i];
    t.next = i + 1 < order.size() ? i + 1 : program_state::none;
    switch (s->type) {
      case d::syntax_element_literal: {
        t.kind = program_state::literal;
        const auto* literal = static_cast<const d::re_literal*>(s);
        const char* what = reinterpret_cast<const char*>(literal + 1);
        for (unsigned k = 0; k < literal->length; ++k)
          t.bytes.push_back(program_detail::LiteralSet(e, what[k], p.icase));
        break;
      }
      case d::syntax_element_set:
        t.kind = program_state::set;
        t.bytes.push_back(program_detail::SetOf(e, static_cast<const d::re_set*>(s), p.icase));
        break;
      case d::syntax_element_wild: t.kind = program_state::wild; break;
      case d::syntax_element_startmark:
      case d::syntax_element_endmark: {
        const auto* brace = static_cast<const d::re_brace*>(s);
        const bool start = s->type == d::syntax_element_startmark;
        t.kind = brace->index >= 0 ? (start ? program_state::group_start : program_state::group_end)
                                   : (start ? program_state::special_start : program_state::special_end);
        t.index = brace->index;
        t.icase = brace->icase;
        if (start && brace->index == program_detail::reset_start_index) p.resets_start = true;
        break;
      }
      case d::syntax_element_start_line:
      case d::syntax_element_end_line:
      case d::syntax_element_word_boundary:
      case d::syntax_element_within_word:
      case d::syntax_element_word_start:
      case d::syntax_element_word_end:
      case d::syntax_element_buffer_start:
      case d::syntax_element_buffer_end:
      case d::syntax_element_soft_buffer_end: t.kind = program_state::assertion; break;
      case d::syntax_element_backref: t.kind = program_state::backref; break;
      case d::syntax_element_backstep: t.kind = program_state::backstep; break;
      case d::syntax_element_match: t.kind = program_state::match; break;
      case d::syntax_element_jump:
        t.kind = program_state::jump;
        t.alt = indexOf(static_cast<const d::re_jump*>(s)->alt.p);
        break;
      case d::syntax_element_alt:
        t.kind = program_state::alternation;
        t.alt = indexOf(static_cast<const d::re_jump*>(s)->alt.p);
        break;
      case d::syntax_element_rep:
      case d::syntax_element_dot_rep:
      case d::syntax_element_char_rep:
      case d::syntax_element_short_set_rep:
      case d::syntax_element_long_set_rep: {
        const auto* rep = static_cast<const d::re_repeat*>(s);
        t.kind = program_state::repeat;
        t.alt = indexOf(rep->alt.p);
        t.leading = rep->leading;
        t.greedy = rep->greedy;
        t.single = s->type != d::syntax_element_rep;
        break;
      }
      default: t.kind = program_state::other; break;
    }
    if ((t.kind == program_state::jump || t.kind == program_state::alternation || t.kind == program_state::repeat) &&
        t.alt == program_state::none)
      t.kind = program_state::other;
  }
  return p;
}

#else  // the engine is not the one this was written for

template <class Regex>
std::optional<compiled_program> compiled_program::of(const Regex&) {
  return std::nullopt;
}

#endif

}  // namespace RegexEngine
