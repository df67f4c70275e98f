#include "w32_regex_traits.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace RegexEngine {
namespace {

namespace rc = boost::regex_constants;
using Win32Layer::EngineLock;
using Win32Layer::EngineLockHolder;

typedef w32_regex_traits<char>::char_class_type Mask;

const Mask kWord = C1_ALPHA | C1_DIGIT | w32_regex_traits<char>::char_class_underscore;

// The fixed class names, entry i answering to text id 300 + i.
struct ClassName {
  const char* name;
  Mask mask;
};
const ClassName kClasses[14] = {
    {"alnum", C1_ALPHA | C1_DIGIT},
    {"alpha", C1_ALPHA},
    {"cntrl", C1_CNTRL},
    {"digit", C1_DIGIT},
    {"graph", C1_ALPHA | C1_DIGIT | C1_PUNCT | C1_UPPER | C1_LOWER},
    {"lower", C1_LOWER},
    {"print", C1_ALPHA | C1_DIGIT | C1_PUNCT | C1_UPPER | C1_LOWER | C1_BLANK},
    {"punct", C1_PUNCT},
    {"space", C1_SPACE},
    {"upper", C1_UPPER},
    {"xdigit", C1_XDIGIT},
    {"blank", C1_BLANK},
    {"word", kWord},
    {"unicode", w32_regex_traits<char>::char_class_unicode},
};

// Built-in syntax texts, ids 101-153: the characters of syntax kinds 1-53.
const char* const kDefaultSyntax[54] = {
    "",  "(", ")", "$", "^", ".", "*", "+", "?", "[", "]", "|", "\\", "#", "-", "{", "}", "0123456789",
    "b", "B", "<", ">", "w", "W", "`A", "'z", "\n", ",", "a", "f", "n", "r", "t", "v", "x", "c", ":",
    "=", "e", "l", "L", "u", "U", "s", "S", "d", "D", "E", "Q", "X", "C", "Z", "G", "!"};

// The syntax kinds of the message texts are the older engine's numbering.
// The installed engine keeps most numbers but asks separately about a
// character after a backslash, and finds class escapes (\w \s \d \l \u and
// their negations) by looking up the letter as a class name. Every kind is
// mapped onto it here, by meaning, and nowhere else.
struct KindMeaning {
  rc::syntax_type plain;           // unescaped
  rc::escape_syntax_type escaped;  // after a backslash
  Mask classMask;                  // the class a class escape stands for, else 0
};
const KindMeaning kKinds[54] = {
    {0, 0, 0},                                    // 0 ordinary
    {rc::syntax_open_mark, rc::syntax_open_mark, 0},
    {rc::syntax_close_mark, rc::syntax_close_mark, 0},
    {rc::syntax_dollar, 0, 0},
    {rc::syntax_caret, 0, 0},
    {rc::syntax_dot, 0, 0},
    {rc::syntax_star, 0, 0},
    {rc::syntax_plus, rc::syntax_plus, 0},          // \+ of the basic syntaxes
    {rc::syntax_question, rc::syntax_question, 0},
    {rc::syntax_open_set, 0, 0},
    {rc::syntax_close_set, 0, 0},
    {rc::syntax_or, rc::syntax_or, 0},
    {rc::syntax_escape, 0, 0},
    {rc::syntax_hash, 0, 0},
    {rc::syntax_dash, 0, 0},
    {rc::syntax_open_brace, rc::syntax_open_brace, 0},
    {rc::syntax_close_brace, rc::syntax_close_brace, 0},
    {rc::syntax_digit, rc::escape_type_backref, 0},
    {0, rc::escape_type_word_assert, 0},           // 18 \b
    {0, rc::escape_type_not_word_assert, 0},       // 19 \B
    {rc::escape_type_left_word, rc::escape_type_left_word, 0},    // 20 \< ; unescaped it opens a name
    {rc::escape_type_right_word, rc::escape_type_right_word, 0},  // 21 \> ; unescaped it closes one
    {0, rc::escape_type_class, kWord},             // 22 \w
    {0, rc::escape_type_not_class, kWord},         // 23 \W
    {0, rc::escape_type_start_buffer, 0},          // 24 \` \A
    {rc::escape_type_end_buffer, rc::escape_type_end_buffer, 0},  // 25 \' \z ; unescaped ' quotes a name
    {rc::syntax_newline, 0, 0},
    {rc::syntax_comma, 0, 0},
    {0, rc::escape_type_control_a, 0},
    {0, rc::escape_type_control_f, 0},
    {0, rc::escape_type_control_n, 0},
    {0, rc::escape_type_control_r, 0},
    {0, rc::escape_type_control_t, 0},
    {0, rc::escape_type_control_v, 0},
    {0, rc::escape_type_hex, 0},
    {0, rc::escape_type_ascii_control, 0},
    {rc::syntax_colon, 0, 0},
    {rc::syntax_equal, 0, 0},
    {0, rc::escape_type_e, 0},
    {0, rc::escape_type_class, C1_LOWER},          // 39 \l
    {0, rc::escape_type_not_class, C1_LOWER},      // 40 \L
    {0, rc::escape_type_class, C1_UPPER},          // 41 \u
    {0, rc::escape_type_not_class, C1_UPPER},      // 42 \U
    {0, rc::escape_type_class, C1_SPACE},          // 43 \s
    {0, rc::escape_type_not_class, C1_SPACE},      // 44 \S
    {0, rc::escape_type_class, C1_DIGIT},          // 45 \d
    {0, rc::escape_type_not_class, C1_DIGIT},      // 46 \D
    {0, rc::escape_type_E, 0},
    {0, rc::escape_type_Q, 0},
    {0, rc::escape_type_X, 0},
    {0, rc::escape_type_C, 0},
    {0, rc::escape_type_Z, 0},
    {0, rc::escape_type_G, 0},
    {rc::syntax_not, 0, 0},
};

// The engine asks for the word and space classes by their usual letters
// whatever the DLL calls them; these letters keep their classes as names.
struct LetterClass {
  char letter;
  Mask mask;
};
const LetterClass kDefaultLetters[] = {{'w', kWord}, {'s', C1_SPACE}, {'d', C1_DIGIT}, {'l', C1_LOWER}, {'u', C1_UPPER}};

// Error codes 0-17 keep their text ids 200-217 and 21 (unknown) takes the
// old "unknown error" id 218; the installed engine's new codes 18-20
// (complexity, stack, Perl extension) take the three ids that followed it.
unsigned ErrorTextId(unsigned code) {
  if (code <= 17) return 200 + code;
  switch (code) {
    case rc::error_complexity: return 219;
    case rc::error_stack: return 220;
    case rc::error_perl_extension: return 221;
    case rc::error_unknown: return 218;
    default: return 0;
  }
}

const unsigned kErrorSlots = 22;

// What the engine reads while it compiles and matches. Immutable once
// published.
struct Tables {
  unsigned char syntax[256] = {};
  std::uint16_t classes[256] = {};
  char lower[256] = {};
  char upper[256] = {};  // the inverse of lower for the upper-case letters
  char zero = 0;
  char ten = 0;
  std::string classNames[14];
  std::vector<collate_name_t> collateNames;

