/*
 * Checks a Win32-style synchronization layer from the caller's side: critical sections, events,
 * threads, semaphores, mutexes, waits on one or several handles, and interlocked arithmetic. The
 * usual path is to create an object, drive it from the test thread, let helper threads compete for
 * it, and then read return values and the last error. Handles sit in CHandle owners, while helper
 * threads and routines borrow the raw handle, so they have to finish before the owner goes out of
 * scope. Critical sections and mutexes belong to a thread, so probes of their ownership run on
 * another one.
 */
#include "platform/base/WinError.h"
#include "platform/kernel/CriticalSection.h"
#include "platform/kernel/Events.h"
#include "platform/kernel/FileMapping.h"
#include "platform/kernel/Interlocked.h"
#include "platform/kernel/Mutexes.h"
#include "platform/kernel/Semaphores.h"
#include "platform/kernel/Threads.h"
#include "platform/kernel/Waits.h"
#include "platform/testing/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// unique_ptr skips its deleter for a null pointer, so a creation call that returned null leads to
// no CloseHandle.
struct CCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using CHandle = std::unique_ptr<void, CCloser>;

// The first flag picks the reset mode, the second the starting state: (true, false) starts unset
// and stays set once signalled, (false, true) lets exactly one wait through.
CHandle NewEvent(bool manualReset, bool signaled)
{
    return CHandle(CreateEventW(nullptr, manualReset, signaled, nullptr));
}

// The cast drops the fraction, so 49.9 ms reads as 49 and a lower bound of 50 means 50 full
// milliseconds.
long long MillisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// Polls `condition` for up to half a minute.
bool Eventually(const std::function<bool()>& condition)
{
    return WaitUntil(condition, testing_wait::kGenerous, std::chrono::milliseconds(1));
}

// Threads that each wait once on a handle, counting the satisfied waits.
class CWaiters {
public:
    // The threads capture `this` and a borrowed handle, so both must outlive them. A wait that
    // times out or fails ends its thread without being counted.
    CWaiters(HANDLE handle, int count, DWORD milliseconds)
    {
        for (int i = 0; i < count; ++i) {
            m_threads.emplace_back([this, handle, milliseconds] {
                if (WaitForSingleObject(handle, milliseconds) == WAIT_OBJECT_0)
                    ++m_woken;
            });
        }
    }
    // Joining here keeps the threads from touching m_woken after it is gone, and a std::thread
    // destroyed while still joinable would terminate the process.
    ~CWaiters() { Join(); }
    void Join()
    {
        for (std::thread& thread : m_threads) {
            // Makes Join repeatable: tests call it to get a final count, and the destructor calls
            // it again.
            if (thread.joinable())
                thread.join();
        }
    }
    // A snapshot while threads are still waiting; the number is final only after Join.
    int Woken() const { return m_woken; }

private:
    std::atomic<int> m_woken { 0 };
    std::vector<std::thread> m_threads;
};

// Shared between a test and the thread running Record. The two atomics are written by that thread
// while the test may read them; `result` is plain because it is set before the thread starts.
struct CRun {
    std::atomic<bool> ran { false };
    std::atomic<DWORD> id { 0 };
    DWORD result { 0 };
};

// Hands back run->result as the thread's exit code, so a test can choose the code it expects. The
// CRun must live until the thread has ended.
DWORD Record(LPVOID parameter)
{
    auto* run = static_cast<CRun*>(parameter);
    // Stored before `ran`, so a reader that sees `ran` true also sees the id.
    run->id = GetCurrentThreadId();
    run->ran = true;
    return run->result;
}

} // namespace

TEST(CriticalSections, OwnerReentersAndOtherThreadsAreKeptOut)
{
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    // Tries from a fresh thread, because the owner's own attempt would succeed by re-entry. A
    // successful probe leaves again at once, and the join makes the plain bool readable
    // afterwards.
    const auto othersCanEnter = [&] {
        bool entered = false;
        std::thread([&] {
            entered = TryEnterCriticalSection(&section);
            if (entered)
                LeaveCriticalSection(&section);
        }).join();
        return entered;
    };

    EnterCriticalSection(&section);
    // Adds a second level of ownership, so two leaves are needed before another thread gets in.
    EXPECT_TRUE(TryEnterCriticalSection(&section));
    EXPECT_FALSE(othersCanEnter());
    LeaveCriticalSection(&section);
    EXPECT_FALSE(othersCanEnter()) << "entered twice, left once";
    LeaveCriticalSection(&section);
    EXPECT_TRUE(othersCanEnter());

    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                EnterCriticalSection(&section);
                // Read and write are split around a yield, so without exclusion two threads would
                // soon read the same value and lose an increment. With it, 4 threads times 2000
                // rounds give exactly 8000.
                const long seen = counter;
                std::this_thread::yield();
                counter = seen + 1;
                LeaveCriticalSection(&section);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(counter, 8000);
    // Comes after the joins, since no thread may still be using the section when it is deleted.
    DeleteCriticalSection(&section);
}

