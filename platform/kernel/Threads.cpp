/*
 * Runs thread routines on detached pthreads and presents each as a waitable handle with an exit
 * code, a suspend count and a priority. CreateThread passes the new thread its own reference to a
 * shared CThreadObject and waits until ThreadMain has recorded its id. ThreadMain then waits for
 * the suspend count to reach 0, runs the routine, abandons the thread's mutexes and only then
 * marks the object finished. The handle functions look the object up and read or change it under
 * LocalSyncLock, the lock ThreadMain uses for the same fields.
 */
#include "platform/kernel/Threads.h"

#include "platform/base/WinError.h"
#include "platform/kernel/WaitableObject.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>

#include <cxxabi.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

namespace {

using EReady = CWaitableObject::EReady;

// Everything but the routine and its parameter is under LocalSyncLock.
class CThreadObject final : public CWaitableObject {
public:
    CThreadObject(LPTHREAD_START_ROUTINE routine, LPVOID parameter, DWORD suspendCount)
        : m_routine(routine)
        , m_parameter(parameter)
        , m_suspendCount(suspendCount)
    {
    }

    // m_finished is never cleared, so an ended thread stays ready for later waits.
    EReady Prepare(DWORD) override { return m_finished ? EReady::Yes : EReady::No; }
    bool Commit(DWORD, EReady) override { return false; }

    const LPTHREAD_START_ROUTINE m_routine;
    const LPVOID m_parameter;
    DWORD m_id { 0 };
    // Set by the thread itself, and usable only while the thread is in Running(): a detached
    // thread's pthread_t is invalid once it has ended.
    pthread_t m_pthread {};
    bool m_started { false };
    bool m_finished { false };
    DWORD m_suspendCount { 0 };
    DWORD m_exitCode { STILL_ACTIVE };
    int m_priority { THREAD_PRIORITY_NORMAL };
    std::condition_variable m_changed; // started, resumed
};

// The threads started here that are still running, by id.
std::unordered_map<DWORD, CThreadObject*>& Running()
{
    // Never destroyed, as threads may still end while the process exits.
    static auto& running = *std::make_unique<std::unordered_map<DWORD, CThreadObject*>>().release();
    // The pointers do not own. ThreadMain holds a reference until after it has erased its entry,
    // so an entry found under LocalSyncLock points to a live object.
    return running;
}

bool IsValidPriority(int priority)
{
    return (priority >= THREAD_PRIORITY_LOWEST && priority <= THREAD_PRIORITY_HIGHEST)
        || priority == THREAD_PRIORITY_IDLE || priority == THREAD_PRIORITY_TIME_CRITICAL;
}

// Linux schedules ordinary threads by nice value alone.
int NiceOf(int priority)
{
    switch (priority) {
    case THREAD_PRIORITY_IDLE: return 19;
    case THREAD_PRIORITY_LOWEST: return 10;
    case THREAD_PRIORITY_BELOW_NORMAL: return 5;
    case THREAD_PRIORITY_ABOVE_NORMAL: return -5;
    case THREAD_PRIORITY_HIGHEST: return -10;
    case THREAD_PRIORITY_TIME_CRITICAL: return -20;
    default: return 0;
    }
}

DWORD RunRoutine(const CThreadObject& thread)
{
    try {
        return thread.m_routine(thread.m_parameter);
    } catch (abi::__forced_unwind&) {
        // This handler must stay ahead of catch (...), which would otherwise take the unwinding
        // for an escaped exception and abort.
        throw; // pthread_exit and cancellation unwind through here
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fatal: exception escaped the routine of thread %u: %s\n",
            static_cast<unsigned>(GetCurrentThreadId()), e.what());
    } catch (...) {
        std::fprintf(stderr, "fatal: exception escaped the routine of thread %u (not a std::exception)\n",
            static_cast<unsigned>(GetCurrentThreadId()));
    }
    std::fflush(stderr);
    std::abort();
}

void* ThreadMain(void* start)
{
    std::shared_ptr<CThreadObject> thread;
    {
        // CreateThread's heap cell is freed at the end of this block. The reference moved out of
        // it keeps the object alive even if its handle is closed while the routine runs.
        const std::unique_ptr<std::shared_ptr<CThreadObject>> handOver(static_cast<std::shared_ptr<CThreadObject>*>(start));
        thread = std::move(*handOver);
    }
    {
        std::unique_lock lock(LocalSyncLock());
        thread->m_id = GetCurrentThreadId();
        thread->m_pthread = pthread_self();
        thread->m_started = true;
        Running()[thread->m_id] = thread.get();
        // Announced before the wait for the suspend count, or CreateThread would hang on a thread
        // created suspended.
        thread->m_changed.notify_all();
        thread->m_changed.wait(lock, [&] { return thread->m_suspendCount == 0; });
    }
    const DWORD exitCode = RunRoutine(*thread);
    // Before the handle is signalled, so a waiter on the thread finds its
    // mutexes abandoned already.
    AbandonMutexesOfThisThread();
    std::lock_guard lock(LocalSyncLock());
    // Leaving the map, storing the exit code and finishing happen under one lock, so nobody sees a
    // finished thread whose exit code is not yet set, or reaches an ended thread by an id the
    // system may reuse.
    Running().erase(thread->m_id);
    thread->m_exitCode = exitCode;
    thread->m_finished = true;
    thread->WakeWaiters();
    return nullptr;
}

