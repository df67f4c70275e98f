#include "file_prefilter.hpp"

#include <algorithm>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define ARDEL_PREFILTER_AVX2 1
#else
#define ARDEL_PREFILTER_AVX2 0
#endif

namespace RegexEngine {

namespace {

// How often a byte turns up in source text and prose, roughly: the anchor
// of a run is its position whose bytes are rarest.
unsigned Frequency(unsigned c) {
  if (c == ' ') return 1000;
  if (c == '\n' || c == '\t') return 300;
  if (std::strchr("etaionsrlcdu_", static_cast<int>(c)) && c != 0) return 400;
  if (c >= 'a' && c <= 'z') return 150;
  if (c >= 'A' && c <= 'Z') return std::strchr("ETSARINOLCD", static_cast<int>(c)) ? 80 : 50;
  if (c >= '0' && c <= '9') return 60;
  if (c != 0 && std::strchr(",;()*/{}#.=-<>&", static_cast<int>(c))) return 120;
  if (c > 32 && c < 127) return 30;
  return 1;
}

#if ARDEL_PREFILTER_AVX2
bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

// The starts among the 32 from at on whose two anchor positions hold one of
// their bytes: one byte each where Single.
template <bool Single>
__attribute__((target("avx2"))) inline __m256i PairHitsAvx2(const char* at, std::size_t anchor, std::size_t anchor2,
                                                            const __m256i (&bytes)[4]) {
  const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + anchor));
  const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + anchor2));
  if (Single) return _mm256_and_si256(_mm256_cmpeq_epi8(x, bytes[0]), _mm256_cmpeq_epi8(y, bytes[2]));
  return _mm256_and_si256(_mm256_or_si256(_mm256_cmpeq_epi8(x, bytes[0]), _mm256_cmpeq_epi8(x, bytes[1])),
                          _mm256_or_si256(_mm256_cmpeq_epi8(y, bytes[2]), _mm256_cmpeq_epi8(y, bytes[3])));
}

// The pair search of finder::next 64 and then 32 starts at a time, where the
// processor has the instructions for it: the first start from s on whose two
// anchor positions hold one of their bytes and where the run matches; null
// when there is none before fewer than 32 starts up to last are left or s
// reaches before, s then standing where the search stopped.
template <bool Single>
__attribute__((target("avx2"))) const char* PairStartsAvx2(const byte_run& r, std::size_t anchor,
                                                           std::size_t anchor2, const unsigned char (&pair)[2][2],
                                                           const char*& s, const char* last, const char* before,
                                                           const char* end) {
  const __m256i bytes[4] = {_mm256_set1_epi8(static_cast<char>(pair[0][0])),
                            _mm256_set1_epi8(static_cast<char>(pair[0][1])),
                            _mm256_set1_epi8(static_cast<char>(pair[1][0])),
                            _mm256_set1_epi8(static_cast<char>(pair[1][1]))};
  const char* at = s;
  auto first = [&](std::uint64_t mask) -> const char* {
    for (; mask; mask &= mask - 1) {
      const char* c = at + __builtin_ctzll(mask);
      if (r.matches_at(c, end)) return c;
    }
    return nullptr;
  };
  for (; last - at >= 63 && at < before; at += 64) {
    const __m256i low = PairHitsAvx2<Single>(at, anchor, anchor2, bytes);
    const __m256i high = PairHitsAvx2<Single>(at + 32, anchor, anchor2, bytes);
    const __m256i any = _mm256_or_si256(low, high);
    if (_mm256_testz_si256(any, any)) continue;
    const std::uint64_t mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(low)) |
                               static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(high))) << 32;
    if (const char* c = first(mask)) {
      s = at;
      return c;
    }
  }
  for (; last - at >= 31 && at < before; at += 32) {
    if (const char* c = first(static_cast<std::uint32_t>(
            _mm256_movemask_epi8(PairHitsAvx2<Single>(at, anchor, anchor2, bytes))))) {
      s = at;
      return c;
    }
  }
  s = at;
  return nullptr;
}
#endif

}  // namespace

void file_prefilter::finder::prepare() {
  std::vector<unsigned long> cost(r.sets.size(), 0);
  for (std::size_t k = 0; k < r.sets.size(); ++k)
    for (unsigned c = 0; c < 256; ++c)
      if (r.sets[k].test(c)) cost[k] += Frequency(c);
  anchor = static_cast<std::size_t>(std::min_element(cost.begin(), cost.end()) - cost.begin());
  anchor2 = anchor;
  for (std::size_t k = 0; k < r.sets.size(); ++k)
    if (k != anchor && (anchor2 == anchor || cost[k] < cost[anchor2])) anchor2 = k;
#if defined(__SSE2__)
  pair = anchor2 != anchor && r.sets[anchor].count() <= 2 && r.sets[anchor2].count() <= 2;
  if (pair) {
    const std::size_t at[2] = {anchor, anchor2};
    for (int i = 0; i < 2; ++i) {
      int n = 0;
      for (unsigned c = 0; c < 256; ++c)
        if (r.sets[at[i]].test(c)) pair_bytes[i][n++] = static_cast<unsigned char>(c);
      if (n == 1) pair_bytes[i][1] = pair_bytes[i][0];
    }
  }
#endif
  const std::bitset<256>& set = r.sets[anchor];
  nbytes = set.count() <= 3 ? static_cast<int>(set.count()) : 0;
  int n = 0;
  if (nbytes)
    for (unsigned c = 0; c < 256; ++c)
      if (set.test(c)) bytes[n++] = static_cast<unsigned char>(c);
}

