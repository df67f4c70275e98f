// Scoped test settings of the platform layer: the ANSI code page and the
// user's locale, restored to the environment's when the guard goes.
#pragma once

#include <windows.h>

struct PageGuard {
  explicit PageGuard(const char* name) { Win32Layer::SetAnsiCodePageForTesting(name); }
  ~PageGuard() { Win32Layer::SetAnsiCodePageForTesting(""); }
};

struct UserLocaleGuard {
  explicit UserLocaleGuard(const char* name) { Win32Layer::SetUserLocaleForTesting(name); }
  ~UserLocaleGuard() { Win32Layer::SetUserLocaleForTesting(""); }
};
