/*
 * Checks region arithmetic, clipping and surface contexts, mostly by drawing a few pixels and
 * reading them back. The region test runs the same squares through the handle calls and through
 * CRegion, and both have to meet the same expectations. The drawing tests rely on pixels starting
 * at zero: an untouched pixel reads black, while one outside the clipping reads CLR_INVALID. In
 * the surface tests several contexts share one CWindowSurface, each with its own origin and
 * visible region; they are released with DeleteSurfaceDC, the other contexts with DeleteDC.
 */
#include "platform/gdi/Regions.h"

#include "TextCanvas.h"
#include "platform/gdi/Drawing.h"
#include "platform/gdi/WindowSurface.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// The plain sum equals the region's area only while no two rectangles overlap, so the combining
// test checks Disjoint as well.
long Area(const CRegion& region)
{
    long sum = 0;
    for (const RECT& r : region.Rects())
        sum += (r.right - r.left) * (r.bottom - r.top);
    return sum;
}

bool Disjoint(const CRegion& region)
{
    const auto& rects = region.Rects();
    for (size_t i = 0; i < rects.size(); ++i)
        for (size_t j = i + 1; j < rects.size(); ++j) {
            const RECT& a = rects[i];
            const RECT& b = rects[j];
            // Right and bottom edges are exclusive, so the strict comparisons let rectangles that
            // merely touch, such as 0 to 5 and 5 to 10, pass as disjoint.
            if (a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom)
                return false;
        }
    return true;
}

} // namespace

TEST(Regions, CombiningKeepsDisjointRectanglesAndTheRightArea)
{
    // Two 10x10 squares overlapping in a 5x5 corner.
    const CRegion a(RECT { 0, 0, 10, 10 });
    const CRegion b(RECT { 5, 5, 15, 15 });
    // The point "in" must lie inside the combined region and "out" must not.
    struct CCase {
        const char* name;
        int mode;
        long area;
        POINT in, out;
    };
    // Each square covers 100 and they share 25, so or gives 200 - 25 = 175, xor 200 - 50 = 150 and
    // diff 100 - 25 = 75. The point (12, 2) lies within the bounds of the union but in neither
    // square.
    const CCase cases[] = {
        { "and", RGN_AND, 25, { 6, 6 }, { 2, 2 } },
        { "or", RGN_OR, 175, { 14, 14 }, { 12, 2 } },
        { "xor", RGN_XOR, 150, { 2, 2 }, { 6, 6 } },
        { "diff", RGN_DIFF, 75, { 2, 8 }, { 6, 6 } },
    };
    for (const CCase& c : cases) {
        const HRGN first = CreateRectRgn(0, 0, 10, 10);
        const HRGN second = CreateRectRgn(5, 5, 15, 15);
        // CombineRgn writes into a region that already exists, so an empty one is made first.
        const HRGN result = CreateRectRgn(0, 0, 0, 0);
        // Only the overlap, (5, 5) to (10, 10), is a single rectangle; the other results need
        // several.
        EXPECT_EQ(CombineRgn(result, first, second, c.mode), c.mode == RGN_AND ? SIMPLEREGION : COMPLEXREGION)
            << c.name;
        EXPECT_TRUE(PtInRegion(result, c.in.x, c.in.y)) << c.name;
        EXPECT_FALSE(PtInRegion(result, c.out.x, c.out.y)) << c.name;
        DeleteObject(first);
        DeleteObject(second);
        DeleteObject(result);

        // Combining changes r in place, so each case starts from a new copy; a itself is compared
        // again below.
        CRegion r = a;
        switch (c.mode) {
        case RGN_AND: r.Intersect(b); break;
        case RGN_OR: r.Unite(b); break;
        case RGN_XOR: r.Xor(b); break;
        default: r.Subtract(b); break;
        }
        EXPECT_EQ(Area(r), c.area) << c.name;
        EXPECT_TRUE(Disjoint(r)) << c.name;
    }
    // Cutting out the middle leaves the bounds alone, and putting it back must equal the uncut
    // square however the pieces were split.
    CRegion hole(RECT { 0, 0, 10, 10 });
    hole.Subtract(RECT { 3, 3, 6, 6 });
    EXPECT_EQ(hole.Bounds().right, 10);
    hole.Unite(CRegion(RECT { 3, 3, 6, 6 }));
    EXPECT_TRUE(hole == a);
    // Left equals right, so the region is empty despite its height of 5.
    const HRGN empty = CreateRectRgn(4, 4, 4, 9);
    RECT box {};
    EXPECT_EQ(GetRgnBox(empty, &box), NULLREGION);
    EXPECT_TRUE(DeleteObject(empty));
    // A deleted handle reports ERROR, which is distinct from the NULLREGION of an empty region.
    EXPECT_EQ(GetRgnBox(empty, &box), ERROR);
}

