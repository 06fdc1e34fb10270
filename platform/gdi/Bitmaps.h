#pragma once
// Device-independent bitmaps: the BITMAPINFOHEADER layout the programs
// write and read byte for byte, packed DIBs (the header followed by the
// pixels in one block) and DIB sections (bitmap objects that own their
// pixels, named by an HBITMAP). Uncompressed 24- and 32-bit pixels, and
// 16-bit 5-6-5 ones (BI_BITFIELDS with the masks 0xF800, 0x07E0, 0x001F
// after the header).

#include "platform/base/WinTypes.h"

#include <cstddef>

constexpr DWORD BI_RGB = 0;
constexpr DWORD BI_BITFIELDS = 3;
constexpr UINT DIB_RGB_COLORS = 0;

struct RGBQUAD {
    BYTE rgbBlue { 0 };
    BYTE rgbGreen { 0 };
    BYTE rgbRed { 0 };
    BYTE rgbReserved { 0 };
};
static_assert(sizeof(RGBQUAD) == 4);

// A negative biHeight means the rows run top-down.
struct BITMAPINFOHEADER {
    DWORD biSize { sizeof(BITMAPINFOHEADER) };
    LONG biWidth { 0 };
    LONG biHeight { 0 };
    WORD biPlanes { 1 };
    WORD biBitCount { 0 };
    DWORD biCompression { BI_RGB };
    DWORD biSizeImage { 0 };
    LONG biXPelsPerMeter { 0 };
    LONG biYPelsPerMeter { 0 };
    DWORD biClrUsed { 0 };
    DWORD biClrImportant { 0 };
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);
static_assert(offsetof(BITMAPINFOHEADER, biBitCount) == 14 && offsetof(BITMAPINFOHEADER, biSizeImage) == 20);

struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};

// What GetObject reports for a bitmap.
struct BITMAP {
    LONG bmType { 0 };
    LONG bmWidth { 0 };
    LONG bmHeight { 0 };
    LONG bmWidthBytes { 0 };
    WORD bmPlanes { 1 };
    WORD bmBitsPixel { 0 };
    LPVOID bmBits { nullptr };
};

// Bytes of one row: rows are padded to whole 32-bit words.
constexpr DWORD DibRowPitch(LONG width, WORD bitCount)
{
    return static_cast<DWORD>(((static_cast<ULONGLONG>(width) * bitCount + 31) / 32) * 4);
}

// True for a header this layer can hold pixels for: 40 bytes, one plane,
// BI_RGB with 24 or 32 bits or BI_BITFIELDS with 16, a positive width and a
// non-zero height, and an image below 2 GiB.
bool IsSupportedDib(const BITMAPINFOHEADER& header);
// Pitch × |height| of a supported header, else 0.
DWORD DibImageSize(const BITMAPINFOHEADER& header);

// Packed DIBs: the pixels follow the header (no colour table at 24 and 32
// bits). The row helper counts rows from the top of the picture whatever
// the stored order.
BYTE* PackedDibBits(BITMAPINFOHEADER* header);
const BYTE* PackedDibBits(const BITMAPINFOHEADER* header);
const BYTE* DibScanLine(const BITMAPINFOHEADER& header, const BYTE* bits, LONG rowFromTop);

// A bitmap with pixels of its own (zeroed), which `*bits` then points to.
// Null, with ERROR_INVALID_PARAMETER, for an unsupported header or a
// section handle (only memory the bitmap owns is offered).
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset);
// Frees the bitmap and its pixels, the brush (Brushes.h; a system colour
// brush stays) or the font (Fonts.h; a context that has it selected keeps
// drawing with it until it selects another); FALSE for a handle that is not
// (or no longer) an object.
BOOL DeleteObject(HGDIOBJ object);
// A device-dependent bitmap of `bits` bits a pixel (1 or 32; one plane):
// kept as a 32-bit section, a 1-bit one as black (0) and white (1) pixels,
// its rows of `bits` padded to 16 bits as such bitmaps are. Null bits: all
// black.
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);
// With a null buffer: the size of the description; else fills a BITMAP
// (a bitmap), a LOGPEN (a pen), a LOGBRUSH (a brush) or a LOGFONTW (a
// font, as it was made) when `size` holds one.
// 0 for an unknown handle or a short buffer.
int GetObjectW(HGDIOBJ object, int size, LPVOID buffer);

// Draws 32-bit BI_RGB top-down pixels (`info` with a negative height) into
// the context: `width` x `height` of them from (`srcX`, `srcY`) of the
// picture, counted from its top, with their top-left at the logical point
// (`x`, `y`) and one pixel a device pixel, within the context's clipping.
// Only whole pictures (`startScan` 0, `lines` its height) are taken. The
// answer is the lines given, or 0 with ERROR_INVALID_PARAMETER for
// anything else (and ERROR_INVALID_HANDLE for an unknown context). How
// decoded video goes into a window at the speed of a row copy.
int SetDIBitsToDevice(HDC dc, int x, int y, DWORD width, DWORD height, int srcX, int srcY, UINT startScan, UINT lines,
    const void* bits, const BITMAPINFO* info, UINT usage);
