// The file-search engine of the component's file operations: one compiled
// expression per locale model, a wildcard turned into a list of files, each
// file's bytes searched in turn (read whole or mapped, see mapfile.hpp), and
// plain callbacks for every match (grep) or every file with a match (find).
// Files that cannot be read become entries of the run's own problem list;
// the continue flag decides whether the run goes on after one. One thread
// uses a RegEx; the callbacks run on it, inside the run. Compile errors throw
// the engine's bad_expression; a callback's exceptions pass through, with
// the current file closed on the way.
#pragma once

#include "mapfile.hpp"
#include "w32_regex_traits.hpp"

#include <boost/regex.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace RegexEngine {

// The expressions and the match the accessors read. RegEx numbers its
// locale models by the traits of their expressions (model_cpp, model_c,
// model_win32), not as the component numbers its LocaleModels.
struct RegExData {
  enum models : std::int32_t {
    model_cpp = 0,   // the engine's default traits
    model_c = 1,     // the C library's
    model_win32 = 2  // the Win32-locale traits
  };
  typedef boost::basic_regex<char, w32_regex_traits<char>> w32_regex;
  typedef boost::basic_regex<char, boost::c_regex_traits<char>> c_regex;
  // Where the accessors read: the match found in the file being searched
  // (file), or the copy made of the last match of a file (copy).
  enum states { state_file, state_copy };

  boost::regex cpp_expression;
  w32_regex w32_expression;
  c_regex c_expression;
  // The match in the file being searched; it points into the file's bytes
  // and is emptied when the file is closed.
  boost::cmatch file_match;
  states state = state_copy;
  std::uint32_t line = 0;  // of the copied match
  const char* file_base = nullptr;  // first byte of the file being searched
  const char* file_end = nullptr;
  int file_folder = -1;  // a descriptor of the folder that holds the file being searched, the listing's
  // The copy: text and offset of every sub-match; an offset of 0xFFFFFFFF
  // for one that took no part (its text is then empty).
  std::vector<std::string> texts;
  std::vector<std::uint32_t> positions;
  std::int32_t model = model_cpp;
  // Line feeds before counted_upto, so that the lines of a file's matches
  // are counted from the previous match on, not from the start each time.
  const char* counted_upto = nullptr;
  std::uint64_t lines_before = 0;
  // A match that the prefilter found without the engine: where it begins.
  // The engine is asked for its sub-matches (into file_match) only when an accessor
  // needs them, with materialize.
  const char* pending = nullptr;
  const void* pending_expression = nullptr;
  boost::regex_constants::match_flag_type pending_flags = boost::regex_constants::match_default;
  void (*materialize)(RegExData&) = nullptr;

  // The file match, asking the engine for a pending one first.
  const boost::cmatch& match();

  // Copies the file match and its line; the state becomes copy.
  void update();
  // Forgets the file: its base, its folder and its match.
  void clean();
  // 1 plus the line feeds before p (p in the file being searched).
  std::uint64_t line_of(const char* p);
};

class RegEx {
public:
  // Called once per match while the file is open; false leaves the file.
  typedef bool (*GrepCallback)(const char* file, RegEx& expression);
  // Called once per file with a match, after it is closed; false ends the run.
  typedef bool (*FindCallback)(const char* file);

  // A file that could not be read: the path as listed, the map_file_error
  // kind and Win32's error code.
  struct FilesContinueInfo {
    std::string file;
    std::int32_t kind = map_file_error::open_failed;
    std::uint32_t error = ERROR_SUCCESS;
  };

  RegEx();
  ~RegEx();
  RegEx(const RegEx&) = delete;
  RegEx& operator=(const RegEx&) = delete;

  // Returns the previous value.
  bool SetContinueOnError(bool value);
  // RegExData::model_cpp, model_c or model_win32 (0, 1, 2); any other value
  // is ignored. Compiles nothing.
  void SetLocaleModel(std::int32_t model);
  // Compiles text (up to its NUL) in the engine's normal syntax, with or
  // without case, into the current model's expression; 0, or throws
  // bad_expression and leaves that expression as it was. Under model 2 it
  // reads the Win32-locale traits' process-wide tables: the caller holds
  // whatever lock keeps them its own meanwhile.
  std::uint32_t SetExpression(const char* text, bool icase);

  // Match flags in the component's numbering (RegexEngine::flag). Both return
  // the number of matches reported [of files reported].
  std::uint32_t GrepFiles(GrepCallback callback, const char* files, bool recurse, std::uint32_t flags);
  std::uint32_t FindFiles(FindCallback callback, const char* files, bool recurse, std::uint32_t flags);

  // The current match, inside a grep callback (afterwards, the last match of
  // the last file searched, when that file had one). Marks counts the whole
  // match and the groups; 0 when the expression is not compiled. Offsets
  // count from the file's first byte; no_position for a sub-match that took
  // no part, one beyond Marks, or an offset that does not fit 32 bits.
  static constexpr std::uint32_t no_position = 0xFFFFFFFFu;
  std::uint32_t Marks() const;
  std::uint32_t Position(std::int32_t i) const;
  std::string What(std::int32_t i) const;
  // 1 plus the line feeds before the match; no_position when there is none.
  std::uint32_t Line() const;
  // Inside a grep callback, a descriptor of the folder that holds the file
  // being searched, the very folder the listing found it in, which it holds
  // open until the run moves on to another folder (a caller who needs the
  // folder later takes a descriptor of its own); the file is the last part of
  // its path in it. -1 outside a file's search.
  int FileFolder() const;

  // Null when the last run of that kind recorded no problem.
  const std::vector<FilesContinueInfo>* GrepFilesProblems() const;
  const std::vector<FilesContinueInfo>* FindFilesProblems() const;

  // Files of at most this many bytes are read whole; larger ones are mapped.
  static constexpr std::size_t ReadWholeLimit = file_bytes::default_read_limit;
  // Where the expression is a fixed run (or an alternation of them),
  // FindFiles reads this many bytes of a file first, and the rest only when
  // they hold no match: a failure to read the rest of a file that holds one
  // there is not met.
  static constexpr std::size_t FindHead = 64u << 10;

private:
  // The per-file loop both runs share, defined beside them in RegEx.cpp.
  template <class Regex, class Search, class After>
  void ForEachFile(const Regex& e, const char* files, bool recurse, std::size_t head,
                   std::vector<FilesContinueInfo>& problems, Search search, After after);
  template <class Regex>
  std::uint32_t GrepWith(const Regex& e, GrepCallback callback, const char* files, bool recurse,
                         boost::regex_constants::match_flag_type flags);
  template <class Regex>
  std::uint32_t FindWith(const Regex& e, FindCallback callback, const char* files, bool recurse,
                         boost::regex_constants::match_flag_type flags);

  std::unique_ptr<RegExData> pdata;
  bool continue_on_error = true;
  std::vector<FilesContinueInfo> grep_problems;
  std::vector<FilesContinueInfo> find_problems;
};

}  // namespace RegexEngine
