/*
 * Carries out waits by testing the objects under their locks and sleeping between tests.
 * WaitForMultipleObjects turns handles into objects, lets a lone object wait in its own way
 * through WaitAlone, and otherwise picks a loop: WaitLocal when no object is named, WaitShared
 * when at least one is. Both loops leave the decision to TrySatisfy and look at the deadline after
 * it, so a timeout of 0 still makes one full attempt. CDeadline is fixed once per wait, so
 * repeated looks do not extend the time.
 */
#include "platform/kernel/Waits.h"

#include "platform/base/WinError.h"
#include "platform/kernel/NamedObjects.h"
#include "platform/kernel/Threads.h"
#include "platform/kernel/WaitableObject.h"

#include <algorithm>
#include <memory>

namespace {

using EReady = CWaitableObject::EReady;
using Objects = std::vector<std::shared_ptr<CWaitableObject>>;

// Waits that involve named objects look again at least this often: an owner
// process that dies wakes no one.
constexpr std::chrono::milliseconds kPollInterval { 1 };

// One attempt with every object's state locked; the result if the wait is
// satisfied.
std::optional<DWORD> TrySatisfy(const Objects& objects, bool waitAll, DWORD threadId)
{
    // The first ready object ends the search. Those after it are not prepared, so if 1 and 2 are
    // both signalled the result is 1 and object 2 keeps its signal.
    if (!waitAll) {
        for (std::size_t i = 0; i < objects.size(); ++i) {
            const EReady ready = objects[i]->Prepare(threadId);
            if (ready != EReady::No) {
                const bool abandoned = objects[i]->Commit(threadId, ready);
                return static_cast<DWORD>((abandoned ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + i);
            }
        }
        return std::nullopt;
    }
    // Waiting for all takes two passes: nothing is committed until each object has answered that
    // it is ready. The answers are kept because Commit and Rollback need to know which objects
    // were already Taken.
    std::vector<EReady> ready(objects.size(), EReady::No);
    for (std::size_t i = 0; i < objects.size(); ++i) {
        ready[i] = objects[i]->Prepare(threadId);
        if (ready[i] == EReady::No) {
            // Object i answered No and holds nothing, so the rollback covers just those before it.
            for (std::size_t j = 0; j < i; ++j)
                objects[j]->Rollback(ready[j]);
            return std::nullopt;
        }
    }
    std::optional<std::size_t> abandonedAt;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // Commit has to stay left of the && so that it runs for each object, even after an
        // abandoned mutex was found. With objects 1 and 2 abandoned, the result is 0x81, the lower
        // index.
        if (objects[i]->Commit(threadId, ready[i]) && !abandonedAt)
            abandonedAt = i;
    }
    return abandonedAt ? static_cast<DWORD>(WAIT_ABANDONED_0 + *abandonedAt) : WAIT_OBJECT_0;
}

// Only unnamed objects: sleep on a condition variable until one of them
// changes.
DWORD WaitLocal(const Objects& objects, bool waitAll, const CDeadline& deadline)
{
    const DWORD threadId = GetCurrentThreadId();
    std::unique_lock lock(LocalSyncLock());
    // The objects hold a plain pointer to this stack variable, so both returns unregister it
    // first, while the lock is still held.
    CLocalWaiter waiter;
    bool registered = false;
    const auto unregister = [&] {
        if (registered) {
            // A wait for one may list the same object twice. It is then added twice, and each
            // RemoveWaiter call takes out one entry, so the two loops balance.
            for (const auto& object : objects)
                object->RemoveWaiter(&waiter);
        }
    };
    for (;;) {
        if (const std::optional<DWORD> result = TrySatisfy(objects, waitAll, threadId)) {
            unregister();
            return *result;
        }
        if (deadline.HasPassed()) {
            unregister();
            return WAIT_TIMEOUT;
        }
        // Registration waits until a first attempt has failed, which spares satisfied waits the
        // work. The lock is held from that attempt until the condition variable releases it, so no
        // change made under the lock can slip in between and be missed.
        if (!registered) {
            for (const auto& object : objects)
                object->AddWaiter(&waiter);
            registered = true;
        }
        // An infinite deadline leaves its time point at the clock's epoch, with which wait_until
        // would return at once. A spurious wake-up merely leads to another attempt.
        if (deadline.IsInfinite())
            waiter.wake.wait(lock);
        else
            waiter.wake.wait_until(lock, deadline.At());
    }
}

// Named objects, perhaps with unnamed ones: lock everything, look, and
// sleep on the first named object's generation between looks.
DWORD WaitShared(const Objects& objects, bool waitAll, const CDeadline& deadline)
{
    const DWORD threadId = GetCurrentThreadId();
    std::vector<CSharedObject*> shared;
    bool anyLocal = false;
    bool poll = false;
    for (const auto& object : objects) {
        if (CSharedObject* s = object->Shared())
            shared.push_back(s);
        else
            anyLocal = true;
        poll = poll || object->NeedsPolling();
    }
    // One lock order for every process: by name.
    std::sort(shared.begin(), shared.end(), [](CSharedObject* a, CSharedObject* b) { return a->Key() < b->Key(); });
    // Two handles can lead to the same shared object, whose guard must be locked once. Sorting has
    // put such duplicates side by side, as unique requires.
    shared.erase(std::unique(shared.begin(), shared.end()), shared.end());
    // With one named event or semaphore alone its wake-up is all there is
    // to wait for.
    poll = poll || anyLocal || shared.size() > 1;

    for (;;) {
        std::unique_lock<std::mutex> localLock;
        // LocalSyncLock comes before the guards, and release runs in the opposite order.
        if (anyLocal)
            localLock = std::unique_lock(LocalSyncLock());
        for (CSharedObject* s : shared)
            s->LockGuard();
        // Read while the guards are held, so that WaitChange can compare against the state this
        // attempt saw and notice a change made after the unlocking.
        const std::uint32_t seen = shared.front()->Generation();
        const std::optional<DWORD> result = TrySatisfy(objects, waitAll, threadId);
        for (auto it = shared.rbegin(); it != shared.rend(); ++it)
            (*it)->UnlockGuard();
        if (localLock.owns_lock())
            localLock.unlock();
        if (result)
            return *result;
        if (deadline.HasPassed())
            return WAIT_TIMEOUT;
        // -1 stands for no limit, which is why the polling test below treats a negative slice as
        // too long. When polling, an infinite wait sleeps 1 ms at a time, while 0.3 ms remaining
        // stays 0.3 ms.
        std::chrono::nanoseconds slice = deadline.IsInfinite() ? std::chrono::nanoseconds(-1) : deadline.Remaining();
        if (poll && (slice < std::chrono::nanoseconds::zero() || slice > kPollInterval))
            slice = kPollInterval;
        // The sleep watches the first named object alone; changes to the others are found by
        // polling.
        shared.front()->WaitChange(seen, slice);
    }
}

} // namespace

