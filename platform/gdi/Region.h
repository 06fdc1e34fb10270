#pragma once
// An area of pixels as a list of disjoint rectangles: what clipping regions,
// a window's visible area and the update area are made of. The window layer
// builds visible areas with it; the region objects (Regions.h) hold one.

#include "platform/base/WinTypes.h"

#include <vector>

class CRegion {
public:
    CRegion() = default;
    explicit CRegion(const RECT& rect);

    bool IsEmpty() const { return m_rects.empty(); }
    const std::vector<RECT>& Rects() const { return m_rects; }
    // The smallest rectangle holding the area (empty for an empty one).
    RECT Bounds() const;
    bool Contains(LONG x, LONG y) const;
    bool operator==(const CRegion& other) const;

    void Intersect(const RECT& rect);
    void Intersect(const CRegion& other);
    void Subtract(const RECT& rect);
    void Subtract(const CRegion& other);
    void Unite(const CRegion& other);
    void Xor(const CRegion& other);
    void Offset(LONG dx, LONG dy);

private:
    std::vector<RECT> m_rects; // disjoint, none empty
};
