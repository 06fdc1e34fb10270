/*
 * Tests the window helpers against real windows and threads: clamping a rectangle, centring,
 * taking the foreground and naming a thread. The expected numbers assume a work area of 1920 by
 * 1080 starting at 0,0. Where a second thread takes part, promises fix the order of steps between
 * it and the test.
 */
#include "serverlink/engine/WindowUtils.h"

#include "platform/kernel/Threads.h"
#include "platform/ui/Windows.h"
#include "platform/ui/SystemParameters.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <future>
#include <string>
#include <thread>

namespace {

class PlainWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        WNDCLASSW wc;
        wc.lpfnWndProc = &DefWindowProcW;
        wc.lpszClassName = kClass;
        RegisterClassW(&wc);
    }
    // Windows refuses to unregister a class that still has windows, so each test destroys its own
    // before it ends.
    void TearDown() override { UnregisterClassW(kClass, nullptr); }

    static HWND Create(RECT r)
    {
        // The rectangle holds edges while the call wants a size, so 10 to 311 becomes a width of
        // 301.
        return CreateWindowExW(0, kClass, u"", WS_OVERLAPPED | WS_VISIBLE, r.left, r.top, r.right - r.left,
            r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
    }
    static constexpr const char16_t* kClass = u"Serverlink.Test.Plain";
};

TEST(ClampRectToMonitor, ShrinksAndMovesIntoTheWorkArea)
{
    struct Case {
        RECT in;
        RECT out;
    };
    // A rectangle that fits keeps its size and only moves: the second is 200 by 200, so its right
    // edge goes from 2000 to 1920 and its left from 1800 to 1720. The fourth, 3000 by 2000, is
    // larger than the area and shrinks to fill it.
    const Case cases[] = {
        { { 100, 100, 500, 400 }, { 100, 100, 500, 400 } },
        { { 1800, 1000, 2000, 1200 }, { 1720, 880, 1920, 1080 } },
        { { -300, -50, -100, 50 }, { 0, 0, 200, 100 } },
        { { 10, 20, 3010, 2020 }, { 0, 0, 1920, 1080 } },
        { { 5000, 5000, 5100, 5100 }, { 1820, 980, 1920, 1080 } }, // off every monitor: the nearest
    };
    for (Case c : cases) {
        RECT r = c.in;
        ClampRectToMonitor(&r);
        EXPECT_EQ(r, c.out) << c.in.left << "," << c.in.top << "," << c.in.right << "," << c.in.bottom;
    }
}

TEST_F(PlainWindows, CentresOnTheWorkAreaKeepingItsSize)
{
    const HWND window = Create(RECT { 10, 10, 311, 211 });
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(CenterWindowOnWorkArea(window));
    RECT r;
    ASSERT_TRUE(GetWindowRect(window, &r));
    EXPECT_EQ(r, (RECT { 809, 439, 1110, 640 })) << "(1920 - 301) / 2 and (1080 - 201) / 2, rounded down";
    DestroyWindow(window);
}

TEST_F(PlainWindows, ForcesAnotherThreadsWindowToTheForeground)
{
    const HWND mine = Create(RECT { 0, 0, 100, 100 });
    const HWND second = Create(RECT { 0, 0, 100, 100 });
    ASSERT_NE(mine, nullptr);
    SetForegroundWindow(mine);
    ASSERT_EQ(GetForegroundWindow(), mine);
    EXPECT_TRUE(ForceForegroundWindow(second)) << "a window of the same thread";
    EXPECT_EQ(GetForegroundWindow(), second);

    std::promise<HWND> made;
    std::promise<void> done;
    // A window belongs to the thread that creates it and only that thread may destroy it, so this
    // one makes the window, hands over its handle and stays alive until the checks are done.
    std::thread other([&] {
        const HWND theirs = Create(RECT { 0, 0, 100, 100 });
        made.set_value(theirs);
        done.get_future().wait();
        DestroyWindow(theirs);
    });
    const HWND theirs = made.get_future().get();
    ASSERT_NE(theirs, nullptr);
    EXPECT_TRUE(ForceForegroundWindow(theirs));
    EXPECT_EQ(GetForegroundWindow(), theirs);
    DWORD timeout = 0;
    SystemParametersInfoW(SPI_GETFOREGROUNDLOCKTIMEOUT, 0, &timeout, 0);
    EXPECT_EQ(timeout, 200000u) << "the lock time-out is put back";
    done.set_value();
    other.join();

    DestroyWindow(second);
    DestroyWindow(mine);
    // A handle that names no window must be reported as a failure.
    EXPECT_FALSE(ForceForegroundWindow(reinterpret_cast<HWND>(std::uintptr_t { 0x7FFF0001 })));
}

TEST(SetThreadNameForDebugger, NamesThreadsOfThisProcess)
{
    std::promise<DWORD> started;
    std::promise<void> named;
    std::string seen;
    // The worker sends its ID, then waits, so it reads its name only after the name was set. The
    // join below makes seen readable without a lock.
    std::thread worker([&] {
        started.set_value(GetCurrentThreadId());
        named.get_future().wait();
        char name[32] {};
        pthread_getname_np(pthread_self(), name, sizeof(name));
        seen = name;
    });
    SetThreadNameForDebugger(started.get_future().get(), "SanBGTask");
    named.set_value();
    worker.join();
    EXPECT_EQ(seen, "SanBGTask");
    SetThreadNameForDebugger(static_cast<DWORD>(-1), nullptr); // nothing to name it with
}

} // namespace
