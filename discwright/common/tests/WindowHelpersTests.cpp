/*
 * Checks the window helpers by the messages that reach a test window and by the records headless
 * message boxes leave. The window procedure notes three chosen messages in a shared list, which a
 * test clears before it acts and then compares. Message boxes are read back through Take, which
 * also empties their record.
 */
#include "discwright/common/AppMessageBox.h"
#include "discwright/common/DiscwrightResources.h"
#include "discwright/common/WindowHelpers.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Windows.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<UINT> g_seen;

// Notes a message and still passes it on, so that WM_SETTEXT really changes the title.
LRESULT Recording(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_SETTEXT || msg == WM_USER + 1 || msg == 0x0402)
        g_seen.push_back(msg);
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

HWND MakeWindow(HWND parent = nullptr, DWORD style = WS_OVERLAPPEDWINDOW)
{
    // The class name can be registered just once per process, so the flag outlives the call; a
    // failed attempt is tried again next time.
    static bool registered = false;
    if (!registered) {
        WNDCLASSW wc {};
        wc.lpfnWndProc = Recording;
        wc.lpszClassName = u"HelperTestWindow";
        registered = RegisterClassW(&wc) != 0;
    }
    return CreateWindowExW(0, u"HelperTestWindow", u"Title", style, 0, 0, 100, 100, parent, nullptr, nullptr,
        nullptr);
}

} // namespace

TEST(WindowHelpers, SetsTextOnlyWhenItChanges)
{
    const HWND window = MakeWindow();
    ASSERT_NE(window, nullptr);
    g_seen.clear();
    SetWindowTextIfChanged(window, u"Title");
    EXPECT_TRUE(g_seen.empty());
    SetWindowTextIfChanged(window, u"title"); // case counts
    EXPECT_EQ(g_seen, (std::vector<UINT> { WM_SETTEXT }));
    // A null window must be tolerated; the line passes by returning.
    SetWindowTextIfChanged(nullptr, u"x");
    SetProgressPosition(window, 40);
    EXPECT_EQ(g_seen.back(), 0x0402u);
    DestroyWindow(window);
}

TEST(WindowHelpers, PumpsWaitingMessagesAndDropsAQuit)
{
    const HWND window = MakeWindow();
    g_seen.clear();
    PostMessageW(window, WM_USER + 1, 0, 0);
    PostQuitMessage(0);
    PostMessageW(window, WM_USER + 1, 0, 0);
    PumpWaitingMessages();
    // The quit was posted between the two messages, yet both arrive: it must not end the pumping
    // early.
    EXPECT_EQ(g_seen, (std::vector<UINT> { WM_USER + 1, WM_USER + 1 }));
    MSG msg {};
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)); // the quit went with them
    DestroyWindow(window);
}

TEST(WindowHelpers, AppMessageBoxesWithTheStopBitAreOwnedByTheForegroundsTopChild)
{
    ASSERT_TRUE(RegisterDiscwrightResources());
    const HWND main = MakeWindow();
    const HWND child = MakeWindow(main, WS_CHILD | WS_VISIBLE);
    SetForegroundWindow(main);
    ASSERT_EQ(GetForegroundWindow(), main);
    // Drops boxes recorded by earlier tests, which would shift the indexes below.
    CHeadlessMessageBoxes::Take();
    // The stop bit is 0x10. MB_ICONEXCLAMATION is 0x30 and contains it, so that box is owned as
    // well; MB_ICONQUESTION is 0x20 and MB_OK is 0, so those get no owner.
    ShowAppMessageBox(u"stop", MB_ICONERROR);
    ShowAppMessageBox(u"exclamation", MB_ICONEXCLAMATION);
    ShowAppMessageBox(u"question", MB_ICONQUESTION);
    ShowAppMessageBox(u"plain", MB_OK);
    const auto shown = CHeadlessMessageBoxes::Take();
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0].owner, child);
    EXPECT_EQ(shown[1].owner, child);
    EXPECT_EQ(shown[2].owner, nullptr);
    EXPECT_EQ(shown[3].owner, nullptr);

    DestroyWindow(child); // a foreground window without children gives no owner
    ShowAppMessageBox(u"stop", MB_ICONERROR);
    EXPECT_EQ(CHeadlessMessageBoxes::Take().at(0).owner, nullptr);
    DestroyWindow(main);
}
