// The X11 back end under a real window manager (JWM) on an Xvfb server of
// the test's own: what the layer asks of it (moving by the caption,
// maximising, iconifying, activating) is done by it, and the layer follows
// what it did.
#include "platform/testing/IsolatedRuntime.h"
#include "platform/testing/XvfbServer.h"
#include "platform/ui/DisplayBackend.h"
#include "platform/ui/SystemParameters.h"
#include "platform/ui/Windows.h"
#include "platform/ui/tests/X11TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>

namespace {

constexpr int kPanel = 30;

RECT RectOf(HWND hwnd)
{
    RECT r {};
    GetWindowRect(hwnd, &r);
    return r;
}

bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds time = std::chrono::seconds(3))
{
    return ::PumpUntil(nullptr, done, time);
}

class X11WindowManagerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static CIsolatedRuntime runtime;
        // Never destroyed: the window layer's connection lasts until the
        // process ends, and both end with the process.
        static CXvfbServer& server = *new CXvfbServer(1024, 768);
        ASSERT_TRUE(server.Started()) << server.Failure();
        static CWindowManager& manager = *new CWindowManager(server.Name(), kPanel);
        ASSERT_TRUE(manager.Started()) << manager.Failure();
        s_server = &server;
        setenv("DISPLAY", server.Name().c_str(), 1);
        setenv("SUITE_DISPLAY", "x11", 1);
        ASSERT_NE(DisplayBackend(), nullptr);
    }
    void SetUp() override
    {
        ASSERT_NE(s_server, nullptr);
        m_hands = std::make_unique<CXTestClient>(s_server->Name());
        ASSERT_TRUE(m_hands->Connected());
        WNDCLASSW wc;
        wc.lpfnWndProc = &DefWindowProcW;
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.lpszClassName = u"Test.X11.Managed";
        RegisterClassW(&wc);
    }
    void TearDown() override
    {
        for (HWND hwnd : m_made)
            if (IsWindow(hwnd))
                DestroyWindow(hwnd);
        UnregisterClassW(u"Test.X11.Managed", nullptr);
    }
    HWND Make(int x, int y)
    {
        const HWND hwnd = CreateWindowExW(0, u"Test.X11.Managed", u"Managed", WS_OVERLAPPEDWINDOW | WS_VISIBLE, x, y,
            300, 200, nullptr, nullptr, nullptr, nullptr);
        m_made.push_back(hwnd);
        return hwnd;
    }
    // A mapped frame of the window manager's holds the window.
    bool Shown(HWND hwnd)
    {
        const RECT r = RectOf(hwnd);
        for (const CXTestClient::CPlace& place : m_hands->MappedWindows())
            if (place.x <= r.left && place.y <= r.top && place.x + place.width >= r.right
                && place.y + place.height >= r.bottom)
                return true;
        return false;
    }
    bool Managed(HWND hwnd)
    {
        return PumpUntil([&] { return Shown(hwnd) && (GetQueueStatus(QS_PAINT) & QS_PAINT) == 0; });
    }

    static inline CXvfbServer* s_server = nullptr;
    std::unique_ptr<CXTestClient> m_hands;
    std::vector<HWND> m_made;
};

TEST_F(X11WindowManagerTest, TheWorkAreaLeavesThePanel)
{
    RECT work {};
    EXPECT_TRUE(PumpUntil([&] {
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
        return work.bottom == 768 - kPanel;
    })) << work.bottom;
    EXPECT_EQ(work.left, 0);
    EXPECT_EQ(work.right, 1024);
}

TEST_F(X11WindowManagerTest, TheCaptionDragIsTheWindowManagersMove)
{
    const HWND window = Make(100, 100);
    ASSERT_TRUE(Managed(window));
    const RECT before = RectOf(window);
    const POINT grip { before.left + 40, before.top + GetSystemMetrics(SM_CYFRAME) + 8 };
    m_hands->MoveTo(grip.x, grip.y);
    m_hands->Button(1, true);
    PumpUntil([] { return false; }, std::chrono::milliseconds(100));
    for (int step = 1; step <= 5; ++step) {
        m_hands->MoveTo(grip.x + 12 * step, grip.y + 8 * step);
        PumpUntil([] { return false; }, std::chrono::milliseconds(20));
    }
    m_hands->Button(1, false);
    EXPECT_TRUE(PumpUntil([&] { return RectOf(window).left == before.left + 60 && RectOf(window).top == before.top + 40; }))
        << RectOf(window).left << "," << RectOf(window).top;
    EXPECT_EQ(RectOf(window).right - RectOf(window).left, 300);
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(X11WindowManagerTest, CaptionButtonsMaximiseRestoreAndIconifyThroughTheWindowManager)
{
    const HWND window = Make(120, 90);
    ASSERT_TRUE(Managed(window));
    const RECT normal = RectOf(window);
    const int frame = GetSystemMetrics(SM_CXFRAME);
    const auto button = [&](int index) {
        const RECT r = RectOf(window);
        return POINT { r.right - frame - 2 - 8 - index * 18 + (index == 2 ? 2 : 0), r.top + frame + 8 };
    };
    POINT at = button(1);
    m_hands->Click(at.x, at.y);
    EXPECT_TRUE(PumpUntil([&] {
        const RECT r = RectOf(window);
        return IsZoomed(window) && r.left == 0 && r.top == 0 && r.right == 1024 && r.bottom == 768 - kPanel;
    })) << RectOf(window).right << "x" << RectOf(window).bottom;
    // Settled: the window manager's last word on the maximising is in.
    PumpUntil([] { return false; }, std::chrono::milliseconds(200));
    at = button(1);
    m_hands->Click(at.x, at.y);
    EXPECT_TRUE(PumpUntil([&] {
        const RECT r = RectOf(window);
        return !IsZoomed(window) && r.left == normal.left && r.top == normal.top && r.right == normal.right;
    })) << RectOf(window).left << "," << RectOf(window).top;

    ASSERT_TRUE(Managed(window));
    const size_t shown = m_hands->MappedWindows().size();
    at = button(2);
    m_hands->Click(at.x, at.y);
    // Iconified by the window manager: its frame goes from the screen.
    EXPECT_TRUE(PumpUntil([&] { return IsIconic(window) && m_hands->MappedWindows().size() == shown - 1; }));
    ShowWindow(window, SW_RESTORE);
    EXPECT_FALSE(IsIconic(window));
    EXPECT_TRUE(Managed(window)) << "mapped again by the window manager";
}

TEST_F(X11WindowManagerTest, SetForegroundWindowAsksTheWindowManager)
{
    const HWND first = Make(100, 100);
    const HWND second = Make(300, 200);
    ASSERT_TRUE(Managed(first));
    ASSERT_TRUE(Managed(second));
    ASSERT_TRUE(SetForegroundWindow(second));
    EXPECT_TRUE(PumpUntil([&] { return GetForegroundWindow() == second; }));
    ASSERT_TRUE(SetForegroundWindow(first));
    // The window manager gives it the focus (the layer hears FocusIn).
    EXPECT_TRUE(PumpUntil([&] { return GetForegroundWindow() == first && GetActiveWindow() == first; }));
    const unsigned long focused = m_hands->Focused();
    EXPECT_NE(focused, 0u);
    // A press in the other window: the window manager raises and focuses it.
    const RECT r = RectOf(second);
    m_hands->Click(r.right - 40, r.bottom - 40);
    EXPECT_TRUE(PumpUntil([&] { return GetForegroundWindow() == second; }));
}

} // namespace