TEST(CriticalSections, MfcObjectLocksAcrossThreads)
{
    CCriticalSection section;
    EXPECT_TRUE(section.Lock());
    // The second lock makes the first Unlock below leave the section held.
    EXPECT_TRUE(section.Lock());
    std::atomic<bool> entered { false };
    std::thread other([&] {
        section.Lock();
        entered = true;
        section.Unlock();
    });
    // Gives the other thread time to block in Lock. If it starts late, the checks still hold; they
    // just prove less.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_TRUE(section.Unlock());
    EXPECT_FALSE(entered);
    EXPECT_TRUE(section.Unlock());
    other.join();
    EXPECT_TRUE(entered);
}

// The MFC wrapper keeps the reset mode it was made with: a manual-reset
// event lets every wait through until reset, an auto-reset one only the
// first; a waiter on another thread is released by SetEvent.
TEST(Events, MfcEventKeepsItsResetMode)
{
    // CEvent takes the starting state first and the reset mode second, the reverse of
    // CreateEventW: this one is unset and manual-reset. The default used next is auto-reset, as
    // its second Lock(0) shows.
    CEvent manual(FALSE, TRUE);
    CEvent automatic;
    ASSERT_NE(static_cast<HANDLE>(manual), nullptr);
    EXPECT_FALSE(manual.Lock(0));
    EXPECT_TRUE(manual.SetEvent());
    EXPECT_TRUE(manual.Lock(0));
    EXPECT_TRUE(manual.Lock(0));
    EXPECT_TRUE(manual.ResetEvent());
    EXPECT_FALSE(manual.Lock(0));

    EXPECT_TRUE(automatic.SetEvent());
    EXPECT_TRUE(automatic.Lock(0));
    EXPECT_FALSE(automatic.Lock(0));
    // Starts set, so the first wait passes without any SetEvent.
    CEvent initially(TRUE, FALSE);
    EXPECT_TRUE(initially.Lock(0));

    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        automatic.SetEvent();
    });
    // The earlier set was already used up, so only the setter can end this wait. The order does
    // not matter: a set made before the wait begins is kept until a wait takes it.
    EXPECT_TRUE(automatic.Lock(INFINITE));
    setter.join();
}

TEST(Threads, SuspendedThreadRunsOnResumeAndSignalsItsHandleAtExit)
{
    CRun run;
    run.result = 42;
    DWORD id = 0;
    // Starting suspended lets the test look at the thread before its routine has run.
    CHandle thread(CreateThread(nullptr, 0, Record, &run, CREATE_SUSPENDED, &id));
    ASSERT_TRUE(thread);
    EXPECT_NE(id, 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(run.ran);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread.get(), &code));
    // An exit code read before the end is this placeholder, so 42 can only show up after the
    // routine has returned.
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(WaitForSingleObject(thread.get(), 0), WAIT_TIMEOUT);

    // The return value is the suspend count before the call: 1 means the thread was suspended once
    // and now runs.
    EXPECT_EQ(ResumeThread(thread.get()), 1u);
    ASSERT_EQ(WaitForSingleObject(thread.get(), 5000), WAIT_OBJECT_0);
    EXPECT_TRUE(run.ran);
    EXPECT_EQ(run.id, id);
    EXPECT_NE(id, GetCurrentThreadId());
    EXPECT_TRUE(GetExitCodeThread(thread.get(), &code));
    EXPECT_EQ(code, 42u);
    EXPECT_EQ(WaitForSingleObject(thread.get(), 0), WAIT_OBJECT_0) << "stays signalled";
    // An ended thread is still a valid handle with nothing to resume, so the call gives 0 and not
    // the error value.
    EXPECT_EQ(ResumeThread(thread.get()), 0u);
}

