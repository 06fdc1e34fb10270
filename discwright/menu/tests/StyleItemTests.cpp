/*
 * Checks how the items of a menu style take rectangles, texts and defaults from sections of a
 * style file, and how a button set places its parts in a cell. The reading tests write a file
 * through the fixture, open an archive on one section and pass it to an item's ReadIni. A button
 * set reads its parts from sections named after its own and unites them into a box. SetRect and
 * MoveTo then shift the parts along with that box, and SetRect also widens the label where the two
 * buttons leave it room.
 */
#include "discwright/menu/CDvdMenuButtonSet.h"

#include "discwright/menu/tests/MenuTestFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

TEST(StyleItems, AButtonTakesAMissingRightOrBottomFromItsPictureAndIsRefusedWithoutOne)
{
    CStyleFixture fixture;
    fixture.WritePicture("btn.bmp", 100, 40);
    // A header that claims a picture far above the loader's bound.
    std::string huge = "BM" + std::string(12, '\0') + std::string("\x28\0\0\0", 4) + std::string("\xa0\x86\x01\0", 4)
        + std::string("\xa0\x86\x01\0", 4) + std::string("\x01\0\x18\0", 4) + std::string(24, '\0');
    // The file is 54 bytes of header with no pixels behind them, so the picture's size exists only
    // as a claim. The explicit lengths above are needed because the literals contain zero bytes,
    // at which a plain C string would end.
    WriteWholeFile(fixture.Resource("huge.bmp"), huge);
    // Opening a pipe for reading normally waits until someone opens it for writing, which nobody
    // does here. A loader that simply opened fifo.bmp would hang the test.
    ASSERT_EQ(::mkfifo(fixture.Resource("fifo.bmp").c_str(), 0600), 0);

    // An edge taken from the picture is the last pixel inside it: LEFT 10 and a width of 100 give
    // a right of 109, TOP 20 and a height of 40 a bottom of 59. The last case shows that numbers
    // may be hexadecimal or signed, and that a whole rectangle needs no FILENAME.
    struct CCase {
        const char* keys;
        BOOL result;
        RECT rect;
    } cases[] = {
        { "LEFT=10\nTOP=20\nFILENAME=btn.bmp\n", TRUE, { 10, 20, 109, 59 } },
        { "LEFT=10\nTOP=20\nFILENAME=none.bmp\n", FALSE, {} },
        { "LEFT=10\nTOP=20\nFILENAME=huge.bmp\n", FALSE, {} },
        { "LEFT=10\nTOP=20\nFILENAME=fifo.bmp\n", FALSE, {} },
        // Given whole, a rectangle is turned the right way round; the picture is not needed.
        { "LEFT=300\nRIGHT=100\nTOP=50\nBOTTOM=10\nFILENAME=none.bmp\n", TRUE, { 100, 10, 300, 50 } },
        // With a right of 0 nothing is turned, and the right comes from the picture.
        { "LEFT=300\nRIGHT=0\nTOP=50\nBOTTOM=10\nFILENAME=btn.bmp\n", TRUE, { 300, 50, 399, 10 } },
        { "LEFT=0x10\nTOP=-5\nRIGHT=0x20\nBOTTOM=+40\n", TRUE, { 16, -5, 32, 40 } },
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.keys);
        fixture.WriteStyle(std::string("[PREV_BUTTON]\n") + c.keys);
        CIniArchive archive = fixture.Archive(u"PREV_BUTTON");
        CDvdMenuButtonItem button(fixture.Style());
        EXPECT_EQ(button.ReadIni(archive), c.result);
        if (c.result) {
            EXPECT_EQ(button.m_rect, c.rect);
        }
    }

    fixture.WriteStyle("[B]\nLEFT=1\nTOP=2\nRIGHT=3\nBOTTOM=4\nFILENAME=btn.bmp\nSP_FILENAME=sub.bmp\n");
    CIniArchive archive = fixture.Archive(u"B");
    CDvdMenuButtonItem button(fixture.Style());
    ASSERT_TRUE(button.ReadIni(archive));
    EXPECT_EQ(button.m_strPicture, fixture.ResourceWide("btn.bmp"));
    // No sub.bmp was written to the folder: the name is still stored as a full path, and its
    // absence does not refuse the button.
    EXPECT_EQ(button.m_strSubPicture, fixture.ResourceWide("sub.bmp"));
    EXPECT_EQ(button.m_nFocusIndex, 0);
    EXPECT_EQ(button.m_bTransparent, 1);
    EXPECT_EQ(button.m_nZoom, 100);
}

