/*
 * Implements device contexts: making and deleting them, selecting objects, saving state, mapping
 * points and copying pixels. Handles are looked up in the shared CGdiObjects table, with its lock
 * held for as long as the objects found are used. A memory context draws into the bitmap selected
 * into it, and context and bitmap refer to each other through `selected` and `selectedInto`, which
 * SelectObject and DeleteDC keep in step. BitBlt goes through StretchBlt, which maps both
 * rectangles to device units, lets CRaster supply the target spans and moves pixels through
 * CSurface.
 */
#include "platform/gdi/DeviceContext.h"

#include "platform/base/WinError.h"
#include "platform/gdi/GdiObjects.h"
#include "platform/gdi/Raster.h"
#include "platform/gdi/Text.h"
#include "platform/gdi/WindowSurface.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// Channels as doubles, so that weighted sums are rounded once, in Put.
struct CPixel {
    double b { 0 }, g { 0 }, r { 0 }, a { 0 };
};

// Rows counted from the top whatever the stored order.
class CSurface {
public:
    // Keeps a reference, so the DIB must outlive the surface; size and pitch are read once here.
    explicit CSurface(CDibSection& dib)
        : m_dib(dib)
        , m_width(dib.header.biWidth)
        , m_height(std::abs(dib.header.biHeight))
        , m_bytes(dib.header.biBitCount / 8)
        , m_pitch(DibRowPitch(dib.header.biWidth, dib.header.biBitCount))
    {
    }
    LONG Width() const { return m_width; }
    LONG Height() const { return m_height; }

    // Does not check x and y; callers must stay inside Width and Height.
    BYTE* At(LONG x, LONG y)
    {
        const LONG stored = m_dib.header.biHeight < 0 ? y : m_height - 1 - y;
        return m_dib.bits.data() + static_cast<size_t>(stored) * m_pitch + static_cast<size_t>(x) * m_bytes;
    }
    CPixel Get(LONG x, LONG y)
    {
        // 16-bit pixels share their bytes between channels, so CPixels unpacks them. Depths
        // without a fourth byte report alpha 0.
        if (m_bytes == 2) {
            const COLORREF c = CPixels(m_dib).Get(x, y);
            return CPixel { double(GetBValue(c)), double(GetGValue(c)), double(GetRValue(c)), 0.0 };
        }
        const BYTE* p = At(x, y);
        return CPixel { double(p[0]), double(p[1]), double(p[2]), m_bytes == 4 ? double(p[3]) : 0.0 };
    }
    void Put(LONG x, LONG y, const CPixel& c)
    {
        BYTE* p = At(x, y);
        // Rounds to nearest and clamps, so a sum slightly above 255 does not wrap to a dark value.
        auto byte = [](double v) { return static_cast<BYTE>(std::clamp(std::lround(v), 0L, 255L)); };
        if (m_bytes == 2) {
            CPixels(m_dib).Put(x, y, RGB(byte(c.r), byte(c.g), byte(c.b)));
            return;
        }
        p[0] = byte(c.b);
        p[1] = byte(c.g);
        p[2] = byte(c.r);
        if (m_bytes == 4)
            p[3] = byte(c.a);
    }
    void Copy(LONG x, LONG y, CSurface& from, LONG fx, LONG fy)
    {
        // Equal depths are copied byte for byte, which keeps alpha as it is.
        if (m_bytes == from.m_bytes) {
            std::memcpy(At(x, y), from.At(fx, fy), static_cast<size_t>(m_bytes));
            return;
        }
        // Between depths the pixel is converted; a 24-bit source gives a 32-bit target alpha 0.
        Put(x, y, from.Get(fx, fy));
    }

private:
    CDibSection& m_dib;
    LONG m_width;
    LONG m_height;
    LONG m_bytes;
    DWORD m_pitch;
};

// Null for a null context, one that is not a memory context, or one without a bitmap.
CDibSection* SurfaceOf(CGdiObjects& objects, CDeviceContext* dc)
{
    return dc != nullptr && dc->memory && dc->selected != nullptr ? objects.FindBitmap(dc->selected) : nullptr;
}

