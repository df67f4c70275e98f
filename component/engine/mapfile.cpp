#include "mapfile.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

namespace RegexEngine {

map_file_error::~map_file_error() = default;

namespace {
const char kOpenText[] = "Unable to open file.";
const char kMappingText[] = "Unable to create file mapping.";

// The size of an open file; -1 when it cannot be read.
std::int64_t SizeOf(HANDLE file) {
  DWORD high = 0;
  SetLastError(ERROR_SUCCESS);
  const DWORD low = GetFileSize(file, &high);
  if (low == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS) return -1;
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(high) << 32) | low);
}
}  // namespace

void mapfile::open(const char* path) {
  const HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                  nullptr);
  if (file == INVALID_HANDLE_VALUE) throw map_file_error(kOpenText, map_file_error::open_failed, GetLastError());
  open(file);
}

// The size is read before the mapping is made and the mapping is made of
// exactly that size: a file that grows meanwhile is searched as it was, and
// the range never reaches past the view.
void mapfile::open(HANDLE file) {
  file_handle = file;
  const std::int64_t size = SizeOf(file_handle);
  if (size < 0) {
    const DWORD error = GetLastError();
    CloseHandle(file_handle);
    file_handle = nullptr;
    throw map_file_error(kMappingText, map_file_error::mapping_failed, error);
  }
  mapping_handle = CreateFileMappingA(file_handle, nullptr, PAGE_READONLY, static_cast<DWORD>(size >> 32),
                                      static_cast<DWORD>(size), nullptr);
  if (!mapping_handle) {
    const DWORD error = GetLastError();
    CloseHandle(file_handle);
    file_handle = nullptr;
    throw map_file_error(kMappingText, map_file_error::mapping_failed, error);
  }
  first = static_cast<const char*>(MapViewOfFile(mapping_handle, FILE_MAP_READ, 0, 0, 0));
  if (!first) {
    const DWORD error = GetLastError();
    CloseHandle(mapping_handle);
    CloseHandle(file_handle);
    mapping_handle = nullptr;
    file_handle = nullptr;
    throw map_file_error(kMappingText, map_file_error::view_failed, error);
  }
  last = first + size;
}

void mapfile::close() {
  if (!first) return;
  UnmapViewOfFile(first);
  CloseHandle(mapping_handle);
  CloseHandle(file_handle);
  first = last = nullptr;
  mapping_handle = file_handle = nullptr;
}

bool mapfile::lost_pages() const { return first && Win32Layer::ViewLostPages(first); }

namespace {
// The first buffer: most files fit it, and one read then tells both what the
// file holds and that it ends there.
constexpr std::size_t kFirstBuffer = 256u << 10;

// The first buffer comes from the heap, which keeps its pages from run to
// run: a run over a few small files touches a few pages and faults on none
// the next time. A larger buffer is taken in whole huge pages, aligned, and
// the system is asked to back it so where it can: each 4 KiB page of a
// fresh buffer costs a fault when it is first touched, and on some systems a
// fault costs more than reading the page. Without huge pages only the pages
// touched are used, as with any allocation.
constexpr std::size_t kHugePage = 2u << 20;

std::size_t PagesFor(std::size_t capacity) {
  return capacity <= kFirstBuffer ? capacity : (capacity + kHugePage - 1) / kHugePage * kHugePage;
}

char* AllocatePages(std::size_t size) {
  if (size <= kFirstBuffer) return new char[size];
  void* raw = mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = (start + kHugePage - 1) & ~static_cast<std::uintptr_t>(kHugePage - 1);
  if (aligned > start) munmap(raw, aligned - start);
  munmap(reinterpret_cast<void*>(aligned + size), start + kHugePage - aligned);
  char* pages = reinterpret_cast<char*>(aligned);
  madvise(pages, size, MADV_HUGEPAGE);
  return pages;
}
}  // namespace

void file_bytes::buffer_release::operator()(char* pages) const {
  if (size <= kFirstBuffer)
    delete[] pages;
  else
    munmap(pages, size);
}

