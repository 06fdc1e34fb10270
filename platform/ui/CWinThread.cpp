/*
 * Starts a worker thread and settles who deletes its object. AfxBeginThread creates the thread
 * suspended, fills in the members and then lets it run; ThreadEntry calls the function and, if
 * m_bAutoDelete is still set, deletes the object.
 */
#include "platform/ui/CWinThread.h"

#include <memory>

IMPLEMENT_DYNAMIC(CWinThread, CObject)

CWinThread::CWinThread(CStartKey, AFX_THREADPROC proc, LPVOID param)
    : m_pfnThreadProc(proc)
    , m_pThreadParams(param)
{
}

CWinThread::~CWinThread()
{
    if (m_hThread)
        ::CloseHandle(m_hThread);
}

DWORD CWinThread::ResumeThread() { return ::ResumeThread(m_hThread); }

BOOL CWinThread::SetThreadPriority(int priority) { return ::SetThreadPriority(m_hThread, priority); }

int CWinThread::GetThreadPriority() { return ::GetThreadPriority(m_hThread); }

DWORD CWinThread::ThreadEntry(LPVOID self)
{
    auto* thread = static_cast<CWinThread*>(self);
    // The result is kept in a local because the object may be gone before the return.
    const UINT result = thread->m_pfnThreadProc(thread->m_pThreadParams);
    if (thread->m_bAutoDelete) {
        // The starter handed the object to its thread.
        const std::unique_ptr<CWinThread> owned(thread);
    }
    return result;
}

CWinThread* AfxBeginThread(
    AFX_THREADPROC proc, LPVOID param, int priority, UINT stackSize, DWORD flags, LPSECURITY_ATTRIBUTES security)
{
    auto thread = std::make_unique<CWinThread>(CWinThread::CStartKey {}, proc, param);
    // Always held at first, so that the members are set before it runs.
    DWORD id = 0;
    const HANDLE handle
        = ::CreateThread(security, stackSize, &CWinThread::ThreadEntry, thread.get(), CREATE_SUSPENDED, &id);
    // The unique_ptr deletes the object, whose handle is still null, so nothing is closed.
    if (!handle)
        return nullptr;
    thread->m_hThread = handle;
    thread->m_nThreadID = id;
    ::SetThreadPriority(handle, priority);
    // Ownership is given up before the thread resumes, since it may delete the object at once. For
    // the same reason the resume uses the local handle.
    CWinThread* started = thread.release();
    if (!(flags & CREATE_SUSPENDED))
        ::ResumeThread(handle);
    return started;
}
