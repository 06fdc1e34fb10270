#pragma once
// Device contexts and copying between bitmaps. A memory context draws into
// the bitmap selected into it. Window and screen contexts have no surface
// in the headless display yet: what is drawn into them goes nowhere.
// Compatible bitmaps are 32-bit top-down DIB sections.

#include "platform/gdi/Bitmaps.h"
#include "platform/gdi/Brushes.h"

constexpr DWORD SRCCOPY = 0x00CC0020;
constexpr int BLACKONWHITE = 1;
constexpr int WHITEONBLACK = 2;
constexpr int COLORONCOLOR = 3;
constexpr int HALFTONE = 4;
constexpr DWORD CBM_INIT = 0x4;
inline HGDIOBJ const HGDI_ERROR = reinterpret_cast<HGDIOBJ>(static_cast<intptr_t>(-1));

HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);
HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);

// Selects a bitmap into a memory context; returns the one it replaces
// (null for none), or HGDI_ERROR for a bitmap already in another context.
// Selects a font into any context and returns the one it replaces (a new
// context has the stock font).
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);

HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
// A compatible bitmap of the header's size; with CBM_INIT its pixels come
// from `bits` as `info` describes them (24 or 32 bits, either way up).
HBITMAP CreateDIBitmap(HDC dc, const BITMAPINFOHEADER* header, DWORD init, const void* bits, const BITMAPINFO* info,
    UINT usage);

// SRCCOPY only. The rectangles are clipped to both bitmaps.
BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, DWORD rop);
// HALFTONE averages the source area each target pixel covers; the other
// modes take the nearest source pixel. Mirroring (negative sizes) is not
// offered.
BOOL StretchBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth,
    int srcHeight, DWORD rop);
int SetStretchBltMode(HDC dc, int mode);
int GetStretchBltMode(HDC dc);