  bool operator==(const Tables& o) const {
    if (std::memcmp(syntax, o.syntax, sizeof syntax) || std::memcmp(classes, o.classes, sizeof classes) ||
        std::memcmp(lower, o.lower, sizeof lower) || std::memcmp(upper, o.upper, sizeof upper) || zero != o.zero ||
        ten != o.ten || collateNames.size() != o.collateNames.size())
      return false;
    for (unsigned i = 0; i < 14; ++i)
      if (classNames[i] != o.classNames[i]) return false;
    for (std::size_t i = 0; i < collateNames.size(); ++i)
      if (collateNames[i].name != o.collateNames[i].name || collateNames[i].value != o.collateNames[i].value)
        return false;
    return true;
  }
};

// Everything below is guarded by the engine lock.
struct EightBitSet {
  std::string catalogue;
  bool built = false;  // false: the next update rebuilds
  HMODULE module = nullptr;
  std::string errors[kErrorSlots];
  std::int32_t entries = 0;
  // The current tables and those a reader on some thread may still hold;
  // every other set is freed as soon as it is replaced.
  std::vector<std::unique_ptr<Tables>> published;
};

const Tables kUnbuilt;
std::atomic<const Tables*> current{&kUnbuilt};
std::atomic<std::uint64_t> generation{0};

// Constructed by the first traits object, so destroyed after the last
// static one.
EightBitSet& Set() {
  static EightBitSet set;
  return set;
}

// Readers take no lock, and a rebuild may replace the tables while a match
// on another thread is half-way through a question. Each thread therefore
// names the set it reads in a slot of its own (set before use, then checked
// to be still current), and a set is freed only once it is neither current
// nor named in any slot. A thread keeps naming its set after the question,
// so asking again costs one comparison until the tables change.
thread_local std::atomic<const Tables*> held{nullptr};

struct Readers {
  std::mutex mutex;
  std::vector<std::atomic<const Tables*>*> slots;
};

// Never destroyed: threads may still end after the static destructors.
Readers& AllReaders() {
  static Readers* readers = new Readers;
  return *readers;
}

struct ReaderRegistration {
  ReaderRegistration() {
    Readers& r = AllReaders();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.slots.push_back(&held);
  }
  ~ReaderRegistration() {
    Readers& r = AllReaders();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.slots.erase(std::find(r.slots.begin(), r.slots.end(), &held));
  }
};

// The slow path of T(): the tables changed since this thread last read them.
__attribute__((noinline)) const Tables& Hold(const Tables* t) {
  static thread_local ReaderRegistration registration;
  (void)registration;
  for (;;) {
    held.store(t, std::memory_order_seq_cst);
    const Tables* again = current.load(std::memory_order_seq_cst);
    if (again == t) return *t;
    t = again;
  }
}

// The tables for one question. A caller reads them through this one
// reference for the whole question and never calls T() again meanwhile:
// that could move its slot to newer tables and free these.
const Tables& T() {
  const Tables* t = current.load(std::memory_order_seq_cst);
  if (held.load(std::memory_order_relaxed) == t) return *t;
  return Hold(t);
}

// Frees every published set but the current one that no slot names. Runs
// under the engine lock, after the current set was replaced.
void Reclaim() {
  std::vector<const Tables*> inUse;
  {
    Readers& r = AllReaders();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (const auto* slot : r.slots) inUse.push_back(slot->load(std::memory_order_seq_cst));
  }
  const Tables* now = current.load(std::memory_order_seq_cst);
  auto& published = Set().published;
  published.erase(std::remove_if(published.begin(), published.end(),
                                 [&](const std::unique_ptr<Tables>& p) {
                                   return p.get() != now && std::find(inUse.begin(), inUse.end(), p.get()) == inUse.end();
                                 }),
                  published.end());
}

// Tables equal to ones still kept are used again.
void Publish(std::unique_ptr<Tables> next) {
  EightBitSet& set = Set();
  const Tables* chosen = nullptr;
  for (const auto& old : set.published) {
    if (*old == *next) {
      chosen = old.get();
      break;
    }
  }
  if (!chosen) {
    set.published.push_back(std::move(next));
    chosen = set.published.back().get();
  }
  current.store(chosen, std::memory_order_seq_cst);
  Reclaim();
}

// The tables as they are, without the texts of the DLL.
// Only the engine lock's holder replaces them, so it reads them directly.
std::unique_ptr<Tables> WithoutTexts() {
  auto next = std::make_unique<Tables>(*current.load(std::memory_order_seq_cst));
  for (auto& name : next->classNames) name.clear();
  next->collateNames.clear();
  return next;
}

void ReleaseModuleAndErrors() {
  EightBitSet& set = Set();
  if (set.module) {
    FreeLibrary(set.module);
    set.module = nullptr;
  }
  for (auto& text : set.errors) text.clear();
}

bool IsCSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

collate_name_t ParseCollateName(const std::string& text) {
  collate_name_t entry;
  std::size_t i = 0;
  auto word = [&](std::string& into) {
    while (i < text.size() && IsCSpace(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !IsCSpace(text[i])) ++i;
    into = text.substr(start, i - start);
  };
  word(entry.name);
  word(entry.value);
  return entry;
}

bool LookupCollate(const Tables& t, const std::string& name, std::string& out) {
  for (const auto& entry : t.collateNames) {
    if (entry.name == name) {
      out = entry.value;
      return true;
    }
  }
  const std::string builtIn = boost::BOOST_REGEX_DETAIL_NS::lookup_default_collate_name(name);
  if (!builtIn.empty()) {
    out = builtIn;
    return true;
  }
  if (name.size() == 1) {
    out = name;
    return true;
  }
  return false;
}

int Signed(char c) { return static_cast<signed char>(c); }

}  // namespace

int w32_regex_traits<char>::re_get_message(char* buffer, std::size_t length, unsigned id) {
  if (length < 255) return 255;
  EightBitSet& set = Set();
  if (set.module) {
    const int n = LoadStringA(set.module, id, buffer, 255);
    if (n != 0) return n;
  }
  const char* builtIn = (id >= 101 && id <= 153) ? kDefaultSyntax[id - 100] : "";
  const std::size_t n = std::strlen(builtIn);
  std::memcpy(buffer, builtIn, n + 1);
  return static_cast<int>(n + 1);
}

namespace {
// Must run under the engine lock, like everything that reads the module.
std::string Message(unsigned id, int (*get)(char*, std::size_t, unsigned)) {
  char buffer[256];
  buffer[0] = '\0';
  get(buffer, sizeof buffer, id);
  return std::string(buffer);
}
}  // namespace

w32_regex_traits<char>::w32_regex_traits() {
  // Registered for the object's life, so that the tables outlive it.
  EngineLock::Register();
  EngineLockHolder lock;
  ++Set().entries;
}

w32_regex_traits<char>::w32_regex_traits(const w32_regex_traits&) : w32_regex_traits() {}

w32_regex_traits<char>::~w32_regex_traits() {
  {
    EngineLockHolder lock;
    if (--Set().entries == 0) do_free();
  }
  EngineLock::Unregister();
}

std::string w32_regex_traits<char>::set_message_catalogue(const std::string& name) {
  if (name.size() >= 260) return name;
  EngineLockHolder lock;
  EightBitSet& set = Set();
  std::string previous = set.catalogue;
  if (name != set.catalogue) {
    set.catalogue = name;
    set.built = false;
  }
  return previous;
}

void w32_regex_traits<char>::update() {
  EngineLockHolder lock;
  do_init();
}

void w32_regex_traits<char>::do_init() {
  EightBitSet& set = Set();
  if (set.built) return;
  generation.fetch_add(1, std::memory_order_relaxed);
  ReleaseModuleAndErrors();
  std::unique_ptr<Tables> next = WithoutTexts();
  set.built = true;
  if (!set.catalogue.empty()) {
    set.module = LoadLibraryA(set.catalogue.c_str());
    if (!set.module) {
      // The old maps stay; the released names fall back to the built-in ones.
      Publish(std::move(next));
      throw std::runtime_error("Unable to open dll: " + set.catalogue);
    }
  }
  for (unsigned i = 0; i < 14; ++i) next->classNames[i] = Message(300 + i, re_get_message);

  std::memset(next->syntax, 0, sizeof next->syntax);
  for (unsigned k = 1; k <= 53; ++k)
    for (unsigned char c : Message(100 + k, re_get_message)) next->syntax[c] = static_cast<unsigned char>(k);

  char all[257];
  for (int i = 0; i < 256; ++i) all[i] = static_cast<char>(i);
  all[256] = '\0';
  WORD types[256] = {};
  GetStringTypeA(GetUserDefaultLCID(), CT_CTYPE1, all, 256, types);
  for (int i = 0; i < 256; ++i) next->classes[i] = types[i] & 0x1FF;
  next->classes[static_cast<unsigned char>('_')] |= char_class_underscore;

  // Each character stands for itself should the mapping fail.
  std::memcpy(next->lower, all, 256);
  LCMapStringA(GetUserDefaultLCID(), LCMAP_LOWERCASE, all, 256, next->lower, 256);
  std::memcpy(next->upper, all, 256);
  for (int u = 0; u < 256; ++u) {
    const unsigned char l = static_cast<unsigned char>(next->lower[u]);
    if ((next->classes[u] & C1_UPPER) && l != u && next->upper[l] == static_cast<char>(l))
      next->upper[l] = static_cast<char>(u);
  }

  for (unsigned id = 400; id <= 0xFFFF; ++id) {
    const std::string text = Message(id, re_get_message);
    if (text.empty()) break;
    next->collateNames.push_back(ParseCollateName(text));
  }

  std::string digit;
  next->zero = LookupCollate(*next, "zero", digit) && !digit.empty() ? digit[0] : '0';
  next->ten = LookupCollate(*next, "ten", digit) && !digit.empty() ? digit[0] : 'a';
  Publish(std::move(next));
}

std::uint64_t w32_regex_traits<char>::tables_generation() { return generation.load(std::memory_order_relaxed); }

void w32_regex_traits<char>::do_free() {
  generation.fetch_add(1, std::memory_order_relaxed);
  ReleaseModuleAndErrors();
  Publish(WithoutTexts());
}

std::size_t w32_regex_traits<char>::table_sets() {
  EngineLockHolder lock;
  Reclaim();  // a thread that ended since the last rebuild named a set too
  return Set().published.size();
}

std::string w32_regex_traits<char>::error_string(unsigned code) {
  EngineLockHolder lock;
  EightBitSet& set = Set();
  if (code < kErrorSlots && !set.errors[code].empty()) return set.errors[code];
  if (const unsigned id = ErrorTextId(code)) {
    const std::string text = Message(id, re_get_message);
    if (!text.empty()) {
      set.errors[code] = text;
      return text;
    }
  }
  return boost::BOOST_REGEX_DETAIL_NS::get_default_error_string(static_cast<rc::error_type>(code));
}

rc::syntax_type w32_regex_traits<char>::syntax_type(char c) {
  const Tables& t = T();
  const unsigned char u = static_cast<unsigned char>(c);
  const unsigned kind = t.syntax[u];
  // Letters and digits of the kinds whose unescaped meaning opens, closes
  // or quotes a group name stay letters: "z" is no quote.
  if ((kind == 20 || kind == 21 || kind == 25) && (t.classes[u] & (C1_ALPHA | C1_DIGIT))) return 0;
  return kKinds[kind].plain;
}

rc::escape_syntax_type w32_regex_traits<char>::escape_syntax_type(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  const unsigned kind = T().syntax[u];
  if (kind != 0) return kKinds[kind].escaped;
  // Escapes the message texts have no id for (\p \N \g \k \K \R) keep
  // the engine's letters. Its table knows ASCII only.
  if (u >= 128) return 0;
  const rc::escape_syntax_type engine = boost::BOOST_REGEX_DETAIL_NS::get_default_escape_syntax_type(c);
  return engine >= rc::escape_type_property ? engine : 0;
}

char w32_regex_traits<char>::translate(char c, bool icase) { return icase ? T().lower[static_cast<unsigned char>(c)] : c; }

char w32_regex_traits<char>::translate_nocase(char c) { return T().lower[static_cast<unsigned char>(c)]; }

char w32_regex_traits<char>::tolower(char c) { return T().lower[static_cast<unsigned char>(c)]; }

char w32_regex_traits<char>::toupper(char c) { return T().upper[static_cast<unsigned char>(c)]; }

bool w32_regex_traits<char>::is_class(char c, char_class_type mask) {
  return (T().classes[static_cast<unsigned char>(c)] & mask) != 0;
}

w32_regex_traits<char>::char_class_type w32_regex_traits<char>::lookup_classname(const char* first, const char* last) {
  const std::string name(first, last);
  const Tables& t = T();
  if (name.size() == 1) {
    const Mask escape = kKinds[t.syntax[static_cast<unsigned char>(name[0])]].classMask;
    if (escape) return escape;
  }
  for (unsigned i = 0; i < 14; ++i)
    if (!t.classNames[i].empty() && t.classNames[i] == name) return kClasses[i].mask;
  for (unsigned i = 0; i < 14; ++i)
    if (name == kClasses[i].name) return kClasses[i].mask;
  if (name.size() == 1)
    for (const auto& letter : kDefaultLetters)
      if (name[0] == letter.letter) return letter.mask;
  return 0;
}

bool w32_regex_traits<char>::lookup_collatename(std::string& out, const char* first, const char* last) {
  return LookupCollate(T(), std::string(first, last), out);
}

std::string w32_regex_traits<char>::lookup_collatename(const char* first, const char* last) {
  std::string out;
  return lookup_collatename(out, first, last) ? out : std::string();
}

void w32_regex_traits<char>::transform(std::string& out, const std::string& in) {
  const LCID lcid = GetUserDefaultLCID();
  const int n = LCMapStringA(lcid, LCMAP_SORTKEY, in.c_str(), -1, nullptr, 0);
  if (n == 0) {
    out = in;
    return;
  }
  std::vector<char> key(static_cast<std::size_t>(n) + 1, '\0');
  if (LCMapStringA(lcid, LCMAP_SORTKEY, in.c_str(), -1, key.data(), n) == 0) out = in;
  else out.assign(key.data());
}

std::string w32_regex_traits<char>::transform(const char* first, const char* last) {
  std::string out;
  transform(out, std::string(first, last));
  return out;
}

void w32_regex_traits<char>::transform_primary(std::string& out, const std::string& in) {
  transform(out, in);
  for (std::size_t i = 0; i + 1 < out.size(); ++i) {
    if (out[i] == '\x01') {
      out.resize(i + 1);
      return;
    }
  }
}

std::string w32_regex_traits<char>::transform_primary(const char* first, const char* last) {
  std::string out;
  transform_primary(out, std::string(first, last));
  return out;
}

namespace {
int Digit(const Tables& t, char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  if (t.classes[u] & C1_DIGIT) return Signed(c) - Signed(t.zero);
  if (t.classes[u] & C1_XDIGIT) return 10 + Signed(t.lower[u]) - Signed(t.lower[static_cast<unsigned char>(t.ten)]);
  return -1;
}
}  // namespace

int w32_regex_traits<char>::toi(char c) { return Digit(T(), c); }

boost::intmax_t w32_regex_traits<char>::toi(const char*& first, const char* last, int radix) {
  if (radix == 0) return -1;
  // A negative radix asks for a value that fits a character.
  const std::uint64_t base = radix < 0 ? static_cast<std::uint64_t>(-static_cast<std::int64_t>(radix)) : radix;
  const std::uint64_t limit = radix < 0 ? (128 / base) * 2 - 1 : 0xFFFFFFFFu / base;
  const Mask accepted = base > 10 ? C1_XDIGIT : C1_DIGIT;
  const Tables& t = T();
  // The limit is tested before each digit, so the last one may pass it
  // ("377" in radix -8 gives 255). Unlike the older engine this one needs
  // -1 for no digit and stops at digits beyond the radix (the 8 of "\018").
  std::uint64_t result = 0;
  bool any = false;
  while (first != last && (t.classes[static_cast<unsigned char>(*first)] & accepted) && result <= limit) {
    const int digit = Digit(t, *first);
    if (digit < 0 || static_cast<std::uint64_t>(digit) >= base) break;
    result = result * base + static_cast<std::uint64_t>(digit);
    ++first;
    any = true;
  }
  return any ? static_cast<boost::intmax_t>(result) : -1;
}

int w32_regex_traits<char>::value(char c, int radix) {
  const int digit = toi(c);
  return digit >= 0 && digit < radix ? digit : -1;
}

namespace {
// Keeps the engine lock and an entry counted for the whole run, before any
// component exists.
const w32_regex_traits<char> processTraits;
}  // namespace

}  // namespace RegexEngine
