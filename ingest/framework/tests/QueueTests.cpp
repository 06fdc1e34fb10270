/*
 * Exercises the ingest queue with real threads: order, end marker, closing, pausing, the length
 * limit and changes made under its lock. Calls that may block run through Later on a thread of
 * their own, and the test then asks either that they end within a generous bound or that they are
 * still waiting. Three ways of stopping are kept apart: an empty item lets the queue drain first,
 * Close holds back what is left, and a reset run event only pauses.
 */
#include "ingest/framework/Queue.h"
#include "ingest/framework/RefObject.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

struct CItem : CRefObject {
    CItem(int producerIn, int numberIn)
        : producer(producerIn)
        , number(numberIn)
    {
    }
    int producer;
    int number;
};
using PItem = PTypedRefObject<CItem>;
using CItemQueue = cmlib::CQueue<PItem>;

// A call on another thread, with a generous bound on its end.
template <typename F>
auto Later(F&& call)
{
    // The caller must keep the future, since the destructor of one made by std::async waits for
    // the call to end.
    return std::async(std::launch::async, std::forward<F>(call));
}
template <typename Future>
bool Ends(Future& future)
{
    return future.wait_for(60s) == std::future_status::ready;
}
// Nothing has come of it yet (a slow machine only makes this likelier).
template <typename Future>
bool StillWaiting(Future& future)
{
    // 50 ms without a result counts as waiting, so this check can miss a late wake-up but does not
    // fail on a slow machine.
    return future.wait_for(50ms) == std::future_status::timeout;
}

TEST(IngestQueue, ProducersKeepTheirOrderForOneConsumer)
{
    CItemQueue queue;
    constexpr int kProducers = 4;
    constexpr int kItems = 500;
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back([&queue, p] {
            for (int i = 0; i < kItems; ++i)
                queue.Push(PItem(new CItem(p, i)));
        });
    std::map<int, int> next;
    // The number of pops is fixed at 4 * 500 = 2000, so the loop needs no end marker.
    for (int taken = 0; taken < kProducers * kItems; ++taken) {
        const PItem item = queue.Pop();
        ASSERT_TRUE(item);
        // Order is promised per producer only. The map starts each producer's counter at 0, and
        // every item taken must carry the next number of its own producer.
        EXPECT_EQ(item->number, next[item->producer]++) << item->producer;
    }
    for (std::thread& producer : producers)
        producer.join();
    EXPECT_EQ(queue.GetCount(), 0);
}

TEST(IngestQueue, TheEndMarkerDrainsThenGivesEmptyItemsAndDropsLaterPushes)
{
    CItemQueue queue;
    queue.Push(PItem(new CItem(0, 1)));
    queue.Push(PItem(new CItem(0, 2)));
    // The empty item is the end marker. It is not counted, and item 3 pushed after it is dropped,
    // so the count stays at 2.
    queue.Push(PItem());
    queue.Push(PItem(new CItem(0, 3)));
    EXPECT_EQ(queue.GetCount(), 2);
    EXPECT_EQ(queue.Pop()->number, 1);
    EXPECT_EQ(queue.Pop()->number, 2);
    // Two pops, because the marker must stay in force after the first empty answer.
    auto drained = Later([&] { return queue.Pop().IsEmpty() && queue.Pop().IsEmpty(); });
    ASSERT_TRUE(Ends(drained));
    EXPECT_TRUE(drained.get());
}

TEST(IngestQueue, AClosedQueueGivesNothingAndKeepsItsItemsUntilReset)
{
    CItemQueue queue;
    queue.Push(PItem(new CItem(0, 1)));
    queue.Close();
    EXPECT_TRUE(queue.IsClosed());
    // Unlike the end marker, Close gives an empty item at once although one is still queued.
    EXPECT_TRUE(queue.Pop().IsEmpty());
    EXPECT_EQ(queue.GetCount(), 1);
    queue.Push(PItem(new CItem(0, 2)));
    EXPECT_EQ(queue.GetCount(), 1) << "a closed queue takes nothing";

    // Reset drops the kept item as well as reopening the queue, so the next pop gives 3 and not 1.
    queue.Reset();
    EXPECT_FALSE(queue.IsClosed());
    EXPECT_EQ(queue.GetCount(), 0);
    queue.Push(PItem(new CItem(0, 3)));
    EXPECT_EQ(queue.Pop()->number, 3);
}

TEST(IngestQueue, TheCopyQueueTakesNothingWhileItsRunEventIsReset)
{
    CItemQueue queue;
    // A manual-reset event, created reset: once set it stays set, so one SetEvent lets all later
    // pops through too.
    const HANDLE run = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    queue.Push(PItem(new CItem(0, 1)));
    auto popped = Later([&] { return queue.Pop(run); });
    EXPECT_TRUE(StillWaiting(popped)) << "paused, though an item waits";
    SetEvent(run);
    ASSERT_TRUE(Ends(popped));
    EXPECT_EQ(popped.get()->number, 1);
    CloseHandle(run);
}

TEST(IngestQueue, CloseWakesAWaitingConsumerAndABlockedProducer)
{
    CItemQueue queue;
    auto consumer = Later([&] { return queue.Pop(); });
    EXPECT_TRUE(StillWaiting(consumer));
    queue.Close();
    ASSERT_TRUE(Ends(consumer));
    EXPECT_TRUE(consumer.get().IsEmpty());

    CItemQueue full;
    // Push adds its item first and waits for room afterwards. With a limit of 1 the first push
    // already blocks, and its item is still counted after Close.
    full.SetMaxLength(1);
    auto producer = Later([&] {
        full.Push(PItem(new CItem(0, 1))); // fills it, then waits for room
        return true;
    });
    EXPECT_TRUE(StillWaiting(producer));
    full.Close();
    ASSERT_TRUE(Ends(producer));
    EXPECT_EQ(full.GetCount(), 1);
}

TEST(IngestQueue, AWalkUnderTheLockLeavesTheEventsRightForWhatItLeft)
{
    CItemQueue queue;
    queue.Push(PItem(new CItem(0, 1)));
    queue.Push(PItem(new CItem(0, 2)));
    {
        // The walk lasts to the end of the inner block, and the queue's events are put right by
        // then. If they still told of the two pushed items, the next Pop would not wait.
        CItemQueue::CWalk walk(queue);
        walk.Items().clear();
    }
    auto waiting = Later([&] { return queue.Pop(); });
    EXPECT_TRUE(StillWaiting(waiting)) << "emptied by the walk: nothing to take";
    {
        CItemQueue::CWalk walk(queue);
        // The item goes straight into the list and not through Push, so only the end of the walk
        // can wake the waiting Pop.
        walk.Items().push_back(PItem(new CItem(0, 3)));
    }
    ASSERT_TRUE(Ends(waiting));
    EXPECT_EQ(waiting.get()->number, 3);
}

} // namespace
