#pragma once
// Drawing text: the text state of a device context and DrawTextW.
//
// A context starts with black text on an opaque white background in
// MM_TEXT (one logical unit a pixel, y downwards), which is the only map
// mode offered. Text is shaped and drawn with the selected font (Fonts.h);
// characters the font lacks draw nothing. Coverage is blended into the
// colour bytes of 24- and 32-bit DIBs; the fourth byte of a 32-bit pixel
// is left as it is. NONANTIALIASED_QUALITY draws whole pixels; every other
// quality draws grey antialiased coverage.

#include "platform/base/WinTypes.h"

constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;
constexpr int MM_TEXT = 1;
constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;

constexpr UINT DT_TOP = 0x0000;
constexpr UINT DT_LEFT = 0x0000;
constexpr UINT DT_CENTER = 0x0001;
constexpr UINT DT_RIGHT = 0x0002;
constexpr UINT DT_VCENTER = 0x0004;
constexpr UINT DT_BOTTOM = 0x0008;
constexpr UINT DT_SINGLELINE = 0x0020;
constexpr UINT DT_NOCLIP = 0x0100;
constexpr UINT DT_NOPREFIX = 0x0800;

// Each returns the previous value; CLR_INVALID (colours) or 0 (modes) for
// an unknown context or a mode not offered.
COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF SetBkColor(HDC dc, COLORREF color);
int SetBkMode(HDC dc, int mode);
int SetMapMode(HDC dc, int mode);

// Draws the text (count -1: up to its terminator) in the rectangle: one
// line per "\r\n", "\r" or "\n" unless DT_SINGLELINE; each line aligned
// left, centred or right; DT_VCENTER and DT_BOTTOM place a single line.
// Clipped to the rectangle unless DT_NOCLIP. Without DT_NOPREFIX "&x"
// draws x underlined and "&&" draws "&". In OPAQUE mode each line's box is
// filled with the background colour first. Returns the height of the text
// (with DT_VCENTER or DT_BOTTOM, from the rectangle's top to the text's
// bottom); 0 with ERROR_INVALID_PARAMETER for an unknown context, a null
// text or rectangle, or a flag not listed above.
int DrawTextW(HDC dc, LPCWSTR text, int count, RECT* rect, UINT format);