std::unique_ptr<CDibSection> NewCompatible(int width, int height)
{
    if (width <= 0 || height <= 0)
        return nullptr;
    BITMAPINFOHEADER header;
    header.biWidth = width;
    // Negative for top-down rows.
    header.biHeight = -height;
    header.biBitCount = 32;
    if (!IsSupportedDib(header))
        return nullptr;
    auto bitmap = std::make_unique<CDibSection>();
    bitmap->header = header;
    bitmap->header.biSizeImage = DibImageSize(header);
    // All zero, so a new bitmap starts black with alpha 0.
    bitmap->bits.assign(bitmap->header.biSizeImage, 0);
    return bitmap;
}

// Which source pixels a target pixel covers along one axis, and how much of
// each (the weights of one target pixel add up to 1).
struct CSpan {
    std::vector<std::pair<LONG, double>> taps;
};

// Weights for averaging along one axis; both counts must be above 0. Shrinking 3 pixels to 2 gives
// scale 1.5: target 0 covers 0 to 1.5, so it takes pixel 0 with weight 1 and pixel 1 with 0.5,
// which become 2/3 and 1/3.
std::vector<CSpan> AreaSpans(int targetCount, int sourceStart, int sourceCount, LONG sourceLimit)
{
    std::vector<CSpan> spans(static_cast<size_t>(targetCount));
    const double scale = static_cast<double>(sourceCount) / targetCount;
    for (int t = 0; t < targetCount; ++t) {
        const double from = sourceStart + t * scale;
        const double to = from + scale;
        double total = 0;
        // floor, not a plain cast, because a source start may be negative and a cast would round
        // towards zero.
        for (LONG s = static_cast<LONG>(std::floor(from)); s < to; ++s) {
            const double weight = std::min<double>(s + 1, to) - std::max<double>(s, from);
            if (weight <= 0)
                continue;
            // Source positions outside the bitmap repeat its edge pixel, so the weights have
            // pixels to stand on everywhere.
            const LONG clamped = std::clamp<LONG>(s, 0, sourceLimit - 1);
            spans[static_cast<size_t>(t)].taps.emplace_back(clamped, weight);
            total += weight;
        }
        for (auto& tap : spans[static_cast<size_t>(t)].taps)
            tap.second /= total;
    }
    return spans;
}

} // namespace

