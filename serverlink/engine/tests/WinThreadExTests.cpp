/*
 * Follows a CWinThreadEx from Start to the Join that deletes it. One test holds the worker on an
 * atomic flag so that joins time out, then lets it go; the other repeats a short start and join.
 * The lambdas capture locals by reference, so a successful join has to come before those locals
 * end.
 */
#include "serverlink/engine/WinThreadEx.h"

#include "platform/base/WinError.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

TEST(WinThreadEx, StartReturnsWhenTheThreadRunsAndJoinNeverKillsIt)
{
    std::atomic<bool> entered { false };
    std::atomic<bool> release { false };
    std::atomic<bool> finished { false };
    CWinThreadEx* thread = CWinThreadEx::Start([&]() -> long {
        entered = true;
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        finished = true;
        return 42;
    });
    ASSERT_NE(thread, nullptr);
    EXPECT_TRUE(thread->IsRunning());

    // A join that times out leaves the thread and its object alive, also
    // when asked to finish.
    EXPECT_EQ(thread->Join(0, FALSE), E_FAIL);
    EXPECT_EQ(thread->Join(20, TRUE), E_FAIL);
    EXPECT_TRUE(thread->IsRunning());
    // Limits the wait to five seconds, so a worker that never runs fails the check below instead
    // of hanging the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!entered && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_TRUE(entered);
    EXPECT_FALSE(finished);

    release = true;
    EXPECT_EQ(thread->Join(INFINITE, FALSE), S_OK);
    EXPECT_TRUE(finished);
    EXPECT_FALSE(thread->IsRunning());
    EXPECT_EQ(thread->Join(INFINITE, TRUE), S_OK); // deletes the object
}

TEST(WinThreadEx, EveryStartHasBegunItsFunctionWhenItReturns)
{
    for (int i = 0; i < 20; ++i) {
        std::atomic<int> runs { 0 };
        CWinThreadEx* thread = CWinThreadEx::Start([&runs]() -> long {
            ++runs;
            return 0;
        });
        ASSERT_NE(thread, nullptr);
        // Joining first makes the count final and keeps runs alive for as long as the worker can
        // touch it.
        ASSERT_EQ(thread->Join(INFINITE, TRUE), S_OK);
        EXPECT_EQ(runs, 1);
    }
}
