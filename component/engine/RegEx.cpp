#include "RegEx.hpp"
#include "comment_guard.hpp"
#include "resumable_search.hpp"
#include "file_list.hpp"
#include "file_prefilter.hpp"
#include "match_steps.hpp"
#include "regex_mapping.hpp"

#include <algorithm>
#include <stdexcept>

namespace RegexEngine {

namespace {

const std::uint32_t kNone = RegEx::no_position;

std::uint32_t Clamped(std::uint64_t value) { return value >= kNone ? kNone : static_cast<std::uint32_t>(value); }

// A truncated mapped file: its search stops where the lost pages are seen,
// and the file is recorded with this code at the view step.
const std::uint32_t kLostPagesError = ERROR_HANDLE_EOF;

}  // namespace

// ---- RegExData ----

std::uint64_t RegExData::line_of(const char* p) {
  if (!counted_upto || p < counted_upto) {
    counted_upto = file_base;
    lines_before = 0;
  }
  lines_before += static_cast<std::uint64_t>(std::count(counted_upto, p, '\n'));
  counted_upto = p;
  return lines_before + 1;
}

const boost::cmatch& RegExData::match() {
  if (pending) materialize(*this);
  return file_match;
}

void RegExData::update() {
  match();
  texts.clear();
  positions.clear();
  for (std::size_t i = 0; i < file_match.size(); ++i) {
    const boost::csub_match& s = file_match[static_cast<int>(i)];
    if (s.matched) {
      texts.push_back(text_of(s));
      positions.push_back(Clamped(static_cast<std::uint64_t>(s.first - file_base)));
    } else {
      texts.emplace_back();
      positions.push_back(kNone);
    }
  }
  line = file_match.size() && file_match[0].matched ? Clamped(line_of(file_match[0].first)) : kNone;
  state = state_copy;
}

void RegExData::clean() {
  file_base = file_end = nullptr;
  file_folder = -1;
  counted_upto = nullptr;
  lines_before = 0;
  file_match = boost::cmatch();
  pending = nullptr;
}

// ---- RegEx ----

namespace {

// The one place that picks the current model's expression.
template <class F>
decltype(auto) WithModel(RegExData& d, F&& f) {
  if (d.model == RegExData::model_win32) return f(d.w32_expression);
  if (d.model == RegExData::model_c) return f(d.c_expression);
  return f(d.cpp_expression);
}

// Only the Win32-locale traits keep process-wide tables, which a catalogue
// change leaves stale.
template <class Regex>
void RefreshTraits(const Regex&) {}

// The caller holds the component's Win32 compile lock with its DLL handed
// over. A DLL that cannot be loaded leaves the built-in texts, with which
// the search still runs (the component's own compile reports the DLL).
void RefreshTraits(const RegExData::w32_regex&) {
  try {
    w32_regex_traits<char>::update();
  } catch (const std::runtime_error&) {
  }
}

}  // namespace

RegEx::RegEx() : pdata(new RegExData) {}
RegEx::~RegEx() = default;

bool RegEx::SetContinueOnError(bool value) {
  const bool previous = continue_on_error;
  continue_on_error = value;
  return previous;
}

void RegEx::SetLocaleModel(std::int32_t model) {
  if (model >= RegExData::model_cpp && model <= RegExData::model_win32) pdata->model = model;
}

std::uint32_t RegEx::SetExpression(const char* text, bool icase) {
  std::uint32_t word = flag::normal | flag::use_except;
  if (icase) word |= flag::icase;
  const boost::regex_constants::syntax_option_type f = syntax_flags(word);
  WithModel(*pdata, [&](auto& e) {
    RefreshTraits(e);
    // The engine's parser would never return from some comments.
    e.assign(without_possessive_comments_for(e, text, f).c_str(), f);
  });
  return 0;
}

namespace {

template <class Regex>
bool Compiled(const Regex& e) {
  return e.status() == boost::regex_constants::error_ok;
}

// Closes the current file on every way out of its search, exceptions too.
class OpenFile {
public:
  OpenFile(file_bytes& bytes, RegExData& data) : bytes_(bytes), data_(data) {}
  ~OpenFile() {
    bytes_.close();
    data_.clean();
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

private:
  file_bytes& bytes_;
  RegExData& data_;
};

// Opens a listed file for its search by its name in its folder, which the
// list holds open, the state becoming file; a file that cannot be read goes
// into the run's problem list instead (false), one whose folder cannot be
// found again with the code of a missing folder.
bool OpenListed(file_bytes& bytes, RegExData& d, const ListedFile& file,
                std::vector<RegEx::FilesContinueInfo>& problems, std::size_t head = 0) {
  d.state = RegExData::state_file;
  try {
    if (file.folder >= 0) {
      bytes.open_at(file.folder, file.name, file.path.c_str(), head);
      d.file_folder = file.folder;
      return true;
    }
    problems.push_back({file.path, map_file_error::open_failed, ERROR_PATH_NOT_FOUND});
  } catch (const map_file_error& error) {
    problems.push_back({file.path, error.kind, error.error});
  }
  d.clean();
  return false;
}

typedef boost::regex_constants::match_flag_type match_flag_type;

// The engine's match at exactly p, the file's first byte as the start for
// anchors, word boundaries and look-behinds: what its search gives there.
template <class Regex>
bool MatchAt(const Regex& e, RegExData& d, const char* p, match_flag_type flags) {
  return boost::regex_search(p, d.file_end, d.file_match, e, flags | boost::regex_constants::match_continuous, d.file_base);
}

template <class Regex>
void Materialize(RegExData& d) {
  const char* at = d.pending;
  d.pending = nullptr;
  if (!MatchAt(*static_cast<const Regex*>(d.pending_expression), d, at, d.pending_flags)) d.file_match = boost::cmatch();
}

// The engine's next match from from on, into the search's results, looking
// only where the prefilter's required run lets a match begin: the search
// moved to the start of the window before the run's next occurrence, or,
// where the engine skips ahead after a failed try, the engine's own search
// from there.
template <class Regex>
bool NextRequired(resumable_search<Regex>& search, file_prefilter& filter, const char* from, const char* end) {
  for (;;) {
    const char* q = filter.next_required(from);
    if (q == end) return false;
    const char* s = filter.window_start(from, q);
    if (filter.skips_ahead()) {
      search.move_to(s);
      return search.find();
    }
    for (; s <= q; ++s)
      if (filter.can_begin_with(*s) && search.try_at(s, boost::regex_constants::match_default)) return true;
    from = q + 1;
  }
}

// The engine's grep over the file (match_steps.hpp), in required mode
// looking only where the prefilter lets a match begin.
template <class Regex, class Report>
void GrepEngine(const Regex& e, file_prefilter& filter, RegExData& d, match_flag_type flags, Report report) {
  resumable_search<Regex> search(d.file_base, d.file_end, d.file_match, e, flags);
  if (filter.mode() == file_prefilter::required)
    grep_steps(search, [&](const char* from) { return NextRequired(search, filter, from, d.file_end); }, report);
  else
    grep_steps(search, report);
}

// How a file's search ends, for the loop that then checks the file for
// lost pages.
enum class Searched {
  // It ran to the file's end or a callback stopped it.
  done,
  // It saw lost pages, which may not show any more once it has stopped.
  lost_pages,
  // It recorded its own problem: no lost-pages check, no after.
  failed,
};

}  // namespace

// Each listed file opened (its first head bytes only, where head is not 0),
// searched by search while it is open, and handed to after once it is closed
// and the search met no problem. The flag to go on after a problem is read
// when the problem is met: a grep callback may change it.
template <class Regex, class Search, class After>
void RegEx::ForEachFile(const Regex& e, const char* files, bool recurse, std::size_t head,
                        std::vector<FilesContinueInfo>& problems, Search search, After after) {
  RegExData& d = *pdata;
  file_bytes bytes;
  ListFiles(files, recurse, [&](const ListedFile& file) {
    if (!OpenListed(bytes, d, file, problems, head)) return continue_on_error;
    {
      OpenFile open(bytes, d);
      d.file_base = bytes.begin();
      d.file_end = bytes.end();
      if (!Compiled(e)) return true;
      const Searched searched = search(file, bytes);
      if (searched == Searched::failed) return continue_on_error;
      if (searched == Searched::lost_pages || bytes.lost_pages()) {
        problems.push_back({file.path, map_file_error::view_failed, kLostPagesError});
        return continue_on_error;
      }
    }
    return after(file);
  });
}

template <class Regex>
std::uint32_t RegEx::GrepWith(const Regex& e, GrepCallback callback, const char* files, bool recurse,
                              boost::regex_constants::match_flag_type flags) {
  RegExData& d = *pdata;
  file_prefilter filter = file_prefilter::of(e, flags);
  d.pending_expression = &e;
  d.pending_flags = flags;
  d.materialize = &Materialize<Regex>;
  std::uint32_t count = 0;
  auto search_file = [&](const ListedFile& file, const file_bytes& bytes) {
    bool lost = false;
    std::uint32_t found = 0;
    const char* path = file.path.c_str();
    // Only the last file's matches are read after the run: the others need no copy.
    const bool last = file.last;
    // Pages lost to a shortening read as zero bytes: no match from them.
    auto report = [&]() {
      if (bytes.lost_pages()) {
        lost = true;
        return false;
      }
      ++found;
      if (last) d.update();
      return callback(path, *this);
    };
    filter.start(d.file_base, d.file_end);
    if (filter.mode() == file_prefilter::runs) {
      std::size_t length = 0;
      for (const char* pos = d.file_base, *s; (s = filter.next_run_match(pos, length)) != d.file_end; pos = s + length) {
        d.pending = s;
        if (!report()) break;
      }
    } else if (!filter.has_required() || filter.next_required(d.file_base) != d.file_end) {
      GrepEngine(e, filter, d, flags, report);
    }
    count += found;
    return lost ? Searched::lost_pages : Searched::done;
  };
  ForEachFile(e, files, recurse, 0, grep_problems, search_file, [](const ListedFile&) { return true; });
  return count;
}

template <class Regex>
std::uint32_t RegEx::FindWith(const Regex& e, FindCallback callback, const char* files, bool recurse,
                              boost::regex_constants::match_flag_type flags) {
  RegExData& d = *pdata;
  file_prefilter filter = file_prefilter::of(e, flags);
  std::uint32_t count = 0;
  // A run's match in the first bytes of a file is one in the file: most
  // files that hold one are read no further, as grep -l reads them.
  const bool runs = filter.mode() == file_prefilter::runs && Compiled(e);
  const std::size_t head = runs ? FindHead : 0;
  bool found = false;
  auto search_file = [&](const ListedFile& file, file_bytes& bytes) {
    found = false;
    filter.start(d.file_base, d.file_end);
    std::size_t length = 0;
    if (runs) {
      const std::size_t overlap = filter.longest_run() - 1;
      for (const char* from = d.file_base;;) {
        found = filter.next_run_match(from, length) != d.file_end;
        if (found || bytes.complete()) break;
        const std::size_t searched = static_cast<std::size_t>(d.file_end - d.file_base);
        try {
          bytes.read_rest();
        } catch (const map_file_error& error) {
          find_problems.push_back({file.path, error.kind, error.error});
          return Searched::failed;
        }
        d.file_base = bytes.begin();
        d.file_end = bytes.end();
        filter.start(d.file_base, d.file_end);
        from = d.file_base + (searched > overlap ? searched - overlap : 0);
      }
    } else if (filter.mode() == file_prefilter::required) {
      resumable_search<Regex> search(d.file_base, d.file_end, d.file_match, e, flags);
      found = NextRequired(search, filter, d.file_base, d.file_end);
    }
    else if (!filter.has_required() || filter.next_required(d.file_base) != d.file_end)
      found = boost::regex_search(d.file_base, d.file_end, d.file_match, e, flags);
    return Searched::done;
  };
  auto after = [&](const ListedFile& file) {
    if (!found) return true;
    ++count;
    return callback(file.path.c_str());
  };
  ForEachFile(e, files, recurse, head, find_problems, search_file, after);
  return count;
}

std::uint32_t RegEx::GrepFiles(GrepCallback callback, const char* files, bool recurse, std::uint32_t flags) {
  grep_problems.clear();
  const boost::regex_constants::match_flag_type f = match_flags(flags);
  return WithModel(*pdata, [&](const auto& e) { return GrepWith(e, callback, files, recurse, f); });
}

std::uint32_t RegEx::FindFiles(FindCallback callback, const char* files, bool recurse, std::uint32_t flags) {
  find_problems.clear();
  const boost::regex_constants::match_flag_type f = match_flags(flags);
  return WithModel(*pdata, [&](const auto& e) { return FindWith(e, callback, files, recurse, f); });
}

std::uint32_t RegEx::Marks() const {
  return WithModel(*pdata, [](const auto& e) { return Compiled(e) ? static_cast<std::uint32_t>(e.mark_count() + 1) : 0u; });
}

std::uint32_t RegEx::Position(std::int32_t i) const {
  RegExData& d = *pdata;
  if (i < 0) return kNone;
  const std::size_t k = static_cast<std::size_t>(i);
  if (d.state == RegExData::state_copy) return k < d.positions.size() ? d.positions[k] : kNone;
  const boost::cmatch& m = d.match();
  if (k >= m.size() || !m[i].matched) return kNone;
  return Clamped(static_cast<std::uint64_t>(m[i].first - d.file_base));
}

std::string RegEx::What(std::int32_t i) const {
  RegExData& d = *pdata;
  if (i < 0) return std::string();
  const std::size_t k = static_cast<std::size_t>(i);
  if (d.state == RegExData::state_copy) return k < d.texts.size() ? d.texts[k] : std::string();
  const boost::cmatch& m = d.match();
  if (k >= m.size() || !m[i].matched) return std::string();
  return text_of(m[i]);
}

std::uint32_t RegEx::Line() const {
  RegExData& d = *pdata;
  if (d.state == RegExData::state_copy) return d.line;
  if (d.pending) return Clamped(d.line_of(d.pending));
  if (d.file_match.size() == 0 || !d.file_match[0].matched) return kNone;
  return Clamped(d.line_of(d.file_match[0].first));
}

int RegEx::FileFolder() const { return pdata->file_folder; }

const std::vector<RegEx::FilesContinueInfo>* RegEx::GrepFilesProblems() const {
  return grep_problems.empty() ? nullptr : &grep_problems;
}

const std::vector<RegEx::FilesContinueInfo>* RegEx::FindFilesProblems() const {
  return find_problems.empty() ? nullptr : &find_problems;
}

}  // namespace RegexEngine
