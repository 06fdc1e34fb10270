// The main dialog's saved rectangle fitted into the work area.
#include "ingest/cardtake/WorkArea.h"

#include "platform/ui/SystemParameters.h"

#include <gtest/gtest.h>

namespace {

TEST(FitRectToWorkArea, RectanglesComeBackWholeInsideTheWorkArea)
{
    // The area is asked from the system and the cases are built from it, so the test holds on any
    // screen size and where the area does not begin at 0, 0.
    RECT area {};
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0));
    const LONG w = area.right - area.left;
    const LONG h = area.bottom - area.top;
    // The cases need this room: the first one reaches 310 across and 220 down from the corner and
    // must lie inside.
    ASSERT_GT(w, 400);
    ASSERT_GT(h, 300);
    const LONG l = area.left;
    const LONG t = area.top;
    struct CCase {
        const char* what;
        RECT in;
        RECT out;
    };
    // With an area of 1024 by 768 at 0, 0, the third case goes in as 924 to 1224 across and comes
    // back as 724 to 1024: moved by 200, still 300 wide. "Wider is cut, then moved" goes from 100
    // to 1134, is cut from 1034 to 1024 and ends at 0 to 1024.
    const CCase cases[] = {
        { "inside stays", { l + 10, t + 20, l + 310, t + 220 }, { l + 10, t + 20, l + 310, t + 220 } },
        { "the whole area stays", area, area },
        { "past the right edge moves left", { l + w - 100, t + 10, l + w + 200, t + 110 },
            { l + w - 300, t + 10, l + w, t + 110 } },
        { "past the bottom moves up", { l + 10, t + h - 50, l + 110, t + h + 50 }, { l + 10, t + h - 100, l + 110, t + h } },
        { "before the left edge moves right", { l - 150, t + 10, l + 50, t + 60 }, { l, t + 10, l + 200, t + 60 } },
        { "before the top moves down", { l + 10, t - 80, l + 60, t + 20 }, { l + 10, t, l + 60, t + 100 } },
        { "wider and taller is cut to the area", { l - 50, t - 50, l + w + 500, t + h + 500 }, area },
        { "wider is cut, then moved", { l + 100, t + 10, l + 100 + w + 10, t + 60 }, { l, t + 10, l + w, t + 60 } },
        { "on a monitor that is gone", { l + 5000, t + 4000, l + 5300, t + 4200 },
            { l + w - 300, t + h - 200, l + w, t + h } },
        { "far up and left", { l - 5000, t - 4000, l - 4800, t - 3900 }, { l, t, l + 200, t + 100 } },
    };
    for (const CCase& c : cases) {
        // The function changes the rectangle in place, so it gets a copy of the constant case.
        RECT r = c.in;
        FitRectToWorkArea(r);
        EXPECT_EQ(r.left, c.out.left) << c.what;
        EXPECT_EQ(r.top, c.out.top) << c.what;
        EXPECT_EQ(r.right, c.out.right) << c.what;
        EXPECT_EQ(r.bottom, c.out.bottom) << c.what;
    }
}

} // namespace
