/*
 * Builds, copies, combines, moves and tests integer rectangles that the caller owns. The writing
 * calls answer FALSE for a null pointer and then store nothing; otherwise they read their sources
 * before they store the result, so the destination may be one of the sources. UnionRect and
 * IntersectRect lean on IsRectEmpty for their answer, and the moving calls go through two wrapping
 * helpers.
 */
#include "platform/base/Rects.h"

#include <algorithm>

namespace {

// The sum is made in DWORD because signed overflow is undefined in C++ while unsigned arithmetic
// wraps: 0x7FFFFFFF plus 1 becomes 0x80000000, read back as the smallest LONG.
LONG Add(LONG a, int b) { return static_cast<LONG>(static_cast<DWORD>(a) + static_cast<DWORD>(b)); }
LONG Sub(LONG a, int b) { return static_cast<LONG>(static_cast<DWORD>(a) - static_cast<DWORD>(b)); }

} // namespace

BOOL SetRect(RECT* rect, int left, int top, int right, int bottom)
{
    if (rect == nullptr)
        return FALSE;
    *rect = RECT { left, top, right, bottom };
    return TRUE;
}

BOOL SetRectEmpty(RECT* rect) { return SetRect(rect, 0, 0, 0, 0); }

BOOL CopyRect(RECT* to, const RECT* from)
{
    if (to == nullptr || from == nullptr)
        return FALSE;
    *to = *from;
    return TRUE;
}

BOOL IsRectEmpty(const RECT* rect)
{
    return rect == nullptr || rect->right <= rect->left || rect->bottom <= rect->top ? TRUE : FALSE;
}

BOOL EqualRect(const RECT* a, const RECT* b) { return a != nullptr && b != nullptr && *a == *b ? TRUE : FALSE; }

BOOL UnionRect(RECT* to, const RECT* a, const RECT* b)
{
    if (to == nullptr || a == nullptr || b == nullptr)
        return FALSE;
    // Emptiness is settled before the min and max, which would otherwise stretch the result
    // towards an empty rectangle: {0,0,10,10} with {50,50,50,80} would give {0,0,50,80}.
    const bool aEmpty = IsRectEmpty(a) != FALSE;
    const bool bEmpty = IsRectEmpty(b) != FALSE;
    if (aEmpty && bEmpty) {
        SetRectEmpty(to);
        return FALSE;
    }
    if (aEmpty) {
        *to = *b;
        return TRUE;
    }
    if (bEmpty) {
        *to = *a;
        return TRUE;
    }
    *to = RECT { std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
        std::max(a->bottom, b->bottom) };
    return TRUE;
}

BOOL IntersectRect(RECT* to, const RECT* a, const RECT* b)
{
    if (to == nullptr || a == nullptr || b == nullptr)
        return FALSE;
    // Rectangles that merely touch end with equal edges, such as left 10 and right 10 for
    // {0,0,10,10} and {10,0,20,10}, and so count as empty below.
    const RECT common { std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
        std::min(a->bottom, b->bottom) };
    if (IsRectEmpty(a) || IsRectEmpty(b) || IsRectEmpty(&common)) {
        SetRectEmpty(to);
        return FALSE;
    }
    *to = common;
    return TRUE;
}

BOOL InflateRect(RECT* rect, int dx, int dy)
{
    if (rect == nullptr)
        return FALSE;
    *rect = RECT { Sub(rect->left, dx), Sub(rect->top, dy), Add(rect->right, dx), Add(rect->bottom, dy) };
    return TRUE;
}

BOOL OffsetRect(RECT* rect, int dx, int dy)
{
    if (rect == nullptr)
        return FALSE;
    *rect = RECT { Add(rect->left, dx), Add(rect->top, dy), Add(rect->right, dx), Add(rect->bottom, dy) };
    return TRUE;
}

BOOL PtInRect(const RECT* rect, POINT point)
{
    return rect != nullptr && point.x >= rect->left && point.x < rect->right && point.y >= rect->top
            && point.y < rect->bottom
        ? TRUE
        : FALSE;
}
