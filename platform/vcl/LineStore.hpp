// The lines of a memo as one block of 8-bit text: the lines joined by CR LF,
// a line end after the last line when the text has one, and the offset at
// which each line begins, so that a page of hundreds of thousands of lines
// costs one string and one array rather than a string per line. It knows
// nothing of any widget; TMemoStrings shows it. Not synchronised. Line
// indices are the caller's to check (0 <= index < Count(), Insert also Count()).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace VclLayer {

class LineStore {
public:
  std::size_t Count() const { return starts_.size(); }
  // The lines joined by CR LF, with the last line end when there is one.
  const std::string& Text() const { return text_; }
  // Where line index begins in Text(), and where it ends (before its line end).
  std::size_t Begin(std::size_t index) const { return starts_[index]; }
  std::size_t End(std::size_t index) const;
  std::string Line(std::size_t index) const;
  // The first line that begins at offset or after it (Count() when none does).
  std::size_t FirstLineFrom(std::size_t offset) const;

  // Replaces the text. Every CR LF pair, lone CR and lone LF ends a line and
  // is kept as CR LF; a line end at the very end makes no empty last line.
  void Assign(const std::string& text);
  // The same, in the memory of text where it has room.
  void Assign(std::string&& text);
  // Replaces the text with one whose line ends are its CR LF pairs only (a
  // lone CR or LF is a byte of its line), as a view reads it back.
  void AssignCrLf(std::string text);
  // Replaces line index with s, which becomes several lines at its line
  // ends (every kind, as Assign).
  void Put(std::size_t index, const std::string& s);
  // Appends s and a line end; only the CR LF pairs in s end lines, so ""
  // adds an empty line and "a\r\n" adds "a" and an empty line.
  void Add(const std::string& s);
  // The same; an empty store takes over the memory of s.
  void Add(std::string&& s);
  // As Put, as new lines before index (at Count(), after the last line).
  void Insert(std::size_t index, const std::string& s);
  // The line end before a deleted last line stays.
  void Delete(std::size_t index);
  // No lines, and the memory of the text given back.
  void Clear();

private:
  void StartsFromCrLf(std::size_t from);
  void FinishAssign();
  std::string text_;
  std::vector<std::size_t> starts_;
  bool finalLineEnd_ = false;
};

}  // namespace VclLayer