TEST(StyleItems, ATextReadsItsFontEffectKeysAndTheirDefaults)
{
    CStyleFixture fixture;
    fixture.WriteStyle("[PAGE_LABEL]\n"
                       "LEFT=5\nTOP=6\nRIGHT=200\nBOTTOM=40\n"
                       "TEXT=Line\\nTwo\\\\\n"
                       "TEXTCOLOR=0xFF0000\nALIGN=2\nVALIGN=1\n"
                       "COLOR_COUNT=9\nCOLOR2=0x00FF00\nCOLOR4=-1\n"
                       "GRADATION_ANGLE=90\nTEXTURE_FILE=/pictures/gold.png\n"
                       "[EMPTY]\n");
    CDvdMenuTextItem label(fixture.Style());
    CIniArchive archive = fixture.Archive(u"PAGE_LABEL");
    ASSERT_TRUE(label.ReadIni(archive));
    EXPECT_EQ(label.m_rect, (RECT { 5, 6, 200, 40 }));
    // The backslash and n written in the file become a carriage return and a line feed, and the
    // doubled backslash becomes one.
    EXPECT_EQ(label.m_strText, u"Line\r\nTwo\\");
    EXPECT_EQ(label.m_nAlign, 2);
    EXPECT_EQ(label.m_font.m_nAlign, 2);
    EXPECT_EQ(label.m_nVAlign, 1);
    const CTextEffectParam& e = label.m_effect;
    EXPECT_EQ(e.m_fill.nColorCount, 6); // the table holds six
    // The first colour missing: the font's colour (blue, as red is the low byte).
    const COLORREF expected[6] = { 0xFF0000, 0x00FF00, 0, 0, 0, 0 };
    // COLOR2 lands at index 1. COLOR4=-1 ends up as 0 at index 3, the same as the colours without
    // a key.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(e.m_fill.colors[i], expected[i]) << i;
    // The angle changes sign on the way in: 90 in the file is -90 in the fill.
    EXPECT_FLOAT_EQ(e.m_fill.fGradientAngle, -90.0F);
    EXPECT_EQ(e.m_strFillTexture, u"/pictures/gold.png");

    // A section without keys gives the key defaults, which are not the
    // constructed ones.
    const CTextEffectParam fresh;
    CDvdMenuTextItem plain;
    // Set before reading: the empty section has no TEXTCOLOR, so this colour stays in the font and
    // becomes the first fill colour, as the last row of the table expects.
    plain.m_font.m_crTextColor = 0x123456;
    CIniArchive empty = fixture.Archive(u"EMPTY");
    ASSERT_TRUE(plain.ReadIni(empty));
    // Each row holds the two actual values, then the two expected ones. The shadow distance, for
    // instance, is 0 when constructed and 5 after reading, while the emboss width is 2 either way.
    struct CField {
        const char* name;
        LONG constructed, read, expectedConstructed, expectedRead;
    } fields[] = {
        { "fill count", fresh.m_fill.nColorCount, plain.m_effect.m_fill.nColorCount, 0, 1 },
        { "edge hard width", fresh.m_nEdgeHardWidth, plain.m_effect.m_nEdgeHardWidth, 0, 1 },
        { "edge count", fresh.m_edge.nColorCount, plain.m_effect.m_edge.nColorCount, 0, 1 },
        { "shadow count", fresh.m_shadow.nColorCount, plain.m_effect.m_shadow.nColorCount, 0, 1 },
        { "shadow distance", fresh.m_nShadowDistance, plain.m_effect.m_nShadowDistance, 0, 5 },
        { "fill opacity", fresh.m_fill.nOpacity, plain.m_effect.m_fill.nOpacity, 255, 255 },
        { "emboss width", fresh.m_nEmbossWidth, plain.m_effect.m_nEmbossWidth, 2, 2 },
        { "light z", fresh.m_nLightZ, plain.m_effect.m_nLightZ, -3, -3 },
        { "first fill colour", static_cast<LONG>(fresh.m_fill.colors[0]),
            static_cast<LONG>(plain.m_effect.m_fill.colors[0]), 0, 0x123456 },
    };
    for (const CField& f : fields) {
        EXPECT_EQ(f.constructed, f.expectedConstructed) << f.name;
        EXPECT_EQ(f.read, f.expectedRead) << f.name;
    }
    EXPECT_FLOAT_EQ(fresh.m_fShadowDirection, 0.0F);
    EXPECT_FLOAT_EQ(plain.m_effect.m_fShadowDirection, 45.0F);
    EXPECT_EQ(plain.m_font.m_nSize, 10);
    EXPECT_EQ(plain.m_font.m_bAutoSize, 1);
}

