#pragma once
// The background task of a connection manager: one thread below normal
// priority that takes path IDs from the front of a queue, one at a time,
// and hands each to the derived task's Process. The FTP task (file sizes
// and times) and the SAN tasks derive from it.
//
// No thread is ever terminated. Stop sets the stop event, lets the derived
// task cut what its Process waits on (CutProcess), then joins; so every
// wait inside a Process is bounded, or ends when cut. A derived task calls
// Stop first in its own destructor: the thread must be gone before the
// derived task's state is. Process never calls Start or Stop.

#include "serverlink/engine/WinThreadEx.h"

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"
#include "platform/kernel/CriticalSection.h"
#include "platform/kernel/Threads.h"
#include "platform/kernel/Waits.h"

#include <boost/bind/bind.hpp>

#include <algorithm>
#include <deque>
#include <mutex>
#include <vector>

// How an addition treats IDs already queued.
enum AddMode : int {
    kAddAlways = 0, // (and any value but the two below) no check
    kAddOnce = 1,   // a queued ID is not added again
    kAddMove = 2,   // a queued ID leaves its place for the new one
};

template <class Id>
class CBGTask {
public:
    CBGTask() = default;
    CBGTask(const CBGTask&) = delete;
    CBGTask& operator=(const CBGTask&) = delete;

    // The batch as one block, in its order, before the first queued ID
    // (front) or after the last. S_FALSE for an empty batch.
    virtual HRESULT AddItems(const std::vector<Id>& ids, BOOL front, AddMode mode);
    // S_FALSE when `mode` is kAddOnce and the ID is queued already.
    virtual HRESULT AddItem(const Id& id, BOOL front, AddMode mode);
    // S_FALSE while running; else starts on an empty queue; E_FAIL when no
    // thread could be made.
    virtual HRESULT Start();
    // Ends the thread and joins it; S_OK.
    virtual HRESULT Stop();
    // On the thread, under the lock, once each time the queue has been
    // emptied;
    // it must not wait for a thread that could be adding items.
    virtual HRESULT OnQueueIdle() { return 0; }
    // On the thread, without the lock; may add items.
    virtual HRESULT Process(Id* /*id*/) { return 0; }
    // On the thread, once, before it takes any work (a name for debuggers).
    virtual void OnThreadStart() { }
    virtual ~CBGTask() { Stop(); }

    // Empties the queue under its lock (a list's ShowFolder drops the work
    // of a folder the user left); the item a running Process holds is not
    // touched. S_FALSE when it was empty.
    HRESULT ClearItems();
    // What is queued, in order (a copy).
    std::vector<Id> GetQueuedItems() const;
    BOOL IsRunning() const;
    // The worker thread's priority; THREAD_PRIORITY_NORMAL when stopped.
    int GetWorkerPriority() const;

protected:
    // Called by Stop on the stopping thread after the stop event is set:
    // cut whatever the running Process waits on (a session, a connect).
    virtual void CutProcess() { }
    // For a Process: waits up to `milliseconds` for a stop request; TRUE
    // when one came, which the loop still sees afterwards.
    BOOL WaitForStop(DWORD milliseconds);
    // The thread's body; 0.
    long ThreadLoop();

    using Lock = std::unique_lock<std::recursive_mutex>;

    std::deque<Id> m_queue;
    CEvent m_workEvent;               // auto reset
    CEvent m_stopEvent;               // auto reset
    CWinThreadEx* m_pThread { nullptr };
    mutable std::recursive_mutex m_lock; // the queue and m_pThread

private:
    // Start and Stop one at a time, so that a Start never resets the stop
    // event of a thread that is still ending. Never taken by the thread.
    std::mutex m_lifeLock;
};

template <class Id>
HRESULT CBGTask<Id>::AddItems(const std::vector<Id>& ids, BOOL front, AddMode mode)
{
    if (ids.empty())
        return S_FALSE;
    const Lock lock(m_lock);
    const auto queued = [this](const Id& id) { return std::find(m_queue.begin(), m_queue.end(), id) != m_queue.end(); };
    std::vector<Id> batch;
    if (mode == kAddOnce) {
        for (const Id& id : ids) {
            if (!queued(id))
                batch.push_back(id);
        }
    } else {
        batch = ids;
        if (mode == kAddMove) {
            std::erase_if(m_queue, [&ids](const Id& id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); });
        }
    }
    m_queue.insert(front ? m_queue.begin() : m_queue.end(), batch.begin(), batch.end());
    m_workEvent.SetEvent();
    return S_OK;
}

