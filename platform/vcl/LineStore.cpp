#include "LineStore.hpp"

#include <algorithm>
#include <cstring>

namespace VclLayer {

namespace {

const char CrLf[] = "\r\n";

// The pieces of a text between its line ends (CR LF, lone CR, lone LF),
// joined by CR LF; starts gets where each piece after the first begins.
std::string JoinedPieces(const std::string& s, std::vector<std::size_t>& starts) {
  std::string joined;
  joined.reserve(s.size());
  const std::size_t n = s.size();
  for (std::size_t i = 0; i < n;) {
    const char c = s[i];
    if (c != '\r' && c != '\n') {
      joined += c;
      ++i;
      continue;
    }
    i += (c == '\r' && i + 1 < n && s[i + 1] == '\n') ? 2 : 1;
    joined += CrLf;
    starts.push_back(joined.size());
  }
  return joined;
}

// The line ends of in, and how many of them are a lone CR or LF: a page
// with LF line ends grows by a byte a line, and growing a text of megabytes
// step by step would copy it again and again.
std::size_t CountLineEnds(const std::string& in, std::size_t& lone) {
  std::size_t ends = 0;
  lone = 0;
  const std::size_t n = in.size();
  for (std::size_t i = 0; i < n; ++i) {
    const char c = in[i];
    if (c == '\n') {
      ++ends;
      if (i == 0 || in[i - 1] != '\r') ++lone;
    } else if (c == '\r' && (i + 1 == n || in[i + 1] != '\n')) {
      ++ends;
      ++lone;
    }
  }
  return ends;
}

}  // namespace

std::size_t LineStore::End(std::size_t index) const {
  if (index + 1 < starts_.size()) return starts_[index + 1] - 2;
  return text_.size() - (finalLineEnd_ ? 2 : 0);
}

std::string LineStore::Line(std::size_t index) const {
  const std::size_t begin = starts_[index];
  return text_.substr(begin, End(index) - begin);
}

std::size_t LineStore::FirstLineFrom(std::size_t offset) const {
  return static_cast<std::size_t>(std::lower_bound(starts_.begin(), starts_.end(), offset) - starts_.begin());
}

// After every CR LF pair that ends at or after from + 2: where the next line
// begins.
void LineStore::StartsFromCrLf(std::size_t from) {
  const char* data = text_.data();
  const std::size_t n = text_.size();
  for (std::size_t i = from + 1; i < n;) {
    const void* found = std::memchr(data + i, '\n', n - i);
    if (!found) break;
    i = static_cast<std::size_t>(static_cast<const char*>(found) - data);
    if (data[i - 1] == '\r') starts_.push_back(i + 1);
    ++i;
  }
}

void LineStore::Assign(const std::string& in) {
  std::size_t lone = 0;
  const std::size_t ends = CountLineEnds(in, lone);
  starts_.clear();
  starts_.reserve(ends + 1);
  if (lone == 0) {
    text_.assign(in);
    FinishAssign();
    return;
  }
  const std::size_t n = in.size();
  text_.clear();
  text_.reserve(n + lone);
  for (std::size_t i = 0; i < n;) {
    std::size_t j = i;
    while (j < n && in[j] != '\r' && in[j] != '\n') ++j;
    text_.append(in, i, j - i);
    if (j == n) break;
    i = j + ((in[j] == '\r' && j + 1 < n && in[j + 1] == '\n') ? 2 : 1);
    text_ += CrLf;
  }
  FinishAssign();
}

void LineStore::Assign(std::string&& in) {
  std::size_t lone = 0;
  const std::size_t ends = CountLineEnds(in, lone);
  if (lone > 0 && in.capacity() < in.size() + lone) {
    Assign(static_cast<const std::string&>(in));
    return;
  }
  starts_.clear();
  starts_.reserve(ends + 1);
  // Each lone CR or LF becomes CR LF in place, from the end backwards; the
  // bytes before the one read are still the original ones, the byte after
  // it is remembered.
  std::size_t from = in.size();
  in.resize(in.size() + lone);
  std::size_t to = in.size();
  int after = -1;
  while (lone > 0) {
    const char c = in[--from];
    const bool loneEnd = (c == '\n' && (from == 0 || in[from - 1] != '\r')) || (c == '\r' && after != '\n');
    if (loneEnd) {
      in[--to] = '\n';
      in[--to] = '\r';
      --lone;
    } else {
      in[--to] = c;
    }
    after = static_cast<unsigned char>(c);
  }
  text_ = std::move(in);
  FinishAssign();
}

// The offsets of the lines of text_, whose line ends are all CR LF.
void LineStore::FinishAssign() {
  finalLineEnd_ = false;
  starts_.clear();
  if (text_.empty()) {
    Clear();
    return;
  }
  starts_.push_back(0);
  StartsFromCrLf(0);
  if (starts_.back() == text_.size()) {
    starts_.pop_back();
    finalLineEnd_ = true;
  }
}

void LineStore::AssignCrLf(std::string text) {
  text_ = std::move(text);
  starts_.clear();
  finalLineEnd_ = false;
  if (text_.empty()) return;
  starts_.push_back(0);
  StartsFromCrLf(0);
  if (starts_.back() == text_.size()) {
    starts_.pop_back();
    finalLineEnd_ = true;
  }
}

void LineStore::Put(std::size_t index, const std::string& s) {
  std::vector<std::size_t> added;  // starts of the pieces after the first, from the line's start
  std::string replacement = JoinedPieces(s, added);
  // A line end at the very end of s makes an empty line of its own here.
  const std::size_t begin = starts_[index];
  const std::size_t end = End(index);
  text_.replace(begin, end - begin, replacement);
  const std::ptrdiff_t delta =
      static_cast<std::ptrdiff_t>(replacement.size()) - static_cast<std::ptrdiff_t>(end - begin);
  for (std::size_t k = index + 1; k < starts_.size(); ++k)
    starts_[k] = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(starts_[k]) + delta);
  for (std::size_t& a : added) a += begin;
  starts_.insert(starts_.begin() + static_cast<std::ptrdiff_t>(index) + 1, added.begin(), added.end());
}

