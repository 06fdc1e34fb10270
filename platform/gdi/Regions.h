#pragma once
// Rectangle regions and clipping. A region is an area made of rectangles
// (Region.h), kept as a GDI object. A context's clipping is in device
// coordinates: SelectClipRgn copies the region in (null takes the clipping
// away), IntersectClipRect and ExcludeClipRect narrow it with logical
// rectangles. A window's context is further held to what is visible of the
// window, which no clipping call widens.

#include "platform/base/WinTypes.h"

constexpr int ERROR = 0;
constexpr int NULLREGION = 1;
constexpr int SIMPLEREGION = 2;
constexpr int COMPLEXREGION = 3;
constexpr int RGN_ERROR = ERROR;

constexpr int RGN_AND = 1;
constexpr int RGN_OR = 2;
constexpr int RGN_XOR = 3;
constexpr int RGN_DIFF = 4;
constexpr int RGN_COPY = 5;

HRGN CreateRectRgn(int left, int top, int right, int bottom);
HRGN CreateRectRgnIndirect(const RECT* rect);
BOOL SetRectRgn(HRGN region, int left, int top, int right, int bottom);
// `target` becomes `a` combined with `b` (RGN_COPY: `a`); the answer is the
// kind of region made, ERROR for an unknown region or mode.
int CombineRgn(HRGN target, HRGN a, HRGN b, int mode);
int OffsetRgn(HRGN region, int dx, int dy);
int GetRgnBox(HRGN region, RECT* box);
BOOL PtInRegion(HRGN region, int x, int y);
BOOL EqualRgn(HRGN a, HRGN b);
BOOL FillRgn(HDC dc, HRGN region, HBRUSH brush);

int SelectClipRgn(HDC dc, HRGN region);
// RGN_AND, RGN_OR, RGN_XOR, RGN_DIFF with the present clipping (none counts
// as everything), or RGN_COPY.
int ExtSelectClipRgn(HDC dc, HRGN region, int mode);
int IntersectClipRect(HDC dc, int left, int top, int right, int bottom);
int ExcludeClipRect(HDC dc, int left, int top, int right, int bottom);
// The smallest logical rectangle around what the context may draw into.
int GetClipBox(HDC dc, RECT* box);
// 1 and a copy of the clipping into `region`, 0 for none, -1 on error.
int GetClipRgn(HDC dc, HRGN region);
