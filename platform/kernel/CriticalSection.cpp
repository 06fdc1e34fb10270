/*
 * Maps critical sections onto recursive pthread mutexes, and the event wrapper onto the kernel's
 * event handles. The class wrappers tie creation and deletion to the object's life, so an object
 * must outlive every thread that still uses it.
 */
#include "platform/kernel/CriticalSection.h"

#include "platform/kernel/Events.h"

void InitializeCriticalSection(LPCRITICAL_SECTION section)
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    // A recursive mutex counts its owner's locks: two Enters need two Leaves before another thread
    // gets in.
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&section->m_mutex, &attr);
    pthread_mutexattr_destroy(&attr);
}

void EnterCriticalSection(LPCRITICAL_SECTION section) { pthread_mutex_lock(&section->m_mutex); }

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section)
{
    return pthread_mutex_trylock(&section->m_mutex) == 0 ? TRUE : FALSE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION section) { pthread_mutex_unlock(&section->m_mutex); }

void DeleteCriticalSection(LPCRITICAL_SECTION section) { pthread_mutex_destroy(&section->m_mutex); }

CCriticalSection::CCriticalSection() { InitializeCriticalSection(&m_sect); }

CCriticalSection::~CCriticalSection() { DeleteCriticalSection(&m_sect); }

BOOL CCriticalSection::Lock()
{
    EnterCriticalSection(&m_sect);
    return TRUE;
}

BOOL CCriticalSection::Unlock()
{
    LeaveCriticalSection(&m_sect);
    return TRUE;
}

CEvent::CEvent(BOOL initiallySignalled, BOOL manualReset, LPCWSTR name, LPSECURITY_ATTRIBUTES security)
    : m_hObject(CreateEventW(security, manualReset, initiallySignalled, name))
{
}

CEvent::~CEvent()
{
    // The handle is null when CreateEventW failed.
    if (m_hObject != nullptr)
        CloseHandle(m_hObject);
}

BOOL CEvent::SetEvent() { return ::SetEvent(m_hObject); }

BOOL CEvent::ResetEvent() { return ::ResetEvent(m_hObject); }

// A timeout and a failed wait both give FALSE; the result alone does not tell them apart.
BOOL CEvent::Lock(DWORD timeout) { return WaitForSingleObject(m_hObject, timeout) == WAIT_OBJECT_0 ? TRUE : FALSE; }
