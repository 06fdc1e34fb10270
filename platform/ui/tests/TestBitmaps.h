#pragma once
// Pictures for the image tests: 32-bit top-down bitmaps whose every pixel
// a function gives (0xAARRGGBB).

#include "platform/gdi/Bitmaps.h"

#include <cstdint>

template <class F>
HBITMAP MakeBitmap(int cx, int cy, F colour)
{
    BITMAPINFO info {};
    info.bmiHeader.biWidth = cx;
    info.bmiHeader.biHeight = -cy;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    const HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    auto* p = static_cast<std::uint32_t*>(bits);
    for (int y = 0; y < cy; ++y)
        for (int x = 0; x < cx; ++x)
            p[y * cx + x] = colour(x, y);
    return bitmap;
}

inline HBITMAP SolidBitmap(int cx, int cy, std::uint32_t colour)
{
    return MakeBitmap(cx, cy, [colour](int, int) { return colour; });
}
