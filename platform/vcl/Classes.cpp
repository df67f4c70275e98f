/*
 * Implements ownership, assignment and line storage. A component joins its owner's list when
 * constructed, and when destroyed it destroys its own components before leaving that list.
 * TStrings builds its text, file and copy operations from the virtual line primitives. TStringList
 * keeps its lines in a vector and, while sorted, in byte order without duplicates.
 */
#include "Classes.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

void TPersistent::Assign(TPersistent* Source) {
  if (!Source) throw EConvertError("Cannot assign a nil to a " + ClassName());
  Source->AssignTo(this);
}

void TPersistent::AssignTo(TPersistent* Dest) {
  throw EConvertError("Cannot assign a " + ClassName() + " to a " + Dest->ClassName());
}

TComponent::TComponent(TComponent* AOwner) : owner_(AOwner) {
  if (owner_) owner_->components_.push_back(this);
}

TComponent::~TComponent() {
  // Owned components go first, then this one leaves its owner's list. A component that its owner
  // is destroying already has owner_ cleared, so it skips that step.
  DestroyComponents();
  if (owner_) owner_->Remove(this);
}

void TComponent::DestroyComponents() {
  // Re-read the end each time: destroying one component may destroy others
  // of the same owner (a control takes its child controls with it).
  while (!components_.empty()) {
    TComponent* last = components_.back();
    components_.pop_back();
    // Cleared so that the child's destructor does not search the owner's list for an entry that
    // was already popped.
    last->owner_ = nullptr;
    delete last;
  }
}

void TComponent::Remove(TComponent* component) {
  components_.erase(std::remove(components_.begin(), components_.end(), component), components_.end());
}

std::vector<AnsiString> SplitLines(const std::string& text) {
  std::vector<AnsiString> lines;
  std::size_t start = 0;
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.emplace_back(text.substr(start, i - start));
      // CR LF counts as one line end, and a lone CR or LF as one each: "a\r\nb\n\nc" gives "a",
      // "b", "", "c".
      i += (c == '\r' && i + 1 < n && text[i + 1] == '\n') ? 2 : 1;
      start = i;
    } else {
      ++i;
    }
  }
  // A trailing line end leaves start at n, so no empty last line is added. Empty text gives no
  // lines.
  if (start < n) lines.emplace_back(text.substr(start));
  return lines;
}

AnsiString TStrings::GetText() const {
  std::string out;
  const int n = Count();
  for (int i = 0; i < n; ++i) {
    out += Get(i).str();
    out += "\r\n";
  }
  return AnsiString(std::move(out));
}

void TStrings::SetText(const AnsiString& text) {
  BeginUpdate();
  Clear();
  for (const auto& line : SplitLines(text.str())) Add(line);
  EndUpdate();
}

void TStrings::LoadFromFile(const AnsiString& fileName) {
  std::string bytes;
  try {
    std::ifstream in(fileName.str(), std::ios::binary);
    if (!in) throw EFOpenError(Format("Cannot open file %s", fileName));
    // In blocks, into a text sized once from the file's size (a hint: the
    // file may change meanwhile); byte by byte a page of megabytes would
    // take a good part of a second.
    std::error_code error;
    // A failed size query only skips the reservation, and reading goes on. For example, 1,600,000
    // bytes reserves 1,700,000.
    const auto size = std::filesystem::file_size(fileName.str(), error);
    // Room for CR before the LF line ends of a page with short lines.
    if (!error) bytes.reserve(static_cast<std::size_t>(size) + static_cast<std::size_t>(size) / 16);
    std::vector<char> block(1 << 16);
    do {
      in.read(block.data(), static_cast<std::streamsize>(block.size()));
      bytes.append(block.data(), static_cast<std::size_t>(in.gcount()));
    } while (in);
    // bad rather than fail tells a read error apart from the normal end of the file.
    if (in.bad()) throw EFOpenError(Format("Cannot open file %s", fileName));
  } catch (const EFOpenError&) {
    // Caught first, so that this function's own error passes unchanged instead of being wrapped
    // again below.
    throw;
  } catch (const std::exception&) {
    // The stream library reports a read error (a folder, say) its own way.
    throw EFOpenError(Format("Cannot open file %s", fileName));
  }
  SetTextTakingOver(AnsiString(std::move(bytes)));
}

void TStrings::SaveToFile(const AnsiString& fileName) const {
  const AnsiString text = GetText();
  std::ofstream out(fileName.str(), std::ios::binary | std::ios::trunc);
  if (!out) throw EFCreateError(Format("Cannot create file %s", fileName));
  out.write(text.str().data(), static_cast<std::streamsize>(text.str().size()));
  out.close();
  // Checked again after close, because a write error may only show when the buffer is flushed.
  if (!out) throw EFCreateError(Format("Cannot create file %s", fileName));
}

void TStrings::Assign(TPersistent* Source) {
  if (auto* other = dynamic_cast<TStrings*>(Source)) {
    // Self-assignment returns early, since Clear would otherwise empty the source before it is
    // copied.
    if (other == this) return;
    BeginUpdate();
    Clear();
    for (int i = 0; i < other->Count(); ++i) Add(other->Get(i));
    EndUpdate();
    return;
  }
  TPersistent::Assign(Source);
}

void TStringList::Check(int index) const {
  if (index < 0 || index >= Count())
    throw EStringListError("List index out of bounds (" + AnsiString(std::to_string(index)) + ")");
}

AnsiString TStringList::Get(int index) const {
  Check(index);
  return lines_[static_cast<std::size_t>(index)];
}

void TStringList::Put(int index, const AnsiString& s) {
  Check(index);
  lines_[static_cast<std::size_t>(index)] = s;
}

int TStringList::Add(const AnsiString& s) {
  if (!sorted_) {
    lines_.push_back(s);
    return Count() - 1;
  }
  // While sorted, lower_bound finds the place: adding "b" to "a","c" inserts it and returns 1, and
  // adding "c" again returns its index without inserting.
  auto at = std::lower_bound(lines_.begin(), lines_.end(), s);
  if (at != lines_.end() && *at == s) return static_cast<int>(at - lines_.begin());
  return static_cast<int>(lines_.insert(at, s) - lines_.begin());
}

void TStringList::Insert(int index, const AnsiString& s) {
  // Unlike Check, this allows index equal to Count, which appends.
  if (index < 0 || index > Count())
    throw EStringListError("List index out of bounds (" + AnsiString(std::to_string(index)) + ")");
  lines_.insert(lines_.begin() + index, s);
}

void TStringList::Delete(int index) {
  Check(index);
  lines_.erase(lines_.begin() + index);
}

void TStringList::SetText(const AnsiString& text) {
  auto lines = SplitLines(text.str());
  // Unsorted lists take the split lines directly. Sorted ones go through Add line by line, so the
  // lines are ordered and duplicates are dropped.
  if (!sorted_) {
    lines_ = std::move(lines);
    return;
  }
  TStrings::SetText(text);
}

void TStringList::SetSorted(bool sorted) {
  if (sorted && !sorted_) {
    std::sort(lines_.begin(), lines_.end());
    // Switching sorting on also removes duplicates already present. Switching it off keeps the
    // current order.
    lines_.erase(std::unique(lines_.begin(), lines_.end()), lines_.end());
  }
  sorted_ = sorted;
}
