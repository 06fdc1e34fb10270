/*
 * Fills in a bitmap header and has CreateDIBSection allocate the pixels, which stay valid until
 * the bitmap is deleted.
 */
#pragma once
// A top-down DIB section for tests: 24 or 32 bits, or 16 bits as 5-6-5.

#include "platform/gdi/Bitmaps.h"

inline HBITMAP CreateTestSection(int width, int height, int bitsPerPixel, void** bits)
{
    // BITMAPINFO has room for one colour entry, but BI_BITFIELDS needs three masks directly behind
    // the header.
    struct {
        BITMAPINFOHEADER header;
        DWORD masks[3];
    } info {};
    info.header.biWidth = width;
    info.header.biHeight = -height;
    info.header.biBitCount = static_cast<WORD>(bitsPerPixel);
    if (bitsPerPixel == 16) {
        info.header.biCompression = BI_BITFIELDS;
        info.masks[0] = 0xF800;
        info.masks[1] = 0x07E0;
        info.masks[2] = 0x001F;
    }
    return CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, bits, nullptr, 0);
}
