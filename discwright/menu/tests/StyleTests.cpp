/*
 * Checks a single DVD menu style: reading it from a text file, laying out its button grid, giving
 * rectangles for page parts, making a thumbnail and copying itself. The tests write small style
 * files with their pictures into a temp folder, load them, and compare the public fields with
 * numbers that follow from the text. Loading comes first; a grid style then holds one cell until
 * SetButtonLayout builds the rest, while a fixed style has its sets from the file.
 */
#include "discwright/menu/CDvdMenuStyle.h"

#include "discwright/menu/tests/StyleTestFiles.h"
#include "platform/gdi/Bitmaps.h"
#include "platform/gdi/Drawing.h"

#include <gtest/gtest.h>

namespace {

// `keys` precede the default version keys and so override them, while `area` replaces the 600 ×
// 300 button area that the grid numbers below are based on.
std::string GridStyle(const std::string& keys, const std::string& area = "LEFT=0\nTOP=0\nRIGHT=600\nBOTTOM=300\n")
{
    return StyleSection(keys) + NavAndLabel() + GridSets(area);
}

} // namespace

TEST(MenuStyle, ReadsTheStyleKeysAndRefusesWhatItCannotUse)
{
    CStyleFolder folder;
    // A style's resource folder is named after its file without the extension. The picture
    // therefore exists for frame.style alone, and the same three sets fail under the name
    // MissingFrame.style.
    folder.WritePicture("frame.style", "frame.bmp", 20, 10);
    // The limits follow from the 150 × 100 template set: an area 99 high cannot hold one row, and
    // one with LEFT and RIGHT both 10 has no width. BUTTON_SET_FIXED=7 shows that a nonzero value
    // other than 1 also means fixed.
    struct CCase {
        const char* name;
        std::string text;
        BOOL read;
    } const cases[] = {
        { "Plain.style", GridStyle(""), TRUE },
        { "NoVersion.style", "[STYLE]\nMINORVERSION=0\n" + NavAndLabel() + GridSets(), FALSE },
        { "Three.style", GridStyle("MAJORVERSION=3\n"), FALSE },
        { "NegativeMinor.style", GridStyle("MINORVERSION=-1\n"), FALSE },
        { "ZeroWidth.style", GridStyle("WIDTH=0\n"), FALSE },
        { "NegativeHeight.style", GridStyle("HEIGHT=-480\n"), FALSE },
        { "NoSets.style", StyleSection("BUTTON_SET_FIXED=1\nBUTTON_SET_COUNT=0\n") + NavAndLabel(), FALSE },
        { "ManySets.style", StyleSection("BUTTON_SET_FIXED=1\nBUTTON_SET_COUNT=100\n") + NavAndLabel(), FALSE },
        // A set that cannot be read (the third's frame picture is missing here).
        { "MissingFrame.style", StyleSection("BUTTON_SET_FIXED=1\nBUTTON_SET_COUNT=3\n") + NavAndLabel() + FixedSets(3), FALSE },
        { "frame.style", StyleSection("BUTTON_SET_FIXED=7\nBUTTON_SET_COUNT=3\n") + NavAndLabel() + FixedSets(3), TRUE },
        // A navigation button without a rectangle needs its picture.
        { "NoPicture.style", StyleSection("") + "[PREV_BUTTON]\nLEFT=1\nTOP=1\nFILENAME=none.png\n" + GridSets(), FALSE },
        { "EmptyArea.style", GridStyle("", "LEFT=10\nRIGHT=10\nBOTTOM=300\n"), FALSE },
        { "SmallArea.style", GridStyle("", "RIGHT=600\nBOTTOM=99\n"), FALSE },
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        CDvdMenuStyle style;
        EXPECT_EQ(style.Load(folder.Write(c.name, c.text)), c.read);
    }
}

