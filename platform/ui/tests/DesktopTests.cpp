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

namespace {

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
        EXPECT_EQ(info.rcMonitor, (RECT { 0, 0, 1920, 1080 }));
        EXPECT_EQ(info.rcWork, (RECT { 0, 0, 1920, 1080 }));
        EXPECT_EQ(info.dwFlags, MONITORINFOF_PRIMARY);
    }

    const RECT inside { 0, 0, 10, 10 };
    MONITORINFO info;
    info.cbSize = 12;
    EXPECT_FALSE(GetMonitorInfoW(MonitorFromRect(&inside, 0), &info));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    MONITORINFO good;
    EXPECT_FALSE(GetMonitorInfoW(reinterpret_cast<HMONITOR>(std::uintptr_t { 0x1234 }), &good));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_MONITOR_HANDLE);
}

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
    ASSERT_TRUE(SystemParametersInfoW(SPI_SETFOREGROUNDLOCKTIMEOUT, 0, nullptr, SPIF_SENDCHANGE));
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETFOREGROUNDLOCKTIMEOUT, 0, &timeout, 0));
    EXPECT_EQ(timeout, 0u);
    ASSERT_TRUE(SystemParametersInfoW(SPI_SETFOREGROUNDLOCKTIMEOUT, 0, reinterpret_cast<LPVOID>(std::uintptr_t { 200000 }), 0));

    EXPECT_FALSE(SystemParametersInfoW(SPI_GETWORKAREA, 0, nullptr, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(SystemParametersInfoW(0x7777, 0, &timeout, 0));
}

TEST(AttachThreadInput, NeedsTwoThreadsWithQueues)
{
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE); // this thread's queue
    std::promise<DWORD> started;
    std::promise<void> finish;
    std::thread other([&] {
        MSG m;
        PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);
        started.set_value(GetCurrentThreadId());
        finish.get_future().wait();
    });
    const DWORD otherId = started.get_future().get();
    const DWORD self = GetCurrentThreadId();
    EXPECT_TRUE(AttachThreadInput(otherId, self, TRUE));
    EXPECT_TRUE(AttachThreadInput(otherId, self, FALSE));
    EXPECT_FALSE(AttachThreadInput(self, self, TRUE));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(AttachThreadInput(self, 0x7FFFFFF0, TRUE));
    finish.set_value();
    other.join();
}

TEST(CInvalidArgException, CarriesTheFrameworkText)
{
    try {
        AfxThrowInvalidArgException();
    } catch (CException* e) {
        EXPECT_TRUE(e->IsKindOf(RUNTIME_CLASS(CInvalidArgException)));
        char16_t text[64];
        ASSERT_TRUE(e->GetErrorMessage(text, 64));
        EXPECT_EQ(std::u16string(text), u"Encountered an improper argument.");
        ASSERT_TRUE(e->GetErrorMessage(text, 12)); // cut to fit, with its terminator
        EXPECT_EQ(std::u16string(text), u"Encountered");
        e->Delete();
    }
}

} // namespace
