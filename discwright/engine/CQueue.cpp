/*
 * Passes reference-counted items from producers to a consumer, oldest first. Put takes a reference
 * for the queue, and Get or TryGet hands that same reference on, so the taker must Release it. The
 * item list and the flags are touched only under the one lock, and m_bNotEmpty is what a waiting
 * Get sleeps on.
 */
#include "discwright/engine/CQueue.h"

namespace pino {

void CQueueItem::AddRef() { m_nRefCount.fetch_add(1); }

bool CQueueItem::Release()
{
    if (m_nRefCount.fetch_sub(1) - 1 > 0)
        return false;
    delete this;
    return true;
}

CQueue::~CQueue() { Clear(); }

void CQueue::Put(CQueueItem* item)
{
    if (item == nullptr)
        return;
    std::lock_guard lock(m_lock);
    item->AddRef();
    m_items.push_back(item);
    m_bNotEmpty = true;
    m_wake.notify_all();
}

void CQueue::TryGet(CQueueItem*& item)
{
    std::lock_guard lock(m_lock);
    item = nullptr;
    if (m_items.empty())
        return;
    item = m_items.front();
    m_items.pop_front();
    // The flag drops with the last item even after SetEnd; Get still returns then, because it asks
    // IsEnded before it waits.
    if (m_items.empty())
        m_bNotEmpty = false;
}

void CQueue::Get(CQueueItem*& item)
{
    item = nullptr;
    {
        std::lock_guard lock(m_lock);
        if (m_bAborted)
            return;
    }
    for (;;) {
        TryGet(item);
        if (item != nullptr || IsEnded())
            return;
        std::unique_lock lock(m_lock);
        m_wake.wait(lock, [this] { return m_bNotEmpty; });
        if (m_bAborted)
            return;
    }
}

void CQueue::SetEnd()
{
    std::lock_guard lock(m_lock);
    m_bEnded = true;
    m_bNotEmpty = true;
    m_wake.notify_all();
}

void CQueue::Abort()
{
    std::lock_guard lock(m_lock);
    m_bAborted = true;
    m_bNotEmpty = true;
    m_wake.notify_all();
}

bool CQueue::IsEnded()
{
    std::lock_guard lock(m_lock);
    return m_bEnded && m_items.empty();
}

void CQueue::Clear()
{
    std::deque<CQueueItem*> items;
    {
        std::lock_guard lock(m_lock);
        // Swapping the list out lets Release, which may destroy an item, run outside the lock.
        items.swap(m_items);
        m_bNotEmpty = false;
    }
    // Exactly the queue's own reference: another holder keeps its item.
    for (CQueueItem* item : items)
        item->Release();
}

} // namespace pino
