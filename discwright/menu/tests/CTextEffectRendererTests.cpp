/*
 * Checks the renderer that turns a text mask and a set of effect parameters into a 32-bit picture
 * with the help of a separately loaded library. The path under test has a fixed order:
 * SetSourceMask packs the text image into one bit per pixel, Prepare fills the records the library
 * reads, and Render makes the layers and mixes them into one picture. Tests look in at each stage,
 * at the mask, the records under Root, the layers of Raster and the finished pixels. The fixture
 * registers the library's module before each test, and the last tests count its loads or take it
 * away.
 */
#include "discwright/menu/CTextEffectRenderer.h"

#include "platform/gdi/CImage.h"
#include "platform/gdi/Gdiplus.h"
#include "platform/kernel/Modules.h"
#include "platform/testing/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <vector>

namespace {

// A text image as the menu item hands it over: 4-byte pixels, the blue byte
// set where the rule says.
struct CTextImage {
    std::vector<DWORD> pixels;
    SIZE size;
    // Asks the rule once per pixel, row by row from the top. A set pixel is 0xFF0000FF, which a
    // little-endian machine stores as FF 00 00 FF, so its first byte is nonzero, and that byte
    // alone decides the mask bit in SetSourceMask.
    CTextImage(LONG width, LONG height, const std::function<bool(LONG, LONG)>& inside)
        : pixels(static_cast<size_t>(width * height), 0)
        , size { width, height }
    {
        for (LONG y = 0; y < height; ++y)
            for (LONG x = 0; x < width; ++x)
                if (inside(x, y))
                    pixels[static_cast<size_t>(y * width + x)] = 0xFF0000FF;
    }
    // Points into the vector, so the pointer is good only as long as this image lives.
    const BYTE* Bytes() const { return reinterpret_cast<const BYTE*>(pixels.data()); }
};

// Fills the whole rectangle, so the expected layer size and colours follow directly from width and
// height.
CTextImage Block(LONG width, LONG height)
{
    return CTextImage(width, height, [](LONG, LONG) { return true; });
}

// Takes the outputs of one Render call. The members start as null and zero, the same values
// expectNothing asks for, so a failed render must leave them that way. The struct does not free
// the pixels.
struct CResult {
    BOOL ok { FALSE };
    BYTE* pixels { nullptr };
    SIZE size {};
    RECT rect {};
    int bytesPerRow { 0 };

