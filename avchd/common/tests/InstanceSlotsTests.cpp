/*
 * Exercises how an instance claims a slot, counts unused cores, grows its own share and answers
 * window messages, using a real named lock, the slot table and real windows. Each test starts with
 * the lock held by the fixture, puts the limits into globals and calls ClaimInstanceSlot to work
 * out the totals. Tests that need an own window go on through TakeOwnSlot, which writes the table
 * entry and lets go of the lock. All this state is global, so tests that loop over cases clear
 * windows and entries between them.
 */
#include "avchd/common/InstanceSlots.h"

#include "platform/kernel/Mutexes.h"
#include "platform/kernel/Threads.h"
#include "platform/kernel/Waits.h"
#include "platform/testing/IsolatedRuntime.h"
#include "platform/ui/AnsiWindows.h"
#include "platform/ui/Windows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include <unistd.h>

namespace {

int g_coresSeen = 0;
void NoteCores(int cores) { g_coresSeen = cores; }
int g_retileSeen = 0;
void NoteRetile(int count) { g_retileSeen = count; }

int OnlineCores() { return static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN)); }

// The budget state of one process, on a runtime of the test's own, with
// the slots of other instances stood for by windows of this process.
class InstanceSlotsTest : public testing::Test {
protected:
    void SetUp() override
    {
        ResetInstanceSlots();
        g_instanceRole = InstanceRole::Converter;
        g_pfnCoresChanged = &NoteCores;
        g_pfnRetile = &NoteRetile;
        g_coresSeen = 0;
        g_retileSeen = 0;
        ASSERT_TRUE(CreateInstanceLock());
        // Taken here and kept into the test body, because the claim is made under the lock;
        // TakeOwnSlot is where a test lets go of it.
        ASSERT_TRUE(TakeInstanceLock(INFINITE));
        ASSERT_TRUE(OpenSlotTable());
        ASSERT_NE(RegisterInstanceClass(nullptr), 0);
    }
    void TearDown() override
    {
        // Windows go before the class: UnregisterClassW fails while a window of the class still
        // exists.
        for (const auto& [slot, window] : m_others)
            DestroyWindow(window);
        if (g_hInstanceWindow != nullptr)
            DestroyWindow(g_hInstanceWindow);
        UnregisterClassW(u"TRANDEL", nullptr);
        ReleaseInstanceLock();
        CloseSlotTable();
        CloseInstanceLock();
        g_pfnCoresChanged = nullptr;
        g_pfnRetile = nullptr;
        g_nNumOfCPU = g_nLimOfCPU = g_nLimOfCore = 0;
    }

    // Another instance holding `slot` with `cores` in the table.
    void TakenBy(int slot, LONG cores)
    {
        // Class name and numbered title together mark a slot as live; a table entry alone does
        // not. Call this once per slot, since m_others keeps one window for each number.
        char title[32];
        std::snprintf(title, sizeof title, "TRANDEL.%d", slot);
        const HWND window = CreateWindowExA(WS_EX_TOOLWINDOW, "TRANDEL", title, WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
            nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        m_others[slot] = window;
        g_pSlotTable->entries[slot] = cores;
    }
    // An instance that died holding `slot`: its count stayed, its window went.
    void LeftBy(int slot, LONG cores) { g_pSlotTable->entries[slot] = cores; }
    // The own slot taken as the claim chose it (the class is the fixture's).
    void TakeOwnSlot(int cores)
    {
        // Needs a successful claim first: with g_nOwnSlot at -1 the write below would fall before
        // the table's first entry.
        g_nOwnCores = cores;
        ASSERT_EQ(CreateInstanceWindow(nullptr, SW_HIDE), 1);
        g_pSlotTable->entries[g_nOwnSlot] = cores;
        // Other threads can take the lock from here on, which the busy-lock test depends on.
        ReleaseInstanceLock();
    }

    CIsolatedRuntime m_runtime;
    std::map<int, HWND> m_others;
};

} // namespace

