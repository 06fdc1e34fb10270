/*
 * Checks how windows get their pixels: the order of painting messages, clipping against children
 * and siblings, repainting after a change, and drawing from a second thread. The fixture registers
 * a class with a red background whose procedure logs painting messages into one shared list and
 * fills the client with a colour stored on the window. A test makes windows, lets them paint
 * through the queue or at once, and then reads the result back through CWindowPixels. The last
 * test stands apart: it needs no window and checks fixed system metrics and the screen's device
 * context.
 */
#include "platform/ui/tests/WindowPixels.h"

#include "platform/kernel/Threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kGreen = RGB(0, 255, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);

// Shared by the window procedure and the tests, and kept between tests, so SetUp must empty it. It
// has no lock: messages are handled on the thread that made the window, which here is the test's
// own.
std::vector<std::pair<HWND, UINT>>& Log()
{
    static std::vector<std::pair<HWND, UINT>> log;
    return log;
}

// Paints its client area in the colour kept in GWLP_USERDATA (none: leaves
// the background), and logs the painting messages.
LRESULT PaintingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCPAINT || message == WM_ERASEBKGND || message == WM_PAINT)
        Log().emplace_back(hwnd, message);
    if (message == WM_PAINT) {
        PAINTSTRUCT ps;
        // BeginPaint sends WM_ERASEBKGND from inside the handling of WM_PAINT, so the log shows
        // the paint before the erase. The BeginPaint and EndPaint pair also validates the window;
        // without it WM_PAINT would keep coming and PumpPaint would not end.
        const HDC dc = BeginPaint(hwnd, &ps);
        if (const auto color = GetWindowLongPtrW(hwnd, GWLP_USERDATA)) {
            // Undoes the shift by one made when the colour was stored: 256 gives back 255, which
            // is kRed.
            const HBRUSH brush = CreateSolidBrush(static_cast<COLORREF>(color - 1));
            RECT client;
            GetClientRect(hwnd, &client);
            FillRect(dc, &client, brush);
            DeleteObject(brush);
        }
        EndPaint(hwnd, &ps);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

class WindowDrawingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Log().clear();
        m_brush = CreateSolidBrush(kRed);
        WNDCLASSW wc;
        wc.lpfnWndProc = &PaintingProc;
        wc.hbrBackground = m_brush;
        wc.lpszClassName = u"Test.Painting";
        ASSERT_NE(RegisterClassW(&wc), 0);
    }
    void TearDown() override
    {
        // Windows go before their class, since a class cannot be unregistered while windows of it
        // exist. The brush goes last because the class refers to it.
        for (HWND hwnd : m_windows)
            DestroyWindow(hwnd);
        UnregisterClassW(u"Test.Painting", nullptr);
        DeleteObject(m_brush);
    }
    // Takes edges and passes on a position and a size; for a child they are in the parent's client
    // coordinates. Without a paint colour the window shows only the class brush.
    HWND Make(DWORD style, RECT r, HWND parent = nullptr, COLORREF paint = CLR_INVALID)
    {
        const HWND hwnd = CreateWindowExW(0, u"Test.Painting", u"Painting", style, r.left, r.top, r.right - r.left,
            r.bottom - r.top, parent, nullptr, nullptr, nullptr);
        // Stored plus one so that black, which is 0, becomes 1 and stays distinct from the 0 a new
        // window holds.
        if (paint != CLR_INVALID)
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, static_cast<LONG_PTR>(paint) + 1);
        // Only top-level windows are kept for TearDown; children are destroyed along with their
        // parent.
        if (parent == nullptr)
            m_windows.push_back(hwnd);
        return hwnd;
    }
    static void PumpPaint()
    {
        MSG msg;
        // WM_PAINT is produced only when nothing else is waiting, so the loop runs until no window
        // of this thread has anything left to paint.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
    }

    HBRUSH m_brush { nullptr };
    std::vector<HWND> m_windows;
};

} // namespace

TEST_F(WindowDrawingTest, FrameBackgroundAndPaintComeInOrderParentsFirst)
{
    const HWND top = Make(WS_POPUP | WS_BORDER, RECT { 0, 0, 100, 80 });
    // Visible by style, yet it paints nothing until its parent is shown, so both windows appear in
    // the log from the same ShowWindow.
    const HWND child = Make(WS_CHILD | WS_VISIBLE, RECT { 10, 10, 40, 40 }, top, kBlue);
    ShowWindow(top, SW_SHOW);
    PumpPaint();
    const std::vector<std::pair<HWND, UINT>> expected {
        { top, WM_NCPAINT }, { top, WM_PAINT }, { top, WM_ERASEBKGND },
        { child, WM_NCPAINT }, { child, WM_PAINT }, { child, WM_ERASEBKGND } };
    EXPECT_EQ(Log(), expected);

    // The pixels: the border, the class brush, the child's own colour.
    const CWindowPixels pixels(top);
    ASSERT_TRUE(pixels.Ok());
    EXPECT_EQ(pixels.At(0, 0), GetSysColor(COLOR_WINDOWFRAME));
    EXPECT_EQ(pixels.At(99, 79), GetSysColor(COLOR_WINDOWFRAME));
    EXPECT_EQ(pixels.At(5, 5), kRed);
    EXPECT_EQ(pixels.Count(RECT { 11, 11, 41, 41 }, kBlue), 30 * 30); // client (10, 10) is window (11, 11)
    // Without the one-pixel border the child is at (10, 10) again, and (0, 0) is already
    // background.
    const CWindowPixels client(top, PW_CLIENTONLY);
    EXPECT_EQ(client.At(0, 0), kRed);
    EXPECT_EQ(client.At(10, 10), kBlue);
    const CWindowPixels childOnly(child);
    EXPECT_EQ(childOnly.Count(RECT { 0, 0, 30, 30 }, kBlue), 900);
}

