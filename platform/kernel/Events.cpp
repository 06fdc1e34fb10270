/*
 * Builds event handles on two kinds of object: CLocalEvent keeps its state in its own members,
 * CNamedEvent in a CSharedObject opened by name. CreateEventW and OpenEventW insert the handle;
 * SetEvent and ResetEvent go through SetState to the object's virtual Set, whichever kind it is.
 * For waits, Prepare reports the state without changing it, and Commit uses up the signal of an
 * auto-reset event.
 */
#include "platform/kernel/Events.h"

#include "platform/base/WinError.h"
#include "platform/kernel/NamedObjects.h"
#include "platform/kernel/WaitableObject.h"

namespace {

using EReady = CWaitableObject::EReady;

class CEventObject : public CWaitableObject {
public:
    virtual void Set(bool signaled) = 0;
};

class CLocalEvent final : public CEventObject {
public:
    CLocalEvent(bool manualReset, bool signaled)
        : m_manualReset(manualReset)
        , m_signaled(signaled)
    {
    }

    EReady Prepare(DWORD) override { return m_signaled ? EReady::Yes : EReady::No; }
    bool Commit(DWORD, EReady) override
    {
        if (!m_manualReset)
            m_signaled = false;
        return false;
    }
    void Set(bool signaled) override
    {
        // Prepare and Commit take no lock of their own, so this one guards the state only if their
        // caller holds it too.
        std::lock_guard lock(LocalSyncLock());
        m_signaled = signaled;
        if (signaled)
            WakeWaiters();
    }

private:
    const bool m_manualReset;
    bool m_signaled;
};

class CNamedEvent final : public CEventObject {
public:
    explicit CNamedEvent(std::shared_ptr<CSharedObject> shared)
        : m_shared(std::move(shared))
    {
    }

    CSharedObject* Shared() const override { return m_shared.get(); }
    // Two CNamedEvent objects over the same CSharedObject give the same identity, though they are
    // separate objects.
    const void* Identity() const override { return m_shared.get(); }

    EReady Prepare(DWORD) override { return m_shared->Sync().signaled ? EReady::Yes : EReady::No; }
    bool Commit(DWORD, EReady) override
    {
        if (!m_shared->Sync().manualReset)
            m_shared->Sync().signaled = 0;
        return false;
    }
    void Set(bool signaled) override
    {
        m_shared->LockGuard();
        m_shared->Sync().signaled = signaled ? 1 : 0;
        // The guard is released before Changed() announces the signal. Clearing the event
        // announces nothing, as it lets no waiter through.
        m_shared->UnlockGuard();
        if (signaled)
            m_shared->Changed();
    }

private:
    std::shared_ptr<CSharedObject> m_shared;
};

HANDLE OpenNamed(LPCWSTR name, bool create, BOOL manualReset, BOOL initialState)
{
    bool existed = false;
    const auto init = [&](CSharedSyncState& state) {
        state.manualReset = manualReset ? 1 : 0;
        state.signaled = initialState ? 1 : 0;
    };
    std::shared_ptr<CSharedObject> shared = CSharedObject::Open(name, ESharedKind::Event, create, 0, init, existed);
    if (!shared)
        return nullptr;
    const HANDLE handle = InsertHandle(std::make_shared<CNamedEvent>(std::move(shared)));
    // Set after the handle is inserted, so this is the error the caller sees. A plain open of an
    // existing event gives ERROR_SUCCESS, since existed counts only together with create.
    SetLastError(existed && create ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

BOOL SetState(HANDLE handle, bool signaled)
{
    // The shared_ptr keeps the event alive through Set, even if another thread closes the handle
    // meanwhile.
    const std::shared_ptr<CEventObject> event = LookupHandle<CEventObject>(handle);
    if (!event)
        return FALSE;
    event->Set(signaled);
    return TRUE;
}

} // namespace

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR name)
{
    if (name && *name)
        return OpenNamed(name, true, manualReset, initialState);
    const HANDLE handle = InsertHandle(std::make_shared<CLocalEvent>(manualReset != FALSE, initialState != FALSE));
    SetLastError(ERROR_SUCCESS);
    return handle;
}

HANDLE OpenEventW(DWORD, BOOL, LPCWSTR name)
{
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return OpenNamed(name, false, FALSE, FALSE);
}

BOOL SetEvent(HANDLE event) { return SetState(event, true); }
BOOL ResetEvent(HANDLE event) { return SetState(event, false); }
