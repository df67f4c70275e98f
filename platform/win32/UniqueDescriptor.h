// Owns one POSIX descriptor and closes it when it goes: for the layer's own
// work on descriptors and for callers that open folders and files by the
// system's calls (the engine's file listing). Moves, never copies; one owner
// at a time, used by one thread at a time. The destructor ignores what the
// close reports; Close() gives it.
#pragma once

#include <unistd.h>

#include <cerrno>

namespace Win32Layer {

class UniqueDescriptor {
public:
  explicit UniqueDescriptor(int fd = -1) : fd_(fd) {}
  ~UniqueDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  UniqueDescriptor(UniqueDescriptor&& other) noexcept : fd_(other.Release()) {}
  UniqueDescriptor& operator=(UniqueDescriptor&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = other.Release();
    }
    return *this;
  }
  UniqueDescriptor(const UniqueDescriptor&) = delete;
  UniqueDescriptor& operator=(const UniqueDescriptor&) = delete;
  int Get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes it now; the close's own result, true when there was nothing to
  // close: errors of writes may show only there.
  bool Close() {
    const int fd = Release();
    return fd < 0 || ::close(fd) == 0 || errno == EINTR;
  }

private:
  int fd_;
};

}  // namespace Win32Layer