TEST(MenuStyle, TakesNamesPicturesAndColoursAsTheFileGivesThem)
{
    CStyleFolder folder;
    // In a name, underscores become spaces and "(no thumb)" moves to a second line as "(no
    // thumbnail)". Without NAME the file name is shown, extension included. Without a usable
    // BACKGROUND_WIDE the wide background is the plain one.
    struct CCase {
        std::string keys;
        const char16_t* name;
        const char16_t* wide; // resource name of the wide background
    } const cases[] = {
        { "NAME=Deep_Blue (no thumb)\nBACKGROUND=bg.png\nBACKGROUND_WIDE=wide.png\n", u"Deep Blue\n(no thumbnail)", u"wide.png" },
        { "BACKGROUND=bg.png\n", u"Blue.style", u"bg.png" },
        // Before 1.2 the wide background is not read.
        { "MAJORVERSION=2\nMINORVERSION=0\nBACKGROUND=bg.png\nBACKGROUND_WIDE=wide.png\n", u"Blue.style", u"bg.png" },
        { "MAJORVERSION=1\nMINORVERSION=1\nBACKGROUND=bg.png\nBACKGROUND_WIDE=wide.png\n", u"Blue.style", u"bg.png" },
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.keys);
        CDvdMenuStyle style;
        // The same file name is written for each case; Write() renames a new file into place, so
        // the keys of the case before are not read again.
        ASSERT_TRUE(style.Load(folder.Write("Blue.style", GridStyle(c.keys))));
        EXPECT_EQ(style.m_strName, c.name);
        EXPECT_EQ(style.m_strGroup, u"Normal");
        EXPECT_EQ(style.m_strBackground, folder.Wide("Blue/bg.png"));
        EXPECT_EQ(style.m_strWideBackground, folder.Folder() + u"Blue/" + c.wide);
        // No THUMBNAIL key is given, so the path is the resource folder with nothing after it.
        EXPECT_EQ(style.m_strThumbnail, folder.Wide("Blue/"));
        EXPECT_EQ(style.GetResourceFolder(), folder.Wide("Blue/"));
    }

    CDvdMenuStyle style;
    ASSERT_TRUE(style.Load(folder.Write("Blue.style",
        GridStyle("WIDTH=720\n") + "[COLOR_SET2]\nNORMAL_COLOR=ff0000\nNORMAL_CONTRAST=20\nSELECT_CONTRAST=-3\n"
                                   "ACTION_COLOR=0x10\n[COLOR_SET3]\nSELECT_CONTRAST=7\n")));
    EXPECT_EQ(style.m_nWidth, 720);
    // HEIGHT is not in the file, so this is the default.
    EXPECT_EQ(style.m_nHeight, 480);
    // COLOR_SET1 is absent and keeps the defaults. The array counts from 0, so COLOR_SET2 is entry
    // 1 and COLOR_SET3 entry 2.
    EXPECT_EQ(style.m_colorSets[0], CDvdMenuColorSet());
    // Colours are read as hexadecimal with or without the 0x prefix.
    EXPECT_EQ(style.m_colorSets[1].m_crNormal, 0xFF0000U);
    // Contrasts are held within 0 to 15: the file's 20 becomes 15, and its -3 becomes 0 below.
    EXPECT_EQ(style.m_colorSets[1].m_nNormalContrast, 15);
    EXPECT_EQ(style.m_colorSets[1].m_nSelectedContrast, 0);
    EXPECT_EQ(style.m_colorSets[1].m_crActivated, 0x10U);
    // The section has no key for this colour, so the default remains although its neighbours were
    // read.
    EXPECT_EQ(style.m_colorSets[1].m_crSelected, 0x00FFFFU);
    EXPECT_EQ(style.m_colorSets[2].m_nSelectedContrast, 7);
    EXPECT_EQ(style.m_navButtons[NAV_UP].m_rect, CRect(130, 400, 160, 430));
    EXPECT_EQ(style.m_pageLabel.m_strText, u"Menu");
}

