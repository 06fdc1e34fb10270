// Where WM_CONTEXTMENU comes from: a right button released in a window, the
// keyboard's two requests, a child's unhandled request going to its parent,
// and the list view's NM_RCLICK before it; and MFC's message map entry.
#include "platform/ui/CListCtrl.h"
#include "platform/ui/CWnd.h"
#include "platform/ui/ContextMenu.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/ListView.h"
#include "platform/ui/Windows.h"
#include "platform/ui/tests/UserInput.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Tells the window whose procedure got the request from the window it is about; the two differ
// once a request has moved up to a parent.
struct CRequest {
    HWND seenBy;
    HWND from;
    POINT point;
};

// Global because the window procedure is a plain function with no object to store into; SetUp
// clears it for each test.
std::vector<CRequest> g_requests;
// The window that answers the request itself instead of passing it on.
HWND g_answers = nullptr;
// What the parent answers NM_RCLICK with.
LRESULT g_rclickAnswer = 0;
int g_rclicks = 0;

LRESULT Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CONTEXTMENU) {
        // The casts to short keep the sign: a keyboard request has 0xFFFF in both words, which
        // must read as -1 and not 65535.
        g_requests.push_back({ hwnd, reinterpret_cast<HWND>(wParam),
            POINT { static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)) } });
        // Returning here ends the request. Otherwise it falls through to DefWindowProcW, which
        // sends it to the parent.
        if (hwnd == g_answers)
            return 0;
    }
    if (message == WM_NOTIFY && reinterpret_cast<NMHDR*>(lParam)->code == NM_RCLICK) {
        ++g_rclicks;
        // A nonzero answer tells the list view that the click is taken; zero lets it go on to ask
        // for a menu.
        return g_rclickAnswer;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

class ContextMenuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_requests.clear();
        g_answers = nullptr;
        g_rclickAnswer = 0;
        g_rclicks = 0;
        WNDCLASSW wc;
        wc.lpfnWndProc = &Proc;
        wc.lpszClassName = u"Test.ContextMenu";
        RegisterClassW(&wc);
        // Needed for the list view class that one of the tests creates.
        InitCommonControls();
        m_top = CreateWindowExW(0, u"Test.ContextMenu", u"top", WS_POPUP | WS_VISIBLE, 100, 100, 300, 200, nullptr,
            nullptr, nullptr, nullptr);
        m_child = CreateWindowExW(0, u"Test.ContextMenu", u"child", WS_CHILD | WS_VISIBLE, 10, 10, 200, 150, m_top,
            nullptr, nullptr, nullptr);
        m_inner = CreateWindowExW(0, u"Test.ContextMenu", u"inner", WS_CHILD | WS_VISIBLE, 20, 20, 100, 80, m_child,
            nullptr, nullptr, nullptr);
        // Clears the messages of creation before a test starts its own input.
        user::Pump();
    }
    void TearDown() override
    {
        // Takes the child windows with it. It comes before the class is unregistered, since a
        // class cannot be removed while windows of it exist.
        DestroyWindow(m_top);
        UnregisterClassW(u"Test.ContextMenu", nullptr);
    }
    // Moves, presses and releases before pumping once; the request comes from the release.
    static void RightClick(POINT screen)
    {
        user::MoveTo(screen);
        user::Button(MOUSEEVENTF_RIGHTDOWN);
        user::Button(MOUSEEVENTF_RIGHTUP);
        user::Pump();
    }

    HWND m_top { nullptr };
    HWND m_child { nullptr };
    HWND m_inner { nullptr };
};

TEST_F(ContextMenuTest, ARightClickAsksTheWindowThenEachParentUntilOneAnswers)
{
    // The borderless windows are nested at 100, 10 and 20, so the inner client area starts at
    // (130, 130) and this point is (135, 137) on the screen.
    const POINT at = user::OnScreen(m_inner, POINT { 5, 7 });
    RightClick(at);
    ASSERT_EQ(g_requests.size(), 3u);
    const HWND chain[] = { m_inner, m_child, m_top };
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(g_requests[i].seenBy, chain[i]) << i;
        // The originating window stays the same at each step, while seenBy climbs from inner to
        // child to top.
        EXPECT_EQ(g_requests[i].from, m_inner) << i;
        EXPECT_EQ(g_requests[i].point.x, at.x) << i;
        EXPECT_EQ(g_requests[i].point.y, at.y) << i;
    }

    // A window that answers keeps the request from its parents.
    g_requests.clear();
    g_answers = m_child;
    RightClick(at);
    ASSERT_EQ(g_requests.size(), 2u);
    EXPECT_EQ(g_requests.back().seenBy, m_child);

    // A pressed button alone asks nothing.
    g_requests.clear();
    user::Button(MOUSEEVENTF_RIGHTDOWN);
    user::Pump();
    EXPECT_TRUE(g_requests.empty());
    // Lets the button go so that it is not still held down in the next test.
    user::Button(MOUSEEVENTF_RIGHTUP);
    user::Pump();
}

