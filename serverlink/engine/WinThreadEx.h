#pragma once
// Serverlink's worker thread: runs one function object instead of a message
// loop. Start returns once the new thread has begun to run. A thread is
// never terminated from outside: it ends when its function returns, which
// the function's owner brings about through its own abort flag.

#include "platform/base/WinTypes.h"
#include "platform/ui/CWinThread.h"

#include <boost/function.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>

#include <memory>

class CWinThreadEx {
public:
    struct START {
        boost::mutex mutex;
        boost::condition_variable condition;
        boost::function<long()> function;
        bool started { false };
    };

    // Null when no thread can be made. The caller deletes the object
    // through Join.
    static CWinThreadEx* Start(const boost::function<long()>& function);

    virtual ~CWinThreadEx();
    CWinThreadEx(const CWinThreadEx&) = delete;
    CWinThreadEx& operator=(const CWinThreadEx&) = delete;

    // On the new thread, before Run.
    virtual BOOL InitInstance() { return TRUE; }
    // Marks the thread started, then calls the function; 0.
    virtual int Run();
    // Waits up to `milliseconds` (INFINITE allowed) for the thread to end:
    // S_OK, and with `finish` the object deletes itself. E_FAIL when it
    // still runs; the thread and the object stay as they are.
    virtual HRESULT Join(DWORD milliseconds, BOOL finish);
    virtual BOOL IsRunning();

    DWORD GetThreadId() const { return m_pThread != nullptr ? m_pThread->m_nThreadID : 0; }
    // The thread's priority (THREAD_PRIORITY_*), from any thread.
    BOOL SetThreadPriority(int priority) { return m_pThread != nullptr && m_pThread->SetThreadPriority(priority); }
    int GetThreadPriority() { return m_pThread != nullptr ? m_pThread->GetThreadPriority() : THREAD_PRIORITY_NORMAL; }

protected:
    CWinThreadEx() = default;

private:
    static UINT ThreadProc(LPVOID self);

    std::unique_ptr<START> m_pStart;
    CWinThread* m_pThread { nullptr };
};
