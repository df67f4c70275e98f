#include "RegEx.hpp"
#include "file_list.hpp"
#include "regex_mapping.hpp"

#include <algorithm>
#include <stdexcept>

namespace RegexEngine {

namespace {

const std::uint32_t kNone = 0xFFFFFFFFu;

std::uint32_t Clamped(std::uint64_t value) { return value >= kNone ? kNone : static_cast<std::uint32_t>(value); }

// A truncated mapped file: its search stops where the lost pages are seen,
// and the file is recorded with this code at the view step.
const std::uint32_t kLostPagesError = ERROR_HANDLE_EOF;

}  // namespace

// ---- RegExData ----

std::uint64_t RegExData::line_of(const char* p) {
  if (!counted_upto || p < counted_upto) {
    counted_upto = pbase;
    lines_before = 0;
  }
  lines_before += static_cast<std::uint64_t>(std::count(counted_upto, p, '\n'));
  counted_upto = p;
  return lines_before + 1;
}

void RegExData::update() {
  texts.clear();
  positions.clear();
  for (std::size_t i = 0; i < fm.size(); ++i) {
    const boost::csub_match& s = fm[static_cast<int>(i)];
    if (s.matched) {
      texts.emplace_back(s.first, s.second);
      positions.push_back(Clamped(static_cast<std::uint64_t>(s.first - pbase)));
    } else {
      texts.emplace_back();
      positions.push_back(kNone);
    }
  }
  line = fm.size() && fm[0].matched ? Clamped(line_of(fm[0].first)) : kNone;
  t = state_copy;
}

void RegExData::clean() {
  pbase = pend = nullptr;
  counted_upto = nullptr;
  lines_before = 0;
  fm = boost::cmatch();
}

// ---- RegEx ----

RegEx::RegEx() : pdata(new RegExData) {}
RegEx::~RegEx() = default;

bool RegEx::SetContinueOnError(bool value) {
  const bool previous = continue_on_error;
  continue_on_error = value;
  return previous;
}

void RegEx::SetLocaleModel(std::int32_t model) {
  if (model >= 0 && model <= 2) pdata->model = model;
}

std::uint32_t RegEx::SetExpression(const char* text, bool icase) {
  std::uint32_t word = flag::normal | flag::use_except;
  if (icase) word |= flag::icase;
  const boost::regex_constants::syntax_option_type f = syntax_flags(word);
  switch (pdata->model) {
    case 2:
      // The tables are rebuilt after a catalogue change; a DLL that cannot be
      // loaded leaves the built-in texts, with which the search still runs
      // (the component's own compile reports the DLL).
      try {
        w32_regex_traits<char>::update();
      } catch (const boost::regex_error&) {
        throw;
      } catch (const std::runtime_error&) {
      }
      pdata->e2.assign(text, f);
      break;
    case 1: pdata->e1.assign(text, f); break;
    default: pdata->e0.assign(text, f); break;
  }
  return 0;
}

namespace {

template <class F>
decltype(auto) WithModel(RegExData& d, F&& f) {
  if (d.model == 2) return f(d.e2);
  if (d.model == 1) return f(d.e1);
  return f(d.e0);
}

template <class Regex>
bool Compiled(const Regex& e) {
  return e.status() == 0;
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

}  // namespace

template <class Regex>
std::uint32_t RegEx::GrepWith(const Regex& e, GrepCallback callback, const char* files, bool recurse,
                              boost::regex_constants::match_flag_type flags) {
  std::vector<std::string> list;
  BuildFileList(list, files, recurse);
  RegExData& d = *pdata;
  file_bytes bytes;
  std::uint32_t count = 0;
  for (const std::string& path : list) {
    d.t = RegExData::state_file;
    try {
      bytes.open(path.c_str());
    } catch (const map_file_error& error) {
      grep_problems.push_back({path, error.kind, error.error});
      d.clean();
      if (continue_on_error) continue;
      break;
    }
    OpenFile open(bytes, d);
    d.pbase = bytes.begin();
    d.pend = bytes.end();
    if (!Compiled(e)) continue;
    bool lost = false;
    std::uint32_t found = 0;
    auto predicate = [&](const boost::cmatch& m) {
      // Pages lost to a shortening read as zero bytes: no match from them.
      if (bytes.lost_pages()) {
        lost = true;
        return false;
      }
      d.fm = m;
      ++found;
      return callback(path.c_str(), *this);
    };
    boost::regex_grep(predicate, d.pbase, d.pend, e, flags);
    count += found;
    if (lost || bytes.lost_pages()) {
      grep_problems.push_back({path, map_file_error::view_failed, kLostPagesError});
      if (!continue_on_error) break;
      continue;
    }
    if (found) d.update();
  }
  return count;
}

template <class Regex>
std::uint32_t RegEx::FindWith(const Regex& e, FindCallback callback, const char* files, bool recurse,
                              boost::regex_constants::match_flag_type flags) {
  std::vector<std::string> list;
  BuildFileList(list, files, recurse);
  RegExData& d = *pdata;
  file_bytes bytes;
  std::uint32_t count = 0;
  for (const std::string& path : list) {
    d.t = RegExData::state_file;
    bool found = false;
    try {
      bytes.open(path.c_str());
    } catch (const map_file_error& error) {
      find_problems.push_back({path, error.kind, error.error});
      d.clean();
      if (continue_on_error) continue;
      break;
    }
    {
      OpenFile open(bytes, d);
      d.pbase = bytes.begin();
      d.pend = bytes.end();
      if (!Compiled(e)) continue;
      found = boost::regex_search(d.pbase, d.pend, d.fm, e, flags);
      if (bytes.lost_pages()) {
        find_problems.push_back({path, map_file_error::view_failed, kLostPagesError});
        if (!continue_on_error) break;
        continue;
      }
    }
    if (found) {
      ++count;
      if (!callback(path.c_str())) break;
    }
  }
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
  const RegExData& d = *pdata;
  if (i < 0) return kNone;
  const std::size_t k = static_cast<std::size_t>(i);
  if (d.t == RegExData::state_copy) return k < d.positions.size() ? d.positions[k] : kNone;
  if (k >= d.fm.size() || !d.fm[i].matched) return kNone;
  return Clamped(static_cast<std::uint64_t>(d.fm[i].first - d.pbase));
}

std::string RegEx::What(std::int32_t i) const {
  const RegExData& d = *pdata;
  if (i < 0) return std::string();
  const std::size_t k = static_cast<std::size_t>(i);
  if (d.t == RegExData::state_copy) return k < d.texts.size() ? d.texts[k] : std::string();
  if (k >= d.fm.size() || !d.fm[i].matched) return std::string();
  return std::string(d.fm[i].first, d.fm[i].second);
}

std::uint32_t RegEx::Line() const {
  RegExData& d = *pdata;
  if (d.t == RegExData::state_copy) return d.line;
  if (d.fm.size() == 0 || !d.fm[0].matched) return kNone;
  return Clamped(d.line_of(d.fm[0].first));
}

const std::vector<RegEx::FilesContinueInfo>* RegEx::GrepFilesProblems() const {
  return grep_problems.empty() ? nullptr : &grep_problems;
}

const std::vector<RegEx::FilesContinueInfo>* RegEx::FindFilesProblems() const {
  return find_problems.empty() ? nullptr : &find_problems;
}

}  // namespace RegexEngine
