/*
 * Resamples one 32-bit picture into another, working out the two axes separately. VEKStretchAlpha
 * checks both headers through ReadHeader, then the buffers and rectangles, and cuts the
 * destination rectangle to the picture. AxisTaps then lists, for each visible column and row, the
 * source pixels it draws on and their weights. The closing loop multiplies row and column weights,
 * sums the channels scaled by alpha and divides the sums back. Writing starts after the last
 * check, so a refused call leaves the destination as it was.
 */
#include "makerlibs/vekstretch/VekStretch.h"

#include "platform/base/WinError.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

struct CPictureGeometry {
    LONG width { 0 };
    LONG height { 0 };
};

// A header this library takes, and its size. Height counts rows; their
// order is always top-down.
bool ReadHeader(const BITMAPINFOHEADER& header, CPictureGeometry& geometry)
{
    if (header.biSize != sizeof(BITMAPINFOHEADER) || header.biCompression != BI_VEK_ALPHA || header.biWidth < 0)
        return false;
    geometry.width = header.biWidth;
    // INT32_MIN has no positive counterpart in 32 bits, so std::abs would overflow on it; it is
    // read as height 0, an empty picture.
    geometry.height = header.biHeight == INT32_MIN ? 0 : std::abs(header.biHeight);
    // Images stay below 2 GiB, as DIB sections do.
    return static_cast<ULONGLONG>(geometry.width) * static_cast<ULONGLONG>(geometry.height) * 4 < 0x80000000ULL;
}

// One source pixel's share of a target pixel along one axis.
struct CTap {
    LONG index { 0 };
    double weight { 0 };
};

// The taps of each target index in [first, last) of the target span
// [targetStart, targetStart + targetLength), which shows the source span
// [sourceStart, sourceStart + sourceLength). Shrinking averages the source
// area under each target pixel, weighted by overlap; enlarging interpolates
// linearly between the two nearest source pixels, holding the span's edges.
std::vector<std::vector<CTap>> AxisTaps(LONG targetStart, LONG targetLength, LONG first, LONG last,
    LONG sourceStart, LONG sourceLength)
{
    // Source pixels per target pixel: 16 onto 5 gives 3.2, 4 onto 8 gives 0.5. The caller has
    // already turned away empty rectangles, so targetLength is not 0.
    const double scale = static_cast<double>(sourceLength) / targetLength;
    std::vector<std::vector<CTap>> taps(static_cast<size_t>(last - first));
    for (LONG i = first; i < last; ++i) {
        std::vector<CTap>& list = taps[static_cast<size_t>(i - first)];
        // Counted from the start of the whole span, not from `first`, so cutting the target does
        // not shift the mapping.
        const double k = i - targetStart;
        if (sourceLength > targetLength) {
            const double low = k * scale;
            const double high = (k + 1) * scale;
            // At scale 3.2, index 1 covers 3.2 to 6.4 and takes pixels 3, 4, 5 and 6 with weights
            // 0.8, 1, 1 and 0.4. These add up to the scale, not to 1, so the caller must divide by
            // the summed weights. The test against sourceLength stops a `high` that was rounded up
            // from reaching past the span.
            for (auto j = static_cast<LONG>(std::floor(low)); j < high && j < sourceLength; ++j) {
                const double overlap = std::min(high, j + 1.0) - std::max(low, static_cast<double>(j));
                if (overlap > 0)
                    list.push_back({ sourceStart + j, overlap });
            }
        } else {
            // The halves line up pixel centres. For 4 onto 8, index 1 gives x = 0.25, so pixel 0
            // weighs 0.75 and pixel 1 weighs 0.25; index 0 gives -0.25 and both taps clamp to
            // pixel 0. Equal lengths give f = 0 and a single tap, a plain copy.
            const double x = (k + 0.5) * scale - 0.5;
            const double j = std::floor(x);
            const double f = x - j;
            const auto clampIndex = [&](double v) {
                return sourceStart + static_cast<LONG>(std::clamp(v, 0.0, sourceLength - 1.0));
            };
            list.push_back({ clampIndex(j), 1 - f });
            if (f > 0)
                list.push_back({ clampIndex(j + 1), f });
        }
    }
    return taps;
}

BYTE RoundChannel(double v)
{
    return static_cast<BYTE>(std::clamp(std::lround(v), 0L, 255L));
}

} // namespace

