// The regular-expression engine's process-wide lock, for the engine pieces
// that keep process-wide tables. Its users register: the first registration
// creates the lock, the last unregistration deletes it; only a registered
// user may enter it. The holding thread may enter again (each Enter balanced
// by one Leave). Thread-safe; nothing here throws.
#pragma once

namespace Win32Layer {

class EngineLock {
public:
  static void Register();
  static void Unregister();
  static void Enter();
  static void Leave();
  // The number of registered users: 0 means the lock does not exist.
  static long Users();
};

// Holds the lock for one scope, registered for that scope too, so that it is
// safe even where no other user keeps the lock alive.
class EngineLockHolder {
public:
  EngineLockHolder() {
    EngineLock::Register();
    EngineLock::Enter();
  }
  ~EngineLockHolder() {
    EngineLock::Leave();
    EngineLock::Unregister();
  }
  EngineLockHolder(const EngineLockHolder&) = delete;
  EngineLockHolder& operator=(const EngineLockHolder&) = delete;
};

}  // namespace Win32Layer