// The first start s >= from where the run matches: its anchor bytes are
// found first, then the whole run tested. The search may stop at before:
// then it gives before (or any start not below it), and remembers that no
// start lies in [from, before), so the next search goes on from there.
const char* file_prefilter::finder::next(const char* from, const char* end, const char* before) {
  if (found && found >= from) return found;
  if (empty_to > from) from = empty_to;
  if (from >= before) return before;
  const std::bitset<256>& set = r.sets[anchor];
  const std::size_t length = r.sets.size();
  found = nullptr;
#if defined(__SSE2__)
  if (pair) {
    if (static_cast<std::size_t>(end - from) < length) return found = end;
    const char* const last = end - length;  // the last start that leaves room for the run
    const __m128i a0 = _mm_set1_epi8(static_cast<char>(pair_bytes[0][0]));
    const __m128i a1 = _mm_set1_epi8(static_cast<char>(pair_bytes[0][1]));
    const __m128i b0 = _mm_set1_epi8(static_cast<char>(pair_bytes[1][0]));
    const __m128i b1 = _mm_set1_epi8(static_cast<char>(pair_bytes[1][1]));
    const char* s = from;
#if ARDEL_PREFILTER_AVX2
    if (HasAvx2()) {
      const bool single = pair_bytes[0][0] == pair_bytes[0][1] && pair_bytes[1][0] == pair_bytes[1][1];
      if (const char* c = single ? PairStartsAvx2<true>(r, anchor, anchor2, pair_bytes, s, last, before, end)
                                 : PairStartsAvx2<false>(r, anchor, anchor2, pair_bytes, s, last, before, end))
        return found = c;
    }
#endif
    // Sixteen starts s..s+15, all at most last: the loads end before end.
    for (; last - s >= 15 && s < before; s += 16) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + anchor));
      const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + anchor2));
      const __m128i hit = _mm_and_si128(_mm_or_si128(_mm_cmpeq_epi8(x, a0), _mm_cmpeq_epi8(x, a1)),
                                        _mm_or_si128(_mm_cmpeq_epi8(y, b0), _mm_cmpeq_epi8(y, b1)));
      for (unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit)); mask; mask &= mask - 1) {
        const char* c = s + __builtin_ctz(mask);
        if (r.matches_at(c, end)) return found = c;
      }
    }
    if (s >= before) {
      empty_to = s;
      return before;
    }
    for (; s <= last; ++s)
      if (r.matches_at(s, end)) return found = s;
    return found = end;
  }
#endif
  while (static_cast<std::size_t>(end - from) >= length) {
    const char* at = from + anchor;  // where the anchor byte must stand, at the least
    const char* limit = end - (length - 1 - anchor);  // and before this
    const char* t = limit;
    if (nbytes) {
      for (int i = 0; i < nbytes; ++i) {
        if (!cursor[i] || cursor[i] < at) {
          const void* hit = std::memchr(at, bytes[i], static_cast<std::size_t>(end - at));
          cursor[i] = hit ? static_cast<const char*>(hit) : end;
        }
        t = std::min(t, cursor[i]);
      }
    } else {
      t = at;
      while (t < limit && !set.test(static_cast<unsigned char>(*t))) ++t;
    }
    if (t >= limit) break;
    const char* s = t - anchor;
    if (r.matches_at(s, end)) return found = s;
    from = s + 1;
  }
  return found = end;
}

void file_prefilter::start(const char* begin, const char* end) {
  begin_ = begin;
  end_ = end;
  for (finder& f : alternatives_) f.reset();
  required_finder_.reset();
}

const char* file_prefilter::next_run_match(const char* from, std::size_t& length) {
  const char* best = end_;
  // Each alternative is searched only before the best start found so far.
  for (finder& f : alternatives_) best = std::min(best, f.next(from, end_, best));
  if (best == end_) return end_;
  // The engine takes the first alternative that matches there.
  for (const finder& f : alternatives_) {
    if (f.r.matches_at(best, end_)) {
      length = f.r.sets.size();
      return best;
    }
  }
  return end_;
}

std::size_t file_prefilter::longest_run() const {
  std::size_t longest = 0;
  for (const finder& f : alternatives_) longest = std::max(longest, f.r.sets.size());
  return longest;
}

const char* file_prefilter::next_required(const char* from) { return required_finder_.next(from, end_, end_); }

}  // namespace RegexEngine