TEST_F(InstanceSlotsTest, ClaimsTheLowestFreeSlotWithinTheBudget)
{
    // With 8 cores and slots 0 and 2 holding 2 and 3, 8 - 2 - 3 = 3 cores and 6 - 2 = 4 slots are
    // free, and the claimant counts itself as the third window. With no slot to claim, own is -1
    // and windows counts the others alone. The result is 1 only when a slot and a core are both
    // free.
    struct Case {
        const char* what;
        int numOfCpu, limOfCpu, limOfCore;
        std::vector<std::pair<int, LONG>> taken; // slot, table entry
        int total, slots, limit, own, windows, freeCores, freeSlots, result;
    };
    // Cases that pass 0 or less depend on the machine, so their expected values use the same cap:
    // 4 online cores give 4, 4, 4, while 32 give 16, 6, 6.
    const int n = std::min(OnlineCores(), 16);
    const std::vector<Case> cases {
        { "nobody else", 4, 0, 0, {}, 4, 4, 4, 0, 1, 4, 4, 1 },
        { "slot 0 taken", 4, 0, 0, { { 0, 2 } }, 4, 4, 4, 1, 2, 2, 3, 1 },
        { "a taken slot with entry 0 counts one core", 4, 0, 0, { { 0, 0 } }, 4, 4, 4, 1, 2, 3, 3, 1 },
        { "every slot taken, cores left", 4, 2, 0, { { 0, 1 }, { 1, 1 } }, 4, 2, 4, -1, 2, 2, 0, 0 },
        { "a free slot, no core", 2, 0, 0, { { 0, 2 } }, 2, 2, 2, 1, 2, 0, 1, 0 },
        { "a gap is taken first", 8, 0, 0, { { 0, 2 }, { 2, 3 } }, 8, 6, 6, 1, 3, 3, 4, 1 },
        { "LimOfCPU above the cores", 4, 10, 0, {}, 4, 4, 4, 0, 1, 4, 4, 1 },
        { "no more than 16 cores", 20, 0, 0, {}, 16, 6, 6, 0, 1, 16, 6, 1 },
        { "a converter beside a previewer", 4, 0, 0, { { 0, 3 } }, 4, 4, 4, 1, 2, 1, 3, 1 },
        { "the per-instance limit", 4, 0, 2, {}, 4, 4, 2, 0, 1, 4, 4, 1 },
        { "0 means the system's cores and 6", 0, 0, 0, {}, n, std::min(6, n), std::min(6, n), 0, 1, n, std::min(6, n), 1 },
        { "negative limits count as 0", -1, -3, -2, {}, n, std::min(6, n), std::min(6, n), 0, 1, n, std::min(6, n), 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_nNumOfCPU = c.numOfCpu;
        g_nLimOfCPU = c.limOfCpu;
        g_nLimOfCore = c.limOfCore;
        for (const auto& [slot, cores] : c.taken)
            TakenBy(slot, cores);
        const LONG before = g_pSlotTable->entries[15];
        EXPECT_EQ(ClaimInstanceSlot(), c.result);
        EXPECT_EQ(g_nTotalCores, c.total);
        EXPECT_EQ(g_nSlotCount, c.slots);
        EXPECT_EQ(g_nCoreLimit, c.limit);
        EXPECT_EQ(g_nOwnSlot, c.own);
        EXPECT_EQ(g_nWindowCount, c.windows);
        EXPECT_EQ(g_nFreeCores, c.freeCores);
        EXPECT_EQ(g_nFreeSlots, c.freeSlots);
        for (int slot = 0; slot < kMaxInstanceSlots; ++slot)
            EXPECT_EQ(g_hSlotWindows[slot], m_others.count(slot) ? m_others[slot] : nullptr) << slot;
        EXPECT_EQ(g_pSlotTable->entries[15], before);
        for (const auto& [slot, window] : m_others) {
            DestroyWindow(window);
            g_pSlotTable->entries[slot] = 0;
        }
        m_others.clear();
    }
}

// Only the slots whose window exists count: a killed instance gives its
// cores back at once; a live slot with entry 0 counts nothing here.
TEST_F(InstanceSlotsTest, UnusedCoresCountsTheLiveSlotsOnly)
{
    g_nNumOfCPU = 8;
    g_nLimOfCPU = 4;
    ASSERT_EQ(ClaimInstanceSlot(), 1);
    EXPECT_EQ(UnusedCores(), 8);
    TakenBy(0, 2);
    LeftBy(1, 3);
    TakenBy(2, 0);
    LeftBy(5, 4); // beyond S
    // 8 - 2 for slot 0 and nothing for slot 2; slot 1 has an entry but no window, and slot 5 lies
    // outside the four slots counted.
    EXPECT_EQ(UnusedCores(), 6);
    TakenBy(3, 7);
    // The result is not cut off at 0: 2 + 0 + 7 cores are held against a total of 8.
    EXPECT_EQ(UnusedCores(), -1);
}

// The expected K is min(K + unused, L), where the own cores already count as used. In the first
// case 8 - 2 - 3 = 3 are unused, so 2 grows to 5. In the third the dead slot's 3 are ignored, 8 -
// 2 - 2 = 4 are unused, and 2 + 4 reaches the limit of 6.
TEST_F(InstanceSlotsTest, RebalancingTakesOverWhatOthersGaveBackUpToTheLimit)
{
    struct Case {
        const char* what;
        int numOfCpu, limOfCore, cores;
        std::vector<std::pair<int, LONG>> live, dead;
        int grew, after;
    };
    const std::vector<Case> cases {
        { "cores given back", 8, 6, 2, { { 1, 3 } }, {}, 1, 5 },
        { "no more than L", 8, 3, 2, {}, {}, 1, 3 },
        { "a dead instance's cores", 8, 6, 2, { { 1, 2 } }, { { 2, 3 } }, 1, 6 },
        { "nothing unused", 4, 6, 1, { { 1, 3 } }, {}, 0, 1 },
        { "K already L", 8, 2, 2, {}, {}, 0, 2 },
        { "K already T", 4, 6, 4, {}, {}, 0, 4 },
        { "one core in all", 1, 6, 1, {}, {}, 0, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_nNumOfCPU = c.numOfCpu;
        g_nLimOfCore = c.limOfCore;
        ASSERT_TRUE(TakeInstanceLock(INFINITE));
        ASSERT_EQ(ClaimInstanceSlot(), 1);
        ASSERT_EQ(g_nOwnSlot, 0);
        TakeOwnSlot(c.cores);
        for (const auto& [slot, cores] : c.live)
            TakenBy(slot, cores);
        for (const auto& [slot, cores] : c.dead)
            LeftBy(slot, cores);
        g_coresSeen = 0;
        EXPECT_EQ(RebalanceInstanceCores(), c.grew);
        EXPECT_EQ(g_nOwnCores, c.after);
        EXPECT_EQ(g_pSlotTable->entries[0], c.after);
        EXPECT_EQ(g_coresSeen, c.grew ? c.after : 0);
        DestroyWindow(g_hInstanceWindow);
        g_hInstanceWindow = nullptr;
        for (const auto& [slot, window] : m_others)
            DestroyWindow(window);
        m_others.clear();
        // Dead entries have no window in m_others, so the loop above cannot find them and the
        // whole table is wiped.
        std::fill(std::begin(g_pSlotTable->entries), std::end(g_pSlotTable->entries), 0);
    }
}

// Another holder keeps the lock past the second: the cores stay for the
// next file and nothing is written.
TEST_F(InstanceSlotsTest, RebalancingIsSkippedWhileTheLockStaysBusy)
{
    g_nNumOfCPU = 8;
    ASSERT_EQ(ClaimInstanceSlot(), 1);
    TakeOwnSlot(2);
    std::mutex lock;
    std::condition_variable changed;
    bool held = false;
    bool done = false;
    // A mutex belongs to a thread, and its owner can take it again at once, so only a second
    // thread can make the rebalance wait. That thread must also release it.
    std::thread holder([&] {
        const HANDLE mutex = CreateMutexA(nullptr, FALSE, kInstanceLockName);
        WaitForSingleObject(mutex, INFINITE);
        {
            std::lock_guard guard(lock);
            held = true;
        }
        changed.notify_all();
        std::unique_lock guard(lock);
        changed.wait(guard, [&] { return done; });
        ReleaseMutex(mutex);
        CloseHandle(mutex);
    });
    {
        std::unique_lock guard(lock);
        changed.wait(guard, [&] { return held; });
    }
    const auto start = std::chrono::steady_clock::now();
    // Only EXPECT is used until the join: an ASSERT would return with the thread still joinable,
    // and its destructor would then end the whole program.
    EXPECT_FALSE(RebalanceInstanceCores());
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(990));
    EXPECT_EQ(g_nOwnCores, 2);
    EXPECT_EQ(g_pSlotTable->entries[0], 2);
    {
        std::lock_guard guard(lock);
        done = true;
    }
    changed.notify_all();
    // After the join the lock has been released, so the second try grows K to min(2 + 6, 6) = 6.
    holder.join();
    EXPECT_TRUE(RebalanceInstanceCores());
    EXPECT_EQ(g_nOwnCores, 6);
}

// The own window carries the slot in its title and stays off the task bar;
// a converter takes a retile's window count, a previewer ignores it; the
// end of the run gives the cores back and the quit message ends the loop.
TEST_F(InstanceSlotsTest, TheInstanceWindowAnswersTheProtocolsMessages)
{
    g_nNumOfCPU = 4;
    TakenBy(0, 1);
    ASSERT_EQ(ClaimInstanceSlot(), 1);
    EXPECT_EQ(g_nOwnSlot, 1);
    // Slot 0 holds 1 of the 4 cores, so this is min(3, 4) = 3.
    TakeOwnSlot(std::min(g_nFreeCores, g_nCoreLimit));
    EXPECT_EQ(FindWindowA("TRANDEL", "TRANDEL.1"), g_hInstanceWindow);
    EXPECT_EQ(GetWindowLongW(g_hInstanceWindow, GWL_EXSTYLE) & WS_EX_TOOLWINDOW, static_cast<LONG>(WS_EX_TOOLWINDOW));
    EXPECT_EQ(g_pSlotTable->entries[1], 3);

    PostMessageA(g_hInstanceWindow, WM_APP_RETILE, 0, 3);
    MSG msg {};
    ASSERT_TRUE(PeekMessageA(&msg, g_hInstanceWindow, WM_APP_RETILE, WM_APP_RETILE, PM_REMOVE));
    DispatchMessageA(&msg);
    EXPECT_EQ(g_retileSeen, 3);
    EXPECT_EQ(g_nWindowCount, 3);
    // The role is switched with the window already made, so the window procedure has to read it as
    // each message arrives.
    g_instanceRole = InstanceRole::Previewer;
    g_retileSeen = 0;
    EXPECT_EQ(SendMessageA(g_hInstanceWindow, WM_APP_RETILE, 0, 9), 0);
    EXPECT_EQ(g_retileSeen, 0);
    EXPECT_EQ(g_nWindowCount, 3);

    GiveBackInstanceCores();
    EXPECT_EQ(g_pSlotTable->entries[1], 0);
    PostMessageA(g_hInstanceWindow, WM_APP_QUIT, 0, 0);
    // GetMessageA returns 0 for WM_QUIT but -1 on an error, and both end the loop; the check after
    // it tells them apart.
    while (GetMessageA(&msg, nullptr, 0, 0) > 0)
        DispatchMessageA(&msg);
    EXPECT_EQ(msg.message, WM_QUIT);
}

TEST_F(InstanceSlotsTest, AClassOrWindowThatCannotBeMadeLeavesTheSlotFree)
{
    g_nNumOfCPU = 4;
    ASSERT_EQ(ClaimInstanceSlot(), 1);
    // The class is registered already (by the fixture): a second
    // registration fails, and the table stays unwritten.
    EXPECT_FALSE(TakeInstanceSlot(nullptr, SW_HIDE));
    EXPECT_EQ(g_pSlotTable->entries[0], 0);
    EXPECT_EQ(FindWindowA("TRANDEL", "TRANDEL.0"), nullptr);
}