TEST(Regions, ClippingExcludesWhatItSays)
{
    CTextCanvas canvas(20, 10);
    const HDC dc = canvas.Dc();
    const RECT all { 0, 0, 20, 10 };
    // Taking columns 5 to 9 out of the canvas leaves two strips.
    EXPECT_EQ(ExcludeClipRect(dc, 5, 0, 10, 10), COMPLEXREGION);
    FillRect(dc, &all, GetSysColorBrush(COLOR_WINDOW));
    EXPECT_EQ(GetPixel(dc, 4, 5), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(dc, 5, 5), CLR_INVALID); // outside the clipping: not even read
    EXPECT_EQ(GetPixel(dc, 10, 5), RGB(255, 255, 255));
    // A null region removes the clipping, so pixel 7 can be read again and shows that the fill
    // skipped it.
    SelectClipRgn(dc, nullptr);
    EXPECT_EQ(GetPixel(dc, 7, 5), RGB(0, 0, 0));

    // A region selected, then narrowed by a rectangle; the region object
    // itself is copied and may change afterwards.
    const HRGN region = CreateRectRgn(2, 2, 8, 8);
    EXPECT_EQ(SelectClipRgn(dc, region), SIMPLEREGION);
    SetRectRgn(region, 0, 0, 20, 10);
    // The context's copy still spans 2 to 8, so cutting at 4 leaves 4 to 8. Had SetRectRgn reached
    // the context, the right edge would be 20.
    EXPECT_EQ(IntersectClipRect(dc, 4, 0, 20, 10), SIMPLEREGION);
    RECT box {};
    EXPECT_EQ(GetClipBox(dc, &box), SIMPLEREGION);
    EXPECT_EQ(box.left, 4);
    EXPECT_EQ(box.right, 8);
    const HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    FillRect(dc, &all, red);
    SelectClipRgn(dc, nullptr);
    EXPECT_EQ(GetPixel(dc, 4, 2), RGB(255, 0, 0));
    // Column 3 keeps the white of the first fill; column 8 was excluded then and is outside the
    // clipping now, so it is still black.
    EXPECT_EQ(GetPixel(dc, 3, 2), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(dc, 8, 2), RGB(0, 0, 0));
    EXPECT_EQ(GetClipRgn(dc, region), 0);
    DeleteObject(region);
    DeleteObject(red);
}

