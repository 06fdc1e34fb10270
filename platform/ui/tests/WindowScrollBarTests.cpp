#include "platform/ui/tests/UserInput.h"
#include "platform/ui/tests/WindowPixels.h"

#include "platform/ui/Controls.h"
#include "platform/ui/Input.h"
#include "platform/ui/Windows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

struct CScroll {
    UINT message;
    WORD code;
    WORD pos;
    LPARAM lParam;
};

// A popup with its own bars, its client painted red, logging what its bars
// send. The bars hold range 0..99, a page of 10, position 20.
class WindowScrollBarTest : public ::testing::Test {
protected:
    static constexpr COLORREF kRed = RGB(255, 0, 0);
    static constexpr LONG kBar = 17;

    static std::vector<CScroll>& Log()
    {
        static std::vector<CScroll> log;
        return log;
    }
    static LRESULT Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_VSCROLL || message == WM_HSCROLL)
            Log().push_back({ message, LOWORD(wParam), HIWORD(wParam), lParam });
        if (message == WM_SIZE)
            s_sizes.push_back(lParam);
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }

    void SetUp() override
    {
        ASSERT_TRUE(RegisterControlClasses());
        Log().clear();
        s_sizes.clear();
        WNDCLASSW wc;
        wc.lpfnWndProc = &Proc;
        wc.hbrBackground = CreateSolidBrush(kRed);
        wc.lpszClassName = u"Test.ScrollBars";
        RegisterClassW(&wc);
        m_brush = wc.hbrBackground;
    }
    void TearDown() override
    {
        ReleaseCapture();
        for (HWND hwnd : m_made)
            if (IsWindow(hwnd))
                DestroyWindow(hwnd);
        UnregisterClassW(u"Test.ScrollBars", nullptr);
        DeleteObject(m_brush);
    }

    // Sets the range of the bars the style shows (which would show any bar).
    HWND Make(DWORD style, RECT r = { 100, 100, 300, 300 })
    {
        HWND hwnd = CreateWindowExW(0, u"Test.ScrollBars", u"", WS_POPUP | WS_VISIBLE | style, r.left, r.top,
            r.right - r.left, r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
        m_made.push_back(hwnd);
        for (int bar : { SB_HORZ, SB_VERT })
            if (style & (bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL)) {
                SCROLLINFO info;
                info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
                info.nMax = 99;
                info.nPage = 10;
                info.nPos = 20;
                SetScrollInfo(hwnd, bar, &info, TRUE);
            }
        Pump();
        Log().clear();
        return hwnd;
    }

    static void Pump() { user::Pump(); }
    static void Mouse(DWORD flags) { user::Button(flags); }
    // Moving the pointer sends the moves, as a mouse would.
    static void MoveTo(POINT p) { ASSERT_TRUE(SetCursorPos(p.x, p.y)); }
    // A press and release at a point of the window, queued whole before
    // the press is handled.
    static void Click(POINT screen)
    {
        MoveTo(screen);
        Pump();
        Mouse(MOUSEEVENTF_LEFTDOWN);
        Mouse(MOUSEEVENTF_LEFTUP);
        Pump();
    }
    static std::vector<WORD> Codes()
    {
        std::vector<WORD> codes;
        for (const CScroll& s : Log())
            codes.push_back(s.code);
        return codes;
    }

    static inline std::vector<LPARAM> s_sizes;
    std::vector<HWND> m_made;
    HBRUSH m_brush { nullptr };
};

