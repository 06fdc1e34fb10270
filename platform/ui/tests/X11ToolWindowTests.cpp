// Windows of no size and tool windows on an Xvfb display of the test's own.
#include "platform/testing/IsolatedRuntime.h"
#include "platform/testing/XvfbServer.h"
#include "platform/ui/DisplayBackend.h"
#include "platform/ui/Windows.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// Checks, through a second X client, which windows the window layer maps on an Xvfb display and
// which state it sets on them. The suite setup puts the shared server's name into the environment
// before it asks for the back end, then registers the class both tests create their windows from.
// Each test acts through the window calls and reads the outcome back through m_hands, its own
// connection to that server. The counts of mapped windows cover the whole display, so each test
// destroys its windows.
LRESULT PlainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

class X11ToolWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static CIsolatedRuntime runtime;
        CXvfbServer& server = CXvfbServer::Shared();
        ASSERT_TRUE(server.Started()) << server.Failure();
        setenv("DISPLAY", server.Name().c_str(), 1);
        setenv("SUITE_DISPLAY", "x11", 1);
        ASSERT_NE(DisplayBackend(), nullptr);
        WNDCLASSW wc {};
        wc.lpfnWndProc = &PlainProc;
        wc.lpszClassName = u"Test.X11.Tool";
        RegisterClassW(&wc);
    }
    void SetUp() override
    {
        m_hands = std::make_unique<CXTestClient>(CXvfbServer::Shared().Name());
        ASSERT_TRUE(m_hands->Connected());
    }
    std::unique_ptr<CXTestClient> m_hands;
};

} // namespace

// The layer syncs with the server before a call returns, so what another
// client sees right after it is what the call made.
TEST_F(X11ToolWindowTest, AVisibleWindowOfNoSizeStaysOffTheDisplayUntilItHasOne)
{
    const HWND hwnd = CreateWindowExW(WS_EX_TOOLWINDOW, u"Test.X11.Tool", u"TRANDEL.0", WS_POPUP | WS_VISIBLE, 0, 0,
        0, 0, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(hwnd, nullptr);
    ShowWindow(hwnd, SW_SHOWNORMAL);
    UpdateWindow(hwnd);
    EXPECT_TRUE(IsWindowVisible(hwnd));
    EXPECT_TRUE(m_hands->MappedWindows().empty());

    // SWP_NOZORDER makes the null insert-after handle ignored; the move and the first real size
    // come in one call.
    SetWindowPos(hwnd, nullptr, 20, 30, 40, 50, SWP_NOZORDER);
    auto mapped = m_hands->MappedWindows();
    ASSERT_EQ(mapped.size(), 1U);
    EXPECT_EQ(mapped[0].x, 20);
    EXPECT_EQ(mapped[0].width, 40);
    EXPECT_EQ(mapped[0].height, 50);

    // With SWP_NOMOVE the two leading zeros are ignored, so only the size drops to 0 by 0.
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_NOZORDER | SWP_NOMOVE);
    EXPECT_TRUE(m_hands->MappedWindows().empty());
    DestroyWindow(hwnd);
}

TEST_F(X11ToolWindowTest, ToolWindowsStayOffTheTaskBar)
{
    const auto skipsTaskBar = [&](unsigned long xid) {
        const std::string state = m_hands->Property(xid, "_NET_WM_STATE");
        const std::uint32_t skip = m_hands->AtomOf("_NET_WM_STATE_SKIP_TASKBAR");
        // The property is searched as raw bytes: the atom's four bytes may include zeros, so the
        // length is given rather than left to a terminator.
        return state.find(std::string(reinterpret_cast<const char*>(&skip), 4)) != std::string::npos;
    };
    const HWND tool = CreateWindowExW(WS_EX_TOOLWINDOW, u"Test.X11.Tool", u"tool", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
        10, 10, 200, 100, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(tool, nullptr);
    auto mapped = m_hands->MappedWindows();
    ASSERT_EQ(mapped.size(), 1U);
    EXPECT_TRUE(skipsTaskBar(mapped[0].window));
    // Gone before the plain window is made, so that mapped[0] below can only be that one.
    DestroyWindow(tool);

    const HWND plain = CreateWindowExW(0, u"Test.X11.Tool", u"plain", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200,
        100, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(plain, nullptr);
    mapped = m_hands->MappedWindows();
    ASSERT_EQ(mapped.size(), 1U);
    EXPECT_FALSE(skipsTaskBar(mapped[0].window));
    DestroyWindow(plain);
}