TEST(WindowSurfaces, ContextsDrawAtTheirOriginInsideWhatIsVisible)
{
    const std::shared_ptr<CWindowSurface> surface = CWindowSurface::Create(40, 30);
    ASSERT_NE(surface, nullptr);
    // A child at (10, 5) of the surface, 20x10, whose right half is covered.
    CRegion visible(RECT { 10, 5, 30, 15 });
    visible.Subtract(RECT { 20, 5, 30, 15 });
    // The visible region is in surface coordinates, but drawing counts from the origin: (0, 0)
    // here is (10, 5) on the surface, and columns 0 to 9 remain visible.
    const HDC dc = CreateSurfaceDC(surface, POINT { 10, 5 }, visible);
    const RECT all { -100, -100, 100, 100 };
    const HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    EXPECT_TRUE(FillRect(dc, &all, red));
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(dc, 9, 9), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(dc, 10, 0), CLR_INVALID);
    // A selected clipping region cannot widen what is visible.
    const HRGN everything = CreateRectRgn(-100, -100, 100, 100);
    SelectClipRgn(dc, everything);
    EXPECT_EQ(GetPixel(dc, 10, 0), CLR_INVALID);
    EXPECT_TRUE(LimitSurfaceDC(dc, CRegion(RECT { 0, 0, 5, 5 })));
    // This pixel was visible before the limit, so the call affects a context already in use.
    EXPECT_EQ(GetPixel(dc, 6, 6), CLR_INVALID);

    // The whole surface read through a context of its own: only the
    // visible part was drawn.
    const HDC whole = CreateSurfaceDC(surface, POINT {}, CRegion(RECT { 0, 0, 40, 30 }));
    EXPECT_EQ(GetPixel(whole, 10, 5), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(whole, 9, 5), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(whole, 20, 5), RGB(0, 0, 0));

    // Resizing keeps what still fits; an oversized surface is refused.
    EXPECT_TRUE(surface->Resize(15, 8));
    // The last pixel that survives 15x8 is (14, 7). Column 15 is now off the surface, although the
    // context's visible region still reaches 40.
    EXPECT_EQ(GetPixel(whole, 14, 7), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(whole, 15, 7), CLR_INVALID);
    EXPECT_TRUE(surface->Resize(50, 50));
    EXPECT_EQ(GetPixel(whole, 12, 6), RGB(255, 0, 0));
    // A refused resize must leave the previous size in place.
    EXPECT_FALSE(surface->Resize(kMaxSurfaceSide + 1, 10));
    EXPECT_EQ(surface->Size().cx, 50);
    EXPECT_EQ(CWindowSurface::Create(10, kMaxSurfaceSide + 1), nullptr);
    EXPECT_EQ(CWindowSurface::Create(0, 10), nullptr);

    // The screen: drawing goes nowhere, nothing to read.
    const HDC screen = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
    EXPECT_TRUE(FillRect(screen, &all, red));
    EXPECT_EQ(GetPixel(screen, 0, 0), CLR_INVALID);
    EXPECT_EQ(CreateDCW(u"PRINTER", nullptr, nullptr, nullptr), nullptr);
    EXPECT_TRUE(DeleteSurfaceDC(dc));
    EXPECT_TRUE(DeleteSurfaceDC(whole));
    EXPECT_TRUE(DeleteDC(screen));
    // The handle is already gone, so deleting it again reports failure.
    EXPECT_FALSE(DeleteSurfaceDC(dc));
    DeleteObject(everything);
    DeleteObject(red);
}

TEST(WindowSurfaces, ThreadsDrawIntoOneSurfaceWithoutTearing)
{
    // Each thread fills the whole surface with its own colour, again and
    // again; a reader must only ever see one colour across a row.
    const std::shared_ptr<CWindowSurface> surface = CWindowSurface::Create(64, 16);
    const CRegion all(RECT { 0, 0, 64, 16 });
    // Captures the surface and region by reference, so both threads must be joined before the test
    // returns. Each thread has its own context and brush; only the surface is shared.
    auto painter = [&](COLORREF color) {
        const HDC dc = CreateSurfaceDC(surface, POINT {}, all);
        const HBRUSH brush = CreateSolidBrush(color);
        const RECT r { 0, 0, 64, 16 };
        for (int i = 0; i < 200; ++i)
            FillRect(dc, &r, brush);
        DeleteObject(brush);
        DeleteSurfaceDC(dc);
    };
    std::thread a(painter, RGB(255, 0, 0));
    std::thread b(painter, RGB(0, 0, 255));
    const HDC reader = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
    const HDC memory = CreateCompatibleDC(reader);
    const HBITMAP copy = CreateCompatibleBitmap(reader, 64, 16);
    SelectObject(memory, copy);
    const HDC source = CreateSurfaceDC(surface, POINT {}, all);
    int torn = 0;
    for (int i = 0; i < 200; ++i) {
        // Both pixels are read from one copy, because a fill could come between two reads taken
        // directly from the surface.
        BitBlt(memory, 0, 0, 64, 16, source, 0, 0, SRCCOPY);
        const COLORREF first = GetPixel(memory, 0, 0);
        // The corners lie in the first and last rows, so a copy taken midway through a fill would
        // show two colours. One taken before any fill is black in both and counts as whole.
        if (GetPixel(memory, 63, 15) != first)
            ++torn;
    }
    a.join();
    b.join();
    EXPECT_EQ(torn, 0);
    DeleteSurfaceDC(source);
    // The context goes before the bitmap, which is still selected into it.
    DeleteDC(memory);
    DeleteObject(copy);
    DeleteDC(reader);
}