TEST_F(WindowScrollBarTest, TheBarsTakeTheirWidthOffTheClientAndAnswerTheirHits)
{
    struct CCase {
        DWORD style;
        LONG width, height;
    };
    const CCase cases[] {
        { 0, 198, 198 },
        { WS_VSCROLL, 198 - kBar, 198 },
        { WS_HSCROLL, 198, 198 - kBar },
        { WS_VSCROLL | WS_HSCROLL, 198 - kBar, 198 - kBar },
    };
    for (const CCase& c : cases) {
        HWND hwnd = Make(WS_BORDER | c.style);
        RECT client {};
        GetClientRect(hwnd, &client);
        EXPECT_EQ(client.right, c.width) << c.style;
        EXPECT_EQ(client.bottom, c.height) << c.style;
        const auto hit = [&](LONG x, LONG y) { return SendMessageW(hwnd, WM_NCHITTEST, 0, MAKELPARAM(x, y)); };
        // Inside the border at the right and the bottom, and the corner.
        const LONG right = 300 - 1 - 8, bottom = 300 - 1 - 8;
        EXPECT_EQ(hit(right, 150), (c.style & WS_VSCROLL) ? HTVSCROLL : HTCLIENT) << c.style;
        EXPECT_EQ(hit(150, bottom), (c.style & WS_HSCROLL) ? HTHSCROLL : HTCLIENT) << c.style;
        EXPECT_EQ(hit(150, 150), HTCLIENT);
        if (c.style == (WS_VSCROLL | WS_HSCROLL)) {
            EXPECT_NE(hit(right, bottom), HTVSCROLL);
            EXPECT_NE(hit(right, bottom), HTHSCROLL);
        }
    }
}

