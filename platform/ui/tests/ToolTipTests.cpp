/*
 * Drives a tooltip window with real pointer moves and button presses and checks when it appears,
 * where it sits, how its text wraps and what makes it go. The fixture makes a page, two tools and
 * the tip. A test adds a tool, rests the pointer on it and pumps messages until the tip's
 * visibility changes. The parameterised tests run once with the tooltip subclassing the tools and
 * once with the loop relaying messages, so both feeds must behave alike. Two plain tests at the
 * end need no pointer: one covers the CToolTipCtrl wrapper, the other the tools' window
 * procedures.
 */
#include "platform/ui/CToolTipCtrl.h"
#include "platform/ui/Windows.h"
#include "platform/ui/tests/UserInput.h"
#include "platform/ui/tests/WindowPixels.h"
#include "platform/ui/tests/WindowTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The height of a line of the tooltip's font (the GUI font).
LONG LineHeight()
{
    // A memory DC is enough to measure a font, and no window has to exist. The font is a stock
    // object, so it is not deleted.
    const HDC dc = CreateCompatibleDC(nullptr);
    SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    TEXTMETRICW metrics;
    GetTextMetricsW(dc, &metrics);
    DeleteDC(dc);
    return metrics.tmHeight;
}

// How the tooltip learns of the pointer: it subclasses the tool window, or
// the test's loop relays every message as a page's PreTranslateMessage does.
enum class CFeed { Subclassed, Relayed };

// A page with two tool windows side by side and a tooltip on it set as
// the program's pages set theirs: 250 ms initial, 32767 ms auto-pop, tips
// up to 600 pixels wide.
class ToolTipTest : public ::testing::TestWithParam<CFeed> {
protected:
    void SetUp() override
    {
        RegisterControlClasses();
        page = windows.Create(u"Page", WS_POPUP | WS_VISIBLE, nullptr, 0, RECT { 200, 200, 700, 500 });
        left = windows.Create(u"", WS_CHILD | WS_VISIBLE, page, 1543, RECT { 20, 20, 120, 60 });
        right = windows.Create(u"", WS_CHILD | WS_VISIBLE, page, 1425, RECT { 220, 20, 320, 60 });
        // Stands in for the page's own handler of callback texts. The count of 10 is the nine
        // characters of the text and its terminating zero.
        windows.SetHook([this](HWND, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
            if (message == WM_NOTIFY && reinterpret_cast<NMHDR*>(lParam)->code == TTN_GETDISPINFOW) {
                auto* info = reinterpret_cast<NMTTDISPINFOW*>(lParam);
                ++asked;
                std::copy_n(u"asked for", 10, info->szText);
                return 0;
            }
            return std::nullopt;
        });
        // The page is the owner, since a popup has no parent. TTS_ALWAYSTIP lets tips appear even
        // while the page is not the active window.
        tip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, CW_USEDEFAULT,
            CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, page, nullptr, nullptr, nullptr);
        ASSERT_NE(tip, nullptr);
        SendMessageW(tip, TTM_SETMAXTIPWIDTH, 0, 600);
        SendMessageW(tip, TTM_SETDELAYTIME, TTDT_AUTOPOP, 32767);
        SendMessageW(tip, TTM_SETDELAYTIME, TTDT_INITIAL, 250);
        // The page covers 200 to 700 across and 200 to 500 down, so this point is outside it. A
        // pointer left over a tool by an earlier test could otherwise start a wait too soon.
        user::MoveTo(POINT { 1000, 900 }); // away from everything
        user::Pump();
    }
    void TearDown() override
    {
        // The tip goes first: the page owns it, so destroying the page would take the tip along
        // and leave this handle stale. The two tools are children and go with the page.
        DestroyWindow(tip);
        DestroyWindow(page);
    }

    // Makes a whole window a tool. With TTF_IDISHWND the uId is the tool's window handle, while
    // hwnd names the page, which is asked for callback texts. LPSTR_TEXTCALLBACKW may be passed as
    // the text. A failed assertion here ends only this helper, not the calling test.
    void AddTool(HWND tool, LPCWSTR text)
    {
        TTTOOLINFOW info;
        info.uFlags = TTF_IDISHWND | (GetParam() == CFeed::Subclassed ? TTF_SUBCLASS : 0);
        info.hwnd = page;
        info.uId = reinterpret_cast<UINT_PTR>(tool);
        info.lpszText = const_cast<LPWSTR>(text);
        ASSERT_TRUE(SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info)));
    }
    // Does nothing in the subclassed run, so that the tooltip hears of the pointer through one
    // feed only.
    void Relay(MSG& msg)
    {
        if (GetParam() == CFeed::Relayed)
            SendMessageW(tip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&msg));
    }
    void Pump() { user::Pump([this](MSG& m) { Relay(m); }); }
    // Tells whether the condition came true within ms. A condition that stays false turns it into
    // a plain wait during which messages are still handled and relayed.
    bool PumpUntil(const std::function<bool()>& done, DWORD ms) { return user::PumpUntil(done, ms, [this](MSG& m) { Relay(m); }); }
    bool Shown() const { return IsWindowVisible(tip) != FALSE; }
    // The position is relative to the tool. The default is the middle of either tool, both being
    // 100 by 40.
    void Point(HWND tool, POINT at = POINT { 50, 20 })
    {
        user::MoveTo(user::OnScreen(tool, at));
        Pump();
    }
    // Off every tool, long enough for the tooltip's own check of the pointer.
    void Away()
    {
        // The tools end at 320 across and 60 down, so this point is on the page but on neither of
        // them.
        Point(page, POINT { 400, 250 });
        PumpUntil([] { return false; }, 150);
    }
    // In screen coordinates, like GetCursorPos, so the two can be compared. Read it afresh after
    // each showing, as the tip moves and changes size.
    RECT TipRect() const
    {
        RECT r {};
        GetWindowRect(tip, &r);
        return r;
    }

    CRecordingClass windows;
    HWND page { nullptr };
    HWND left { nullptr };
    HWND right { nullptr };
    HWND tip { nullptr };
    int asked { 0 };
};

