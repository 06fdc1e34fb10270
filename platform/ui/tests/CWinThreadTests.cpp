/*
 * Starts threads with AfxBeginThread and checks who deletes the CWinThread object. In the first
 * test the caller clears m_bAutoDelete before the thread runs and then owns the object; in the
 * second the object deletes itself when its thread ends. Starting suspended gives the caller time
 * to change the flag or copy the handle.
 */
#include "platform/ui/CWinThread.h"

#include "platform/base/WinError.h"
#include "platform/kernel/Waits.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

// The worker writes these while the test reads them, so both are atomic.
struct CWork {
    std::atomic<bool> ran { false };
    std::atomic<DWORD> threadId { 0 };
};

UINT DoWork(LPVOID parameter)
{
    auto* work = static_cast<CWork*>(parameter);
    // The id is stored before ran, so a reader that sees ran set also sees the id.
    work->threadId = GetCurrentThreadId();
    work->ran = true;
    return 7;
}

} // namespace

TEST(CWinThreadTests, SuspendedThreadWithoutAutoDeleteIsWaitedForAndDeleted)
{
    CWork work;
    std::unique_ptr<CWinThread> thread(
        AfxBeginThread(DoWork, &work, THREAD_PRIORITY_BELOW_NORMAL, 0, CREATE_SUSPENDED));
    ASSERT_TRUE(thread);
    EXPECT_TRUE(thread->IsKindOf(RUNTIME_CLASS(CWinThread)));
    EXPECT_TRUE(thread->m_bAutoDelete);
    ASSERT_NE(thread->m_hThread, nullptr);
    EXPECT_NE(thread->m_nThreadID, 0u);
    EXPECT_EQ(thread->GetThreadPriority(), THREAD_PRIORITY_BELOW_NORMAL);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(work.ran);

    // This must come before ResumeThread; otherwise the object would delete itself at the thread's
    // end and the unique_ptr would delete it again.
    thread->m_bAutoDelete = FALSE;
    // ResumeThread returns the suspend count from before the call, which is 1 for a thread created
    // suspended.
    EXPECT_EQ(thread->ResumeThread(), 1u);
    ASSERT_EQ(WaitForSingleObject(thread->m_hThread, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(work.threadId, thread->m_nThreadID);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread->m_hThread, &code));
    EXPECT_EQ(code, 7u);
    EXPECT_TRUE(thread->SetThreadPriority(THREAD_PRIORITY_HIGHEST));
    EXPECT_EQ(thread->GetThreadPriority(), THREAD_PRIORITY_HIGHEST);

    const HANDLE handle = thread->m_hThread;
    thread.reset();
    SetLastError(0);
    EXPECT_EQ(WaitForSingleObject(handle, 0), WAIT_FAILED) << "the destructor closed the handle";
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(CWinThreadTests, AutoDeleteObjectDeletesItselfWhenItsThreadEnds)
{
    CWork work;
    CWinThread* thread = AfxBeginThread(DoWork, &work, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    ASSERT_TRUE(thread);
    // Only while it is held may the starter look at an auto-deleting object.
    const HANDLE handle = thread->m_hThread;
    thread->ResumeThread();

    const auto start = std::chrono::steady_clock::now();
    // A finished thread isn't enough to end the loop: the wait succeeds until the object's
    // destructor has closed the handle, and fails after that.
    while (WaitForSingleObject(handle, 10) != WAIT_FAILED)
        ASSERT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)) << "never deleted";
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_TRUE(work.ran);

    // Started at once, never touched again.
    CWork unattended;
    ASSERT_TRUE(AfxBeginThread(DoWork, &unattended));
    // The work object is on this stack, so the test must not leave before the thread has set ran,
    // its last write there.
    while (!unattended.ran)
        ASSERT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // let it delete itself before the test ends
}
