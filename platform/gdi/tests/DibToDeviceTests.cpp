// 32-bit top-down pixels drawn straight into a context: placed, cut to the
// picture and the clipping, into 32- and 24-bit targets alike.

#include "platform/gdi/Bitmaps.h"

#include "platform/base/WinError.h"
#include "platform/gdi/DeviceContext.h"
#include "platform/gdi/Drawing.h"
#include "platform/gdi/Regions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Takes a positive height and negates it, which is how a DIB header marks its first row as the top
// one.
BITMAPINFO TopDown(LONG width, LONG height, WORD bits = 32)
{
    BITMAPINFO info {};
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biBitCount = bits;
    return info;
}

TEST(SetDIBitsToDeviceTest, PlacesThePictureWithinTheClipping)
{
    // A 4 x 3 picture whose pixel (x, y) is RGB(x * 10, y * 10, 200), the
    // fourth byte set, drawn from its column 1 at (2, 1), clipped at x 4.
    std::vector<uint32_t> picture;
    // Rows go in from the top, matching the header. Each value holds red, green and blue from high
    // to low, so pixel (1, 0) is 0xFF0A00C8, stored in memory as blue, green, red and the fourth
    // byte.
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 4; ++x)
            picture.push_back(0xFF000000u | (x * 10) << 16 | (y * 10) << 8 | 200);
    const BITMAPINFO info = TopDown(4, 3);
    for (const WORD bits : { WORD { 32 }, WORD { 24 } }) {
        SCOPED_TRACE(bits);
        HDC dc = CreateCompatibleDC(nullptr);
        const BITMAPINFO targetInfo = TopDown(8, 6, bits);
        void* targetBits = nullptr;
        // The section starts out zeroed, which is why untouched pixels are expected to be black
        // below.
        HBITMAP target = CreateDIBSection(dc, &targetInfo, DIB_RGB_COLORS, &targetBits, nullptr, 0);
        ASSERT_NE(target, nullptr);
        SelectObject(dc, target);
        IntersectClipRect(dc, 0, 0, 4, 6);
        // The three columns would land on x 2 to 4, and the clipping cuts the last. The result
        // counts lines, not columns, so it is still 3.
        EXPECT_EQ(SetDIBitsToDevice(dc, 2, 1, 3, 3, 1, 0, 0, 3, picture.data(), &info, DIB_RGB_COLORS), 3);
        // GetPixel answers CLR_INVALID outside the clipping, so it must be lifted before x 4 to 7
        // can be compared with black.
        SelectClipRgn(dc, nullptr);
        for (int y = 0; y < 6; ++y) {
            for (int x = 0; x < 8; ++x) {
                // Target (3, 2) shows source (2, 1), since the picture's column 1 sits at x 2 and
                // its row 0 at y 1: RGB(20, 10, 200).
                const bool inside = x >= 2 && x < 4 && y >= 1 && y < 4;
                const COLORREF expected = inside ? RGB(static_cast<BYTE>((x - 1) * 10), static_cast<BYTE>((y - 1) * 10), 200)
                                                 : RGB(0, 0, 0);
                EXPECT_EQ(GetPixel(dc, x, y), expected) << x << ", " << y;
            }
        }
        if (bits == 32) {
            // The fourth byte of target pixel (2, 1) stays 0 although the source has 0xFF there. A
            // 24-bit target has no such byte to check.
            EXPECT_EQ(static_cast<const BYTE*>(targetBits)[(1 * 8 + 2) * 4 + 3], 0);
        }
        DeleteDC(dc);
        DeleteObject(target);
    }
}

TEST(SetDIBitsToDeviceTest, RefusesWhatItDoesNotTake)
{
    HDC dc = CreateCompatibleDC(nullptr);
    const std::vector<uint32_t> picture(12);
    BITMAPINFO bottomUp = TopDown(4, 3);
    bottomUp.bmiHeader.biHeight = 3;
    const BITMAPINFO wrongBits = TopDown(4, 3, 24);
    const BITMAPINFO good = TopDown(4, 3);
    // Each refused call differs from the accepted one at the end in a single respect: row order,
    // depth, a partial band of lines, a negative source column, or the context. The missing bitmap
    // is therefore not what makes them return 0.
    EXPECT_EQ(SetDIBitsToDevice(dc, 0, 0, 4, 3, 0, 0, 0, 3, picture.data(), &bottomUp, DIB_RGB_COLORS), 0);
    EXPECT_EQ(SetDIBitsToDevice(dc, 0, 0, 4, 3, 0, 0, 0, 3, picture.data(), &wrongBits, DIB_RGB_COLORS), 0);
    EXPECT_EQ(SetDIBitsToDevice(dc, 0, 0, 4, 3, 0, 0, 1, 2, picture.data(), &good, DIB_RGB_COLORS), 0);
    EXPECT_EQ(SetDIBitsToDevice(dc, 0, 0, 4, 3, -1, 0, 0, 3, picture.data(), &good, DIB_RGB_COLORS), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(SetDIBitsToDevice(nullptr, 0, 0, 4, 3, 0, 0, 0, 3, picture.data(), &good, DIB_RGB_COLORS), 0);
    // A memory context without a bitmap draws nowhere and takes the lines.
    EXPECT_EQ(SetDIBitsToDevice(dc, 0, 0, 4, 3, 0, 0, 0, 3, picture.data(), &good, DIB_RGB_COLORS), 3);
    DeleteDC(dc);
}

} // namespace