TEST_P(ToolTipTest, TheTipShowsOnlyAfterThePointerRestsForTheInitialDelay)
{
    AddTool(left, u"The number of buttons in one page is decided by the automatic operation.");
    const DWORD start = GetTickCount();
    Point(left);
    // Moving on the tool starts the wait again.
    PumpUntil([] { return false; }, 150);
    EXPECT_FALSE(Shown());
    Point(left, POINT { 60, 22 });
    const DWORD rested = GetTickCount();
    // The long limit only bounds a failure; the wait ends as soon as the tip shows, so a slow
    // machine does not fail the test.
    ASSERT_TRUE(PumpUntil([this] { return Shown(); }, 60000));
    // The bounds sit a little under the nominal 250 ms and 150 + 250 = 400 ms because GetTickCount
    // advances in coarse steps. Had the second move not restarted the wait, the tip could have
    // come about 250 ms after the start and failed both.
    EXPECT_GE(GetTickCount() - rested, 240u);
    EXPECT_GE(GetTickCount() - start, 380u);

    // Below the pointer, on the screen, above the page.
    POINT pointer {};
    GetCursorPos(&pointer);
    const RECT r = TipRect();
    EXPECT_GT(r.top, pointer.y);
    EXPECT_LE(r.left, pointer.x + 1);
    EXPECT_TRUE(GetWindowLongPtrW(tip, GWL_EXSTYLE) & WS_EX_TOPMOST);
    EXPECT_EQ(GetWindow(tip, GW_OWNER), page);
    EXPECT_NE(GetActiveWindow(), tip);

    // Leaving the tool hides it.
    Point(page, POINT { 400, 250 });
    EXPECT_TRUE(PumpUntil([this] { return !Shown(); }, 60000));
}