    // Shifts mask coordinates by the corner of the result: with rect.left at -2, mask column 15 is
    // picture column 17. Points outside the picture read as 0, just like a fully transparent
    // pixel, so a test for 0 cannot tell the two apart.
    DWORD At(LONG x, LONG y) const // mask coordinates
    {
        const LONG u = x - rect.left;
        const LONG v = y - rect.top;
        if (pixels == nullptr || u < 0 || v < 0 || u >= size.cx || v >= size.cy)
            return 0;
        // The row offset is in bytes and has to be added before the cast to DWORD; the column is
        // then counted in whole pixels.
        return reinterpret_cast<const DWORD*>(pixels + v * bytesPerRow)[u];
    }
};

// Runs the three steps in the order they depend on each other. The first two must succeed even
// when the library is absent, while the outcome of Render is only stored, because some tests want
// it to fail. EXPECT is used since a function that returns a value cannot hold an ASSERT.
CResult RenderText(CTextEffectRenderer& renderer, const CTextImage& text, const CTextEffectParam& param)
{
    CResult result;
    EXPECT_TRUE(CTextEffectRenderer::SetSourceMask(&renderer, text.Bytes(), text.size.cx * 4, text.size, 4));
    EXPECT_TRUE(CTextEffectRenderer::Prepare(&param, &renderer));
    result.ok = CTextEffectRenderer::Render(&renderer, &result.pixels, &result.size, &result.rect, &result.bytesPerRow);
    return result;
}

// Reads a single layer before mixing. The coordinates are those of the layer, not of the mask, and
// they are not checked against its size.
DWORD LayerPixel(const VekLayer* layer, LONG x, LONG y)
{
    return reinterpret_cast<const DWORD*>(layer->image->bits + y * layer->image->bytesPerRow)[x];
}

::testing::AssertionResult Near(DWORD actual, DWORD expected, int tolerance)
{
    // Compares alpha, red, green and blue one by one, so the tolerance holds per channel. The
    // bytes become int before the subtraction; unsigned values would wrap around when the actual
    // one is smaller.
    for (const int shift : { 24, 16, 8, 0 })
        if (std::abs(static_cast<int>((actual >> shift) & 0xFF) - static_cast<int>((expected >> shift) & 0xFF)) > tolerance)
            return ::testing::AssertionFailure() << std::hex << actual << " is not near " << expected;
    return ::testing::AssertionSuccess();
}

class TextEffectRenderer : public ::testing::Test {
protected:
    // The handle is kept because later tests count the loads of this module, remove one of its
    // exports or unregister it.
    void SetUp() override { m_module = RegisterVekTitleEffectModule(); }
    HMODULE m_module { nullptr };
};

// Mask rows are padded to whole 16-bit words: 17 pixels need 3 bytes and take 4, 33 need 5 and
// take 6. One renderer serves all the widths in turn, so bits left from a wider mask would show up
// in the next.
TEST_F(TextEffectRenderer, SourceMaskRowsAndBits)
{
    CTextEffectRenderer renderer;
    struct Case {
        LONG width;
        LONG rowBytes;
    };
    for (const Case c : { Case { 17, 4 }, Case { 16, 2 }, Case { 1, 2 }, Case { 33, 6 } }) {
        // Only row 1 has set pixels, so a wrong row offset would put bits into row 0 and be
        // noticed.
        const CTextImage text(c.width, 2, [](LONG x, LONG y) { return y == 1 && x % 3 == 0; });
        ASSERT_TRUE(CTextEffectRenderer::SetSourceMask(&renderer, text.Bytes(), c.width * 4, text.size, 4));
        const VekSourceMask& mask = renderer.SourceMask();
        EXPECT_EQ(mask.bytesPerRow, c.rowBytes) << c.width;
        EXPECT_EQ(mask.width, c.width);
        EXPECT_EQ(mask.height, 2);
        EXPECT_EQ(mask.form, 4);
        EXPECT_EQ(mask.reserved, 0u);
        // Runs through the padding too: at width 17 the bits 17 to 31 must be clear.
        for (LONG x = 0; x < c.rowBytes * 8; ++x) {
            // The leftmost pixel is the highest bit of its byte; x = 9 is tested in byte 1 with
            // 0x80 >> 1 = 0x40.
            const bool set = (mask.bits[c.rowBytes + x / 8] & (0x80 >> (x % 8))) != 0;
            EXPECT_EQ(set, x < c.width && x % 3 == 0) << x;
            EXPECT_EQ(mask.bits[x / 8] & (0x80 >> (x % 8)), 0) << "row 0 stays clear";
        }
    }

    // Only the first byte of each pixel decides, whatever the pixel size.
    const BYTE pixels[] = { 0, 9, 9, 9, 7, 0, 0, 0 };
    // The same 8 bytes are read in four ways. Size 1 gives 0x78, size 2 looks at bytes 0, 2, 4 and
    // 6 and gives 0x60, size 3 has room for two pixels at bytes 0 and 3 and gives 0x40, and size 4
    // gives 0x40 as well.
    for (const int pixelSize : { 1, 2, 3, 4 }) {
        ASSERT_TRUE(CTextEffectRenderer::SetSourceMask(&renderer, pixels, 8, SIZE { 8 / pixelSize, 1 }, pixelSize));
        BYTE expected = 0;
        for (int x = 0; x < 8 / pixelSize; ++x)
            if (pixels[x * pixelSize] != 0)
                expected |= static_cast<BYTE>(0x80 >> x);
        EXPECT_EQ(renderer.SourceMask().bits[0], expected) << pixelSize;
    }
    // Pixel sizes outside 1 to 4 and a null image are refused.
    EXPECT_FALSE(CTextEffectRenderer::SetSourceMask(&renderer, pixels, 8, SIZE { 2, 1 }, 0));
    EXPECT_FALSE(CTextEffectRenderer::SetSourceMask(&renderer, pixels, 8, SIZE { 1, 1 }, 5));
    EXPECT_FALSE(CTextEffectRenderer::SetSourceMask(&renderer, nullptr, 8, SIZE { 2, 1 }, 4));
}

// Prepare is called without a source mask here, so the records depend on the parameters alone.
TEST_F(TextEffectRenderer, PrepareFillsTheLibraryRecords)
{
    struct Case {
        float direction;
        int distance;
        LONG x, y;
    };
    // The offsets fit distance times cosine and sine, plus one half, cut toward zero. At 45
    // degrees 3.54 + 0.5 gives 4; at 180 degrees -5 + 0.5 = -4.5 gives -4, which is why 5 and -4
    // stand side by side. Positive y points down.
    const Case shadows[] = {
        { 45.0f, 5, 4, 4 }, { 180.0f, 5, -4, 0 }, { 90.0f, 5, 0, 5 }, { 270.0f, 5, 0, -4 }, { 0.0f, 0, 0, 0 },
    };
    for (const Case& c : shadows) {
        CTextEffectParam param;
        param.m_bShadow = 1;
        param.m_nShadowDistance = c.distance;
        param.m_fShadowDirection = c.direction;
        param.m_nShadowHardWidth = 2;
        param.m_nShadowSoftWidth = 3;
        CTextEffectRenderer renderer;
        ASSERT_TRUE(CTextEffectRenderer::Prepare(&param, &renderer));
        const VekShadowRecord* shadow = renderer.Root().shadow;
        ASSERT_NE(shadow, nullptr);
        EXPECT_EQ(shadow->offsetX, c.x) << c.direction;
        EXPECT_EQ(shadow->offsetY, c.y) << c.direction;
        EXPECT_EQ(shadow->hardWidth, 2);
        EXPECT_EQ(shadow->softWidth, 3);
        // An effect that is switched off has a null record, which is how the library is told to
        // leave it out; the body record is there regardless.
        EXPECT_EQ(renderer.Root().edge, nullptr);
        EXPECT_EQ(renderer.Root().body->emboss, nullptr);
    }

    struct Emboss {
        int inOut, width, height;
        LONG inside, passedWidth, passedHeight;
    };
    // The inside flag is the reverse of m_nEmbossInOut, and sizes below 1 are raised to 1: width 0
    // and height -4 both arrive as 1.
    for (const Emboss e : { Emboss { 0, 0, 3, 1, 1, 3 }, Emboss { 1, 2, -4, 0, 2, 1 } }) {
        CTextEffectParam param;
        param.m_bEmboss = 1;
        param.m_nEmbossInOut = e.inOut;
        param.m_nEmbossWidth = e.width;
        param.m_nEmbossHeight = e.height;
        param.m_bEdge = 1;
        param.m_nEdgeHardWidth = 3;
        param.m_nEdgeSoftWidth = 1;
        CTextEffectRenderer renderer;
        ASSERT_TRUE(CTextEffectRenderer::Prepare(&param, &renderer));
        const VekEmbossRecord* emboss = renderer.Root().body->emboss;
        ASSERT_NE(emboss, nullptr);
        EXPECT_EQ(emboss->inside, e.inside);
        EXPECT_EQ(emboss->width, e.passedWidth);
        EXPECT_EQ(emboss->height, e.passedHeight);
        // No light is set in this test, so these are the values that fresh parameters lead to.
        EXPECT_EQ(emboss->lightX, 1);
        EXPECT_EQ(emboss->lightY, 2);
        EXPECT_EQ(emboss->lightZ, -3);
        ASSERT_NE(renderer.Root().edge, nullptr);
        EXPECT_EQ(renderer.Root().edge->hardWidth, 3);
        EXPECT_EQ(renderer.Root().edge->softWidth, 1);
        EXPECT_EQ(renderer.Root().shadow, nullptr);
    }
}

// A colour count of 0 is painted like a count of 1. The layer keeps full alpha and the opacity
// goes along as a fraction of 4096: 128 * 4096 / 255 = 2056. Only the mixed result shows it, as
// alpha 0x80.
TEST_F(TextEffectRenderer, SolidFillIsPaintedOpaqueAndCarriesItsOpacityInTheWord)
{
    for (const int count : { 0, 1 }) {
        CTextEffectParam param;
        param.m_fill.nColorCount = count;
        param.m_fill.colors[0] = 0x0000FF; // red
        param.m_fill.nOpacity = 128;
        CTextEffectRenderer renderer;
        const CResult result = RenderText(renderer, Block(6, 3), param);
        ASSERT_TRUE(result.ok);
        const VekLayer* body = renderer.Raster()->body;
        // The parameter holds red in its low byte, the pixel holds it in the third byte, so
        // 0x0000FF has to come out as 0xFFFF0000.
        EXPECT_EQ(LayerPixel(body, 0, 0), 0xFFFF0000u);
        EXPECT_EQ(LayerPixel(body, 5, 2), 0xFFFF0000u);
        EXPECT_EQ(body->opacity, 2056);
        EXPECT_EQ(renderer.Param().m_fillBrush.nKind, EFFECT_BRUSH_SOLID);
        EXPECT_EQ(result.size.cx, 6);
        EXPECT_EQ(result.size.cy, 3);
        EXPECT_EQ(result.rect, (RECT { 0, 0, 6, 3 }));
        EXPECT_EQ(result.bytesPerRow, 24);
        EXPECT_TRUE(Near(result.At(2, 1), 0x80FF0000, 1));
    }

    // Opacities out of range are held to 0..255 first.
    for (const auto& [opacity, word] : { std::pair { 300, 4096 }, std::pair { -20, 0 }, std::pair { 255, 4096 } }) {
        CTextEffectParam param;
        param.m_fill.nOpacity = opacity;
        CTextEffectRenderer renderer;
        ASSERT_TRUE(RenderText(renderer, Block(2, 2), param).ok);
        // Without the limit, 300 would give 4818, more than the full 4096, and -20 would give a
        // negative word.
        EXPECT_EQ(renderer.Raster()->body->opacity, word) << opacity;
    }
}

TEST_F(TextEffectRenderer, GradientColoursSitAtTheirStops)
{
    CTextEffectParam param;
    param.m_fill.nColorCount = 3;
    param.m_fill.colors[0] = RGB(255, 0, 0);
    param.m_fill.colors[1] = RGB(0, 255, 0);
    param.m_fill.colors[2] = RGB(0, 0, 255);
    param.m_fill.fGradientAngle = 0.0f;
    CTextEffectRenderer renderer;
    // A width of 101 puts column 50 exactly halfway between the first and last columns, where the
    // second of three stops lies. Column 25 is midway between red and green, hence 808000.
    const CResult result = RenderText(renderer, Block(101, 4), param);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(renderer.Param().m_fillBrush.nKind, EFFECT_BRUSH_GRADIENT);
    EXPECT_TRUE(Near(result.At(0, 2), 0xFFFF0000, 3));
    EXPECT_TRUE(Near(result.At(50, 2), 0xFF00FF00, 3));
    EXPECT_TRUE(Near(result.At(100, 2), 0xFF0000FF, 3));
    EXPECT_TRUE(Near(result.At(25, 0), 0xFF808000, 3));

    // At 90 degrees the stops run down the layer instead.
    param.m_fill.fGradientAngle = 90.0f;
    CTextEffectRenderer down;
    const CResult vertical = RenderText(down, Block(4, 101), param);
    EXPECT_TRUE(Near(vertical.At(2, 0), 0xFFFF0000, 3));
    EXPECT_TRUE(Near(vertical.At(2, 50), 0xFF00FF00, 3));
    EXPECT_TRUE(Near(vertical.At(2, 100), 0xFF0000FF, 3));
}

TEST_F(TextEffectRenderer, EdgeAndShadowAroundARing)
{
    // A ring: edge around it and in its hole, the shadow below and to the
    // right, the result placed relative to the mask.
    const CTextImage ring(30, 30, [](LONG x, LONG y) {
        const LONG dx = x - 15, dy = y - 15;
        return dx * dx + dy * dy <= 144 && dx * dx + dy * dy >= 25;
    });
    CTextEffectParam param;
    param.m_fill.nColorCount = 1;
    param.m_fill.colors[0] = RGB(0, 0, 200);
    param.m_bEdge = 1;
    param.m_nEdgeHardWidth = 1;
    param.m_edge.nColorCount = 1;
    param.m_edge.colors[0] = RGB(255, 255, 0);
    param.m_bShadow = 1;
    param.m_nShadowDistance = 5;
    param.m_fShadowDirection = 45.0f;
    param.m_shadow.nColorCount = 1;
    param.m_shadow.colors[0] = RGB(10, 10, 10);
    CTextEffectRenderer renderer;
    const CResult result = RenderText(renderer, ring, param);
    ASSERT_TRUE(result.ok);
    // The box is measured from the mask's border, not from the ring, which only begins at column
    // 3.
    EXPECT_EQ(result.rect.left, -2) << "the edge reaches 2 pixels left of the text";
    EXPECT_EQ(result.rect.top, -2);
    // Made up of 30 mask columns, the shadow offset of 4 (5 * cos 45 degrees, rounded) and one
    // more column.
    EXPECT_EQ(result.rect.right, 30 + 4 + 1);
    EXPECT_EQ(result.rect.right - result.rect.left, result.size.cx);
    EXPECT_EQ(result.At(15, 3), 0xFF0000C8u) << "body";
    EXPECT_EQ(result.At(15, 2), 0xFFFFFF00u) << "edge outside";
    EXPECT_EQ(result.At(15, 11), 0xFFFFFF00u) << "edge in the hole";
    // This point is in the hole of the ring and also in the hole of its shadow, which has moved by
    // (4, 4): the shadow's source there is (13, 13).
    EXPECT_EQ(result.At(17, 17), 0u) << "the hole, away from edge and shadow";
    EXPECT_EQ(result.At(27 + 4, 15 + 4), 0xFF0A0A0Au) << "shadow of the ring's right side";
    // Column -1 belongs to the picture but lies too far from the ring for the edge to colour it.
    EXPECT_EQ(result.At(-1, 15), 0u);
}

// A 4 x 4 texture file, each pixel its own opaque colour.
DWORD TextureColour(LONG x, LONG y)
{
    // The remainder of a negative number is negative in C++, so 4 is added and the remainder taken
    // again: x = -1 becomes column 3, as a repeating texture needs it left of the mask.
    const LONG u = ((x % 4) + 4) % 4;
    const LONG v = ((y % 4) + 4) % 4;
    // Red tells the column (40 to 190) and green the row (30 to 210), so a shift in either
    // direction changes the colour.
    return 0xFF000000 | static_cast<DWORD>(40 + 50 * u) << 16 | static_cast<DWORD>(30 + 60 * v) << 8 | 0x11;
}

CString WriteTexture(const CTempDir& dir, const std::string& name)
{
    CImage picture;
    EXPECT_TRUE(picture.Create(4, 4, 24));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            auto* pixel = static_cast<BYTE*>(picture.GetPixelAddress(x, y));
            const DWORD colour = TextureColour(x, y);
            // A 24-bit picture stores blue, green and red in this order and has no alpha.
            pixel[0] = static_cast<BYTE>(colour);
            pixel[1] = static_cast<BYTE>(colour >> 8);
            pixel[2] = static_cast<BYTE>(colour >> 16);
        }
    const std::u16string path = dir.Wide(name);
    EXPECT_EQ(picture.Save(path.c_str()), S_OK);
    return CString(path.c_str());
}

