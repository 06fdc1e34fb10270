/*
 * Checks the counted pointer and the work buffer built on the same base. An object starts with a
 * count of zero, each holder adds one, and it is deleted when the last holder lets go. Constructor
 * and destructor of the test type keep a global tally, so each test can show at its end that
 * nothing is left alive.
 */
#include "ingest/framework/Memory.h"
#include "ingest/framework/RefObject.h"

#include "platform/base/WinError.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Shared by the tests, which each rely on the one before having brought it back to 0.
std::atomic<int> g_alive { 0 };

struct CCounted : CRefObject {
    CCounted() { ++g_alive; }
    ~CCounted() override { --g_alive; }
};

using PCounted = PTypedRefObject<CCounted>;

TEST(RefObject, HoldersShareOneObjectUntilTheLastLetsGo)
{
    {
        auto* object = new CCounted;
        EXPECT_EQ(object->RefCount(), 0);
        PCounted first(object);
        EXPECT_EQ(object->RefCount(), 1);
        PCounted second = first;
        EXPECT_EQ(object->RefCount(), 2);
        // Attaching what is held already keeps it alive.
        second.Attach(object);
        EXPECT_EQ(object->RefCount(), 2);
        first.Assign(second);
        EXPECT_EQ(object->RefCount(), 2);
        first.Release();
        EXPECT_TRUE(first.IsEmpty());
        EXPECT_EQ(g_alive, 1);
        PCounted other(new CCounted);
        // Second was the last holder of the first object, so the assignment deletes it and the
        // tally falls from 2 to 1.
        second = other;
        EXPECT_EQ(g_alive, 1) << "the first object went with its last holder";
    }
    EXPECT_EQ(g_alive, 0);
}

TEST(RefObject, CountsBalanceAcrossThreads)
{
    PCounted shared(new CCounted);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&shared] {
            // 8 threads make and drop 10000 copies each. One lost update among them would leave
            // the count other than 1 or delete the object too early. The shared pointer itself is
            // only read.
            for (int i = 0; i < 10000; ++i) {
                PCounted copy = shared;
                copy.Release();
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(shared->RefCount(), 1);
    shared.Release();
    EXPECT_EQ(g_alive, 0);
}

TEST(Memory, TheWorkBufferIsOneMebibyteRoundedToItsAlignment)
{
    PTypedRefObject<cmlib::CMemory> plain(new cmlib::CMemory);
    ASSERT_EQ(plain->Allocate(), S_OK);
    EXPECT_EQ(plain->Size(), 1048576u);
    EXPECT_EQ(plain->Capacity(), 1048576u);
    const BYTE* kept = plain->Buffer();
    // A second Allocate keeps the buffer, so pointers into it stay valid.
    ASSERT_EQ(plain->Allocate(), S_OK);
    EXPECT_EQ(plain->Buffer(), kept) << "large enough already";

    cmlib::CMemory aligned;
    aligned.SetAlignment(4097);
    ASSERT_EQ(aligned.Allocate(), S_OK);
    // The capacity is rounded up to whole alignment units, 256 * 4097 = 1048832 bytes, while the
    // size stays at 1048576.
    EXPECT_EQ(aligned.Capacity(), 256u * 4097u);
    EXPECT_EQ(aligned.Size(), 1048576u);
    aligned.AddRef(); // held on the stack: never deleted by a count
}

} // namespace
