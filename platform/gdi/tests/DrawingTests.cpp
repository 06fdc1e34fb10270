/*
 * Draws lines, shapes, edges and pattern fills into small canvases, then reads the pixels back to
 * pin down exactly which ones each call touches. Further tests cover 16-bit colour storage, saved
 * context state, map modes and what pens, brushes and fonts report about themselves. Pens and
 * brushes created here are swapped out of the context before they are deleted, and the canvas is
 * cleared between pictures so that black means untouched.
 */
#include "platform/gdi/Drawing.h"

#include "TextCanvas.h"
#include "platform/gdi/DeviceContext.h"
#include "platform/gdi/Regions.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kRed = RGB(255, 0, 0);

// One row of the canvas as '#' (not black) and '.' (black).
std::string Row(HDC dc, int y, int from, int to)
{
    // The range is half-open and has to stay on the canvas: GetPixel gives CLR_INVALID beyond it,
    // which is not black and would show as '#'.
    std::string row;
    for (int x = from; x < to; ++x)
        row += GetPixel(dc, x, y) == kBlack ? '.' : '#';
    return row;
}

} // namespace

TEST(Drawing, LinesLeaveOutTheirLastPointAndFollowThePenStyle)
{
    CTextCanvas canvas(40, 20);
    const HDC dc = canvas.Dc();
    struct CCase {
        int style;
        int width;
        std::string row; // y = 5, x 0..19 after a line from (0, 5) to (19, 5)
    };
    // Dots run three on, three off, so a fourth one begins at x 18 and is cut short by the
    // left-out end at 19. The dash is 18 pixels long, which puts x 18 in its gap.
    const CCase cases[] = {
        { PS_SOLID, 0, "###################." },
        { PS_DOT, 1, "###...###...###...#." },
        { PS_DASH, 0, "##################.." },
        { PS_NULL, 0, "...................." },
    };
    for (const CCase& c : cases) {
        canvas.Clear();
        const HPEN pen = CreatePen(c.style, c.width, kRed);
        const HGDIOBJ old = SelectObject(dc, pen);
        // BLACK_PEN is the pen a context starts with. This holds on each pass because the loop
        // puts the old pen back before deleting its own.
        EXPECT_EQ(old, GetStockObject(BLACK_PEN));
        MoveToEx(dc, 0, 5, nullptr);
        EXPECT_TRUE(LineTo(dc, 19, 5));
        EXPECT_EQ(Row(dc, 5, 0, 20), c.row.substr(0, 20)) << "style " << c.style;
        POINT at {};
        // The position moves to the line's end even though that point is not drawn, and even when
        // the pen draws nothing.
        GetCurrentPositionEx(dc, &at);
        EXPECT_EQ(at.x, 19);
        SelectObject(dc, old);
        EXPECT_TRUE(DeleteObject(pen));
    }
    // A wide pen draws a band across the line; a diagonal steps one pixel a row.
    canvas.Clear();
    const HPEN wide = CreatePen(PS_SOLID, 3, kRed);
    SelectObject(dc, wide);
    MoveToEx(dc, 5, 10, nullptr);
    LineTo(dc, 15, 10);
    // Width 3 adds one pixel on each side of row 10, giving rows 9 to 11. The ends grow as well:
    // the thin line would cover x 5 to 14, the band covers 4 to 15.
    EXPECT_EQ(Row(dc, 8, 3, 17), "..............");
    for (int y = 9; y <= 11; ++y)
        EXPECT_EQ(Row(dc, y, 3, 17), ".############.") << y;
    // Frees the wide pen for deletion and gives the polyline a colour that shows on black.
    SelectObject(dc, GetStockObject(WHITE_PEN));
    DeleteObject(wide);
    canvas.Clear();
    const POINT diagonal[] { { 0, 0 }, { 4, 4 }, { 8, 0 } };
    EXPECT_TRUE(Polyline(dc, diagonal, 3));
    // The first leg goes down through (2, 2), the second comes up through (6, 2). The corner (4,
    // 4) is left out by the first leg but drawn as the start of the second.
    EXPECT_EQ(Row(dc, 2, 0, 9), "..#...#..");
    EXPECT_EQ(Row(dc, 4, 0, 9), "....#....");
    EXPECT_EQ(GetPixel(dc, 8, 0), kBlack); // the last point
}

