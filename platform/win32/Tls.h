// Thread-local storage indexes over POSIX thread keys.
// Every index starts null on every thread; a value set on one thread is seen
// only by that thread. Nothing is freed at thread exit: what a thread stored
// stays its owner's business. Safe to call from any thread.
#pragma once

#include "WinTypes.h"

// What TlsAlloc returns when no index is free.
#define TLS_OUT_OF_INDEXES ((DWORD)0xFFFFFFFF)

DWORD TlsAlloc();
BOOL TlsFree(DWORD dwTlsIndex);
LPVOID TlsGetValue(DWORD dwTlsIndex);
BOOL TlsSetValue(DWORD dwTlsIndex, LPVOID lpTlsValue);

namespace Win32Layer {
// Test hook: while set, TlsAlloc fails as it does when the process has no free
// index left (it returns TLS_OUT_OF_INDEXES). Not for production callers.
void SetTlsAllocFailure(bool fail);
}
