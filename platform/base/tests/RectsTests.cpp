/*
 * Tests the plain rectangle calls and the CRect class on the same RECT values. A table runs each
 * pair through both union and intersection, and the other tests follow one rectangle through a
 * chain of changes, so each expected value builds on the step before it.
 */
#include "platform/base/CRect.h"

#include <gtest/gtest.h>

#include <climits>

TEST(Rects, UnionSkipsEmptyRectanglesAndIntersectFindsTheCommonPart)
{
    struct CCase {
        RECT a, b;
        BOOL unionResult;
        RECT united;
        BOOL intersectResult;
        RECT common;
    } cases[] = {
        { { 0, 0, 10, 10 }, { 5, 5, 20, 15 }, TRUE, { 0, 0, 20, 15 }, TRUE, { 5, 5, 10, 10 } },
        // An empty rectangle, wherever it lies, adds nothing to a union.
        { { 0, 0, 10, 10 }, { 50, 50, 50, 80 }, TRUE, { 0, 0, 10, 10 }, FALSE, { 0, 0, 0, 0 } },
        { { 30, 30, 20, 40 }, { 1, 2, 3, 4 }, TRUE, { 1, 2, 3, 4 }, FALSE, { 0, 0, 0, 0 } },
        { { 5, 5, 5, 5 }, { 9, 9, 1, 1 }, FALSE, { 0, 0, 0, 0 }, FALSE, { 0, 0, 0, 0 } },
        // Rectangles that only touch share nothing: the right edge is outside.
        { { 0, 0, 10, 10 }, { 10, 0, 20, 10 }, TRUE, { 0, 0, 20, 10 }, FALSE, { 0, 0, 0, 0 } },
    };
    for (const CCase& c : cases) {
        // Filled with 7s so that the cases answering FALSE also prove that the output was
        // overwritten with zeros.
        RECT out { 7, 7, 7, 7 };
        EXPECT_EQ(UnionRect(&out, &c.a, &c.b), c.unionResult);
        EXPECT_EQ(out, c.united);
        RECT common { 7, 7, 7, 7 };
        EXPECT_EQ(IntersectRect(&common, &c.a, &c.b), c.intersectResult);
        EXPECT_EQ(common, c.common);
    }
}

TEST(Rects, EdgesEmptinessAndMovesFollowTheWindowsRules)
{
    const RECT r { 10, 20, 30, 40 };
    // The top left corner is inside, while a point with x = 30 or y = 40 lies on an excluded edge.
    EXPECT_TRUE(PtInRect(&r, POINT { 10, 20 }));
    EXPECT_FALSE(PtInRect(&r, POINT { 30, 20 }));
    EXPECT_FALSE(PtInRect(&r, POINT { 10, 40 }));
    EXPECT_TRUE(IsRectEmpty(nullptr));
    EXPECT_FALSE(EqualRect(&r, nullptr));
    EXPECT_FALSE(SetRect(nullptr, 1, 2, 3, 4));

    RECT m = r;
    // dx 4 widens and dy -2 shrinks: left 10 - 4 = 6, right 30 + 4 = 34, top 20 + 2 = 22, bottom
    // 40 - 2 = 38.
    InflateRect(&m, 4, -2);
    EXPECT_EQ(m, (RECT { 6, 22, 34, 38 }));
    OffsetRect(&m, -6, 100);
    EXPECT_EQ(m, (RECT { 0, 122, 28, 138 }));
    // Far values wrap instead of overflowing.
    RECT far { 0, 0, INT_MAX, INT_MAX };
    OffsetRect(&far, 1, 1);
    EXPECT_EQ(far.right, INT_MIN);
}

TEST(Rects, CRectSizesCentresAndNormalises)
{
    // Both axes are given the wrong way round, so normalising has to swap left with right and top
    // with bottom.
    CRect rect(300, 50, 100, 10);
    rect.NormalizeRect();
    EXPECT_EQ(rect, (RECT { 100, 10, 300, 50 }));
    EXPECT_EQ(rect.Width(), 200);
    EXPECT_EQ(rect.Height(), 40);
    // The middle of 100 and 300 is 200, that of 10 and 50 is 30.
    EXPECT_EQ(rect.CenterPoint(), CPoint(200, 30));
    rect.MoveToXY(0, 0);
    EXPECT_EQ(rect, (RECT { 0, 0, 200, 40 }));
    CRect united = rect | CRect(190, 30, 250, 60);
    EXPECT_EQ(united, (RECT { 0, 0, 250, 60 }));
    // The larger of the left and top edges, 190 and 30, meet the smaller of the right and bottom
    // ones, 200 and 40.
    EXPECT_EQ((rect & CRect(190, 30, 250, 60)), (RECT { 190, 30, 200, 40 }));
    EXPECT_EQ(CRect(CPoint(1, 2), CSize(3, 4)), (RECT { 1, 2, 4, 6 }));
}
