#pragma once
// Solid brushes, the system colours and filling rectangles with them.
//
// A brush is a GDI object: CreateSolidBrush makes one, DeleteObject frees
// it. The system colour brushes (GetSysColorBrush) belong to the layer and
// outlive DeleteObject, as on Windows; FillRect also takes the older form
// (HBRUSH)(COLOR_x + 1). The colours are those of the classic desktop
// scheme; headless there is no theme to follow.

#include "platform/base/WinTypes.h"

constexpr int COLOR_SCROLLBAR = 0;
constexpr int COLOR_BACKGROUND = 1;
constexpr int COLOR_DESKTOP = COLOR_BACKGROUND;
constexpr int COLOR_ACTIVECAPTION = 2;
constexpr int COLOR_INACTIVECAPTION = 3;
constexpr int COLOR_MENU = 4;
constexpr int COLOR_WINDOW = 5;
constexpr int COLOR_WINDOWFRAME = 6;
constexpr int COLOR_MENUTEXT = 7;
constexpr int COLOR_WINDOWTEXT = 8;
constexpr int COLOR_CAPTIONTEXT = 9;
constexpr int COLOR_ACTIVEBORDER = 10;
constexpr int COLOR_INACTIVEBORDER = 11;
constexpr int COLOR_APPWORKSPACE = 12;
constexpr int COLOR_HIGHLIGHT = 13;
constexpr int COLOR_HIGHLIGHTTEXT = 14;
constexpr int COLOR_BTNFACE = 15;
constexpr int COLOR_3DFACE = COLOR_BTNFACE;
constexpr int COLOR_BTNSHADOW = 16;
constexpr int COLOR_3DSHADOW = COLOR_BTNSHADOW;
constexpr int COLOR_GRAYTEXT = 17;
constexpr int COLOR_BTNTEXT = 18;
constexpr int COLOR_INACTIVECAPTIONTEXT = 19;
constexpr int COLOR_BTNHIGHLIGHT = 20;
constexpr int COLOR_3DHIGHLIGHT = COLOR_BTNHIGHLIGHT;
constexpr int COLOR_3DDKSHADOW = 21;
constexpr int COLOR_3DLIGHT = 22;
constexpr int COLOR_INFOTEXT = 23;
constexpr int COLOR_INFOBK = 24;
constexpr int COLOR_HOTLIGHT = 26;
constexpr int COLOR_GRADIENTACTIVECAPTION = 27;
constexpr int COLOR_GRADIENTINACTIVECAPTION = 28;
constexpr int COLOR_MENUHILIGHT = 29;
constexpr int COLOR_MENUBAR = 30;

// 0 for an index that names no colour.
COLORREF GetSysColor(int index);
// The layer's own brush of that colour; null for an index without one.
HBRUSH GetSysColorBrush(int index);

// The colour's low three bytes count (0x00bbggrr); null only when the
// object table cannot take another.
HBRUSH CreateSolidBrush(COLORREF color);

// Fills `rect` (the right and bottom edges excluded) in the context's
// bitmap, clipped to it. A context without a surface (a window's, headless)
// takes the fill and shows nothing. FALSE with ERROR_INVALID_PARAMETER for
// an unknown context or brush or a null rectangle.
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
