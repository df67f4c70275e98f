// The process-wide tables of the Win32-locale traits, for the two files
// that share them: w32_regex_traits.cpp builds, publishes and frees them;
// w32_regex_traits_queries.cpp answers the engine's character questions
// from them. Only the engine lock's holder replaces them; readers take no
// lock and go through T(), which cannot fail. Include it nowhere else.
#pragma once

#include "w32_regex_traits.hpp"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace RegexEngine {
namespace w32_tables {

// The class names the traits know: the locale DLL's twelve, word and unicode.
constexpr unsigned kClassNames = 14;

// What the engine reads while it compiles and matches. Immutable once
// published.
struct Tables {
  unsigned char syntax[256] = {};
  std::uint16_t classes[256] = {};
  char lower[256] = {};
  char upper[256] = {};  // the inverse of lower for the upper-case letters
  char zero = 0;
  char ten = 0;
  std::string classNames[kClassNames];  // the DLL's, name i from string dll_id::class_names + i
  std::vector<collate_name_t> collateNames;

  bool operator==(const Tables& o) const {
    if (std::memcmp(syntax, o.syntax, sizeof syntax) || std::memcmp(classes, o.classes, sizeof classes) ||
        std::memcmp(lower, o.lower, sizeof lower) || std::memcmp(upper, o.upper, sizeof upper) || zero != o.zero ||
        ten != o.ten || collateNames.size() != o.collateNames.size())
      return false;
    for (unsigned i = 0; i < kClassNames; ++i)
      if (classNames[i] != o.classNames[i]) return false;
    for (std::size_t i = 0; i < collateNames.size(); ++i)
      if (collateNames[i].name != o.collateNames[i].name || collateNames[i].value != o.collateNames[i].value)
        return false;
    return true;
  }
};

// The tables readers are given. Stored only by the engine lock's holder.
extern std::atomic<const Tables*> current;

// Readers take no lock, and a rebuild may replace the tables while a match
// on another thread is half-way through a question. Each thread therefore
// names the set it reads in a slot of its own (set before use, then checked
// to be still current), and a set is freed only once it is neither current
// nor named in any slot. A thread keeps naming its set after the question,
// so asking again costs one comparison until the tables change.
// Defined here rather than extern: a thread_local whose constant initializer
// both files see is read directly, not through the call an extern one costs
// on every question.
inline thread_local std::atomic<const Tables*> held{nullptr};

// The slow path of T(): the tables changed since this thread last read them.
const Tables& Hold(const Tables* t);

// The tables for one question. A caller reads them through this one
// reference for the whole question and never calls T() again meanwhile:
// that could move its slot to newer tables and free these.
inline const Tables& T() {
  const Tables* t = current.load(std::memory_order_seq_cst);
  if (held.load(std::memory_order_relaxed) == t) return *t;
  return Hold(t);
}

// A collating element's text: the DLL's names first, then the engine's,
// then a single character for itself; false, out unchanged, for none.
bool LookupCollate(const Tables& t, const std::string& name, std::string& out);

}  // namespace w32_tables
}  // namespace RegexEngine
