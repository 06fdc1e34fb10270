#pragma once
// The ingest tools' blocking producer-consumer queue: the copy queue feeds
// the copy worker, the register queue the editor-request thread. Items are
// PTypedRefObject values; an empty one pushed marks the end. (Discwright's
// pino::CQueue is another class with rules of its own.)

#include "ingest/framework/CriticalSec.h"

#include "platform/kernel/Events.h"
#include "platform/kernel/Handles.h"
#include "platform/kernel/Waits.h"

#include <list>
#include <utility>

namespace cmlib {

template <typename T>
class CQueue {
public:
    CQueue() = default;
    CQueue(const CQueue&) = delete;
    CQueue& operator=(const CQueue&) = delete;
    virtual ~CQueue()
    {
        Clear();
        CloseHandle(m_notEmpty);
        CloseHandle(m_notFull);
    }

    // Appends `item` (an empty one ends the queue); dropped at once when the
    // queue is closed or ended. Then waits while the queue is full.
    void Push(T item)
    {
        {
            CCriticalSec::CLock lock(m_stateLock);
            if (m_closed || m_ended)
                return;
            if (item) {
                m_items.push_back(std::move(item));
                SetEvent(m_notEmpty);
                if (m_maxLength >= 0 && static_cast<LONG>(m_items.size()) >= m_maxLength)
                    ResetEvent(m_notFull);
            } else {
                m_ended = true;
                SetEvent(m_notEmpty);
                SetEvent(m_notFull);
            }
        }
        WaitForSingleObject(m_notFull, INFINITE);
    }

    // The copy queue's form: an item is taken only while `extra` (the
    // worker's run event) is signalled too, so a paused worker takes none.
    // Empty when the queue is closed, or ended and drained.
    T Pop(HANDLE extra) { return PopWaiting(extra); }
    // The register queue's form: waits for an item alone.
    T Pop() { return PopWaiting(nullptr); }

    T TakeHead()
    {
        CCriticalSec::CLock lock(m_stateLock);
        if (m_items.empty())
            return T();
        const LONG before = static_cast<LONG>(m_items.size());
        T head = std::move(m_items.front());
        m_items.pop_front();
        if (m_items.empty() && !m_ended)
            ResetEvent(m_notEmpty);
        if (m_maxLength >= 0 && before <= m_maxLength)
            SetEvent(m_notFull);
        return head;
    }

    LONG GetCount()
    {
        CCriticalSec::CLock lock(m_stateLock);
        return static_cast<LONG>(m_items.size());
    }

    // Every later Pop returns empty at once; the items stay until Reset,
    // Clear or destruction. A waiting consumer and producer wake.
    void Close()
    {
        CCriticalSec::CLock lock(m_stateLock);
        m_closed = true;
        SetEvent(m_notEmpty);
        SetEvent(m_notFull);
    }

    BOOL IsClosed()
    {
        CCriticalSec::CLock lock(m_stateLock);
        return m_closed ? TRUE : FALSE;
    }

    // Open and empty again (the Stop All command).
    void Reset()
    {
        CCriticalSec::CLock lock(m_stateLock);
        m_ended = false;
        m_closed = false;
        m_items.clear();
        ResetEvent(m_notEmpty);
        SetEvent(m_notFull);
    }

    // Empty; the flags stay.
    void Clear()
    {
        CCriticalSec::CLock lock(m_stateLock);
        m_items.clear();
        ResetEvent(m_notEmpty);
        SetEvent(m_notFull);
    }

    // The items walked, or changed, under the state lock; leaving it puts
    // the events right for what the list then holds.
    class CWalk {
    public:
        explicit CWalk(CQueue& queue)
            : m_queue(queue)
        {
            m_queue.m_stateLock.Enter();
        }
        CWalk(const CWalk&) = delete;
        CWalk& operator=(const CWalk&) = delete;
        ~CWalk()
        {
            const LONG count = static_cast<LONG>(m_queue.m_items.size());
            count != 0 ? SetEvent(m_queue.m_notEmpty) : ResetEvent(m_queue.m_notEmpty);
            m_queue.m_maxLength < 0 || count < m_queue.m_maxLength ? SetEvent(m_queue.m_notFull)
                                                                   : ResetEvent(m_queue.m_notFull);
            m_queue.m_stateLock.Leave();
        }
        std::list<T>& Items() { return m_queue.m_items; }

    private:
        CQueue& m_queue;
    };

    // No caller of the programs sets one; -1 is no limit.
    void SetMaxLength(LONG length)
    {
        CCriticalSec::CLock lock(m_stateLock);
        m_maxLength = length;
        m_maxLength < 0 || static_cast<LONG>(m_items.size()) < m_maxLength ? SetEvent(m_notFull) : ResetEvent(m_notFull);
    }

private:
    T PopWaiting(HANDLE extra)
    {
        CCriticalSec::CLock consumer(m_consumerLock);
        if (IsClosed())
            return T();
        if (extra != nullptr) {
            const HANDLE both[] = { m_notEmpty, extra };
            WaitForMultipleObjects(2, both, TRUE, INFINITE);
        } else {
            WaitForSingleObject(m_notEmpty, INFINITE);
        }
        if (IsClosed())
            return T();
        return TakeHead();
    }

    std::list<T> m_items;
    CCriticalSec m_stateLock;
    CCriticalSec m_consumerLock;
    HANDLE m_notEmpty { CreateEventW(nullptr, TRUE, FALSE, nullptr) };
    HANDLE m_notFull { CreateEventW(nullptr, TRUE, TRUE, nullptr) };
    LONG m_maxLength { -1 };
    bool m_ended { false };
    bool m_closed { false };
};

} // namespace cmlib
