/*
 * Hands out POSIX thread keys as TLS indexes, casting between key and DWORD. Every call refuses
 * TLS_OUT_OF_INDEXES itself, and a test flag makes TlsAlloc fail before any key is made.
 */
#include "Tls.h"

#include <pthread.h>

#include <atomic>

namespace {
// Atomic, because the test hook may set it while other threads call TlsAlloc.
std::atomic<bool> failAlloc{false};
}

void Win32Layer::SetTlsAllocFailure(bool fail) { failAlloc = fail; }

DWORD TlsAlloc() {
  if (failAlloc) return TLS_OUT_OF_INDEXES;
  pthread_key_t key;
  // No destructor is given, so pthread runs nothing for the key when a thread exits.
  if (pthread_key_create(&key, nullptr) != 0) return TLS_OUT_OF_INDEXES;
  // pthread keys are small integers; one that would collide with the invalid
  // index cannot be handed out.
  if (static_cast<DWORD>(key) == TLS_OUT_OF_INDEXES) {
    pthread_key_delete(key);
    return TLS_OUT_OF_INDEXES;
  }
  return static_cast<DWORD>(key);
}

BOOL TlsFree(DWORD dwTlsIndex) {
  if (dwTlsIndex == TLS_OUT_OF_INDEXES) return FALSE;
  // TRUE only when pthread reports success.
  return pthread_key_delete(static_cast<pthread_key_t>(dwTlsIndex)) == 0;
}

LPVOID TlsGetValue(DWORD dwTlsIndex) {
  if (dwTlsIndex == TLS_OUT_OF_INDEXES) return nullptr;
  return pthread_getspecific(static_cast<pthread_key_t>(dwTlsIndex));
}

BOOL TlsSetValue(DWORD dwTlsIndex, LPVOID lpTlsValue) {
  if (dwTlsIndex == TLS_OUT_OF_INDEXES) return FALSE;
  return pthread_setspecific(static_cast<pthread_key_t>(dwTlsIndex), lpTlsValue) == 0;
}
