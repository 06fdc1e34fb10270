/*
 * Adds constructors, operators and edits to the plain records but no data of its own, so an object
 * can be handed over wherever the record is wanted. The rectangle's editing methods change it in
 * place, while | and & work on a copy by way of |= and &=. Sizes and positions are worked out from
 * the four edges at each call, so there is nothing to keep in step when an edge is written
 * directly.
 */
#pragma once
// MFC's value classes over POINT, SIZE and RECT: the same layout as the
// records they extend, with the operations the programs call. The rectangle
// operations go through the plain calls of Rects.h.

#include "platform/base/Rects.h"

#include <algorithm>

class CSize : public SIZE {
public:
    CSize() = default;
    CSize(int width, int height) : SIZE { width, height } { }
    CSize(const SIZE& size) : SIZE(size) { }

    friend bool operator==(const CSize& a, const CSize& b) { return a.cx == b.cx && a.cy == b.cy; }
};

class CPoint : public POINT {
public:
    CPoint() = default;
    CPoint(int x, int y) : POINT { x, y } { }
    CPoint(const POINT& point) : POINT(point) { }

    void Offset(int dx, int dy)
    {
        x += dx;
        y += dy;
    }
    CPoint operator+(const SIZE& size) const { return CPoint(x + size.cx, y + size.cy); }
    CPoint operator-(const SIZE& size) const { return CPoint(x - size.cx, y - size.cy); }
    // Two points give a distance, so the result is a CSize; taking a SIZE away, as above, gives a
    // point again.
    CSize operator-(const POINT& other) const { return CSize(x - other.x, y - other.y); }

    friend bool operator==(const CPoint& a, const CPoint& b) { return a.x == b.x && a.y == b.y; }
};

class CRect : public RECT {
public:
    CRect() = default;
    CRect(int l, int t, int r, int b) : RECT { l, t, r, b } { }
    CRect(const RECT& rect) : RECT(rect) { }
    // The type of the second argument decides its meaning: from (10, 20), a SIZE of 30 by 40 gives
    // right 40 and bottom 60, while the POINT (30, 40) below becomes the corner itself.
    CRect(const POINT& topLeft, const SIZE& size)
        : RECT { topLeft.x, topLeft.y, topLeft.x + size.cx, topLeft.y + size.cy }
    {
    }
    CRect(const POINT& topLeft, const POINT& bottomRight)
        : RECT { topLeft.x, topLeft.y, bottomRight.x, bottomRight.y }
    {
    }

    // Lets a CRect be passed without & to calls that take a RECT pointer; such a call works on
    // this object, not on a copy.
    operator RECT*() { return this; }
    operator const RECT*() const { return this; }

    // Subtracts unsigned, so extreme edges wrap instead of overflowing a signed value. Reversed
    // edges still give a negative width: left 10 and right 4 give -6.
    int Width() const { return static_cast<int>(static_cast<DWORD>(right) - static_cast<DWORD>(left)); }
    int Height() const { return static_cast<int>(static_cast<DWORD>(bottom) - static_cast<DWORD>(top)); }
    CSize Size() const { return CSize(Width(), Height()); }
    CPoint TopLeft() const { return CPoint(left, top); }
    CPoint BottomRight() const { return CPoint(right, bottom); }
    CPoint CenterPoint() const
    {
        // The sum is taken in 64 bits, since two edges of 2000000000 would not fit into 32.
        // Division rounds towards zero: edges -3 and 0 give -1, edges 0 and 3 give 1.
        return CPoint(static_cast<int>((LONGLONG { left } + right) / 2), static_cast<int>((LONGLONG { top } + bottom) / 2));
    }

    bool IsRectEmpty() const { return ::IsRectEmpty(this) != FALSE; }
    // Stricter than empty: a rectangle with all edges at 5 has no area but is not null.
    bool IsRectNull() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
    bool PtInRect(POINT point) const { return ::PtInRect(this, point) != FALSE; }
    bool EqualRect(const RECT* other) const { return ::EqualRect(this, other) != FALSE; }

    void SetRect(int l, int t, int r, int b) { ::SetRect(this, l, t, r, b); }
    void SetRectEmpty() { ::SetRectEmpty(this); }
    void CopyRect(const RECT* from) { ::CopyRect(this, from); }
    void InflateRect(int dx, int dy) { ::InflateRect(this, dx, dy); }
    void DeflateRect(int dx, int dy) { ::InflateRect(this, -dx, -dy); }
    void OffsetRect(int dx, int dy) { ::OffsetRect(this, dx, dy); }
    void OffsetRect(POINT point) { ::OffsetRect(this, point.x, point.y); }
    // Shifts by the difference, so the size stays: with left 10 and right 30, moving to x 100
    // shifts by 90 and gives 100 and 120.
    void MoveToXY(int x, int y) { OffsetRect(x - left, y - top); }
    void MoveToX(int x) { OffsetRect(x - left, 0); }
    void MoveToY(int y) { OffsetRect(0, y - top); }
    // Swaps left and right, top and bottom where they are the wrong way.
    void NormalizeRect()
    {
        if (left > right)
            std::swap(left, right);
        if (top > bottom)
            std::swap(top, bottom);
    }
    BOOL IntersectRect(const RECT* a, const RECT* b) { return ::IntersectRect(this, a, b); }
    BOOL UnionRect(const RECT* a, const RECT* b) { return ::UnionRect(this, a, b); }

    // This rectangle is source and destination of the call at once, as in &= below.
    CRect& operator|=(const RECT& other)
    {
        ::UnionRect(this, this, &other);
        return *this;
    }
    CRect& operator&=(const RECT& other)
    {
        ::IntersectRect(this, this, &other);
        return *this;
    }
    CRect operator|(const RECT& other) const { return CRect(*this) |= other; }
    CRect operator&(const RECT& other) const { return CRect(*this) &= other; }
    CRect& operator+=(const POINT& offset)
    {
        OffsetRect(offset);
        return *this;
    }
};
