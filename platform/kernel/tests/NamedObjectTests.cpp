/*
 * Exercises named events, semaphores, mutexes and file mappings through Win32-style calls,
 * checking return values together with GetLastError. Name() builds the wide name passed to the
 * calls from the process id and a tag, and FileOf() builds the path of the file expected behind
 * it. Tests that need a second process fork a child that opens the same name itself; a pipe tells
 * the parent when the child has reached the state to be tested, and the child's exit code carries
 * its verdict back through JoinChild. Several tests depend on when a handle is dropped, because an
 * object lasts until its last handle goes.
 */
#include "platform/base/WinError.h"
#include "platform/kernel/Events.h"
#include "platform/kernel/FileMapping.h"
#include "platform/kernel/Mutexes.h"
#include "platform/kernel/RuntimeFolder.h"
#include "platform/kernel/Semaphores.h"
#include "platform/kernel/Threads.h"
#include "platform/kernel/Waits.h"

#include "platform/testing/ChildProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// unique_ptr skips its deleter for null, so a create or open that failed with null closes nothing.
// INVALID_HANDLE_VALUE would count as an owned handle, so this owner suits calls that report
// failure as null.
struct CCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using CHandle = std::unique_ptr<void, CCloser>;

// A name of this test process's own.
std::u16string Name(const std::string& tag, const std::u16string& prefix = u"Local\\")
{
    // In process 42 the tag "event" gives Local\kobj-42-event. Tests build the name before they
    // fork, because getpid() in the child would give a different one. The widening goes byte by
    // byte, so tags must be ASCII.
    const std::string name = "kobj-" + std::to_string(getpid()) + "-" + tag;
    return prefix + std::u16string(name.begin(), name.end());
}

// The file behind a name made by Name().
std::string ObjectFolder() { return (UserRuntimeFolder().value() / "suite-objects").string(); }

std::string FileOf(const std::string& tag, const std::string& space = {})
{
    return ObjectFolder() + "/winobj." + (space.empty() ? "" : space + ".") + "kobj-" + std::to_string(getpid()) + "-"
        + tag;
}

// SIGKILL cannot be caught, so the child gets no chance to release or close anything. JoinChild
// reports death by a signal as 128 plus its number, here 137, and once it returns the process is
// certainly gone.
void Kill(pid_t pid)
{
    kill(pid, SIGKILL);
    EXPECT_EQ(JoinChild(pid), 128 + SIGKILL);
}

// Uses the steady clock so that a change of the system time cannot upset a measurement. The cast
// truncates: 49.9 ms counts as 49, which a check for at least 50 rejects.
long long MillisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