template <class Id>
HRESULT CBGTask<Id>::AddItem(const Id& id, BOOL front, AddMode mode)
{
    const Lock lock(m_lock);
    if (mode == kAddOnce || mode == kAddMove) {
        const auto found = std::find(m_queue.begin(), m_queue.end(), id);
        if (found != m_queue.end()) {
            if (mode == kAddOnce)
                return S_FALSE;
            m_queue.erase(found);
        }
    }
    if (front)
        m_queue.push_front(id);
    else
        m_queue.push_back(id);
    m_workEvent.SetEvent();
    return S_OK;
}

template <class Id>
HRESULT CBGTask<Id>::Start()
{
    const std::lock_guard life(m_lifeLock);
    const Lock lock(m_lock);
    if (m_pThread != nullptr)
        return S_FALSE;
    m_queue.clear();
    m_workEvent.ResetEvent();
    m_stopEvent.ResetEvent();
    m_pThread = CWinThreadEx::Start(boost::bind(&CBGTask::ThreadLoop, this));
    if (m_pThread == nullptr)
        return E_FAIL;
    // Below the user interface and the folder listings.
    m_pThread->SetThreadPriority(THREAD_PRIORITY_BELOW_NORMAL);
    return S_OK;
}

template <class Id>
HRESULT CBGTask<Id>::Stop()
{
    const std::lock_guard life(m_lifeLock);
    CWinThreadEx* thread = nullptr;
    {
        const Lock lock(m_lock);
        thread = m_pThread;
    }
    if (thread == nullptr)
        return S_OK;
    m_stopEvent.SetEvent();
    CutProcess();
    // Never under the queue's lock: the thread takes it until it sees the
    // stop. The join deletes the ended thread's object.
    thread->Join(INFINITE, TRUE);
    const Lock lock(m_lock);
    m_pThread = nullptr;
    return S_OK;
}

template <class Id>
HRESULT CBGTask<Id>::ClearItems()
{
    const Lock lock(m_lock);
    if (m_queue.empty())
        return S_FALSE;
    m_queue.clear();
    return S_OK;
}

template <class Id>
std::vector<Id> CBGTask<Id>::GetQueuedItems() const
{
    const Lock lock(m_lock);
    return std::vector<Id>(m_queue.begin(), m_queue.end());
}

template <class Id>
BOOL CBGTask<Id>::IsRunning() const
{
    const Lock lock(m_lock);
    return m_pThread != nullptr;
}

template <class Id>
int CBGTask<Id>::GetWorkerPriority() const
{
    const Lock lock(m_lock);
    return m_pThread != nullptr ? m_pThread->GetThreadPriority() : THREAD_PRIORITY_NORMAL;
}

template <class Id>
BOOL CBGTask<Id>::WaitForStop(DWORD milliseconds)
{
    if (WaitForSingleObject(m_stopEvent, milliseconds) != WAIT_OBJECT_0)
        return FALSE;
    // The event resets itself: signal it again for the loop.
    m_stopEvent.SetEvent();
    return TRUE;
}

template <class Id>
long CBGTask<Id>::ThreadLoop()
{
    OnThreadStart();
    const HANDLE events[2] = { m_workEvent, m_stopEvent };
    for (;;) {
        const DWORD woken = WaitForMultipleObjects(2, events, FALSE, INFINITE);
        if (woken == WAIT_OBJECT_0 + 1)
            return 0;
        if (woken != WAIT_OBJECT_0)
            continue;
        Lock lock(m_lock);
        // A wake-up by an addition the last round already took finds the
        // queue empty: it did not empty again, so no second idle call.
        const bool hadWork = !m_queue.empty();
        while (!m_queue.empty()) {
            Id id = m_queue.front();
            m_queue.pop_front();
            lock.unlock();
            Process(&id);
            if (WaitForSingleObject(m_stopEvent, 0) == WAIT_OBJECT_0)
                return 0; // the rest stays queued until the next Start
            lock.lock();
        }
        if (hadWork)
            OnQueueIdle();
    }
}
