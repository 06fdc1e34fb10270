/*
 * Computes with areas held as lists of half-open rectangles that neither overlap nor are empty.
 * Intersections are built rectangle by rectangle, and subtraction cuts each stored rectangle into
 * the bands left around the cut. Union and symmetric difference are made from subtraction: what
 * the other side adds is first trimmed by this area, then appended, which keeps the list disjoint
 * without a merge step.
 */
#include "platform/gdi/Region.h"

#include <algorithm>

namespace {

bool Empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

RECT Common(const RECT& a, const RECT& b)
{
    return RECT { std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
        std::min(a.bottom, b.bottom) };
}

// What is left of `from` outside `cut`: up to four bands (above, below,
// left, right), disjoint.
void AddRemainder(const RECT& from, const RECT& cut, std::vector<RECT>& out)
{
    const RECT common = Common(from, cut);
    if (Empty(common)) {
        out.push_back(from);
        return;
    }
    auto add = [&out](RECT r) {
        if (!Empty(r))
            out.push_back(r);
    };
    // Cutting {2,3,5,6} out of {0,0,10,10} gives {0,0,10,3}, {0,6,10,10}, {0,3,2,6} and
    // {5,3,10,6}. The side bands span just the height of the overlap, or they would cover the
    // corners twice.
    add(RECT { from.left, from.top, from.right, common.top });
    add(RECT { from.left, common.bottom, from.right, from.bottom });
    add(RECT { from.left, common.top, common.left, common.bottom });
    add(RECT { common.right, common.top, from.right, common.bottom });
}

} // namespace

CRegion::CRegion(const RECT& rect)
{
    if (!Empty(rect))
        m_rects.push_back(rect);
}

RECT CRegion::Bounds() const
{
    if (m_rects.empty())
        return RECT {};
    // Seeded from a real rectangle; starting from zeros would pull the origin into the bounds.
    RECT bounds = m_rects.front();
    for (const RECT& r : m_rects) {
        bounds.left = std::min(bounds.left, r.left);
        bounds.top = std::min(bounds.top, r.top);
        bounds.right = std::max(bounds.right, r.right);
        bounds.bottom = std::max(bounds.bottom, r.bottom);
    }
    return bounds;
}

bool CRegion::Contains(LONG x, LONG y) const
{
    return std::any_of(m_rects.begin(), m_rects.end(),
        [x, y](const RECT& r) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; });
}

bool CRegion::operator==(const CRegion& other) const
{
    // Equal areas: nothing of either is outside the other.
    CRegion a = *this;
    // Comparing the lists would not do, since one area can be cut into rectangles in different
    // ways.
    a.Xor(other);
    return a.IsEmpty();
}

void CRegion::Intersect(const RECT& rect)
{
    std::vector<RECT> kept;
    for (const RECT& r : m_rects)
        if (const RECT c = Common(r, rect); !Empty(c))
            kept.push_back(c);
    m_rects = std::move(kept);
}

void CRegion::Intersect(const CRegion& other)
{
    std::vector<RECT> kept;
    for (const RECT& a : m_rects)
        for (const RECT& b : other.m_rects)
            if (const RECT c = Common(a, b); !Empty(c))
                kept.push_back(c);
    m_rects = std::move(kept);
}

void CRegion::Subtract(const RECT& rect)
{
    if (Empty(rect))
        return;
    std::vector<RECT> kept;
    for (const RECT& r : m_rects)
        AddRemainder(r, rect, kept);
    m_rects = std::move(kept);
}

void CRegion::Subtract(const CRegion& other)
{
    for (const RECT& r : other.m_rects)
        Subtract(r);
}

void CRegion::Unite(const CRegion& other)
{
    CRegion added = other;
    added.Subtract(*this);
    m_rects.insert(m_rects.end(), added.m_rects.begin(), added.m_rects.end());
}

void CRegion::Xor(const CRegion& other)
{
    CRegion theirs = other;
    // Must come before this area is changed: afterwards the shared part would be gone from it and
    // would wrongly survive in `theirs`.
    theirs.Subtract(*this);
    Subtract(other);
    m_rects.insert(m_rects.end(), theirs.m_rects.begin(), theirs.m_rects.end());
}

void CRegion::Offset(LONG dx, LONG dy)
{
    for (RECT& r : m_rects) {
        r.left += dx;
        r.right += dx;
        r.top += dy;
        r.bottom += dy;
    }
}
