/*
 * Copies a block of a caller's 32-bit top-down picture onto a context's surface, with no source
 * context involved. The arguments are checked, the block is cut to the picture, and the spans the
 * raster hands back decide which pixels are written.
 */
#include "platform/gdi/Bitmaps.h"

#include "platform/base/WinError.h"
#include "platform/gdi/Raster.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

int SetDIBitsToDevice(HDC dc, int x, int y, DWORD width, DWORD height, int srcX, int srcY, UINT startScan, UINT lines,
    const void* bits, const BITMAPINFO* info, UINT usage)
{
    // The whole picture must come in one call: with biHeight -480, lines has to be 480 and
    // startScan 0.
    if (bits == nullptr || info == nullptr || usage != DIB_RGB_COLORS || !IsSupportedDib(info->bmiHeader)
        || info->bmiHeader.biBitCount != 32 || info->bmiHeader.biCompression != BI_RGB
        || info->bmiHeader.biHeight >= 0 || startScan != 0
        || static_cast<LONG>(lines) != -info->bmiHeader.biHeight || srcX < 0 || srcY < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const BITMAPINFOHEADER& header = info->bmiHeader;
    const LONG pictureWidth = header.biWidth;
    const LONG pictureHeight = -header.biHeight;
    // Capping at INT32_MAX before the cast keeps a huge DWORD from turning negative. A picture 100
    // wide read from srcX 90 leaves at most 10 columns; srcX 120 leaves -20, which ends the call
    // below.
    const LONG across = std::min<LONG>(static_cast<LONG>(std::min<DWORD>(width, INT32_MAX)), pictureWidth - srcX);
    const LONG down = std::min<LONG>(static_cast<LONG>(std::min<DWORD>(height, INT32_MAX)), pictureHeight - srcY);
    const DWORD pitch = DibRowPitch(pictureWidth, 32);
    const BYTE* source = static_cast<const BYTE*>(bits);
    return WithContext(dc, 0, [&](CGdiObjects&, CDeviceContext& context, CRaster* raster) {
        if (raster == nullptr || across <= 0 || down <= 0)
            return static_cast<int>(lines);
        const POINT at = ToDevice(context, POINT { x, y });
        // Only the corner is mapped; the size stays in device pixels, so the picture is not
        // scaled.
        const RECT to { at.x, at.y, at.x + across, at.y + down };
        const CPixels& pixels = raster->Pixels();
        const POINT origin = raster->Origin();
        raster->ForEachSpan(to, [&](LONG row, LONG first, LONG past) {
            // A span may start inside the block, so one beginning 5 pixels right of to.left reads
            // from column srcX + 5.
            const BYTE* from = source + static_cast<size_t>(srcY + row - to.top) * pitch
                + static_cast<size_t>(srcX + first - to.left) * 4;
            if (pixels.Bits() == 32) {
                // The fourth byte of a surface's pixel is 0.
                BYTE* into = pixels.At(first + origin.x, row + origin.y);
                for (LONG n = 0; n < past - first; ++n) {
                    uint32_t pixel;
                    std::memcpy(&pixel, from + n * 4, 4);
                    pixel &= 0x00FFFFFFu;
                    std::memcpy(into + n * 4, &pixel, 4);
                }
                return;
            }
            for (LONG column = first; column < past; ++column, from += 4)
                pixels.Put(column + origin.x, row + origin.y, RGB(from[2], from[1], from[0]));
        });
        return static_cast<int>(lines);
    });
}
