#pragma once
// Critical sections: locks private to the process that the owning thread may
// enter again, once per Leave. Leaving one the caller does not hold, or
// deleting one that is held, is a fault of the caller as on Windows.

#include "platform/base/WinTypes.h"
#include "platform/kernel/Handles.h"
#include "platform/kernel/Waits.h"

#include <pthread.h>

struct CRITICAL_SECTION {
    pthread_mutex_t m_mutex;
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;

void InitializeCriticalSection(LPCRITICAL_SECTION section);
void EnterCriticalSection(LPCRITICAL_SECTION section);
// TRUE when the section was free or is already the caller's; never waits.
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section);
void LeaveCriticalSection(LPCRITICAL_SECTION section);
void DeleteCriticalSection(LPCRITICAL_SECTION section);

// MFC's wrapper: a critical section made and deleted with the object.
class CCriticalSection {
public:
    CCriticalSection();
    ~CCriticalSection();
    CCriticalSection(const CCriticalSection&) = delete;
    CCriticalSection& operator=(const CCriticalSection&) = delete;

    BOOL Lock();
    BOOL Unlock();

private:
    CRITICAL_SECTION m_sect;
};

// MFC's event wrapper: an unnamed or named event made with the object and
// closed with it. Auto-reset unless `manualReset`; `initiallySignalled` is
// its first state. Lock waits for it (an auto-reset event is unsignalled
// again by that wait); Unlock does nothing, as for MFC's events.
class CEvent {
public:
    explicit CEvent(BOOL initiallySignalled = FALSE, BOOL manualReset = FALSE, LPCWSTR name = nullptr,
        LPSECURITY_ATTRIBUTES security = nullptr);
    ~CEvent();
    CEvent(const CEvent&) = delete;
    CEvent& operator=(const CEvent&) = delete;

    BOOL SetEvent();
    BOOL ResetEvent();
    // TRUE when the event was signalled within `timeout` milliseconds.
    BOOL Lock(DWORD timeout = INFINITE);
    BOOL Unlock() { return TRUE; }

    operator HANDLE() const { return m_hObject; }
    HANDLE m_hObject { nullptr };
};
