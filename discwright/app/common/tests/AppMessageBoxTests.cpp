/*
 * Checks both message box functions against the headless recorder, which answers each box and
 * keeps what it was shown.
 */
#include "discwright/app/common/AppMessageBox.h"
#include "discwright/app/common/DiscwrightResources.h"
#include "platform/ui/MessageBox.h"

#include <gtest/gtest.h>

TEST(AppMessageBox, UsesTheSkinnedBoxWithTheProgramsTitle)
{
    ASSERT_TRUE(RegisterDiscwrightResources());
    // Discards boxes recorded earlier, so that the count of two below covers just this test's
    // calls.
    CHeadlessMessageBoxes::Take();
    // One answer is queued for two boxes: the first returns IDNO, the second falls back to IDOK.
    CHeadlessMessageBoxes::QueueAnswer(IDNO);
    EXPECT_EQ(ShowAppMessageBox(u"Erase?", MB_YESNO | MB_ICONQUESTION), IDNO);
    EXPECT_EQ(ShowAppMessageBoxId(11526, MB_ICONERROR), IDOK);

    const auto shown = CHeadlessMessageBoxes::Take();
    ASSERT_EQ(shown.size(), 2u);
    for (const auto& box : shown) {
        EXPECT_EQ(box.kind, MessageBoxKind::Skinned);
        EXPECT_EQ(box.caption, u"Discwright");
        EXPECT_EQ(box.helpId, 0u);
        EXPECT_EQ(box.owner, nullptr); // no foreground window, so no owner in either case
    }
    EXPECT_EQ(shown[0].text, u"Erase?");
    EXPECT_EQ(shown[1].text,
        u"Because the size of the stream was too large, the DVD output was not able to be completed.");
    EXPECT_EQ(shown[1].flags, MB_ICONERROR);
}
