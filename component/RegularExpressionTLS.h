// Owner of one thread-local storage index. The index is allocated by the
// constructor and freed by the destructor; when none can be had the object
// keeps the invalid index, stores nothing and reads null, and says nothing.
#pragma once

#include <windows.h>

namespace RegexComponent {

class RegularExpressionTLS {
public:
  RegularExpressionTLS();
  ~RegularExpressionTLS();
  RegularExpressionTLS(const RegularExpressionTLS&) = delete;
  RegularExpressionTLS& operator=(const RegularExpressionTLS&) = delete;

  // False, with nothing stored, when the index is invalid.
  bool SetValue(void* value);
  // The calling thread's value; null for a thread that stored nothing or
  // when the index is invalid.
  void* GetValue() const;
  DWORD Index() const { return index; }

private:
  DWORD index;
};

// Counted unit start-up and shut-down; this unit has no process-wide objects.
void RegularExpressionTLSInitialize();
void RegularExpressionTLSFinalize();

}  // namespace RegexComponent