namespace {

// Main button, sub button and label together span 10, 10 to 110, 62, which grown by 4 on each side
// gives 6, 6 to 114, 66. The frame's section is there in all cases but counts only with
// PICTURE_FRAME=1; the union is then 0, 0 to 130, 70.
const char* const kSetStyle = "[BUTTON_SET1]\nALIGN=0\n"
                              "[BUTTON_SET1_MAIN_BUTTON]\nLEFT=10\nTOP=10\nRIGHT=60\nBOTTOM=50\n"
                              "[BUTTON_SET1_SUB_BUTTON]\nLEFT=70\nTOP=10\nRIGHT=110\nBOTTOM=40\n"
                              "[BUTTON_SET1_BUTTON_LABEL]\nLEFT=10\nTOP=52\nRIGHT=110\nBOTTOM=62\nALIGN=1\n"
                              "[BUTTON_SET1_PICTURE_FRAME]\nLEFT=0\nTOP=0\nRIGHT=130\nBOTTOM=70\n";

} // namespace

TEST(StyleItems, AButtonSetsBoxIsItsPartsUnitedAndGrownBy4)
{
    CStyleFixture fixture;
    struct CCase {
        const char* extra;
        RECT box;
    } cases[] = {
        { "", { 6, 6, 114, 66 } },                                  // 108 x 60
        { "THUMBNAIL=0\n", { 6, 6, 114, 66 } },                     // the label still spans the main button
        { "PICTURE_FRAME=1\n", { -4, -4, 134, 74 } },
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.extra);
        std::string text = kSetStyle;
        // The 8 is the length of ALIGN=0 with its newline, so the extra key lands in the set's own
        // section, ahead of the main button's header.
        text.insert(text.find("ALIGN=0\n") + 8, c.extra);
        fixture.WriteStyle(text);
        CIniArchive archive = fixture.Archive(u"BUTTON_SET1");
        CDvdMenuButtonSet set(fixture.Style());
        ASSERT_TRUE(set.ReadIni(archive));
        // The parts are read from other sections through the same archive, so the set must put the
        // caller's section back, also when it refuses, as checked at the end.
        EXPECT_EQ(archive.GetSection(), u"BUTTON_SET1");
        EXPECT_EQ(set.m_rect, c.box);
        EXPECT_EQ(set.m_nBoundWidth, c.box.right - c.box.left);
        EXPECT_EQ(set.m_nBoundHeight, c.box.bottom - c.box.top);
        EXPECT_EQ(set.GetPictureFrame() != nullptr, std::string(c.extra) == "PICTURE_FRAME=1\n");
        EXPECT_EQ(set.m_label.GetOwner(), fixture.Style());
    }

    // Without the thumbnail only the sub button and the label count.
    fixture.WriteStyle("[S]\nTHUMBNAIL=0\n[S_MAIN_BUTTON]\nLEFT=0\nTOP=0\nRIGHT=500\nBOTTOM=500\n"
                       "[S_SUB_BUTTON]\nLEFT=10\nTOP=10\nRIGHT=20\nBOTTOM=20\n[S_BUTTON_LABEL]\n");
    CIniArchive thumbless = fixture.Archive(u"S");
    CDvdMenuButtonSet set;
    ASSERT_TRUE(set.ReadIni(thumbless));
    // The main button's 500 by 500 is left out, and the label without keys adds nothing. What
    // remains is the sub button, 10 to 20 both ways, grown to 6 to 24.
    EXPECT_EQ(set.m_rect, (RECT { 6, 6, 24, 24 }));

    // A sub button whose picture is missing refuses the set.
    fixture.WriteStyle("[S]\n[S_SUB_BUTTON]\nLEFT=10\nTOP=10\nFILENAME=gone.png\n");
    CIniArchive refused = fixture.Archive(u"S");
    // Without RIGHT and BOTTOM the sub button depends on the size of gone.png, and the set passes
    // its refusal on.
    EXPECT_FALSE(CDvdMenuButtonSet(fixture.Style()).ReadIni(refused));
    EXPECT_EQ(refused.GetSection(), u"S");
}

