#pragma once
// The threads of the copy worker and the register queue: started suspended,
// kept after their function returns, resumed; later waited for and deleted.

#include "platform/kernel/Handles.h"
#include "platform/kernel/Waits.h"
#include "platform/ui/CWinThread.h"

namespace cmlib {

// Null when the thread cannot be made.
inline CWinThread* StartJoinableThread(AFX_THREADPROC proc, LPVOID param)
{
    CWinThread* thread = AfxBeginThread(proc, param, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    if (thread != nullptr) {
        thread->m_bAutoDelete = FALSE;
        thread->ResumeThread();
    }
    return thread;
}

// Waits without limit for the thread, deletes it and empties the pointer.
inline void JoinThread(CWinThread*& thread)
{
    if (thread == nullptr)
        return;
    WaitForSingleObject(thread->m_hThread, INFINITE);
    delete thread;
    thread = nullptr;
}

} // namespace cmlib
