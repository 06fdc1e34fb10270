#pragma once
// The work queue between the edit engines and the DVD-Video builder: any
// number of producers put reference-counted items without ever waiting; one
// consumer takes them in order. The queue can be ended (what is left is
// still delivered, then null) or aborted (null at once); either mark wakes
// every waiting consumer. The ingest tools have a queue of their own in
// another namespace.

#include "platform/base/WinTypes.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace pino {

class CQueueItem {
public:
    CQueueItem() = default;
    CQueueItem(const CQueueItem&) = delete;
    CQueueItem& operator=(const CQueueItem&) = delete;

    void AddRef();
    // True when this was the last reference and the item is gone.
    bool Release();

protected:
    // Items end through Release only.
    virtual ~CQueueItem() = default;

private:
    std::atomic<LONG> m_nRefCount { 1 }; // the creator's
};

class CQueue {
public:
    CQueue() = default;
    CQueue(const CQueue&) = delete;
    CQueue& operator=(const CQueue&) = delete;
    virtual ~CQueue();

    // Appends the item with a reference of the queue's own; never waits,
    // also after the end or abort marks.
    void Put(CQueueItem* item);
    // The oldest item (its reference passes to the caller), waiting for one;
    // null once the queue is ended and empty, or aborted.
    void Get(CQueueItem*& item);
    // The oldest item or null, without waiting.
    void TryGet(CQueueItem*& item);
    void SetEnd();
    void Abort();
    // Ended and nothing left to deliver.
    bool IsEnded();
    // Drops every queued item, releasing the queue's reference of each.
    void Clear();

private:
    std::deque<CQueueItem*> m_items;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_bNotEmpty { false }; // a manual-reset event: set by Put and the marks
    bool m_bEnded { false };
    bool m_bAborted { false };
};

template <class T>
class CTypedQueue : public CQueue {
public:
    void Put(T* item) { CQueue::Put(item); }
    void Get(T*& item)
    {
        CQueueItem* got = nullptr;
        CQueue::Get(got);
        item = static_cast<T*>(got);
    }
    void TryGet(T*& item)
    {
        CQueueItem* got = nullptr;
        CQueue::TryGet(got);
        item = static_cast<T*>(got);
    }
};

} // namespace pino