TEST(MenuStyle, FitsAndLaysOutTheGrid)
{
    CStyleFolder folder;
    // The area of 600 × 300 holds 600 / 150 = 4 columns and 300 / 100 = 3 rows. These are the
    // maxima where a key is missing or negative; a positive key replaces them, even with 9 columns
    // where 4 fit.
    struct CCase {
        std::string keys;
        int maxRows, maxCols;
    } const cases[] = {
        { "", 3, 4 },
        { "BUTTON_SET_MAX_ROW=2\n", 2, 4 },
        { "BUTTON_SET_MAX_ROW=-1\nBUTTON_SET_MAX_COL=9\n", 3, 9 },
        // Bounded, so that rows × columns stays small.
        { "BUTTON_SET_MAX_ROW=2147483647\nBUTTON_SET_MAX_COL=65536\n", DVD_MENU_STYLE_MAX_GRID, DVD_MENU_STYLE_MAX_GRID },
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.keys);
        CDvdMenuStyle style;
        ASSERT_TRUE(style.Load(folder.Write("Grid.style", GridStyle(c.keys))));
        int columns = 0, rows = 0;
        // FitButtonGrid takes columns first, GetMaxRowCol below takes rows first. Both are plain
        // int references, so the compiler does not notice a swap.
        ASSERT_TRUE(style.FitButtonGrid(columns, rows));
        // The fit depends on the area and the template alone, so the maximum keys do not change
        // it.
        EXPECT_EQ(columns, 4);
        EXPECT_EQ(rows, 3);
        ASSERT_TRUE(style.GetMaxRowCol(rows, columns));
        EXPECT_EQ(rows, c.maxRows);
        EXPECT_EQ(columns, c.maxCols);
        // Read, a grid style is one cell.
        EXPECT_EQ(style.GetButtonSetCount(), 1);
        EXPECT_EQ(style.m_nRows, 1);
        EXPECT_EQ(style.m_nCols, 1);
    }

    CDvdMenuStyle style;
    ASSERT_TRUE(style.Load(folder.Write("Grid.style", GridStyle("BUTTON_SET_MAX_ROW=2\n"))));
    // The request is brought into range instead of refused: 5 rows drop to the maximum of 2, and 0
    // columns rise to 1.
    ASSERT_TRUE(style.SetButtonLayout(5, 0));
    EXPECT_EQ(style.m_nRows, 2);
    EXPECT_EQ(style.m_nCols, 1);
    EXPECT_EQ(style.GetButtonSetCount(), 2);
    ASSERT_TRUE(style.SetButtonLayout(2, 4));
    ASSERT_EQ(style.GetButtonSetCount(), 8);
    // Indexes run from 0 to 7 here; outside that range the result is null.
    EXPECT_EQ(style.GetButtonSet(8), nullptr);
    EXPECT_EQ(style.GetButtonSet(-1), nullptr);
    // Row by row: set 5 is row 1, column 1 of 150 × 150 cells; the set's
    // box (150 × 100) is centred in it.
    const CDvdMenuButtonSet* set = style.GetButtonSet(5);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->m_rect, CRect(150, 150, 300, 300));
    // The cell starts at (150, 150) and is 50 higher than the box, so the box starts 25 lower.
    // With the template's LEFT and TOP of 4, the button begins at 150 + 4 = 154 and 150 + 25 + 4 =
    // 179.
    EXPECT_EQ(set->m_mainButton.m_rect, CRect(154, 179, 296, 235));
    EXPECT_EQ(set->m_mainButton.m_nZoom, 70);
    // Sets built by the layout, and the buttons inside them, point back to the style that holds
    // them.
    EXPECT_EQ(set->GetOwner(), &style);
    EXPECT_EQ(set->m_subButton.GetOwner(), &style);

    // The grid is centred in the area: the remainder halved, truncated.
    struct CCells {
        // With three columns, 452 gives cells of 150 and a remainder of 2, so the first cell
        // starts 1 in; 451 leaves 1, which halves to 0. The last area has its sides exchanged and
        // is read as 10 to 610, giving cells of 200.
        const char* area;
        LONG firstLeft, cellWidth;
    } const cells[] = {
        { "LEFT=0\nTOP=0\nRIGHT=450\nBOTTOM=300\n", 0, 150 },
        { "LEFT=0\nTOP=0\nRIGHT=451\nBOTTOM=300\n", 0, 150 },
        { "LEFT=0\nTOP=0\nRIGHT=452\nBOTTOM=300\n", 1, 150 },
        { "LEFT=610\nTOP=300\nRIGHT=10\nBOTTOM=0\n", 0, 200 },
    };
    for (const CCells& c : cells) {
        SCOPED_TRACE(c.area);
        CDvdMenuStyle grid;
        ASSERT_TRUE(grid.Load(folder.Write("Cells.style", GridStyle("", c.area))));
        ASSERT_TRUE(grid.SetButtonLayout(1, 3));
        for (int i = 0; i < 3; ++i) {
            // firstLeft is measured from the area's left side, which is 10 in the last case and 0
            // in the others.
            EXPECT_EQ(grid.GetButtonSet(i)->m_rect.left, c.firstLeft + (grid.m_rcButtonSetArea.left + i * c.cellWidth));
            EXPECT_EQ(grid.GetButtonSet(i)->m_rect.Width(), c.cellWidth);
        }
    }

    // A fixed style has no grid.
    folder.WritePicture("Fixed.style", "frame.bmp", 20, 10);
    CDvdMenuStyle fixed;
    ASSERT_TRUE(fixed.Load(folder.Write("Fixed.style",
        StyleSection("BUTTON_SET_FIXED=1\nBUTTON_SET_COUNT=3\n") + NavAndLabel() + FixedSets(3))));
    int rows = 0, columns = 0;
    // The grid calls report failure for a fixed style and leave its sets as they were read.
    EXPECT_FALSE(fixed.GetMaxRowCol(rows, columns));
    EXPECT_FALSE(fixed.SetButtonLayout(2, 2));
    EXPECT_FALSE(fixed.FitButtonGrid(columns, rows));
    EXPECT_EQ(fixed.GetButtonSetCount(), 3);
    EXPECT_EQ(fixed.m_nMaxRows, 3);
    EXPECT_EQ(fixed.m_nMaxCols, 1);
}