TEST_P(ToolTipTest, LineFeedsAndTheMaximumWidthBreakTheText)
{
    AddTool(left, u"vertical titles \r set numbers of titles shown vertically in one page");
    Point(left);
    ASSERT_TRUE(PumpUntil([this] { return Shown(); }, 60000));
    const RECT r = TipRect();
    const LONG line = LineHeight();
    // The carriage return has to give two lines and the 600 pixel limit no third one. The 10
    // pixels over 600 leave room for the tip's edges.
    EXPECT_GE(r.bottom - r.top, 2 * line);
    EXPECT_LT(r.bottom - r.top, 3 * line);
    EXPECT_LE(r.right - r.left, 610);

    // The ink in two bands, one a line.
    CWindowPixels pixels(tip, PW_CLIENTONLY);
    ASSERT_TRUE(pixels.Ok());
    const COLORREF back = GetSysColor(COLOR_INFOBK);
    RECT client {};
    GetClientRect(tip, &client);
    // The bands start one pixel down, to allow for the margin above the first line.
    EXPECT_GT(pixels.CountOther(RECT { 0, 1, client.right, 1 + line }, back), 0);
    EXPECT_GT(pixels.CountOther(RECT { 0, 1 + line, client.right, 1 + 2 * line }, back), 0);

    // A long paragraph breaks at the width; without a width it is one line.
    SendMessageW(tip, TTM_POP, 0, 0);
    SendMessageW(tip, TTM_SETMAXTIPWIDTH, 0, 120);
    TTTOOLINFOW info;
    info.hwnd = page;
    info.uId = reinterpret_cast<UINT_PTR>(left);
    info.lpszText = const_cast<LPWSTR>(u"check the box when chapter select button is not necessary");
    // The tool is found by the pair of hwnd and uId, so these must match what AddTool passed.
    SendMessageW(tip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&info));
    // The pointer leaves and comes back so that the tip is shown anew, with the changed text and
    // width.
    Away();
    Point(left);
    ASSERT_TRUE(PumpUntil([this] { return Shown(); }, 60000));
    EXPECT_LE(TipRect().right - TipRect().left, 120 + 8);
    EXPECT_GE(TipRect().bottom - TipRect().top, 3 * line);

    SendMessageW(tip, TTM_POP, 0, 0);
    // A width of -1 lifts the limit, so the same text that took at least three lines at 120 pixels
    // must now fit on one.
    SendMessageW(tip, TTM_SETMAXTIPWIDTH, 0, -1);
    Away();
    Point(left);
    ASSERT_TRUE(PumpUntil([this] { return Shown(); }, 60000));
    EXPECT_LT(TipRect().bottom - TipRect().top, 2 * line);
    EXPECT_GT(TipRect().right - TipRect().left, 200);
}

TEST_P(ToolTipTest, AButtonHidesTheTipUntilThePointerComesBack)
{
    AddTool(left, u"tip");
    Point(left);
    ASSERT_TRUE(PumpUntil([this] { return Shown(); }, 60000));
    user::Button(MOUSEEVENTF_LEFTDOWN);
    user::Button(MOUSEEVENTF_LEFTUP);
    Pump();
    EXPECT_FALSE(Shown());
    // Longer than the 250 ms initial delay, so a pointer merely resting on the tool would have
    // brought the tip back by now.
    PumpUntil([] { return false; }, 400);
    EXPECT_FALSE(Shown());
    Away();
    Point(left);
    EXPECT_TRUE(PumpUntil([this] { return Shown(); }, 60000));
}

TEST_P(ToolTipTest, TheNextToolShowsWithinTheReshowDelay)
{
    AddTool(left, u"left");
    AddTool(right, u"right");
    SendMessageW(tip, TTM_SETDELAYTIME, TTDT_INITIAL, 1500);
    SendMessageW(tip, TTM_SETDELAYTIME, TTDT_RESHOW, 50);
    Point(left);
    ASSERT_TRUE(PumpUntil([this] { return Shown(); }, 60000));
    Point(right);
    POINT pointer {};
    GetCursorPos(&pointer);
    // Being visible is not enough, as the left tool's tip may still be up. The pointer is now at
    // 200 + 220 + 50 = 470 across, while that tip was placed for a pointer at 270, so a short tip
    // spanning 470 belongs to the right tool.
    EXPECT_TRUE(PumpUntil([&] { return Shown() && TipRect().left <= pointer.x && TipRect().right > pointer.x; }, 60000));
    WCHAR text[32] {};
    TTTOOLINFOW info;
    info.hwnd = page;
    info.uId = reinterpret_cast<UINT_PTR>(right);
    info.lpszText = text;
    // Here lpszText is the buffer to fill and wParam its size in characters.
    SendMessageW(tip, TTM_GETTEXTW, 32, reinterpret_cast<LPARAM>(&info));
    EXPECT_EQ(std::u16string(text), u"right");
}