TEST(Threads, ThreadKeepsRunningWhenItsHandleIsClosed)
{
    CHandle release = NewEvent(true, false);
    CHandle done = NewEvent(true, false);
    // Lives on the test's stack with borrowed handles; the wait on `done` at the end holds the
    // test until the routine has read them.
    struct CPair {
        HANDLE release;
        HANDLE done;
    } pair { release.get(), done.get() };
    // Captures nothing, so it converts to the plain function pointer CreateThread takes; its state
    // has to travel through the parameter.
    const auto routine = [](LPVOID parameter) -> DWORD {
        auto* handles = static_cast<CPair*>(parameter);
        WaitForSingleObject(handles->release, 5000);
        SetEvent(handles->done);
        return 0;
    };
    HANDLE thread = CreateThread(nullptr, 0, routine, &pair, 0, nullptr);
    ASSERT_TRUE(thread);
    EXPECT_TRUE(CloseHandle(thread));
    // Set only after the handle was closed, so the routine was still held at `release` then and
    // `done` proves that it ran on.
    SetEvent(release.get());
    EXPECT_EQ(WaitForSingleObject(done.get(), 5000), WAIT_OBJECT_0);
}

TEST(Threads, PriorityIsKeptAndCheckedAndBadHandlesFail)
{
    CRun run;
    CHandle thread(CreateThread(nullptr, 0, Record, &run, CREATE_SUSPENDED, nullptr));
    ASSERT_TRUE(thread);
    EXPECT_EQ(GetThreadPriority(thread.get()), THREAD_PRIORITY_NORMAL);
    // The list ends on a value other than the default, so the check after the refused ones can
    // tell a kept priority from one that fell back to normal.
    for (const int priority : { THREAD_PRIORITY_IDLE, THREAD_PRIORITY_LOWEST, THREAD_PRIORITY_BELOW_NORMAL,
             THREAD_PRIORITY_ABOVE_NORMAL, THREAD_PRIORITY_HIGHEST, THREAD_PRIORITY_TIME_CRITICAL,
             THREAD_PRIORITY_NORMAL, THREAD_PRIORITY_BELOW_NORMAL }) {
        EXPECT_TRUE(SetThreadPriority(thread.get(), priority)) << priority;
        EXPECT_EQ(GetThreadPriority(thread.get()), priority);
    }
    // Just outside the allowed values, which are -2 to 2 plus -15 and 15: 3 and -3 lie beyond the
    // middle range, 14 and -16 beside the two extremes.
    for (const int bad : { 3, -3, 14, -16 }) {
        SetLastError(0);
        EXPECT_FALSE(SetThreadPriority(thread.get(), bad)) << bad;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
    EXPECT_EQ(GetThreadPriority(thread.get()), THREAD_PRIORITY_BELOW_NORMAL);
    // The thread must run and end before `run` leaves scope, because Record writes into it.
    ResumeThread(thread.get());
    EXPECT_EQ(WaitForSingleObject(thread.get(), 5000), WAIT_OBJECT_0);
    EXPECT_TRUE(SetThreadPriority(thread.get(), THREAD_PRIORITY_HIGHEST)) << "an ended thread keeps the value";

    CHandle event = NewEvent(true, false);
    // A number standing for no open handle, whereas `event` below is a valid handle of the wrong
    // kind; both are expected to give ERROR_INVALID_HANDLE.
    HANDLE const bogus = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(0x7FFFFFF0));
    SetLastError(0);
    EXPECT_EQ(ResumeThread(bogus), static_cast<DWORD>(-1));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    DWORD code = 0;
    SetLastError(0);
    EXPECT_FALSE(GetExitCodeThread(event.get(), &code));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(GetThreadPriority(event.get()), THREAD_PRIORITY_ERROR_RETURN);
}

