/*
 * Implements the Win32 mutex calls over two kinds of object: a nameless mutex lives in this
 * process under LocalSyncLock, a named one is a robust pthread mutex in shared memory. Taking
 * either has two steps: Prepare tells whether the thread can have the mutex, then Commit records
 * the ownership. Commit puts a newly taken mutex on a per-thread list, the last matching Release
 * removes it, and whatever is still listed when the thread ends is abandoned. For named mutexes
 * that list is also the test of ownership, so Release must run on the thread that committed.
 */
#include "platform/kernel/Mutexes.h"

#include "platform/base/AnsiArgument.h"
#include "platform/base/WinError.h"
#include "platform/kernel/NamedObjects.h"
#include "platform/kernel/Threads.h"
#include "platform/kernel/WaitableObject.h"

#include <algorithm>
#include <cerrno>
#include <utility>

namespace {

using EReady = CWaitableObject::EReady;

class CMutexObject : public CWaitableObject, public std::enable_shared_from_this<CMutexObject> {
public:
    // For the calling thread; false when it is not the owner.
    virtual bool Release() = 0;
    // The owner is ending: leave the mutex to the next waiter, abandoned.
    virtual void Abandon() = 0;
};

// The mutexes a thread owns, so that its end can abandon them. Threads that
// this layer did not start are covered by the destructor.
struct COwnedMutexes {
    // Lists a mutex once, however deep its recursion. The strong references keep an owned mutex
    // alive even when its handles are closed, so it can still be abandoned.
    std::vector<std::shared_ptr<CMutexObject>> mutexes;

    ~COwnedMutexes() { AbandonAll(); }
    void AbandonAll()
    {
        while (!mutexes.empty()) {
            std::shared_ptr<CMutexObject> mutex = std::move(mutexes.back());
            mutexes.pop_back();
            mutex->Abandon();
        }
    }
};

thread_local COwnedMutexes t_owned;

// Compares identities, not object pointers: opening one name twice in a process gives two
// CNamedMutex objects over the same CSharedObject, and owning through either counts for both.
bool OwnedHere(const void* identity)
{
    return std::any_of(t_owned.mutexes.begin(), t_owned.mutexes.end(),
        [identity](const auto& mutex) { return mutex->Identity() == identity; });
}

void NoteOwned(std::shared_ptr<CMutexObject> mutex) { t_owned.mutexes.push_back(std::move(mutex)); }

void NoteReleased(const void* identity)
{
    auto& mutexes = t_owned.mutexes;
    const auto it = std::find_if(
        mutexes.begin(), mutexes.end(), [identity](const auto& mutex) { return mutex->Identity() == identity; });
    if (it != mutexes.end())
        mutexes.erase(it);
}

class CLocalMutex final : public CMutexObject {
public:
    // Neither this nor Commit locks anything, so the caller must hold LocalSyncLock across them,
    // as CreateMutexW does around Commit.
    EReady Prepare(DWORD threadId) override
    {
        return m_owner == 0 || m_owner == threadId ? EReady::Yes : EReady::No;
    }
    bool Commit(DWORD threadId, EReady) override
    {
        if (m_owner == threadId) {
            ++m_recursion;
            return false;
        }
        m_owner = threadId;
        m_recursion = 1;
        NoteOwned(shared_from_this());
        // The exchange clears the flag, so an abandonment is reported to one new owner only.
        return std::exchange(m_abandoned, false);
    }
    bool Release() override
    {
        std::lock_guard lock(LocalSyncLock());
        if (m_owner != GetCurrentThreadId())
            return false;
        // After three waits the count is 3: two releases leave 2 and 1, and only the third frees
        // the mutex and wakes waiters.
        if (--m_recursion == 0) {
            m_owner = 0;
            NoteReleased(Identity());
            WakeWaiters();
        }
        return true;
    }
    // Drops all levels of recursion at once without checking the owner; it relies on being called
    // from the ending thread's own list.
    void Abandon() override
    {
        std::lock_guard lock(LocalSyncLock());
        m_owner = 0;
        m_recursion = 0;
        m_abandoned = true;
        WakeWaiters();
    }

private:
    DWORD m_owner { 0 };
    DWORD m_recursion { 0 };
    bool m_abandoned { false };
};

// Ownership is the robust token held by the owning thread: the system
// marks it when the owner dies, in whatever process.
class CNamedMutex final : public CMutexObject {
public:
    explicit CNamedMutex(std::shared_ptr<CSharedObject> shared)
        : m_shared(std::move(shared))
    {
    }

    CSharedObject* Shared() const override { return m_shared.get(); }
    const void* Identity() const override { return m_shared.get(); }
    bool NeedsPolling() const override { return true; }

