// Read-only mappings and views of open files (CreateFileMappingA,
// MapViewOfFile, UnmapViewOfFile), and the guard that keeps a file shortened
// by another process from killing this one: a SIGBUS handler that puts zero
// pages where a view lost its file's pages (ViewLostPages tells). Mappings are
// handles of the table; the guard's slots are lock-free, as the handler reads
// them. Failures set the last error; the views work unguarded past 256 at once.
#include "FilesInternal.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>

#define ERROR_INVALID_ADDRESS 487
#define ERROR_MAPPED_ALIGNMENT 1132

using namespace Win32Layer::FilesInternal;

namespace {

// Read by the signal handler, so a fixed table of atomics: no allocation, no lock.
struct ViewSlot {
  // Claimed by compare-exchange in GuardView, so two threads mapping at once never take the same
  // slot.
  std::atomic<bool> Used{false};
  // Nonzero only while the slot guards a live view; the handler matches on this alone.
  std::atomic<std::uintptr_t> Base{0};
  std::atomic<std::size_t> Length{0};
  // Set by the handler once it has replaced a page of this view; reported by ViewLostPages.
  std::atomic<bool> Lost{false};
};
constexpr int ViewSlots = 256;
ViewSlot viewSlots[ViewSlots];
// Stays 4096 until InstallBusHandler reads the real size.
std::uintptr_t pageSize = 4096;
struct sigaction previousBusAction;
std::once_flag busHandlerInstalled;

// Finds the guarded view holding the faulting address and maps one anonymous zero-filled page over
// that page with MAP_FIXED; with 4096-byte pages, address 0x5000123 gives page 0x5000000.
void OnBusError(int signal, siginfo_t* info, void* context) {
  const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  for (auto& slot : viewSlots) {
    const std::uintptr_t base = slot.Base.load(std::memory_order_acquire);
    if (!base || address < base || address >= base + slot.Length.load(std::memory_order_relaxed)) continue;
    void* page = reinterpret_cast<void*>(address & ~(pageSize - 1));
    if (::mmap(page, pageSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
      slot.Lost.store(true, std::memory_order_relaxed);
      return;  // the access is retried and reads zeros
    }
    // The page could not be replaced, so the fault is passed on as if unguarded.
    break;
  }
  // Otherwise the fault goes to the handler installed before ours, in the form it was installed
  // with.
  if (previousBusAction.sa_flags & SA_SIGINFO) {
    if (previousBusAction.sa_sigaction) return previousBusAction.sa_sigaction(signal, info, context);
  } else if (previousBusAction.sa_handler != SIG_DFL && previousBusAction.sa_handler != SIG_IGN) {
    return previousBusAction.sa_handler(signal);
  }
  // No handler before ours: die as the signal would have made us.
  ::signal(SIGBUS, SIG_DFL);
  ::raise(SIGBUS);
}

void InstallBusHandler() {
  std::call_once(busHandlerInstalled, [] {
    pageSize = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = OnBusError;
    // SA_NODEFER leaves SIGBUS unblocked inside the handler, so the raise after restoring the
    // default takes effect at once.
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, &previousBusAction);
  });
}

void GuardView(std::uintptr_t base, std::size_t length) {
  for (auto& slot : viewSlots) {
    bool expected = false;
    if (!slot.Used.compare_exchange_strong(expected, true)) continue;
    slot.Lost.store(false, std::memory_order_relaxed);
    slot.Length.store(length, std::memory_order_relaxed);
    // Base is stored last, with release, so a handler that sees it also sees this view's length.
    slot.Base.store(base, std::memory_order_release);
    return;
  }
  // Every slot in use: the view works, unguarded.
}

ViewSlot* GuardOf(std::uintptr_t base) {
  for (auto& slot : viewSlots)
    if (slot.Base.load(std::memory_order_acquire) == base) return &slot;
  return nullptr;
}

}  // namespace

