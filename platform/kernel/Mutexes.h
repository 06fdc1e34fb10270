#pragma once
// Mutexes, owned by a thread. The owner may wait on its mutex again; each
// wait needs its own ReleaseMutex. A mutex whose owning thread ends, or
// whose owning process dies (even by SIGKILL), is abandoned: the next wait
// takes it with WAIT_ABANDONED_0 + i and may use it normally from then on.
//
// Names, ERROR_ALREADY_EXISTS and the other errors of Create and Open are
// those of events (Events.h). Initial ownership is only granted to the
// creator of a new mutex, as on Windows.

#include "platform/base/WinTypes.h"
#include "platform/kernel/Handles.h"
#include "platform/kernel/Waits.h"

constexpr DWORD MUTEX_ALL_ACCESS = 0x1F0001;

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES security, BOOL initialOwner, LPCWSTR name);
HANDLE OpenMutexW(DWORD access, BOOL inheritHandle, LPCWSTR name);
// A name that is not UTF-8: null with ERROR_NO_UNICODE_TRANSLATION.
HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES security, BOOL initialOwner, LPCSTR name);

// ERROR_NOT_OWNER when the calling thread does not own the mutex.
BOOL ReleaseMutex(HANDLE mutex);
