/*
 * Implements the region and clipping calls on top of CRegion. Each call finds its objects by
 * handle under the lock of CGdiObjects and uses the pointers while that lock is held. Calls on one
 * region go through WithRegion and those that change a context's clipping through ChangeClip,
 * which turn an unknown handle into ERROR and otherwise report the outcome. A context's clip is
 * optional: absent means unlimited, and the combining calls then start from a huge rectangle in
 * its place.
 */
#include "platform/gdi/Regions.h"

#include "platform/base/WinError.h"
#include "platform/gdi/Raster.h"

#include <climits>

namespace {

// Relies on the list holding no empty rectangles, so that no entries means no area and one entry
// means a plain rectangle.
int KindOf(const CRegion& area)
{
    if (area.IsEmpty())
        return NULLREGION;
    return area.Rects().size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

// Everything, for combining with a context that has no clipping yet.
CRegion Everything() { return CRegion(RECT { INT_MIN / 2, INT_MIN / 2, INT_MAX / 2, INT_MAX / 2 }); }

bool Combine(CRegion& into, const CRegion& a, const CRegion& b, int mode)
{
    // Working on a copy lets `into` be the same region as `a` or `b`, as in r = r minus s, and
    // leaves it untouched when the mode is unknown.
    CRegion result = a;
    switch (mode) {
    case RGN_AND: result.Intersect(b); break;
    case RGN_OR: result.Unite(b); break;
    case RGN_XOR: result.Xor(b); break;
    case RGN_DIFF: result.Subtract(b); break;
    case RGN_COPY: break;
    default: return false;
    }
    into = std::move(result);
    return true;
}

// Runs `apply` on the region's area with the lock held. The failure value ERROR is 0, so it also
// reads as FALSE in the callers that return BOOL.
template <class F>
int WithRegion(HRGN region, F apply)
{
    CGdiObjects& objects = CGdiObjects::Instance();
    std::lock_guard lock(objects.Lock());
    CRegionObject* object = objects.FindRegion(region);
    if (object == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return ERROR;
    }
    return apply(object->area);
}

// The context's clipping after `change`, as the kind of region it is now.
template <class F>
int ChangeClip(HDC dc, F change)
{
    CGdiObjects& objects = CGdiObjects::Instance();
    std::lock_guard lock(objects.Lock());
    CDeviceContext* context = objects.FindContext(dc);
    if (context == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return ERROR;
    }
    // A refusing `change` has to leave the clip as it was, since nothing is rolled back here. The
    // last error is not set on this path, unlike for an unknown context.
    if (!change(objects, *context))
        return ERROR;
    // No clipping is reported like a single rectangle, whereas a clip that is present but empty
    // gives NULLREGION.
    if (!context->clip)
        return SIMPLEREGION;
    return KindOf(*context->clip);
}

} // namespace

HRGN CreateRectRgn(int left, int top, int right, int bottom)
{
    CGdiObjects& objects = CGdiObjects::Instance();
    std::lock_guard lock(objects.Lock());
    auto region = std::make_unique<CRegionObject>();
    // Corners may come in either order: (10, 10, 0, 0) makes {0, 0, 10, 10}. With no width or
    // height the region is empty but is still an object with its own handle.
    region->area = CRegion(RECT { std::min(left, right), std::min(top, bottom), std::max(left, right),
        std::max(top, bottom) });
    return objects.AddRegion(std::move(region));
}

HRGN CreateRectRgnIndirect(const RECT* rect)
{
    if (rect == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom);
}

BOOL SetRectRgn(HRGN region, int left, int top, int right, int bottom)
{
    return WithRegion(region, [&](CRegion& area) {
        area = CRegion(RECT { std::min(left, right), std::min(top, bottom), std::max(left, right),
            std::max(top, bottom) });
        return TRUE;
    });
}

int CombineRgn(HRGN target, HRGN a, HRGN b, int mode)
{
    CGdiObjects& objects = CGdiObjects::Instance();
    std::lock_guard lock(objects.Lock());
    CRegionObject* into = objects.FindRegion(target);
    const CRegionObject* first = objects.FindRegion(a);
    // RGN_COPY does not look at `b`, so it may be null; the first region stands in for it to pass
    // the check below.
    const CRegionObject* second = mode == RGN_COPY ? first : objects.FindRegion(b);
    if (into == nullptr || first == nullptr || second == nullptr
        || !Combine(into->area, first->area, second->area, mode)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return ERROR;
    }
    return KindOf(into->area);
}

int OffsetRgn(HRGN region, int dx, int dy)
{
    return WithRegion(region, [&](CRegion& area) {
        area.Offset(dx, dy);
        return KindOf(area);
    });
}

int GetRgnBox(HRGN region, RECT* box)
{
    return WithRegion(region, [&](CRegion& area) {
        if (box == nullptr)
            return ERROR;
        *box = area.Bounds();
        return KindOf(area);
    });
}

BOOL PtInRegion(HRGN region, int x, int y)
{
    return WithRegion(region, [&](CRegion& area) { return area.Contains(x, y) ? TRUE : FALSE; });
}

BOOL EqualRgn(HRGN a, HRGN b)
{
    CGdiObjects& objects = CGdiObjects::Instance();
    std::lock_guard lock(objects.Lock());
    const CRegionObject* first = objects.FindRegion(a);
    const CRegionObject* second = objects.FindRegion(b);
    // An unknown handle on either side counts as unequal, and no last error is set.
    return first != nullptr && second != nullptr && first->area == second->area ? TRUE : FALSE;
}

BOOL FillRgn(HDC dc, HRGN region, HBRUSH brush)
{
    CGdiObjects& objects = CGdiObjects::Instance();
    std::lock_guard lock(objects.Lock());
    CDeviceContext* context = objects.FindContext(dc);
    const CRegionObject* area = objects.FindRegion(region);
    const CSolidBrush* solid = objects.FindBrush(brush);
    if (context == nullptr || area == nullptr || solid == nullptr)
        return FALSE;
    CRaster raster;
    // A hollow brush or a context with nowhere to draw paints nothing, yet the call succeeds. The
    // region is taken in logical coordinates here, so each rectangle is converted, unlike when a
    // region is selected as clipping.
    if (!solid->hollow && CRaster::Open(objects, *context, raster))
        for (const RECT& r : area->area.Rects())
            raster.Fill(ToDevice(*context, r), solid->color);
    return TRUE;
}

int SelectClipRgn(HDC dc, HRGN region) { return ExtSelectClipRgn(dc, region, RGN_COPY); }

int ExtSelectClipRgn(HDC dc, HRGN region, int mode)
{
    return ChangeClip(dc, [&](CGdiObjects& objects, CDeviceContext& context) {
        if (region == nullptr) {
            // A null region can only take the clipping away; combining with it in another mode
            // fails and changes nothing.
            if (mode != RGN_COPY)
                return false;
            context.clip.reset();
            return true;
        }
        const CRegionObject* object = objects.FindRegion(region);
        if (object == nullptr)
            return false;
        CRegion result;
        // Without clipping the first operand is the huge rectangle, so RGN_DIFF leaves everything
        // but the region and RGN_OR still leaves everything.
        if (!Combine(result, context.clip.value_or(Everything()), object->area, mode == RGN_COPY ? RGN_AND : mode))
            return false;
        // In Combine, RGN_COPY would keep the first operand, here the present clipping. The copy
        // mode therefore drops the combined result and takes the region itself, coordinates
        // unchanged.
        if (mode == RGN_COPY)
            result = object->area;
        context.clip = std::move(result);
        return true;
    });
}

int IntersectClipRect(HDC dc, int left, int top, int right, int bottom)
{
    return ChangeClip(dc, [&](CGdiObjects&, CDeviceContext& context) {
        CRegion clip = context.clip.value_or(Everything());
        // The clip is in device coordinates and the arguments are logical, so the rectangle is
        // converted before the two are compared.
        clip.Intersect(ToDevice(context, RECT { left, top, right, bottom }));
        context.clip = std::move(clip);
        return true;
    });
}

int ExcludeClipRect(HDC dc, int left, int top, int right, int bottom)
{
    return ChangeClip(dc, [&](CGdiObjects&, CDeviceContext& context) {
        CRegion clip = context.clip.value_or(Everything());
        // Cutting a hole in the middle of a single rectangle leaves four, so the answer goes from
        // SIMPLEREGION to COMPLEXREGION.
        clip.Subtract(ToDevice(context, RECT { left, top, right, bottom }));
        context.clip = std::move(clip);
        return true;
    });
}

int GetClipBox(HDC dc, RECT* box)
{
    CGdiObjects& objects = CGdiObjects::Instance();
    std::lock_guard lock(objects.Lock());
    CDeviceContext* context = objects.FindContext(dc);
    if (context == nullptr || box == nullptr)
        return ERROR;
    CRaster raster;
    // A context that draws nowhere has an empty box, which is an answer and not an error.
    if (!CRaster::Open(objects, *context, raster)) {
        *box = RECT {};
        return NULLREGION;
    }
    // What the raster may touch, back in the context's coordinates.
    const CRegion area = raster.DeviceClip();
    const RECT device = area.Bounds();
    // Only two opposite corners are mapped back. They are sorted afterwards because a mapping that
    // flips an axis would swap left with right or top with bottom.
    const POINT a = ToLogical(*context, POINT { device.left, device.top });
    const POINT b = ToLogical(*context, POINT { device.right, device.bottom });
    *box = RECT { std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y) };
    return KindOf(area);
}

int GetClipRgn(HDC dc, HRGN region)
{
    CGdiObjects& objects = CGdiObjects::Instance();
    std::lock_guard lock(objects.Lock());
    CDeviceContext* context = objects.FindContext(dc);
    CRegionObject* into = objects.FindRegion(region);
    if (context == nullptr || into == nullptr)
        return -1;
    // `region` keeps its old area when there is no clipping, so callers must check for 1 before
    // using it.
    if (!context->clip)
        return 0;
    into->area = *context->clip;
    return 1;
}
