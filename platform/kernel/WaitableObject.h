#pragma once
// What the waits need of an object: threads, events, mutexes and semaphores
// all derive from CWaitableObject. Internal to the kernel layer.
//
// Unnamed objects keep their state under one process-wide lock
// (LocalSyncLock) and wake their waiters through condition variables.
// Named objects keep theirs in shared memory under a guard of their own
// (NamedObjects.h).

#include "platform/base/WinTypes.h"
#include "platform/kernel/Handles.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

#include <time.h>

class CSharedObject;

std::mutex& LocalSyncLock();

// When a wait gives up; an INFINITE one never does.
class CDeadline {
public:
    explicit CDeadline(DWORD milliseconds);

    bool IsInfinite() const { return m_infinite; }
    bool HasPassed() const;
    std::chrono::steady_clock::time_point At() const { return m_at; }
    std::chrono::nanoseconds Remaining() const;
    // The same moment on CLOCK_MONOTONIC, for the pthread calls.
    timespec MonotonicAt() const;

private:
    bool m_infinite { false };
    std::chrono::steady_clock::time_point m_at {};
};

struct CLocalWaiter {
    std::condition_variable wake;
};

class CWaitableObject : public CKernelObject {
public:
    // Taken: the object is already held for the caller (a named mutex); a
    // Rollback gives it back unless Commit keeps it.
    enum class EReady { No, Yes, Taken };

    // Prepare, Commit and Rollback run with the object's state locked:
    // LocalSyncLock for unnamed objects, the guard of Shared() for named ones.
    virtual EReady Prepare(DWORD threadId) = 0;
    // Satisfies the caller's wait; true when it took over an abandoned mutex.
    virtual bool Commit(DWORD threadId, EReady ready) = 0;
    virtual void Rollback(EReady) { }

    // The shared memory of a named object; null for an unnamed one.
    virtual CSharedObject* Shared() const { return nullptr; }
    // The same for every handle to one object, to find duplicates.
    virtual const void* Identity() const { return this; }
    // True for named objects that can become available without anyone
    // waking the waiters (a mutex whose owner process died).
    virtual bool NeedsPolling() const { return false; }
    // A wait on this object alone, for objects that do better than the
    // general loop; nullopt leaves it to the loop.
    virtual std::optional<DWORD> WaitAlone(const CDeadline&) { return std::nullopt; }

    // Unnamed objects, under LocalSyncLock: the waits to wake on a change.
    void AddWaiter(CLocalWaiter* waiter);
    void RemoveWaiter(CLocalWaiter* waiter);
    void WakeWaiters();

private:
    std::vector<CLocalWaiter*> m_waiters;
};

// Leaves the mutexes the calling thread still owns abandoned, for the next
// waiter; run as a thread ends.
void AbandonMutexesOfThisThread();
