#include "serverlink/engine/WinThreadEx.h"

#include "platform/base/WinError.h"
#include "platform/kernel/Waits.h"

CWinThreadEx* CWinThreadEx::Start(const boost::function<long()>& function)
{
    std::unique_ptr<CWinThreadEx> thread(new CWinThreadEx);
    thread->m_pStart = std::make_unique<START>();
    thread->m_pStart->function = function;
    // Made suspended so the object knows its thread before the thread can
    // look at the object.
    thread->m_pThread = AfxBeginThread(&ThreadProc, thread.get(), THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    if (thread->m_pThread == nullptr)
        return nullptr;
    thread->m_pThread->m_bAutoDelete = FALSE;
    START& start = *thread->m_pStart;
    thread->m_pThread->ResumeThread();
    boost::unique_lock<boost::mutex> lock(start.mutex);
    start.condition.wait(lock, [&start] { return start.started; });
    return thread.release();
}

CWinThreadEx::~CWinThreadEx()
{
    // Only an ended thread is deleted (Join); deleting the thread object
    // closes its handle.
    delete m_pThread;
}

UINT CWinThreadEx::ThreadProc(LPVOID self)
{
    auto* thread = static_cast<CWinThreadEx*>(self);
    if (!thread->InitInstance()) {
        // The starter must not wait for ever.
        boost::lock_guard<boost::mutex> lock(thread->m_pStart->mutex);
        thread->m_pStart->started = true;
        thread->m_pStart->condition.notify_all();
        return 0;
    }
    return static_cast<UINT>(thread->Run());
}

int CWinThreadEx::Run()
{
    {
        boost::lock_guard<boost::mutex> lock(m_pStart->mutex);
        m_pStart->started = true;
        m_pStart->condition.notify_all();
    }
    m_pStart->function();
    return 0;
}

HRESULT CWinThreadEx::Join(DWORD milliseconds, BOOL finish)
{
    if (WaitForSingleObject(m_pThread->m_hThread, milliseconds) != WAIT_OBJECT_0)
        return E_FAIL;
    if (finish)
        delete this;
    return S_OK;
}

BOOL CWinThreadEx::IsRunning()
{
    return WaitForSingleObject(m_pThread->m_hThread, 0) != WAIT_OBJECT_0;
}
