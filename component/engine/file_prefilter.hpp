// Where in a file's bytes a match of a compiled expression can begin, found
// faster than the engine's own search and never missing one, so that the
// file grep gives the engine's results exactly. Read from the compiled
// program (compiled_program), once per run:
// - runs: the expression is a fixed run of bytes and byte sets, or an
//   alternation of such runs. Matches are found here outright: the leftmost
//   position where a run matches, its length that of the first alternative
//   matching there (the engine's own choice).
// - required: every match holds a fixed run. A match that begins at or
//   after a position then begins no later than the first occurrence of the
//   run from there, and no earlier than the stretch of bytes that some
//   state of the program can take and that ends there (window_start): the
//   engine's search needs to look at nothing before it.
// - engine: neither; with a required run, a file that lacks it is skipped.
// Any construct not understood leaves the expression to the engine. Built
// and used by one thread; nothing throws but allocation.
#pragma once

#include "compiled_program.hpp"

#include <boost/regex.hpp>

#include <bitset>
#include <cstddef>
#include <cstring>
#include <vector>

namespace RegexEngine {

class file_prefilter {
public:
  enum modes { engine, runs, required };

  typedef byte_run run;

  // The prefilter of e searched with flags; mode engine when there is none.
  template <class Regex>
  static file_prefilter of(const Regex& e, boost::regex_constants::match_flag_type flags);

  modes mode() const { return mode_; }
  bool has_required() const { return !required_.sets.empty(); }
  // required: the program begins with a repeat after whose failed try the
  // engine's search goes on past the places the repeat took, so tries at
  // each place would cost far more than the engine's search: the engine
  // searches from the window's start instead.
  bool skips_ahead() const { return skips_ahead_; }

  // A new file: forgets what was found in the previous one.
  void start(const char* begin, const char* end);
  // runs: the first match at or after from, end when none; length gets its length.
  const char* next_run_match(const char* from, std::size_t& length);
  // runs: the length of the longest run: a match found in the first bytes of
  // a file is one in the whole file, and one that is not may begin no
  // earlier than this many bytes, less one, before their end.
  std::size_t longest_run() const;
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
    const char* empty_to = nullptr;  // no start from the position last asked up to here
    void prepare();
    void reset() {
      for (auto& c : cursor) c = nullptr;
      found = empty_to = nullptr;
    }
    const char* next(const char* from, const char* end, const char* before);
  };

  modes mode_ = engine;
  bool skips_ahead_ = false;
  std::vector<finder> alternatives_;  // runs
  run required_;
  finder required_finder_;
  std::bitset<256> first_;
  std::bitset<256> consumable_;  // every byte some state of the program can take
  const char* begin_ = nullptr;
  const char* end_ = nullptr;
};

namespace prefilter_detail {

typedef std::vector<program_state> states;

// A branch from state i that is a fixed run up to stop; false when anything
// else stands in it.
inline bool RunUpTo(const states& program, std::size_t i, std::size_t stop, file_prefilter::run& r) {
  for (; i != program_state::none && i != stop; i = program[i].next) {
    const program_state& s = program[i];
    if (s.kind == program_state::group_start || s.kind == program_state::group_end) continue;
    if (s.kind != program_state::literal && s.kind != program_state::set) return false;
    r.sets.insert(r.sets.end(), s.bytes.begin(), s.bytes.end());
  }
  return i == stop && !r.sets.empty();
}

// Every byte that some state of the program can take; false when a state
// is not understood.
inline bool ConsumableBytes(const states& program, std::bitset<256>& bytes) {
  for (const program_state& s : program) {
    switch (s.kind) {
      case program_state::literal:
      case program_state::set:
        for (const auto& set : s.bytes) bytes |= set;
        break;
      case program_state::wild: bytes.set(); break;
      case program_state::other: return false;
      default: break;  // consumes nothing, or repeats a state that is counted on its own
    }
  }
  return true;
}

}  // namespace prefilter_detail

template <class Regex>
file_prefilter file_prefilter::of(const Regex& e, boost::regex_constants::match_flag_type flags) {
  file_prefilter p;
  // A continuous search matches only where the previous match ended, a
  // partial one where the text ends.
  if (flags & (boost::regex_constants::match_continuous | boost::regex_constants::match_partial)) return p;
  const std::optional<compiled_program> read = compiled_program::of(e);
  // The file searches compile in the perl syntax.
  if (!read || !read->perl_syntax || read->can_be_null) return p;
  const prefilter_detail::states& program = read->states;
  for (const program_state& s : program)
    // \G depends on where each search starts; case toggles within the
    // program change how later states compare; neither is read.
    if (s.kind == program_state::other) return p;
  p.first_ = read->restart_any ? read->first : std::bitset<256>().set();

  // An alternation of runs: alternation states chain the branches, each
  // branch but the last ends in a jump to the match state.
  const std::size_t none = program_state::none;
  std::size_t i = 0;
  std::vector<run> branches;
  std::size_t match = none;
  while (i != none && program[i].kind == program_state::alternation) {
    const std::size_t branch = program[i].next;
    std::size_t jump = branch;
    while (jump != none && program[jump].kind != program_state::jump && jump != program[i].alt) jump = program[jump].next;
    if (jump == none || program[jump].kind != program_state::jump) break;
    const std::size_t target = program[jump].alt;
    if (target == none || program[target].kind != program_state::match || (match != none && match != target)) break;
    match = target;
    run r;
    if (!prefilter_detail::RunUpTo(program, branch, jump, r)) break;
    branches.push_back(r);
    i = program[i].alt;
  }
  if (i != none && program[i].kind != program_state::alternation) {
    // The last branch, or the whole expression.
    std::size_t stop = i;
    while (stop != none && program[stop].kind != program_state::match) stop = program[stop].next;
    run r;
    if (stop != none && (match == none || stop == match) && program[stop].next == none &&
        prefilter_detail::RunUpTo(program, i, stop, r)) {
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
  for (i = 0; i != none && program[i].kind != program_state::match;) {
    const program_state& s = program[i];
    if (s.kind == program_state::group_start || s.kind == program_state::group_end) {
      i = s.next;
      continue;
    }
    if (s.kind == program_state::literal || s.kind == program_state::set) {
      current.sets.insert(current.sets.end(), s.bytes.begin(), s.bytes.end());
      i = s.next;
      continue;
    }
    keep();
    if (s.kind == program_state::repeat) {
      i = s.alt;
      continue;
    }
    if (s.kind == program_state::assertion || s.kind == program_state::backref) {
      i = s.next;
      continue;
    }
    break;  // alternatives, look-arounds, anything else: nothing after is certain
  }
  keep();
  if (best.sets.empty()) return p;
  p.required_ = best;
  p.required_finder_.r = best;
  p.required_finder_.prepare();
  if (!prefilter_detail::ConsumableBytes(program, p.consumable_)) return p;
  p.mode_ = required;
  for (const program_state& s : program) p.skips_ahead_ = p.skips_ahead_ || (s.kind == program_state::repeat && s.leading);
  return p;
}

}  // namespace RegexEngine
