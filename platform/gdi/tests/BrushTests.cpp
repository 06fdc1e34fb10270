#include "platform/gdi/DeviceContext.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The BGR bytes at (x, y) of a top-down bitmap.
std::vector<BYTE> PixelAt(HBITMAP bitmap, int x, int y)
{
    BITMAP info;
    EXPECT_EQ(GetObjectW(bitmap, sizeof info, &info), static_cast<int>(sizeof info));
    const BYTE* p = static_cast<const BYTE*>(info.bmBits) + y * info.bmWidthBytes + x * (info.bmBitsPixel / 8);
    return std::vector<BYTE>(p, p + 3);
}

const std::vector<BYTE> kBlack { 0, 0, 0 };

} // namespace

TEST(Brushes, SystemColoursAreTheClassicScheme)
{
    const struct {
        int index;
        COLORREF color;
    } cases[] = {
        { COLOR_WINDOW, RGB(255, 255, 255) },
        { COLOR_WINDOWTEXT, RGB(0, 0, 0) },
        { COLOR_HIGHLIGHT, RGB(51, 153, 255) },
        { COLOR_HIGHLIGHTTEXT, RGB(255, 255, 255) },
        { COLOR_BTNFACE, RGB(240, 240, 240) },
        { COLOR_BTNTEXT, RGB(0, 0, 0) },
        { 25, 0 }, // no colour has that index
        { 31, 0 },
        { -1, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetSysColor(c.index), c.color) << c.index;
    EXPECT_EQ(GetSysColorBrush(COLOR_BTNFACE), GetSysColorBrush(COLOR_BTNFACE));
    EXPECT_EQ(GetSysColorBrush(25), nullptr);
}

TEST(Brushes, FillRectPaintsTheSelectedBitmapClippedAndEdgesExcluded)
{
    const HDC screen = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
    const HDC dc = CreateCompatibleDC(screen);
    const HBITMAP bitmap = CreateCompatibleBitmap(screen, 4, 3); // 32-bit, top-down
    ASSERT_NE(SelectObject(dc, bitmap), HGDI_ERROR);

    const HBRUSH red = CreateSolidBrush(RGB(200, 10, 20));
    ASSERT_NE(red, nullptr);
    const RECT area { 1, 1, 9, 2 }; // runs past the right edge
    EXPECT_TRUE(FillRect(dc, &area, red));
    EXPECT_EQ(PixelAt(bitmap, 0, 1), kBlack);
    EXPECT_EQ(PixelAt(bitmap, 1, 1), (std::vector<BYTE> { 20, 10, 200 }));
    EXPECT_EQ(PixelAt(bitmap, 3, 1), (std::vector<BYTE> { 20, 10, 200 }));
    EXPECT_EQ(PixelAt(bitmap, 1, 2), kBlack); // the bottom edge is not filled

    // The system colours: their brushes and the (HBRUSH)(COLOR_x + 1) form.
    const RECT top { 0, 0, 2, 1 };
    EXPECT_TRUE(FillRect(dc, &top, GetSysColorBrush(COLOR_HIGHLIGHT)));
    EXPECT_EQ(PixelAt(bitmap, 1, 0), (std::vector<BYTE> { 255, 153, 51 }));
    EXPECT_TRUE(FillRect(dc, &top, reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(COLOR_BTNFACE + 1))));
    EXPECT_EQ(PixelAt(bitmap, 0, 0), (std::vector<BYTE> { 240, 240, 240 }));

    // A window's context takes the fill and shows nothing; unknown handles are refused.
    EXPECT_TRUE(FillRect(screen, &area, red));
    EXPECT_FALSE(FillRect(reinterpret_cast<HDC>(std::uintptr_t { 0x1234 }), &area, red));
    EXPECT_FALSE(FillRect(dc, nullptr, red));

    // Brushes are objects: deleted once, then gone; the system's stay.
    EXPECT_TRUE(DeleteObject(red));
    EXPECT_FALSE(DeleteObject(red));
    EXPECT_FALSE(FillRect(dc, &area, red));
    const HBRUSH face = GetSysColorBrush(COLOR_BTNFACE);
    EXPECT_TRUE(DeleteObject(face));
    EXPECT_TRUE(FillRect(dc, &top, face));

    DeleteDC(dc);
    DeleteObject(bitmap);
    DeleteDC(screen);
}

TEST(Brushes, FillRectFollowsTheRowOrderOfA24BitSection)
{
    BITMAPINFO info {};
    info.bmiHeader.biWidth = 2;
    info.bmiHeader.biHeight = 2; // bottom-up
    info.bmiHeader.biBitCount = 24;
    void* bits = nullptr;
    const HBITMAP section = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(section, nullptr);
    const HDC dc = CreateCompatibleDC(nullptr);
    ASSERT_NE(SelectObject(dc, section), HGDI_ERROR);
    const HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
    const RECT topRow { 0, 0, 2, 1 };
    EXPECT_TRUE(FillRect(dc, &topRow, blue));
    // The top row of a bottom-up picture is the last stored row.
    const BYTE* stored = static_cast<const BYTE*>(bits);
    const DWORD pitch = DibRowPitch(2, 24);
    EXPECT_EQ(stored[0], 0);
    EXPECT_EQ(stored[pitch + 0], 255);
    EXPECT_EQ(stored[pitch + 3], 255);
    EXPECT_EQ(stored[pitch + 5], 0);
    DeleteObject(blue);
    DeleteDC(dc);
    DeleteObject(section);
}