    EReady Prepare(DWORD) override
    {
        // The token is not recursive: a trylock by its own holder would report busy, as if another
        // thread had it.
        if (OwnedHere(Identity()))
            return EReady::Yes;
        const int result = pthread_mutex_trylock(&State().token);
        if (result == EOWNERDEAD)
            TakeOverDeadOwner();
        return result == 0 || result == EOWNERDEAD ? EReady::Taken : EReady::No;
    }
    bool Commit(DWORD, EReady ready) override
    {
        if (ready == EReady::Yes) {
            ++State().recursion;
            return false;
        }
        // The count lies in shared memory without atomics because only the token's holder touches
        // it.
        State().recursion = 1;
        NoteOwned(shared_from_this());
        return __atomic_exchange_n(&State().abandoned, 0u, __ATOMIC_SEQ_CST) != 0;
    }
    // Only Taken means that Prepare locked the token; after Yes the thread owned it already and
    // must keep it. An abandoned flag set by Prepare stays for the next taker.
    void Rollback(EReady ready) override
    {
        if (ready == EReady::Taken)
            Unlock();
    }
    // Blocks on the token itself instead of retrying Prepare, then shares Commit, which ignores
    // the thread id for named mutexes.
    std::optional<DWORD> WaitAlone(const CDeadline& deadline) override
    {
        if (OwnedHere(Identity())) {
            Commit(0, EReady::Yes);
            return WAIT_OBJECT_0;
        }
        int result = 0;
        if (deadline.IsInfinite()) {
            result = pthread_mutex_lock(&State().token);
        } else {
            const timespec at = deadline.MonotonicAt();
            result = pthread_mutex_clocklock(&State().token, CLOCK_MONOTONIC, &at);
        }
        if (result == ETIMEDOUT)
            return WAIT_TIMEOUT;
        if (result == EOWNERDEAD)
            TakeOverDeadOwner();
        else if (result != 0) {
            SetLastError(Win32ErrorFromErrno(result));
            return WAIT_FAILED;
        }
        return Commit(0, EReady::Taken) ? WAIT_ABANDONED_0 : WAIT_OBJECT_0;
    }
    bool Release() override
    {
        if (!OwnedHere(Identity()))
            return false;
        if (--State().recursion == 0) {
            NoteReleased(Identity());
            Unlock();
        }
        return true;
    }
    void Abandon() override
    {
        State().recursion = 0;
        // Set while the token is still held, so the next holder finds it in Commit.
        __atomic_store_n(&State().abandoned, 1u, __ATOMIC_SEQ_CST);
        Unlock();
    }

    // Ownership for the creator of a new mutex, taken before anyone else can see it.
    static void TakeAtCreation(CSharedSyncState& state) { pthread_mutex_lock(&state.token); }

private:
    CSharedSyncState& State() { return m_shared->Sync(); }
    void TakeOverDeadOwner()
    {
        // Unlocking a robust mutex after EOWNERDEAD without this call would make it permanently
        // unusable.
        pthread_mutex_consistent(&State().token);
        __atomic_store_n(&State().abandoned, 1u, __ATOMIC_SEQ_CST);
    }
    void Unlock()
    {
        pthread_mutex_unlock(&State().token);
        // The unlock wakes threads blocked on the token; this wakes those sleeping on the
        // generation counter.
        m_shared->Changed();
    }

    std::shared_ptr<CSharedObject> m_shared;
};

HANDLE OpenNamed(LPCWSTR name, bool create, BOOL initialOwner)
{
    bool existed = false;
    const auto init = [initialOwner](CSharedSyncState& state) {
        InitSharedMutex(&state.token);
        if (initialOwner)
            CNamedMutex::TakeAtCreation(state);
    };
    // The init callback runs only for a new object, before it is marked finished, so an initial
    // owner already holds the token when others can open it.
    std::shared_ptr<CSharedObject> shared = CSharedObject::Open(name, ESharedKind::Mutex, create, 0, init, existed);
    if (!shared)
        return nullptr;
    auto mutex = std::make_shared<CNamedMutex>(std::move(shared));
    // The token is locked by now; this sets the recursion to 1 and lists the mutex, without which
    // ReleaseMutex would refuse its creator.
    if (!existed && initialOwner)
        mutex->Commit(GetCurrentThreadId(), EReady::Taken);
    const HANDLE handle = InsertHandle(mutex);
    // Finding the object is the normal case for OpenMutexW, so only a create reports that it
    // existed.
    SetLastError(existed && create ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

} // namespace

void AbandonMutexesOfThisThread() { t_owned.AbandonAll(); }

HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES security, BOOL initialOwner, LPCSTR name)
{
    const CAnsiArgument wide(name);
    return wide.IsValid() ? CreateMutexW(security, initialOwner, wide.Get()) : nullptr;
}

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCWSTR name)
{
    if (name && *name)
        return OpenNamed(name, true, initialOwner);
    auto mutex = std::make_shared<CLocalMutex>();
    if (initialOwner) {
        std::lock_guard lock(LocalSyncLock());
        // A new mutex has no owner, so Commit takes its first-ownership path whatever EReady it is
        // given.
        mutex->Commit(GetCurrentThreadId(), EReady::Yes);
    }
    const HANDLE handle = InsertHandle(mutex);
    SetLastError(ERROR_SUCCESS);
    return handle;
}

HANDLE OpenMutexW(DWORD, BOOL, LPCWSTR name)
{
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return OpenNamed(name, false, FALSE);
}

BOOL ReleaseMutex(HANDLE handle)
{
    const std::shared_ptr<CMutexObject> mutex = LookupHandle<CMutexObject>(handle);
    if (!mutex)
        return FALSE;
    if (!mutex->Release()) {
        SetLastError(ERROR_NOT_OWNER);
        return FALSE;
    }
    return TRUE;
}
