// Where in a file's bytes a match of a compiled expression can begin, found
// faster than the engine's own search and never missing one, so that the
// file grep gives the engine's results exactly. Read from the compiled
// program (Boost.Regex 1.74's state machine), once per run:
// - runs: the expression is a fixed run of bytes and byte sets, or an
//   alternation of such runs. Matches are found here outright: the leftmost
//   position where a run matches, its length that of the first alternative
//   matching there (the engine's own choice).
// - required: every match holds a fixed run, and the bytes a match can take
//   (every byte of every literal and set of the program) leave out the line
//   feed. A match then begins at or before the first occurrence of the run
//   at or after the search position, within the stretch of such bytes that
//   ends there. The engine tries only those positions.
// - engine: neither; with a required run, a file that lacks it is skipped.
// Any construct not understood leaves the expression to the engine. Built
// and used by one thread; nothing throws but allocation.
#pragma once

#include <boost/regex.hpp>

#include <bitset>
#include <cstddef>
#include <cstring>
#include <vector>

namespace RegexEngine {

class file_prefilter {
public:
  enum modes { engine, runs, required };

  // One fixed run: the bytes each position takes.
  struct run {
    std::vector<std::bitset<256>> sets;
    bool matches_at(const char* p, const char* end) const {
      if (static_cast<std::size_t>(end - p) < sets.size()) return false;
      for (std::size_t k = 0; k < sets.size(); ++k)
        if (!sets[k].test(static_cast<unsigned char>(p[k]))) return false;
      return true;
    }
  };

  // The prefilter of e searched with flags; mode engine when there is none.
  template <class Regex>
  static file_prefilter of(const Regex& e, boost::regex_constants::match_flag_type flags);

  modes mode() const { return mode_; }
  bool has_required() const { return !required_.sets.empty(); }

  // A new file: forgets what was found in the previous one.
  void start(const char* begin, const char* end);
  // runs: the first match at or after from, end when none; length gets its length.
  const char* next_run_match(const char* from, std::size_t& length);
  // The first occurrence of the required run at or after from; end when none.
  const char* next_required(const char* from);
  // Whether a match can begin with c (the engine's table of first bytes).
  bool can_begin_with(char c) const { return first_.test(static_cast<unsigned char>(c)); }
  // required: where a match that holds the run at q can begin at the
  // earliest, not before from: the first of the bytes a match can take that
  // run up to q.
  const char* window_start(const char* from, const char* q) const {
    while (q > from && consumable_.test(static_cast<unsigned char>(q[-1]))) --q;
    return q;
  }

private:
  // Finds the next occurrence of one run: where its two rarest positions
  // both hold one of their (one or two) bytes, sixteen starts at a time;
  // otherwise the bytes of its rarest position by memchr (up to three
  // bytes, one cursor each) or by table.
  struct finder {
    run r;
    std::size_t anchor = 0;
    std::size_t anchor2 = 0;
    bool pair = false;
    unsigned char pair_bytes[2][2] = {{0, 0}, {0, 0}};
    unsigned char bytes[3] = {0, 0, 0};
    int nbytes = 0;  // 0: by table
    const char* cursor[3] = {nullptr, nullptr, nullptr};  // next occurrence of each byte, or end
    const char* found = nullptr;  // the last occurrence found, valid while >= the position asked
    void prepare();
    void reset() {
      for (auto& c : cursor) c = nullptr;
      found = nullptr;
    }
    const char* next(const char* from, const char* begin, const char* end);
  };

