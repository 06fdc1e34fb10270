/*
 * Draws lines, frames, edges, fills and single pixels on the surface behind a device context, and
 * creates the pens for them. Drawing calls go through WithContext, which hands a callback the
 * object table, the context and a raster; the callback maps logical coordinates to device ones
 * before it touches the raster. With no raster the line, frame and fill calls draw nothing and
 * still succeed, while the pixel calls return CLR_INVALID. LineTo and Polyline share DrawPolyline,
 * which draws through Segment. The current position is kept in the context, so it carries over
 * from one call to the next.
 */
#include "platform/gdi/Drawing.h"

#include "platform/base/WinError.h"
#include "platform/gdi/Raster.h"
#include "platform/gdi/Text.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <span>

namespace {

// On and off runs of the styled one-pixel pens, in pixels.
std::span<const int> DashesOf(UINT style)
{
    // Even entries are drawn and odd ones skipped. Each table needs an even length, or on and off
    // would swap at every repeat.
    static constexpr std::array<int, 2> dash { 18, 6 };
    static constexpr std::array<int, 2> dot { 3, 3 };
    static constexpr std::array<int, 4> dashDot { 9, 6, 3, 6 };
    static constexpr std::array<int, 6> dashDotDot { 9, 3, 3, 3, 3, 3 };
    switch (style) {
    case PS_DASH: return dash;
    case PS_DOT: return dot;
    case PS_DASHDOT: return dashDot;
    case PS_DASHDOTDOT: return dashDotDot;
    // An empty span means an unbroken line; Rectangle also tests for it to choose between plain
    // frames and dashed segments.
    default: return {};
    }
}

// Draws one segment in device coordinates, the last point left out unless
// `last`. `step` carries the dash pattern from one segment to the next.
void Segment(CRaster& raster, const CPenObject& pen, LONG width, POINT from, POINT to, bool last, int& step)
{
    // Dashes apply to one-pixel lines only; a styled pen that comes out wider is drawn solid.
    const std::span<const int> dashes = width <= 1 ? DashesOf(pen.style) : std::span<const int> {};
    int period = 0;
    for (int d : dashes)
        period += d;
    auto on = [&](int n) {
        if (period == 0)
            return true;
        // With PS_DASHDOT the period is 24. Step 40 gives 16; taking off 9 and then 6 leaves 1,
        // which falls in the third run, so the pixel is drawn.
        int at = n % period;
        for (size_t i = 0; i < dashes.size(); ++i) {
            if (at < dashes[i])
                return i % 2 == 0;
            at -= dashes[i];
        }
        return true;
    };
    auto plot = [&](LONG x, LONG y) {
        // The step advances for skipped pixels too, otherwise the pattern would stick in its first
        // gap.
        if (!on(step++))
            return;
        if (width <= 1) {
            raster.Plot(x, y, pen.color);
            return;
        }
        // A wide line stamps a square at every point. For an even width the extra pixel goes right
        // and down: width 4 gives half 1 and covers x - 1 to x + 2.
        const LONG half = (width - 1) / 2;
        raster.Fill(RECT { x - half, y - half, x - half + width, y - half + width }, pen.color);
    };
    // Bresenham over the longer axis.
    LONG x = from.x, y = from.y;
    // dy is kept negative so that one error term serves both axes. From (0,0) to (4,2) the error
    // starts at 4 - 2 = 2 and the loop plots (0,0), (1,1), (2,1) and (3,2), stopping before (4,2).
    const LONG dx = std::abs(to.x - from.x), dy = -std::abs(to.y - from.y);
    const LONG sx = from.x < to.x ? 1 : -1, sy = from.y < to.y ? 1 : -1;
    LONG error = dx + dy;
    while (x != to.x || y != to.y) {
        plot(x, y);
        const LONG twice = 2 * error;
        if (twice >= dy) {
            error += dy;
            x += sx;
        }
        if (twice <= dx) {
            error += dx;
            y += sy;
        }
    }
    if (last)
        plot(x, y);
}

// Pens of width 0 or 1 stay one device pixel wide under any mapping; wider ones are scaled but
// never drop below one pixel.
LONG PenWidth(const CDcState& state, const CPenObject& pen)
{
    return pen.width <= 1 ? 1 : std::max<LONG>(1, ToDeviceWidth(state, pen.width));
}

// Takes logical points and maps them here. As each segment leaves out its end, a shared corner is
// plotted once, by the segment that starts there, and the final point of the line stays undrawn.
void DrawPolyline(CGdiObjects& objects, CDeviceContext& context, CRaster* raster, std::span<const POINT> points)
{
    const CPenObject& pen = objects.PenOf(context);
    if (raster == nullptr || pen.style == PS_NULL || points.size() < 2)
        return;
    const LONG width = PenWidth(context, pen);
    // Declared outside the loop so that dashes run on around corners instead of restarting at each
    // point.
    int step = 0;
    for (size_t i = 1; i < points.size(); ++i)
        Segment(*raster, pen, width, ToDevice(context, points[i - 1]), ToDevice(context, points[i]), false, step);
}

void FrameDevice(CRaster& raster, const RECT& r, COLORREF color)
{
    // Rectangle passes ever smaller rings for thick frames, so one that has shrunk to nothing must
    // be dropped here.
    if (r.right <= r.left || r.bottom <= r.top)
        return;
    raster.Fill(RECT { r.left, r.top, r.right, r.top + 1 }, color);
    raster.Fill(RECT { r.left, r.bottom - 1, r.right, r.bottom }, color);
    // The side columns leave out the top and bottom rows, which already cover the corners.
    raster.Fill(RECT { r.left, r.top + 1, r.left + 1, r.bottom - 1 }, color);
    raster.Fill(RECT { r.right - 1, r.top + 1, r.right, r.bottom - 1 }, color);
}

} // namespace

HGDIOBJ GetStockObject(int index)
{
    CGdiObjects& objects = CGdiObjects::Instance();
    std::lock_guard lock(objects.Lock());
    return objects.Stock(index);
}

// Refuses styles outside PS_SOLID to PS_INSIDEFRAME. A negative width becomes 0, which PenWidth
// draws as one pixel, and the top byte of the colour is cleared. The object table takes over the
// pen and the caller gets only its handle.
HPEN CreatePen(int style, int width, COLORREF color)
{
    if (style < static_cast<int>(PS_SOLID) || style > static_cast<int>(PS_INSIDEFRAME)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    CGdiObjects& objects = CGdiObjects::Instance();
    std::lock_guard lock(objects.Lock());
    auto pen = std::make_unique<CPenObject>();
    pen->style = static_cast<UINT>(style);
    pen->width = std::max(width, 0);
    pen->color = color & 0x00FFFFFF;
    return objects.AddPen(std::move(pen));
}

HPEN CreatePenIndirect(const LOGPEN* pen)
{
    if (pen == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Only the x part of the width is used. A style too large for int turns negative in the cast
    // and is refused by CreatePen.
    return CreatePen(static_cast<int>(pen->lopnStyle), pen->lopnWidth.x, pen->lopnColor);
}

BOOL MoveToEx(HDC dc, int x, int y, POINT* previous)
{
    return WithContext(dc, FALSE, [&](CGdiObjects&, CDeviceContext& context, CRaster*) {
        if (previous != nullptr)
            *previous = context.position;
        // The position is stored in logical units, unmapped, so a later change of mapping also
        // affects where the next LineTo starts.
        context.position = POINT { x, y };
        return TRUE;
    });
}

BOOL GetCurrentPositionEx(HDC dc, POINT* position)
{
    return WithContext(dc, FALSE, [&](CGdiObjects&, CDeviceContext& context, CRaster*) {
        if (position == nullptr)
            return FALSE;
        *position = context.position;
        return TRUE;
    });
}

// The end pixel is left out, and a following LineTo begins with it. The position moves even when
// nothing is drawn, as with a null pen or no surface. The dash pattern starts afresh on each call.
BOOL LineTo(HDC dc, int x, int y)
{
    return WithContext(dc, FALSE, [&](CGdiObjects& objects, CDeviceContext& context, CRaster* raster) {
        const POINT points[2] { context.position, POINT { x, y } };
        DrawPolyline(objects, context, raster, points);
        context.position = points[1];
        return TRUE;
    });
}

BOOL Polyline(HDC dc, const POINT* points, int count)
{
    // A negative count has to be stopped here, before the cast to size_t would make it huge.
    if (points == nullptr || count < 2) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The current position is neither used nor moved.
    return WithContext(dc, FALSE, [&](CGdiObjects& objects, CDeviceContext& context, CRaster* raster) {
        DrawPolyline(objects, context, raster, std::span<const POINT>(points, static_cast<size_t>(count)));
        return TRUE;
    });
}

BOOL Rectangle(HDC dc, int left, int top, int right, int bottom)
{
    return WithContext(dc, FALSE, [&](CGdiObjects& objects, CDeviceContext& context, CRaster* raster) {
        if (raster == nullptr)
            return TRUE;
        RECT r = ToDevice(context, RECT { left, top, right, bottom });
        const CPenObject& pen = objects.PenOf(context);
        const CSolidBrush& brush = objects.BrushOf(context);
        // Width 0 stands for no frame: the fill below then covers the full rectangle and the call
        // returns before any edge is drawn.
        const LONG width = pen.style == PS_NULL ? 0 : PenWidth(context, pen);
        if (pen.style == PS_INSIDEFRAME || width <= 1) {
            // The frame lies inside the rectangle.
            if (!brush.hollow)
                raster->Fill(RECT { r.left + width, r.top + width, r.right - width, r.bottom - width }, brush.color);
            if (width == 0)
                return TRUE;
            if (DashesOf(pen.style).empty()) {
                // The rings go from the outside in. On a 10 by 10 rectangle an inside frame of
                // width 3 takes rings 0, 1 and 2 and leaves the 4 by 4 middle to the brush.
                for (LONG i = 0; i < width; ++i)
                    FrameDevice(*raster, RECT { r.left + i, r.top + i, r.right - i, r.bottom - i }, pen.color);
                return TRUE;
            }
            // Right and bottom are exclusive, so the corners sit one pixel in. The path returns to
            // its start, and since each segment omits its end, every corner of an ordinary
            // rectangle is plotted once.
            const POINT corners[5] { { r.left, r.top }, { r.right - 1, r.top }, { r.right - 1, r.bottom - 1 },
                { r.left, r.bottom - 1 }, { r.left, r.top } };
            int step = 0;
            for (int i = 1; i < 5; ++i)
                Segment(*raster, pen, 1, corners[i - 1], corners[i], false, step);
            return TRUE;
        }
        // A wide pen is centred on the edge.
        if (!brush.hollow)
            raster->Fill(RECT { r.left + 1, r.top + 1, r.right - 1, r.bottom - 1 }, brush.color);
        // Width 4 gives half 1 and rings at -1, 0, 1 and 2: one outside the edge, one on it and
        // two inside. The fill comes first so that the inner rings paint over it.
        const LONG half = (width - 1) / 2;
        for (LONG i = -half; i < width - half; ++i)
            FrameDevice(*raster, RECT { r.left + i, r.top + i, r.right - i, r.bottom - i }, pen.color);
        return TRUE;
    });
}

int FrameRect(HDC dc, const RECT* rect, HBRUSH brush)
{
    if (rect == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return WithContext(dc, FALSE, [&](CGdiObjects& objects, CDeviceContext& context, CRaster* raster) {
        COLORREF color = 0;
        // The brush is the one passed in, not the context's, and it is checked before the surface,
        // so a bad handle fails even where nothing would be drawn.
        if (!BrushColor(objects, brush, color)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        // The frame is one device pixel thick whatever the mapping, because only the rectangle is
        // mapped.
        if (raster != nullptr)
            FrameDevice(*raster, ToDevice(context, *rect), color);
        return TRUE;
    });
}

BOOL InvertRect(HDC dc, const RECT* rect)
{
    if (rect == nullptr)
        return FALSE;
    return WithContext(dc, FALSE, [&](CGdiObjects&, CDeviceContext& context, CRaster* raster) {
        if (raster != nullptr)
            raster->Invert(ToDevice(context, *rect));
        return TRUE;
    });
}

// Works out up to two one-pixel borders from the edge bits, recolours them for flat or mono edges,
// paints them from the outside in, then fills what remains and, if asked, hands it back through
// rect.
BOOL DrawEdge(HDC dc, RECT* rect, UINT edge, UINT flags)
{
    if (rect == nullptr)
        return FALSE;
    return WithContext(dc, FALSE, [&](CGdiObjects&, CDeviceContext& context, CRaster* raster) {
        RECT r = ToDevice(context, *rect);
        // Each border: the colours of its top-left and bottom-right sides.
        struct CBorder {
            int topLeft, bottomRight;
        };
        std::array<CBorder, 2> borders {};
        // Borders are packed from index 0, so an edge with only an inner part is painted on the
        // outermost pixels.
        size_t count = 0;
        auto outer = [&]() -> std::optional<CBorder> {
            // If both raised and sunken bits are set, raised wins; the inner border follows the
            // same order.
            if (edge & BDR_RAISEDOUTER)
                return CBorder { (flags & BF_SOFT) ? COLOR_BTNHIGHLIGHT : COLOR_3DLIGHT, COLOR_3DDKSHADOW };
            if (edge & BDR_SUNKENOUTER)
                return CBorder { (flags & BF_SOFT) ? COLOR_3DDKSHADOW : COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT };
            return std::nullopt;
        }();
        auto inner = [&]() -> std::optional<CBorder> {
            if (edge & BDR_RAISEDINNER)
                return CBorder { (flags & BF_SOFT) ? COLOR_3DLIGHT : COLOR_BTNHIGHLIGHT, COLOR_BTNSHADOW };
            if (edge & BDR_SUNKENINNER)
                return CBorder { (flags & BF_SOFT) ? COLOR_BTNSHADOW : COLOR_3DDKSHADOW, COLOR_3DLIGHT };
            return std::nullopt;
        }();
        if (outer)
            borders[count++] = *outer;
        if (inner)
            borders[count++] = *inner;
        if (flags & (BF_FLAT | BF_MONO)) {
            // Flat edges: one colour all round.
            const int color = (flags & BF_MONO) ? COLOR_WINDOWFRAME : COLOR_BTNSHADOW;
            for (size_t i = 0; i < count; ++i)
                borders[i] = CBorder { color, color };
            // A two-part flat edge keeps the shadow colour outside and gets the face colour
            // inside; a single border stays in the shadow colour.
            if ((flags & BF_FLAT) && count == 2)
                borders[1] = CBorder { COLOR_BTNFACE, COLOR_BTNFACE };
        }
        for (size_t i = 0; i < count; ++i) {
            const COLORREF light = GetSysColor(borders[i].topLeft);
            const COLORREF dark = GetSysColor(borders[i].bottomRight);
            if (raster != nullptr) {
                // Bottom and right are painted after top and left, so the dark colour takes the
                // top-right and bottom-left corners.
                if (flags & BF_TOP)
                    raster->Fill(RECT { r.left, r.top, r.right, r.top + 1 }, light);
                if (flags & BF_LEFT)
                    raster->Fill(RECT { r.left, r.top, r.left + 1, r.bottom }, light);
                if (flags & BF_BOTTOM)
                    raster->Fill(RECT { r.left, r.bottom - 1, r.right, r.bottom }, dark);
                if (flags & BF_RIGHT)
                    raster->Fill(RECT { r.right - 1, r.top, r.right, r.bottom }, dark);
            }
            // Only the requested sides move in, so the next border and the middle reach right up
            // to an omitted side. Two borders on all sides turn 0,0,20,20 into 2,2,18,18; with
            // BF_TOP alone the result is 0,2,20,20.
            r.left += (flags & BF_LEFT) ? 1 : 0;
            r.top += (flags & BF_TOP) ? 1 : 0;
            r.right -= (flags & BF_RIGHT) ? 1 : 0;
            r.bottom -= (flags & BF_BOTTOM) ? 1 : 0;
        }
        if ((flags & BF_MIDDLE) && raster != nullptr)
            raster->Fill(r, GetSysColor((flags & BF_FLAT) ? COLOR_WINDOW : COLOR_BTNFACE));
        // The shrinking above happens without a surface too, so the caller gets the same inner
        // rectangle, in logical units.
        if (flags & BF_ADJUST) {
            const POINT a = ToLogical(context, POINT { r.left, r.top });
            const POINT b = ToLogical(context, POINT { r.right, r.bottom });
            *rect = RECT { a.x, a.y, b.x, b.y };
        }
        return TRUE;
    });
}

BOOL DrawFocusRect(HDC dc, const RECT* rect)
{
    if (rect == nullptr)
        return FALSE;
    return WithContext(dc, FALSE, [&](CGdiObjects&, CDeviceContext& context, CRaster* raster) {
        if (raster == nullptr)
            return TRUE;
        const RECT r = ToDevice(context, *rect);
        if (r.right <= r.left || r.bottom <= r.top)
            return TRUE;
        // Every other pixel, counted on the surface, so that neighbouring
        // frames line up; each pixel of the edge once.
        const POINT o = raster->Origin();
        // With the origin at (3,0), point (1,0) sums to 4 and is inverted, while (2,0) sums to 5
        // and is left alone.
        auto dot = [&](LONG x, LONG y) {
            if (((x + o.x) + (y + o.y)) % 2 == 0)
                raster->PlotInverted(x, y);
        };
        for (LONG x = r.left; x < r.right; ++x) {
            dot(x, r.top);
            // In a rectangle one pixel high, top and bottom are the same row, and a second
            // inversion would undo the first. The width test below does the same for a single
            // column.
            if (r.bottom - 1 > r.top)
                dot(x, r.bottom - 1);
        }
        for (LONG y = r.top + 1; y < r.bottom - 1; ++y) {
            dot(r.left, y);
            if (r.right - 1 > r.left)
                dot(r.right - 1, y);
        }
        return TRUE;
    });
}

BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop)
{
    if (rop != PATCOPY && rop != PATINVERT && rop != DSTINVERT && rop != BLACKNESS && rop != WHITENESS) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return WithContext(dc, FALSE, [&](CGdiObjects& objects, CDeviceContext& context, CRaster* raster) {
        if (raster == nullptr)
            return TRUE;
        // Both corners are mapped, so the size scales with the context as well as the position.
        const RECT r = ToDevice(context, RECT { x, y, x + width, y + height });
        const CSolidBrush& brush = objects.BrushOf(context);
        switch (rop) {
        case PATCOPY:
            // A hollow brush leaves the surface untouched, and the call still succeeds.
            if (!brush.hollow)
                raster->Fill(r, brush.color);
            break;
        case PATINVERT:
            if (!brush.hollow)
                raster->Xor(r, brush.color);
            break;
        case DSTINVERT: raster->Invert(r); break;
        case BLACKNESS: raster->Fill(r, RGB(0, 0, 0)); break;
        // Only WHITENESS can arrive here, as the check at the top lets no other code through.
        default: raster->Fill(r, RGB(255, 255, 255)); break;
        }
        return TRUE;
    });
}

COLORREF SetPixel(HDC dc, int x, int y, COLORREF color)
{
    return WithContext(dc, CLR_INVALID, [&](CGdiObjects&, CDeviceContext& context, CRaster* raster) {
        const POINT p = ToDevice(context, POINT { x, y });
        if (raster == nullptr || !raster->Inside(p.x, p.y))
            return CLR_INVALID;
        raster->Plot(p.x, p.y, color & 0x00FFFFFF);
        COLORREF drawn = CLR_INVALID;
        // The pixel is read back so that the caller gets the colour the surface holds, which need
        // not be the one asked for.
        raster->Read(p.x, p.y, drawn);
        return drawn;
    });
}

COLORREF GetPixel(HDC dc, int x, int y)
{
    return WithContext(dc, CLR_INVALID, [&](CGdiObjects&, CDeviceContext& context, CRaster* raster) {
        const POINT p = ToDevice(context, POINT { x, y });
        COLORREF color = CLR_INVALID;
        // The bounds test comes before the read, and a failed read gives the same CLR_INVALID as a
        // point outside.
        if (raster == nullptr || !raster->Inside(p.x, p.y) || !raster->Read(p.x, p.y, color))
            return CLR_INVALID;
        return color;
    });
}