// A name the system keeps: 15 bytes, not ending inside a UTF-8 sequence.
std::string CutName(const char* name)
{
    std::string cut(name);
    if (cut.size() > 15) {
        std::size_t end = 15;
        // cut[end] is the first byte dropped. If it continues a character, the cut moves back to
        // that character's first byte: 14 ASCII letters followed by a two-byte character leave 14
        // bytes, not 15.
        while (end > 0 && (static_cast<unsigned char>(cut[end]) & 0xC0) == 0x80)
            --end;
        cut.resize(end);
    }
    return cut;
}

} // namespace

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T stackSize, LPTHREAD_START_ROUTINE routine, LPVOID parameter,
    DWORD flags, LPDWORD threadId)
{
    if (!routine) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto thread = std::make_shared<CThreadObject>(routine, parameter, (flags & CREATE_SUSPENDED) ? 1 : 0);

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // Nobody joins these threads; their end is reported through the object.
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    std::size_t defaultStack = 0;
    pthread_attr_getstacksize(&attr, &defaultStack);
    if (stackSize > defaultStack) {
        const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        // Rounds up to whole pages: with 4096-byte pages, 10,000,000 becomes 2442 pages or
        // 10,002,432 bytes.
        pthread_attr_setstacksize(&attr, (stackSize + page - 1) / page * page);
    }
    // pthread_create passes a single pointer, so the shared_ptr travels in a heap cell. If the
    // start fails, handOver still owns the cell and frees it.
    auto handOver = std::make_unique<std::shared_ptr<CThreadObject>>(thread);
    pthread_t id;
    const int result = pthread_create(&id, &attr, ThreadMain, handOver.get());
    pthread_attr_destroy(&attr);
    if (result != 0) {
        SetLastError(result == EAGAIN ? ERROR_NOT_ENOUGH_MEMORY : Win32ErrorFromErrno(result));
        return nullptr;
    }
    // The new thread may have deleted the cell by now; release only forgets the pointer.
    handOver.release(); // the thread owns it now

    DWORD newId = 0;
    {
        std::unique_lock lock(LocalSyncLock());
        // m_started is never reset, so this also returns for a thread that has already finished.
        thread->m_changed.wait(lock, [&] { return thread->m_started; });
        newId = thread->m_id;
    }
    if (threadId)
        *threadId = newId;
    return InsertHandle(thread);
}

DWORD ResumeThread(HANDLE handle)
{
    const std::shared_ptr<CThreadObject> thread = LookupHandle<CThreadObject>(handle);
    if (!thread)
        return static_cast<DWORD>(-1);
    std::lock_guard lock(LocalSyncLock());
    const DWORD previous = thread->m_suspendCount;
    // A count of 0 stays 0. After CREATE_SUSPENDED the first call returns 1 and lets the thread
    // run; later calls return 0.
    if (previous > 0 && --thread->m_suspendCount == 0)
        thread->m_changed.notify_all();
    return previous;
}

BOOL GetExitCodeThread(HANDLE handle, LPDWORD exitCode)
{
    const std::shared_ptr<CThreadObject> thread = LookupHandle<CThreadObject>(handle);
    if (!thread)
        return FALSE;
    if (!exitCode) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard lock(LocalSyncLock());
    *exitCode = thread->m_exitCode;
    return TRUE;
}

DWORD GetCurrentThreadId() { return static_cast<DWORD>(gettid()); }

DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

BOOL SetThreadPriority(HANDLE handle, int priority)
{
    const std::shared_ptr<CThreadObject> thread = LookupHandle<CThreadObject>(handle);
    if (!thread)
        return FALSE;
    if (!IsValidPriority(priority)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard lock(LocalSyncLock());
    // Kept even for a finished thread. On Linux, PRIO_PROCESS with a thread id affects that one
    // thread.
    thread->m_priority = priority;
    // Under the lock the thread cannot end, so its id still names it.
    // Raising a priority needs privileges; without them the value is only kept.
    if (!thread->m_finished)
        setpriority(PRIO_PROCESS, static_cast<id_t>(thread->m_id), NiceOf(priority));
    return TRUE;
}

int GetThreadPriority(HANDLE handle)
{
    const std::shared_ptr<CThreadObject> thread = LookupHandle<CThreadObject>(handle);
    if (!thread)
        return THREAD_PRIORITY_ERROR_RETURN;
    std::lock_guard lock(LocalSyncLock());
    return thread->m_priority;
}

void SetThreadName(DWORD threadId, const char* name)
{
    if (!name)
        return;
    const std::string cut = CutName(name);
    if (threadId == static_cast<DWORD>(-1) || threadId == GetCurrentThreadId()) {
        pthread_setname_np(pthread_self(), cut.c_str());
        return;
    }
    {
        std::lock_guard lock(LocalSyncLock());
        const auto it = Running().find(threadId);
        if (it != Running().end()) {
            // Named under the lock, since the thread must take it before it can end and invalidate
            // m_pthread.
            pthread_setname_np(it->second->m_pthread, cut.c_str());
            return;
        }
    }
    // A thread of this process started some other way (the main thread):
    // only its name file can reach it.
    std::ofstream("/proc/self/task/" + std::to_string(threadId) + "/comm") << cut;
}

void Sleep(DWORD milliseconds)
{
    if (milliseconds == 0) {
        sched_yield();
        return;
    }
    if (milliseconds == INFINITE) {
        // pause returns after a signal handler has run, so it is called again.
        for (;;)
            pause();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

ULONGLONG GetTickCount64()
{
    timespec now {};
    // CLOCK_BOOTTIME goes on while the machine is suspended; CLOCK_MONOTONIC does not.
    clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<ULONGLONG>(now.tv_sec) * 1000 + static_cast<ULONGLONG>(now.tv_nsec) / 1000000;
}

DWORD GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }
