/*
 * Draws through the device context classes and checks the result pixel by pixel. Most tests use a
 * white 40 × 40 memory bitmap, where a count of one colour shows exactly what a call touched; the
 * last one draws into a real window and reads its pixels back. Objects selected into a context are
 * taken out again before they are destroyed.
 */
#include "platform/ui/CDC.h"
#include "platform/ui/CWnd.h"
#include "platform/ui/tests/WindowPixels.h"

#include <gtest/gtest.h>

namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kGreen = RGB(0, 200, 0);
constexpr COLORREF kRed = RGB(255, 0, 0);

// A memory CDC over a 40 × 40 bitmap painted white.
class CMemoryCanvas {
public:
    CMemoryCanvas()
    {
        dc.CreateCompatibleDC(nullptr);
        bitmap.CreateCompatibleBitmap(&dc, 40, 40);
        old = dc.SelectObject(&bitmap);
        dc.FillSolidRect(0, 0, 40, 40, kWhite);
    }
    // The members are destroyed in reverse order, the bitmap before the context, so the bitmap
    // must be selected out first.
    ~CMemoryCanvas() { dc.SelectObject(old); }
    int Count(const RECT& r, COLORREF color)
    {
        int n = 0;
        for (LONG y = r.top; y < r.bottom; ++y)
            for (LONG x = r.left; x < r.right; ++x)
                n += dc.GetPixel(x, y) == color;
        return n;
    }
    CDC dc;
    CBitmap bitmap;
    CBitmap* old { nullptr };
};

class CPaintingWnd : public CWnd {
public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message != WM_PAINT)
            return CWnd::WindowProc(message, wParam, lParam);
        // Building the CPaintDC validates the window's dirty area. Without it WM_PAINT would keep
        // coming, since the message isn't passed on to CWnd.
        CPaintDC dc(this);
        CRect client;
        ::GetClientRect(m_hWnd, &client);
        dc.FillSolidRect(&client, kGreen);
        ++paints;
        return 0;
    }
    int paints { 0 };
};

} // namespace

TEST(CDC, SolidRectsAndThreeDFrames)
{
    CMemoryCanvas canvas;
    CDC& dc = canvas.dc;
    // FillSolidRect fills through the background colour and keeps it.
    dc.SetBkColor(kWhite);
    dc.FillSolidRect(CRect(2, 2, 6, 6), kRed);
    // Right and bottom edges are outside a rectangle, so 2 to 6 covers 4 × 4 = 16 pixels.
    EXPECT_EQ(canvas.Count(RECT { 0, 0, 40, 40 }, kRed), 16);
    EXPECT_EQ(dc.GetBkColor(), kRed);

    // Top and left in the first colour, right and bottom (with the two odd
    // corners) in the second.
    const COLORREF light = RGB(250, 250, 250), dark = RGB(10, 10, 10);
    // The last column is 19 and the last row 15. The light lines stop one pixel short of them, at
    // 18 along the top and 14 down the left side, which leaves those two corners dark.
    dc.Draw3dRect(CRect(10, 10, 20, 16), light, dark);
    struct Pixel {
        int x, y;
        COLORREF color;
    } pixels[] = {
        { 10, 10, light }, { 18, 10, light }, { 19, 10, dark }, { 10, 14, light }, { 10, 15, dark },
        { 19, 15, dark }, { 15, 15, dark }, { 19, 12, dark }, { 15, 12, kWhite }, { 20, 12, kWhite },
    };
    for (const auto& p : pixels)
        EXPECT_EQ(dc.GetPixel(p.x, p.y), p.color) << p.x << "," << p.y;
}