TEST(Drawing, RectanglesFramesEdgesAndFocusFrames)
{
    CTextCanvas canvas(40, 20);
    const HDC dc = canvas.Dc();
    // Outline with the pen, inside with the brush; right and bottom left out.
    const HBRUSH green = CreateSolidBrush(RGB(0, 200, 0));
    SelectObject(dc, GetStockObject(WHITE_PEN));
    SelectObject(dc, green);
    EXPECT_TRUE(Rectangle(dc, 2, 2, 8, 6));
    EXPECT_EQ(GetPixel(dc, 2, 2), RGB(255, 255, 255));
    // The rectangle covers x 2 to 7 and y 2 to 5, so (7, 5) is its last outline pixel.
    EXPECT_EQ(GetPixel(dc, 7, 5), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(dc, 8, 6), kBlack);
    EXPECT_EQ(GetPixel(dc, 4, 4), RGB(0, 200, 0));
    // Also takes the green brush out of the context, so that it can be deleted at the end;
    // FrameRect below gets it as an argument instead.
    SelectObject(dc, GetStockObject(NULL_BRUSH));
    canvas.Clear();
    Rectangle(dc, 2, 2, 8, 6);
    EXPECT_EQ(GetPixel(dc, 4, 4), kBlack); // hollow inside
    SelectObject(dc, GetStockObject(WHITE_BRUSH));

    // FrameRect: one pixel of the brush's colour.
    canvas.Clear();
    const RECT frame { 10, 2, 15, 6 };
    EXPECT_TRUE(FrameRect(dc, &frame, green));
    EXPECT_EQ(Row(dc, 2, 9, 16), ".#####.");
    EXPECT_EQ(Row(dc, 3, 9, 16), ".#...#.");
    EXPECT_EQ(Row(dc, 5, 9, 16), ".#####.");

    // A raised edge: light top-left, dark bottom-right, inner ones inside.
    canvas.Clear();
    RECT edge { 0, 8, 10, 18 };
    // BF_MIDDLE fills the inside with the button face, and BF_ADJUST shrinks the rectangle by the
    // two-pixel edge: left goes from 0 to 2, bottom from 18 to 16.
    EXPECT_TRUE(DrawEdge(dc, &edge, EDGE_RAISED, BF_RECT | BF_MIDDLE | BF_ADJUST));
    EXPECT_EQ(GetPixel(dc, 0, 8), GetSysColor(COLOR_3DLIGHT));
    EXPECT_EQ(GetPixel(dc, 9, 17), GetSysColor(COLOR_3DDKSHADOW));
    EXPECT_EQ(GetPixel(dc, 1, 9), GetSysColor(COLOR_BTNHIGHLIGHT));
    EXPECT_EQ(GetPixel(dc, 8, 16), GetSysColor(COLOR_BTNSHADOW));
    EXPECT_EQ(GetPixel(dc, 5, 12), GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(edge.left, 2);
    EXPECT_EQ(edge.bottom, 16);
    RECT sunken { 12, 8, 20, 16 };
    DrawEdge(dc, &sunken, EDGE_SUNKEN, BF_RECT);
    // The outer line of a sunken edge is dark at the top left and light at the bottom right, the
    // reverse of the raised one.
    EXPECT_EQ(GetPixel(dc, 12, 8), GetSysColor(COLOR_BTNSHADOW));
    EXPECT_EQ(GetPixel(dc, 19, 15), GetSysColor(COLOR_BTNHIGHLIGHT));

    // The focus frame inverts every other pixel; twice gives back the picture.
    canvas.Clear();
    const RECT focus { 20, 2, 30, 8 };
    EXPECT_TRUE(DrawFocusRect(dc, &focus));
    // The inverted pixels are those where x + y is even: (20, 2) and (29, 3) are, (20, 3) is not.
    // Since the choice depends on position alone, a second call hits the same pixels and undoes
    // the first.
    EXPECT_EQ(Row(dc, 2, 20, 30), "#.#.#.#.#.");
    EXPECT_EQ(Row(dc, 3, 20, 30), ".........#");
    EXPECT_EQ(Row(dc, 4, 20, 30), "#.........");
    EXPECT_EQ(Row(dc, 7, 20, 30), ".#.#.#.#.#");
    EXPECT_EQ(GetPixel(dc, 20, 2), RGB(255, 255, 255));
    DrawFocusRect(dc, &focus);
    EXPECT_EQ(Row(dc, 2, 20, 30), "..........");
    DeleteObject(green);
}

TEST(Drawing, PatternBlitsAndPixels)
{
    CTextCanvas canvas(10, 10);
    const HDC dc = canvas.Dc();
    const HBRUSH blue = CreateSolidBrush(RGB(0, 0, 250));
    SelectObject(dc, blue);
    EXPECT_TRUE(PatBlt(dc, 0, 0, 4, 4, PATCOPY));
    EXPECT_EQ(GetPixel(dc, 3, 3), RGB(0, 0, 250));
    // A negative size extends left and up from the starting point, which is itself left out.
    // Inverting RGB(0, 0, 250) gives RGB(255, 255, 5).
    EXPECT_TRUE(PatBlt(dc, 4, 4, -2, -2, DSTINVERT)); // (2, 2) .. (3, 3)
    EXPECT_EQ(GetPixel(dc, 2, 2), RGB(255, 255, 5));
    EXPECT_EQ(GetPixel(dc, 1, 1), RGB(0, 0, 250));
    EXPECT_TRUE(PatBlt(dc, 0, 0, 1, 1, WHITENESS));
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 255, 255));
    EXPECT_TRUE(PatBlt(dc, 0, 0, 1, 1, BLACKNESS));
    EXPECT_EQ(GetPixel(dc, 0, 0), kBlack);
    // SRCCOPY needs a source picture, and PatBlt has none to offer.
    EXPECT_FALSE(PatBlt(dc, 0, 0, 1, 1, SRCCOPY));

    EXPECT_EQ(SetPixel(dc, 9, 9, RGB(1, 2, 3)), RGB(1, 2, 3));
    EXPECT_EQ(GetPixel(dc, 9, 9), RGB(1, 2, 3));
    // The canvas is 10 wide, so x 9 is the last column.
    EXPECT_EQ(GetPixel(dc, 10, 9), CLR_INVALID);
    EXPECT_EQ(SetPixel(dc, -1, 0, kRed), CLR_INVALID);
    SelectObject(dc, GetStockObject(WHITE_BRUSH));
    DeleteObject(blue);
}

