/*
 * Tests the GDI+ bitmaps, brushes, graphics and matrices by painting small pictures and reading
 * single pixels back. A brush is built first, then a Graphics over a Bitmap or a device context
 * fills a rectangle with it, and the result is compared with colours worked out by hand.
 * Constructors report failure through GetLastStatus, other calls through the status they return.
 * Where a brush colour must arrive unblended the tests switch to CompositingModeSourceCopy;
 * elsewhere the default source-over blending is what they measure.
 */
#include "platform/gdi/Gdiplus.h"

#include "platform/gdi/CImage.h"
#include "platform/gdi/DeviceContext.h"
#include "platform/gdi/Drawing.h"
#include "platform/gdi/Regions.h"
#include "platform/testing/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

using namespace Gdiplus;

namespace {

// Channel by channel within `tolerance`.
::testing::AssertionResult Near(ARGB actual, ARGB expected, int tolerance)
{
    // The channels are compared one at a time because a difference of one step in red is 0x10000
    // in the packed value, so subtracting whole colours would say little.
    for (const int shift : { 24, 16, 8, 0 }) {
        const int a = static_cast<int>((actual >> shift) & 0xFF);
        const int e = static_cast<int>((expected >> shift) & 0xFF);
        if (std::abs(a - e) > tolerance)
            return ::testing::AssertionFailure() << std::hex << actual << " is not near " << expected;
    }
    return ::testing::AssertionSuccess();
}

// A picture of one colour made in memory, as a texture.
std::unique_ptr<Bitmap> Uniform(INT width, INT height, ARGB colour)
{
    auto picture = std::make_unique<Bitmap>(width, height);
    for (INT y = 0; y < height; ++y)
        for (INT x = 0; x < width; ++x)
            picture->SetPixel(x, y, Color(colour));
    return picture;
}

// A failed read is recorded as a test failure but does not stop the test; the caller then gets the
// default Color.
ARGB PixelOf(const Bitmap& bitmap, INT x, INT y)
{
    Color colour;
    EXPECT_EQ(bitmap.GetPixel(x, y, &colour), Ok);
    return colour.GetValue();
}

TEST(GdiplusBitmap, DrawsInPlaceIntoTheCallersPixelsInEitherRowOrder)
{
    // Rows of 5 pixels with one padding pixel each; the fill covers columns
    // 1..3 of rows 1..2 and never the padding.
    for (const bool bottomUp : { false, true }) {
        std::vector<ARGB> block(6 * 4, 0x01010101);
        // For bottom-up rows the pointer names the top row of the picture, which is stored last: 3
        // rows of 24 bytes into the block. The negative stride then walks back towards the start.
        BYTE* first = reinterpret_cast<BYTE*>(block.data()) + (bottomUp ? 3 * 24 : 0);
        Bitmap bitmap(5, 4, bottomUp ? -24 : 24, PixelFormat32bppARGB, first);
        ASSERT_EQ(bitmap.GetLastStatus(), Ok);
        // The temporary picture lives until the end of this statement, so the brush has to take
        // its own copy of the pixels while it is constructed.
        const TextureBrush brush(Uniform(1, 1, 0x80112233).get());
        Graphics graphics(&bitmap);
        // Source-copy stores 0x80112233 as it is; blending would mix it with the 0x01010101
        // already there.
        ASSERT_EQ(graphics.SetCompositingMode(CompositingModeSourceCopy), Ok);
        ASSERT_EQ(graphics.FillRectangle(&brush, 1, 1, 3, 2), Ok);
        for (INT y = 0; y < 4; ++y)
            for (INT x = 0; x < 6; ++x) {
                // Picture row 1 is stored row 2 when the order is bottom-up. The loop runs to
                // column 5, the padding pixel, to show that it keeps its old value.
                const INT storedRow = bottomUp ? 3 - y : y;
                const bool filled = x >= 1 && x < 4 && y >= 1 && y < 3;
                EXPECT_EQ(block[static_cast<size_t>(storedRow * 6 + x)], filled ? 0x80112233u : 0x01010101u)
                    << (bottomUp ? "bottom-up " : "top-down ") << x << "," << y;
            }
    }

    BYTE pixels[16] {};
    // Two pixels of 4 bytes need a stride of at least 8, and 4 is given.
    EXPECT_NE(Bitmap(2, 2, 4, PixelFormat32bppARGB, pixels).GetLastStatus(), Ok) << "rows would overlap";
    EXPECT_NE(Bitmap(0, 2).GetLastStatus(), Ok);
    EXPECT_NE(Bitmap(2, 2, 8, 0x00021808, pixels).GetLastStatus(), Ok) << "only 32-bit ARGB";
}

TEST(GdiplusBitmap, LoadsImageFilesWithTheirAlpha)
{
    // A PNG with alpha keeps it; a BMP of 24 bits comes in opaque.
    CTempDir dir;
    for (const int bits : { 32, 24 }) {
        CImage picture;
        ASSERT_TRUE(picture.Create(3, 2, bits, bits == 32 ? CImage::createAlphaChannel : 0));
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) {
                // The bytes are stored as blue, green, red, alpha. Pixel (2, 1) gets blue 20,
                // green 101 and red 200, the values expected after loading.
                auto* pixel = static_cast<BYTE*>(picture.GetPixelAddress(x, y));
                pixel[0] = static_cast<BYTE>(10 * x);
                pixel[1] = static_cast<BYTE>(100 + y);
                pixel[2] = 200;
                if (bits == 32)
                    pixel[3] = static_cast<BYTE>(x == 0 ? 0 : 90);
            }
        const std::u16string path = dir.Wide(bits == 32 ? "t.png" : "t.bmp");
        ASSERT_EQ(picture.Save(path.c_str()), S_OK);
        const Bitmap loaded(path.c_str());
        ASSERT_EQ(loaded.GetLastStatus(), Ok);
        EXPECT_EQ(loaded.GetWidth(), 3u);
        EXPECT_EQ(loaded.GetHeight(), 2u);
        const BYTE alpha = bits == 32 ? 90 : 255;
        // Red 200 is larger than the alpha of 90, which premultiplied colour could not hold, so
        // this also shows that the colours come back as straight alpha.
        EXPECT_EQ(PixelOf(loaded, 2, 1), Color::MakeARGB(alpha, 200, 101, 20));
        if (bits == 32) {
            EXPECT_EQ(PixelOf(loaded, 0, 0) >> 24, 0u);
        }
        EXPECT_EQ(PixelOf(Bitmap(picture), 2, 1), PixelOf(loaded, 2, 1)) << "a copy of the picture in memory";
    }
    WriteWholeFile(dir.Path() / "bad.png", "not a picture");
    // A file that is no picture, a file that does not exist and an empty CImage end in the same
    // status.
    EXPECT_EQ(Bitmap(dir.Wide("bad.png").c_str()).GetLastStatus(), InvalidParameter);
    EXPECT_EQ(Bitmap(dir.Wide("missing.png").c_str()).GetLastStatus(), InvalidParameter);
    EXPECT_EQ(Bitmap(CImage()).GetLastStatus(), InvalidParameter);
}

