#include "platform/gdi/DeviceContext.h"

#include "platform/base/WinError.h"
#include "platform/gdi/GdiObjects.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct CPixel {
    double b { 0 }, g { 0 }, r { 0 }, a { 0 };
};

// Rows counted from the top whatever the stored order.
class CSurface {
public:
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

    BYTE* At(LONG x, LONG y)
    {
        const LONG stored = m_dib.header.biHeight < 0 ? y : m_height - 1 - y;
        return m_dib.bits.data() + static_cast<size_t>(stored) * m_pitch + static_cast<size_t>(x) * m_bytes;
    }
    CPixel Get(LONG x, LONG y)
    {
        const BYTE* p = At(x, y);
        return CPixel { double(p[0]), double(p[1]), double(p[2]), m_bytes == 4 ? double(p[3]) : 0.0 };
    }
    void Put(LONG x, LONG y, const CPixel& c)
    {
        BYTE* p = At(x, y);
        auto byte = [](double v) { return static_cast<BYTE>(std::clamp(std::lround(v), 0L, 255L)); };
        p[0] = byte(c.b);
        p[1] = byte(c.g);
        p[2] = byte(c.r);
        if (m_bytes == 4)
            p[3] = byte(c.a);
    }
    void Copy(LONG x, LONG y, CSurface& from, LONG fx, LONG fy)
    {
        if (m_bytes == from.m_bytes) {
            std::memcpy(At(x, y), from.At(fx, fy), static_cast<size_t>(m_bytes));
            return;
        }
        Put(x, y, from.Get(fx, fy));
    }

private:
    CDibSection& m_dib;
    LONG m_width;
    LONG m_height;
    LONG m_bytes;
    DWORD m_pitch;
};

CDibSection* SurfaceOf(CGdiObjects& objects, CDeviceContext* dc)
{
    return dc != nullptr && dc->selected != nullptr ? objects.FindBitmap(dc->selected) : nullptr;
}

std::unique_ptr<CDibSection> NewCompatible(int width, int height)
{
    if (width <= 0 || height <= 0)
        return nullptr;
    BITMAPINFOHEADER header;
    header.biWidth = width;
    header.biHeight = -height;
    header.biBitCount = 32;
    if (!IsSupportedDib(header))
        return nullptr;
    auto bitmap = std::make_unique<CDibSection>();
    bitmap->header = header;
    bitmap->header.biSizeImage = DibImageSize(header);
    bitmap->bits.assign(bitmap->header.biSizeImage, 0);
    return bitmap;
}

// Which source pixels a target pixel covers along one axis, and how much of
// each (the weights of one target pixel add up to 1).
struct CSpan {
    std::vector<std::pair<LONG, double>> taps;
};

