#pragma once
// The colour-scheme tint: built-in colours and bitmaps are shifted by the
// difference between the skin's colour 15 and the scheme's reference
// colour, so that they match the skin the process applied. Until
// SetColourScheme has run the offsets are 0 and nothing changes.

#include "platform/base/WinTypes.h"

// The scheme last given to SetColourScheme; -1 until then.
extern int g_nColourScheme;
// The tint offsets of red, green and blue.
extern int g_nTintR;
extern int g_nTintG;
extern int g_nTintB;

// The skin's colour `id`; 0 when the process has no skin (or the skin lacks
// the colour).
COLORREF GetSkinColor(UINT id);
// Scheme 0 is referenced to 0x494949 (dark), scheme 1 (Lumen) to 0xE4E5E3;
// any other to the skin colour itself, which tints nothing.
void SetColourScheme(int scheme);
// Black stays black; every other colour (white too) is moved by the
// offsets, each channel held to 0..255. The high byte of the result is 0.
COLORREF TintColor(COLORREF color);
// A 0x00RRGGBB pixel (blue in the low byte, as in a 32-bit DIB); exactly
// 0 and 0x00FFFFFF stay. An alpha byte is dropped.
DWORD TintPixel(DWORD pixel);
// Tints a 32- or 16-bit (5-6-5) bitmap in place and returns the handle to
// use from then on. A bitmap that is not a DIB section is first copied into
// a new 32-bit one, and the given one deleted; a 16-bit one is then tinted
// as 32 bits. Another depth, or a copy that cannot be made, comes back as
// it was.
HBITMAP TintBitmap(HBITMAP bitmap);