TEST(GdiplusGraphics, SourceOverBlendsStraightAlphaAndClipsToThePicture)
{
    struct Case {
        ARGB below, source, expected;
    };
    // For the last row the source covers 128/255, about 0.502. The black below keeps 0.502 × 0.498
    // = 0.25, so the alpha is 0.752, or 0xC0. White then has 0.502 / 0.752 = 2/3 of the colour,
    // which is 0xAA. The tolerance of 1 allows for rounding either way.
    const Case cases[] = {
        { 0xFF0000FF, 0x80FF0000, 0xFF7F0080 }, // half red over opaque blue
        { 0x00000000, 0x80FF0000, 0x80FF0000 }, // over nothing: the source as it is
        { 0xFF123456, 0x00FFFFFF, 0xFF123456 }, // nothing over: the picture stays
        { 0x80000000, 0x80FFFFFF, 0xC0AAAAAA }, // two halves: alpha 3/4, white weighted 2:1
    };
    for (const Case& c : cases) {
        const auto picture = Uniform(4, 4, c.below);
        const TextureBrush brush(Uniform(1, 1, c.source).get());
        Graphics graphics(picture.get());
        // The rectangle begins left of the picture and ends far outside it. Only columns 0 to 3 of
        // rows 2 and 3 are left after clipping, so row 1 must keep its old colour.
        ASSERT_EQ(graphics.FillRectangle(&brush, -2, 2, 100, 100), Ok);
        EXPECT_TRUE(Near(PixelOf(*picture, 0, 3), c.expected, 1));
        EXPECT_TRUE(Near(PixelOf(*picture, 3, 2), c.expected, 1));
        EXPECT_EQ(PixelOf(*picture, 0, 1), c.below);
    }
}