TEST_P(ToolTipTest, TheTipPopsAfterTheAutoPopTime)
{
    AddTool(left, u"tip");
    SendMessageW(tip, TTM_SETDELAYTIME, TTDT_AUTOPOP, 300);
    Point(left);
    ASSERT_TRUE(PumpUntil([this] { return Shown(); }, 60000));
    const DWORD shown = GetTickCount();
    ASSERT_TRUE(PumpUntil([this] { return !Shown(); }, 60000));
    // The clock starts only once the loop has noticed the tip, so the measured time can fall
    // slightly short of 300 ms. The pointer stays still, leaving the auto-pop time as the cause of
    // the hiding.
    EXPECT_GE(GetTickCount() - shown, 280u);
}

TEST_P(ToolTipTest, ARectangleOfAWindowIsAToolOfItsOwn)
{
    TTTOOLINFOW info;
    // Without TTF_IDISHWND the uId is just a number and rect, in the page's client coordinates,
    // bounds the tool. In the subclassed run it is the page itself that gets subclassed.
    info.uFlags = GetParam() == CFeed::Subclassed ? TTF_SUBCLASS : 0;
    info.hwnd = page;
    info.uId = 5;
    info.rect = RECT { 300, 150, 400, 250 };
    info.lpszText = const_cast<LPWSTR>(u"an area");
    ASSERT_TRUE(SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info)));
    Point(page, POINT { 350, 200 });
    ASSERT_TRUE(PumpUntil([this] { return Shown(); }, 60000));
    Point(page, POINT { 250, 200 }); // the same window, outside the rectangle
    EXPECT_TRUE(PumpUntil([this] { return !Shown(); }, 60000));
}

TEST_P(ToolTipTest, CallbackTextIsAskedOfTheToolsWindow)
{
    AddTool(right, LPSTR_TEXTCALLBACKW);
    Point(right);
    ASSERT_TRUE(PumpUntil([this] { return Shown(); }, 60000));
    // One showing must ask once. The width checked next shows that the answer was used to size the
    // tip.
    EXPECT_EQ(asked, 1);
    EXPECT_GT(TipRect().right - TipRect().left, 20);
}

TEST_P(ToolTipTest, AnInactiveTooltipShowsNothing)
{
    AddTool(left, u"tip");
    SendMessageW(tip, TTM_ACTIVATE, FALSE, 0);
    Point(left);
    // Twice the initial delay, so an active tooltip would have shown by now.
    PumpUntil([] { return false; }, 500);
    EXPECT_FALSE(Shown());
    SendMessageW(tip, TTM_ACTIVATE, TRUE, 0);
    // One pixel away from the last position, so that a real move reaches the tooltip and starts a
    // new wait.
    Point(left, POINT { 51, 21 });
    EXPECT_TRUE(PumpUntil([this] { return Shown(); }, 60000));
}

// The names become the suffixes of the test names, where GoogleTest takes only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Feeds, ToolTipTest, ::testing::Values(CFeed::Subclassed, CFeed::Relayed),
    [](const auto& info) { return info.param == CFeed::Subclassed ? "Subclassed" : "Relayed"; });

