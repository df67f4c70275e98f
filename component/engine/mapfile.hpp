// Read-only access to the bytes of one whole file, for the file grep. mapfile
// maps a file into memory; file_bytes reads small files whole into one buffer
// that it reuses from file to file and maps the larger ones, so both kinds
// present the same range and fail the same way. Both throw map_file_error,
// which names the failing step (kind) and Win32's error code; nothing stays
// open after a failure. Neither is copied; each belongs to one thread.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>

namespace RegexEngine {

class map_file_error : public std::runtime_error {
public:
  // Which step failed.
  enum kinds : std::int32_t {
    open_failed = 0,     // CreateFileA
    mapping_failed = 1,  // CreateFileMappingA (an empty file: ERROR_FILE_INVALID, 1006)
    view_failed = 2      // MapViewOfFile, or the bytes could not be read
  };
  map_file_error(const char* message, std::int32_t kind, std::uint32_t error)
      : std::runtime_error(message), kind(kind), error(error) {}
  ~map_file_error() override;

  std::int32_t kind;
  std::uint32_t error;  // GetLastError right after the failing call
};

// One read-only mapping of one whole file: closed (all four fields null) or
// open (first..last the whole file, not terminated, NUL bytes included).
class mapfile {
public:
  typedef const char* iterator;

  mapfile() = default;
  explicit mapfile(const char* path) { open(path); }
  ~mapfile() { close(); }
  mapfile(const mapfile&) = delete;
  mapfile& operator=(const mapfile&) = delete;

  // On a closed object only. Files of 4 GiB and more are mapped whole.
  void open(const char* path);
  // The same for a file already open for reading, which the object then
  // owns: it is closed on failure too.
  void open(HANDLE file);
  void close();
  bool is_open() const { return first != nullptr; }
  const char* begin() const { return first; }
  const char* end() const { return last; }
  // Another process shortened the file since it was mapped: the pages past
  // its new end read as zero bytes, not as what the file held.
  bool lost_pages() const;

private:
  HANDLE file_handle = nullptr;
  HANDLE mapping_handle = nullptr;
  const char* first = nullptr;
  const char* last = nullptr;
};

// The bytes of one file at a time: read whole when the file is at most
// read_limit bytes long, mapped otherwise. The range is valid until the next
// open or close.
class file_bytes {
public:
  // Measured on this system: reading a file into the reused buffer and
  // searching it costs less than mapping, searching and unmapping it at
  // every size from 64 KiB (a hundredth) to 16 MiB (three quarters).
  static constexpr std::size_t default_read_limit = 16u << 20;

  explicit file_bytes(std::size_t read_limit = default_read_limit) : read_limit_(read_limit) {}
  ~file_bytes() { close(); }
  file_bytes(const file_bytes&) = delete;
  file_bytes& operator=(const file_bytes&) = delete;

  // Closes what was open, then opens path; throws map_file_error.
  void open(const char* path);
  // The same for the file name in the folder that the descriptor folder is
  // open on (the file listing's), without walking the folder's path again;
  // path is the file's whole path, for the test hooks. With a head, only
  // the first head bytes are read (fewer when the file is shorter) for a
  // search that may need no more: the range is then the whole file once
  // complete() says so, and read_rest() makes it the whole file.
  void open_at(int folder, const char* name, const char* path, std::size_t head = 0);
  bool complete() const { return !file_; }
  // Throws map_file_error, as open does; the bytes already in the range
  // stay in it, but the range may move.
  void read_rest();
  void close();
  const char* begin() const { return first_; }
  const char* end() const { return last_; }
  bool mapped() const { return map_.is_open(); }
  // See mapfile::lost_pages; a file read whole never loses its bytes.
  bool lost_pages() const { return map_.is_open() && map_.lost_pages(); }

private:
  void take(HANDLE file, std::size_t head);
  void reserve(std::size_t n, std::size_t kept);
  std::size_t read(std::size_t at, std::size_t n);
  void release();

  std::size_t read_limit_;
  mapfile map_;
  HANDLE file_ = nullptr;  // the file being read, until it is read whole or mapped
  std::size_t got_ = 0;    // the bytes of it in the buffer
  // Gives the buffer's pages back.
  struct buffer_release {
    std::size_t size;  // of the pages
    void operator()(char* pages) const;
  };
  // Grows to the largest file read and is kept for the next; never
  // cleared, since every byte of the range is read from the file first.
  std::unique_ptr<char, buffer_release> buffer_;
  std::size_t capacity_ = 0;  // the bytes of the buffer a read may fill
  const char* first_ = nullptr;
  const char* last_ = nullptr;
};

}  // namespace RegexEngine
