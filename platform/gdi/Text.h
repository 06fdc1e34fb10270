#pragma once
// Drawing text: the text state of a device context and DrawTextW.
//
// A context starts with black text on an opaque white background. Text is
// laid out in device pixels (fonts are sized in pixels in every map mode)
// and shaped and drawn with the selected font (Fonts.h);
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
constexpr UINT DT_WORDBREAK = 0x0010;
constexpr UINT DT_SINGLELINE = 0x0020;
constexpr UINT DT_EXPANDTABS = 0x0040;
constexpr UINT DT_NOCLIP = 0x0100;
constexpr UINT DT_CALCRECT = 0x0400;
constexpr UINT DT_NOPREFIX = 0x0800;
constexpr UINT DT_EDITCONTROL = 0x2000;
constexpr UINT DT_END_ELLIPSIS = 0x8000;
constexpr UINT DT_HIDEPREFIX = 0x00100000;

constexpr UINT TA_LEFT = 0;
constexpr UINT TA_TOP = 0;
constexpr UINT TA_RIGHT = 2;
constexpr UINT TA_CENTER = 6;
constexpr UINT TA_BOTTOM = 8;
constexpr UINT TA_BASELINE = 24;

constexpr UINT ETO_OPAQUE = 0x0002;
constexpr UINT ETO_CLIPPED = 0x0004;

// Each returns the previous value; CLR_INVALID (colours) or 0 (modes) for
// an unknown context or a mode not offered.
COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF SetBkColor(HDC dc, COLORREF color);
int SetBkMode(HDC dc, int mode);
COLORREF GetTextColor(HDC dc);
COLORREF GetBkColor(HDC dc);
int GetBkMode(HDC dc);
// TA_LEFT, TA_CENTER or TA_RIGHT with TA_TOP, TA_BASELINE or TA_BOTTOM:
// which point of the text TextOutW's (x, y) names. GDI_ERROR for an unknown
// context.
constexpr UINT GDI_ERROR = 0xFFFFFFFF;
UINT SetTextAlign(HDC dc, UINT align);
UINT GetTextAlign(HDC dc);

// Draws the text (count -1: up to its terminator) in the rectangle: one
// line per "\r\n", "\r" or "\n" unless DT_SINGLELINE; DT_WORDBREAK also
// breaks lines after spaces so that they fit the rectangle's width (a word
// wider than it stays whole); each line aligned left, centred or right;
// DT_VCENTER and DT_BOTTOM place a single line. DT_END_ELLIPSIS cuts a line
// that does not fit and ends it with "...". DT_EXPANDTABS takes tabs to
// stops 8 average characters apart. Clipped to the rectangle unless
// DT_NOCLIP. Without DT_NOPREFIX "&x" draws x underlined (DT_HIDEPREFIX:
// not underlined) and "&&" draws "&". In OPAQUE mode each line's box is
// filled with the background colour first. DT_CALCRECT draws nothing and
// sets the rectangle's right and bottom to the text's extent (a
// DT_SINGLELINE or unbroken text its widest line, a broken one the width it
// was given). Returns the height of the text (with DT_VCENTER or DT_BOTTOM,
// from the rectangle's top to the text's bottom); 0 with
// ERROR_INVALID_PARAMETER for an unknown context, a null text or rectangle,
// or a flag not listed above (DT_EDITCONTROL is taken and changes nothing).
int DrawTextW(HDC dc, LPCWSTR text, int count, RECT* rect, UINT format);

// One line at (x, y) as the text alignment places it, with the context's
// colours and background mode; no prefixes.
BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int count);
// As TextOutW; ETO_OPAQUE fills the rectangle with the background colour
// first, ETO_CLIPPED clips to it; `dx` (optional) gives each character's
// advance.
BOOL ExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT count, const int* dx);
// The width of the line and the font's cell height.
BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, SIZE* size);
struct TEXTMETRICW;
BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* metrics);
// The face name of the selected font, cut to `count` units with its
// terminator; the length copied.
int GetTextFaceW(HDC dc, int count, LPWSTR name);