  modes mode_ = engine;
  std::vector<finder> alternatives_;  // runs
  run required_;
  finder required_finder_;
  std::bitset<256> first_;
  std::bitset<256> consumable_;  // every byte some state of the program can take
  const char* begin_ = nullptr;
  const char* end_ = nullptr;
};

namespace prefilter_detail {

namespace d = boost::BOOST_REGEX_DETAIL_NS;

template <class Regex>
std::bitset<256> LiteralSet(const Regex& e, char what, bool icase) {
  std::bitset<256> set;
  for (unsigned b = 0; b < 256; ++b)
    if (e.get_traits().translate(static_cast<char>(b), icase) == what) set.set(b);
  return set;
}

template <class Regex>
std::bitset<256> SetOf(const Regex& e, const d::re_set* s, bool icase) {
  std::bitset<256> set;
  for (unsigned b = 0; b < 256; ++b)
    if (s->_map[static_cast<unsigned char>(e.get_traits().translate(static_cast<char>(b), icase))]) set.set(b);
  return set;
}

// Appends the sets of a literal or set state; false for any other state.
template <class Regex>
bool AppendConsumer(const Regex& e, const d::re_syntax_base* s, bool icase, file_prefilter::run& r) {
  if (s->type == d::syntax_element_literal) {
    const auto* literal = static_cast<const d::re_literal*>(s);
    const char* what = reinterpret_cast<const char*>(literal + 1);
    for (unsigned i = 0; i < literal->length; ++i) r.sets.push_back(LiteralSet(e, what[i], icase));
    return true;
  }
  if (s->type == d::syntax_element_set) {
    r.sets.push_back(SetOf(e, static_cast<const d::re_set*>(s), icase));
    return true;
  }
  return false;
}

inline bool GroupMark(const d::re_syntax_base* s) {
  return (s->type == d::syntax_element_startmark || s->type == d::syntax_element_endmark) &&
         static_cast<const d::re_brace*>(s)->index >= 0;
}

// A branch from s that is a fixed run up to stop (a state address); false
// when anything else stands in it.
template <class Regex>
bool RunUpTo(const Regex& e, const d::re_syntax_base* s, const d::re_syntax_base* stop, bool icase,
             file_prefilter::run& r) {
  for (; s && s != stop; s = s->next.p) {
    if (GroupMark(s)) continue;
    if (!AppendConsumer(e, s, icase, r)) return false;
  }
  return s == stop && !r.sets.empty();
}

// Every byte that some state of the program can take; false when a state
// is not understood (or can take any byte).
template <class Regex>
bool ConsumableBytes(const Regex& e, bool icase, std::bitset<256>& bytes) {
  for (const d::re_syntax_base* s = e.get_first_state(); s; s = s->next.p) {
    switch (s->type) {
      case d::syntax_element_literal:
      case d::syntax_element_set: {
        file_prefilter::run r;
        AppendConsumer(e, s, icase, r);
        for (const auto& set : r.sets) bytes |= set;
        break;
      }
      case d::syntax_element_startmark:
      case d::syntax_element_endmark:
      case d::syntax_element_start_line:
      case d::syntax_element_end_line:
      case d::syntax_element_match:
      case d::syntax_element_word_boundary:
      case d::syntax_element_within_word:
      case d::syntax_element_word_start:
      case d::syntax_element_word_end:
      case d::syntax_element_buffer_start:
      case d::syntax_element_buffer_end:
      case d::syntax_element_soft_buffer_end:
      case d::syntax_element_backref:  // repeats what a group took
      case d::syntax_element_jump:
      case d::syntax_element_alt:
      case d::syntax_element_rep:
      case d::syntax_element_char_rep:
      case d::syntax_element_short_set_rep:
      case d::syntax_element_backstep:
        break;  // consumes nothing, or repeats a state that is checked on its own
      default:
        return false;
    }
  }
  return true;
}

}  // namespace prefilter_detail

template <class Regex>
file_prefilter file_prefilter::of(const Regex& e, boost::regex_constants::match_flag_type flags) {
  namespace d = prefilter_detail::d;
  file_prefilter p;
  if (e.empty() || e.status() != 0 || e.can_be_null()) return p;
  // A continuous search matches only where the previous match ended, a
  // partial one where the text ends.
  if (flags & (boost::regex_constants::match_continuous | boost::regex_constants::match_partial)) return p;
  const bool icase = (e.flags() & boost::regex_constants::icase) != 0;
  for (const d::re_syntax_base* s = e.get_first_state(); s; s = s->next.p)
    // \G depends on where each search starts; case toggles within the
    // program change how later states compare.
    if (s->type == d::syntax_element_restart_continue || s->type == d::syntax_element_toggle_case) return p;

  // The first bytes a match can take, from the engine's own table.
  if (e.get_restart_type() == boost::regbase::restart_any) {
    for (unsigned c = 0; c < 256; ++c)
      if (e.get_map()[c] & d::mask_any) p.first_.set(c);
  } else {
    p.first_.set();
  }

  // An alternation of runs: alt states chain the branches, each branch but
  // the last ends in a jump to the match state.
  const d::re_syntax_base* s = e.get_first_state();
  std::vector<run> branches;
  const d::re_syntax_base* match = nullptr;
  while (s && s->type == d::syntax_element_alt) {
    const d::re_syntax_base* branch = s->next.p;
    const d::re_syntax_base* jump = branch;
    while (jump && jump->type != d::syntax_element_jump && jump != static_cast<const d::re_jump*>(s)->alt.p)
      jump = jump->next.p;
    if (!jump || jump->type != d::syntax_element_jump) break;
    const d::re_syntax_base* target = static_cast<const d::re_jump*>(jump)->alt.p;
    if (!target || target->type != d::syntax_element_match || (match && match != target)) break;
    match = target;
    run r;
    if (!prefilter_detail::RunUpTo(e, branch, jump, icase, r)) break;
    branches.push_back(r);
    s = static_cast<const d::re_jump*>(s)->alt.p;
  }
  if (s && (s->type != d::syntax_element_alt)) {
    // The last branch, or the whole expression.
    const d::re_syntax_base* stop = s;
    while (stop && stop->type != d::syntax_element_match) stop = stop->next.p;
    run r;
    if (stop && (!match || stop == match) && stop->next.p == nullptr &&
        prefilter_detail::RunUpTo(e, s, stop, icase, r)) {
      branches.push_back(r);
      p.mode_ = runs;
      for (run& b : branches) {
        finder f;
        f.r = std::move(b);
        f.prepare();
        p.alternatives_.push_back(std::move(f));
      }
      return p;
    }
  }

  // A run that every match holds: the longest of the runs along the
  // program's main line (repeats stepped over, stopping at anything else).
  run current, best;
  auto keep = [&] {
    if (current.sets.size() > best.sets.size()) best = current;
    current.sets.clear();
  };
  for (s = e.get_first_state(); s && s->type != d::syntax_element_match;) {
    if (prefilter_detail::GroupMark(s)) {
      s = s->next.p;
      continue;
    }
    if (prefilter_detail::AppendConsumer(e, s, icase, current)) {
      s = s->next.p;
      continue;
    }
    keep();
    if (s->type == d::syntax_element_rep || s->type == d::syntax_element_char_rep ||
        s->type == d::syntax_element_short_set_rep || s->type == d::syntax_element_long_set_rep ||
        s->type == d::syntax_element_dot_rep) {
      s = static_cast<const d::re_jump*>(s)->alt.p;
      continue;
    }
    if (s->type == d::syntax_element_start_line || s->type == d::syntax_element_end_line ||
        s->type == d::syntax_element_word_boundary || s->type == d::syntax_element_within_word ||
        s->type == d::syntax_element_word_start || s->type == d::syntax_element_word_end ||
        s->type == d::syntax_element_buffer_start || s->type == d::syntax_element_buffer_end ||
        s->type == d::syntax_element_soft_buffer_end || s->type == d::syntax_element_backref) {
      s = s->next.p;
      continue;
    }
    break;  // alternatives, assertions, anything else: nothing after is certain
  }
  keep();
  if (best.sets.empty()) return p;
  p.required_ = best;
  p.required_finder_.r = best;
  p.required_finder_.prepare();
  p.mode_ = prefilter_detail::ConsumableBytes(e, icase, p.consumable_) && !p.consumable_.test('\n') ? required
                                                                                                    : engine;
  return p;
}

}  // namespace RegexEngine
