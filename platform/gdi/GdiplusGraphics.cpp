#include "platform/gdi/GdiplusGraphics.h"

#include <algorithm>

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
    const LONGLONG left = std::max<LONGLONG>(x, 0);
    const LONGLONG top = std::max<LONGLONG>(y, 0);
    const LONGLONG right = std::min<LONGLONG>(LONGLONG { x } + width, m_image->GetWidth());
    const LONGLONG bottom = std::min<LONGLONG>(LONGLONG { y } + height, m_image->GetHeight());
    for (LONGLONG row = top; row < bottom; ++row) {
        ARGB* pixels = m_image->Row(static_cast<UINT>(row));
        for (LONGLONG column = left; column < right; ++column) {
            const ARGB colour = brush->ColorAt(column + 0.5, row + 0.5);
            pixels[column] = m_mode == CompositingModeSourceCopy ? colour : Over(colour, pixels[column]);
        }
    }
    return Ok;
}

Status Graphics::FillRectangle(const Brush* brush, const Rect& rect)
{
    return FillRectangle(brush, rect.X, rect.Y, rect.Width, rect.Height);
}

} // namespace Gdiplus