std::vector<CSpan> AreaSpans(int targetCount, int sourceStart, int sourceCount, LONG sourceLimit)
{
    std::vector<CSpan> spans(static_cast<size_t>(targetCount));
    const double scale = static_cast<double>(sourceCount) / targetCount;
    for (int t = 0; t < targetCount; ++t) {
        const double from = sourceStart + t * scale;
        const double to = from + scale;
        double total = 0;
        for (LONG s = static_cast<LONG>(std::floor(from)); s < to; ++s) {
            const double weight = std::min<double>(s + 1, to) - std::max<double>(s, from);
            if (weight <= 0)
                continue;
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

HDC GetDC(HWND)
{
    CGdiObjects& objects = CGdiObjects::Instance();
    std::lock_guard lock(objects.Lock());
    return objects.AddContext(std::make_unique<CDeviceContext>());
}

int ReleaseDC(HWND, HDC dc)
{
    CGdiObjects& objects = CGdiObjects::Instance();
    std::lock_guard lock(objects.Lock());
    const CDeviceContext* context = objects.FindContext(dc);
    if (context == nullptr || context->memory)
        return 0;
    return objects.RemoveContext(dc) ? 1 : 0;
}

HDC CreateCompatibleDC(HDC dc)
{
    CGdiObjects& objects = CGdiObjects::Instance();
    std::lock_guard lock(objects.Lock());
    if (dc != nullptr && objects.FindContext(dc) == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    auto context = std::make_unique<CDeviceContext>();
    context->memory = true;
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
    return objects.RemoveContext(dc) ? TRUE : FALSE;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object)
{
    CGdiObjects& objects = CGdiObjects::Instance();
    std::lock_guard lock(objects.Lock());
    CDeviceContext* context = objects.FindContext(dc);
    if (CFontObject* font = objects.FindFont(object); font != nullptr && context != nullptr) {
        // Any context takes fonts; the face is found now, as Windows
        // realises a font when it is selected.
        const HGDIOBJ previous = context->font != nullptr ? context->font : objects.StockFont();
        context->font = static_cast<HFONT>(object);
        context->face = objects.FaceOf(*font);
        return previous;
    }
    CDibSection* bitmap = objects.FindBitmap(object);
    if (context == nullptr || bitmap == nullptr || !context->memory
        || (bitmap->selectedInto != nullptr && bitmap->selectedInto != dc))
        return HGDI_ERROR;
    const HGDIOBJ previous = context->selected;
    if (CDibSection* old = SurfaceOf(objects, context))
        old->selectedInto = nullptr;
    bitmap->selectedInto = dc;
    context->selected = static_cast<HBITMAP>(object);
    return previous;
}

HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height)
{
    CGdiObjects& objects = CGdiObjects::Instance();
    std::lock_guard lock(objects.Lock());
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
    auto bitmap = NewCompatible(header->biWidth, std::abs(header->biHeight));
    if (bitmap == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if ((init & CBM_INIT) != 0) {
        if (bits == nullptr || info == nullptr || usage != DIB_RGB_COLORS || !IsSupportedDib(info->bmiHeader)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        // The source as a DIB of its own, so the copy reads it row by row.
        CDibSection source;
        source.header = info->bmiHeader;
        const auto* from = static_cast<const BYTE*>(bits);
        source.bits.assign(from, from + DibImageSize(info->bmiHeader));
        CSurface in(source);
        CSurface out(*bitmap);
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
    return StretchBlt(dst, x, y, width, height, src, srcX, srcY, width, height, rop);
}

BOOL StretchBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth,
    int srcHeight, DWORD rop)
{
    CGdiObjects& objects = CGdiObjects::Instance();
    std::lock_guard lock(objects.Lock());
    CDeviceContext* target = objects.FindContext(dst);
    CDeviceContext* source = objects.FindContext(src);
    if (target == nullptr || source == nullptr || rop != SRCCOPY || width < 0 || height < 0 || srcWidth <= 0
        || srcHeight <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    CDibSection* from = SurfaceOf(objects, source);
    if (from == nullptr)
        return FALSE;
    CDibSection* to = SurfaceOf(objects, target);
    if (to == nullptr)
        return TRUE; // a context without a surface takes the drawing and shows nothing
    CSurface in(*from);
    CSurface out(*to);
    if (width == srcWidth && height == srcHeight) {
        for (int row = 0; row < height; ++row) {
            const LONG ty = y + row, sy = srcY + row;
            if (ty < 0 || ty >= out.Height() || sy < 0 || sy >= in.Height())
                continue;
            for (int col = 0; col < width; ++col) {
                const LONG tx = x + col, sx = srcX + col;
                if (tx >= 0 && tx < out.Width() && sx >= 0 && sx < in.Width())
                    out.Copy(tx, ty, in, sx, sy);
            }
        }
        return TRUE;
    }
    if (target->stretchMode == HALFTONE) {
        const auto columns = AreaSpans(width, srcX, srcWidth, in.Width());
        const auto rows = AreaSpans(height, srcY, srcHeight, in.Height());
        for (int row = 0; row < height; ++row) {
            const LONG ty = y + row;
            if (ty < 0 || ty >= out.Height())
                continue;
            for (int col = 0; col < width; ++col) {
                const LONG tx = x + col;
                if (tx < 0 || tx >= out.Width())
                    continue;
                CPixel sum;
                for (const auto& [sy, wy] : rows[static_cast<size_t>(row)].taps)
                    for (const auto& [sx, wx] : columns[static_cast<size_t>(col)].taps) {
                        const CPixel p = in.Get(sx, sy);
                        const double w = wx * wy;
                        sum.b += p.b * w;
                        sum.g += p.g * w;
                        sum.r += p.r * w;
                        sum.a += p.a * w;
                    }
                out.Put(tx, ty, sum);
            }
        }
        return TRUE;
    }
    for (int row = 0; row < height; ++row) {
        const LONG ty = y + row;
        const LONG sy = srcY + static_cast<LONG>((row + 0.5) * srcHeight / height);
        if (ty < 0 || ty >= out.Height() || sy < 0 || sy >= in.Height())
            continue;
        for (int col = 0; col < width; ++col) {
            const LONG tx = x + col;
            const LONG sx = srcX + static_cast<LONG>((col + 0.5) * srcWidth / width);
            if (tx >= 0 && tx < out.Width() && sx >= 0 && sx < in.Width())
                out.Copy(tx, ty, in, sx, sy);
        }
    }
    return TRUE;
}

int SetStretchBltMode(HDC dc, int mode)
{
    CGdiObjects& objects = CGdiObjects::Instance();
    std::lock_guard lock(objects.Lock());
    CDeviceContext* context = objects.FindContext(dc);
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
    return context != nullptr ? context->stretchMode : 0;
}