TEST(GdiplusGraphics, OverAContextDrawsIntoItsBitmapWithinItsClippingAndOrigins)
{
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, 10, 10);
    SelectObject(dc, bitmap);
    HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
    const RECT all { 0, 0, 10, 10 };
    FillRect(dc, &all, blue);
    // The brush's colour at a point tells where a pixel was drawn from.
    const LinearGradientBrush gradient(Rect(0, 0, 10, 10), Color(0xFF000000), Color(0xFFFFFFFF), 0.0F);
    const auto columnOf = [&](int x, int y) { return GetRValue(GetPixel(dc, x, y)); };
    {
        Graphics graphics(dc);
        ASSERT_EQ(graphics.GetLastStatus(), Ok);
        // The origin and the clipping are set after the Graphics was made, so the fill has to read
        // them from the context when it draws, not when it was constructed.
        SetViewportOrgEx(dc, 2, 0, nullptr);
        HRGN clip = CreateRectRgn(0, 0, 10, 5);
        SelectClipRgn(dc, clip);
        // SelectClipRgn works with a copy of the region, so the handle can go at once.
        DeleteObject(clip);
        ASSERT_EQ(graphics.FillRectangle(&gradient, 0, 0, 4, 10), Ok);
        // GetPixel takes logical coordinates and obeys the clipping. Both are reset first, so that
        // the checks address the bitmap's own pixels.
        SelectClipRgn(dc, nullptr);
        SetViewportOrgEx(dc, 0, 0, nullptr);
        // Page x 0..3 lands on pixels 2..5 and takes the brush's colours of 0..3.
        EXPECT_EQ(GetPixel(dc, 1, 0), RGB(0, 0, 255));
        EXPECT_EQ(GetPixel(dc, 6, 0), RGB(0, 0, 255));
        EXPECT_LT(columnOf(2, 0), columnOf(5, 0));
        EXPECT_NEAR(columnOf(2, 0), 255 * 0.05, 3);
        EXPECT_EQ(GetPixel(dc, 3, 5), RGB(0, 0, 255)); // below the clipping
        // Source-over on opaque pixels: half red over blue.
        const TextureBrush half(Uniform(1, 1, 0x80FF0000).get());
        // The rectangle reaches past the bitmap's edge at 10 and is cut there. At (9, 9) red gives
        // 255 × 128/255 = 128 and blue keeps 127.
        ASSERT_EQ(graphics.FillRectangle(&half, 8, 8, 5, 5), Ok);
        EXPECT_EQ(GetPixel(dc, 9, 9), RGB(128, 0, 127));
    }
    // The context goes first, because the bitmap is still selected into it and GDI does not delete
    // a selected bitmap.
    DeleteDC(dc);
    DeleteObject(bitmap);
    DeleteObject(blue);
    // `dc` is now a stale handle. The constructor notes the error, and later calls on the object
    // return it again.
    Graphics unknown(dc);
    EXPECT_EQ(unknown.GetLastStatus(), InvalidParameter);
    EXPECT_EQ(unknown.FillRectangle(&gradient, 0, 0, 1, 1), InvalidParameter);
}