// Only unnamed, read-only mappings of a file opened for reading; the checks run in this order, so
// an invalid handle fails with ERROR_INVALID_HANDLE whatever the other arguments.
HANDLE CreateFileMappingA(HANDLE hFile, LPSECURITY_ATTRIBUTES, DWORD flProtect, DWORD dwMaximumSizeHigh,
                          DWORD dwMaximumSizeLow, LPCSTR lpName) {
  FileObject* file = Find<FileObject>(hFile, Object::File);
  if (!file) return Failed<void*>(nullptr, ERROR_INVALID_HANDLE);
  if (lpName) return Failed<void*>(nullptr, ERROR_NOT_SUPPORTED);
  if (flProtect != PAGE_READONLY) return Failed<void*>(nullptr, ERROR_INVALID_PARAMETER);
  if (!(file->Access & GENERIC_READ)) return Failed<void*>(nullptr, ERROR_ACCESS_DENIED);
  if (Faulted(Win32Layer::FileCall::CreateFileMapping)) return nullptr;
  struct stat st;
  if (::fstat(file->Descriptor, &st) != 0) return Failed<void*>(nullptr, Win32Layer::ErrorFromErrno(errno));
  const auto fileSize = static_cast<std::uint64_t>(st.st_size);
  std::uint64_t size = (static_cast<std::uint64_t>(dwMaximumSizeHigh) << 32) | dwMaximumSizeLow;
  // A maximum size of 0 means the whole file; an empty file cannot be mapped.
  if (size == 0) size = fileSize;
  if (size == 0) return Failed<void*>(nullptr, ERROR_FILE_INVALID);
  // A read-only mapping cannot grow its file.
  if (size > fileSize) return Failed<void*>(nullptr, ERROR_NOT_ENOUGH_MEMORY);
  // The mapping gets its own close-on-exec descriptor, which stays open whatever becomes of the
  // file's.
  const int fd = ::fcntl(file->Descriptor, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return Failed<void*>(nullptr, Win32Layer::ErrorFromErrno(errno));
  const HANDLE handle = RegisterMapping(std::make_unique<MappingObject>(fd, size));
  SetLastError(ERROR_SUCCESS);
  return handle;
}

LPVOID MapViewOfFile(HANDLE hFileMappingObject, DWORD dwDesiredAccess, DWORD dwFileOffsetHigh,
                     DWORD dwFileOffsetLow, std::size_t dwNumberOfBytesToMap) {
  MappingObject* mapping = Find<MappingObject>(hFileMappingObject, Object::Mapping);
  if (!mapping) return Failed<void*>(nullptr, ERROR_INVALID_HANDLE);
  if (dwDesiredAccess != FILE_MAP_READ) return Failed<void*>(nullptr, ERROR_ACCESS_DENIED);
  // Installed before the alignment check so that the check uses the system's page size.
  InstallBusHandler();
  const std::uint64_t offset = (static_cast<std::uint64_t>(dwFileOffsetHigh) << 32) | dwFileOffsetLow;
  if (offset % pageSize) return Failed<void*>(nullptr, ERROR_MAPPED_ALIGNMENT);
  if (offset >= mapping->Size) return Failed<void*>(nullptr, ERROR_ACCESS_DENIED);
  // A length of 0 maps the rest of the mapping: Size 10000 at offset 4096 gives 5904 bytes.
  const std::uint64_t length = dwNumberOfBytesToMap ? dwNumberOfBytesToMap : mapping->Size - offset;
  if (length > mapping->Size - offset) return Failed<void*>(nullptr, ERROR_ACCESS_DENIED);
  if (Faulted(Win32Layer::FileCall::MapViewOfFile)) return nullptr;
  // Catches a length that fits 64 bits but not size_t.
  if (length > SIZE_MAX) return Failed<void*>(nullptr, ERROR_NOT_ENOUGH_MEMORY);
  void* view = ::mmap(nullptr, static_cast<std::size_t>(length), PROT_READ, MAP_SHARED, mapping->Descriptor,
                      static_cast<off_t>(offset));
  if (view == MAP_FAILED) return Failed<void*>(nullptr, Win32Layer::ErrorFromErrno(errno));
  const auto base = reinterpret_cast<std::uintptr_t>(view);
  // A view past the 256 slots is still recorded by AddView, so it can be unmapped.
  GuardView(base, static_cast<std::size_t>(length));
  AddView(base, static_cast<std::size_t>(length));
  SetLastError(ERROR_SUCCESS);
  return view;
}

BOOL UnmapViewOfFile(LPCVOID lpBaseAddress) {
  const auto base = reinterpret_cast<std::uintptr_t>(lpBaseAddress);
  std::size_t length;
  if (!RemoveView(base, length)) return Fail(ERROR_INVALID_ADDRESS);
  // Base is cleared first so the handler stops matching the range before the slot is freed for
  // reuse, and all of this before munmap takes the pages away.
  if (ViewSlot* slot = GuardOf(base)) {
    slot->Base.store(0, std::memory_order_release);
    slot->Length.store(0, std::memory_order_relaxed);
    slot->Used.store(false, std::memory_order_release);
  }
  ::munmap(const_cast<void*>(lpBaseAddress), length);
  return TRUE;
}

// False for a view that got no slot or is no longer mapped.
bool Win32Layer::ViewLostPages(LPCVOID lpBaseAddress) {
  const ViewSlot* slot = GuardOf(reinterpret_cast<std::uintptr_t>(lpBaseAddress));
  return slot && slot->Lost.load(std::memory_order_relaxed);
}
