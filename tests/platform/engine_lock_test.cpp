/*
 * Checks the engine lock: Register and Unregister count its users, and Enter and Leave nest for
 * the thread that holds it, while another thread's EngineLockHolder waits until every Enter has
 * been left.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using Win32Layer::EngineLock;

TEST(EngineLock, LivesFromTheFirstUserToTheLast) {
  // Counts are compared with this baseline, since other users may already be registered.
  const long before = EngineLock::Users();
  EngineLock::Register();
  EngineLock::Register();
  EXPECT_EQ(EngineLock::Users(), before + 2);
  EngineLock::Unregister();
  EXPECT_EQ(EngineLock::Users(), before + 1);
  EngineLock::Unregister();
  EXPECT_EQ(EngineLock::Users(), before);
  {
    Win32Layer::EngineLockHolder holder;  // registers for its own scope
    EXPECT_EQ(EngineLock::Users(), before + 1);
  }
  EXPECT_EQ(EngineLock::Users(), before);
}

TEST(EngineLock, ReentrantForTheHolderAndExclusiveForOthers) {
  EngineLock::Register();
  EngineLock::Enter();
  EngineLock::Enter();
  std::atomic<bool> entered{false};
  std::thread other([&] {
    Win32Layer::EngineLockHolder holder;
    entered = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EngineLock::Leave();
  // One Leave of the two Enters still holds the lock, so the other thread must not have got in
  // yet.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(entered);
  EngineLock::Leave();
  other.join();
  EXPECT_TRUE(entered);
  EngineLock::Unregister();
}