TEST(GdiplusTextureBrush, TilesUnderItsTransformAndKeepsItsOwnCopy)
{
    Bitmap texture(2, 2);
    // The index is v * 2 + u, so the top row of the texture holds the first two colours and the
    // bottom row the other two.
    const ARGB colours[4] = { 0xFF000001, 0xFF000002, 0xFF000003, 0xFF000004 };
    for (INT i = 0; i < 4; ++i)
        texture.SetPixel(i % 2, i / 2, Color(colours[i]));
    TextureBrush brush(&texture);
    texture.SetPixel(0, 0, Color(0xFFFFFFFF)); // the brush copied the picture before this

    // The transform first scales by 2, then shifts by (-3, -1): surface
    // point p shows texture point ((p.x + 3) / 2, (p.y + 1) / 2), tiled.
    ASSERT_EQ(brush.TranslateTransform(-3, -1, MatrixOrderAppend), Ok);
    Matrix scale(2, 0, 0, 2, 0, 0);
    // Prepending puts the scale in front of the shift already stored, although it is called
    // second.
    ASSERT_EQ(brush.MultiplyTransform(&scale, MatrixOrderPrepend), Ok);
    Bitmap picture(8, 8);
    Graphics graphics(&picture);
    graphics.SetCompositingMode(CompositingModeSourceCopy);
    ASSERT_EQ(graphics.FillRectangle(&brush, Rect { 0, 0, 8, 8 }), Ok);
    for (INT y = 0; y < 8; ++y)
        for (INT x = 0; x < 8; ++x) {
            // Integer division is enough here since both sums are positive. Surface point (0, 0)
            // gives u = 3 / 2 = 1 and v = 0, the second colour.
            const INT u = ((x + 3) / 2) % 2;
            const INT v = ((y + 1) / 2) % 2;
            EXPECT_EQ(PixelOf(picture, x, y), colours[v * 2 + u]) << x << "," << y;
        }

    // A brush over a picture without pixels paints nothing.
    const Bitmap broken(-1, 4);
    const TextureBrush failed(&broken);
    EXPECT_EQ(failed.GetLastStatus(), InvalidParameter);
    EXPECT_EQ(graphics.FillRectangle(&failed, 0, 0, 8, 8), InvalidParameter);
    // The failed fill left the pixel as the earlier one painted it.
    EXPECT_EQ(PixelOf(picture, 0, 0), colours[2 * 0 + 1]);
}

TEST(GdiplusLinearGradientBrush, RunsCornerToCornerAtItsAngle)
{
    const Color black(0xFF000000);
    const Color white(0xFFFFFFFF);
    struct Case {
        REAL angle;
        BOOL scalable;
        // Corners (top-left, top-right, bottom-left, bottom-right) in 0..255 of white.
        int corners[4];
    };
    // A 100 x 20 rectangle; pixel centres sit half a pixel inside, hence
    // the tolerance. Scalable 45° runs corner to corner, so the other two
    // corners meet in the middle; in pixels 45° is mostly a horizontal run.
    const Case cases[] = {
        { 0, FALSE, { 0, 255, 0, 255 } },
        { 90, TRUE, { 0, 0, 255, 255 } },
        { 180, FALSE, { 255, 0, 255, 0 } },
        { 45, TRUE, { 0, 128, 128, 255 } },
        { 45, FALSE, { 0, 213, 42, 255 } },
    };
    for (const Case& c : cases) {
        const LinearGradientBrush brush(Rect { 10, 5, 100, 20 }, black, white, c.angle, c.scalable);
        ASSERT_EQ(brush.GetLastStatus(), Ok);
        Bitmap picture(120, 30);
        Graphics graphics(&picture);
        ASSERT_EQ(graphics.FillRectangle(&brush, 10, 5, 100, 20), Ok);
        // The last pixel inside the rectangle is at 10 + 100 - 1 = 109 across and 5 + 20 - 1 = 24
        // down. The order matches `corners`.
        const INT xs[4] = { 10, 109, 10, 109 };
        const INT ys[4] = { 5, 5, 24, 24 };
        for (int i = 0; i < 4; ++i) {
            // Multiplying by 0x010101 copies one value into red, green and blue; no carry occurs
            // because it is at most 255.
            const ARGB grey = 0xFF000000 | 0x010101u * static_cast<ARGB>(c.corners[i]);
            EXPECT_TRUE(Near(PixelOf(picture, xs[i], ys[i]), grey, 9)) << c.angle << " corner " << i;
        }
    }
}

