#pragma once
// The rectangle calls on RECT, as plain functions so that every layer (the
// GDI layer below the windows too) can use them. A rectangle excludes its
// right and bottom edges: it is empty when right <= left or bottom <= top.
// Sums wrap at 32 bits as on Windows instead of overflowing.

#include "platform/base/WinTypes.h"

// FALSE only for a null rectangle.
BOOL SetRect(RECT* rect, int left, int top, int right, int bottom);
BOOL SetRectEmpty(RECT* rect);
BOOL CopyRect(RECT* to, const RECT* from);
// TRUE for a null rectangle too.
BOOL IsRectEmpty(const RECT* rect);
BOOL EqualRect(const RECT* a, const RECT* b);
// The smallest rectangle holding both; an empty one is skipped. Both empty:
// `to` becomes empty and the answer is FALSE.
BOOL UnionRect(RECT* to, const RECT* a, const RECT* b);
// The common part; empty (and FALSE) when there is none.
BOOL IntersectRect(RECT* to, const RECT* a, const RECT* b);
// Moves left and top out by dx, dy and right and bottom likewise (negative
// values shrink).
BOOL InflateRect(RECT* rect, int dx, int dy);
BOOL OffsetRect(RECT* rect, int dx, int dy);
BOOL PtInRect(const RECT* rect, POINT point);
