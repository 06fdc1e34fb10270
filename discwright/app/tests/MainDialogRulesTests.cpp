// The main dialog's rules without a window: the page-control table for
// every page and furthest page, the lock list, the command line and the
// saved window placement.
#include "discwright/app/DlgDVDMenuRules.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

// The last decision for each control, as ApplyPageControls leaves it.
struct CShown {
    // -1 is neither shown nor hidden: it stays when no decision touched the property, so a test
    // can tell a control left alone from one that was turned off.
    int show { -1 };
    int enable { -1 };
};
// Folds the decisions in list order, so the last one for a control wins, separately for visibility
// and enabling. A negative field is skipped and keeps what an earlier decision set.
std::map<int, CShown> Decide(const CPageControlInput& input)
{
    std::map<int, CShown> states;
    for (const CPageControlState& state : EvaluatePageControls(input)) {
        // The lookup creates the entry before either field is checked, so a control whose
        // decisions are all negative still has one and at() finds it.
        CShown& shown = states[state.id];
        if (state.show >= 0)
            shown.show = state.show;
        if (state.enable >= 0)
            shown.enable = state.enable;
    }
    return states;
}

// The zero id is the only thing that stops a walk over either list. A row added to the table means
// changing the 25 here.
TEST(MainDialogRules, TheTableHoldsItsRowsAndEndsWithZero)
{
    int rows = 0;
    while (PageControlTable[rows].id != 0)
        ++rows;
    EXPECT_EQ(rows, 25);
    EXPECT_EQ(PageLockList[4], IDC_DVDMENU_LOCKED);
    EXPECT_EQ(PageLockList[5], 0);
}

TEST(MainDialogRules, EachPageShowsItsControls)
{
    // Shown (1) or hidden (0) on pages 0 to 4; every page alike for the rest.
    const std::map<int, std::string> expected {
        { IDC_DVDMENU_NEW_MENU, "00000" },
        { IDC_DVDMENU_OPEN_PROJECT, "00000" },
        { IDC_DVDMENU_SAVE_PROJECT, "00000" },
        { IDC_DVDMENU_PICTURE_AREA, "01101" },
        { IDC_DVDMENU_HELP_TEXT, "01101" },
        { IDC_DVDMENU_BANNER, "11111" },
        { IDC_DVDMENU_STATUS_BAND, "01001" },
        { IDC_DVDMENU_TITLES, "01001" },
        { IDC_DVDMENU_DURATION, "01001" },
        { IDC_DVDMENU_MEDIA_LABEL, "01001" },
        { IDC_DVDMENU_MEDIA, "01001" },
        { IDC_DVDMENU_OUTPUT_TABS, "00001" },
        { IDC_DVDMENU_STYLE_GALLERY, "00100" },
        { IDC_DVDMENU_STYLE_TABS, "00100" },
        { IDC_DVDMENU_CANVAS, "00110" },
        { IDC_DVDMENU_CANVAS_FRAME, "00110" },
        { IDC_DVDMENU_SIZE_BAR, "01001" },
        { IDC_DVDMENU_PERCENT, "01001" },
        { IDC_DVDMENU_MEDIA_PICTURE, "00001" },
        { IDC_DVDMENU_BURN, "00001" },
    };
    // The character at the page's index is the expected value: "01101" for the picture area means
    // shown on pages 1, 2 and 4.
    for (int page = 0; page < kDvdMenuPageCount; ++page) {
        // After the page and the furthest page come four flags: Lumen mode, item dialog up, menu
        // in use, busy. Here only the menu is on.
        const auto states = Decide(CPageControlInput { page, 4, FALSE, FALSE, TRUE, FALSE });
        for (const auto& [id, pages] : expected) {
            EXPECT_EQ(states.at(id).show, pages[static_cast<size_t>(page)] - '0')
                << "control " << id << " page " << page;
            // These rows decide visibility alone. An enable decision here would overrule whatever
            // else enables the control.
            EXPECT_EQ(states.at(id).enable, -1) << id;
        }
        // The page buttons' visibility is not the table's, but the Start
        // button's: it never shows.
        EXPECT_EQ(states.at(IDC_DVDMENU_PAGE_START).show, 0);
        // Counting through the buttons needs their ids to be consecutive, in page order.
        for (int id = IDC_DVDMENU_PAGE_MOVIE; id <= IDC_DVDMENU_PAGE_WRITE; ++id)
            EXPECT_EQ(states.at(id).show, -1) << id;
    }
}

