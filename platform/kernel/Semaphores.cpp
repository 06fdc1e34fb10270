/*
 * Creates counting semaphores and adds units to them, behind handles. An unnamed semaphore keeps
 * its count in this process, while a named one keeps count and maximum in the sync state of a
 * shared object. Both offer the same three steps: Prepare tells whether a unit is there, Commit
 * takes it, and Release gives units back through Add. ReleaseSemaphore reaches either kind through
 * the common base class.
 */
#include "platform/kernel/Semaphores.h"

#include "platform/base/WinError.h"
#include "platform/kernel/NamedObjects.h"
#include "platform/kernel/WaitableObject.h"

namespace {

using EReady = CWaitableObject::EReady;

// Adds `release` to `count` within `maximum`; the error, or 0.
DWORD Add(std::int32_t& count, std::int32_t maximum, LONG release, LONG* previous)
{
    // Compares with the room left, because count + release could overflow. With count 3 and
    // maximum 5, a release of 3 exceeds the room of 2 and is refused. This relies on 0 <= count <=
    // maximum.
    if (release > maximum - count)
        return ERROR_TOO_MANY_POSTS;
    // Written only on success, so a refused release leaves the caller's variable alone.
    if (previous)
        *previous = count;
    count += release;
    return ERROR_SUCCESS;
}

class CSemaphoreObject : public CWaitableObject {
public:
    virtual DWORD Release(LONG release, LONG* previous) = 0;
};

class CLocalSemaphore final : public CSemaphoreObject {
public:
    CLocalSemaphore(LONG initial, LONG maximum)
        : m_count(initial)
        , m_maximum(maximum)
    {
    }

    EReady Prepare(DWORD) override { return m_count > 0 ? EReady::Yes : EReady::No; }
    bool Commit(DWORD, EReady) override
    {
        // Relies on Prepare having seen a count above zero, with no other taker in between;
        // otherwise the count would go negative.
        --m_count;
        return false;
    }
    DWORD Release(LONG release, LONG* previous) override
    {
        std::lock_guard lock(LocalSyncLock());
        const DWORD error = Add(m_count, m_maximum, release, previous);
        // Still under the lock, and only when units were really added.
        if (error == ERROR_SUCCESS)
            WakeWaiters();
        return error;
    }

private:
    std::int32_t m_count;
    const std::int32_t m_maximum;
};

class CNamedSemaphore final : public CSemaphoreObject {
public:
    explicit CNamedSemaphore(std::shared_ptr<CSharedObject> shared)
        : m_shared(std::move(shared))
    {
    }

    CSharedObject* Shared() const override { return m_shared.get(); }
    const void* Identity() const override { return m_shared.get(); }

    EReady Prepare(DWORD) override { return m_shared->Sync().count > 0 ? EReady::Yes : EReady::No; }
    bool Commit(DWORD, EReady) override
    {
        --m_shared->Sync().count;
        return false;
    }
    DWORD Release(LONG release, LONG* previous) override
    {
        m_shared->LockGuard();
        const DWORD error = Add(m_shared->Sync().count, m_shared->Sync().maximum, release, previous);
        m_shared->UnlockGuard();
        // The guard is released before the change is announced; a refused release announces
        // nothing.
        if (error == ERROR_SUCCESS)
            m_shared->Changed();
        return error;
    }

private:
    std::shared_ptr<CSharedObject> m_shared;
};

} // namespace

HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES, LONG initialCount, LONG maximumCount, LPCWSTR name)
{
    if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (!name || !*name) {
        const HANDLE handle = InsertHandle(std::make_shared<CLocalSemaphore>(initialCount, maximumCount));
        SetLastError(ERROR_SUCCESS);
        return handle;
    }
    bool existed = false;
    // Carries the caller's numbers into the shared state; they were checked above, so Add's range
    // holds from the start.
    const auto init = [&](CSharedSyncState& state) {
        state.count = initialCount;
        state.maximum = maximumCount;
    };
    std::shared_ptr<CSharedObject> shared = CSharedObject::Open(name, ESharedKind::Semaphore, true, 0, init, existed);
    if (!shared)
        return nullptr;
    const HANDLE handle = InsertHandle(std::make_shared<CNamedSemaphore>(std::move(shared)));
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

BOOL ReleaseSemaphore(HANDLE handle, LONG releaseCount, LONG* previousCount)
{
    const std::shared_ptr<CSemaphoreObject> semaphore = LookupHandle<CSemaphoreObject>(handle);
    if (!semaphore)
        return FALSE;
    if (releaseCount <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const DWORD error = semaphore->Release(releaseCount, previousCount);
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return FALSE;
    }
    return TRUE;
}
