/*
 * Checks the application's message boxes through the headless recorder, which answers them and
 * keeps what was shown. Each test registers the resources, drains the recorder with Take, shows
 * its boxes and takes the records to compare. The recorder is shared, so the order matters: boxes
 * left from before would upset the counts.
 */
#include "discwright/common/AppMessageBox.h"
#include "discwright/common/DiscwrightResources.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Windows.h"

#include <gtest/gtest.h>

TEST(AppMessageBox, UsesTheSkinnedBoxWithTheProgramsTitle)
{
    ASSERT_TRUE(RegisterDiscwrightResources());
    CHeadlessMessageBoxes::Take();
    // Only the first box has a queued answer; the second is expected to return IDOK without one.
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

// Error and exclamation boxes are owned by the top child of this program's
// foreground window; question boxes and plain ones by none.
TEST(AppMessageBox, ErrorBoxesAreOwnedByTheForegroundWindowsTopChild)
{
    ASSERT_TRUE(RegisterDiscwrightResources());
    WNDCLASSW wc {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"AppMessageBoxOwner";
    RegisterClassW(&wc);
    const HWND main = CreateWindowExW(0, u"AppMessageBoxOwner", u"Main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100,
        nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(main, nullptr);
    const HWND child = CreateWindowExW(0, u"AppMessageBoxOwner", u"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, main, nullptr,
        nullptr, nullptr);
    ASSERT_NE(child, nullptr);
    // The owner is looked up from the foreground window, so `main` has to be in front before the
    // boxes are shown.
    ASSERT_TRUE(SetForegroundWindow(main));

    CHeadlessMessageBoxes::Take();
    const struct {
        UINT flags;
        HWND owner;
    } cases[] = { { MB_ICONERROR, child }, { MB_ICONEXCLAMATION, child }, { MB_ICONQUESTION, nullptr }, { 0, nullptr } };
    // The boxes are recorded in the order of `cases`, which lets the loop below compare them by
    // index.
    for (const auto& c : cases)
        ShowAppMessageBox(u"Text", c.flags);
    const auto shown = CHeadlessMessageBoxes::Take();
    ASSERT_EQ(shown.size(), std::size(cases));
    for (size_t i = 0; i < shown.size(); ++i)
        EXPECT_EQ(shown[i].owner, cases[i].owner) << std::hex << cases[i].flags;
    // Destroys the child too, and leaves no foreground window behind for a test that expects boxes
    // without an owner.
    DestroyWindow(main);
}