TEST(StyleItems, ASetIsPlacedInItsCellAndMovesItsParts)
{
    CStyleFixture fixture;
    std::string text = kSetStyle;
    text.insert(text.find("ALIGN=0\n") + 8, "PICTURE_FRAME=1\n");
    fixture.WriteStyle(text);
    CIniArchive archive = fixture.Archive(u"BUTTON_SET1");
    CDvdMenuButtonSet read(fixture.Style());
    ASSERT_TRUE(read.ReadIni(archive));
    // The 108 x 60 box of the plain set, so that the cell places it as the example does.
    read.m_bPictureFrame = 0;
    read.m_rect = CRect(6, 6, 114, 66);
    read.m_nBoundWidth = 108;
    read.m_nBoundHeight = 60;

    CDvdMenuStyle other;
    CDvdMenuButtonSet set(read, &other);
    EXPECT_EQ(set.m_subButton.GetOwner(), &other);
    // The box is centred in the cell: (200 - 108) / 2 = 46 and (100 - 60) / 2 = 20. Afterwards
    // m_rect is the whole cell, no longer the box.
    set.SetRect(RECT { 0, 0, 200, 100 });
    EXPECT_EQ(set.m_rect, (RECT { 0, 0, 200, 100 }));
    // Moved by (40, 14): the box's top-left lands on 46, 20.
    EXPECT_EQ(set.m_mainButton.m_rect, (RECT { 50, 24, 100, 64 }));
    EXPECT_EQ(set.m_subButton.m_rect, (RECT { 110, 24, 150, 54 }));
    EXPECT_EQ(set.m_pictureFrame.m_rect, (RECT { 0, 0, 130, 70 })); // not there, not moved
    // The label, below both parts, widens to the cell's right (its alignment 1).
    EXPECT_EQ(set.m_label.m_rect, (RECT { 50, 66, 200, 76 }));

    CDvdMenuButtonSet left(read, &other);
    // Alignment 1 puts the box at the cell's left edge, a shift of -6 across, while downwards it
    // stays centred with a shift of 14.
    left.m_nAlign = 1;
    left.SetRect(RECT { 0, 0, 200, 100 });
    EXPECT_EQ(left.m_mainButton.m_rect, (RECT { 4, 24, 54, 64 }));

    CDvdMenuButtonSet framed(read, &other);
    framed.m_bPictureFrame = 1;
    // The corner goes from 6, 6 to 0, 0 and the size stays. The frame, its flag now on, follows by
    // -6 both ways.
    framed.MoveTo(0, 0);
    EXPECT_EQ(framed.m_rect, (RECT { 0, 0, 108, 60 }));
    EXPECT_EQ(framed.m_pictureFrame.m_rect, (RECT { -6, -6, 124, 64 }));
}