TEST(MenuStyle, GivesTheRectanglesOfPageParts)
{
    CStyleFolder folder;
    folder.WritePicture("Fixed.style", "frame.bmp", 20, 10);
    CDvdMenuStyle style;
    ASSERT_TRUE(style.Load(folder.Write("Fixed.style",
        StyleSection("BUTTON_SET_FIXED=1\nBUTTON_SET_COUNT=3\nWIDTH=720\n") + NavAndLabel() + FixedSets(3))));
    // Slot 2 is the page: part 0 gives the whole page or, with fixedPart 1, its label, and parts 3
    // to 6 give the navigation buttons in the order PREV, NEXT, TOP, UP. Slots from 3 on are
    // button sets, taken as (slot - 3) modulo 3, so slot 24 is set 0 again. The frame in set 2
    // ends at 5 + 20 - 1 = 24 and 295 + 10 - 1 = 304. A slot or part with nothing behind it gives
    // an empty rectangle.
    struct CCase {
        int slot, part, fixedPart;
        RECT rect;
    } const cases[] = {
        { 1, 0, 0, {} },
        { 2, 0, 0, { 0, 0, 720, 480 } },
        { 2, 0, 1, { 100, 10, 300, 40 } },
        { 2, 3, 0, { 10, 400, 40, 430 } },
        { 2, 6, 0, { 130, 400, 160, 430 } },
        { 2, 7, 0, {} },
        { 2, 1, 0, {} },
        // Set 0: label, face (the main button), sub button.
        { 3, 0, 0, { 10, 162, 90, 180 } },
        { 3, 1, 0, { 10, 100, 90, 160 } },
        { 3, 2, 0, { 100, 100, 120, 120 } },
        { 3, 3, 0, {} },
        // Set 1 has no thumbnail: label and face trade places.
        { 4, 0, 0, { 10, 200, 90, 260 } },
        { 4, 1, 0, { 10, 262, 90, 280 } },
        // Set 2's face is its frame (from its 20 × 10 picture).
        { 5, 1, 0, { 5, 295, 24, 304 } },
        // Slots wrap around the count.
        { 6, 1, 0, { 10, 100, 90, 160 } },
        { 3 + 3 * 7, 2, 0, { 100, 100, 120, 120 } },
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.slot << "/" << c.part << "/" << c.fixedPart);
        EXPECT_EQ(CRect(style.GetPartRect(c.slot, c.part, c.fixedPart)), CRect(c.rect));
    }
}