std::mutex& LocalSyncLock()
{
    static std::mutex lock;
    return lock;
}

CDeadline::CDeadline(DWORD milliseconds)
    : m_infinite(milliseconds == INFINITE)
{
    if (!m_infinite)
        m_at = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
}

bool CDeadline::HasPassed() const { return !m_infinite && std::chrono::steady_clock::now() >= m_at; }

// Clamped to zero once the moment has passed. The result means nothing for an infinite deadline,
// so IsInfinite has to be asked first.
std::chrono::nanoseconds CDeadline::Remaining() const
{
    return std::max(std::chrono::nanoseconds::zero(), m_at - std::chrono::steady_clock::now());
}

// Goes through the remaining time, so steady_clock and CLOCK_MONOTONIC need not share an epoch.
// The nanoseconds are carried to stay below a second: 5 s 900000000 ns with 300000000 ns remaining
// gives 6 s 200000000 ns.
timespec CDeadline::MonotonicAt() const
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long long total = now.tv_nsec + Remaining().count();
    return timespec { static_cast<time_t>(now.tv_sec + total / 1000000000), static_cast<long>(total % 1000000000) };
}

void CWaitableObject::AddWaiter(CLocalWaiter* waiter) { m_waiters.push_back(waiter); }

void CWaitableObject::RemoveWaiter(CLocalWaiter* waiter)
{
    const auto it = std::find(m_waiters.begin(), m_waiters.end(), waiter);
    if (it != m_waiters.end())
        m_waiters.erase(it);
}

// One notification per entry is enough, since a CLocalWaiter belongs to a single sleeping thread.
// Woken threads test again, and those that find nothing left go back to sleep.
void CWaitableObject::WakeWaiters()
{
    for (CLocalWaiter* waiter : m_waiters)
        waiter->wake.notify_one();
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    return WaitForMultipleObjects(1, &handle, FALSE, milliseconds);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds)
{
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    Objects objects;
    for (DWORD i = 0; i < count; ++i) {
        // The shared pointers keep the objects alive for the whole wait, even if another thread
        // closes a handle meanwhile.
        std::shared_ptr<CWaitableObject> object = LookupHandle<CWaitableObject>(handles[i]);
        if (!object)
            return WAIT_FAILED;
        objects.push_back(std::move(object));
    }
    if (waitAll) {
        for (std::size_t i = 0; i < objects.size(); ++i) {
            for (std::size_t j = 0; j < i; ++j) {
                // Identity is compared instead of the pointers because separate handles to one
                // named object may have separate objects here.
                if (objects[i]->Identity() == objects[j]->Identity()) {
                    SetLastError(ERROR_INVALID_PARAMETER);
                    return WAIT_FAILED;
                }
            }
        }
    }
    const CDeadline deadline(milliseconds);
    if (count == 1) {
        if (const std::optional<DWORD> result = objects.front()->WaitAlone(deadline))
            return *result;
    }
    const bool anyShared
        = std::any_of(objects.begin(), objects.end(), [](const auto& object) { return object->Shared() != nullptr; });
    return anyShared ? WaitShared(objects, waitAll != FALSE, deadline) : WaitLocal(objects, waitAll != FALSE, deadline);
}