TEST(Drawing, SixteenBitSectionsKeepFiveSixFiveColours)
{
    // BITMAPINFO has room for just one colour entry, while BI_BITFIELDS expects three masks right
    // after the header. This layout supplies them and is cast when passed on.
    struct {
        BITMAPINFOHEADER header;
        DWORD masks[3];
    } info {};
    info.header.biWidth = 4;
    info.header.biHeight = -2;
    info.header.biBitCount = 16;
    info.header.biCompression = BI_BITFIELDS;
    info.masks[0] = 0xF800;
    info.masks[1] = 0x07E0;
    info.masks[2] = 0x001F;
    void* bits = nullptr;
    const HBITMAP bitmap = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(bitmap, nullptr);
    const HDC dc = CreateCompatibleDC(nullptr);
    SelectObject(dc, bitmap);
    EXPECT_EQ(SetPixel(dc, 1, 0, RGB(255, 0, 0)), RGB(255, 0, 0));
    EXPECT_EQ(static_cast<const WORD*>(bits)[1], 0xF800);
    // SetPixel returns the colour as stored. In 5 bits 100 becomes 12 of 31, about 99 of 255; in
    // green's 6 bits it becomes 25 of 63, about 101.
    EXPECT_EQ(SetPixel(dc, 2, 0, RGB(100, 100, 100)), RGB(99, 101, 99)); // 5 and 6 bits a part
    const RECT all { 0, 0, 4, 2 };
    FillRect(dc, &all, GetSysColorBrush(COLOR_WINDOW));
    // Word 7 is the last pixel, (3, 1): a row is 4 pixels of 2 bytes, so it needs no padding and y
    // * 4 + x finds the word. A white window colour sets every bit.
    EXPECT_EQ(static_cast<const WORD*>(bits)[7], 0xFFFF);
    BITMAP description;
    ASSERT_EQ(GetObjectW(bitmap, sizeof description, &description), static_cast<int>(sizeof description));
    EXPECT_EQ(description.bmBitsPixel, 16);
    EXPECT_EQ(description.bmWidthBytes, 8);
    DeleteDC(dc);
    DeleteObject(bitmap);

    info.masks[1] = 0x03E0; // 5-5-5 is not offered
    EXPECT_EQ(CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
}

TEST(Drawing, StateSavedAndRestoredMapModesAndDeviceFigures)
{
    CTextCanvas canvas(10, 10);
    const HDC dc = canvas.Dc();
    const HPEN red = CreatePen(PS_SOLID, 1, kRed);
    const int level = SaveDC(dc);
    EXPECT_EQ(level, 1);
    SelectObject(dc, red);
    SetTextColor(dc, kRed);
    IntersectClipRect(dc, 0, 0, 2, 2);
    EXPECT_EQ(SaveDC(dc), 2);
    SetMapMode(dc, MM_LOMETRIC);
    // -1 restores the most recent save. That one was taken after the pen, text colour and clipping
    // had changed, so only the map mode goes back.
    EXPECT_TRUE(RestoreDC(dc, -1));
    EXPECT_EQ(GetMapMode(dc), MM_TEXT);
    EXPECT_EQ(SetPixel(dc, 5, 5, kRed), CLR_INVALID); // still clipped
    EXPECT_TRUE(RestoreDC(dc, level));
    // Selecting returns the previous pen, which shows that the restore brought BLACK_PEN back and
    // that the red one is free to be deleted.
    EXPECT_EQ(SelectObject(dc, GetStockObject(BLACK_PEN)), GetStockObject(BLACK_PEN));
    EXPECT_EQ(GetTextColor(dc), kBlack);
    EXPECT_NE(SetPixel(dc, 5, 5, kRed), CLR_INVALID);
    EXPECT_FALSE(RestoreDC(dc, 1)); // nothing left to restore
    DeleteObject(red);

    // Headless: 96 dpi over 1920x1080, so 10 mm is 38 pixels and y runs up.
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 96);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 96);
    // 1920 / 96 inches * 25.4 is 508 mm; 1080 / 96 * 25.4 is 285.75, rounded to 286.
    EXPECT_EQ(GetDeviceCaps(dc, HORZSIZE), 508);
    EXPECT_EQ(GetDeviceCaps(dc, VERTSIZE), 286);
    EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 32);
    EXPECT_EQ(SetMapMode(dc, MM_LOMETRIC), MM_TEXT);
    // Units are tenths of a millimetre: 254 is one inch and so 96 pixels. Negative logical y lies
    // below the origin and becomes a positive device y.
    POINT points[] { { 100, 100 }, { 254, -254 } };
    ASSERT_TRUE(LPtoDP(dc, points, 2));
    EXPECT_EQ(points[0].x, 38);
    EXPECT_EQ(points[0].y, -38);
    EXPECT_EQ(points[1].x, 96);
    EXPECT_EQ(points[1].y, 96);
    ASSERT_TRUE(DPtoLP(dc, points, 2));
    // One pixel spans about 2.6 logical units, so the way back is allowed some rounding.
    EXPECT_NEAR(points[1].x, 254, 2);
    EXPECT_NEAR(points[1].y, -254, 2);
    // Drawing follows the mapping: a logical millimetre square is 4 pixels.
    const RECT mm { 0, 0, 10, -10 };
    FillRect(dc, &mm, GetSysColorBrush(COLOR_WINDOW));
    // GetPixel takes logical coordinates too, so Row needs MM_TEXT to read by device pixel.
    SetMapMode(dc, MM_TEXT);
    EXPECT_EQ(Row(dc, 3, 0, 6), "####..");
    EXPECT_EQ(Row(dc, 4, 0, 6), "......");
    EXPECT_EQ(SetMapMode(dc, 7), 0); // not offered
}

