// The component's lock: a critical section that the holding thread may enter
// again. Every Enter is balanced by one Leave on the same thread.
#pragma once

#include <windows.h>

namespace RegexComponent {

class RegularExpressionCriticalSection {
public:
  RegularExpressionCriticalSection() { InitializeCriticalSection(&section); }
  ~RegularExpressionCriticalSection() { DeleteCriticalSection(&section); }
  RegularExpressionCriticalSection(const RegularExpressionCriticalSection&) = delete;
  RegularExpressionCriticalSection& operator=(const RegularExpressionCriticalSection&) = delete;

  void Enter() { EnterCriticalSection(&section); }
  void Leave() { LeaveCriticalSection(&section); }

private:
  CRITICAL_SECTION section;
};

// Holds a section for one scope.
class RegularExpressionLock {
public:
  explicit RegularExpressionLock(RegularExpressionCriticalSection& s) : section(s) { section.Enter(); }
  ~RegularExpressionLock() { section.Leave(); }
  RegularExpressionLock(const RegularExpressionLock&) = delete;
  RegularExpressionLock& operator=(const RegularExpressionLock&) = delete;

private:
  RegularExpressionCriticalSection& section;
};

// Counted unit start-up and shut-down; this unit has no process-wide objects.
void RegularExpressionCriticalSectionInitialize();
void RegularExpressionCriticalSectionFinalize();

}  // namespace RegexComponent
