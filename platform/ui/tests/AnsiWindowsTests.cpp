/*
 * Checks that the ANSI window calls take and give UTF-8 and refuse bytes that are not. The fixture
 * registers a class whose procedure records application messages and leaves the rest to
 * DefWindowProcA, so text set by one call is stored by the default handling and read back by
 * another. The first test covers text and names, including those of mutexes and file mappings, and
 * the second sends and posts messages through the ANSI loop.
 */
#include "platform/kernel/FileMapping.h"
#include "platform/kernel/Mutexes.h"
#include "platform/testing/IsolatedRuntime.h"
#include "platform/ui/AnsiWindows.h"
#include "platform/ui/Windows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

UINT g_seen = 0;
LPARAM g_seenParam = 0;

// The fixed result 5 lets a sender see that its message came here, and the two globals keep what
// came with it.
LRESULT AnsiProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message >= WM_APP) {
        g_seen = message;
        g_seenParam = lParam;
        return 5;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

class AnsiWindowsTest : public testing::Test {
protected:
    void SetUp() override
    {
        // cbSize stays 0 and the registration must still succeed; a size that is neither 0 nor
        // right is refused at the end of the first test.
        WNDCLASSEXA wc {};
        wc.lpfnWndProc = &AnsiProc;
        wc.lpszClassName = "Suite.AnsiTest";
        ASSERT_NE(RegisterClassExA(&wc), 0);
    }
    void TearDown() override { UnregisterClassW(u"Suite.AnsiTest", nullptr); }

    // As a member it is built before SetUp and destroyed after TearDown, so the class is
    // unregistered while the runtime still stands.
    CIsolatedRuntime m_runtime;
};

} // namespace

TEST_F(AnsiWindowsTest, TextsAreUtf8AndTextThatIsNotFailsTheCall)
{
    const HWND hwnd = CreateWindowExA(WS_EX_TOOLWINDOW, "Suite.AnsiTest", "TRANDEL.3 日本", WS_POPUP, 0, 0, 0, 0,
        nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(hwnd, nullptr);
    EXPECT_EQ(FindWindowA("Suite.AnsiTest", "TRANDEL.3 日本"), hwnd);
    // Class names match without regard to case, and a null title matches any window of the class.
    EXPECT_EQ(FindWindowA("suite.ansitest", nullptr), hwnd);
    EXPECT_EQ(FindWindowA("Suite.AnsiTest", "TRANDEL.4"), nullptr);
    char16_t wide[32] {};
    GetWindowTextW(hwnd, wide, 32);
    EXPECT_EQ(std::u16string(wide), u"TRANDEL.3 日本");

    // WM_SETTEXT, WM_GETTEXTLENGTH and WM_GETTEXT speak UTF-8 to the caller;
    // a buffer too short ends before a character, not inside it.
    EXPECT_TRUE(SendMessageA(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("ab日")));
    // The length is in bytes: two for "ab" and three for the one Japanese character.
    EXPECT_EQ(SendMessageA(hwnd, WM_GETTEXTLENGTH, 0, 0), 5);
    char text[8] {};
    EXPECT_EQ(SendMessageA(hwnd, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text)), 5);
    EXPECT_STREQ(text, "ab日");
    // Four bytes leave room for three and the NUL. "ab" fits, but the next character needs three
    // bytes of its own, so 2 is returned.
    EXPECT_EQ(SendMessageA(hwnd, WM_GETTEXT, 4, reinterpret_cast<LPARAM>(text)), 2);
    EXPECT_STREQ(text, "ab");

    // C3 opens a two-byte sequence, and the text ends before its second byte.
    const char bad[] = "TRANDEL.\xC3";
    EXPECT_FALSE(SendMessageA(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(bad)));
    EXPECT_EQ(CreateWindowExA(0, "Suite.AnsiTest", bad, WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr),
        nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
    EXPECT_EQ(FindWindowA(bad, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
    EXPECT_EQ(CreateMutexA(nullptr, FALSE, bad), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
    EXPECT_EQ(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 64, bad), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
    EXPECT_EQ(RegisterWindowMessageA(bad), 0U);
    // Both forms must give one number for one name, whatever its case, or ANSI and wide programs
    // could not share the message.
    EXPECT_EQ(RegisterWindowMessageA("Suite.Ansi.Message"), RegisterWindowMessageW(u"suite.ansi.message"));
    DestroyWindow(hwnd);

    WNDCLASSEXA wrongSize {};
    wrongSize.cbSize = sizeof(WNDCLASSEXW) - 4;
    wrongSize.lpfnWndProc = &AnsiProc;
    wrongSize.lpszClassName = "Suite.AnsiTest.Other";
    EXPECT_EQ(RegisterClassExA(&wrongSize), 0);
}

TEST_F(AnsiWindowsTest, MessagesGoThroughTheAnsiLoop)
{
    const HWND hwnd = CreateWindowExA(0, "Suite.AnsiTest", "loop", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr,
        nullptr);
    ASSERT_NE(hwnd, nullptr);
    EXPECT_EQ(SendMessageA(hwnd, WM_APP + 3, 0, 7), 5);
    EXPECT_EQ(g_seenParam, 7);
    ASSERT_TRUE(PostMessageA(hwnd, WM_APP + 2, 0, 9));
    MSG msg {};
    // PM_NOREMOVE leaves the message in the queue for GetMessageA to fetch.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, WM_APP + 2);
    // GetMessageA returns -1 on an error, so a test for nonzero would not be enough.
    ASSERT_GT(GetMessageA(&msg, nullptr, 0, 0), 0);
    DispatchMessageA(&msg);
    EXPECT_EQ(g_seen, WM_APP + 2U);
    EXPECT_EQ(g_seenParam, 9);
    DestroyWindow(hwnd);
}