TEST(Drawing, ObjectsDescribeThemselvesAndStockOnesStay)
{
    const HPEN pen = CreatePen(PS_DOT, 2, RGB(1, 2, 3));
    LOGPEN logPen;
    ASSERT_EQ(GetObjectW(pen, sizeof logPen, &logPen), static_cast<int>(sizeof logPen));
    EXPECT_EQ(logPen.lopnStyle, PS_DOT);
    EXPECT_EQ(logPen.lopnWidth.x, 2);
    EXPECT_EQ(logPen.lopnColor, RGB(1, 2, 3));
    EXPECT_TRUE(DeleteObject(pen));
    // A deleted handle is recognised and describes nothing, which is reported as 0 bytes.
    EXPECT_EQ(GetObjectW(pen, sizeof logPen, &logPen), 0);
    EXPECT_EQ(CreatePen(9, 1, 0), nullptr);

    LOGBRUSH logBrush;
    ASSERT_EQ(GetObjectW(GetStockObject(NULL_BRUSH), sizeof logBrush, &logBrush), static_cast<int>(sizeof logBrush));
    EXPECT_EQ(logBrush.lbStyle, BS_NULL);
    ASSERT_EQ(GetObjectW(GetStockObject(GRAY_BRUSH), sizeof logBrush, &logBrush), static_cast<int>(sizeof logBrush));
    EXPECT_EQ(logBrush.lbColor, RGB(128, 128, 128));

    LOGFONTW font;
    ASSERT_EQ(GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof font, &font), static_cast<int>(sizeof font));
    // A negative height measures the characters without internal leading: 8 points at 96 dpi is 8
    // * 96 / 72 = 10.7, rounded to 11.
    EXPECT_EQ(font.lfHeight, -11);
    EXPECT_EQ(std::u16string(font.lfFaceName), u"MS Shell Dlg");

    for (int index : { WHITE_BRUSH, BLACK_PEN, NULL_PEN, DEFAULT_GUI_FONT, SYSTEM_FONT }) {
        const HGDIOBJ object = GetStockObject(index);
        ASSERT_NE(object, nullptr) << index;
        // Deleting a stock object reports success but leaves it in place: the same handle comes
        // back and can still be described. With a null buffer GetObjectW returns the size needed.
        EXPECT_TRUE(DeleteObject(object));
        EXPECT_EQ(GetStockObject(index), object);
        EXPECT_GT(GetObjectW(object, 0, nullptr), 0);
    }
    // Index 9 is a gap in the stock numbering, and 99 lies past its end.
    EXPECT_EQ(GetStockObject(9), nullptr);
    EXPECT_EQ(GetStockObject(99), nullptr);
}
