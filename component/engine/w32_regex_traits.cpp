// The life of the Win32-locale traits' process-wide tables: the message
// DLL named by set_message_catalogue, loaded and freed with the count of
// traits objects, the tables rebuilt from it and the user's locale, published
// for readers and freed once no thread may still read them, and the DLL's
// error texts. All of it runs under the engine lock; a DLL that cannot be
// loaded leaves the built-in texts in place and throws std::runtime_error.
#include "w32_regex_traits_tables.hpp"

#include "locale_dll_ids.hpp"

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
using w32_tables::current;
using w32_tables::held;
using w32_tables::LookupCollate;
using w32_tables::Tables;

// Built-in syntax texts, ids 101-153: the characters of syntax kinds 1-53.
const char* const kDefaultSyntax[syntax_kind::last + 1] = {
    "",  "(", ")", "$", "^", ".", "*", "+", "?", "[", "]", "|", "\\", "#", "-", "{", "}", "0123456789",
    "b", "B", "<", ">", "w", "W", "`A", "'z", "\n", ",", "a", "f", "n", "r", "t", "v", "x", "c", ":",
    "=", "e", "l", "L", "u", "U", "s", "S", "d", "D", "E", "Q", "X", "C", "Z", "G", "!"};

// Error codes 0-17 keep their text ids 200-217 and 21 (unknown) takes the
// old "unknown error" id 218; the installed engine's new codes 18-20
// (complexity, stack, Perl extension) take the three ids that followed it.
unsigned ErrorTextId(unsigned code) {
  if (code <= rc::error_empty) return dll_id::error_texts + code;
  switch (code) {
    case rc::error_complexity: return dll_id::complexity_text;
    case rc::error_stack: return dll_id::stack_text;
    case rc::error_perl_extension: return dll_id::perl_extension_text;
    case rc::error_unknown: return dll_id::unknown_error_text;
    default: return 0;
  }
}

const unsigned kErrorSlots = rc::error_unknown + 1;  // one per engine code

// The classes a character's CT_CTYPE1 bits give it: all but C1_DEFINED.
const WORD kCType1Classes =
    C1_UPPER | C1_LOWER | C1_DIGIT | C1_SPACE | C1_PUNCT | C1_CNTRL | C1_BLANK | C1_XDIGIT | C1_ALPHA;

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
std::atomic<std::uint64_t> generation{0};

// Constructed by the first traits object, so destroyed after the last
// static one.
EightBitSet& Set() {
  static EightBitSet set;
  return set;
}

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

}  // namespace

std::atomic<const Tables*> w32_tables::current{&kUnbuilt};

__attribute__((noinline)) const Tables& w32_tables::Hold(const Tables* t) {
  static thread_local ReaderRegistration registration;
  (void)registration;
  for (;;) {
    held.store(t, std::memory_order_seq_cst);
    const Tables* again = current.load(std::memory_order_seq_cst);
    if (again == t) return *t;
    t = again;
  }
}

bool w32_tables::LookupCollate(const Tables& t, const std::string& name, std::string& out) {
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

namespace {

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

}  // namespace

int w32_regex_traits<char>::re_get_message(char* buffer, std::size_t length, unsigned id) {
  if (length < 255) return 255;
  EightBitSet& set = Set();
  if (set.module) {
    const int n = LoadStringA(set.module, id, buffer, 255);
    if (n != 0) return n;
  }
  const bool syntaxText = id > dll_id::syntax_texts && id <= dll_id::syntax_text(syntax_kind::last);
  const char* builtIn = syntaxText ? kDefaultSyntax[id - dll_id::syntax_texts] : "";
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
  if (name.size() >= MAX_PATH) return name;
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
  for (unsigned i = 0; i < w32_tables::kClassNames; ++i)
    next->classNames[i] = Message(dll_id::class_names + i, re_get_message);

  std::memset(next->syntax, 0, sizeof next->syntax);
  for (unsigned k = 1; k <= syntax_kind::last; ++k)
    for (unsigned char c : Message(dll_id::syntax_texts + k, re_get_message))
      next->syntax[c] = static_cast<unsigned char>(k);

  char all[257];
  for (int i = 0; i < 256; ++i) all[i] = static_cast<char>(i);
  all[256] = '\0';
  WORD types[256] = {};
  GetStringTypeA(GetUserDefaultLCID(), CT_CTYPE1, all, 256, types);
  for (int i = 0; i < 256; ++i) next->classes[i] = types[i] & kCType1Classes;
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

  for (unsigned id = dll_id::collate_names; id <= 0xFFFF; ++id) {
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

namespace {
// Keeps the engine lock and an entry counted for the whole run, before any
// component exists.
const w32_regex_traits<char> processTraits;
}  // namespace

}  // namespace RegexEngine