HDC CreateDCW(LPCWSTR driver, LPCWSTR, LPCWSTR, const void*)
{
    // The comparison is exact: "display" in lower case is refused.
    if (driver == nullptr || std::u16string_view(driver) != u"DISPLAY") {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // No window, origin 0,0 and an empty region.
    return CreateSurfaceDC(nullptr, POINT {}, CRegion {});
}

HDC CreateCompatibleDC(HDC dc)
{
    CGdiObjects& objects = CGdiObjects::Instance();
    std::lock_guard lock(objects.Lock());
    // Null is a valid argument; an unknown handle is not.
    if (dc != nullptr && objects.FindContext(dc) == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    auto context = std::make_unique<CDeviceContext>();
    context->memory = true;
    // No bitmap is selected yet, so there is nothing to draw into before SelectObject.
    return objects.AddContext(std::move(context));
}

BOOL DeleteDC(HDC dc)
{
    CGdiObjects& objects = CGdiObjects::Instance();
    std::lock_guard lock(objects.Lock());
    CDeviceContext* context = objects.FindContext(dc);
    if (context == nullptr)
        return FALSE;
    // The selected bitmap is free again, as on Windows.
    if (CDibSection* bitmap = SurfaceOf(objects, context))
        bitmap->selectedInto = nullptr;
    // The context is gone after this; the bitmap stays and is still its owner's to delete.
    return objects.RemoveContext(dc) ? TRUE : FALSE;
}

// Finds the object's kind by trying each table in turn and puts it into the context. Fonts, pens,
// brushes and bitmaps return what was selected before, so that the caller can put it back; regions
// return their kind instead. An unknown context gives null, an unusable object HGDI_ERROR.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object)
{
    CGdiObjects& objects = CGdiObjects::Instance();
    std::lock_guard lock(objects.Lock());
    CDeviceContext* context = objects.FindContext(dc);
    if (context == nullptr)
        return nullptr;
    if (CFontObject* font = objects.FindFont(object)) {
        // Any context takes fonts; the face is found now, as Windows
        // realises a font when it is selected.
        const HGDIOBJ previous = context->font != nullptr ? context->font : objects.StockFont();
        context->font = static_cast<HFONT>(object);
        // Kept with the handle, so text drawing need not look up the face again.
        context->face = objects.FaceOf(*font);
        return previous;
    }
    if (objects.FindPen(object) != nullptr) {
        // With no pen selected yet the stock default is returned, which gives the caller a real
        // handle to restore.
        const HGDIOBJ previous = context->pen != nullptr ? context->pen : objects.Stock(BLACK_PEN);
        context->pen = static_cast<HPEN>(object);
        return previous;
    }
    if (objects.FindBrush(object) != nullptr) {
        const HGDIOBJ previous = context->brush != nullptr ? context->brush : objects.Stock(WHITE_BRUSH);
        context->brush = static_cast<HBRUSH>(object);
        return previous;
    }
    if (const CRegionObject* region = objects.FindRegion(object)) {
        // As SelectClipRgn: the kind of region, as a handle.
        context->clip = region->area;
        // 1 is an empty region, 2 a single rectangle, 3 several.
        const int kind = region->area.IsEmpty() ? 1 : region->area.Rects().size() == 1 ? 2 : 3;
        return reinterpret_cast<HGDIOBJ>(static_cast<std::uintptr_t>(kind));
    }
    CDibSection* bitmap = objects.FindBitmap(object);
    // A bitmap belongs to one memory context at a time; selecting it again into the same one is
    // allowed.
    if (bitmap == nullptr || !context->memory || (bitmap->selectedInto != nullptr && bitmap->selectedInto != dc))
        return HGDI_ERROR;
    // Null the first time, since a new memory context starts without a bitmap.
    const HGDIOBJ previous = context->selected;
    // The old mark is cleared before the new one is set. When the same bitmap is selected again,
    // the other order would leave it marked as free.
    if (CDibSection* old = SurfaceOf(objects, context))
        old->selectedInto = nullptr;
    bitmap->selectedInto = dc;
    context->selected = static_cast<HBITMAP>(object);
    return previous;
}

int SaveDC(HDC dc)
{
    CGdiObjects& objects = CGdiObjects::Instance();
    std::lock_guard lock(objects.Lock());
    CDeviceContext* context = objects.FindContext(dc);
    if (context == nullptr)
        return 0;
    // The cast copies the CDcState part of the context and nothing else.
    context->saved.push_back(static_cast<const CDcState&>(*context));
    // The level counts from 1 and is what RestoreDC takes.
    return static_cast<int>(context->saved.size());
}

BOOL RestoreDC(HDC dc, int saved)
{
    CGdiObjects& objects = CGdiObjects::Instance();
    std::lock_guard lock(objects.Lock());
    CDeviceContext* context = objects.FindContext(dc);
    if (context == nullptr)
        return FALSE;
    const int depth = static_cast<int>(context->saved.size());
    // Negative numbers count back from the newest: with 3 levels saved, -1 is level 3 and -3 is
    // level 1. Zero fails the check below.
    const int level = saved < 0 ? depth + 1 + saved : saved;
    if (level < 1 || level > depth)
        return FALSE;
    static_cast<CDcState&>(*context) = context->saved[static_cast<size_t>(level - 1)];
    // Drops the restored level and all above it: going back to level 1 of 3 leaves none.
    context->saved.resize(static_cast<size_t>(level - 1));
    return TRUE;
}

int SetMapMode(HDC dc, int mode)
{
    CGdiObjects& objects = CGdiObjects::Instance();
    std::lock_guard lock(objects.Lock());
    CDeviceContext* context = objects.FindContext(dc);
    // Two modes are supported; another leaves the context unchanged and returns 0.
    if (context == nullptr || (mode != MM_TEXT && mode != MM_LOMETRIC))
        return 0;
    return std::exchange(context->mapMode, mode);
}

int GetMapMode(HDC dc)
{
    CGdiObjects& objects = CGdiObjects::Instance();
    std::lock_guard lock(objects.Lock());
    const CDeviceContext* context = objects.FindContext(dc);
    return context != nullptr ? context->mapMode : 0;
}

namespace {

// Shared by the viewport and window setters; `field` says which origin to replace. `previous` may
// be null.
BOOL ChangeOrigin(HDC dc, POINT CDcState::*field, int x, int y, POINT* previous)
{
    CGdiObjects& objects = CGdiObjects::Instance();
    std::lock_guard lock(objects.Lock());
    CDeviceContext* context = objects.FindContext(dc);
    if (context == nullptr)
        return FALSE;
    if (previous != nullptr)
        *previous = context->*field;
    context->*field = POINT { x, y };
    return TRUE;
}

// Maps the points in place with the table locked. A null array is accepted when the count is 0.
template <class F>
BOOL MapPoints(HDC dc, POINT* points, int count, F map)
{
    CGdiObjects& objects = CGdiObjects::Instance();
    std::lock_guard lock(objects.Lock());
    const CDeviceContext* context = objects.FindContext(dc);
    if (context == nullptr || (points == nullptr && count > 0))
        return FALSE;
    for (int i = 0; i < count; ++i)
        points[i] = map(*context, points[i]);
    return TRUE;
}

} // namespace

BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* previous)
{
    return ChangeOrigin(dc, &CDcState::viewportOrigin, x, y, previous);
}

BOOL SetWindowOrgEx(HDC dc, int x, int y, POINT* previous)
{
    return ChangeOrigin(dc, &CDcState::windowOrigin, x, y, previous);
}

BOOL LPtoDP(HDC dc, POINT* points, int count)
{
    return MapPoints(dc, points, count, [](const CDcState& s, POINT p) { return ToDevice(s, p); });
}

BOOL DPtoLP(HDC dc, POINT* points, int count)
{
    return MapPoints(dc, points, count, [](const CDcState& s, POINT p) { return ToLogical(s, p); });
}

int GetDeviceCaps(HDC dc, int index)
{
    {
        // The lock covers just this check; the answers below come from the display mode, not the
        // context.
        CGdiObjects& objects = CGdiObjects::Instance();
        std::lock_guard lock(objects.Lock());
        if (objects.FindContext(dc) == nullptr)
            return 0;
    }
    // Every context answers for the display, as memory contexts do on Windows.
    const CDisplayMode mode = GetDisplayMode();
    switch (index) {
    case TECHNOLOGY: return DT_RASDISPLAY;
    // Pixels to millimetres: 1920 at 96 dpi is 1920 * 25.4 / 96 = 508.
    case HORZSIZE: return static_cast<int>(std::lround(mode.width * 25.4 / mode.dpi));
    case VERTSIZE: return static_cast<int>(std::lround(mode.height * 25.4 / mode.dpi));
    case HORZRES: return mode.width;
    case VERTRES: return mode.height;
    case BITSPIXEL: return mode.bitsPerPixel;
    case PLANES: return 1;
    // -1 stands for more colours than a palette device would count.
    case NUMCOLORS: return -1;
    case RASTERCAPS: return RC_BITBLT | RC_STRETCHBLT | RC_DI_BITMAP;
    case LOGPIXELSX:
    case LOGPIXELSY: return mode.dpi;
    case SIZEPALETTE: return 0;
    default: return 0;
    }
}

std::unique_ptr<CDibSection> NewTopDownSection(int width, int height) { return NewCompatible(width, height); }

HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height)
{
    CGdiObjects& objects = CGdiObjects::Instance();
    std::lock_guard lock(objects.Lock());
    // 32 bits and top-down whatever the context is. If the context turns out to be unknown, the
    // unique_ptr frees the bitmap.
    auto bitmap = NewCompatible(width, height);
    if (objects.FindContext(dc) == nullptr || bitmap == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return objects.AddBitmap(std::move(bitmap));
}

HBITMAP CreateDIBitmap(HDC dc, const BITMAPINFOHEADER* header, DWORD init, const void* bits, const BITMAPINFO* info,
    UINT usage)
{
    CGdiObjects& objects = CGdiObjects::Instance();
    std::lock_guard lock(objects.Lock());
    if (header == nullptr || objects.FindContext(dc) == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The sign of the height is dropped: the result is top-down, and the source's own row order is
    // handled by CSurface below.
    auto bitmap = NewCompatible(header->biWidth, std::abs(header->biHeight));
    if (bitmap == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Without CBM_INIT the pixels stay zero and `bits`, `info` and `usage` are not looked at.
    if ((init & CBM_INIT) != 0) {
        if (bits == nullptr || info == nullptr || usage != DIB_RGB_COLORS || !IsSupportedDib(info->bmiHeader)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        // The source as a DIB of its own, so the copy reads it row by row.
        CDibSection source;
        source.header = info->bmiHeader;
        const auto* from = static_cast<const BYTE*>(bits);
        // The length comes from the info header, so `bits` must point to at least that many bytes.
        source.bits.assign(from, from + DibImageSize(info->bmiHeader));
        CSurface in(source);
        CSurface out(*bitmap);
        // The two headers may differ in size; the common part is copied and the rest stays zero.
        const LONG width = std::min(in.Width(), out.Width());
        const LONG height = std::min(in.Height(), out.Height());
        for (LONG y = 0; y < height; ++y)
            for (LONG x = 0; x < width; ++x)
                out.Copy(x, y, in, x, y);
    }
    return objects.AddBitmap(std::move(bitmap));
}

BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, DWORD rop)
{
    // Equal sizes on both sides; StretchBlt then copies without scaling unless the two contexts
    // map them differently.
    return StretchBlt(dst, x, y, width, height, src, srcX, srcY, width, height, rop);
}

// Copies a rectangle between contexts in one of three ways: pixel for pixel when the device sizes
// match, averaged in HALFTONE mode, otherwise by nearest pixel. Outside the source bitmap the
// first and last leave the target as it was, while averaging repeats the edge.
BOOL StretchBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth,
    int srcHeight, DWORD rop)
{
    CGdiObjects& objects = CGdiObjects::Instance();
    std::lock_guard lock(objects.Lock());
    CDeviceContext* target = objects.FindContext(dst);
    CDeviceContext* source = objects.FindContext(src);
    // An empty target is allowed and draws nothing, but an empty source is an error.
    if (target == nullptr || source == nullptr || rop != SRCCOPY || width < 0 || height < 0 || srcWidth <= 0
        || srcHeight <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    CDibSection* from = objects.TargetOf(*source);
    // A source without a surface fails, unlike a target without one.
    if (from == nullptr)
        return FALSE;
    CRaster raster;
    if (!CRaster::Open(objects, *target, raster))
        return TRUE; // a context that draws nowhere takes the drawing and shows nothing
    const RECT to = ToDevice(*target, RECT { x, y, x + width, y + height });
    const RECT in = ToDevice(*source, RECT { srcX, srcY, srcX + srcWidth, srcY + srcHeight });
    // A window's pixels begin at its origin within the surface it shares; other contexts begin at
    // 0,0.
    const POINT sourceOrigin = source->window ? source->origin : POINT {};
    // Copying within one surface reads what was there before the copy.
    CDibSection snapshot;
    // Otherwise an overlapping copy would read pixels it had already written.
    if (from == objects.TargetOf(*target)) {
        snapshot.header = from->header;
        snapshot.bits = from->bits;
        from = &snapshot;
    }
    CSurface reader(*from);
    CDibSection* outDib = objects.TargetOf(*target);
    CSurface writer(*outDib);
    // Spans come in the target context's device units; this turns them into positions on the
    // surface.
    const POINT o = raster.Origin();
    const LONG tw = to.right - to.left, th = to.bottom - to.top;
    const LONG sw = in.right - in.left, sh = in.bottom - in.top;
    // Checked again because mapping can bring a size to 0 or below; the scaling further down
    // divides by tw and th.
    if (tw <= 0 || th <= 0 || sw <= 0 || sh <= 0)
        return TRUE;
    const LONG sx0 = in.left + sourceOrigin.x, sy0 = in.top + sourceOrigin.y;
    if (tw == sw && th == sh) {
        raster.ForEachSpan(to, [&](LONG ty, LONG from_, LONG to_) {
            const LONG sy = sy0 + (ty - to.top);
            // Rows and columns outside the source are skipped, so the target keeps its pixels
            // there.
            if (sy < 0 || sy >= reader.Height())
                return;
            for (LONG tx = from_; tx < to_; ++tx) {
                const LONG sx = sx0 + (tx - to.left);
                if (sx >= 0 && sx < reader.Width())
                    writer.Copy(tx + o.x, ty + o.y, reader, sx, sy);
            }
        });
        return TRUE;
    }
    if (target->stretchMode == HALFTONE) {
        // The weights of an area are the product of its column and row weights, so each axis is
        // worked out once and reused for every pixel.
        const auto columns = AreaSpans(tw, sx0, sw, reader.Width());
        const auto rows = AreaSpans(th, sy0, sh, reader.Height());
        raster.ForEachSpan(to, [&](LONG ty, LONG from_, LONG to_) {
            for (LONG tx = from_; tx < to_; ++tx) {
                CPixel sum;
                // The lists are indexed from the target's own edge, since clipping may start a
                // span further in.
                for (const auto& [sy, wy] : rows[static_cast<size_t>(ty - to.top)].taps)
                    for (const auto& [sx, wx] : columns[static_cast<size_t>(tx - to.left)].taps) {
                        const CPixel p = reader.Get(sx, sy);
                        const double w = wx * wy;
                        sum.b += p.b * w;
                        sum.g += p.g * w;
                        sum.r += p.r * w;
                        sum.a += p.a * w;
                    }
                writer.Put(tx + o.x, ty + o.y, sum);
            }
        });
        return TRUE;
    }
    raster.ForEachSpan(to, [&](LONG ty, LONG from_, LONG to_) {
        // Half a pixel is added to sample at the pixel's centre. Stretching 2 rows to 4 gives
        // 0.25, 0.75, 1.25 and 1.75, hence source rows 0, 0, 1, 1.
        const LONG sy = sy0 + static_cast<LONG>((ty - to.top + 0.5) * sh / th);
        if (sy < 0 || sy >= reader.Height())
            return;
        for (LONG tx = from_; tx < to_; ++tx) {
            const LONG sx = sx0 + static_cast<LONG>((tx - to.left + 0.5) * sw / tw);
            if (sx >= 0 && sx < reader.Width())
                writer.Copy(tx + o.x, ty + o.y, reader, sx, sy);
        }
    });
    return TRUE;
}

int SetStretchBltMode(HDC dc, int mode)
{
    CGdiObjects& objects = CGdiObjects::Instance();
    std::lock_guard lock(objects.Lock());
    CDeviceContext* context = objects.FindContext(dc);
    // A mode out of range leaves the old one. Of those accepted, HALFTONE makes StretchBlt
    // average; the others take the nearest pixel.
    if (context == nullptr || mode < BLACKONWHITE || mode > HALFTONE)
        return 0;
    const int previous = context->stretchMode;
    context->stretchMode = mode;
    return previous;
}

int GetStretchBltMode(HDC dc)
{
    CGdiObjects& objects = CGdiObjects::Instance();
    std::lock_guard lock(objects.Lock());
    const CDeviceContext* context = objects.FindContext(dc);
    // 0 marks an unknown context, as it does in the setter.
    return context != nullptr ? context->stretchMode : 0;
}