// The texture is laid out from the mask's origin, not from the corner of each layer. The width 1
// case proves it, since its layer starts at -2, half a texture away; at -4 a full repeat would
// hide the mistake.
TEST_F(TextEffectRenderer, TextureOverridesTheColoursAndStaysInPlaceWhenItsLayerMoves)
{
    CTempDir dir;
    CTextEffectParam param;
    param.m_fill.nColorCount = 1;
    param.m_fill.colors[0] = RGB(255, 0, 0);
    param.SetFillTexturePath(WriteTexture(dir, "fill.bmp"));
    param.m_bEdge = 1;
    param.SetEdgeTexturePath(param.m_strFillTexture);
    // Two edge widths put the edge layer at -2 and at -4 from the mask; the
    // texture must show the same pixels at the same places of the text.
    for (const LONG hard : { 1, 3 }) {
        param.m_nEdgeHardWidth = hard;
        CTextEffectRenderer renderer;
        const CResult result = RenderText(renderer, CTextImage(10, 6, [](LONG x, LONG) { return x >= 2; }), param);
        ASSERT_TRUE(result.ok);
        EXPECT_EQ(renderer.Raster()->edge->x, -hard - 1);
        EXPECT_EQ(renderer.Param().m_fillBrush.nKind, EFFECT_BRUSH_TEXTURE);
        for (LONG y = 0; y < 6; ++y) {
            for (LONG x = 2; x < 10; ++x)
                ASSERT_EQ(result.At(x, y), TextureColour(x, y)) << "fill at " << x << "," << y;
            // The text starts at column 2, so only edge shows here. With a width of 3 the run
            // starts at -1 and covers a negative column.
            for (LONG x = 2 - hard; x < 2; ++x)
                ASSERT_EQ(result.At(x, y), TextureColour(x, y)) << "edge at " << x << "," << y << " width " << hard;
        }
    }
}

