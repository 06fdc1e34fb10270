/*
 * Exercises CSharedMem, a named block of shared memory with its own lock, from one thread, from
 * two threads and from two or more processes. Work done in a child made by ForkChild comes back as
 * an exit code through JoinChild, because a failed expectation inside the child would not reach
 * the parent's result. Where the order between processes matters, a CPipe signal tells the parent
 * that the child has reached a given step. The cases run from creating and opening a block,
 * through locking and the death of a holder, to refused opens, private blocks and the memory
 * operations.
 */
#include "serverlink/engine/SharedMem.h"

#include "platform/base/WinError.h"
#include "platform/kernel/Events.h"
#include "platform/kernel/FileMapping.h"
#include "platform/kernel/Handles.h"
#include "platform/kernel/Mutexes.h"
#include "platform/kernel/Threads.h"
#include "platform/kernel/Waits.h"
#include "platform/testing/ChildProcess.h"
#include "platform/testing/IsolatedRuntime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include <signal.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// googletest builds a new fixture object for each test, so each test runs with a CIsolatedRuntime
// of its own.
class SharedMemTest : public ::testing::Test {
protected:
    CIsolatedRuntime m_runtime;
};

// The index counts LONGs of four bytes, not bytes: index 4 is byte 16 of the block's data.
LONG* DataLong(CSharedMem& block, std::size_t index) { return static_cast<LONG*>(block.GetData()) + index; }

