// The background task template: its queue modes, its start and stop, and a
// stop that meets a Process blocked in a bounded wait. Threads meet at
// events the test holds, never after a fixed time.
#include "serverlink/app/BGTask.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace {

// A one-shot gate: Open from one thread, Wait on another.
class CGate {
public:
    // The flag changes under the mutex, so a Wait that has just found it false cannot miss the
    // notification. It is not cleared again, so a gate serves for one use.
    void Open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    // Returns at once when the gate was opened earlier; the predicate also sends spurious wake-ups
    // back to waiting.
    void Wait()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open { false };
};

// Records on the worker thread what the tests read on theirs. m_mutex guards processed and
// idleAfter and is separate from the base's m_lock, so reading the records does not hold up the
// queue.
class CRecordingTask : public CBGTask<DWORD> {
public:
    // Stops here and not later, because the worker calls this class's overrides and uses its
    // members, which are gone once this destructor has ended.
    ~CRecordingTask() override { Stop(); }

    HRESULT Process(DWORD* id) override
    {
        {
            std::lock_guard lock(m_mutex);
            processed.push_back(*id);
        }
        // Called with m_mutex released, so a callback can block on a gate while the test still
        // reads Processed().
        if (onProcess)
            onProcess(*id);
        return S_OK;
    }
    HRESULT OnQueueIdle() override
    {
        // Under the queue's lock: another thread cannot take it now.
        bool taken = true;
        // The try comes from a second thread because one by the thread that holds the lock would
        // not show that others are shut out. The join makes `taken` readable here.
        std::thread([&] {
            taken = m_lock.try_lock();
            if (taken)
                m_lock.unlock();
        }).join();
        EXPECT_FALSE(taken);
        std::lock_guard lock(m_mutex);
        // Notes how many ids had been processed when the queue emptied, so { 5, 6 } means one more
        // id between the two idles.
        idleAfter.push_back(processed.size());
        idle.notify_all();
        return S_OK;
    }
    // Waits until the queue has gone idle `count` times.
    void WaitIdle(size_t count)
    {
        // The count runs from construction, not from this call: a test that has waited for 1 must
        // ask for 2 next.
        std::unique_lock lock(m_mutex);
        idle.wait(lock, [&] { return idleAfter.size() >= count; });
    }
    std::vector<DWORD> Processed()
    {
        std::lock_guard lock(m_mutex);
        return processed;
    }
    // A poll with timeout 0. A successful poll uses the signal up, so it is called on a stopped
    // task, where no worker needs it.
    BOOL WorkSignalled() { return WaitForSingleObject(m_workEvent, 0) == WAIT_OBJECT_0; }
    using CBGTask::WaitForStop;
    void CutProcess() override
    {
        if (onCut)
            onCut();
    }

    // Read by the worker without a lock, so tests assign it before Start, after Stop or while the
    // queue is idle.
    std::function<void(DWORD)> onProcess;
    std::function<void()> onCut;
    std::vector<DWORD> processed;
    std::vector<size_t> idleAfter;
    std::condition_variable idle;
    std::mutex m_mutex;
};

using Ids = std::vector<DWORD>;

} // namespace

