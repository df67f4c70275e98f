// The engine's Win32-locale traits: character questions answered from
// process-wide tables built from the user's default locale and from the
// string table of a message DLL, which may be renamed while the program runs.
// Traits objects hold nothing. Whoever compiles with these traits calls
// update() first; that rebuilds the tables after a catalogue change and
// throws std::runtime_error when the DLL cannot be loaded. Safe on any thread.
#pragma once

#include <windows.h>

#include <boost/cstdint.hpp>
#include <boost/regex.hpp>

#include <cstdint>
#include <string>

namespace RegexEngine {

// The empty base of the engine's traits classes.
struct regex_traits_base {};

// One collating-element name of the message DLL and what it stands for.
struct collate_name_t {
  std::string name;
  std::string value;
};

// All data and operations of the Win32-locale traits are static.
class w32_traits_base : public regex_traits_base {};

template <class charT>
class w32_regex_traits;

// The 8-bit form, the only one there is. Table reads take no lock: a rebuild
// publishes fresh tables and frees the ones it replaces once no thread may
// still be reading them, so a match running on another thread never reads
// freed tables and a process that goes through many catalogues keeps a few
// sets, not one per catalogue.
template <>
class w32_regex_traits<char> : public w32_traits_base {
public:
  typedef char char_type;
  typedef std::size_t size_type;
  typedef std::string string_type;
  typedef LCID locale_type;  // always the user's default locale
  typedef std::uint32_t char_class_type;
  struct boost_extensions_tag {};  // tells the engine that the members below are all here

  // Class bits: the CT_CTYPE1 bits of the user's locale, plus two of ours.
  static constexpr char_class_type char_class_underscore = 0x4000;  // set for '_' alone, for "word"
  static constexpr char_class_type char_class_unicode = 0x8000;     // never set for an 8-bit character

  w32_regex_traits();
  w32_regex_traits(const w32_regex_traits&);
  w32_regex_traits& operator=(const w32_regex_traits&) { return *this; }
  ~w32_regex_traits();

  // Stores the message DLL's name (as LoadLibraryA takes it; empty for none)
  // and re-arms the tables when it differs from the stored one; returns the
  // name stored before. A name of 260 characters or more is returned as it is
  // and nothing changes.
  static std::string set_message_catalogue(const std::string& name);
  // Rebuilds what a catalogue change re-armed, from the DLL and the user's
  // locale as they are now. Throws std::runtime_error("Unable to open dll: "
  // + name) when the DLL cannot be loaded; compiles then go on without it.
  static void update();
  // Counts the rebuilds of the tables: what was compiled under another count
  // may have read other syntax letters, class names or texts.
  static std::uint64_t tables_generation();
  // How many table sets are kept: the current one and those that a running
  // thread may still be reading (at most one per thread).
  static std::size_t table_sets();
  // The text of an engine error code: the DLL's, cached, else the engine's.
  static std::string error_string(unsigned code);

  // What a character means to the parser, unescaped and after a backslash.
  static boost::regex_constants::syntax_type syntax_type(char c);
  static boost::regex_constants::escape_syntax_type escape_syntax_type(char c);

  static char translate(char c) { return c; }
  static char translate(char c, bool icase);
  static char translate_nocase(char c);
  static char tolower(char c);
  static char toupper(char c);

  // True when c is in any class of the mask.
  static bool is_class(char c, char_class_type mask);
  static bool isctype(char c, char_class_type mask) { return is_class(c, mask); }
  static bool is_separator(char c) { return c == '\n' || c == '\r'; }

  // The mask of a class name, 0 when no class has it. The DLL's names are
  // searched before the fixed ones; one letter names its class escape.
  static char_class_type lookup_classname(const char* first, const char* last);
  // False, out unchanged, when no collating element has the name.
  static bool lookup_collatename(std::string& out, const char* first, const char* last);
  // The engine's form: empty when no element has the name.
  static std::string lookup_collatename(const char* first, const char* last);

  // Sort keys of the user's locale; a text that has none is its own key.
  static void transform(std::string& out, const std::string& in);
  static std::string transform(const char* first, const char* last);
  // The key up to and including the byte 0x01 that ends its primary weights.
  static void transform_primary(std::string& out, const std::string& in);
  static std::string transform_primary(const char* first, const char* last);

  // The digit value of c (hexadecimal letters included), -1 for none.
  static int toi(char c);
  // Reads a number from first, left after the last digit taken: digits of
  // the radix while the value is within the limit (for a negative radix,
  // one that fits a character); -1, first unchanged, when there is none.
  static boost::intmax_t toi(const char*& first, const char* last, int radix);
  static int value(char c, int radix);

  static size_type length(const char* p) { return std::char_traits<char>::length(p); }
  locale_type imbue(locale_type) { return getloc(); }
  locale_type getloc() const { return GetUserDefaultLCID(); }

private:
  static void do_init();
  static void do_free();
  static int re_get_message(char* buffer, std::size_t length, unsigned id);
};

}  // namespace RegexEngine