TEST(CDC, DragRectsMoveAndTakeThemselvesAway)
{
    CMemoryCanvas canvas;
    CDC& dc = canvas.dc;
    CBrush white(kWhite); // the pattern inverts: white turns black
    const CRect first(4, 4, 20, 20), second(8, 8, 24, 24);
    // The frame lies inside the 16 × 16 rectangle and leaves 12 × 12 untouched, so 256 - 144 = 112
    // pixels turn black.
    dc.DrawDragRect(&first, CSize(2, 2), nullptr, CSize(0, 0), &white, &white);
    // The 2-pixel frame only.
    EXPECT_EQ(canvas.Count(RECT { 0, 0, 40, 40 }, kWhite), 40 * 40 - (16 * 16 - 12 * 12));
    EXPECT_EQ(dc.GetPixel(5, 5), RGB(0, 0, 0));
    EXPECT_EQ(dc.GetPixel(6, 6), kWhite);
    // Moving it takes the last one away.
    dc.DrawDragRect(&second, CSize(2, 2), &first, CSize(2, 2), &white, &white);
    EXPECT_EQ(dc.GetPixel(5, 5), kWhite);
    EXPECT_EQ(dc.GetPixel(9, 9), RGB(0, 0, 0));
    EXPECT_EQ(canvas.Count(RECT { 0, 0, 40, 40 }, kWhite), 40 * 40 - (16 * 16 - 12 * 12));
    dc.DrawDragRect(nullptr, CSize(0, 0), &second, CSize(2, 2), &white, &white);
    EXPECT_EQ(canvas.Count(RECT { 0, 0, 40, 40 }, kWhite), 40 * 40);

    // Without a brush: every other pixel of the frame, and again to undo.
    dc.DrawDragRect(&first, CSize(1, 1), nullptr, CSize(0, 0));
    // The top row of the frame is 16 pixels wide, and every other one is inverted, which gives 8.
    EXPECT_EQ(canvas.Count(RECT { 4, 4, 20, 5 }, RGB(0, 0, 0)), 8);
    EXPECT_NE(dc.GetPixel(4, 4), dc.GetPixel(5, 4));
    dc.DrawDragRect(nullptr, CSize(0, 0), &first, CSize(1, 1));
    EXPECT_EQ(canvas.Count(RECT { 0, 0, 40, 40 }, kWhite), 40 * 40);
}

TEST(CDC, SelectionsGiveBackTheObjectThatWasThere)
{
    CMemoryCanvas canvas;
    CDC& dc = canvas.dc;
    CPen red(PS_SOLID, 1, kRed);
    CPen* previous = dc.SelectObject(&red);
    ASSERT_NE(previous, nullptr);
    EXPECT_EQ(previous->GetSafeHandle(), GetStockObject(BLACK_PEN));
    // The cast chooses the brush overload, as a bare nullptr would fit several. Selecting no brush
    // gives null back.
    CBrush* brush = dc.SelectObject(static_cast<CBrush*>(nullptr));
    EXPECT_EQ(brush, nullptr);
    CGdiObject* oldBrush = dc.SelectStockObject(NULL_BRUSH);
    ASSERT_NE(oldBrush, nullptr);
    dc.Rectangle(2, 2, 10, 10);
    EXPECT_EQ(dc.GetPixel(2, 5), kRed);
    EXPECT_EQ(dc.GetPixel(5, 5), kWhite); // the hollow brush
    // Putting the first pen back returns the red one, which is then free of the context before it
    // is destroyed.
    EXPECT_EQ(dc.SelectObject(previous)->GetSafeHandle(), red.GetSafeHandle());
    // Clipping by a region.
    CRgn region;
    region.CreateRectRgn(0, 0, 5, 40);
    EXPECT_EQ(dc.SelectObject(&region), SIMPLEREGION);
    dc.FillSolidRect(0, 20, 40, 5, kGreen);
    // The region lets columns 0 to 4 through, so 5 of the 40 columns are filled over 5 rows.
    EXPECT_EQ(canvas.Count(RECT { 0, 20, 40, 25 }, kGreen), 25);
    LOGPEN pen;
    EXPECT_NE(red.GetLogPen(&pen), 0);
    EXPECT_EQ(pen.lopnColor, kRed);
}

TEST(CDC, WindowContextsDrawIntoTheWindow)
{
    CPaintingWnd wnd;
    ASSERT_TRUE(wnd.CreateEx(0, nullptr, u"Paint", WS_POPUP | WS_BORDER | WS_VISIBLE, 0, 0, 60, 40, nullptr, nullptr));
    // UpdateWindow paints at once, so the green is there before the red is drawn over it.
    UpdateWindow(wnd.m_hWnd);
    EXPECT_EQ(wnd.paints, 1);
    {
        CClientDC dc(&wnd);
        dc.FillSolidRect(10, 10, 5, 5, kRed);
    }
    {
        CWindowDC dc(&wnd);
        dc.SetPixel(0, 0, kRed); // on the border
    }
    const CWindowPixels client(wnd.m_hWnd, PW_CLIENTONLY);
    ASSERT_TRUE(client.Ok());
    // The border takes one pixel on each side, which makes the client area of the 60 × 40 window
    // 58 × 38.
    EXPECT_EQ(client.Count(RECT { 0, 0, 58, 38 }, kRed), 25);
    EXPECT_EQ(client.At(20, 20), kGreen);
    const CWindowPixels whole(wnd.m_hWnd);
    EXPECT_EQ(whole.At(0, 0), kRed);
    EXPECT_EQ(whole.At(11, 11), kRed); // the client area starts inside the border
    wnd.DestroyWindow();
}
