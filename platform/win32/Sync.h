// Critical sections: process-local locks that the holding thread may enter
// again (each Enter balanced by one Leave on the same thread). Backed by a
// recursive POSIX mutex. Initialise before use, delete when no thread holds it.
#pragma once

#include "WinTypes.h"

#include <pthread.h>

struct CRITICAL_SECTION {
  pthread_mutex_t mutex;
};
typedef CRITICAL_SECTION* LPCRITICAL_SECTION;

void InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
void EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
void LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
void DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