TEST(BGTask, AddModesOnAStoppedQueue)
{
    struct Case {
        Ids queued;
        Ids added;
        BOOL front;
        AddMode mode;
        HRESULT result;
        Ids after;
    };
    // kAddOnce compares with the queue as it was before the call: adding { 2, 3, 3 } to { 1, 2 }
    // drops the 2 but keeps both 3s. kAddMove takes 3 and 1 out of { 1, 2, 3 } and puts them first
    // in the order given. A mode outside the three named ones acts as kAddAlways.
    const Case cases[] = {
        { { 9 }, { 5, 6, 7 }, TRUE, kAddAlways, S_OK, { 5, 6, 7, 9 } },
        { { 9 }, { 5, 6, 7 }, FALSE, kAddAlways, S_OK, { 9, 5, 6, 7 } },
        { { 1, 2 }, { 2, 3, 3 }, FALSE, kAddOnce, S_OK, { 1, 2, 3, 3 } },
        { { 1, 2, 3 }, { 3, 1 }, TRUE, kAddMove, S_OK, { 3, 1, 2 } },
        { { 1, 2 }, { 2, 2 }, FALSE, kAddAlways, S_OK, { 1, 2, 2, 2 } },
        { { 1 }, {}, TRUE, kAddAlways, S_FALSE, { 1 } },
        { { 4 }, { 4, 4 }, FALSE, static_cast<AddMode>(9), S_OK, { 4, 4, 4 } },
    };
    for (const Case& test : cases) {
        CRecordingTask task;
        ASSERT_EQ(task.AddItems(test.queued, FALSE, kAddAlways), test.queued.empty() ? S_FALSE : S_OK);
        EXPECT_EQ(task.AddItems(test.added, test.front, test.mode), test.result) << "case " << (&test - cases);
        EXPECT_EQ(task.GetQueuedItems(), test.after) << "case " << (&test - cases);
    }

    CRecordingTask task;
    task.AddItems({ 1, 2, 3 }, FALSE, kAddAlways);
    ASSERT_TRUE(task.WorkSignalled()); // and reset by that wait
    // A refused add must leave the work event unset as well as the queue unchanged; the move to
    // the front in the next step sets it again.
    EXPECT_EQ(task.AddItem(2, TRUE, kAddOnce), S_FALSE);
    EXPECT_FALSE(task.WorkSignalled());
    EXPECT_EQ(task.GetQueuedItems(), (Ids { 1, 2, 3 }));
    EXPECT_EQ(task.AddItem(2, TRUE, kAddMove), S_OK);
    EXPECT_TRUE(task.WorkSignalled());
    EXPECT_EQ(task.GetQueuedItems(), (Ids { 2, 1, 3 }));
    EXPECT_EQ(task.AddItem(2, FALSE, kAddMove), S_OK);
    EXPECT_EQ(task.GetQueuedItems(), (Ids { 1, 3, 2 }));
    EXPECT_EQ(task.AddItem(3, FALSE, kAddAlways), S_OK);
    EXPECT_EQ(task.GetQueuedItems(), (Ids { 1, 3, 2, 3 }));
    EXPECT_EQ(task.ClearItems(), S_OK);
    EXPECT_TRUE(task.GetQueuedItems().empty());
    EXPECT_EQ(task.ClearItems(), S_FALSE);
    // Stopping a task that never ran is fine.
    EXPECT_EQ(task.Stop(), S_OK);
}

TEST(BGTask, StartDiscardsTheQueueAndRunsBelowNormal)
{
    CRecordingTask task;
    task.AddItems({ 1, 2 }, FALSE, kAddAlways);
    ASSERT_EQ(task.Start(), S_OK);
    EXPECT_EQ(task.GetWorkerPriority(), THREAD_PRIORITY_BELOW_NORMAL);
    task.AddItems({ 3, 4 }, FALSE, kAddAlways);
    // 3 and 4 go in with one call, so the worker cannot go idle between them. The first idle
    // counted must be theirs, not one for the queue that Start discarded.
    task.WaitIdle(1);
    EXPECT_EQ(task.Processed(), (Ids { 3, 4 }));

    // Running: S_FALSE, and the queue stays.
    CGate hold;
    CGate entered;
    task.onProcess = [&](DWORD id) {
        if (id == 5) {
            entered.Open();
            hold.Wait();
        }
    };
    task.AddItems({ 5, 6 }, FALSE, kAddAlways);
    entered.Wait();
    EXPECT_EQ(task.Start(), S_FALSE);
    // 5 has left the queue before its Process runs, so only 6 is still waiting.
    EXPECT_EQ(task.GetQueuedItems(), (Ids { 6 }));
    hold.Open();
    task.WaitIdle(2);
    EXPECT_EQ(task.Stop(), S_OK);
    EXPECT_FALSE(task.IsRunning());

    // The callback refers to the two gates, which are destroyed before task, and the task is still
    // running when the test ends.
    task.onProcess = nullptr;
    task.AddItem(8, FALSE, kAddAlways);
    ASSERT_EQ(task.Start(), S_OK);
    EXPECT_TRUE(task.GetQueuedItems().empty());
}

