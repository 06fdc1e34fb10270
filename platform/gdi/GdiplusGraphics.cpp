/*
 * Fills rectangles by asking a brush for a colour at each pixel centre and storing it, blended or
 * unchanged, in a picture or a device context. The constructor chosen decides the target and
 * records whether it can be used; FillRectangle checks that status, then the brush's, and branches
 * on m_dc. For a context only the handle is kept, and each fill passes it to WithContext again.
 */
#include "platform/gdi/GdiplusGraphics.h"

#include "platform/gdi/Raster.h"

#include <algorithm>
#include <cstdint>
#include <mutex>

namespace Gdiplus {

namespace {

// Straight-alpha source-over: the result's colour is the two colours
// weighted by what each contributes to the result's alpha.
ARGB Over(ARGB source, ARGB target)
{
    const DWORD sa = source >> 24;
    if (sa == 255)
        return source;
    if (sa == 0)
        return target;
    const DWORD ta = target >> 24;
    const DWORD below = ta * (255 - sa); // scaled by 255
    // The weights keep their factor of 255 so that alpha is not rounded before the channels use
    // it. Alpha 128 over an opaque pixel gives 32640 + 32385 = 65025, which is alpha 255, and a
    // channel going from 0 towards 255 becomes 128. The divisor cannot be 0, since sa is at least
    // 1 here.
    const DWORD alpha255 = sa * 255 + below;
    ARGB result = ((alpha255 + 127) / 255) << 24;
    for (const int shift : { 16, 8, 0 }) {
        const DWORD s = (source >> shift) & 0xFF;
        const DWORD t = (target >> shift) & 0xFF;
        const DWORD channel = (s * sa * 255 + t * below + alpha255 / 2) / alpha255;
        result |= std::min<DWORD>(channel, 255) << shift;
    }
    return result;
}

} // namespace

Graphics::Graphics(Image* image)
    : m_image(image)
{
    if (image == nullptr)
        m_status = InvalidParameter;
    else
        m_status = image->GetLastStatus();
}

Graphics::Graphics(HDC dc)
    : m_dc(dc)
{
    CGdiObjects& objects = CGdiObjects::Instance();
    // Held for the lookup alone: the status says that the handle was known at this moment, not
    // that it still is at a later fill.
    std::lock_guard lock(objects.Lock());
    m_status = dc != nullptr && objects.FindContext(dc) != nullptr ? Ok : InvalidParameter;
}

Status Graphics::SetCompositingMode(CompositingMode mode)
{
    if (mode != CompositingModeSourceOver && mode != CompositingModeSourceCopy)
        return InvalidParameter;
    m_mode = mode;
    return Ok;
}

Status Graphics::FillRectangle(const Brush* brush, INT x, INT y, INT width, INT height)
{
    if (m_status != Ok)
        return m_status;
    if (brush == nullptr)
        return InvalidParameter;
    if (brush->GetLastStatus() != Ok)
        return brush->GetLastStatus();
    if (m_dc != nullptr)
        return FillContext(brush, x, y, width, height);
    // Edges are added in 64 bits because x + width can pass the INT limit. With x = -5 and width
    // 20, columns 0 to 14 are filled; an empty, negative or outside rectangle runs no loop and
    // still answers Ok.
    const LONGLONG left = std::max<LONGLONG>(x, 0);
    const LONGLONG top = std::max<LONGLONG>(y, 0);
    const LONGLONG right = std::min<LONGLONG>(LONGLONG { x } + width, m_image->GetWidth());
    const LONGLONG bottom = std::min<LONGLONG>(LONGLONG { y } + height, m_image->GetHeight());
    for (LONGLONG row = top; row < bottom; ++row) {
        ARGB* pixels = m_image->Row(static_cast<UINT>(row));
        for (LONGLONG column = left; column < right; ++column) {
            // Sampled in picture coordinates, not from the rectangle's corner, so neighbouring
            // fills continue one pattern.
            const ARGB colour = brush->ColorAt(column + 0.5, row + 0.5);
            pixels[column] = m_mode == CompositingModeSourceCopy ? colour : Over(colour, pixels[column]);
        }
    }
    return Ok;
}

Status Graphics::FillContext(const Brush* brush, INT x, INT y, INT width, INT height)
{
    if (width <= 0 || height <= 0)
        return Ok;
    return WithContext(m_dc, InvalidParameter, [&](CGdiObjects&, CDeviceContext& context, CRaster* raster) {
        if (raster == nullptr)
            return Ok;
        // Device = page point - window origin + viewport origin, in pixels.
        const LONG shiftX = context.viewportOrigin.x - context.windowOrigin.x;
        const LONG shiftY = context.viewportOrigin.y - context.windowOrigin.y;
        // Limiting the edges to half the 32-bit range means that even right minus left still fits
        // a LONG.
        const auto clampedSum = [](LONGLONG a, LONGLONG b) {
            return static_cast<LONG>(std::clamp<LONGLONG>(a + b, INT32_MIN / 2, INT32_MAX / 2));
        };
        const RECT device { clampedSum(x, shiftX), clampedSum(y, shiftY), clampedSum(LONGLONG { x } + width, shiftX),
            clampedSum(LONGLONG { y } + height, shiftY) };
        raster->ForEachSpan(device, [&](LONG row, LONG from, LONG to) {
            for (LONG column = from; column < to; ++column) {
                // The shift is taken off again, so the brush sees page coordinates and its pattern
                // moves with the origins. With a viewport origin of 10 and a window origin of 0,
                // device column 12 is sampled at 2.5.
                const ARGB colour = brush->ColorAt(column - shiftX + 0.5, row - shiftY + 0.5);
                COLORREF below = 0;
                raster->Read(column, row, below);
                // COLORREF has red in its lowest byte and ARGB has blue there, so the channels are
                // regrouped here and again for Plot.
                const ARGB target = 0xFF000000u | (GetRValue(below) << 16) | (GetGValue(below) << 8) | GetBValue(below);
                const ARGB drawn = m_mode == CompositingModeSourceCopy ? colour : Over(colour, target);
                raster->Plot(column, row, RGB((drawn >> 16) & 0xFF, (drawn >> 8) & 0xFF, drawn & 0xFF));
            }
        });
        return Ok;
    });
}

Status Graphics::FillRectangle(const Brush* brush, const Rect& rect)
{
    return FillRectangle(brush, rect.X, rect.Y, rect.Width, rect.Height);
}

} // namespace Gdiplus