TEST(Threads, NameIsCutToWhatTheSystemKeeps)
{
    CRun run;
    DWORD id = 0;
    CHandle thread(CreateThread(nullptr, 0, Record, &run, CREATE_SUSPENDED, &id));
    ASSERT_TRUE(thread);
    // Asks Linux for the name, which works only if the DWORD id is the kernel's own thread id. The
    // suspended thread already has its entry there.
    const auto nameOf = [](DWORD threadId) {
        std::ifstream in("/proc/self/task/" + std::to_string(threadId) + "/comm");
        std::string name;
        std::getline(in, name);
        return name;
    };
    // Linux keeps 15 bytes and a terminator, so 3 of these 18 letters are lost.
    SetThreadName(id, "ChangeFolderThread");
    EXPECT_EQ(nameOf(id), "ChangeFolderThr");
    // 14 letters and a two-byte character: the cut keeps the character whole.
    SetThreadName(id, "abcdefghijklmn\xC3\xA9");
    // The name is 14 + 2 = 16 bytes; a plain cut at 15 would leave the first byte of the last
    // character on its own.
    EXPECT_EQ(nameOf(id), "abcdefghijklmn");

    // An id of -1 names the calling thread, so a throwaway thread is used and the test thread
    // keeps its name.
    std::thread([&] {
        SetThreadName(static_cast<DWORD>(-1), "SanBGTask");
        EXPECT_EQ(nameOf(GetCurrentThreadId()), "SanBGTask");
    }).join();
    ResumeThread(thread.get());
    EXPECT_EQ(WaitForSingleObject(thread.get(), 5000), WAIT_OBJECT_0);
}

TEST(Threads, TickCountsFollowTheClock)
{
    const ULONGLONG start = GetTickCount64();
    Sleep(30);
    const ULONGLONG elapsed = GetTickCount64() - start;
    EXPECT_GE(elapsed, 30u);
    // A loose bound, so that a loaded machine does not fail the test.
    EXPECT_LT(elapsed, 2000u);
    EXPECT_LE(GetTickCount() - static_cast<DWORD>(GetTickCount64()), 1u) << "the low 32 bits of the same clock";
    Sleep(0);
}

TEST(ThreadsDeathTest, ExceptionEscapingTheRoutineEndsTheProcessWithAMessage)
{
    // This style runs the test binary anew for the child, which avoids forking a process that may
    // already have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto throwing = [](LPVOID) -> DWORD { throw std::runtime_error("disc tray jammed"); };
    // The pattern is matched against the child's error output, with [0-9]+ for the id because it
    // differs from run to run. The wait keeps the child's main thread from returning before the
    // routine throws.
    EXPECT_DEATH(
        {
            HANDLE thread = CreateThread(nullptr, 0, throwing, nullptr, 0, nullptr);
            WaitForSingleObject(thread, 5000);
        },
        "exception escaped the routine of thread [0-9]+: disc tray jammed");
}

TEST(Events, ManualResetReleasesEveryWaiterAndStaysSet)
{
    CHandle event = NewEvent(true, false);
    // Declared after the event, so it is destroyed first and its threads are joined before the
    // handle closes.
    CWaiters waiters(event.get(), 3, 5000);
    // Lets the waiters block, so that the set has to wake them and not merely let latecomers pass.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(waiters.Woken(), 0);
    EXPECT_TRUE(SetEvent(event.get()));
    waiters.Join();
    EXPECT_EQ(waiters.Woken(), 3);
    EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ResetEvent(event.get()));
    EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_TIMEOUT);
}

TEST(Events, AutoResetReleasesOneWaiterPerSet)
{
    CHandle event = NewEvent(false, false);
    CWaiters waiters(event.get(), 3, 5000);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    for (int expected = 1; expected <= 3; ++expected) {
        // An auto-reset event is a flag and not a count: two sets in a row could merge into one.
        // Each round therefore sees its waiter through before the next set.
        EXPECT_TRUE(SetEvent(event.get()));
        EXPECT_TRUE(Eventually([&] { return waiters.Woken() >= expected; }));
        // Leaves time for a wrongly released second waiter to show up before the exact count is
        // checked.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_EQ(waiters.Woken(), expected);
    }
    waiters.Join();
    EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_TIMEOUT) << "each set was taken by its waiter";

    // Starting set counts as one set: the first wait takes it and the second finds nothing.
    CHandle preset = NewEvent(false, true);
    EXPECT_EQ(WaitForSingleObject(preset.get(), 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(preset.get(), 0), WAIT_TIMEOUT);
}