TEST(BGTask, ProcessMayAddAndIdleRunsOnceEachTimeTheQueueEmpties)
{
    CRecordingTask task;
    task.onProcess = [&](DWORD id) {
        if (id < 3)
            task.AddItem(id + 10, TRUE, kAddAlways); // taken before the thread waits again
    };
    ASSERT_EQ(task.Start(), S_OK);
    task.AddItems({ 1, 2, 3 }, FALSE, kAddAlways);
    task.WaitIdle(1);
    // 1 puts 11 at the front, ahead of 2, and 2 does the same with 12. Ids from 3 up add nothing,
    // so five are processed before the first idle.
    EXPECT_EQ(task.Processed(), (Ids { 1, 11, 2, 12, 3 }));
    task.AddItem(4, FALSE, kAddAlways);
    task.WaitIdle(2);
    // The worker is still running, so idleAfter needs the lock. It is released before task's
    // destructor calls Stop.
    std::lock_guard lock(task.m_mutex);
    EXPECT_EQ(task.idleAfter, (std::vector<size_t> { 5, 6 }));
}

TEST(BGTask, StopDuringProcessEndsRightAfterItAndKeepsTheRest)
{
    CRecordingTask task;
    CGate entered;
    CGate hold;
    task.onProcess = [&](DWORD id) {
        if (id == 1) {
            entered.Open();
            hold.Wait();
        }
    };
    ASSERT_EQ(task.Start(), S_OK);
    task.AddItems({ 1, 2, 3 }, FALSE, kAddAlways);
    entered.Wait();
    // Stop sets the stop event, then cuts what the Process waits on.
    task.onCut = [&] { hold.Open(); };
    // Without onCut this would hang: Stop waits for the worker, which waits for `hold`. After id 1
    // the worker leaves without taking 2, and Stop does not clear the queue.
    EXPECT_EQ(task.Stop(), S_OK);
    EXPECT_FALSE(task.IsRunning());
    EXPECT_EQ(task.Processed(), (Ids { 1 }));
    EXPECT_EQ(task.GetQueuedItems(), (Ids { 2, 3 }));
}

TEST(BGTask, StopEndsAProcessBlockedInABoundedWait)
{
    constexpr DWORD kBound = 60000;
    CRecordingTask task;
    CGate entered;
    std::atomic<bool> returned { false };
    std::atomic<bool> stopSeen { false };
    task.onProcess = [&](DWORD) {
        entered.Open();
        // The bound, in milliseconds, keeps a failure finite: if the stop went unnoticed, the wait
        // would run out after 60 seconds and the checks on stopSeen and on the time would fail.
        stopSeen = task.WaitForStop(kBound) != FALSE;
        returned = true;
    };
    ASSERT_EQ(task.Start(), S_OK);
    task.AddItems({ 1, 2 }, FALSE, kAddAlways);
    entered.Wait();
    const auto begun = std::chrono::steady_clock::now();
    EXPECT_EQ(task.Stop(), S_OK);
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::milliseconds(kBound));
    // The thread ran its Process to the end and left its loop.
    EXPECT_TRUE(returned);
    EXPECT_TRUE(stopSeen);
    EXPECT_FALSE(task.IsRunning());
    EXPECT_EQ(task.GetQueuedItems(), (Ids { 2 }));
}

TEST(BGTask, TwoProducersAndAStopRace)
{
    CRecordingTask task;
    ASSERT_EQ(task.Start(), S_OK);
    CGate go;
    std::atomic<int> ready { 0 };
    auto produce = [&](DWORD base) {
        ++ready;
        go.Wait();
        for (DWORD n = 0; n < 500; ++n) {
            // Even steps go through all three modes with ids that repeat every 50, so they meet
            // duplicates; odd steps move a pair, such as base + 1 and base + 2. What remains
            // queued depends on timing and is not checked.
            if (n % 2 == 0)
                task.AddItem(base + n % 50, n % 3 == 0, static_cast<AddMode>(n % 3));
            else
                task.AddItems({ base + n, base + n + 1 }, FALSE, kAddMove);
        }
    };
    std::thread a(produce, 1000);
    std::thread b(produce, 5000);
    std::thread stopper([&] {
        go.Wait();
        EXPECT_EQ(task.Stop(), S_OK);
        EXPECT_EQ(task.Start(), S_OK);
    });
    // Counts the producers only. The stopper may reach the gate late, since an open gate stays
    // open.
    while (ready < 2)
        std::this_thread::yield();
    go.Open();
    a.join();
    b.join();
    stopper.join();
    EXPECT_EQ(task.Stop(), S_OK);
    EXPECT_FALSE(task.IsRunning());
}