TEST(MenuStyle, StretchesItsThumbnailInto80By60WithHalftone)
{
    CStyleFolder folder;
    // Pixels of alternating black and white average to grey; a stretch that
    // picks pixels would give black or white.
    folder.WritePicture("Checker.style", "thumb.bmp", 160, 120, 0, true);
    HDC screen = CreateCompatibleDC(nullptr);
    struct CCase {
        const char* keys;
        bool made;
    } const cases[] = { { "THUMBNAIL=thumb.bmp\n", true }, { "THUMBNAIL=none.png\n", false }, { "", false } };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.keys);
        CDvdMenuStyle style;
        // A missing thumbnail picture does not stop the style from loading; it shows later, as a
        // null bitmap.
        ASSERT_TRUE(style.Load(folder.Write("Checker.style", GridStyle(c.keys))));
        HBITMAP bitmap = style.CreateThumbnail(screen);
        ASSERT_EQ(bitmap != nullptr, c.made);
        if (bitmap == nullptr)
            continue;
        BITMAP info {};
        ASSERT_NE(GetObjectW(bitmap, sizeof(info), &info), 0);
        EXPECT_EQ(info.bmWidth, 80);
        EXPECT_EQ(info.bmHeight, 60);
        HDC dc = CreateCompatibleDC(screen);
        HGDIOBJ old = SelectObject(dc, bitmap);
        // The two opposite corners and a point in the middle show that the picture fills the whole
        // 80 × 60.
        for (POINT p : { POINT { 0, 0 }, POINT { 79, 59 }, POINT { 40, 30 } }) {
            const COLORREF pixel = GetPixel(dc, p.x, p.y);
            EXPECT_NEAR(GetRValue(pixel), 128, 2);
            EXPECT_NEAR(GetGValue(pixel), 128, 2);
            EXPECT_NEAR(GetBValue(pixel), 128, 2);
        }
        // GDI does not delete a bitmap that is still selected into a device context, so the old
        // one goes back first.
        SelectObject(dc, old);
        DeleteDC(dc);
        EXPECT_TRUE(DeleteObject(bitmap));
    }
    DeleteDC(screen);
}

TEST(MenuStyle, CopiesEveryFieldAndOwnsWhatItCopied)
{
    CStyleFolder folder;
    CDvdMenuStyle source;
    ASSERT_TRUE(source.Load(folder.Write("Grid.style", GridStyle("NAME=Grid\nGROUP=Mine\nTHUMBNAIL=t.png\n")
            + "[COLOR_SET3]\nNORMAL_COLOR=0x112233\n")));
    // Laying out before the copy gives the source six sets besides its template, so both kinds
    // have to be copied.
    ASSERT_TRUE(source.SetButtonLayout(2, 3));
    const CDvdMenuStyle copy(source);
    EXPECT_EQ(copy.GetPath(), source.GetPath());
    EXPECT_EQ(copy.m_strName, u"Grid");
    EXPECT_EQ(copy.m_strGroup, u"Mine");
    EXPECT_EQ(copy.m_strThumbnail, source.m_strThumbnail);
    EXPECT_EQ(copy.m_colorSets[2].m_crNormal, 0x112233U);
    EXPECT_EQ(copy.m_rcButtonSetArea, source.m_rcButtonSetArea);
    EXPECT_EQ(copy.m_navButtons[NAV_UP].m_nZoom, 50);
    EXPECT_EQ(copy.m_pageLabel.m_strText, u"Menu");
    EXPECT_EQ(copy.m_pageLabel.m_effect.m_bEdge, 1);
    EXPECT_EQ(copy.m_nMaxRows, 3);
    EXPECT_EQ(copy.m_nMaxCols, 4);
    EXPECT_EQ(copy.m_nRows, 2);
    EXPECT_EQ(copy.m_nCols, 3);
    ASSERT_EQ(copy.GetButtonSetCount(), 6);
    ASSERT_NE(copy.GetTemplateSet(), nullptr);
    // The copy needs its own template: a shared one would be tied to the lifetime of the source.
    EXPECT_NE(copy.GetTemplateSet(), source.GetTemplateSet());
    // Owner pointers must be set to the new style. Copied as they are, they would still lead to
    // the source and dangle once it is gone.
    EXPECT_EQ(copy.GetTemplateSet()->GetOwner(), &copy);
    EXPECT_EQ(copy.m_pageLabel.GetOwner(), &copy);
    EXPECT_EQ(copy.m_navButtons[NAV_PREV].GetOwner(), &copy);
    for (int i = 0; i < 6; ++i) {
        EXPECT_NE(copy.GetButtonSet(i), source.GetButtonSet(i));
        EXPECT_EQ(copy.GetButtonSet(i)->m_rect, source.GetButtonSet(i)->m_rect);
        EXPECT_EQ(copy.GetButtonSet(i)->m_label.GetOwner(), &copy);
    }
    // The copy lays itself out on its own.
    CDvdMenuStyle other(copy);
    ASSERT_TRUE(other.SetButtonLayout(1, 1));
    EXPECT_EQ(copy.GetButtonSetCount(), 6);
}