TEST(GdiplusLinearGradientBrush, PresetColoursSitAtTheirPositionsAndTheGradientTiles)
{
    // With 201 columns the centre of column 100 lies at 100.5 / 201, exactly the middle stop. The
    // picture is two tiles wide, so column 201 begins the second one and column 301 is its middle.
    LinearGradientBrush brush(Rect { 0, 0, 201, 10 }, Color(0xFF000000), Color(0xFF000000), 0, TRUE);
    const Color stops[3] = { Color(0xFFFF0000), Color(0x8000FF00), Color(0xFF0000FF) };
    const REAL positions[3] = { 0.0f, 0.5f, 1.0f };
    ASSERT_EQ(brush.SetWrapMode(WrapModeTile), Ok);
    ASSERT_EQ(brush.SetInterpolationColors(stops, positions, 3), Ok);
    EXPECT_EQ(brush.GetInterpolationColorCount(), 3);
    Bitmap picture(402, 1);
    Graphics graphics(&picture);
    graphics.SetCompositingMode(CompositingModeSourceCopy);
    ASSERT_EQ(graphics.FillRectangle(&brush, 0, 0, 402, 1), Ok);
    EXPECT_TRUE(Near(PixelOf(picture, 0, 0), 0xFFFF0000, 2));
    EXPECT_TRUE(Near(PixelOf(picture, 100, 0), 0x8000FF00, 1));
    EXPECT_TRUE(Near(PixelOf(picture, 200, 0), 0xFF0000FF, 2));
    // Alpha is interpolated like the colours: between 0xFF and 0x80 it is about 0xC0, while red
    // falls to half and green rises to half.
    EXPECT_TRUE(Near(PixelOf(picture, 50, 0), 0xC0808000, 2)) << "halfway between red and half green";
    EXPECT_TRUE(Near(PixelOf(picture, 201, 0), 0xFFFF0000, 2)) << "the next tile starts over";
    EXPECT_TRUE(Near(PixelOf(picture, 301, 0), 0x8000FF00, 2));

    // Positions must start at 0 and must not go back, and a single stop is too few. Each bad call
    // below breaks one of these rules.
    const REAL unordered[3] = { 0.0f, 0.7f, 0.5f };
    const REAL notFromZero[3] = { 0.1f, 0.5f, 1.0f };
    EXPECT_EQ(brush.SetInterpolationColors(stops, unordered, 3), InvalidParameter);
    EXPECT_EQ(brush.SetInterpolationColors(stops, notFromZero, 3), InvalidParameter);
    EXPECT_EQ(brush.SetInterpolationColors(stops, positions, 1), InvalidParameter);
    EXPECT_EQ(brush.SetWrapMode(WrapModeClamp), InvalidParameter);
    EXPECT_EQ(LinearGradientBrush(Rect { 0, 0, 0, 5 }, Color(), Color(), 0, TRUE).GetLastStatus(), InvalidParameter);
}

TEST(GdiplusMatrix, OrderOfCompositionAndInverse)
{
    Matrix m;
    m.Scale(2, 3);
    m.Translate(10, 20, MatrixOrderAppend);  // scale, then shift
    m.Translate(1, 1, MatrixOrderPrepend);   // shift by (1, 1) before both
    PointF p { 1, 2 };
    ASSERT_EQ(m.TransformPoints(&p), Ok);
    EXPECT_FLOAT_EQ(p.X, (1 + 1) * 2 + 10);
    EXPECT_FLOAT_EQ(p.Y, (2 + 1) * 3 + 20);
    // The inverse has to bring the mapped point (14, 29) back to (1, 2).
    ASSERT_EQ(m.Invert(), Ok);
    m.TransformPoints(&p);
    EXPECT_FLOAT_EQ(p.X, 1);
    EXPECT_FLOAT_EQ(p.Y, 2);

    // The determinant is 1 × 4 - 2 × 2 = 0: the matrix folds the plane onto a line and has no
    // inverse.
    Matrix flat(1, 2, 2, 4, 0, 0);
    EXPECT_FALSE(flat.IsInvertible());
    EXPECT_EQ(flat.Invert(), InvalidParameter);
}

} // namespace
