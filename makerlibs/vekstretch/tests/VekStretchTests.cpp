/*
 * Runs VEKStretchAlpha on small pictures built in memory and compares the resulting pixels
 * exactly. CPicture pairs a header with its pixels, and Stretch passes two of them on; the last
 * test also calls the function directly, to hand it null buffers and altered headers. Destinations
 * are mostly filled with a marker colour first, which shows whether a pixel was written or left
 * alone.
 */
#include "makerlibs/vekstretch/VekStretch.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A picture as the callers hand it over: the 40-byte header and its pixels.
struct CPicture {
    BITMAPINFOHEADER header;
    std::vector<DWORD> pixels;

    CPicture(LONG width, LONG height, DWORD fill = 0)
        : pixels(static_cast<size_t>(width) * static_cast<size_t>(height), fill)
    {
        header.biWidth = width;
        // Positive although the rows run top-down: ReadHeader drops the sign, so it does not
        // change the row order.
        header.biHeight = height;
        header.biBitCount = 24;
        header.biCompression = BI_VEK_ALPHA;
        header.biSizeImage = static_cast<DWORD>(width * height * 4);
    }
    DWORD& At(LONG x, LONG y) { return pixels[static_cast<size_t>(y * header.biWidth + x)]; }
};

BOOL Stretch(CPicture& to, const CPicture& from, const RECT* toRect = nullptr, const RECT* fromRect = nullptr)
{
    return VEKStretchAlpha(to.pixels.data(), 0, &to.header, toRect, from.pixels.data(), 0, &from.header, fromRect, 0);
}

// The marker 0x12345678 differs from the case colours, so a skipped pixel fails. 3 x 100 to 100 x
// 3 enlarges one axis while shrinking the other, and 0x01020304 checks that colour survives being
// weighted by an alpha of only 1.
TEST(VekStretch, UniformPictureStaysUniformAtAnyScale)
{
    struct Case {
        LONG fromWidth, fromHeight, toWidth, toHeight;
        DWORD colour;
    };
    const Case cases[] = {
        { 10, 10, 10, 10, 0xFF336699 }, { 7, 5, 23, 17, 0x80FF0000 }, { 64, 48, 9, 7, 0x01020304 },
        { 3, 100, 100, 3, 0xC0ABCDEF }, { 1, 1, 37, 41, 0xFFFFFFFF }, { 50, 50, 1, 1, 0x7F00FF00 },
    };
    for (const Case& c : cases) {
        const CPicture from(c.fromWidth, c.fromHeight, c.colour);
        CPicture to(c.toWidth, c.toHeight, 0x12345678);
        ASSERT_TRUE(Stretch(to, from));
        for (const DWORD pixel : to.pixels)
            ASSERT_EQ(pixel, c.colour) << c.fromWidth << "x" << c.fromHeight << " to " << c.toWidth << "x" << c.toHeight;
    }
}

TEST(VekStretch, OpaqueAreaKeepsItsColourBesideTransparentPixels)
{
    // Left half opaque red, right half transparent black: no pixel of the
    // result may darken, however much of the transparent half it takes in.
    for (const LONG toWidth : { 5, 16, 31, 50 }) {
        CPicture from(16, 4, 0x00000000);
        for (LONG y = 0; y < 4; ++y)
            for (LONG x = 0; x < 8; ++x)
                from.At(x, y) = 0xFFFF0000;
        CPicture to(toWidth, 3);
        ASSERT_TRUE(Stretch(to, from));
        bool sawPartial = false;
        for (const DWORD pixel : to.pixels) {
            // Fully transparent results are written as 0 and carry no colour to check.
            if ((pixel >> 24) != 0) {
                ASSERT_EQ(pixel & 0xFFFFFF, 0xFF0000u) << "width " << toWidth;
            }
            sawPartial = sawPartial || ((pixel >> 24) != 0 && (pixel >> 24) != 255);
        }
        EXPECT_EQ(to.At(0, 0), 0xFFFF0000u);
        EXPECT_EQ(to.At(toWidth - 1, 0), 0u);
        // At width 5, pixel 2 covers source columns 6.4 to 9.6, half of it red. At width 31, pixel
        // 15 falls at 7.5, midway between the last red column and the first transparent one. Width
        // 16 is a plain copy and has no partial pixel.
        if (toWidth % 2 != 0) {
            EXPECT_TRUE(sawPartial) << "an odd width splits a pixel at the border";
        }
    }
}

