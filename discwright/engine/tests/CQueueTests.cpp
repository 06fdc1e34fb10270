/*
 * Runs the reference-counted work queue with threads and without. Items count themselves in g_live
 * while they exist, so the tests can see which references the queue still holds. PutNew leaves the
 * queue as the item's only owner, and the code that takes an item out with Get has to Release it.
 * A null item from Get means stop: it comes after SetEnd once the queue is drained, or right after
 * Abort.
 */
#include "discwright/engine/CQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Atomic because producers raise the count while the consumer lowers it on another thread.
std::atomic<int> g_live { 0 };

class CNumbered : public pino::CQueueItem {
public:
    CNumbered(int producer, int number)
        : m_producer(producer)
        , m_number(number)
    {
        ++g_live;
    }
    int m_producer;
    int m_number;

protected:
    ~CNumbered() override { --g_live; }
};

using CNumberQueue = pino::CTypedQueue<CNumbered>;

void PutNew(CNumberQueue& queue, int producer, int number)
{
    auto* item = new CNumbered(producer, number);
    // Put takes a reference of its own. After the Release below the pointer may already dangle, as
    // a consumer can have dropped the last reference.
    queue.Put(item);
    item->Release(); // the producer's own reference, as the producers do
}

} // namespace

TEST(WorkQueue, ProducersKeepTheirOrderForOneConsumer)
{
    constexpr int kProducers = 4;
    constexpr int kItems = 2000;
    {
        CNumberQueue queue;
        std::vector<int> last(kProducers, -1);
        int received = 0;
        bool ordered = true;
        std::thread consumer([&] {
            for (;;) {
                CNumbered* item = nullptr;
                queue.Get(item);
                if (item == nullptr)
                    break;
                // Only the order within one producer counts: after number 4 from producer 2 the
                // next from it must be 5, whatever arrives in between. Starting at -1 lets number
                // 0 pass.
                ordered = ordered && item->m_number == last[item->m_producer] + 1;
                last[item->m_producer] = item->m_number;
                ++received;
                item->Release();
            }
        });
        std::vector<std::thread> producers;
        for (int p = 0; p < kProducers; ++p)
            producers.emplace_back([&queue, p] {
                for (int i = 0; i < kItems; ++i)
                    PutNew(queue, p, i);
            });
        for (auto& t : producers)
            t.join();
        // Set only once the producers are done; with an earlier mark the consumer could find the
        // queue empty and leave before the last items arrive.
        queue.SetEnd();
        consumer.join();
        EXPECT_TRUE(ordered);
        EXPECT_EQ(received, kProducers * kItems);
    }
    EXPECT_EQ(g_live.load(), 0);
}

TEST(WorkQueue, EndDeliversWhatIsLeftAndAbortStopsAtOnce)
{
    {
        CNumberQueue queue;
        for (int i = 0; i < 3; ++i)
            PutNew(queue, 0, i);
        queue.SetEnd();
        PutNew(queue, 0, 3); // still delivered after the end mark
        for (int i = 0; i < 4; ++i) {
            CNumbered* item = nullptr;
            queue.Get(item);
            ASSERT_NE(item, nullptr);
            EXPECT_EQ(item->m_number, i);
            item->Release();
        }
        CNumbered* none = reinterpret_cast<CNumbered*>(1);
        queue.Get(none);
        EXPECT_EQ(none, nullptr);
        EXPECT_TRUE(queue.IsEnded());
    }
    {
        CNumberQueue queue;
        for (int i = 0; i < 3; ++i)
            PutNew(queue, 0, i);
        queue.Abort();
        CNumbered* item = nullptr;
        queue.Get(item);
        EXPECT_EQ(item, nullptr);
        EXPECT_EQ(g_live.load(), 3); // kept until the queue goes
    }
    EXPECT_EQ(g_live.load(), 0);
}

TEST(WorkQueue, MarksWakeEveryWaitingConsumer)
{
    for (const bool abort : { false, true }) {
        CNumberQueue queue;
        std::atomic<int> woken { 0 };
        std::vector<std::thread> waiters;
        for (int i = 0; i < 3; ++i)
            waiters.emplace_back([&] {
                CNumbered* item = nullptr;
                queue.Get(item);
                if (item == nullptr)
                    ++woken;
            });
        // Gives the threads time to block in Get. One that comes later still passes, since the
        // mark stays set.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        abort ? queue.Abort() : queue.SetEnd();
        for (auto& t : waiters)
            t.join();
        EXPECT_EQ(woken.load(), 3);
    }
}

TEST(WorkQueue, ClearReleasesOnlyTheQueuesReference)
{
    CNumberQueue queue;
    auto* held = new CNumbered(0, 0);
    queue.Put(held); // the creator keeps its own reference
    PutNew(queue, 0, 1);
    // The held item goes from two references to one; the other loses its only reference and is
    // destroyed.
    queue.Clear();
    EXPECT_EQ(g_live.load(), 1); // the held item lives on
    EXPECT_EQ(held->m_number, 0);
    EXPECT_TRUE(held->Release());
    EXPECT_EQ(g_live.load(), 0);
    CNumbered* item = nullptr;
    queue.TryGet(item);
    EXPECT_EQ(item, nullptr);
}
