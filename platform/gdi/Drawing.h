#pragma once
// Pens, stock objects and the drawing calls the controls paint with: lines,
// rectangles, frames, 3-D edges, the focus frame, pattern fills and single
// pixels. Coordinates are logical (see SetMapMode, DeviceContext.h); every
// call draws only inside the context's clipping (Regions.h) and, for a
// window's context, inside the part of the window that is visible.
//
// A context starts with BLACK_PEN and WHITE_BRUSH selected. Lines leave out
// their last point, as GDI draws them; rectangles leave out their right
// and bottom edges.

#include "platform/gdi/Brushes.h"

struct HPEN__;
using HPEN = HPEN__*;

constexpr UINT PS_SOLID = 0;
constexpr UINT PS_DASH = 1;
constexpr UINT PS_DOT = 2;
constexpr UINT PS_DASHDOT = 3;
constexpr UINT PS_DASHDOTDOT = 4;
constexpr UINT PS_NULL = 5;
constexpr UINT PS_INSIDEFRAME = 6;

struct LOGPEN {
    UINT lopnStyle { PS_SOLID };
    POINT lopnWidth {}; // x only
    COLORREF lopnColor { 0 };
};

constexpr UINT BS_SOLID = 0;
constexpr UINT BS_NULL = 1;
constexpr UINT BS_HOLLOW = BS_NULL;

struct LOGBRUSH {
    UINT lbStyle { BS_SOLID };
    COLORREF lbColor { 0 };
    ULONG_PTR lbHatch { 0 };
};

constexpr int WHITE_BRUSH = 0;
constexpr int LTGRAY_BRUSH = 1;
constexpr int GRAY_BRUSH = 2;
constexpr int DKGRAY_BRUSH = 3;
constexpr int BLACK_BRUSH = 4;
constexpr int NULL_BRUSH = 5;
constexpr int HOLLOW_BRUSH = NULL_BRUSH;
constexpr int WHITE_PEN = 6;
constexpr int BLACK_PEN = 7;
constexpr int NULL_PEN = 8;
constexpr int OEM_FIXED_FONT = 10;
constexpr int ANSI_FIXED_FONT = 11;
constexpr int ANSI_VAR_FONT = 12;
constexpr int SYSTEM_FONT = 13;
constexpr int DEVICE_DEFAULT_FONT = 14;
constexpr int SYSTEM_FIXED_FONT = 16;
constexpr int DEFAULT_GUI_FONT = 17;

// The layer's own objects; DeleteObject leaves them. Null for an index that
// names none.
HGDIOBJ GetStockObject(int index);

// A width of 0 (or 1) is one pixel; wider pens draw solid whatever their
// style, as on Windows. Null for a style not listed above.
HPEN CreatePen(int style, int width, COLORREF color);
HPEN CreatePenIndirect(const LOGPEN* pen);

BOOL MoveToEx(HDC dc, int x, int y, POINT* previous);
BOOL GetCurrentPositionEx(HDC dc, POINT* position);
// From the current position to (x, y), which becomes the current position.
BOOL LineTo(HDC dc, int x, int y);
BOOL Polyline(HDC dc, const POINT* points, int count);
// Outlined with the pen, filled with the brush.
BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);
// A one-pixel frame of the brush's colour.
int FrameRect(HDC dc, const RECT* rect, HBRUSH brush);
// Inverts every pixel of the rectangle.
BOOL InvertRect(HDC dc, const RECT* rect);

constexpr UINT BDR_RAISEDOUTER = 0x0001;
constexpr UINT BDR_SUNKENOUTER = 0x0002;
constexpr UINT BDR_RAISEDINNER = 0x0004;
constexpr UINT BDR_SUNKENINNER = 0x0008;
constexpr UINT BDR_OUTER = 0x0003;
constexpr UINT BDR_INNER = 0x000C;
constexpr UINT EDGE_RAISED = BDR_RAISEDOUTER | BDR_RAISEDINNER;
constexpr UINT EDGE_SUNKEN = BDR_SUNKENOUTER | BDR_SUNKENINNER;
constexpr UINT EDGE_ETCHED = BDR_SUNKENOUTER | BDR_RAISEDINNER;
constexpr UINT EDGE_BUMP = BDR_RAISEDOUTER | BDR_SUNKENINNER;
constexpr UINT BF_LEFT = 0x0001;
constexpr UINT BF_TOP = 0x0002;
constexpr UINT BF_RIGHT = 0x0004;
constexpr UINT BF_BOTTOM = 0x0008;
constexpr UINT BF_TOPLEFT = BF_TOP | BF_LEFT;
constexpr UINT BF_BOTTOMRIGHT = BF_BOTTOM | BF_RIGHT;
constexpr UINT BF_RECT = BF_LEFT | BF_TOP | BF_RIGHT | BF_BOTTOM;
constexpr UINT BF_MIDDLE = 0x0800;
constexpr UINT BF_SOFT = 0x1000;
constexpr UINT BF_ADJUST = 0x2000;
constexpr UINT BF_FLAT = 0x4000;
constexpr UINT BF_MONO = 0x8000;

// The classic 3-D edges in the system colours: each of the outer and inner
// borders is one pixel. BF_MIDDLE fills the inside with the button face,
// BF_ADJUST gives back the rectangle inside the borders.
BOOL DrawEdge(HDC dc, RECT* rect, UINT edge, UINT flags);
// The dotted frame of the focused control: every other pixel of the
// rectangle's edge inverted, so drawing it twice takes it away.
BOOL DrawFocusRect(HDC dc, const RECT* rect);

constexpr DWORD PATCOPY = 0x00F00021;
constexpr DWORD PATINVERT = 0x005A0049;
constexpr DWORD DSTINVERT = 0x00550009;
constexpr DWORD BLACKNESS = 0x00000042;
constexpr DWORD WHITENESS = 0x00FF0062;
// The selected brush (PATCOPY, PATINVERT), the inverse of what is there, or
// black or white; a negative width or height counts leftwards or upwards.
BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop);

// Both give the colour as drawn (a 16-bit pixel keeps 5 or 6 bits of each
// part); CLR_INVALID outside the clipping or without pixels to read.
COLORREF SetPixel(HDC dc, int x, int y, COLORREF color);
COLORREF GetPixel(HDC dc, int x, int y);
