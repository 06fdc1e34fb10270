#pragma once
// Private to the GDI layer: the pixels a context draws into and the part of
// them it may touch. Every drawing call opens a raster with the table's
// lock held and draws in device coordinates through it, so clipping,
// window origins and the pixel formats (5-6-5, 24 and 32 bits) live here
// once.

#include "platform/base/WinError.h"
#include "platform/gdi/GdiObjects.h"

class CPixels {
public:
    explicit CPixels(CDibSection& dib);
    LONG Width() const { return m_width; }
    LONG Height() const { return m_height; }
    int Bits() const { return m_bits; }
    BYTE* At(LONG x, LONG y) const;
    COLORREF Get(LONG x, LONG y) const;
    // The fourth byte of a 32-bit pixel becomes 0.
    void Put(LONG x, LONG y, COLORREF color) const;
    // Moves the pixel toward the colour by coverage / 255, leaving the fourth
    // byte of a 32-bit pixel as it is.
    void Blend(LONG x, LONG y, COLORREF color, BYTE coverage) const;

private:
    CDibSection* m_dib;
    LONG m_width;
    LONG m_height;
    int m_bits;
    DWORD m_pitch;
};

class CRaster {
public:
    // False when the context draws nowhere (the screen, a hidden window, a
    // memory context without a bitmap).
    static bool Open(CGdiObjects& objects, CDeviceContext& context, CRaster& out);

    const CPixels& Pixels() const { return *m_pixels; }
    // Narrows the drawing to a rectangle in device coordinates.
    void Restrict(const RECT& device);
    bool Inside(LONG x, LONG y) const; // device coordinates

    // Device coordinates from here on.
    void Fill(const RECT& rect, COLORREF color);
    void Invert(const RECT& rect);
    void Xor(const RECT& rect, COLORREF color);
    void Plot(LONG x, LONG y, COLORREF color);
    void PlotInverted(LONG x, LONG y);
    void Blend(LONG x, LONG y, COLORREF color, BYTE coverage);
    // Each run of pixels of `rect` the drawing may touch: row, first column,
    // past the last column (device coordinates).
    template <class F>
    void ForEachSpan(const RECT& rect, F visit) const
    {
        RECT r = rect;
        r.left += m_origin.x;
        r.right += m_origin.x;
        r.top += m_origin.y;
        r.bottom += m_origin.y;
        for (const RECT& c : m_clip.Rects()) {
            const LONG left = std::max(r.left, c.left), right = std::min(r.right, c.right);
            const LONG top = std::max(r.top, c.top), bottom = std::min(r.bottom, c.bottom);
            for (LONG y = top; y < bottom; ++y)
                if (left < right)
                    visit(y - m_origin.y, left - m_origin.x, right - m_origin.x);
        }
    }
    // Reads a device pixel of the context's pixels, clipped only to them.
    bool Read(LONG x, LONG y, COLORREF& color) const;
    POINT Origin() const { return m_origin; }
    // Where the drawing may go, in device coordinates.
    CRegion DeviceClip() const;

private:
    std::optional<CPixels> m_pixels;
    POINT m_origin {}; // the device point (0, 0) on the pixels
    CRegion m_clip;    // on the pixels
};

// Logical to device coordinates and back, through the map mode and the
// origins.
POINT ToDevice(const CDcState& state, POINT logical);
POINT ToLogical(const CDcState& state, POINT device);
// Normalised so that left <= right and top <= bottom.
RECT ToDevice(const CDcState& state, const RECT& logical);
LONG ToDeviceWidth(const CDcState& state, LONG width);

// Runs a drawing call on a known context with the lock held; `draw` gets the
// context and a raster (null when the context draws nowhere) and answers.
template <class R, class F>
R WithContext(HDC dc, R failure, F draw)
{
    CGdiObjects& objects = CGdiObjects::Instance();
    std::lock_guard lock(objects.Lock());
    CDeviceContext* context = objects.FindContext(dc);
    if (context == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return failure;
    }
    CRaster raster;
    const bool drawable = CRaster::Open(objects, *context, raster);
    return draw(objects, *context, drawable ? &raster : nullptr);
}
