// The worker with its real waits: six tries one second apart for a locked
// output, progress once a second, and the second notice of a task's end a
// second after the first (slow: about ten seconds).

#include "serverlink/engine/tests/TaskWorkerFixture.h"

#include "platform/testing/ChildProcess.h"

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Queues two tasks: the first finds its output locked by another process until its tries run out,
// the second is held in its transfer so that its progress and end notices can be timed.
TEST_F(WorkerTest, RealWaits)
{
    m_tasks.m_waits = CTaskWaits {};
    const auto locked = Local(1, "locked.gxf");
    const auto held = Local(2, "held.gxf");
    Script(u"held.gxf")->hold = true;
    std::filesystem::create_directories(m_dir.Path() / "out");
    const std::filesystem::path output = m_dir.Path() / "out/locked.mxf";
    WriteWholeFile(output, "being written");
    // An output as new as its source counts as complete and would end the task without a try at
    // the lock.
    std::filesystem::last_write_time(output, std::filesystem::last_write_time(output) - 1h);
    CPipe ready;
    CPipe release;
    const std::u16string wide = m_dir.Wide("out/locked.mxf");
    const pid_t child = ForkChild([&] {
        // Share mode 0 refuses other opens for as long as this handle lives.
        const HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return 1;
        ready.Signal();
        release.Wait(20000);
        return 0;
    });
    ASSERT_TRUE(ready.Wait(5000));
    m_tasks.AddTask(locked);
    m_tasks.AddTask(held);

    const auto start = Clock::now();
    ASSERT_EQ(m_tasks.StartWorker(), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return locked->state == kTaskIncomplete; }, 60000));
    const auto tried = Clock::now() - start;
    // Six tries have five one-second waits between them, hence at least 5 s; the rest is slack for
    // a busy machine.
    EXPECT_GE(tried, 5s);
    EXPECT_LT(tried, 6500ms);
    EXPECT_EQ(locked->result, SL_E_OUTPUT_BUSY);
    release.Signal();
    EXPECT_EQ(JoinChild(child), 0);

    // Running: one progress notice a second.
    ASSERT_TRUE(PumpUntil([&] { return CountPosted(m_view, UM_LISTUPDATEITEM, 2) >= 1; }, 60000));
    const auto taken = Clock::now();
    // Stops halfway between the notices due at two and three seconds, so a late or early one does
    // not change the count.
    PumpUntil([&] { return Clock::now() - taken > 2500ms; }, 3000);
    EXPECT_EQ(CountPosted(m_view, UM_LISTUPDATEITEM, 2), 3) << "taken, then after one and two seconds";
    m_transfers[u"held.gxf"]->release.SetEvent();
    ASSERT_TRUE(PumpUntil([&] { return CountPosted(m_main, UM_TASKLISTCHANGED, 2) >= 1; }, 60000));
    const auto ended = Clock::now();
    ASSERT_TRUE(PumpUntil([&] { return CountPosted(m_main, UM_TASKLISTCHANGED, 2) >= 2; }, 60000));
    // The first notice may be seen a little after it was posted, so slightly under a second is
    // accepted.
    EXPECT_GE(Clock::now() - ended, 900ms);
    ASSERT_TRUE(PumpUntil([&] { return !m_tasks.m_pWorker->IsRunning(); }, 60000));
    m_tasks.WaitWorker();
    EXPECT_EQ(held->state, kTaskComplete);
}

} // namespace