TEST(StyleItems, ALabelWidensIntoTheCellOnlyAwayFromWhatItMeets)
{
    // A label meets a part when they share rows. Centred, it grows evenly until the nearer cell
    // edge stops it: 80 to 140 has its middle at 110, with 110 free to the left and 90 to the
    // right, so 90 each way gives 20 to 200. Alignment 1 moves only the right edge, 2 only the
    // left.
    struct CCase {
        const char* name;
        RECT main, sub, label;
        LONG align;
        RECT widened;
    } cases[] = {
        // Below both parts: it meets neither.
        { "neither, centred", { 10, 10, 60, 50 }, { 70, 10, 110, 50 }, { 80, 70, 140, 80 }, 0, { 20, 70, 200, 80 } },
        { "neither, right", { 10, 10, 60, 50 }, { 70, 10, 110, 50 }, { 80, 70, 140, 80 }, 1, { 80, 70, 200, 80 } },
        { "neither, left", { 10, 10, 60, 50 }, { 70, 10, 110, 50 }, { 80, 70, 140, 80 }, 2, { 0, 70, 140, 80 } },
        // Beside the thumbnail: only to the right of it may it grow right.
        { "right of the thumbnail", { 10, 10, 100, 50 }, { 10, 80, 50, 95 }, { 120, 20, 160, 40 }, 1, { 120, 20, 200, 40 } },
        { "right of it, align left", { 10, 10, 100, 50 }, { 10, 80, 50, 95 }, { 120, 20, 160, 40 }, 2, { 120, 20, 160, 40 } },
        { "left of the thumbnail", { 60, 10, 150, 50 }, { 10, 80, 50, 95 }, { 10, 20, 50, 40 }, 1, { 10, 20, 50, 40 } },
        { "left of it, align left", { 60, 10, 150, 50 }, { 10, 80, 50, 95 }, { 10, 20, 50, 40 }, 2, { 0, 20, 50, 40 } },
        { "beside it, centred", { 10, 10, 100, 50 }, { 10, 80, 50, 95 }, { 120, 20, 160, 40 }, 0, { 120, 20, 160, 40 } },
        // Beside both: it must clear the rightmost of them.
        { "right of both", { 10, 10, 60, 50 }, { 70, 10, 110, 50 }, { 120, 20, 160, 40 }, 1, { 120, 20, 200, 40 } },
        { "between both", { 10, 10, 60, 50 }, { 130, 10, 170, 50 }, { 70, 20, 120, 40 }, 1, { 70, 20, 120, 40 } },
        // Beside the sub button only.
        { "right of the sub button", { 10, 0, 50, 5 }, { 10, 60, 50, 90 }, { 60, 60, 100, 90 }, 1, { 60, 60, 200, 90 } },
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        CDvdMenuButtonSet set;
        // A box the size of the cell, so that placing moves nothing.
        set.m_rect = CRect(0, 0, 200, 100);
        set.m_nBoundWidth = 200;
        set.m_nBoundHeight = 100;
        set.m_mainButton.m_rect = c.main;
        set.m_subButton.m_rect = c.sub;
        set.m_label.m_rect = c.label;
        set.m_label.m_nAlign = c.align;
        set.SetRect(RECT { 0, 0, 200, 100 });
        // In the case between both, the label's left of 70 clears the main button's right of 60
        // but not the sub button's 170, so it stays at 70 to 120.
        EXPECT_EQ(set.m_label.m_rect, c.widened);
    }
}
