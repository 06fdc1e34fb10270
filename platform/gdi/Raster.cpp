/*
 * Turns drawing in device coordinates into writes to the bytes of a DIB section. CRaster::Open
 * finds the context's target and works out its origin and clip on the pixels; rectangles then go
 * through ForEachSpan and single points through Inside, and both add the origin before they reach
 * CPixels, which checks no bounds itself. The ToDevice and ToLogical functions convert between
 * logical and device units from the context's state alone. A raster keeps a pointer to the
 * section, so it must not outlive the lock it was opened under.
 */
#include "platform/gdi/Raster.h"

#include "platform/gdi/WindowSurface.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

CPixels::CPixels(CDibSection& dib)
    : m_dib(&dib)
    , m_width(dib.header.biWidth)
    , m_height(std::abs(dib.header.biHeight))
    , m_bits(dib.header.biBitCount)
    , m_pitch(DibRowPitch(dib.header.biWidth, dib.header.biBitCount))
{
}

BYTE* CPixels::At(LONG x, LONG y) const
{
    // A negative biHeight means the top row is stored first; otherwise the bottom one is, so in a
    // picture 10 high row 0 is stored as row 9.
    const LONG stored = m_dib->header.biHeight < 0 ? y : m_height - 1 - y;
    return m_dib->bits.data() + static_cast<size_t>(stored) * m_pitch + static_cast<size_t>(x) * (m_bits / 8);
}

COLORREF CPixels::Get(LONG x, LONG y) const
{
    const BYTE* p = At(x, y);
    if (m_bits == 16) {
        const unsigned v = p[0] | (p[1] << 8);
        // Widened so that full parts stay full: 31 -> 255, 63 -> 255.
        const unsigned r = (v >> 11) & 31, g = (v >> 5) & 63, b = v & 31;
        return RGB(static_cast<BYTE>((r << 3) | (r >> 2)), static_cast<BYTE>((g << 2) | (g >> 4)),
            static_cast<BYTE>((b << 3) | (b >> 2)));
    }
    return RGB(p[2], p[1], p[0]);
}

void CPixels::Put(LONG x, LONG y, COLORREF color) const
{
    BYTE* p = At(x, y);
    if (m_bits == 16) {
        // Drops the low bits of each part: 255 becomes 31 in red and blue and 63 in green, which
        // Get widens back to 255.
        const unsigned v = ((GetRValue(color) >> 3) << 11) | ((GetGValue(color) >> 2) << 5) | (GetBValue(color) >> 3);
        p[0] = static_cast<BYTE>(v);
        p[1] = static_cast<BYTE>(v >> 8);
        return;
    }
    p[0] = GetBValue(color);
    p[1] = GetGValue(color);
    p[2] = GetRValue(color);
    if (m_bits == 32)
        p[3] = 0;
}

void CPixels::Blend(LONG x, LONG y, COLORREF color, BYTE coverage) const
{
    if (coverage == 0)
        return;
    // The division truncates toward zero, so the 127 that rounds it takes the sign of the
    // difference. From 100 to 50 at coverage 128: (-6400 - 127) / 255 = -25, giving 75. Coverage
    // 255 lands exactly on the target.
    auto mix = [coverage](int from, int to) {
        return static_cast<BYTE>(from + ((to - from) * coverage + (to >= from ? 127 : -127)) / 255);
    };
    // The parts share bytes in 5-6-5, so the pixel is unpacked, mixed and packed again.
    if (m_bits == 16) {
        const COLORREF was = Get(x, y);
        Put(x, y,
            RGB(mix(GetRValue(was), GetRValue(color)), mix(GetGValue(was), GetGValue(color)),
                mix(GetBValue(was), GetBValue(color))));
        return;
    }
    BYTE* p = At(x, y);
    p[0] = mix(p[0], GetBValue(color));
    p[1] = mix(p[1], GetGValue(color));
    p[2] = mix(p[2], GetRValue(color));
}

bool CRaster::Open(CGdiObjects& objects, CDeviceContext& context, CRaster& out)
{
    CDibSection* dib = objects.TargetOf(context);
    if (dib == nullptr)
        return false;
    out.m_pixels.emplace(*dib);
    out.m_origin = context.window ? context.origin : POINT {};
    const RECT all { 0, 0, out.m_pixels->Width(), out.m_pixels->Height() };
    // A window starts from its visible region, already in pixel coordinates; a memory context may
    // use its whole bitmap.
    out.m_clip = context.window ? context.visible : CRegion(all);
    // Keeps every clipped write inside the buffer, even where the visible region reaches past it.
    out.m_clip.Intersect(all);
    // The context's own clip is in device coordinates, so a copy is shifted: with an origin of x
    // 100, a left edge of 10 becomes 110.
    if (context.clip) {
        CRegion own = *context.clip;
        own.Offset(out.m_origin.x, out.m_origin.y);
        out.m_clip.Intersect(own);
    }
    // An empty clip also gives false, so WithContext then passes a null raster although the
    // context has pixels.
    return !out.m_clip.IsEmpty();
}

void CRaster::Restrict(const RECT& device)
{
    // Can only shrink the clip, and holds for the rest of this raster's life.
    m_clip.Intersect(RECT { device.left + m_origin.x, device.top + m_origin.y, device.right + m_origin.x,
        device.bottom + m_origin.y });
}

