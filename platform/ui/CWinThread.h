#pragma once
// MFC's thread object, in its worker form: AfxBeginThread runs a function
// on a new thread.
//
// With m_bAutoDelete TRUE (the default) the object deletes itself, closing
// its handle, once the function has returned; the starter must not touch
// it after the thread may have ended. To wait for a thread and read its exit
// code, start it CREATE_SUSPENDED, set m_bAutoDelete to FALSE, ResumeThread,
// wait on m_hThread and then delete the object, which closes the handle.

#include "platform/base/WinTypes.h"
#include "platform/kernel/Threads.h"
#include "platform/ui/CObject.h"

#include <atomic>

using AFX_THREADPROC = UINT (*)(LPVOID);

class CWinThread;

// The function's result becomes the thread's exit code. Null with the last
// error set when the thread cannot be made.
CWinThread* AfxBeginThread(AFX_THREADPROC proc, LPVOID param, int priority = THREAD_PRIORITY_NORMAL,
    UINT stackSize = 0, DWORD flags = 0, LPSECURITY_ATTRIBUTES security = nullptr);

class CWinThread : public CObject {
    DECLARE_DYNAMIC(CWinThread)

private:
    struct CStartKey {
        explicit CStartKey() = default;
    };
    friend CWinThread* AfxBeginThread(AFX_THREADPROC, LPVOID, int, UINT, DWORD, LPSECURITY_ATTRIBUTES);

public:
    // Made by AfxBeginThread only.
    CWinThread(CStartKey, AFX_THREADPROC proc, LPVOID param);
    ~CWinThread() override;
    CWinThread(const CWinThread&) = delete;
    CWinThread& operator=(const CWinThread&) = delete;

    DWORD ResumeThread();
    BOOL SetThreadPriority(int priority);
    int GetThreadPriority();

    HANDLE m_hThread { nullptr };
    DWORD m_nThreadID { 0 };
    // Read by the thread when its function returns.
    std::atomic<BOOL> m_bAutoDelete { TRUE };

private:
    static DWORD ThreadEntry(LPVOID self);

    AFX_THREADPROC m_pfnThreadProc { nullptr };
    LPVOID m_pThreadParams { nullptr };
};