TEST_F(SharedMemTest, SecondProcessOpensTheBlockTheFirstMade)
{
    CSharedMem first(u"ORVANE_KAVEL_Q7SELECT_APPNAME", 256, 0);
    ASSERT_NE(first.GetData(), nullptr);
    EXPECT_FALSE(first.AlreadyExisted());
    EXPECT_EQ(first.GetSize(), 256u);
    void* view = nullptr;
    EXPECT_NE(first.GetHandle(&view), nullptr);
    // The header fills the first 20 bytes of the view and the caller's data follows it, which is
    // why a mapping needs the data size plus 20.
    EXPECT_EQ(static_cast<BYTE*>(view) + 20, first.GetData());
    // 22 bytes are the ten UTF-16 units of the text and its terminator.
    std::memcpy(first.GetData(), u"Serverlink", 22);

    const pid_t child = ForkChild([] {
        CSharedMem second(u"ORVANE_KAVEL_Q7SELECT_APPNAME", 256, 0);
        // Each failure has its own exit code, so the parent's message shows which check failed: 1
        // for the open, 2 for the header, 3 for the data.
        if (!second.GetData() || !second.AlreadyExisted())
            return 1;
        void* view = nullptr;
        second.GetHandle(&view);
        const auto* header = static_cast<const SharedMemHeader*>(view);
        // A finished block whose lock nobody holds: ready is set, nobody waits, and the count
        // stands at its maximum of one.
        if (header->ready != 1 || header->spin != 0 || header->waiters != 0 || header->count != 1
            || header->maxCount != 1)
            return 2;
        return std::memcmp(second.GetData(), u"Serverlink", 22) == 0 ? 0 : 3;
    });
    EXPECT_EQ(JoinChild(child), 0);

    // The objects beside the mapping carry the block's name exactly.
    HANDLE lockEvent = OpenEventW(SYNCHRONIZE, FALSE, u"SHAREDMEM_EVENT_ORVANE_KAVEL_Q7SELECT_APPNAME");
    HANDLE notifyEvent = OpenEventW(SYNCHRONIZE, FALSE, u"SHAREDMEM_EVENT_NOTIFY_ORVANE_KAVEL_Q7SELECT_APPNAME");
    HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, u"SHAREDMEM_MUTEX_ORVANE_KAVEL_Q7SELECT_APPNAME");
    ASSERT_NE(lockEvent, nullptr);
    ASSERT_NE(notifyEvent, nullptr);
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(WaitForSingleObject(notifyEvent, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(first.Notify());
    // Manual reset: it stays signalled for every waiter.
    EXPECT_EQ(WaitForSingleObject(notifyEvent, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(notifyEvent, 0), WAIT_OBJECT_0);
    // Notify signals only the notify event; the event that belongs to the lock stays unsignalled.
    EXPECT_EQ(WaitForSingleObject(lockEvent, 0), WAIT_TIMEOUT);
    CloseHandle(lockEvent);
    CloseHandle(notifyEvent);
    CloseHandle(mutex);
}

TEST_F(SharedMemTest, LockIsExclusiveAcrossProcesses)
{
    CSharedMem block(u"DownloadRequest", 1120, 0);
    // Taken before the fork, so the child is certain to find the lock held.
    ASSERT_EQ(block.Lock(), S_OK);
    CPipe opened;
    const pid_t child = ForkChild([&opened] {
        CSharedMem other(u"DownloadRequest", 1120, 0);
        // Sent after the open but before Lock, so the parent's pause below covers the time in
        // which the child asks for the lock.
        opened.Signal();
        if (other.Lock() != S_OK)
            return 1;
        *DataLong(other, 0) = 1;
        return other.Unlock() ? 0 : 2;
    });
    ASSERT_TRUE(opened.Wait(5000));
    // Gives the child time to get in wrongly. It writes 1 only under the lock, so a 0 after the
    // pause means that it is still waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(*DataLong(block, 0), 0) << "the other process took a held lock";
    EXPECT_TRUE(block.Unlock());
    // The child must have ended before the data is read again, or its write might not have
    // happened yet.
    EXPECT_EQ(JoinChild(child), 0);
    EXPECT_EQ(*DataLong(block, 0), 1);
}

TEST_F(SharedMemTest, LockIsExclusiveBetweenThreadsAndNotRecursive)
{
    CSharedMem block(u"Threads", 16, 0);
    CSharedMem sameBlock(u"Threads", 16, 0);
    ASSERT_TRUE(sameBlock.AlreadyExisted());
    ASSERT_EQ(block.Lock(), S_OK);
    // The holder asking again, through either object, fails at once.
    EXPECT_EQ(block.Lock(), E_FAIL);
    EXPECT_EQ(sameBlock.Lock(), E_FAIL);

    std::atomic<bool> taken { false };
    std::atomic<bool> othersUnlockRefused { false };
    std::thread other([&] {
        // This thread does not hold the lock, so its Unlock has to fail and leave the main
        // thread's lock in place.
        othersUnlockRefused = !sameBlock.Unlock();
        if (sameBlock.Lock() == S_OK) {
            taken = true;
            sameBlock.Unlock();
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(taken);
    EXPECT_TRUE(block.Unlock());
    // The other thread gives the lock back before it ends, so after the join the Lock below finds
    // it free.
    other.join();
    EXPECT_TRUE(taken);
    EXPECT_TRUE(othersUnlockRefused);
    // One Lock, two Unlocks: the second has nothing to give back.
    ASSERT_EQ(block.Lock(), S_OK);
    EXPECT_TRUE(block.Unlock());
    EXPECT_FALSE(block.Unlock());
}

TEST_F(SharedMemTest, HolderKilledWhileLockedLeavesTheLockToTheNext)
{
    CPipe locked;
    const pid_t holder = ForkChild([&locked] {
        CSharedMem block(u"Held", 64, 0);
        if (block.Lock() != S_OK)
            return 1;
        locked.Signal();
        // Keeps the child alive with the lock held until SIGKILL ends it, so neither Unlock nor a
        // destructor runs.
        pause();
        return 0;
    });
    ASSERT_TRUE(locked.Wait(5000));
    // Opened before the kill so that the block outlives its holder. Otherwise the last handle
    // could go with the child, and the next process would get a new block with a fresh lock.
    CSharedMem block(u"Held", 64, 0);
    ASSERT_TRUE(block.AlreadyExisted());
    kill(holder, SIGKILL);
    // Death by signal is reported as 128 plus the signal number, here 128 + 9 = 137.
    EXPECT_EQ(JoinChild(holder), 128 + SIGKILL);
    const pid_t next = ForkChild([] {
        CSharedMem block(u"Held", 64, 0);
        return block.Lock() == S_OK && block.Unlock() ? 0 : 1;
    });
    EXPECT_EQ(JoinChild(next), 0);
}

TEST_F(SharedMemTest, BlocksThatCannotBeOpenedWholeAreRefused)
{
    // Another process made the block, smaller than this side's data + 20.
    CPipe made;
    CPipe done;
    const pid_t maker = ForkChild([&] {
        CSharedMem small(u"Small", 16, 0);
        // A block whose creator never finished its header.
        HANDLE halfMade = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 20 + 64, u"Half");
        if (!small.GetData() || !halfMade)
            return 1;
        made.Signal();
        // Keeps both mappings open while the parent tries to open them.
        return done.Wait(20000) ? 0 : 2;
    });
    ASSERT_TRUE(made.Wait(5000));

    // The maker asked for 16 + 20 = 36 bytes, while this open needs 256 + 20 = 276.
    CSharedMem larger(u"Small", 256, 0);
    EXPECT_EQ(larger.GetData(), nullptr);
    CSharedMem same(u"Small", 16, 0);
    EXPECT_NE(same.GetData(), nullptr);
    EXPECT_TRUE(same.AlreadyExisted());

    const auto start = Clock::now();
    // New mapping memory is zero, so ready is never set here and the constructor gives up after
    // its wait.
    CSharedMem half(u"Half", 64, 0);
    const auto waited = Clock::now() - start;
    EXPECT_EQ(half.GetData(), nullptr);
    EXPECT_FALSE(half.Create());
    EXPECT_GE(waited, std::chrono::milliseconds(CSharedMem::kReadyWaitMs - 100));
    EXPECT_LT(waited, std::chrono::milliseconds(CSharedMem::kReadyWaitMs + 2000));
    done.Signal();
    EXPECT_EQ(JoinChild(maker), 0);
}

TEST_F(SharedMemTest, NamesLongerThanTheFieldAreRefusedNotCut)
{
    // 127 characters are still accepted; one more is refused, not shortened to a name that another
    // block may have.
    const std::u16string longest(127, u'n');
    const std::u16string tooLong = longest + u'x';
    CSharedMem fits(longest.c_str(), 8, 0);
    EXPECT_NE(fits.GetData(), nullptr);
    CSharedMem cut(tooLong.c_str(), 8, 0);
    EXPECT_EQ(cut.GetData(), nullptr);
    EXPECT_FALSE(cut.AlreadyExisted()) << "the long name reached the block of its first 127 characters";
    // A refused CreateNamed still closes the block the object had, so no data is left afterwards.
    EXPECT_FALSE(fits.CreateNamed(tooLong.c_str(), 8, 0));
    EXPECT_EQ(fits.GetData(), nullptr);
}

TEST_F(SharedMemTest, CreateNamedClosesTheOldBlockAndEmptyNamesArePrivate)
{
    CSharedMem block(u"First", 32, 0);
    ASSERT_NE(block.GetData(), nullptr);
    ASSERT_EQ(block.Lock(), S_OK);
    // Called with the lock of the old block still held.
    ASSERT_TRUE(block.CreateNamed(u"Second", 48, 0));
    EXPECT_EQ(block.GetSize(), 48u);
    SetLastError(0);
    EXPECT_EQ(OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, u"First"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // The old block's lock went with it.
    CSharedMem first(u"First", 32, 0);
    EXPECT_FALSE(first.AlreadyExisted());
    EXPECT_EQ(first.Lock(), S_OK);
    EXPECT_TRUE(first.Unlock());

    CSharedMem one(u"", 16, 0);
    CSharedMem two(nullptr, 16, 0);
    ASSERT_NE(one.GetData(), nullptr);
    ASSERT_NE(two.GetData(), nullptr);
    EXPECT_FALSE(two.AlreadyExisted());
    *DataLong(one, 0) = 5;
    // Still zero, because the 5 was written to a separate block.
    EXPECT_EQ(*DataLong(two, 0), 0);
    EXPECT_EQ(one.Lock(), S_OK);
    EXPECT_EQ(two.Lock(), S_OK) << "private blocks share no lock";
    EXPECT_TRUE(one.Unlock());
    EXPECT_TRUE(two.Unlock());
}

TEST_F(SharedMemTest, MemoryOperationsRunUnderTheLock)
{
    CSharedMem block(u"Ops", 64, 0);
    BYTE* data = static_cast<BYTE*>(block.GetData());
    ASSERT_NE(data, nullptr);
    block.Fill(data, 0x5A, 8);
    EXPECT_EQ(block.ReadByte(data + 7), 0x5A);
    EXPECT_EQ(block.ExchangeByte(data + 7, 0x11), 0x5A);
    EXPECT_EQ(data[7], 0x11);
    // Bytes 16 to 19, beyond the eight bytes filled above, so the first exchange finds 0.
    LONG* value = DataLong(block, 4);
    EXPECT_EQ(block.ExchangeLong(value, 0x7FFFFFFF), 0);
    // Returns the value before the addition; the sum wraps from 0x7FFFFFFF to 0x80000000.
    EXPECT_EQ(block.ExchangeAddLong(value, 1), 0x7FFFFFFF);
    EXPECT_EQ(block.ReadLong(value), static_cast<LONG>(0x80000000u));
    const char text[] = "written";
    char back[sizeof text] {};
    block.Write(data + 32, text, sizeof text);
    block.Read(data + 32, back, sizeof back);
    EXPECT_STREQ(back, text);
    // A holder's own operations run under its lock and leave it held.
    ASSERT_EQ(block.Lock(), S_OK);
    // If Fill gave up the holder's lock, the first Unlock below would fail; if it took the lock
    // twice, the second would succeed.
    block.Fill(data, 0, 4);
    EXPECT_TRUE(block.Unlock());
    EXPECT_FALSE(block.Unlock());
}

} // namespace