TEST_F(TextEffectRenderer, TexturePictureIsLoadedOnceAndATextureThatDoesNotLoadPaintsNothing)
{
    CTempDir dir;
    CTextEffectParam param;
    param.SetFillTexturePath(WriteTexture(dir, "a.bmp"));
    CTextEffectRenderer renderer;
    ASSERT_TRUE(CTextEffectRenderer::Prepare(&param, &renderer));
    const CImage* first = renderer.Param().m_pFillTexture.get();
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(CTextEffectRenderer::Prepare(&param, &renderer));
    // The address is compared, so even an equal picture loaded a second time would fail.
    EXPECT_EQ(renderer.Param().m_pFillTexture.get(), first) << "the same path keeps the picture";
    param.SetFillTexturePath(WriteTexture(dir, "b.bmp"));
    ASSERT_TRUE(CTextEffectRenderer::Prepare(&param, &renderer));
    ASSERT_NE(renderer.Param().m_pFillTexture, nullptr);
    // The new address is not compared with the old one, because a freed block may be handed out
    // again.
    EXPECT_FALSE(renderer.Param().m_pFillTexture->IsNull()) << "another path loads again";

    // A missing picture keeps the layer a texture layer, left as the
    // library gave it: nothing shows.
    param.SetFillTexturePath(CString(dir.Wide("missing.bmp").c_str()));
    // White would show up if the renderer fell back on the colours when the picture is missing.
    param.m_fill.colors[0] = RGB(255, 255, 255);
    const CResult result = RenderText(renderer, Block(5, 5), param);
    ASSERT_TRUE(result.ok);
    ASSERT_NE(renderer.Param().m_pFillTexture, nullptr);
    EXPECT_TRUE(renderer.Param().m_pFillTexture->IsNull());
    EXPECT_EQ(renderer.Param().m_fillBrush.nKind, EFFECT_BRUSH_TEXTURE);
    EXPECT_EQ(LayerPixel(renderer.Raster()->body, 2, 2), 0u);
    EXPECT_EQ(result.At(2, 2), 0u);
}