TEST(ToolTipTools, ToolsAreAddedFoundAndDeleted)
{
    RegisterControlClasses();
    CRecordingClass windows;
    const HWND page = windows.Create(u"Page", WS_POPUP, nullptr, 0, RECT { 0, 0, 300, 200 });
    CToolTipCtrl tips;
    ASSERT_TRUE(tips.Create(CWnd::FromHandle(page)));
    EXPECT_FALSE(tips.IsWindowVisible());
    EXPECT_EQ(GetWindow(tips, GW_OWNER), page);
    const HWND a = windows.Create(u"", WS_CHILD | WS_VISIBLE, page, 1, RECT { 0, 0, 10, 10 });
    const HWND b = windows.Create(u"", WS_CHILD | WS_VISIBLE, page, 2, RECT { 20, 0, 30, 10 });
    EXPECT_TRUE(tips.AddTool(CWnd::FromHandle(a), u"a"));
    EXPECT_FALSE(tips.AddTool(CWnd::FromHandle(a), u"again")); // one tool per window and id
    const RECT area { 0, 0, 50, 50 };
    // A tool is known by its window and id together, so this one is an area of b with id 7 and
    // leaves id 0 of b unused.
    EXPECT_TRUE(tips.AddTool(CWnd::FromHandle(b), u"b area", &area, 7));
    EXPECT_EQ(tips.GetToolCount(), 2);

    CString text;
    tips.UpdateTipText(u"a new", CWnd::FromHandle(a));
    tips.GetText(text, CWnd::FromHandle(a));
    EXPECT_EQ(text, CString(u"a new"));
    tips.GetText(text, CWnd::FromHandle(b), 7);
    EXPECT_EQ(text, CString(u"b area"));

    tips.DelTool(CWnd::FromHandle(b)); // not that tool: id 0 is the window
    EXPECT_EQ(tips.GetToolCount(), 2);
    tips.DelTool(CWnd::FromHandle(b), 7);
    EXPECT_EQ(tips.GetToolCount(), 1);

    tips.SetDelayTime(TTDT_INITIAL, 250);
    tips.SetDelayTime(TTDT_AUTOPOP, 32767);
    EXPECT_EQ(tips.GetDelayTime(TTDT_INITIAL), 250);
    EXPECT_EQ(tips.GetDelayTime(TTDT_AUTOPOP), 32767);
    tips.SetDelayTime(TTDT_INITIAL, -1); // back to the double-click time
    EXPECT_EQ(tips.GetDelayTime(TTDT_INITIAL), static_cast<int>(GetDoubleClickTime()));
    tips.SetDelayTime(100); // all three from one time
    // From 100 ms the auto-pop time is ten times as long, 1000, and the reshow time a fifth, 20.
    EXPECT_EQ(tips.GetDelayTime(TTDT_AUTOPOP), 1000);
    EXPECT_EQ(tips.GetDelayTime(TTDT_RESHOW), 20);
    // The call returns the width set before, and -1 means there was none.
    EXPECT_EQ(tips.SetMaxTipWidth(600), -1);
    EXPECT_EQ(tips.GetMaxTipWidth(), 600);
    tips.DestroyWindow();
    DestroyWindow(page);
    // FromHandle leaves temporary CWnd objects in a map that MFC normally clears when its message
    // loop is idle. No such loop runs here, so it is cleared by hand.
    CWnd::DeleteTempMap();
}

// A subclassed tool window gets its own procedure back when the tooltip goes.
TEST(ToolTipTools, DestroyingTheTooltipGivesBackSubclassedWindows)
{
    RegisterControlClasses();
    CRecordingClass windows;
    const HWND page = windows.Create(u"Page", WS_POPUP, nullptr, 0, RECT { 0, 0, 300, 200 });
    const HWND tool = windows.Create(u"", WS_CHILD | WS_VISIBLE, page, 1, RECT { 0, 0, 10, 10 });
    // Read before the tool is added, since adding it with TTF_SUBCLASS replaces the procedure.
    const LONG_PTR own = GetWindowLongPtrW(tool, GWLP_WNDPROC);
    const HWND tip = CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP, 0, 0, 0, 0, page, nullptr, nullptr, nullptr);
    TTTOOLINFOW info;
    info.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    info.hwnd = page;
    info.uId = reinterpret_cast<UINT_PTR>(tool);
    info.lpszText = const_cast<LPWSTR>(u"t");
    ASSERT_TRUE(SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info)));
    EXPECT_NE(GetWindowLongPtrW(tool, GWLP_WNDPROC), own);
    // Only the tip is destroyed at this point; the tool has to outlive it for its procedure to be
    // read again.
    DestroyWindow(tip);
    EXPECT_EQ(GetWindowLongPtrW(tool, GWLP_WNDPROC), own);
    DestroyWindow(page);
}

} // namespace