TEST_F(ContextMenuTest, ShiftF10AndTheMenuKeyAskFromTheKeyboard)
{
    g_answers = m_child;
    // Starts each case with an empty record and the focus on the inner window, then returns a
    // copy, so later cases cannot change an earlier result.
    const auto fromKeys = [&](auto press) {
        g_requests.clear();
        SetFocus(m_inner);
        press();
        user::Pump();
        return g_requests;
    };
    const auto shiftF10 = fromKeys([] {
        user::Hold(VK_SHIFT, true);
        user::Key(VK_F10);
        user::Hold(VK_SHIFT, false);
    });
    // The inner window passes the request on and the child answers it, so the top window sees
    // nothing.
    ASSERT_EQ(shiftF10.size(), 2u);
    EXPECT_EQ(shiftF10[0].from, m_inner);
    EXPECT_EQ(shiftF10[1].seenBy, m_child);
    // A keyboard request has no pointer position, and (-1, -1) stands for that.
    EXPECT_EQ(shiftF10[1].point.x, -1);
    EXPECT_EQ(shiftF10[1].point.y, -1);

    const auto menuKey = fromKeys([] { user::Key(VK_APPS); });
    ASSERT_EQ(menuKey.size(), 2u);
    EXPECT_EQ(menuKey[0].point.x, -1);
    EXPECT_EQ(menuKey[0].point.y, -1);

    EXPECT_TRUE(fromKeys([] { user::Key(VK_F10); }).empty()) << "F10 alone";
    EXPECT_TRUE(fromKeys([] { user::Key('A'); }).empty());
}

TEST_F(ContextMenuTest, TheListViewAsksOnlyWhenItsParentLeavesTheRightClick)
{
    const HWND list = CreateWindowExW(0, WC_LISTVIEWW, u"", WS_CHILD | WS_VISIBLE | LVS_REPORT, 10, 10, 200, 150, m_top,
        nullptr, nullptr, nullptr);
    ASSERT_NE(list, nullptr);
    user::Pump();
    const POINT at = user::OnScreen(list, POINT { 50, 60 });

    g_rclickAnswer = 1;
    // The notification goes to the parent before any menu request, so its answer decides whether
    // one follows.
    RightClick(at);
    EXPECT_EQ(g_rclicks, 1);
    EXPECT_TRUE(g_requests.empty()) << "the parent took the click";

    g_rclickAnswer = 0;
    RightClick(at);
    EXPECT_EQ(g_rclicks, 2);
    // A single entry: the list has its own window procedure, which records nothing, so the first
    // recorded sight of the request is in the parent.
    ASSERT_EQ(g_requests.size(), 1u);
    EXPECT_EQ(g_requests[0].seenBy, m_top);
    EXPECT_EQ(g_requests[0].from, list);
    EXPECT_EQ(g_requests[0].point.x, at.x);
    EXPECT_EQ(g_requests[0].point.y, at.y);
}

class CMenuAsker : public CWnd {
public:
    void OnContextMenu(CWnd* window, CPoint point)
    {
        // Stores the handle, since the CWnd passed for a window without its own object may be
        // temporary.
        from = window != nullptr ? window->GetSafeHwnd() : nullptr;
        at = point;
    }
    HWND from { nullptr };
    CPoint at { 0, 0 };
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CMenuAsker, CWnd)
    ON_WM_CONTEXTMENU()
END_MESSAGE_MAP()

TEST_F(ContextMenuTest, TheMessageMapEntryGivesTheWindowAndThePoint)
{
    CMenuAsker asker;
    ASSERT_TRUE(asker.CreateEx(0, nullptr, u"asker", WS_POPUP | WS_VISIBLE, 400, 100, 100, 100, nullptr, nullptr));
    const POINT at = user::OnScreen(asker.GetSafeHwnd(), POINT { 30, 40 });
    RightClick(at);
    EXPECT_EQ(asker.from, asker.GetSafeHwnd());
    EXPECT_EQ(asker.at.x, at.x);
    EXPECT_EQ(asker.at.y, at.y);
    // Sent directly with another window's handle, to show that the handler's window comes from
    // wParam and need not be the receiver.
    asker.SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(m_inner), kContextMenuFromKeyboard);
    EXPECT_EQ(asker.from, m_inner);
    EXPECT_EQ(asker.at.x, -1);
    EXPECT_EQ(asker.at.y, -1);
    asker.DestroyWindow();
}

} // namespace