// All renderers share one load of the library. Creating a renderer only raises the count; the
// first render loads the module, and the end of the last renderer unloads it.
TEST_F(TextEffectRenderer, TheLibraryLivesWhileRenderersDo)
{
    const int before = CTextEffectRenderer::LivingCount();
    {
        CTextEffectRenderer first;
        CTextEffectRenderer second;
        EXPECT_EQ(CTextEffectRenderer::LivingCount(), before + 2);
        const CTextEffectParam param;
        EXPECT_EQ(GetModuleLoadCount(m_module), 0) << "loaded only when first rendering";
        ASSERT_TRUE(RenderText(first, Block(3, 3), param).ok);
        ASSERT_TRUE(RenderText(second, Block(3, 3), param).ok);
        EXPECT_EQ(GetModuleLoadCount(m_module), 1);
    }
    EXPECT_EQ(CTextEffectRenderer::LivingCount(), before);
    EXPECT_EQ(GetModuleLoadCount(m_module), 0) << "the last renderer unloads it";
    CTextEffectRenderer again;
    ASSERT_TRUE(RenderText(again, Block(3, 3), CTextEffectParam()).ok);
    EXPECT_EQ(GetModuleLoadCount(m_module), 1) << "the next render loads it again";
}

TEST_F(TextEffectRenderer, WithoutTheLibraryOrAnEntryRenderGivesNothing)
{
    // Checks each output by itself, so a render that fails after filling some of them is caught.
    const auto expectNothing = [](const CResult& result) {
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.pixels, nullptr);
        EXPECT_EQ(result.size.cx, 0);
        EXPECT_EQ(result.size.cy, 0);
        EXPECT_EQ(result.rect, RECT {});
        EXPECT_EQ(result.bytesPerRow, 0);
    };
    {
        // One missing entry is enough to refuse the whole library. Each block has its own
        // renderer, which is gone before the module is changed again.
        ASSERT_TRUE(RemoveModuleExport(m_module, kVekMixRasterEntry));
        CTextEffectRenderer renderer;
        EXPECT_FALSE(LoadTextEffectLibrary());
        expectNothing(RenderText(renderer, Block(4, 4), CTextEffectParam()));
        EXPECT_EQ(renderer.Raster(), nullptr) << "no entry of a partial library is called";
    }
    {
        UnregisterModule(m_module);
        CTextEffectRenderer renderer;
        EXPECT_FALSE(LoadTextEffectLibrary());
        expectNothing(RenderText(renderer, Block(4, 4), CTextEffectParam()));
    }
    {
        // Registered anew under a new handle, so the failure below comes from the mask and not
        // from a missing library: RenderText still expects the first two steps to accept 5000
        // columns.
        m_module = RegisterVekTitleEffectModule();
        CTextEffectRenderer renderer;
        EXPECT_TRUE(LoadTextEffectLibrary());
        // A mask the library refuses gives no raster.
        expectNothing(RenderText(renderer, Block(5000, 1), CTextEffectParam()));
    }
}

} // namespace