bool CRaster::Inside(LONG x, LONG y) const { return m_clip.Contains(x + m_origin.x, y + m_origin.y); }

void CRaster::Fill(const RECT& rect, COLORREF color)
{
    ForEachSpan(rect, [&](LONG y, LONG from, LONG to) {
        for (LONG x = from; x < to; ++x)
            m_pixels->Put(x + m_origin.x, y + m_origin.y, color);
    });
}

void CRaster::Xor(const RECT& rect, COLORREF color)
{
    // Relies on the clip's rectangles not overlapping: a pixel visited twice would get its old
    // colour back.
    ForEachSpan(rect, [&](LONG y, LONG from, LONG to) {
        for (LONG x = from; x < to; ++x) {
            const COLORREF was = m_pixels->Get(x + m_origin.x, y + m_origin.y);
            m_pixels->Put(x + m_origin.x, y + m_origin.y, (was ^ color) & 0x00FFFFFF);
        }
    });
}

// Doing it twice restores the picture, in 5-6-5 too: a part of 10 reads as 82, inverts to 173 and
// is stored as 21, which is 31 - 10.
void CRaster::Invert(const RECT& rect) { Xor(rect, 0x00FFFFFF); }

void CRaster::Plot(LONG x, LONG y, COLORREF color)
{
    if (Inside(x, y))
        m_pixels->Put(x + m_origin.x, y + m_origin.y, color);
}

void CRaster::PlotInverted(LONG x, LONG y)
{
    if (Inside(x, y))
        m_pixels->Put(x + m_origin.x, y + m_origin.y, ~m_pixels->Get(x + m_origin.x, y + m_origin.y) & 0x00FFFFFF);
}

void CRaster::Blend(LONG x, LONG y, COLORREF color, BYTE coverage)
{
    if (coverage != 0 && Inside(x, y))
        m_pixels->Blend(x + m_origin.x, y + m_origin.y, color, coverage);
}

bool CRaster::Read(LONG x, LONG y, COLORREF& color) const
{
    const LONG sx = x + m_origin.x, sy = y + m_origin.y;
    // Tests the bitmap's bounds, not the clip; `color` is left alone on failure.
    if (sx < 0 || sy < 0 || sx >= m_pixels->Width() || sy >= m_pixels->Height())
        return false;
    color = m_pixels->Get(sx, sy);
    return true;
}

CRegion CRaster::DeviceClip() const
{
    CRegion clip = m_clip;
    clip.Offset(-m_origin.x, -m_origin.y);
    return clip;
}

namespace {

// Device units per logical unit of a metric mode: the display's pixels over
// its size in tenths of a millimetre, as the display reports both.
struct CScale {
    LONG deviceX { 1 }, logicalX { 1 }, deviceY { 1 }, logicalY { 1 };
};

CScale ScaleOf(const CDcState& state)
{
    // Every other map mode is treated as one device unit per logical unit.
    if (state.mapMode != 2) // MM_LOMETRIC
        return CScale {};
    const CDisplayMode mode = GetDisplayMode();
    const LONG width = std::lround(mode.width * 25.4 / mode.dpi);
    const LONG height = std::lround(mode.height * 25.4 / mode.dpi);
    // The y scale is negative because logical y grows upward in this mode. At 96 dpi, 1920 pixels
    // are 508 mm, so x scales by 1920 / 5080.
    return CScale { mode.width, width * 10, -mode.height, height * 10 };
}

LONG Scale(LONG value, LONG num, LONG den)
{
    // Multiplied as double so the product cannot overflow a LONG; halves round away from zero.
    return static_cast<LONG>(std::lround(static_cast<double>(value) * num / den));
}

} // namespace

POINT ToDevice(const CDcState& state, POINT logical)
{
    const CScale s = ScaleOf(state);
    // The window origin is in logical units and comes off before scaling; the viewport origin is
    // in device units and is added after.
    return POINT { Scale(logical.x - state.windowOrigin.x, s.deviceX, s.logicalX) + state.viewportOrigin.x,
        Scale(logical.y - state.windowOrigin.y, s.deviceY, s.logicalY) + state.viewportOrigin.y };
}

POINT ToLogical(const CDcState& state, POINT device)
{
    const CScale s = ScaleOf(state);
    // The inverse with the ratio turned over, exact only up to rounding: at 1920 / 5080, 100 goes
    // to 38 and comes back as 101.
    return POINT { Scale(device.x - state.viewportOrigin.x, s.logicalX, s.deviceX) + state.windowOrigin.x,
        Scale(device.y - state.viewportOrigin.y, s.logicalY, s.deviceY) + state.windowOrigin.y };
}

RECT ToDevice(const CDcState& state, const RECT& logical)
{
    const POINT a = ToDevice(state, POINT { logical.left, logical.top });
    const POINT b = ToDevice(state, POINT { logical.right, logical.bottom });
    // A negative y scale swaps top and bottom, so the corners are sorted again.
    return RECT { std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y) };
}

LONG ToDeviceWidth(const CDcState& state, LONG width)
{
    const CScale s = ScaleOf(state);
    // A width is a distance, so no origin applies and the sign is dropped. A thin one may round to
    // 0: 1 unit at 1920 / 5080 does.
    return std::abs(Scale(width, s.deviceX, s.logicalX));
}
