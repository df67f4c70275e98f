// Memory running out at every allocation of a file change in turn: whichever
// allocation fails, the exception leaves no temporary file, no open handle,
// no component on the thread's stack, Busy false and no saved expression,
// and every file holds its old bytes or all of its new ones. This program
// replaces the global operator new so that a test can make the n-th
// allocation of its thread throw.
#include "component/ComponentProbe.h"
#include "RegularExpressionComponentTLSSlot.h"

#include <windows.h>
#include "FileHooks.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>

namespace {
thread_local long allocationsBeforeFailure = -1;  // -1: none fails
}

// The replacements allocate with malloc and release with free, which the
// compiler cannot tell from a mismatch once they are inlined.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
  if (allocationsBeforeFailure >= 0 && allocationsBeforeFailure-- == 0) throw std::bad_alloc();
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return operator new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

using namespace RegexComponentTest;


// Runs call with its n-th allocation failing, for n = 0, 1, ... until a run
// makes fewer than n + 1 allocations, so that every allocation has failed
// once; prepare runs before each run and check after it, told whether the
// run failed (an exception, or a problem: some failures become Win32's
// ERROR_NOT_ENOUGH_MEMORY, and some the engine absorbs). The last run, where
// nothing failed, must succeed.
template <class Prepare, class Call, class Check>
void FailEachAllocation(Prepare prepare, Call call, Check check) {
  for (long n = 0;; ++n) {
    SCOPED_TRACE(n);
    bool failed = false;
    prepare();
    allocationsBeforeFailure = n;
    try {
      failed = !call();
    } catch (const std::bad_alloc&) {
      failed = true;
    }
    const bool allocationFailed = allocationsBeforeFailure < 0;
    allocationsBeforeFailure = -1;
    check(failed);
    if (!allocationFailed) {
      EXPECT_FALSE(failed);
      EXPECT_GT(n, 10) << "the allocations did not fail";
      break;
    }
    if (::testing::Test::HasFailure()) break;
  }
}

class AllocationFailure : public ::testing::Test {
protected:
  void SetUp() override {
    setenv("TMPDIR", temporary.Path().c_str(), 1);
    openBefore = Win32Layer::OpenFileObjects();
  }
  void TearDown() override { unsetenv("TMPDIR"); }
  TempDir dir, temporary;
  std::size_t openBefore = 0;
};

TEST_F(AllocationFailure, TheRewriteLeavesNothingBehind) {
  const std::string target = dir / "page.htm", backup = dir / "page.bak";
  const std::string old = "one abc two abc", changed = "one X two X";
  WriteBytes(target, old);
  Probe p;
  p.SetSaveExtension("bak");
  FailEachAllocation(
      [&] {
        WriteBytes(target, old);
        std::remove(backup.c_str());
        p.P().File.ChangeFilesErrors.clear();
        p.P().File.ChangeRun.Clear();  // each round stands for a run of its own
        // As ChangeFiles collects the file at its first match, with its folder.
        p.P().File.FileInformation.FileName = target;
        p.P().File.FileInformation.Folder = Win32Layer::UniqueHandle(Win32Layer::OpenFolder(dir.Path().c_str()));
        p.P().File.FileInformation.Changes = {{4, "abc", "X"}, {12, "abc", "X"}};
      },
      [&] {
        p.P().WriteChangedFile();
        return p.GetChangeFilesErrors() == nullptr;
      },
      [&](bool) {
        const std::string now = ReadBytes(target);
        EXPECT_TRUE(now == old || now == changed) << now;
        // The backup is made before the copy back, and holds the old bytes.
        const bool backedUp = std::ifstream(backup).good();
        if (now == changed) {
          EXPECT_TRUE(backedUp);
        }
        if (backedUp) {
          EXPECT_EQ(ReadBytes(backup), old);
        }
        EXPECT_EQ(FolderEntries(dir.Path()).size(), backedUp ? 2u : 1u);  // nothing half-copied beside the file
        EXPECT_EQ(FolderEntries(temporary.Path()).size(), 0u);
        EXPECT_EQ(Win32Layer::OpenFileObjects(), openBefore);
        EXPECT_TRUE(p.P().File.FileInformation.FileName.empty() && p.P().File.FileInformation.Changes.empty());
      });
  EXPECT_EQ(ReadBytes(target), changed);
}

TEST_F(AllocationFailure, TheRunLeavesNeitherStackNorBusyNorSavedExpression) {
  const std::string a = dir / "a.txt", b = dir / "b.txt";
  Probe p;
  p.SetExpression("abc");
  p.SetFormatString("X");
  p.SetFilesToMatch(AnsiString(dir / "*.txt"));
  auto reset = [&] {
    WriteBytes(a, "abc abc");
    WriteBytes(b, "-abc-");
  };
  FailEachAllocation(reset, [&] { return p.ChangeFiles() == 3 && !p.GetChangeFilesErrors(); },
                     [&](bool) {
                       const std::string na = ReadBytes(a), nb = ReadBytes(b);
                       EXPECT_TRUE(na == "abc abc" || na == "X X") << na;
                       EXPECT_TRUE(nb == "-abc-" || nb == "-X-") << nb;
                       EXPECT_EQ(FolderEntries(dir.Path()).size(), 2u);
                       EXPECT_EQ(FolderEntries(temporary.Path()).size(), 0u);
                       EXPECT_EQ(Win32Layer::OpenFileObjects(), openBefore);
                       EXPECT_FALSE(p.P().Busy);
                       EXPECT_TRUE(p.P().Cpp.Saves.empty());
                       RegularExpressionTLSSlot::ComponentStackType* stack =
                           ComponentTLSSlot->CurrentComponentStack();
                       EXPECT_TRUE(stack && stack->empty());
                     });
  EXPECT_EQ(ReadBytes(a), "X X");
  EXPECT_EQ(ReadBytes(b), "-X-");
}

}  // namespace