TEST(Semaphores, CountStaysWithinItsMaximum)
{
    CHandle semaphore(CreateSemaphoreW(nullptr, 1, 3, nullptr));
    ASSERT_TRUE(semaphore);
    EXPECT_EQ(WaitForSingleObject(semaphore.get(), 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(semaphore.get(), 0), WAIT_TIMEOUT);

    CWaiters waiter(semaphore.get(), 1, 5000);
    // No count can be -1, so a call that fails to write `previous` is noticed.
    LONG previous = -1;
    // The initial 1 was taken above, so the count before this release is 0, and the waiter uses up
    // the new unit.
    EXPECT_TRUE(ReleaseSemaphore(semaphore.get(), 1, &previous));
    EXPECT_EQ(previous, 0);
    waiter.Join();
    EXPECT_EQ(waiter.Woken(), 1);

    EXPECT_TRUE(ReleaseSemaphore(semaphore.get(), 2, &previous));
    EXPECT_EQ(previous, 0);
    SetLastError(0);
    // The count is 2 and the maximum 3, so adding 2 would make 4. The release is refused whole,
    // not trimmed to 1.
    EXPECT_FALSE(ReleaseSemaphore(semaphore.get(), 2, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_TOO_MANY_POSTS);
    // 2 + 1 = 3 just reaches the maximum, and the three waits below drain it.
    EXPECT_TRUE(ReleaseSemaphore(semaphore.get(), 1, &previous)) << "the refused release added nothing";
    EXPECT_EQ(previous, 2);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(WaitForSingleObject(semaphore.get(), 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(semaphore.get(), 0), WAIT_TIMEOUT);

    SetLastError(0);
    EXPECT_FALSE(ReleaseSemaphore(semaphore.get(), 0, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // In turn: a negative start, a start above the maximum, a maximum of zero and a negative
    // maximum.
    const struct {
        LONG initial;
        LONG maximum;
    } invalid[] = { { -1, 1 }, { 2, 1 }, { 0, 0 }, { 0, -5 } };
    for (const auto& counts : invalid) {
        SetLastError(0);
        EXPECT_EQ(CreateSemaphoreW(nullptr, counts.initial, counts.maximum, nullptr), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << counts.initial << "/" << counts.maximum;
    }
}

TEST(Mutexes, OwnerReentersAndOnlyTheOwnerReleases)
{
    // Created already owned, and the wait below adds a second level, so it takes two releases to
    // free it.
    CHandle mutex(CreateMutexW(nullptr, TRUE, nullptr));
    ASSERT_TRUE(mutex);
    EXPECT_EQ(WaitForSingleObject(mutex.get(), 0), WAIT_OBJECT_0);
    std::thread([&] {
        EXPECT_EQ(WaitForSingleObject(mutex.get(), 20), WAIT_TIMEOUT);
        SetLastError(0);
        EXPECT_FALSE(ReleaseMutex(mutex.get()));
        EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
    }).join();

    // This thread takes the mutex after the second release and ends, so the final ReleaseMutex
    // comes from a thread that no longer owns it.
    CWaiters other(mutex.get(), 1, 5000);
    EXPECT_TRUE(ReleaseMutex(mutex.get()));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(other.Woken(), 0) << "still owned once";
    EXPECT_TRUE(ReleaseMutex(mutex.get()));
    other.Join();
    EXPECT_EQ(other.Woken(), 1);
    SetLastError(0);
    EXPECT_FALSE(ReleaseMutex(mutex.get()));
    EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
}

TEST(Mutexes, EndOfTheOwnerThreadAbandonsTheMutex)
{
    // Waited on while the owner ends: the waiter takes it abandoned.
    CHandle mutex(CreateMutexW(nullptr, FALSE, nullptr));
    CHandle taken = NewEvent(true, false);
    struct CPair {
        HANDLE mutex;
        HANDLE taken;
    } pair { mutex.get(), taken.get() };
    const auto takeAndEnd = [](LPVOID parameter) -> DWORD {
        auto* handles = static_cast<CPair*>(parameter);
        WaitForSingleObject(handles->mutex, 5000);
        SetEvent(handles->taken);
        // Keeps the owner alive while the test thread gets into its wait, so the mutex is
        // abandoned under a waiter.
        Sleep(30);
        return 0;
    };
    CHandle thread(CreateThread(nullptr, 0, takeAndEnd, &pair, 0, nullptr));
    // Without this wait the test thread could take the mutex before the other thread does.
    ASSERT_EQ(WaitForSingleObject(taken.get(), 5000), WAIT_OBJECT_0);
    // An abandoned result still grants ownership. With the wait after it the mutex is held twice,
    // hence the two releases.
    EXPECT_EQ(WaitForSingleObject(mutex.get(), 5000), WAIT_ABANDONED_0);
    EXPECT_EQ(WaitForSingleObject(mutex.get(), 0), WAIT_OBJECT_0) << "owned normally from then on";
    EXPECT_TRUE(ReleaseMutex(mutex.get()));
    EXPECT_TRUE(ReleaseMutex(mutex.get()));

    // Ended before anyone waits, on a thread started without this layer; found
    // through a wait for several objects.
    CHandle unset = NewEvent(true, false);
    std::thread([&] { EXPECT_EQ(WaitForSingleObject(mutex.get(), 0), WAIT_OBJECT_0); }).join();
    const HANDLE handles[] = { unset.get(), mutex.get() };
    // The mutex is at index 1, and the index is added to the abandoned base just as it is to
    // WAIT_OBJECT_0.
    EXPECT_EQ(WaitForMultipleObjects(2, handles, FALSE, 1000), WAIT_ABANDONED_0 + 1);
    EXPECT_TRUE(ReleaseMutex(mutex.get()));
    // The first wait cleared the abandoned mark, so the same mutex now gives the normal code.
    EXPECT_EQ(WaitForMultipleObjects(2, handles, FALSE, 0), WAIT_OBJECT_0 + 1);
    EXPECT_TRUE(ReleaseMutex(mutex.get()));
}

TEST(Waits, AnyGivesTheLowestSignalledIndexAndTakesOnlyThatObject)
{
    CHandle unset = NewEvent(true, false);
    CHandle first = NewEvent(false, true);
    CHandle second = NewEvent(false, true);
    const HANDLE handles[] = { unset.get(), first.get(), second.get() };
    // Both auto-reset events are set. Index 1 wins and only it is taken, which is why the next
    // call still finds index 2.
    EXPECT_EQ(WaitForMultipleObjects(3, handles, FALSE, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForMultipleObjects(3, handles, FALSE, 0), WAIT_OBJECT_0 + 2);
    EXPECT_EQ(WaitForMultipleObjects(3, handles, FALSE, 0), WAIT_TIMEOUT);

    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        SetEvent(second.get());
    });
    EXPECT_EQ(WaitForMultipleObjects(3, handles, FALSE, 5000), WAIT_OBJECT_0 + 2);
    setter.join();
}

TEST(Waits, AllTakesNothingUntilEveryObjectIsSignalled)
{
    CHandle autoReset = NewEvent(false, true);
    CHandle semaphore(CreateSemaphoreW(nullptr, 1, 1, nullptr));
    CHandle mutex(CreateMutexW(nullptr, FALSE, nullptr));
    CHandle manual = NewEvent(true, false);
    // The unset event comes last, so passing a count of 3 waits on the signalled ones alone.
    const HANDLE handles[] = { autoReset.get(), semaphore.get(), mutex.get(), manual.get() };

    EXPECT_EQ(WaitForMultipleObjects(4, handles, TRUE, 20), WAIT_TIMEOUT);
    std::thread([&] {
        // Run on another thread because a mutex wrongly kept by the timed-out wait would let its
        // own thread in again and hide the mistake.
        EXPECT_EQ(WaitForMultipleObjects(3, handles, TRUE, 0), WAIT_OBJECT_0) << "all three were left as they were";
        // Released before the thread ends, or the later wait would report the mutex as abandoned.
        EXPECT_TRUE(ReleaseMutex(mutex.get()));
    }).join();
    // The successful wait used up the event and the semaphore unit, so both are put back.
    SetEvent(autoReset.get());
    ReleaseSemaphore(semaphore.get(), 1, nullptr);

    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        SetEvent(manual.get());
    });
    EXPECT_EQ(WaitForMultipleObjects(4, handles, TRUE, 5000), WAIT_OBJECT_0);
    setter.join();
    EXPECT_EQ(WaitForSingleObject(autoReset.get(), 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(semaphore.get(), 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(manual.get(), 0), WAIT_OBJECT_0);
    // The test thread owns the mutex and would simply re-enter it, so another thread has to ask.
    std::thread([&] { EXPECT_EQ(WaitForSingleObject(mutex.get(), 0), WAIT_TIMEOUT); }).join();
    EXPECT_TRUE(ReleaseMutex(mutex.get()));
}

TEST(Waits, TimeoutIsHonoured)
{
    CHandle unset = NewEvent(true, false);
    CHandle set = NewEvent(true, true);
    // One of the two is already set, so a wait for all must time out even though half of it is
    // satisfied.
    const HANDLE mixed[] = { set.get(), unset.get() };
    const struct {
        const char* what;
        std::function<DWORD(DWORD)> wait;
    } cases[] = {
        { "one object", [&](DWORD ms) { return WaitForSingleObject(unset.get(), ms); } },
        { "all of two", [&](DWORD ms) { return WaitForMultipleObjects(2, mixed, TRUE, ms); } },
    };
    for (const auto& c : cases) {
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(c.wait(50), WAIT_TIMEOUT) << c.what;
        const long long elapsed = MillisecondsSince(start);
        EXPECT_GE(elapsed, 50) << c.what;
        EXPECT_LT(elapsed, 1000) << c.what;
        start = std::chrono::steady_clock::now();
        EXPECT_EQ(c.wait(0), WAIT_TIMEOUT) << c.what;
        // At once: a busy machine may take the thread away for a while, so
        // the bound tells a look from a wait, not a fast machine from a slow.
        EXPECT_LT(MillisecondsSince(start), 500) << c.what;
    }
}

TEST(Waits, BadArgumentsFail)
{
    CHandle event = NewEvent(true, true);
    CHandle mapping(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, nullptr));
    // A named copy, since the table below needs the address of a handle.
    const HANDLE notWaitable = mapping.get();
    HANDLE const bogus = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(0x7FFFFFF0));
    // One more than the 64 handles a single wait accepts.
    const std::vector<HANDLE> many(65, event.get());
    const HANDLE twice[] = { event.get(), event.get() };
    const HANDLE withBogus[] = { event.get(), bogus };
    // The event is set, so a call that overlooked the bad argument would return success at once
    // and not WAIT_FAILED. The row with no handles passes a valid array, leaving the count as its
    // only mistake.
    const struct {
        const char* what;
        DWORD count;
        const HANDLE* handles;
        BOOL waitAll;
        DWORD error;
    } cases[] = {
        { "unknown handle", 1, &bogus, FALSE, ERROR_INVALID_HANDLE },
        { "unknown handle after a signalled one", 2, withBogus, FALSE, ERROR_INVALID_HANDLE },
        { "not waitable", 1, &notWaitable, FALSE, ERROR_INVALID_HANDLE },
        { "no handles", 0, twice, FALSE, ERROR_INVALID_PARAMETER },
        { "more than 64", 65, many.data(), FALSE, ERROR_INVALID_PARAMETER },
        { "one object twice, all", 2, twice, TRUE, ERROR_INVALID_PARAMETER },
    };
    for (const auto& c : cases) {
        SetLastError(0);
        EXPECT_EQ(WaitForMultipleObjects(c.count, c.handles, c.waitAll, 0), WAIT_FAILED) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
    EXPECT_EQ(WaitForMultipleObjects(2, twice, FALSE, 0), WAIT_OBJECT_0) << "twice is fine for any";
    // 64 is within the limit, so only the repeated handle can be the reason for refusal.
    EXPECT_EQ(WaitForMultipleObjects(64, many.data(), TRUE, 0), WAIT_FAILED) << "duplicates";
}

TEST(Interlocked, ReturnValuesAndAtomicity)
{
    // Increment and decrement return the new value, the exchange calls the old one. The value goes
    // 5, 6, 5, 9, 5, stays 5 when compared with 7, and becomes 1 when compared with 5.
    LONG volatile value = 5;
    EXPECT_EQ(InterlockedIncrement(&value), 6);
    EXPECT_EQ(InterlockedDecrement(&value), 5);
    EXPECT_EQ(InterlockedExchange(&value, 9), 5);
    EXPECT_EQ(InterlockedExchangeAdd(&value, -4), 9);
    EXPECT_EQ(InterlockedCompareExchange(&value, 1, 7), 5) << "no match: unchanged";
    EXPECT_EQ(value, 5);
    EXPECT_EQ(InterlockedCompareExchange(&value, 1, 5), 5);
    EXPECT_EQ(value, 1);

    LONG volatile counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                // Each round adds 1 + 2 - 1 = 2, so 4 threads of 20000 rounds must end at 160000;
                // a lost update would show as another total.
                InterlockedIncrement(&counter);
                InterlockedExchangeAdd(&counter, 2);
                InterlockedDecrement(&counter);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(counter, 4 * 20000 * 2);
}