// Grows the buffer to hold at least n bytes, keeping the first kept ones.
void file_bytes::reserve(std::size_t n, std::size_t kept) {
  if (capacity_ >= n) return;
  const std::size_t capacity = std::max(n, std::min(2 * capacity_, read_limit_));
  if (capacity > buffer_.get_deleter().size) {
    const std::size_t size = PagesFor(capacity);
    std::unique_ptr<char, buffer_release> bigger(AllocatePages(size), buffer_release{size});
    if (kept) std::memcpy(bigger.get(), buffer_.get(), kept);
    buffer_ = std::move(bigger);
  }
  capacity_ = capacity;
}

// Reads until n bytes are in the buffer from at on, or the file ends; the
// bytes read. A failed read is the view step's failure.
std::size_t file_bytes::read(std::size_t at, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    DWORD read = 0;
    const std::size_t ask = std::min<std::size_t>(n - got, 1u << 30);
    if (!ReadFile(file_, buffer_.get() + at + got, static_cast<DWORD>(ask), &read, nullptr))
      throw map_file_error(kMappingText, map_file_error::view_failed, GetLastError());
    got += read;
    if (read < ask) break;  // the end of the file
  }
  return got;
}

void file_bytes::open(const char* path) {
  close();
  const HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                  nullptr);
  if (file == INVALID_HANDLE_VALUE) throw map_file_error(kOpenText, map_file_error::open_failed, GetLastError());
  take(file, 0);
}

void file_bytes::open_at(int folder, const char* name, const char* path, std::size_t head) {
  close();
  const HANDLE file = Win32Layer::OpenFileAt(folder, name, path, GENERIC_READ, FILE_SHARE_READ);
  if (file == INVALID_HANDLE_VALUE) throw map_file_error(kOpenText, map_file_error::open_failed, GetLastError());
  take(file, head);
}

// A file read whole fails with the kinds and codes its mapping would have
// given: an empty file at the mapping step with ERROR_FILE_INVALID, a read
// that fails at the view step. Nothing stays open after a failure.
void file_bytes::take(HANDLE file, std::size_t head) {
  file_ = file;
  try {
    reserve(std::min(kFirstBuffer, read_limit_ + 1), 0);
    const std::size_t ask = head && head < capacity_ ? head : capacity_;
    got_ = read(0, ask);
    if (got_ == 0) throw map_file_error(kMappingText, map_file_error::mapping_failed, ERROR_FILE_INVALID);
    first_ = buffer_.get();
    last_ = first_ + got_;
    if (got_ < ask)
      release();  // the whole file
    else if (ask == capacity_)
      read_rest();
  } catch (...) {
    close();
    throw;
  }
}

// First the rest of the buffer, which most files fit; when the file goes on
// past it, its size decides between reading the rest and mapping the whole,
// through the handle it was measured by.
void file_bytes::read_rest() {
  if (!file_) return;
  try {
    if (got_ < capacity_) {
      const std::size_t ask = capacity_ - got_;
      const std::size_t more = read(got_, ask);
      got_ += more;
      last_ = first_ + got_;
      if (more < ask) {
        release();
        return;
      }
    }
    const std::int64_t size = SizeOf(file_);
    if (size < 0) throw map_file_error(kMappingText, map_file_error::mapping_failed, GetLastError());
    if (static_cast<std::uint64_t>(size) > read_limit_) {
      const HANDLE file = file_;
      file_ = nullptr;
      map_.open(file);
      first_ = map_.begin();
      last_ = map_.end();
      return;
    }
    const std::size_t n = static_cast<std::size_t>(size);
    if (n > got_) {
      reserve(n, got_);
      got_ += read(got_, n - got_);
    }
    first_ = buffer_.get();
    last_ = first_ + got_;
    release();
  } catch (...) {
    close();
    throw;
  }
}

// The file is read whole: its handle is not needed any more.
void file_bytes::release() {
  CloseHandle(file_);
  file_ = nullptr;
}

void file_bytes::close() {
  map_.close();
  if (file_) release();
  got_ = 0;
  first_ = last_ = nullptr;
}

}  // namespace RegexEngine