TEST(VekStretch, RectanglesCropAndPlace)
{
    // A 4 x 4 source with one colour per quadrant; its bottom-right quadrant
    // is placed, doubled, at (3, 1) of a 10 x 6 destination.
    CPicture from(4, 4);
    for (LONG y = 0; y < 4; ++y)
        for (LONG x = 0; x < 4; ++x)
            from.At(x, y) = x < 2 ? (y < 2 ? 0xFF0000FF : 0xFF00FF00) : (y < 2 ? 0xFFFF0000 : 0xFFFFFF00);
    CPicture to(10, 6, 0x11111111);
    const RECT toRect { 3, 1, 7, 5 };
    // Interpolation clamps to this rectangle, not to the picture: the first target column falls at
    // -0.25 and takes source column 2 twice. If it reached column 1, another quadrant's colour
    // would mix in and the exact comparison would fail.
    const RECT fromRect { 2, 2, 4, 4 };
    ASSERT_TRUE(Stretch(to, from, &toRect, &fromRect));
    for (LONG y = 0; y < 6; ++y)
        for (LONG x = 0; x < 10; ++x) {
            const bool inside = x >= 3 && x < 7 && y >= 1 && y < 5;
            EXPECT_EQ(to.At(x, y), inside ? 0xFFFFFF00u : 0x11111111u) << x << "," << y;
        }

    // A destination rectangle that reaches past the picture is cut, and the
    // part inside keeps the mapping of the whole rectangle: the source's left
    // half lands on the visible columns, its top half on the top row.
    CPicture small(4, 2, 0);
    const RECT beyond { 0, 0, 8, 2 };
    ASSERT_TRUE(Stretch(small, from, &beyond, nullptr));
    EXPECT_EQ(small.At(0, 0), 0xFF0000FFu);
    // This column tells the two mappings apart. Scaled over all 8 columns it falls at 0.75,
    // between source columns 0 and 1, both blue; squeezed into the visible 4 it would show column
    // 2, which is red.
    EXPECT_EQ(small.At(2, 0), 0xFF0000FFu);
    EXPECT_EQ(small.At(1, 1), 0xFF00FF00u);
}

// All calls share one destination, whose marker colour is checked after the group that succeeds
// without work and again after the group that fails.
TEST(VekStretch, HeadersAndRectanglesThatGiveNoWorkOrFail)
{
    const CPicture from(4, 4, 0xFF010203);
    CPicture to(4, 4, 0x55555555);
    const RECT empty { 2, 2, 2, 3 };
    const RECT outside { 1, 1, 5, 3 };
    CPicture zeroWide(0, 4);
    CPicture zeroHigh(4, 0);
    BITMAPINFOHEADER wrongCode = from.header;
    wrongCode.biCompression = BI_RGB;
    BITMAPINFOHEADER shortImage = from.header;
    // One byte less than the 64 that a 4 x 4 picture needs.
    shortImage.biSizeImage = 4 * 4 * 4 - 1;

    // The null buffers here and in the next call are accepted because an empty picture is
    // recognised before the buffers are looked at.
    EXPECT_TRUE(VEKStretchAlpha(to.pixels.data(), 0, &to.header, nullptr, nullptr, 0, &zeroWide.header, nullptr, 0));
    EXPECT_TRUE(VEKStretchAlpha(nullptr, 0, &zeroHigh.header, nullptr, from.pixels.data(), 0, &from.header, nullptr, 0));
    EXPECT_TRUE(Stretch(to, from, &empty));
    EXPECT_TRUE(Stretch(to, from, nullptr, &empty));
    for (const DWORD pixel : to.pixels)
        ASSERT_EQ(pixel, 0x55555555u) << "no work was to be done";

    EXPECT_FALSE(VEKStretchAlpha(to.pixels.data(), 0, &to.header, nullptr, from.pixels.data(), 0, nullptr, nullptr, 0));
    EXPECT_FALSE(VEKStretchAlpha(to.pixels.data(), 0, nullptr, nullptr, from.pixels.data(), 0, &from.header, nullptr, 0));
    EXPECT_FALSE(VEKStretchAlpha(to.pixels.data(), 0, &to.header, nullptr, from.pixels.data(), 0, &wrongCode, nullptr, 0));
    EXPECT_FALSE(VEKStretchAlpha(to.pixels.data(), 0, &to.header, nullptr, from.pixels.data(), 0, &shortImage, nullptr, 0));
    EXPECT_FALSE(VEKStretchAlpha(to.pixels.data(), 0, &to.header, nullptr, nullptr, 0, &from.header, nullptr, 0));
    // The right edge of 5 passes the width of 4; a source rectangle is refused then, where a
    // destination rectangle would be cut.
    EXPECT_FALSE(Stretch(to, from, nullptr, &outside));
    for (const DWORD pixel : to.pixels)
        ASSERT_EQ(pixel, 0x55555555u) << "a refused call writes nothing";
}

} // namespace
