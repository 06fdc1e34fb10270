/*
 * Checks the title-effect library against results worked out independently in the tests: a
 * brute-force distance search, geometric rules for each pixel, and fixed sizes. The rendering
 * tests follow one path: draw a one-bit mask, create a raster from it and a root record, paint the
 * layers with solid colours, mix them, and read element pixels back in mask coordinates. Painting
 * has to come between creating and mixing, because layers start with every pixel 0. The remaining
 * tests cover refused input, bounded widths, stale handles and the exported names.
 */
#include "makerlibs/vektitleeffect/DistanceField.h"
#include "makerlibs/vektitleeffect/VekTitleEffect.h"

#include "platform/kernel/Modules.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <random>
#include <vector>

namespace {

// A one-bit mask drawn by a rule, rows of whole 16-pixel groups.
struct CMask {
    std::vector<BYTE> bits;
    VekSourceMask record;

    // The record's bits point into this object's own vector, so the mask has to outlive each use
    // of its record, and the vector must not be resized after construction.
    CMask(LONG width, LONG height, const std::function<bool(LONG, LONG)>& inside)
    {
        // Rounds the row up to whole 16-bit groups: a width of 10 gives 2 bytes, a width of 24
        // gives 4.
        record.bytesPerRow = (width + 15) / 16 * 2;
        record.width = width;
        record.height = height;
        bits.assign(static_cast<size_t>(record.bytesPerRow * height), 0);
        // The most significant bit is the leftmost pixel: x = 10 sets bit 0x20 of the row's second
        // byte.
        for (LONG y = 0; y < height; ++y)
            for (LONG x = 0; x < width; ++x)
                if (inside(x, y))
                    bits[static_cast<size_t>(y * record.bytesPerRow + x / 8)] |= static_cast<BYTE>(0x80 >> (x % 8));
        record.bits = bits.data();
    }
};

CMask Rectangle(LONG width, LONG height, RECT fill)
{
    // Right and bottom are exclusive, so { 4, 3, 20, 11 } fills 16 by 8 pixels.
    return CMask(width, height, [fill](LONG x, LONG y) {
        return x >= fill.left && x < fill.right && y >= fill.top && y < fill.bottom;
    });
}

// Paints a layer as the program does with a solid colour: every pixel.
void Paint(VekLayer* layer, DWORD colour)
{
    // A failed ASSERT returns from this helper only; the calling test is marked failed but runs
    // on.
    ASSERT_NE(layer, nullptr);
    VekImage& image = *layer->image;
    for (LONG y = 0; y < image.height; ++y)
        for (LONG x = 0; x < image.width; ++x)
            reinterpret_cast<DWORD*>(image.bits + y * image.bytesPerRow)[x] = colour;
}

// An element pixel at mask coordinates, 0 outside the element.
DWORD At(const VekElement& element, LONG x, LONG y)
{
    // The image is dereferenced unchecked, so callers must not pass an element mixed from a raster
    // without layers, whose image is null.
    const VekImage& image = *element.image;
    const LONG u = x - element.x;
    const LONG v = y - element.y;
    if (u < 0 || v < 0 || u >= image.width || v >= image.height)
        return 0;
    return reinterpret_cast<const DWORD*>(image.bits + v * image.bytesPerRow)[u];
}

struct CRun {
    VekRaster* raster { nullptr };
    VekElement* element { nullptr };
    // Releases both handles even when an ASSERT leaves the test early. Either may still be null
    // then, which the two entries accept.
    ~CRun()
    {
        VekElementFree(element);
        VekDestroyRaster(raster);
    }
};

// The three colours are opaque and distinct, so a mixed pixel shows which layer it came from.
constexpr DWORD kBody = 0xFF2040C0;
constexpr DWORD kEdge = 0xFFE0E000;
constexpr DWORD kShadow = 0xFF101010;

TEST(VekDistanceField, MatchesBruteForce)
{
    // A fixed seed repeats the same draws on each run. The sides differ, so swapping width and
    // height would show.
    std::mt19937 random(7);
    const int width = 23;
    const int height = 17;
    for (int round = 0; round < 5; ++round) {
        std::vector<std::uint8_t> seeds(width * height, 0);
        // Draws may hit the same cell twice, so a round has between one and six seeds.
        for (int i = 0; i < 6; ++i)
            seeds[random() % seeds.size()] = 1;
        const std::vector<float> field = SquaredDistanceToSeeds(seeds, width, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                float best = kFarAway;
                for (int s = 0; s < width * height; ++s)
                    if (seeds[s] != 0)
                        best = std::min(best, static_cast<float>((s % width - x) * (s % width - x) + (s / width - y) * (s / width - y)));
                // Exact comparison of floats holds here: squared distances are whole numbers of at
                // most 22 * 22 + 16 * 16 = 740.
                ASSERT_EQ(field[y * width + x], best) << x << "," << y;
            }
    }
    // A grid without seeds has no nearest one, and its cells must keep the far-away value.
    EXPECT_EQ(SquaredDistanceToSeeds(std::vector<std::uint8_t>(12, 0), 4, 3)[5], kFarAway);
}

TEST(VekTitleEffect, EdgeLiesAroundTheFillAndNeverInsideIt)
{
    // A filled rectangle and a ring: the edge covers what lies within its
    // hard width of the text (the ring's hole too) and none of the text.
    const CMask masks[] = {
        Rectangle(24, 14, RECT { 4, 3, 20, 11 }),
        CMask(30, 30, [](LONG x, LONG y) {
            // Radii 10 and 6 around (15, 15). The hole's centre is 6 pixels from the ring, beyond
            // the edge's reach, so the hole is only partly covered.
            const LONG dx = x - 15, dy = y - 15;
            return dx * dx + dy * dy <= 100 && dx * dx + dy * dy >= 36;
        }),
    };
    for (const CMask& mask : masks) {
        const VekBodyRecord body;
        const VekEdgeRecord edge { 0, 2, 0 };
        const VekEffectRoot root { &body, &edge, nullptr };
        CRun run;
        run.raster = VekCreateRaster(&mask.record, &root);
        ASSERT_NE(run.raster, nullptr);
        EXPECT_EQ(run.raster->shadow, nullptr);
        // The layer reaches past the mask by hard width, soft width and one spare pixel: 2 + 0 + 1
        // = 3 on each side, hence 6 more in width.
        EXPECT_EQ(run.raster->edge->x, -3);
        EXPECT_EQ(run.raster->edge->image->width, mask.record.width + 6);
        Paint(run.raster->body, kBody);
        Paint(run.raster->edge, kEdge);
        run.element = VekMixRaster(run.raster, &root);
        ASSERT_NE(run.element, nullptr);
        ASSERT_NE(run.element->image, nullptr);
        EXPECT_EQ(run.element->x, -3);
        // The range check must come first, since the loops below also visit pixels up to 3 outside
        // the mask.
        const auto inside = [&](LONG x, LONG y) {
            return x >= 0 && y >= 0 && x < mask.record.width && y < mask.record.height
                && (mask.bits[static_cast<size_t>(y * mask.record.bytesPerRow + x / 8)] & (0x80 >> (x % 8))) != 0;
        };
        for (LONG y = -3; y < mask.record.height + 3; ++y)
            for (LONG x = -3; x < mask.record.width + 3; ++x) {
                double nearest = 1e9;
                for (LONG v = 0; v < mask.record.height; ++v)
                    for (LONG u = 0; u < mask.record.width; ++u)
                        if (inside(u, v))
                            nearest = std::min(nearest, std::hypot(u - x, v - y));
                // Distance runs between pixel centres, so a hard width of 2 reaches 2.5. A pixel 2
                // across and 1 down (2.24) is edge; one 2 across and 2 down (2.83) is empty.
                const DWORD expected = inside(x, y) ? kBody : nearest <= 2.5 ? kEdge : 0;
                ASSERT_EQ(At(*run.element, x, y), expected) << x << "," << y;
            }
    }
}

TEST(VekTitleEffect, SoftEdgeFadesOutwardOverItsWidth)
{
    const CMask mask = Rectangle(10, 10, RECT { 0, 0, 10, 10 });
    const VekBodyRecord body;
    const VekEdgeRecord edge { 0, 1, 4 };
    const VekEffectRoot root { &body, &edge, nullptr };
    CRun run;
    run.raster = VekCreateRaster(&mask.record, &root);
    ASSERT_NE(run.raster, nullptr);
    Paint(run.raster->body, kBody);
    Paint(run.raster->edge, kEdge);
    run.element = VekMixRaster(run.raster, &root);
    // Along a row leaving the right side: full at 1 pixel, then falling to
    // nothing by 1.5 + 4 pixels.
    EXPECT_EQ(At(*run.element, 10, 5), kEdge);
    DWORD previous = 255;
    // The last text column is 9, so these columns lie 2 to 6 pixels away. The fade ends at 5.5, so
    // column 14 must still show something and column 15 nothing.
    for (LONG x = 11; x <= 15; ++x) {
        const DWORD alpha = At(*run.element, x, 5) >> 24;
        EXPECT_LT(alpha, previous) << x;
        // A pixel with no alpha must have its colour cleared too, not just its alpha.
        EXPECT_EQ(At(*run.element, x, 5) & 0xFFFFFF, alpha != 0 ? (kEdge & 0xFFFFFF) : 0u);
        previous = alpha;
    }
    // The layer reaches 1 + 4 + 1 = 6 pixels out, to column 15, so this reads outside the element.
    EXPECT_EQ(At(*run.element, 16, 5), 0u);
}

TEST(VekTitleEffect, ShadowLiesAtItsOffsetUnderTheBody)
{
    struct Case {
        LONG dx, dy;
    };
    for (const Case c : { Case { 4, 4 }, Case { -4, 0 }, Case { 0, -6 } }) {
        const CMask mask = Rectangle(12, 12, RECT { 0, 0, 12, 12 });
        const VekBodyRecord body;
        VekShadowRecord shadow;
        shadow.offsetX = c.dx;
        shadow.offsetY = c.dy;
        const VekEffectRoot root { &body, nullptr, &shadow };
        CRun run;
        run.raster = VekCreateRaster(&mask.record, &root);
        ASSERT_NE(run.raster, nullptr);
        // Both widths are 0, which leaves just the one-pixel margin: an offset of 4 puts the layer
        // at 3.
        EXPECT_EQ(run.raster->shadow->x, c.dx - 1);
        EXPECT_EQ(run.raster->shadow->y, c.dy - 1);
        Paint(run.raster->body, kBody);
        Paint(run.raster->shadow, kShadow);
        run.element = VekMixRaster(run.raster, &root);
        ASSERT_NE(run.element->image, nullptr);
        // The element starts at the leftmost layer: offset 4 gives min(0, 3) = 0, offset -4 gives
        // -5. The cast gives std::min two arguments of one type.
        EXPECT_EQ(run.element->x, std::min(0L, static_cast<long>(c.dx - 1)));
        EXPECT_EQ(run.element->y, std::min(0L, static_cast<long>(c.dy - 1)));
        for (LONG y = -8; y < 20; ++y)
            for (LONG x = -8; x < 20; ++x) {
                // Text is tested before shade because the body covers the shadow where they
                // overlap.
                const bool text = x >= 0 && x < 12 && y >= 0 && y < 12;
                const bool shade = x >= c.dx && x < 12 + c.dx && y >= c.dy && y < 12 + c.dy;
                ASSERT_EQ(At(*run.element, x, y), text ? kBody : shade ? kShadow : 0u) << x << "," << y;
            }
    }
}

TEST(VekTitleEffect, EmbossLightsTheSidesFacingTheLight)
{
    // A raised square lit from the upper left: its upper and left slopes
    // lighter than the body, the lower and right ones darker, the top flat.
    // Sunk, the other way round.
    const DWORD grey = 0xFF808080;
    for (const LONG inside : { 1, 0 }) {
        const CMask mask = Rectangle(30, 30, RECT { 0, 0, 30, 30 });
        const VekEmbossRecord emboss { inside, 3, 3, 1, 2, -3 };
        const VekBodyRecord body { 0, &emboss };
        const VekEffectRoot root { &body, nullptr, nullptr };
        CRun run;
        run.raster = VekCreateRaster(&mask.record, &root);
        Paint(run.raster->body, grey);
        run.element = VekMixRaster(run.raster, &root);
        const auto level = [&](LONG x, LONG y) { return static_cast<int>(At(*run.element, x, y) & 0xFF); };
        // Flips the sign for sunk text, so the same four slope checks serve both rounds.
        const int lit = inside != 0 ? 1 : -1;
        // The centre is far beyond the 3-pixel slope, so its colour must come through unchanged.
        EXPECT_EQ(At(*run.element, 15, 15), grey);
        EXPECT_GT(lit * (level(1, 15) - 128), 10) << "left side, inside " << inside;
        EXPECT_GT(lit * (level(15, 1) - 128), 10) << "top side";
        EXPECT_LT(lit * (level(28, 15) - 128), -10) << "right side";
        EXPECT_LT(lit * (level(15, 28) - 128), -10) << "bottom side";
        // Shading changes the colour only; the slope stays opaque.
        EXPECT_EQ(At(*run.element, 1, 15) >> 24, 255u);
    }

    // Without an emboss in the root the body stays flat.
    const CMask mask = Rectangle(8, 8, RECT { 0, 0, 8, 8 });
    const VekBodyRecord flat;
    const VekEffectRoot root { &flat, nullptr, nullptr };
    CRun run;
    run.raster = VekCreateRaster(&mask.record, &root);
    Paint(run.raster->body, grey);
    run.element = VekMixRaster(run.raster, &root);
    // A corner pixel lies on the outline, where a slope would show.
    EXPECT_EQ(At(*run.element, 0, 0), grey);
}

TEST(VekTitleEffect, OpacityWordAndPixelAlphaBothCount)
{
    struct Case {
        LONG opacity;
        DWORD colour;
        DWORD alpha;
    };
    // Alpha is pixel alpha times opacity / 4096: 255 * 2056 / 4096 gives 128, and 128 * 2048 /
    // 4096 gives 64. Opacities outside the range are clamped, so 9000 acts as 4096 and -5 as 0.
    const Case cases[] = {
        { 4096, 0xFF336699, 255 }, { 2056, 0xFF336699, 128 }, { 4096, 0x80336699, 128 },
        { 2048, 0x80336699, 64 }, { 0, 0xFF336699, 0 }, { 9000, 0xFF336699, 255 }, { -5, 0xFF336699, 0 },
    };
    for (const Case& c : cases) {
        const CMask mask = Rectangle(4, 4, RECT { 0, 0, 4, 4 });
        const VekBodyRecord body;
        const VekEffectRoot root { &body, nullptr, nullptr };
        CRun run;
        run.raster = VekCreateRaster(&mask.record, &root);
        EXPECT_EQ(run.raster->body->opacity, VEK_OPACITY_FULL);
        // Wraps the layer's image in a temporary element so that At can read it. The raster still
        // owns the image, so this element is not passed to VekElementFree.
        EXPECT_EQ(At(VekElement { 0, 0, {}, run.raster->body->image }, 2, 2), 0u) << "layers start cleared";
        Paint(run.raster->body, c.colour);
        run.raster->body->opacity = c.opacity;
        run.element = VekMixRaster(run.raster, &root);
        const DWORD pixel = At(*run.element, 2, 2);
        EXPECT_NEAR(static_cast<int>(pixel >> 24), static_cast<int>(c.alpha), 1) << c.opacity;
        // The colour is not multiplied by alpha: a half-transparent pixel keeps 0x336699 in full.
        EXPECT_EQ(pixel & 0xFFFFFF, c.alpha != 0 ? 0x336699u : 0u);
    }
}

TEST(VekTitleEffect, RefusesWhatItCannotTakeAndBoundsTheWidths)
{
    const VekBodyRecord body;
    const VekEffectRoot root { &body, nullptr, nullptr };
    CMask good = Rectangle(8, 4, RECT { 1, 1, 3, 3 });
    // Each copy is spoiled in one field, so a refusal can be traced to that field. The copies
    // share the good mask's bits.
    std::vector<VekSourceMask> bad(5, good.record);
    bad[0].bits = nullptr;
    bad[1].form = 3;
    bad[2].width = 0;
    bad[3].bytesPerRow = 0;
    bad[4].width = 5000;
    for (const VekSourceMask& mask : bad)
        EXPECT_EQ(VekCreateRaster(&mask, &root), nullptr);
    EXPECT_EQ(VekCreateRaster(&good.record, nullptr), nullptr);
    EXPECT_EQ(VekCreateRaster(nullptr, &root), nullptr);

    // A style asking for huge widths and offsets gets the library's bounds.
    VekEdgeRecord edge { 0, 100000, -7 };
    VekShadowRecord shadow;
    shadow.hardWidth = 1 << 30;
    shadow.softWidth = 1 << 30;
    shadow.offsetX = -1000000;
    const VekEffectRoot wide { &body, &edge, &shadow };
    VekRaster* raster = VekCreateRaster(&good.record, &wide);
    ASSERT_NE(raster, nullptr);
    // The hard width is cut to 64 and the negative soft width raised to 0, giving 8 + 2 * 65 =
    // 138.
    EXPECT_EQ(raster->edge->image->width, 8 + 2 * (64 + 0 + 1));
    EXPECT_EQ(raster->shadow->image->width, 8 + 2 * (64 + 64 + 1));
    // The offset is cut to -256 and the margin is 129, so the layer starts at -385.
    EXPECT_EQ(raster->shadow->x, -256 - (64 + 64 + 1));

    VekDestroyRaster(raster);
    // The pointer is stale on purpose: the library must recognise its own live handles without
    // reading through the pointer. Destroying it again below must do nothing.
    EXPECT_EQ(VekMixRaster(raster, &root), nullptr) << "a destroyed raster is not followed";
    VekDestroyRaster(raster);
    VekElementFree(nullptr);

    // A raster without layers mixes into an element without an image.
    const VekEffectRoot none { nullptr, nullptr, nullptr };
    CRun run;
    run.raster = VekCreateRaster(&good.record, &none);
    ASSERT_NE(run.raster, nullptr);
    run.element = VekMixRaster(run.raster, &none);
    // The element itself exists even with nothing to show, so callers have to check its image
    // before reading pixels.
    ASSERT_NE(run.element, nullptr);
    EXPECT_EQ(run.element->image, nullptr);
}

TEST(VekTitleEffect, ModuleExportsItsFourEntriesByName)
{
    // Registration comes first, so that the load by name finds this module and returns the same
    // handle.
    const HMODULE registered = RegisterVekTitleEffectModule();
    const HMODULE module = LoadLibraryW(kVekTitleEffectModuleName);
    ASSERT_EQ(module, registered);
    EXPECT_EQ(GetProcAddress(module, kVekCreateRasterEntry), EntryAddress(&VekCreateRaster));
    EXPECT_EQ(GetProcAddress(module, kVekMixRasterEntry), EntryAddress(&VekMixRaster));
    EXPECT_EQ(GetProcAddress(module, kVekElementFreeEntry), EntryAddress(&VekElementFree));
    EXPECT_EQ(GetProcAddress(module, kVekDestroyRasterEntry), EntryAddress(&VekDestroyRaster));
    // Only the decorated names resolve; the plain name must not.
    EXPECT_EQ(GetProcAddress(module, "CreateRaster"), nullptr);
    FreeLibrary(module);
}

} // namespace