BOOL VEKStretchAlpha(void* destination, DWORD, const BITMAPINFOHEADER* destinationHeader,
    const RECT* destinationRect, const void* source, DWORD, const BITMAPINFOHEADER* sourceHeader,
    const RECT* sourceRect, DWORD)
{
    CPictureGeometry target;
    CPictureGeometry picture;
    if (destinationHeader == nullptr || sourceHeader == nullptr || !ReadHeader(*destinationHeader, target)
        || !ReadHeader(*sourceHeader, picture)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Tested before the buffers, so an empty picture may come with a null buffer and still
    // succeed.
    if (target.width == 0 || target.height == 0 || picture.width == 0 || picture.height == 0)
        return TRUE;
    const DWORD sourceBytes = static_cast<DWORD>(picture.width) * static_cast<DWORD>(picture.height) * 4;
    // A biSizeImage of 0 skips the size check. The product in sourceBytes cannot wrap, since
    // ReadHeader keeps it below 2 GiB.
    if (destination == nullptr || source == nullptr
        || (sourceHeader->biSizeImage != 0 && sourceHeader->biSizeImage < sourceBytes)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }

    const RECT to = destinationRect != nullptr ? *destinationRect : RECT { 0, 0, target.width, target.height };
    const RECT from = sourceRect != nullptr ? *sourceRect : RECT { 0, 0, picture.width, picture.height };
    if (to.right <= to.left || to.bottom <= to.top || from.right <= from.left || from.bottom <= from.top)
        return TRUE;
    if (from.left < 0 || from.top < 0 || from.right > picture.width || from.bottom > picture.height) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The extent of a rectangle can exceed a LONG, for example from -2000000000 to 2000000000, so
    // it is taken in 64 bits and capped.
    const LONG toWidth = static_cast<LONG>(std::min<LONGLONG>(LONGLONG { to.right } - to.left, INT32_MAX));
    const LONG toHeight = static_cast<LONG>(std::min<LONGLONG>(LONGLONG { to.bottom } - to.top, INT32_MAX));
    const LONG left = std::max<LONG>(to.left, 0);
    const LONG top = std::max<LONG>(to.top, 0);
    const LONG right = static_cast<LONG>(std::min<LONGLONG>(LONGLONG { to.left } + toWidth, target.width));
    const LONG bottom = static_cast<LONG>(std::min<LONGLONG>(LONGLONG { to.top } + toHeight, target.height));
    if (right <= left || bottom <= top)
        return TRUE;

    const auto columns = AxisTaps(to.left, toWidth, left, right, from.left, from.right - from.left);
    const auto rows = AxisTaps(to.top, toHeight, top, bottom, from.top, from.bottom - from.top);
    const auto* in = static_cast<const DWORD*>(source);
    auto* out = static_cast<DWORD*>(destination);
    for (LONG y = top; y < bottom; ++y) {
        DWORD* line = out + static_cast<size_t>(y) * static_cast<size_t>(target.width);
        for (LONG x = left; x < right; ++x) {
            double weights = 0;
            double alpha = 0;
            double red = 0;
            double green = 0;
            double blue = 0;
            for (const CTap& row : rows[static_cast<size_t>(y - top)]) {
                const DWORD* sourceLine = in + static_cast<size_t>(row.index) * static_cast<size_t>(picture.width);
                for (const CTap& column : columns[static_cast<size_t>(x - left)]) {
                    const DWORD pixel = sourceLine[column.index];
                    const double w = row.weight * column.weight;
                    // Opaque red and a transparent pixel at equal weight give alpha 255 / 2,
                    // rounded to 128, while red stays 255 * 255 / 255 = 255.
                    const double wa = w * (pixel >> 24);
                    weights += w;
                    alpha += wa;
                    red += wa * ((pixel >> 16) & 0xFF);
                    green += wa * ((pixel >> 8) & 0xFF);
                    blue += wa * (pixel & 0xFF);
                }
            }
            DWORD result = 0;
            // With no alpha at all the colour divisions would be by zero; the pixel becomes 0,
            // even if the source held a colour under zero alpha.
            if (alpha > 0) {
                result = static_cast<DWORD>(RoundChannel(alpha / weights)) << 24
                    | static_cast<DWORD>(RoundChannel(red / alpha)) << 16
                    | static_cast<DWORD>(RoundChannel(green / alpha)) << 8 | RoundChannel(blue / alpha);
            }
            line[x] = result;
        }
    }
    return TRUE;
}
