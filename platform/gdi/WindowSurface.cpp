/*
 * Keeps window pixels in top-down 32-bit sections and lends them to device contexts.
 * CreateSurfaceDC stores a surface, an origin and a visible region in a new context, TargetOf
 * finds the section behind such a context, and DeleteSurfaceDC frees it and hands the visible
 * bounds to the drawn hook. The display mode, the pixels and the contexts share the lock of
 * CGdiObjects. The hook is an atomic apart from that lock, so that it can be read and called once
 * the lock is released.
 */
#include "platform/gdi/WindowSurface.h"

#include "platform/gdi/GdiObjects.h"

#include <algorithm>
#include <atomic>
#include <cstring>

struct CWindowSurface::CPixelsData {
    CDibSection dib;
};

namespace {

CDisplayMode& Mode()
{
    static CDisplayMode mode;
    return mode;
}

bool IsAllowedSize(LONG width, LONG height)
{
    return width > 0 && height > 0 && width <= kMaxSurfaceSide && height <= kMaxSurfaceSide;
}

void Allocate(CDibSection& dib, LONG width, LONG height)
{
    dib.header = BITMAPINFOHEADER {};
    dib.header.biWidth = width;
    // The negative height marks rows stored top first, so row y starts at y * width * 4; Size,
    // Resize and CopySurfacePixels negate it again.
    dib.header.biHeight = -height;
    dib.header.biBitCount = 32;
    // Callers check IsAllowedSize first: at the largest size this is 16384 * 16384 * 4 =
    // 1,073,741,824, which still fits a DWORD.
    dib.header.biSizeImage = static_cast<DWORD>(width) * static_cast<DWORD>(height) * 4;
    dib.bits.assign(dib.header.biSizeImage, 0);
}

} // namespace

CDisplayMode GetDisplayMode()
{
    std::lock_guard lock(CGdiObjects::Instance().Lock());
    return Mode();
}

void SetDisplayMode(const CDisplayMode& mode)
{
    std::lock_guard lock(CGdiObjects::Instance().Lock());
    Mode() = mode;
}

std::shared_ptr<CWindowSurface> CWindowSurface::Create(LONG width, LONG height)
{
    if (!IsAllowedSize(width, height))
        return nullptr;
    std::shared_ptr<CWindowSurface> surface(new CWindowSurface);
    surface->m_data = std::make_unique<CPixelsData>();
    Allocate(surface->m_data->dib, width, height);
    return surface;
}

// Defined here because unique_ptr can delete CPixelsData only where that type is complete.
CWindowSurface::~CWindowSurface() = default;

SIZE CWindowSurface::Size() const
{
    std::lock_guard lock(CGdiObjects::Instance().Lock());
    return SIZE { m_data->dib.header.biWidth, -m_data->dib.header.biHeight };
}

bool CWindowSurface::Resize(LONG width, LONG height)
{
    if (!IsAllowedSize(width, height))
        return false;
    std::lock_guard lock(CGdiObjects::Instance().Lock());
    CDibSection& dib = m_data->dib;
    const LONG oldWidth = dib.header.biWidth, oldHeight = -dib.header.biHeight;
    if (oldWidth == width && oldHeight == height)
        return true;
    // The new block is allocated and filled before the old one is touched, so an allocation that
    // throws leaves the surface unchanged.
    CDibSection grown;
    Allocate(grown, width, height);
    const LONG rows = std::min(oldHeight, height);
    const size_t bytes = static_cast<size_t>(std::min(oldWidth, width)) * 4;
    // Rows are copied singly because the row length changes: from 100x50 to 60x80, 50 rows of 240
    // bytes move from steps of 400 to steps of 240.
    for (LONG y = 0; y < rows; ++y)
        std::memcpy(grown.bits.data() + static_cast<size_t>(y) * width * 4,
            dib.bits.data() + static_cast<size_t>(y) * oldWidth * 4, bytes);
    dib.header = grown.header;
    dib.bits = std::move(grown.bits);
    return true;
}

CDibSection* CGdiObjects::TargetOf(const CDeviceContext& context)
{
    if (context.window)
        return context.surface != nullptr ? &context.surface->Data().dib : nullptr;
    return context.selected != nullptr ? FindBitmap(context.selected) : nullptr;
}

HDC CreateSurfaceDC(std::shared_ptr<CWindowSurface> surface, POINT origin, const CRegion& visible)
{
    CGdiObjects& objects = CGdiObjects::Instance();
    std::lock_guard lock(objects.Lock());
    auto context = std::make_unique<CDeviceContext>();
    context->window = true;
    context->surface = std::move(surface);
    context->origin = origin;
    context->visible = visible;
    return objects.AddContext(std::move(context));
}

namespace {

std::atomic<SurfaceDrawnHook>& DrawnHook()
{
    static std::atomic<SurfaceDrawnHook> hook { nullptr };
    return hook;
}

} // namespace

void SetSurfaceDrawnHook(SurfaceDrawnHook hook) { DrawnHook() = hook; }

void CopySurfacePixels(const CWindowSurface& surface, const RECT& area, BYTE* dest, size_t stride)
{
    std::lock_guard lock(CGdiObjects::Instance().Lock());
    const CDibSection& dib = const_cast<CWindowSurface&>(surface).Data().dib;
    const LONG width = dib.header.biWidth, height = -dib.header.biHeight;
    const LONG left = std::max<LONG>(area.left, 0), right = std::min(area.right, width);
    const LONG top = std::max<LONG>(area.top, 0), bottom = std::min(area.bottom, height);
    if (left >= right || top >= bottom)
        return;
    const size_t bytes = static_cast<size_t>(right - left) * 4;
    for (LONG y = top; y < bottom; ++y)
        std::memcpy(dest + static_cast<size_t>(y) * stride + static_cast<size_t>(left) * 4,
            dib.bits.data() + (static_cast<size_t>(y) * width + left) * 4, bytes);
}

bool DeleteSurfaceDC(HDC dc)
{
    CGdiObjects& objects = CGdiObjects::Instance();
    // Declared outside the locked block: this reference keeps the surface alive after the context
    // is removed, until the hook has run without the lock.
    std::shared_ptr<CWindowSurface> surface;
    RECT drawn {};
    {
        std::lock_guard lock(objects.Lock());
        const CDeviceContext* context = objects.FindContext(dc);
        if (context == nullptr || !context->window)
            return false;
        if (!context->visible.IsEmpty()) {
            surface = context->surface;
            drawn = context->visible.Bounds();
        }
        // The context pointer is dead after this, which is why surface and bounds are taken first.
        objects.RemoveContext(dc);
    }
    if (const SurfaceDrawnHook hook = DrawnHook(); hook != nullptr && surface != nullptr)
        hook(surface, drawn);
    return true;
}

bool LimitSurfaceDC(HDC dc, const CRegion& area)
{
    CGdiObjects& objects = CGdiObjects::Instance();
    std::lock_guard lock(objects.Lock());
    CDeviceContext* context = objects.FindContext(dc);
    if (context == nullptr)
        return false;
    // The area moves from device to surface coordinates: with origin (8, 30), device x 0 to 10
    // becomes 8 to 18. Intersecting means that repeated calls can only shrink the region.
    CRegion visible = area;
    visible.Offset(context->origin.x, context->origin.y);
    context->visible.Intersect(visible);
    return true;
}