TEST_F(WindowScrollBarTest, ShowingAndHidingABarResizesTheClientAndSetScrollInfoDoesItByTheRange)
{
    HWND hwnd = Make(WS_VSCROLL);
    const auto width = [&] {
        RECT r {};
        GetClientRect(hwnd, &r);
        return r.right;
    };
    EXPECT_EQ(width(), 200 - kBar);
    s_sizes.clear();
    EXPECT_TRUE(ShowScrollBar(hwnd, SB_VERT, FALSE));
    EXPECT_EQ(width(), 200);
    EXPECT_FALSE(GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_VSCROLL);
    ASSERT_EQ(s_sizes.size(), 1u);
    EXPECT_EQ(LOWORD(s_sizes[0]), 200);
    // A range that holds more than a page brings the bar back, one that
    // fits a page takes it away, unless asked to keep it disabled.
    SCROLLINFO info;
    info.fMask = SIF_RANGE | SIF_PAGE;
    info.nMax = 99;
    info.nPage = 10;
    SetScrollInfo(hwnd, SB_VERT, &info, TRUE);
    EXPECT_EQ(width(), 200 - kBar);
    info.nPage = 100;
    SetScrollInfo(hwnd, SB_VERT, &info, TRUE);
    EXPECT_EQ(width(), 200);
    ShowScrollBar(hwnd, SB_VERT, TRUE);
    info.fMask |= SIF_DISABLENOSCROLL;
    SetScrollInfo(hwnd, SB_VERT, &info, TRUE);
    EXPECT_EQ(width(), 200 - kBar);
    Click(POINT { 300 - 5, 105 });
    EXPECT_TRUE(Log().empty()); // a bar with nothing to scroll takes nothing
    EXPECT_FALSE(ShowScrollBar(hwnd, 7, TRUE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(WindowScrollBarTest, ArrowsAndPageAreasSendTheirCodeToTheWindowEndingWithEndScroll)
{
    // Unbordered 200x200 with both bars: the vertical bar spans x 183..200,
    // y 0..183; its thumb (a page of 10 in 100) lies at 47..61.
    HWND hwnd = Make(WS_VSCROLL | WS_HSCROLL);
    struct CCase {
        POINT at; // window coordinates
        UINT message;
        WORD code;
    };
    const CCase cases[] {
        { { 191, 5 }, WM_VSCROLL, SB_LINEUP },
        { { 191, 178 }, WM_VSCROLL, SB_LINEDOWN },
        { { 191, 30 }, WM_VSCROLL, SB_PAGEUP },
        { { 191, 120 }, WM_VSCROLL, SB_PAGEDOWN },
        { { 5, 191 }, WM_HSCROLL, SB_LINELEFT },
        { { 120, 191 }, WM_HSCROLL, SB_PAGERIGHT },
    };
    for (const CCase& c : cases) {
        Log().clear();
        Click(POINT { 100 + c.at.x, 100 + c.at.y });
        ASSERT_EQ(Log().size(), 2u) << c.at.x << "," << c.at.y;
        for (const CScroll& s : Log()) {
            EXPECT_EQ(s.message, c.message);
            EXPECT_EQ(s.lParam, 0);
        }
        EXPECT_EQ(Codes(), (std::vector<WORD> { c.code, SB_ENDSCROLL })) << c.at.x << "," << c.at.y;
        EXPECT_EQ(GetCapture(), nullptr);
    }
    // The corner is no bar; the position is left to the window.
    Log().clear();
    Click(POINT { 100 + 191, 100 + 191 });
    EXPECT_TRUE(Log().empty());
    EXPECT_EQ(GetScrollPos(hwnd, SB_VERT), 20);
}

TEST_F(WindowScrollBarTest, AHeldArrowRepeatsUntilReleased)
{
    Make(WS_VSCROLL);
    MoveTo(POINT { 100 + 191, 100 + 195 });
    Pump();
    Mouse(MOUSEEVENTF_LEFTDOWN);
    // The release comes from a timer while the press is held.
    SetTimer(nullptr, 0, 700, [](HWND, UINT, UINT_PTR id, DWORD) {
        KillTimer(nullptr, id);
        INPUT in;
        in.type = INPUT_MOUSE;
        in.mi.dwFlags = MOUSEEVENTF_LEFTUP;
        SendInput(1, &in, sizeof(INPUT));
    });
    Pump();
    const std::vector<WORD> codes = Codes();
    ASSERT_GE(codes.size(), 3u);
    EXPECT_TRUE(std::all_of(codes.begin(), codes.end() - 1, [](WORD c) { return c == SB_LINEDOWN; }));
    EXPECT_EQ(codes.back(), SB_ENDSCROLL);
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(WindowScrollBarTest, TheThumbDragTracksAndEndsWithItsPositionThenEndScroll)
{
    HWND hwnd = Make(WS_VSCROLL);
    // Unbordered with one bar: 200 long, the thumb (14 of a 166 track) at
    // 17 + 20 * 152 / 90 = 50.
    MoveTo(POINT { 100 + 191, 100 + 55 });
    Pump();
    Mouse(MOUSEEVENTF_LEFTDOWN);
    MoveTo(POINT { 100 + 191, 100 + 90 });
    MoveTo(POINT { 100 + 150, 100 + 400 }); // off the bar, still held: the last page
    Mouse(MOUSEEVENTF_LEFTUP);
    Pump();
    const std::vector<WORD> codes = Codes();
    ASSERT_GE(codes.size(), 4u);
    EXPECT_TRUE(std::all_of(codes.begin(), codes.end() - 2, [](WORD c) { return c == SB_THUMBTRACK; }));
    EXPECT_EQ(codes[codes.size() - 2], SB_THUMBPOSITION);
    EXPECT_EQ(codes.back(), SB_ENDSCROLL);
    std::vector<WORD> places;
    for (const CScroll& s : Log())
        places.push_back(s.pos);
    EXPECT_GT(places[0], 20);
    EXPECT_TRUE(std::is_sorted(places.begin(), places.end() - 1));
    EXPECT_EQ(places[places.size() - 2], 90);
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(GetScrollPos(hwnd, SB_VERT), 20);
}

TEST_F(WindowScrollBarTest, DisabledArrowsAndBarsTakeNothing)
{
    HWND hwnd = Make(WS_VSCROLL);
    const POINT up { 100 + 191, 100 + 5 }, down { 100 + 191, 100 + 195 }, page { 100 + 191, 100 + 150 };
    struct CCase {
        UINT arrows;
        POINT at;
        std::vector<WORD> codes;
    };
    const CCase cases[] {
        { ESB_DISABLE_UP, up, {} },
        { ESB_DISABLE_UP, down, { SB_LINEDOWN, SB_ENDSCROLL } },
        { ESB_DISABLE_DOWN, down, {} },
        { ESB_DISABLE_BOTH, page, {} },
        { ESB_DISABLE_BOTH, up, {} },
        { ESB_ENABLE_BOTH, up, { SB_LINEUP, SB_ENDSCROLL } },
    };
    for (const CCase& c : cases) {
        EnableScrollBar(hwnd, SB_VERT, c.arrows);
        Log().clear();
        Click(c.at);
        EXPECT_EQ(Codes(), c.codes) << c.arrows << " at " << c.at.y;
    }
    EXPECT_FALSE(EnableScrollBar(hwnd, SB_VERT, ESB_ENABLE_BOTH)); // nothing changed
}

TEST_F(WindowScrollBarTest, TheBarIsDrawnInTheFrameWithItsThumbWhereThePositionIs)
{
    HWND hwnd = Make(WS_VSCROLL | WS_BORDER);
    const COLORREF trough = GetSysColor(COLOR_SCROLLBAR), face = GetSysColor(COLOR_BTNFACE);
    // Inside the border: the client 181 wide, the bar at x 182..199, 198
    // long; the thumb (13 of 164) at 17 + 20 * 151 / 90 = 50.
    const auto column = [&](const CWindowPixels& p, LONG y) { return p.At(190, 1 + y); };
    {
        const CWindowPixels pixels(hwnd);
        ASSERT_TRUE(pixels.Ok());
        EXPECT_EQ(pixels.CountOther(RECT { 1, 1, 182, 199 }, kRed), 0); // the client is the window's
        EXPECT_EQ(pixels.Count(RECT { 182, 1, 199, 199 }, kRed), 0);
        // The arrow boxes, each with its arrow in the middle.
        EXPECT_EQ(pixels.At(184, 1 + 8), face);
        EXPECT_EQ(pixels.At(184, 1 + 190), face);
        EXPECT_EQ(pixels.At(190, 1 + 8), GetSysColor(COLOR_BTNTEXT));
        EXPECT_EQ(pixels.At(190, 1 + 189), GetSysColor(COLOR_BTNTEXT));
        EXPECT_EQ(column(pixels, 30), trough);  // above the thumb
        EXPECT_EQ(column(pixels, 56), face);    // the thumb
        EXPECT_EQ(column(pixels, 150), trough); // below it
    }
    // The thumb follows the position at once.
    SetScrollPos(hwnd, SB_VERT, 89, TRUE);
    {
        const CWindowPixels pixels(hwnd);
        EXPECT_EQ(column(pixels, 56), trough);
        EXPECT_EQ(column(pixels, 175), face);
    }
    // A disabled bar shows no thumb: its track is all trough.
    EnableScrollBar(hwnd, SB_VERT, ESB_DISABLE_BOTH);
    {
        const CWindowPixels pixels(hwnd);
        EXPECT_EQ(pixels.CountOther(RECT { 184, 1 + 19, 197, 1 + 198 - 19 }, trough), 0);
    }
}

TEST_F(WindowScrollBarTest, AListBoxScrollsByItsOwnBar)
{
    HWND list = CreateWindowExW(0, u"ListBox", u"", WS_POPUP | WS_VISIBLE | WS_VSCROLL | LBS_NOINTEGRALHEIGHT,
        100, 100, 150, 80, nullptr, nullptr, nullptr, nullptr);
    m_made.push_back(list);
    RECT client {};
    GetClientRect(list, &client);
    EXPECT_EQ(client.right, 150); // nothing to scroll yet: no bar
    for (int i = 0; i < 30; ++i)
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"row"));
    GetClientRect(list, &client);
    EXPECT_EQ(client.right, 150 - kBar);
    Click(POINT { 100 + 150 - 8, 100 + 80 - 5 });
    EXPECT_EQ(SendMessageW(list, LB_GETTOPINDEX, 0, 0), 1);
    EXPECT_EQ(GetScrollPos(list, SB_VERT), 1);
}

} // namespace
