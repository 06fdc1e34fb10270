/*
 * Tests the parts of the windowing layer that belong to no single window: finding and listing
 * monitors, system parameters, attaching the input of threads, and the invalid argument exception.
 * Monitor tests look up a rectangle, take the handle and ask it for its details, first on the
 * default display and then on a set layout of two. The layout and the foreground lock timeout are
 * shared by the whole process, so the tests that change them put them back at the end.
 */
#include "platform/ui/CException.h"
#include "platform/ui/Focus.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Monitors.h"
#include "platform/ui/SystemParameters.h"

#include "platform/base/WinError.h"
#include "platform/kernel/Threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

// Looks up rectangles on a single 1920 by 1080 screen. Right and bottom edges lie outside a
// rectangle, so one that starts at x = 1920 misses the screen and is found only with a flag that
// asks for a fallback.
TEST(Monitors, OneMonitorTheRectanglesFindOrMiss)
{
    struct Case {
        RECT rect;
        DWORD flags;
        bool found;
    };
    const Case cases[] = {
        { { 100, 100, 300, 300 }, MONITOR_DEFAULTTONULL, true },
        { { -50, -50, 10, 10 }, MONITOR_DEFAULTTONULL, true },      // overlaps the corner
        { { 1920, 0, 2100, 200 }, MONITOR_DEFAULTTONULL, false },   // just right of the screen
        { { 1920, 0, 2100, 200 }, MONITOR_DEFAULTTONEAREST, true },
        { { -500, -500, -100, -100 }, MONITOR_DEFAULTTOPRIMARY, true },
        { { 500, 500, 500, 500 }, MONITOR_DEFAULTTONULL, true },    // an empty rectangle by its corner
        { { 1920, 1080, 1920, 1080 }, MONITOR_DEFAULTTONULL, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rect.left << "," << c.rect.top << "," << c.rect.right << ","
                                        << c.rect.bottom << " flags " << c.flags);
        const HMONITOR monitor = MonitorFromRect(&c.rect, c.flags);
        EXPECT_EQ(monitor != nullptr, c.found);
        if (monitor == nullptr)
            continue;
        MONITORINFO info;
        ASSERT_TRUE(GetMonitorInfoW(monitor, &info));
        // The extra parentheses keep the macro from splitting its arguments at the commas inside
        // the braces.
        EXPECT_EQ(info.rcMonitor, (RECT { 0, 0, 1920, 1080 }));
        EXPECT_EQ(info.rcWork, (RECT { 0, 0, 1920, 1080 }));
        EXPECT_EQ(info.dwFlags, MONITORINFOF_PRIMARY);
    }

    const RECT inside { 0, 0, 10, 10 };
    MONITORINFO info;
    // A size smaller than the structure must be refused even though the monitor handle is good.
    info.cbSize = 12;
    EXPECT_FALSE(GetMonitorInfoW(MonitorFromRect(&inside, 0), &info));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    MONITORINFO good;
    // Here the structure is left as declared, as in the successful queries above, so the handle
    // alone causes the failure.
    EXPECT_FALSE(GetMonitorInfoW(reinterpret_cast<HMONITOR>(std::uintptr_t { 0x1234 }), &good));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_MONITOR_HANDLE);
}

