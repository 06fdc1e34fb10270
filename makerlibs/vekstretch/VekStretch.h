#pragma once
// VekStretch, the maker's alpha stretch: resamples a picture of 32-bit
// pixels with alpha (blue in the low byte, alpha in the high byte, rows
// top-down, width × 4 bytes each) into another of any size. Colours are
// weighted by their alpha, so transparent pixels lend no colour to the
// opaque ones beside them. The programs link it directly.

#include "platform/base/WinTypes.h"
#include "platform/gdi/Bitmaps.h"

// The library's compression code for 32-bit pixels with alpha; the headers
// carry bit count 24 beside it, as the callers write them.
constexpr DWORD BI_VEK_ALPHA = 0x8004;

// Scales the source rectangle (null: the whole source) onto the
// destination rectangle (null: the whole destination), overwriting the
// destination's pixels there; the parts of the destination rectangle that
// lie outside the destination are left out. The reserved words are 0.
// TRUE without work when a header has a zero width or height or a given
// rectangle is empty. FALSE (ERROR_INVALID_PARAMETER) for a missing
// header or buffer, a header that is not 40 bytes with BI_VEK_ALPHA, a
// negative width, a source image size below width × height × 4, or a
// source rectangle that does not lie within the source.
BOOL VEKStretchAlpha(void* destination, DWORD reserved0, const BITMAPINFOHEADER* destinationHeader,
    const RECT* destinationRect, const void* source, DWORD reserved1, const BITMAPINFOHEADER* sourceHeader,
    const RECT* sourceRect, DWORD reserved2);