TEST_F(WindowDrawingTest, ClippingKeepsChildrenSiblingsAndHiddenWindowsApart)
{
    struct CCase {
        DWORD parentStyle;
        COLORREF childAfter; // the child's pixels after the parent fills its whole client area
    };
    // The same fill is tried twice: with WS_CLIPCHILDREN the child's blue must survive it, without
    // the style the green must cover the child too.
    for (const CCase c : { CCase { WS_CLIPCHILDREN, kBlue }, CCase { 0, kGreen } }) {
        const HWND top = Make(WS_POPUP | WS_VISIBLE | c.parentStyle, RECT { 0, 0, 60, 60 });
        const HWND child = Make(WS_CHILD | WS_VISIBLE, RECT { 10, 10, 30, 30 }, top, kBlue);
        // Nothing pumps the queue here, so both paints are forced; the child has to be blue before
        // the parent is filled.
        UpdateWindow(top);
        UpdateWindow(child);
        const HDC dc = GetDC(top);
        const RECT all { 0, 0, 60, 60 };
        const HBRUSH green = CreateSolidBrush(kGreen);
        FillRect(dc, &all, green);
        ReleaseDC(top, dc);
        DeleteObject(green);
        EXPECT_EQ(CWindowPixels(top).At(15, 15), c.childAfter) << c.parentStyle;
        EXPECT_EQ(CWindowPixels(top).At(5, 5), kGreen);
    }

    // A sibling that clips siblings leaves the one above it alone; a hidden
    // child draws nowhere; a child draws only inside its parent.
    const HWND top = Make(WS_POPUP | WS_VISIBLE, RECT { 100, 100, 180, 160 }, nullptr, kRed);
    const HWND above = Make(WS_CHILD | WS_VISIBLE, RECT { 0, 0, 20, 20 }, top, kBlue);
    // Reaches past its parent on purpose: 90 by 90 at (10, 10) in an 80 by 60 client leaves 70 by
    // 50 to draw on.
    const HWND below = Make(WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, RECT { 10, 10, 100, 100 }, top, kGreen);
    const HWND hidden = Make(WS_CHILD, RECT { 40, 40, 60, 60 }, top, kBlue);
    // Sets the stacking order explicitly, so that the result does not rest on the order of
    // creation.
    SetWindowPos(above, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    RedrawWindow(top, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    const HDC dc = GetDC(below);
    // Larger than the window on every side, so clipping alone decides which pixels change.
    const RECT all { -50, -50, 200, 200 };
    FillRect(dc, &all, GetSysColorBrush(COLOR_WINDOW));
    ReleaseDC(below, dc);
    const HDC none = GetDC(hidden);
    FillRect(none, &all, GetSysColorBrush(COLOR_WINDOW));
    ReleaseDC(hidden, none);
    const CWindowPixels pixels(top);
    EXPECT_EQ(pixels.At(15, 15), kBlue);                   // the sibling above
    EXPECT_EQ(pixels.At(25, 25), RGB(255, 255, 255));      // below's own part
    EXPECT_EQ(pixels.At(5, 25), kRed);                     // the parent, outside below
    // The visible 70 by 50 less the 10 by 10 corner covered by the sibling above makes 3400 white
    // pixels.
    EXPECT_EQ(pixels.Count(RECT { 0, 0, 80, 60 }, RGB(255, 255, 255)), 70 * 50 - 10 * 10);
}

TEST_F(WindowDrawingTest, AChildThatGoesOrMovesLeavesItsPlaceToTheParent)
{
    const HWND top = Make(WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, RECT { 0, 0, 100, 60 }, nullptr, kRed);
    const HWND child = Make(WS_CHILD | WS_VISIBLE, RECT { 10, 10, 30, 30 }, top, kBlue);
    PumpPaint();
    EXPECT_EQ(CWindowPixels(top).At(15, 15), kBlue);
    // Hiding only marks the uncovered part of the parent for painting; the red arrives once the
    // queue is pumped.
    ShowWindow(child, SW_HIDE);
    PumpPaint();
    EXPECT_EQ(CWindowPixels(top).At(15, 15), kRed);

    ShowWindow(child, SW_SHOW);
    PumpPaint();
    // Moves the 20 by 20 child to x 60..80, clear of its old place at 10..30, so one picture can
    // show both the old place restored and the new one drawn.
    SetWindowPos(child, nullptr, 60, 10, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    PumpPaint();
    const CWindowPixels moved(top);
    EXPECT_EQ(moved.At(15, 15), kRed);
    EXPECT_EQ(moved.At(65, 15), kBlue);
}

TEST_F(WindowDrawingTest, NothingChangesUnderSetRedrawFalseUntilItIsSetAgain)
{
    const HWND top = Make(WS_POPUP | WS_VISIBLE, RECT { 0, 0, 50, 50 }, nullptr, kRed);
    UpdateWindow(top);
    ASSERT_EQ(CWindowPixels(top).At(20, 20), kRed);
    SendMessageW(top, WM_SETREDRAW, FALSE, 0);
    // Changes the colour while redrawing is off, so a paint that slips through would show as blue
    // and the direct fill below as white. All 2500 pixels must still be red.
    SetWindowLongPtrW(top, GWLP_USERDATA, static_cast<LONG_PTR>(kBlue) + 1);
    InvalidateRect(top, nullptr, TRUE);
    PumpPaint();
    const HDC dc = GetDC(top);
    const RECT all { 0, 0, 50, 50 };
    FillRect(dc, &all, GetSysColorBrush(COLOR_WINDOW));
    ReleaseDC(top, dc);
    EXPECT_EQ(CWindowPixels(top).Count(all, kRed), 2500);
    // No pump follows, so the whole client must be blue by the time it is read, with nothing left
    // of the white fill.
    SendMessageW(top, WM_SETREDRAW, TRUE, 0);
    EXPECT_EQ(CWindowPixels(top).Count(all, kBlue), 2500);
}

TEST_F(WindowDrawingTest, AnotherThreadDrawsWhileTheWindowPaints)
{
    // The paint colour equals the class brush, so both the erase and the paint give red, and any
    // other colour in the band can come only from the thread.
    const HWND top = Make(WS_POPUP | WS_VISIBLE, RECT { 0, 0, 120, 90 }, nullptr, kRed);
    UpdateWindow(top);
    std::atomic<bool> stop { false };
    std::thread drawer([&] {
        const HBRUSH blue = CreateSolidBrush(kBlue);
        const RECT band { 0, 0, 120, 10 };
        while (!stop) {
            const HDC dc = GetDC(top);
            FillRect(dc, &band, blue);
            ReleaseDC(top, dc);
        }
        DeleteObject(blue);
    });
    for (int i = 0; i < 50; ++i)
        RedrawWindow(top, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    stop = true;
    // The thread uses stop and top by reference and draws until told to end; joining it first
    // means nothing is drawing while the pixels are read.
    drawer.join();
    const CWindowPixels pixels(top);
    // Each row is wholly one colour or the other: no call is seen half done.
    for (int y = 0; y < 10; ++y) {
        const COLORREF first = pixels.At(0, y);
        EXPECT_TRUE(first == kRed || first == kBlue);
        EXPECT_EQ(pixels.Count(RECT { 0, y, 120, y + 1 }, first), 120) << y;
    }
    // Row 50 lies below the ten-row band, so the thread must not have touched it.
    EXPECT_EQ(pixels.At(0, 50), kRed);
}

TEST(SystemMetrics, FromTheHeadlessGeometry)
{
    const std::pair<int, int> cases[] = {
        { SM_CXSCREEN, 1920 }, { SM_CYSCREEN, 1080 }, { SM_CXBORDER, 1 }, { SM_CXDLGFRAME, 3 },
        { SM_CXFRAME, 4 }, { SM_CYCAPTION, 19 }, { SM_CXICON, 32 }, { SM_CXSMICON, 16 },
        { SM_CXDOUBLECLK, 4 }, { SM_CXDRAG, 4 }, { SM_CXEDGE, 2 }, { SM_CXVSCROLL, 17 }, { 999, 0 },
    };
    // The last pair, 999, is an index with no metric and must give 0.
    for (const auto& [index, value] : cases)
        EXPECT_EQ(GetSystemMetrics(index), value) << index;
    // The screen's context: device figures and compatible objects, no pixels.
    const HDC screen = GetDC(nullptr);
    EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSX), 96);
    EXPECT_EQ(GetDeviceCaps(screen, HORZRES), 1920);
    const HBITMAP bitmap = CreateCompatibleBitmap(screen, 4, 4);
    EXPECT_NE(bitmap, nullptr);
    EXPECT_EQ(GetPixel(screen, 0, 0), CLR_INVALID);
    EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
    // The context was given back by the call before, so a second release must report 0.
    EXPECT_EQ(ReleaseDC(nullptr, screen), 0);
    DeleteObject(bitmap);
}
