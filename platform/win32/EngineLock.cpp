/*
 * Keeps one counted critical section for the engine: Register and Unregister count users under a
 * plain mutex and create or destroy the lock at the edges, and Enter and Leave fetch the current
 * lock under that mutex, then block on it without holding the mutex.
 */
#include "EngineLock.h"

#include "Sync.h"

#include <cassert>
#include <mutex>

namespace {
// Constant-initialised, so that users built during static initialisation of
// other units find them ready.
std::mutex registration;
CRITICAL_SECTION* lock = nullptr;
long users = 0;

CRITICAL_SECTION* Current() {
  std::lock_guard<std::mutex> guard(registration);
  assert(lock && "the engine lock is entered by a registered user only");
  return lock;
}
}  // namespace

namespace Win32Layer {

void EngineLock::Register() {
  std::lock_guard<std::mutex> guard(registration);
  if (users++ == 0) {
    lock = new CRITICAL_SECTION;
    InitializeCriticalSection(lock);
  }
}

void EngineLock::Unregister() {
  std::lock_guard<std::mutex> guard(registration);
  // An unbalanced Unregister is ignored rather than driving the count negative.
  if (users == 0) return;
  if (--users == 0) {
    DeleteCriticalSection(lock);
    delete lock;
    lock = nullptr;
  }
}

void EngineLock::Enter() { EnterCriticalSection(Current()); }

void EngineLock::Leave() { LeaveCriticalSection(Current()); }

long EngineLock::Users() {
  std::lock_guard<std::mutex> guard(registration);
  return users;
}

}  // namespace Win32Layer