// Enabling depends on the furthest page and not on the page shown: with furthest 2, buttons 1 and
// 2 are on and 3 and 4 are off, whichever page is up.
TEST(MainDialogRules, PageButtonsAreEnabledAsFarAsTheFurthestPage)
{
    for (int page = 0; page < kDvdMenuPageCount; ++page)
        for (int furthest = 0; furthest < kDvdMenuPageCount; ++furthest) {
            const auto states = Decide(CPageControlInput { page, furthest, FALSE, FALSE, TRUE, FALSE });
            for (int button = 1; button < kDvdMenuPageCount; ++button)
                EXPECT_EQ(states.at(IDC_DVDMENU_PAGE_START + button).enable, furthest >= button ? 1 : 0)
                    << "page " << page << " furthest " << furthest << " button " << button;
            EXPECT_EQ(states.at(IDC_DVDMENU_PAGE_START).enable, -1);
        }
}

TEST(MainDialogRules, TheEditButtonNeedsTheMenuAndTheItemDialogDisablesAll)
{
    // The menu flag is off although every page is reachable. Only the Edit button goes off; Write,
    // which lies beyond it, stays on.
    auto states = Decide(CPageControlInput { 2, 4, FALSE, FALSE, FALSE, FALSE });
    EXPECT_EQ(states.at(IDC_DVDMENU_PAGE_EDIT).enable, 0);
    EXPECT_EQ(states.at(IDC_DVDMENU_PAGE_WRITE).enable, 1);
    EXPECT_EQ(states.at(IDC_DVDMENU_RETURN).enable, 1);

    // The item dialog up: no page button, and no Return.
    states = Decide(CPageControlInput { 3, 4, FALSE, TRUE, TRUE, FALSE });
    for (int id = IDC_DVDMENU_PAGE_MOVIE; id <= IDC_DVDMENU_PAGE_WRITE; ++id)
        EXPECT_EQ(states.at(id).enable, 0) << id;
    EXPECT_EQ(states.at(IDC_DVDMENU_RETURN).enable, 0);
}

TEST(MainDialogRules, LumenModeHidesTheMovieButtonAndBusyLocksThePageButtons)
{
    auto states = Decide(CPageControlInput { 2, 4, TRUE, FALSE, TRUE, FALSE });
    EXPECT_EQ(states.at(IDC_DVDMENU_PAGE_START).show, 0);
    EXPECT_EQ(states.at(IDC_DVDMENU_PAGE_MOVIE).show, 0);
    // In Lumen mode the Movie button is hidden and gets no enable decision, although the furthest
    // page would allow it.
    EXPECT_EQ(states.at(IDC_DVDMENU_PAGE_MOVIE).enable, -1);
    EXPECT_EQ(states.at(IDC_DVDMENU_PAGE_STYLE).enable, 1);

    // While busy the lock list wins over the table; the Write button stays.
    states = Decide(CPageControlInput { 4, 4, FALSE, FALSE, TRUE, TRUE });
    // Furthest page 4 would enable these buttons, so the last decision for each has to be the
    // lock's. The four ids and IDC_DVDMENU_LOCKED match the five entries before the zero in
    // PageLockList.
    for (int id = IDC_DVDMENU_PAGE_START; id <= IDC_DVDMENU_PAGE_EDIT; ++id)
        EXPECT_EQ(states.at(id).enable, 0) << id;
    EXPECT_EQ(states.at(IDC_DVDMENU_LOCKED).enable, 0);
    EXPECT_EQ(states.at(IDC_DVDMENU_PAGE_WRITE).enable, 1);
}