void LineStore::Add(const std::string& s) {
  if (!starts_.empty() && !finalLineEnd_) text_ += CrLf;
  const std::size_t base = text_.size();
  text_.reserve(base + s.size() + 2);
  starts_.push_back(base);
  text_ += s;
  StartsFromCrLf(base);
  text_ += CrLf;
  finalLineEnd_ = true;
}

void LineStore::Add(std::string&& s) {
  if (!starts_.empty()) {
    Add(static_cast<const std::string&>(s));
    return;
  }
  text_ = std::move(s);
  starts_.push_back(0);
  StartsFromCrLf(0);
  text_ += CrLf;
  finalLineEnd_ = true;
}

void LineStore::Insert(std::size_t index, const std::string& s) {
  if (index == starts_.size()) {
    Add(s);
    return;
  }
  std::vector<std::size_t> added{0};
  std::string inserted = JoinedPieces(s, added);
  inserted += CrLf;  // the line end of the last piece
  const std::size_t at = starts_[index];
  text_.insert(at, inserted);
  for (std::size_t k = index; k < starts_.size(); ++k) starts_[k] += inserted.size();
  for (std::size_t& a : added) a += at;
  starts_.insert(starts_.begin() + static_cast<std::ptrdiff_t>(index), added.begin(), added.end());
}

void LineStore::Delete(std::size_t index) {
  if (starts_.size() == 1) {
    Clear();
    return;
  }
  if (index + 1 < starts_.size()) {
    const std::size_t length = starts_[index + 1] - starts_[index];
    text_.erase(starts_[index], length);
    for (std::size_t k = index + 1; k < starts_.size(); ++k) starts_[k] -= length;
  } else {
    text_.erase(starts_[index]);
    finalLineEnd_ = true;
  }
  starts_.erase(starts_.begin() + static_cast<std::ptrdiff_t>(index));
}

void LineStore::Clear() {
  std::string().swap(text_);
  std::vector<std::size_t>().swap(starts_);
  finalLineEnd_ = false;
}

}  // namespace VclLayer
