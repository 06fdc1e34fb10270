/*
 * Moves pictures through memory contexts: a 24-bit source becomes a bitmap, is selected into one
 * context and copied or scaled into a second bitmap, whose bytes are then read straight from
 * memory. A second test follows one bitmap handle through selection, refusal and deletion.
 * Ownership sets the order of calls in both: a bitmap sits in at most one context, and it can be
 * deleted only after that context lets go of it.
 */
#include "platform/gdi/DeviceContext.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The BGRA bytes of a 32-bit top-down bitmap's pixel.
std::vector<BYTE> PixelOf(HBITMAP bitmap, int x, int y)
{
    // EXPECT rather than ASSERT, since a failing ASSERT returns no value and this helper must
    // return one. Row 0 is read as the first in memory, so the bitmap has to be top-down.
    BITMAP info;
    EXPECT_EQ(GetObjectW(bitmap, sizeof info, &info), static_cast<int>(sizeof info));
    const BYTE* p = static_cast<const BYTE*>(info.bmBits) + y * info.bmWidthBytes + x * (info.bmBitsPixel / 8);
    return std::vector<BYTE>(p, p + info.bmBitsPixel / 8);
}

// A bottom-up 24-bit 4x4 source whose pixel (x, y) is (blue x*40, green y*40, red 200).
std::vector<BYTE> Source24(BITMAPINFO& info)
{
    info.bmiHeader = BITMAPINFOHEADER {};
    info.bmiHeader.biWidth = 4;
    info.bmiHeader.biHeight = 4;
    info.bmiHeader.biBitCount = 24;
    // Rows are padded to a multiple of four bytes; 4 pixels of 3 bytes give 12, so none is needed
    // here. Pixel (3, 0) starts at byte 3 * 12 + 9 = 45.
    const DWORD pitch = DibRowPitch(4, 24);
    std::vector<BYTE> bits(pitch * 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            BYTE* p = bits.data() + (3 - y) * pitch + x * 3; // bottom-up rows
            p[0] = static_cast<BYTE>(x * 40);
            p[1] = static_cast<BYTE>(y * 40);
            p[2] = 200;
        }
    return bits;
}

} // namespace

TEST(DeviceContext, CopiesAndStretchesBetweenBitmaps)
{
    const HDC screen = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
    BITMAPINFO info;
    const std::vector<BYTE> bits = Source24(info);
    const HBITMAP source = CreateDIBitmap(screen, &info.bmiHeader, CBM_INIT, bits.data(), &info, DIB_RGB_COLORS);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(PixelOf(source, 3, 0), (std::vector<BYTE> { 120, 0, 200, 0 })); // now 32-bit, top-down

    const HDC from = CreateCompatibleDC(screen);
    const HDC to = CreateCompatibleDC(screen);
    // A new memory context holds no bitmap, so null is the successful answer here; failure is
    // HGDI_ERROR.
    EXPECT_EQ(SelectObject(from, source), nullptr);
    const HBITMAP target = CreateCompatibleBitmap(screen, 2, 2);
    const HGDIOBJ old = SelectObject(to, target);
    EXPECT_EQ(old, nullptr);

    // A plain copy, clipped at the target's edge.
    ASSERT_TRUE(BitBlt(to, 1, 1, 4, 4, from, 2, 1, SRCCOPY));
    // The one pixel that fits takes source (2, 1): blue 2 * 40, green 1 * 40.
    EXPECT_EQ(PixelOf(target, 1, 1), (std::vector<BYTE> { 80, 40, 200, 0 }));

    // Half size: HALFTONE averages each 2x2 block, the default takes one pixel.
    EXPECT_EQ(SetStretchBltMode(to, HALFTONE), BLACKONWHITE);
    ASSERT_TRUE(StretchBlt(to, 0, 0, 2, 2, from, 0, 0, 4, 4, SRCCOPY));
    // Blue averages 0 and 40 to 20; the far block averages 80 and 120 to 100.
    EXPECT_EQ(PixelOf(target, 0, 0), (std::vector<BYTE> { 20, 20, 200, 0 }));
    EXPECT_EQ(PixelOf(target, 1, 1), (std::vector<BYTE> { 100, 100, 200, 0 }));
    SetStretchBltMode(to, COLORONCOLOR);
    ASSERT_TRUE(StretchBlt(to, 0, 0, 2, 2, from, 0, 0, 4, 4, SRCCOPY));
    // The pixel taken from the far block is source (3, 3), hence 3 * 40 = 120.
    EXPECT_EQ(PixelOf(target, 1, 1), (std::vector<BYTE> { 120, 120, 200, 0 }));

    // Drawing into a context without a surface goes nowhere but succeeds.
    EXPECT_TRUE(BitBlt(screen, 0, 0, 4, 4, from, 0, 0, SRCCOPY));
    EXPECT_FALSE(BitBlt(to, 0, 0, 4, 4, screen, 0, 0, SRCCOPY)); // nothing to read
    // Both contexts have bitmaps, so it is the raster operation that is refused.
    EXPECT_FALSE(BitBlt(to, 0, 0, 4, 4, from, 0, 0, 0x00EE0086));

    EXPECT_TRUE(DeleteDC(from));
    EXPECT_TRUE(DeleteDC(to));
    EXPECT_TRUE(DeleteObject(source));
    EXPECT_TRUE(DeleteObject(target));
    EXPECT_TRUE(DeleteDC(screen));
}

TEST(DeviceContext, ABitmapLivesInOneContextAtATime)
{
    const HDC screen = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
    const HBITMAP bitmap = CreateCompatibleBitmap(screen, 8, 8);
    const HDC first = CreateCompatibleDC(screen);
    const HDC second = CreateCompatibleDC(nullptr);
    ASSERT_NE(SelectObject(first, bitmap), HGDI_ERROR);
    EXPECT_EQ(SelectObject(second, bitmap), HGDI_ERROR);
    EXPECT_FALSE(DeleteObject(bitmap)); // still selected
    EXPECT_EQ(SelectObject(screen, bitmap), HGDI_ERROR); // not a memory context
    EXPECT_TRUE(DeleteDC(first));
    // Deleting the first context released the bitmap. Compared with HGDI_ERROR because success
    // returns the previous bitmap, which is null.
    EXPECT_NE(SelectObject(second, bitmap), HGDI_ERROR);
    EXPECT_TRUE(DeleteDC(second));
    EXPECT_TRUE(DeleteObject(bitmap));
    EXPECT_FALSE(DeleteObject(bitmap));
    EXPECT_EQ(CreateCompatibleBitmap(screen, 0, 8), nullptr);
    EXPECT_FALSE(DeleteDC(first));
    DeleteDC(screen);
}
