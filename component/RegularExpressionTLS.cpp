/*
 * Owns one Win32 thread-local storage index, taken at construction and released at destruction.
 * Both accessors check for TLS_OUT_OF_INDEXES first, so a failed allocation stores nothing and
 * reads null without raising an error.
 */
#include "RegularExpressionTLS.h"

#include <atomic>

namespace RegexComponent {

RegularExpressionTLS::RegularExpressionTLS() : index(TlsAlloc()) {}

RegularExpressionTLS::~RegularExpressionTLS() {
  if (index != TLS_OUT_OF_INDEXES) TlsFree(index);
}

bool RegularExpressionTLS::SetValue(void* value) {
  if (index == TLS_OUT_OF_INDEXES) return false;
  TlsSetValue(index, value);
  return true;
}

void* RegularExpressionTLS::GetValue() const {
  if (index == TLS_OUT_OF_INDEXES) return nullptr;
  return TlsGetValue(index);
}

namespace {
std::atomic<int> unitCount{0};
}

void RegularExpressionTLSInitialize() { --unitCount; }
void RegularExpressionTLSFinalize() { ++unitCount; }

}  // namespace RegexComponent