// Lists and searches a layout with negative coordinates. The handles collected at the start serve
// as the expected answers for the rest of the test.
TEST(Monitors, ASetLayoutOfTwoIsEnumeratedAndSearched)
{
    // The primary on the right, a second one left of it and lower, with a bar
    // along its bottom.
    SetMonitorLayout({ { { 0, 0, 1280, 1024 }, { 0, 0, 1280, 1024 } },
        { { -1280, 200, 0, 1224 }, { -1280, 200, 0, 1184 } } });
    struct Seen {
        std::vector<HMONITOR> monitors;
        std::vector<RECT> rects;
    } seen;
    const auto collect = [](HMONITOR monitor, HDC, RECT* rect, LPARAM data) -> BOOL {
        // The callback captures nothing, so that it converts to a plain function pointer; its
        // results travel through the LPARAM instead.
        auto* s = reinterpret_cast<Seen*>(data);
        s->monitors.push_back(monitor);
        // The rectangle is copied because its pointer is only good during the callback.
        s->rects.push_back(*rect);
        return TRUE;
    };
    ASSERT_TRUE(EnumDisplayMonitors(nullptr, nullptr, collect, reinterpret_cast<LPARAM>(&seen)));
    ASSERT_EQ(seen.monitors.size(), 2u);
    EXPECT_EQ(seen.rects[0], (RECT { 0, 0, 1280, 1024 }));
    EXPECT_EQ(seen.rects[1], (RECT { -1280, 200, 0, 1224 }));
    MONITORINFO info;
    ASSERT_TRUE(GetMonitorInfoW(seen.monitors[1], &info));
    EXPECT_EQ(info.rcWork, (RECT { -1280, 200, 0, 1184 }));
    EXPECT_EQ(info.dwFlags, 0u);
    ASSERT_TRUE(GetMonitorInfoW(seen.monitors[0], &info));
    EXPECT_EQ(info.dwFlags, MONITORINFOF_PRIMARY);

    // A clipping rectangle gives each monitor's part of it, and leaves out
    // the monitors it misses.
    Seen clipped;
    const RECT clip { -100, 100, 100, 300 };
    ASSERT_TRUE(EnumDisplayMonitors(nullptr, &clip, collect, reinterpret_cast<LPARAM>(&clipped)));
    ASSERT_EQ(clipped.rects.size(), 2u);
    // The clip spans x from -100 to 100 and y from 100 to 300. The primary gets the half from x =
    // 0; the other starts at y = 200, so its part is shorter.
    EXPECT_EQ(clipped.rects[0], (RECT { 0, 100, 100, 300 }));
    EXPECT_EQ(clipped.rects[1], (RECT { -100, 200, 0, 300 }));
    Seen right;
    const RECT onlyRight { 10, 10, 20, 20 };
    ASSERT_TRUE(EnumDisplayMonitors(nullptr, &onlyRight, collect, reinterpret_cast<LPARAM>(&right)));
    EXPECT_EQ(right.monitors, std::vector<HMONITOR> { seen.monitors[0] });

    // A callback answering FALSE stops; a context is refused.
    int calls = 0;
    // Stopping early also makes the whole enumeration answer FALSE, so that result alone does not
    // mean an error.
    EXPECT_FALSE(EnumDisplayMonitors(nullptr, nullptr, [](HMONITOR, HDC, RECT*, LPARAM data) -> BOOL {
        ++*reinterpret_cast<int*>(data);
        return FALSE;
    }, reinterpret_cast<LPARAM>(&calls)));
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(EnumDisplayMonitors(reinterpret_cast<HDC>(std::uintptr_t { 0x10 }), nullptr, collect, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    struct Case {
        RECT rect;
        DWORD flags;
        int monitor; // index into seen.monitors, -1 for none
    };
    // In the first row 300 of the 400 columns lie left of x = 0, so the second monitor wins. The
    // rows ending at y = 150 miss it by 50, as it starts at 200; it is still the nearest, and only
    // the primary flag picks the other.
    const Case cases[] = {
        { { -300, 300, 100, 400 }, MONITOR_DEFAULTTONULL, 1 },    // more of it on the left one
        { { -100, 300, 300, 400 }, MONITOR_DEFAULTTONULL, 0 },
        { { -1280, 100, -1200, 150 }, MONITOR_DEFAULTTONULL, -1 }, // above the left one
        { { -1280, 100, -1200, 150 }, MONITOR_DEFAULTTONEAREST, 1 },
        { { -1280, 100, -1200, 150 }, MONITOR_DEFAULTTOPRIMARY, 0 },
        { { -5, 1100, -5, 1100 }, MONITOR_DEFAULTTONULL, 1 },     // an empty one by its corner
        { { 5000, 0, 5100, 10 }, MONITOR_DEFAULTTONEAREST, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rect.left << "," << c.rect.top << " flags " << c.flags);
        EXPECT_EQ(MonitorFromRect(&c.rect, c.flags), c.monitor < 0 ? nullptr : seen.monitors[c.monitor]);
    }

    // Back to the display's own: the second monitor's handle is gone.
    SetMonitorLayout({});
    // The empty layout restores the single display, which the tests for one monitor and for the
    // work area depend on.
    EXPECT_FALSE(GetMonitorInfoW(seen.monitors[1], &info));
    EXPECT_EQ(GetMonitorLayout().size(), 1u);
}

// Compares the work area with the primary monitor's, then changes the timeout and restores it.
TEST(SystemParameters, WorkAreaAndForegroundLockTimeout)
{
    RECT work;
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
    MONITORINFO info;
    const RECT anywhere { 0, 0, 1, 1 };
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromRect(&anywhere, MONITOR_DEFAULTTOPRIMARY), &info));
    EXPECT_EQ(work, info.rcWork);

    DWORD timeout = 0;
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETFOREGROUNDLOCKTIMEOUT, 0, &timeout, 0));
    EXPECT_EQ(timeout, 200000u);
    // The new timeout is passed as the pointer's own value, not through it, so nullptr sets 0. The
    // same holds for the 200000 that is put back below.
    ASSERT_TRUE(SystemParametersInfoW(SPI_SETFOREGROUNDLOCKTIMEOUT, 0, nullptr, SPIF_SENDCHANGE));
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETFOREGROUNDLOCKTIMEOUT, 0, &timeout, 0));
    EXPECT_EQ(timeout, 0u);
    ASSERT_TRUE(SystemParametersInfoW(SPI_SETFOREGROUNDLOCKTIMEOUT, 0, reinterpret_cast<LPVOID>(std::uintptr_t { 200000 }), 0));

    // For reading, the pointer is where the answer goes, so null is refused here.
    EXPECT_FALSE(SystemParametersInfoW(SPI_GETWORKAREA, 0, nullptr, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(SystemParametersInfoW(0x7777, 0, &timeout, 0));
}

// Attaching needs a message queue on both sides, and a thread gets one with its first message
// call. Both threads therefore peek before they are attached.
TEST(AttachThreadInput, NeedsTwoThreadsWithQueues)
{
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE); // this thread's queue
    std::promise<DWORD> started;
    std::promise<void> finish;
    std::thread other([&] {
        MSG m;
        PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);
        // The id is handed over only after the peek, so the main thread cannot attach before the
        // queue exists.
        started.set_value(GetCurrentThreadId());
        // Keeps the thread, and with it its queue, alive until the attach calls are done.
        finish.get_future().wait();
    });
    const DWORD otherId = started.get_future().get();
    const DWORD self = GetCurrentThreadId();
    EXPECT_TRUE(AttachThreadInput(otherId, self, TRUE));
    EXPECT_TRUE(AttachThreadInput(otherId, self, FALSE));
    EXPECT_FALSE(AttachThreadInput(self, self, TRUE));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(AttachThreadInput(self, 0x7FFFFFF0, TRUE));
    // Must come before the join, which would otherwise wait for a thread that is itself waiting.
    finish.set_value();
    other.join();
}

// Framework exceptions are thrown as pointers and given back with Delete(), after the last use of
// the object.
TEST(CInvalidArgException, CarriesTheFrameworkText)
{
    try {
        AfxThrowInvalidArgException();
    } catch (CException* e) {
        EXPECT_TRUE(e->IsKindOf(RUNTIME_CLASS(CInvalidArgException)));
        char16_t text[64];
        ASSERT_TRUE(e->GetErrorMessage(text, 64));
        EXPECT_EQ(std::u16string(text), u"Encountered an improper argument.");
        // A size of 12 counts the terminator, which leaves 11 characters: just the word
        // "Encountered".
        ASSERT_TRUE(e->GetErrorMessage(text, 12)); // cut to fit, with its terminator
        EXPECT_EQ(std::u16string(text), u"Encountered");
        e->Delete();
    }
}

} // namespace