// Names and the mode's value match in any letter case, with blanks and quotes around them removed.
// A -path counts only once Lumen mode has been set by an earlier argument, and of the arguments
// that are not switches the first one with text becomes the project.
TEST(MainDialogRules, CommandLineCases)
{
    struct Case {
        std::vector<CString> arguments;
        BOOL lumen, resume, image;
        std::vector<CString> folders;
        CString project;
    };
    const std::vector<Case> cases {
        { { u"-Mode=Lumen" }, TRUE, FALSE, FALSE, {}, u"" },
        { { u"  -mode=\"lUMEN\"  " }, TRUE, FALSE, FALSE, {}, u"" },
        { { u"-Mode" }, FALSE, FALSE, FALSE, {}, u"" },
        { { u"-Mode=Lumenx" }, FALSE, FALSE, FALSE, {}, u"" },
        // The name is what stands before the last "=".
        { { u"-Mode=x=Lumen" }, FALSE, FALSE, FALSE, {}, u"" },
        { { u"-path=C:\\Work", u"-Mode=Lumen" }, TRUE, FALSE, FALSE, {}, u"" },
        { { u"-Mode=Lumen", u"-PATH=\"/work/a b\"" }, TRUE, FALSE, FALSE, { u"/work/a b" }, u"" },
        { { u"-continue", u"-DVDImage" }, FALSE, TRUE, TRUE, {}, u"" },
        { { u"-Other=1", u"\"/a/first.qmp\"", u"/a/second.qmp" }, FALSE, FALSE, FALSE, {}, u"/a/first.qmp" },
        { { u"", u"  ", u"/a/x.qmp" }, FALSE, FALSE, FALSE, {}, u"/a/x.qmp" },
    };
    // The index is printed on failure, as the cases have no names; it counts from 0.
    for (size_t n = 0; n < cases.size(); ++n) {
        const Case& c = cases[n];
        const CMainCommandLine line = ParseMainCommandLine(c.arguments);
        EXPECT_EQ(line.lumen, c.lumen) << n;
        EXPECT_EQ(line.resume, c.resume) << n;
        EXPECT_EQ(line.imageOnly, c.image) << n;
        EXPECT_EQ(line.workFolders, c.folders) << n;
        EXPECT_EQ(line.project, c.project) << n;
    }
}

// The record is a 16-byte rectangle followed by a 4-byte show command, 20 bytes in all, and 3 as
// the command means maximised.
TEST(MainDialogRules, SavedPlacementBySize)
{
    const std::vector<BYTE> full = MakeSavedPlacement(RECT { 10, 20, 810, 740 }, 3);
    ASSERT_EQ(full.size(), 20u);
    CSavedPlacement saved = ReadSavedPlacement(full.data(), 20);
    EXPECT_TRUE(saved.move);
    EXPECT_TRUE(saved.maximize);
    EXPECT_EQ(saved.rect.left, 10);
    EXPECT_EQ(saved.rect.bottom, 740);
    // 16 to 19 bytes move without maximising; shorter is no placement.
    for (UINT bytes : { 16u, 19u }) {
        // The buffer still holds the 3, but with 19 bytes only part of the command is covered, so
        // it must not be used.
        saved = ReadSavedPlacement(full.data(), bytes);
        EXPECT_TRUE(saved.move) << bytes;
        EXPECT_FALSE(saved.maximize) << bytes;
    }
    EXPECT_FALSE(ReadSavedPlacement(full.data(), 15).move);
    // The temporary vector lives until the end of the full expression, so its data is valid during
    // the call.
    EXPECT_FALSE(ReadSavedPlacement(MakeSavedPlacement(RECT { 1, 2, 3, 4 }, 1).data(), 20).maximize);
}

// The size is kept where it fits. The second rectangle is 800 by 650, so against the right and
// bottom edges it starts at 1024 - 800 = 224 and 740 - 650 = 90. The expected rectangles stand in
// parentheses because the macro would split them at their commas.
TEST(MainDialogRules, AnOffScreenRectangleComesBackOntoTheWorkArea)
{
    const RECT work { 0, 0, 1024, 740 };
    // On the work area it stays.
    EXPECT_EQ(FitRectToWorkArea(RECT { 100, 50, 900, 700 }, work), (RECT { 100, 50, 900, 700 }));
    // Beyond the right and the bottom, or left of and above it: moved, size kept.
    EXPECT_EQ(FitRectToWorkArea(RECT { 3000, 2000, 3800, 2650 }, work), (RECT { 224, 90, 1024, 740 }));
    EXPECT_EQ(FitRectToWorkArea(RECT { -900, -700, -100, -50 }, work), (RECT { 0, 0, 800, 650 }));
    // Larger than the work area: shrunk to it.
    EXPECT_EQ(FitRectToWorkArea(RECT { -10, 5, 2000, 1000 }, work), work);
}

} // namespace
