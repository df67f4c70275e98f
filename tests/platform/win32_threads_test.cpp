/*
 * Tests the thread-local storage and critical-section calls of the Win32 layer: slot values are
 * per thread, a forced allocation failure yields the invalid index, and a critical section counts
 * its holder's entries.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST(ThreadLocalStorage, ValuesArePerThreadAndStartNull) {
  const DWORD index = TlsAlloc();
  ASSERT_NE(index, TLS_OUT_OF_INDEXES);
  int mine = 1;
  EXPECT_EQ(TlsGetValue(index), nullptr);
  EXPECT_TRUE(TlsSetValue(index, &mine));
  void* seen = &mine;
  // A fresh thread sees null in the slot even though this thread has set it.
  std::thread([&] { seen = TlsGetValue(index); }).join();
  EXPECT_EQ(seen, nullptr);
  EXPECT_EQ(TlsGetValue(index), &mine);
  EXPECT_TRUE(TlsFree(index));
}

TEST(ThreadLocalStorage, AllocationFailureGivesTheInvalidIndex) {
  Win32Layer::SetTlsAllocFailure(true);
  const DWORD index = TlsAlloc();
  Win32Layer::SetTlsAllocFailure(false);
  EXPECT_EQ(index, TLS_OUT_OF_INDEXES);
  int value = 0;
  EXPECT_FALSE(TlsSetValue(index, &value));
  EXPECT_EQ(TlsGetValue(index), nullptr);
}

TEST(CriticalSection, ReentrantForTheHolderAndExclusiveForOthers) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  EnterCriticalSection(&cs);
  EnterCriticalSection(&cs);  // the holder may enter again
  std::atomic<bool> entered{false};
  std::thread other([&] {
    EnterCriticalSection(&cs);
    entered = true;
    LeaveCriticalSection(&cs);
  });
  // The sleeps only give the other thread time to block; entered twice, the section needs two
  // leaves before it is free.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(entered);
  LeaveCriticalSection(&cs);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(entered);  // still held once
  LeaveCriticalSection(&cs);
  other.join();
  EXPECT_TRUE(entered);
  DeleteCriticalSection(&cs);
}
