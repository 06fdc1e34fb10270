#pragma once
// What the window layer draws windows with: the display's mode, the 32-bit
// surfaces of top-level windows and the contexts on them (GetDC,
// BeginPaint, the screen's context).
//
// Every surface is guarded by the GDI table's lock, which every drawing call
// holds while it touches pixels; so any thread may draw into any window's
// surface without waiting for the window's thread, and a reader (PrintWindow,
// the display) never sees half a call's drawing.

#include "platform/gdi/Region.h"

#include <memory>

// The display the back end shows windows on. Headless: 1920x1080 at 96 dpi
// and 32 bits, which GetDeviceCaps gives until a back end sets its own.
struct CDisplayMode {
    LONG width { 1920 };
    LONG height { 1080 };
    int dpi { 96 };
    int bitsPerPixel { 32 };
};
CDisplayMode GetDisplayMode();
void SetDisplayMode(const CDisplayMode& mode);

// A side above this is refused: no window draws into more than the largest
// picture a display back end takes, and a bad size never allocates.
constexpr LONG kMaxSurfaceSide = 16384;

class CWindowSurface {
public:
    // Null when a side is not positive or is beyond kMaxSurfaceSide.
    static std::shared_ptr<CWindowSurface> Create(LONG width, LONG height);
    ~CWindowSurface();
    CWindowSurface(const CWindowSurface&) = delete;
    CWindowSurface& operator=(const CWindowSurface&) = delete;

    SIZE Size() const;
    // Keeps the pixels that still fit (new ones are black); false, leaving
    // the surface as it was, for a size Create would refuse.
    bool Resize(LONG width, LONG height);

    struct CPixelsData;
    CPixelsData& Data() { return *m_data; }

private:
    CWindowSurface() = default;
    std::unique_ptr<CPixelsData> m_data;
};

// Copies the pixels of `area` (surface coordinates, cut to the surface)
// into `dest`, a picture of the surface's size with rows of `stride` bytes,
// at the same place: how a display back end takes what it shows.
void CopySurfacePixels(const CWindowSurface& surface, const RECT& area, BYTE* dest, size_t stride);

// Called after a window's context is freed with the part of the surface it
// could draw into, outside every lock: the display back end shows what was
// drawn. Null (the headless back end): nothing is shown.
using SurfaceDrawnHook = void (*)(const std::shared_ptr<CWindowSurface>& surface, const RECT& area);
void SetSurfaceDrawnHook(SurfaceDrawnHook hook);

// A window's context: device (0, 0) lies at `origin` on the surface and the
// window may draw into `visible` (surface coordinates). A null surface is
// the screen's context, or a window that has none: it draws nowhere and has
// nothing to read.
HDC CreateSurfaceDC(std::shared_ptr<CWindowSurface> surface, POINT origin, const CRegion& visible);
// Frees a context CreateSurfaceDC made; false for any other handle.
bool DeleteSurfaceDC(HDC dc);
// Narrows what a window's context may draw into to an area in device
// coordinates (BeginPaint's update area), below the caller's own clipping,
// which cannot widen it again; false for an unknown context.
bool LimitSurfaceDC(HDC dc, const CRegion& area);