TEST(NamedObjects, CreateOnANameInUseOpensThatObject)
{
    const std::u16string name = Name("event");
    // The planted 1234 shows that a successful create resets the last error, rather than leaving
    // whatever was there.
    SetLastError(1234);
    CHandle first(CreateEventW(nullptr, TRUE, FALSE, name.c_str()));
    ASSERT_TRUE(first);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    // Asks for auto reset and an initially set event, the opposite of the first call. Both wishes
    // must be ignored because the object already exists.
    CHandle second(CreateEventW(nullptr, FALSE, TRUE, name.c_str()));
    ASSERT_TRUE(second);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(WaitForSingleObject(second.get(), 0), WAIT_TIMEOUT) << "the first creator's state";
    // Set through one handle and seen through the other, which proves that the two share one
    // object. Two waits in a row succeed because a manual-reset event stays set.
    EXPECT_TRUE(SetEvent(second.get()));
    EXPECT_EQ(WaitForSingleObject(first.get(), 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(first.get(), 0), WAIT_OBJECT_0) << "the first creator's manual reset";

    // The namespace prefixes name the same object.
    for (const std::u16string prefix : { u"Global\\", u"", u"local\\" }) {
        // The same tag under three other prefixes, one of them in lower case and one empty, must
        // reach the event that `first` holds.
        CHandle opened(OpenEventW(EVENT_ALL_ACCESS, FALSE, Name("event", prefix).c_str()));
        ASSERT_TRUE(opened);
        EXPECT_TRUE(ResetEvent(opened.get()));
        EXPECT_EQ(WaitForSingleObject(first.get(), 0), WAIT_TIMEOUT);
        // Sets the event again so that the next round's ResetEvent has something to clear. Without
        // this, a later prefix that opened a different event would still pass the timeout check.
        SetEvent(first.get());
    }

    // The file must belong to the effective user and grant nothing to group or others.
    struct stat st {};
    ASSERT_EQ(stat(FileOf("event").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_uid, geteuid());

    // Both handles have to go before the file is looked for, since either one alone keeps the
    // object alive.
    first.reset();
    second.reset();
    EXPECT_NE(stat(FileOf("event").c_str(), &st), 0) << "gone with the last handle";
    SetLastError(0);
    EXPECT_EQ(OpenEventW(EVENT_ALL_ACCESS, FALSE, name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

// The first creator fixes count 1 and maximum 2, and the second call's 0 and 10 are ignored. The
// wait through `second` takes the count from 1 to 0, so `first` times out. Releasing 2 then
// reports a previous count of 0 and fills the semaphore to 2.
TEST(NamedObjects, NamedSemaphoreKeepsItsCountAndMaximum)
{
    const std::u16string name = Name("semaphore");
    CHandle first(CreateSemaphoreW(nullptr, 1, 2, name.c_str()));
    CHandle second(CreateSemaphoreW(nullptr, 0, 10, name.c_str()));
    ASSERT_TRUE(second);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(WaitForSingleObject(second.get(), 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(first.get(), 0), WAIT_TIMEOUT);
    LONG previous = -1;
    EXPECT_TRUE(ReleaseSemaphore(second.get(), 2, &previous));
    EXPECT_EQ(previous, 0);
    // One more would make 3, above the maximum of 2. Had the second call's maximum of 10 been
    // adopted, this release would succeed.
    EXPECT_FALSE(ReleaseSemaphore(first.get(), 1, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_TOO_MANY_POSTS);
}

// A name belongs to one kind of object at a time. While the event exists, creating or opening
// another kind under its name fails with ERROR_INVALID_HANDLE, whereas a name nobody uses gives
// ERROR_FILE_NOT_FOUND.
TEST(NamedObjects, NamesThatCannotBeUsed)
{
    const std::u16string eventName = Name("taken");
    CHandle event(CreateEventW(nullptr, TRUE, FALSE, eventName.c_str()));
    ASSERT_TRUE(event);
    const std::u16string missing = Name("missing");
    // One backslash ends the namespace prefix. This name has a second one after it, which is
    // refused as a path that does not exist.
    const std::u16string nested = Name("a\\b");
    // The calls are wrapped in lambdas so that each runs inside the loop, directly after the last
    // error has been cleared, and not while the table is being built.
    const struct {
        const char* what;
        std::function<HANDLE()> call;
        DWORD error;
    } cases[] = {
        { "mutex on an event's name", [&] { return CreateMutexW(nullptr, FALSE, eventName.c_str()); },
            ERROR_INVALID_HANDLE },
        { "open a mutex on an event's name", [&] { return OpenMutexW(MUTEX_ALL_ACCESS, FALSE, eventName.c_str()); },
            ERROR_INVALID_HANDLE },
        { "semaphore on an event's name", [&] { return CreateSemaphoreW(nullptr, 0, 1, eventName.c_str()); },
            ERROR_INVALID_HANDLE },
        { "mapping on an event's name",
            [&] {
                // INVALID_HANDLE_VALUE in place of a file asks for a mapping of plain shared
                // memory, here 4096 bytes.
                return CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, eventName.c_str());
            },
            ERROR_INVALID_HANDLE },
        { "open a missing event", [&] { return OpenEventW(SYNCHRONIZE, FALSE, missing.c_str()); },
            ERROR_FILE_NOT_FOUND },
        { "open a missing mutex", [&] { return OpenMutexW(SYNCHRONIZE, FALSE, missing.c_str()); },
            ERROR_FILE_NOT_FOUND },
        { "open without a name", [&] { return OpenEventW(SYNCHRONIZE, FALSE, nullptr); }, ERROR_INVALID_PARAMETER },
        { "a backslash inside", [&] { return CreateEventW(nullptr, TRUE, FALSE, nested.c_str()); },
            ERROR_PATH_NOT_FOUND },
    };
    for (const auto& c : cases) {
        SetLastError(0);
        EXPECT_EQ(c.call(), nullptr) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
}

TEST(NamedObjects, AnotherUsersObjectIsRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give a file away";
    // Creates an event and drops it at the end of the statement, so that the object folder exists
    // before a file is placed in it by hand.
    ASSERT_NE(CHandle(CreateEventW(nullptr, TRUE, FALSE, Name("made-the-folder").c_str())).get(), nullptr);
    const std::string path = FileOf("foreign");
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    // Root can open this file whatever its owner and mode, so the refusals below must come from a
    // check of the owner, not from file permissions.
    ASSERT_EQ(fchown(fd, 4242, 4242), 0);
    close(fd);
    const std::u16string name = Name("foreign");
    SetLastError(0);
    EXPECT_EQ(CreateEventW(nullptr, TRUE, FALSE, name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    SetLastError(0);
    // A mutex is tried on the same file to show that opening is refused as well as creating, and
    // with the same error.
    EXPECT_EQ(OpenMutexW(SYNCHRONIZE, FALSE, name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // No handle stands behind this file, so the test removes it itself.
    unlink(path.c_str());
}

// Parent and child each add 300 to a counter in shared memory under one named mutex. The child
// opens both objects by name instead of using inherited handles, so the names alone must bring the
// two processes together.
TEST(NamedObjects, MutexIsExclusiveAcrossProcesses)
{
    const std::u16string mutexName = Name("counter-lock");
    const std::u16string mappingName = Name("counter");
    CHandle mutex(CreateMutexW(nullptr, FALSE, mutexName.c_str()));
    CHandle mapping(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, mappingName.c_str()));
    ASSERT_TRUE(mutex && mapping);
    auto* counter = static_cast<LONG volatile*>(MapViewOfFile(mapping.get(), FILE_MAP_ALL_ACCESS, 0, 0, 0));
    ASSERT_TRUE(counter);

    // An unguarded read, yield and write: lost updates unless the mutex excludes.
    constexpr int kRounds = 300;
    // Each round holds the mutex over the read and the write. Yielding in between invites the
    // other process to run, so without exclusion both could read 7 and both write 8. The wait is
    // bounded, so a release that got lost fails the test instead of hanging it.
    const auto count = [](HANDLE lock, LONG volatile* value) {
        for (int i = 0; i < kRounds; ++i) {
            if (WaitForSingleObject(lock, 5000) != WAIT_OBJECT_0)
                return false;
            const LONG seen = *value;
            sched_yield();
            *value = seen + 1;
            if (!ReleaseMutex(lock))
                return false;
        }
        return true;
    };
    const pid_t child = ForkChild([&] {
        HANDLE lock = OpenMutexW(MUTEX_ALL_ACCESS, FALSE, mutexName.c_str());
        HANDLE shared = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, mappingName.c_str());
        auto* value = static_cast<LONG volatile*>(MapViewOfFile(shared, FILE_MAP_ALL_ACCESS, 0, 0, 0));
        return lock && value && count(lock, value) ? 0 : 1;
    });
    EXPECT_TRUE(count(mutex.get(), counter));
    EXPECT_EQ(JoinChild(child), 0);
    // Read after the child has been joined, so both loops are finished: 2 * 300 gives 600, and a
    // smaller value means that updates were lost.
    EXPECT_EQ(*counter, 2 * kRounds);
    UnmapViewOfFile(const_cast<LONG*>(counter));
}

// Covers the four combinations of a single or multiple wait with an owner that is already dead or
// dies while the parent waits. Each must report abandonment once and hand over the mutex.
TEST(NamedObjects, MutexOfAKilledOwnerIsAbandonedAndUsable)
{
    const struct {
        const char* what;
        bool waitForSeveral; // the polling path, with an unnamed object besides
        bool waitingWhenKilled;
    } cases[] = {
        { "single wait after the kill", false, false },
        { "single wait during the kill", false, true },
        { "wait for several after the kill", true, false },
        { "wait for several during the kill", true, true },
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new name each round, owner-0 to owner-3, keeps one case's mutex state out of the next.
        const std::u16string name = Name("owner-" + std::to_string(round++));
        CHandle mutex(CreateMutexW(nullptr, FALSE, name.c_str()));
        // Nobody sets this event, so the mutex alone can end the wait for several.
        CHandle unset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        ASSERT_TRUE(mutex && unset);
        CPipe taken;
        // The parent cannot kill the child while it is blocked in its own wait. In these cases the
        // child kills itself 100 ms after reporting, by when the parent should be waiting.
        const bool dieBySelf = c.waitingWhenKilled;
        const pid_t child = ForkChild([&] {
            HANDLE lock = OpenMutexW(SYNCHRONIZE, FALSE, name.c_str());
            if (!lock || WaitForSingleObject(lock, 5000) != WAIT_OBJECT_0)
                return 1;
            // Sent after the mutex is taken, so the parent's zero-length wait below is sure to
            // find it owned.
            taken.Signal();
            if (dieBySelf) {
                usleep(100000);
                raise(SIGKILL);
            }
            pause();
            return 0;
        });
        ASSERT_TRUE(taken.Wait(5000));
        EXPECT_EQ(WaitForSingleObject(mutex.get(), 0), WAIT_TIMEOUT) << "held by the child";
        if (!c.waitingWhenKilled)
            Kill(child);

        const HANDLE handles[] = { unset.get(), mutex.get() };
        const auto start = std::chrono::steady_clock::now();
        const DWORD result = c.waitForSeveral ? WaitForMultipleObjects(2, handles, FALSE, 5000)
                                              : WaitForSingleObject(mutex.get(), 5000);
        // The mutex is at index 1 of `handles`, so the wait for several reports WAIT_ABANDONED_0 +
        // 1.
        EXPECT_EQ(result, c.waitForSeveral ? WAIT_ABANDONED_0 + 1 : WAIT_ABANDONED_0);
        EXPECT_LT(MillisecondsSince(start), 2000);
        // A child that killed itself is joined only here, so the wait above had to notice its
        // death while it could still be an unreaped zombie.
        if (c.waitingWhenKilled) {
            EXPECT_EQ(JoinChild(child), 128 + SIGKILL);
        }

        // An abandoned wait still grants ownership, which is why the release succeeds. The next
        // wait gives WAIT_OBJECT_0, since the abandonment has already been reported.
        EXPECT_TRUE(ReleaseMutex(mutex.get()));
        EXPECT_EQ(WaitForSingleObject(mutex.get(), 0), WAIT_OBJECT_0) << "normal again";
        EXPECT_TRUE(ReleaseMutex(mutex.get()));
    }
}

TEST(NamedObjects, EventSetInOneProcessWakesAWaiterInTheOther)
{
    const std::u16string name = Name("wake");
    CHandle event(CreateEventW(nullptr, FALSE, FALSE, name.c_str()));
    ASSERT_TRUE(event);
    CPipe waiting;
    const pid_t child = ForkChild([&] {
        HANDLE opened = OpenEventW(SYNCHRONIZE, FALSE, name.c_str());
        if (!opened)
            return 1;
        // Sent just before the wait starts. The parent's Sleep(50) then gives the child time to
        // block, so that SetEvent has to wake a waiter. If the child is late, the event stays set
        // and its wait still succeeds.
        waiting.Signal();
        return WaitForSingleObject(opened, 5000) == WAIT_OBJECT_0 ? 0 : 2;
    });
    ASSERT_TRUE(waiting.Wait(5000));
    Sleep(50);
    EXPECT_TRUE(SetEvent(event.get()));
    EXPECT_EQ(JoinChild(child), 0);
    EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_TIMEOUT) << "the child's wait took the signal";
}

TEST(NamedObjects, ObjectsLeftByADeadProcessAreStartedAfresh)
{
    const std::u16string name = Name("leftover");
    CPipe created;
    const pid_t child = ForkChild([&] {
        // The handle is not stored, but it stays open while the child pauses, which keeps the
        // object alive until the kill.
        if (!CreateEventW(nullptr, TRUE, TRUE, name.c_str()))
            return 1;
        created.Signal();
        pause();
        return 0;
    });
    ASSERT_TRUE(created.Wait(5000));
    {
        // The inner scope closes this handle before the child is killed. Left open, it would make
        // the parent a living user of the object, and the name would still be found.
        CHandle opened(OpenEventW(SYNCHRONIZE, FALSE, name.c_str()));
        ASSERT_TRUE(opened) << "alive while its creator lives";
        EXPECT_EQ(WaitForSingleObject(opened.get(), 0), WAIT_OBJECT_0);
    }
    Kill(child);

    SetLastError(0);
    EXPECT_EQ(OpenEventW(SYNCHRONIZE, FALSE, name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    SetLastError(1234);
    // The dead child created the event set and this call asks for it unset. Both the cleared error
    // and the timeout below show that a new object was made.
    CHandle fresh(CreateEventW(nullptr, TRUE, FALSE, name.c_str()));
    ASSERT_TRUE(fresh);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_EQ(WaitForSingleObject(fresh.get(), 0), WAIT_TIMEOUT) << "not the dead creator's state";
}

TEST(NamedObjects, TimeoutIsHonoured)
{
    CHandle named(CreateEventW(nullptr, TRUE, FALSE, Name("timeout").c_str()));
    CHandle mutex(CreateMutexW(nullptr, FALSE, Name("timeout-mutex").c_str()));
    CHandle local(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ASSERT_TRUE(named && mutex && local);
    // The thread ends while it owns the mutex, so the next wait finds it abandoned.
    std::thread([&] { WaitForSingleObject(mutex.get(), 0); }).join(); // abandoned, then taken below
    EXPECT_EQ(WaitForSingleObject(mutex.get(), 0), WAIT_ABANDONED_0);
    const HANDLE mixed[] = { named.get(), local.get() };
    const struct {
        const char* what;
        std::function<DWORD(DWORD)> wait;
    } cases[] = {
        { "named event", [&](DWORD ms) { return WaitForSingleObject(named.get(), ms); } },
        { "named and unnamed", [&](DWORD ms) { return WaitForMultipleObjects(2, mixed, FALSE, ms); } },
        { "mutex owned elsewhere",
            [&](DWORD ms) {
                DWORD result = 0;
                // The main thread owns the mutex and could take it again at once, so the wait must
                // run in another thread to be blocked.
                std::thread([&] { result = WaitForSingleObject(mutex.get(), ms); }).join();
                return result;
            } },
    };
    for (const auto& c : cases) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(c.wait(50), WAIT_TIMEOUT) << c.what;
        const long long elapsed = MillisecondsSince(start);
        // The lower bound catches a wait that gives up early, the upper one a wait that
        // oversleeps. The upper bound is loose because the mutex case also starts a thread.
        EXPECT_GE(elapsed, 50) << c.what;
        EXPECT_LT(elapsed, 1000) << c.what;
    }
    EXPECT_TRUE(ReleaseMutex(mutex.get()));
}

TEST(NamedObjects, ANamespaceKeepsARunsObjectsApart)
{
    const std::string space = "ns" + std::to_string(getpid());
    // The variable is set just around the create, so the event's file carries the namespace in its
    // name.
    setenv("SUITE_OBJECT_NAMESPACE", space.c_str(), 1);
    CHandle inside(CreateEventW(nullptr, TRUE, FALSE, Name("spaced").c_str()));
    ASSERT_NE(inside.get(), nullptr);
    EXPECT_EQ(access(FileOf("spaced", space).c_str(), F_OK), 0);
    unsetenv("SUITE_OBJECT_NAMESPACE");
    // `inside` is still open, so the event exists. The open fails because, without the variable,
    // the same name leads to a different file.
    EXPECT_EQ(OpenEventW(SYNCHRONIZE, FALSE, Name("spaced").c_str()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // A value that is not a plain token is not used.
    setenv("SUITE_OBJECT_NAMESPACE", "../x", 1);
    // With "../x" the event must land in the file that carries no namespace, the one checked while
    // `plain` still holds it.
    CHandle plain(CreateEventW(nullptr, TRUE, FALSE, Name("spaced").c_str()));
    unsetenv("SUITE_OBJECT_NAMESPACE");
    EXPECT_EQ(access(FileOf("spaced").c_str(), F_OK), 0);
}
