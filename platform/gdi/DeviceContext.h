#pragma once
// Device contexts and copying between bitmaps. A memory context draws into
// the bitmap selected into it; a window's context (GetDC, BeginPaint: the
// window layer) draws into its top-level window's surface; the screen's
// context draws nowhere and has nothing to read. Compatible bitmaps are
// 32-bit top-down DIB sections.

#include "platform/gdi/Bitmaps.h"
#include "platform/gdi/Brushes.h"

constexpr DWORD SRCCOPY = 0x00CC0020;
constexpr int BLACKONWHITE = 1;
constexpr int WHITEONBLACK = 2;
constexpr int COLORONCOLOR = 3;
constexpr int HALFTONE = 4;
constexpr DWORD CBM_INIT = 0x4;
inline HGDIOBJ const HGDI_ERROR = reinterpret_cast<HGDIOBJ>(static_cast<intptr_t>(-1));

// The screen's context for the driver "DISPLAY" (freed with DeleteDC); null
// for any other.
HDC CreateDCW(LPCWSTR driver, LPCWSTR device, LPCWSTR output, const void* mode);
HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);

// Selects a bitmap into a memory context; returns the one it replaces
// (null for none), or HGDI_ERROR for a bitmap already in another context.
// Selects a font, pen or brush into any context and returns the one it
// replaces (a new context has the stock font, BLACK_PEN and WHITE_BRUSH);
// a region becomes the clipping (SelectClipRgn) and the kind of region is
// returned.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);

// The state SaveDC keeps: the selected font, pen and brush, colours, modes,
// map mode and origins, the current position and the clipping. RestoreDC
// takes a level SaveDC returned, or -1 for the last; the levels above it go.
int SaveDC(HDC dc);
BOOL RestoreDC(HDC dc, int saved);

// Map modes: MM_TEXT (a unit a pixel, y downwards) and MM_LOMETRIC (a unit
// 0.1 mm, y upwards, at the display's size from GetDeviceCaps). Logical
// points map to device ones as (p - window origin) x scale + viewport
// origin, rounded to the nearest pixel. Fonts are sized in pixels in every
// mode. SetMapMode answers the previous mode, 0 for a mode not offered.
constexpr int MM_LOMETRIC = 2;
int SetMapMode(HDC dc, int mode);
int GetMapMode(HDC dc);
BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* previous);
BOOL SetWindowOrgEx(HDC dc, int x, int y, POINT* previous);
BOOL LPtoDP(HDC dc, POINT* points, int count);
BOOL DPtoLP(HDC dc, POINT* points, int count);

constexpr int TECHNOLOGY = 2;
constexpr int HORZSIZE = 4;
constexpr int VERTSIZE = 6;
constexpr int HORZRES = 8;
constexpr int VERTRES = 10;
constexpr int BITSPIXEL = 12;
constexpr int PLANES = 14;
constexpr int NUMCOLORS = 24;
constexpr int RASTERCAPS = 38;
constexpr int LOGPIXELSX = 88;
constexpr int LOGPIXELSY = 90;
constexpr int SIZEPALETTE = 104;
constexpr int DT_RASDISPLAY = 1;
constexpr int RC_BITBLT = 0x0001;
constexpr int RC_DI_BITMAP = 0x0080;
constexpr int RC_STRETCHBLT = 0x0800;
// The display's figures (WindowSurface.h) for every context: HORZSIZE and
// VERTSIZE in millimetres from its pixels and dots per inch.
int GetDeviceCaps(HDC dc, int index);

HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
// A compatible bitmap of the header's size; with CBM_INIT its pixels come
// from `bits` as `info` describes them (24 or 32 bits, either way up).
HBITMAP CreateDIBitmap(HDC dc, const BITMAPINFOHEADER* header, DWORD init, const void* bits, const BITMAPINFO* info,
    UINT usage);

// SRCCOPY only. The rectangles are clipped to both bitmaps and to the
// target's clipping; a window's context reads its surface.
BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, DWORD rop);
// HALFTONE averages the source area each target pixel covers; the other
// modes take the nearest source pixel. Mirroring (negative sizes) is not
// offered.
BOOL StretchBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth,
    int srcHeight, DWORD rop);
int SetStretchBltMode(HDC dc, int mode);
int GetStretchBltMode(HDC dc);
