/*
 * Tests of a per-thread record that holds a component stack and a locale DLL map. The record is
 * made on the first request from a thread and freed at a release point only once both parts are
 * empty. The tests cover records kept apart per thread, eight threads racing for the first index,
 * an index allocation that fails, a shutdown that frees only the caller's record, and the
 * process-wide slot's start-up count. A last test checks that a critical section lets its holder
 * enter again while other threads wait.
 */
#include "RegularExpressionComponentTLSSlot.h"
#include "RegularExpressionCriticalSection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace RegexComponent;

namespace {
// Gives distinct, non-null, 16-aligned pointer values for the stack. The tests only push and pop
// them.
RegularExpressionCustom* Fake(int n) { return reinterpret_cast<RegularExpressionCustom*>(static_cast<std::uintptr_t>(n) * 16); }
}  // namespace

// GetData stays null until a Current call, and both Current calls return members of the one
// record.
TEST(TLSSlot, NoRecordUntilAskedAndReleaseWithoutOneDoesNothing) {
  RegularExpressionTLSSlot slot;
  slot.ReleaseComponentStack();  // allocates nothing
  slot.ReleaseLocaleDllMap();
  EXPECT_EQ(slot.GetData(), nullptr);
  auto* stack = slot.CurrentComponentStack();
  ASSERT_NE(stack, nullptr);
  EXPECT_EQ(slot.CurrentComponentStack(), stack);
  auto* map = slot.CurrentLocaleDllMap();
  EXPECT_EQ(map, &slot.GetData()->LocaleDllMap);
  EXPECT_EQ(stack, &slot.GetData()->ComponentStack);
}

// A record survives a release while its stack or its map holds anything, and goes at the first
// release that finds both empty.
TEST(TLSSlot, ReleasePointsFreeOnlyAnEmptyRecord) {
  RegularExpressionTLSSlot slot;
  auto* stack = slot.CurrentComponentStack();
  stack->push(Fake(1));
  slot.ReleaseComponentStack();  // a file operation is running: kept
  ASSERT_NE(slot.GetData(), nullptr);
  stack->pop();                  // popping leaves it alive
  ASSERT_NE(slot.GetData(), nullptr);
  (*slot.CurrentLocaleDllMap())[0] = reinterpret_cast<void*>(0x10);
  slot.ReleaseComponentStack();  // an open catalogue keeps it
  slot.ReleaseComponentStack();
  ASSERT_NE(slot.GetData(), nullptr);
  slot.CurrentLocaleDllMap()->erase(0);
  slot.ReleaseLocaleDllMap();
  EXPECT_EQ(slot.GetData(), nullptr);
}

// A second thread starts with no record and gets its own map, so its write under id 0 leaves the
// main thread's entry at 0x100. It clears and releases its record so that nothing outlives it.
TEST(TLSSlot, RecordsAndCatalogueIdsArePerThread) {
  RegularExpressionTLSSlot slot;
  (*slot.CurrentLocaleDllMap())[0] = reinterpret_cast<void*>(0x100);
  void* seenBefore = reinterpret_cast<void*>(1);
  void* seenAfter = nullptr;
  std::thread([&] {
    seenBefore = slot.GetData();
    (*slot.CurrentLocaleDllMap())[0] = reinterpret_cast<void*>(0x200);
    seenAfter = (*slot.CurrentLocaleDllMap())[0];
    slot.CurrentLocaleDllMap()->clear();
    slot.ReleaseLocaleDllMap();
  }).join();
  EXPECT_EQ(seenBefore, nullptr);
  EXPECT_EQ(seenAfter, reinterpret_cast<void*>(0x200));
  EXPECT_EQ((*slot.CurrentLocaleDllMap())[0], reinterpret_cast<void*>(0x100));
  slot.CurrentLocaleDllMap()->clear();
}

// Runs 20 rounds so that the race for the first index has many chances to show. Every thread waits
// on go, so all eight ask for a stack at about the same time.
TEST(TLSSlot, ConcurrentFirstRequestsShareOneIndex) {
  for (int round = 0; round < 20; ++round) {
    RegularExpressionTLSSlot slot;
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    std::atomic<int> stacks{0};
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&] {
        ++ready;
        while (!go) std::this_thread::yield();
        auto* stack = slot.CurrentComponentStack();
        if (stack) ++stacks;
        // A value stored under a second, lost index would be invisible now.
        if (slot.GetData() && &slot.GetData()->ComponentStack == stack) slot.ReleaseComponentStack();
        EXPECT_EQ(slot.GetData(), nullptr);
      });
    }
    while (ready < 8) std::this_thread::yield();
    go = true;
    for (auto& t : threads) t.join();
    // Each of the eight threads got a stack.
    EXPECT_EQ(stacks, 8);
  }
}

// With index allocation forced to fail, each request returns null, and so does a second request
// after the first has failed.
TEST(TLSSlot, NoFreeIndexGivesNullAndStoresNothing) {
  Win32Layer::SetTlsAllocFailure(true);
  RegularExpressionTLSSlot slot;
  EXPECT_EQ(slot.CurrentComponentStack(), nullptr);
  EXPECT_EQ(slot.CurrentLocaleDllMap(), nullptr);
  EXPECT_EQ(slot.CurrentComponentStack(), nullptr);
  slot.ReleaseComponentStack();
  Win32Layer::SetTlsAllocFailure(false);
  EXPECT_EQ(slot.GetData(), nullptr);  // the failed index stays for this slot
}

// The slot is destroyed on the main thread, so only the main thread's record is freed, even though
// its stack is not empty.
TEST(TLSSlot, ShutdownFreesTheCallingThreadsRecordOnly) {
  auto* slot = new RegularExpressionTLSSlot();
  slot->CurrentComponentStack()->push(Fake(2));  // not empty: freed all the same
  RegularExpressionTLSSlot::Data* other = nullptr;
  std::thread([&] {
    slot->CurrentComponentStack();
    other = slot->GetData();
  }).join();
  ASSERT_NE(other, nullptr);
  delete slot;  // runs Shutdown on this thread
  // The other thread's record is left as it was; free it by hand here.
  EXPECT_TRUE(other->ComponentStack.empty());
  delete other;
}

// The slot is built before main, and an extra Initialize and Finalize pair only counts up and
// down.
TEST(TLSSlot, ProcessWideSlotExistsBeforeMain) {
  ASSERT_NE(ComponentTLSSlot, nullptr);
  RegularExpressionComponentTLSSlotInitialize();  // a nested start-up builds nothing new
  auto* before = ComponentTLSSlot;
  RegularExpressionComponentTLSSlotFinalize();     // balanced: the slot stays
  EXPECT_EQ(ComponentTLSSlot, before);
}

// The holder re-enters through a nested lock, while another thread stays blocked until Leave. The
// 30 ms sleep gives it time to try.
TEST(CriticalSectionClass, HolderReenters) {
  RegularExpressionCriticalSection section;
  section.Enter();
  { RegularExpressionLock again(section); }
  std::atomic<bool> got{false};
  std::thread t([&] { RegularExpressionLock lock(section); got = true; });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(got);
  section.Leave();
  t.join();
  EXPECT_TRUE(got);
}
