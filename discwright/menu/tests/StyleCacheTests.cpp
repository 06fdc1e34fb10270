/*
 * Checks that a menu style survives the trip through its binary cache record, and that a damaged
 * record is refused. CacheOf turns a loaded style into the bytes of a cache file, and ReadBack
 * feeds such bytes to another style. The first test sends styles of four versions, with fixed sets
 * and with a grid, through both and compares the fields. The second alters copies of one good file
 * at offsets counted from the place ColorSetCountAt finds.
 */
#include "discwright/menu/CDvdMenuStyle.h"

#include "discwright/engine/CBlobStream.h"
#include "discwright/engine/EngineExceptions.h"
#include "discwright/menu/tests/StyleTestFiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace {

// The length goes low byte first, so a record of 0x1234 bytes starts the file with 34 12 00 00. It
// counts the record alone; the file is four bytes longer.
std::vector<BYTE> CacheOf(const CDvdMenuStyle& style)
{
    CBlobStream record;
    const DWORD bytes = style.WriteCache(&record, TRUE);
    EXPECT_NE(bytes, 0U);
    std::vector<BYTE> file(4 + bytes);
    for (int i = 0; i < 4; ++i)
        file[i] = static_cast<BYTE>(bytes >> (8 * i));
    std::memcpy(file.data() + 4, record.GetData(), bytes);
    return file;
}

// Reads a cache file's bytes into a new style of that path; a record cut
// short counts as refused.
BOOL ReadBack(const std::vector<BYTE>& file, const CString& path, CDvdMenuStyle& style)
{
    // The record keeps picture names without their folder, so the style needs its path to turn
    // them into full ones.
    style.SetPath(path);
    try {
        CBlobStream stream;
        stream.Attach(file.data(), static_cast<DWORD>(file.size()));
        return style.ReadCache(&stream);
    } catch (CException* e) {
        e->Delete();
        return FALSE;
    }
}

// Overwrites four bytes in place, low byte first. The caller must keep at + 4 within the file, and
// must rewrite the length word at 0 after adding or removing bytes.
void PutWord(std::vector<BYTE>& file, size_t at, DWORD value)
{
    for (int i = 0; i < 4; ++i)
        file[at + i] = static_cast<BYTE>(value >> (8 * i));
}

// Where the colour-set count lies in the record of a fixed style of three
// sets: the words 1 (fixed), 3 (sets), 3, 3 after the strings.
size_t ColorSetCountAt(const std::vector<BYTE>& file)
{
    // The pattern is compared word by word, starting behind the length word. A hit at i has the
    // set count at i + 4, the colour-set count at i + 8 and the colours per set at i + 12.
    const BYTE words[] = { 1, 0, 0, 0, 3, 0, 0, 0, 3, 0, 0, 0, 3, 0, 0, 0 };
    for (size_t i = 4; i + sizeof(words) <= file.size(); i += 4)
        if (std::memcmp(file.data() + i, words, sizeof(words)) == 0)
            return i + 8;
    ADD_FAILURE() << "no colour-set count";
    return 0;
}

std::string Version(int major, int minor)
{
    return "MAJORVERSION=" + std::to_string(major) + "\nMINORVERSION=" + std::to_string(minor) + "\n";
}

} // namespace

TEST(StyleCache, WritesAndReadsBackEachVersionAsItsFieldsAllow)
{
    CStyleFolder folder;
    struct CCase {
        int major, minor;
        bool fixed;
    } const cases[] = {
        { 1, 0, false }, { 1, 0, true }, { 1, 1, false }, { 1, 1, true },
        { 1, 2, false }, { 1, 2, true }, { 2, 0, false }, { 2, 0, true },
    };
    folder.WritePicture("Style.style", "frame.bmp", 20, 10);
    for (const CCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.major << "." << c.minor << (c.fixed ? " fixed" : " grid"));
        const std::string keys = Version(c.major, c.minor)
            + "NAME=Name\nGROUP=Group\nTHUMBNAIL=thumb.png\nBACKGROUND=\nBACKGROUND_WIDE=wide.png\n"
            + (c.fixed ? "BUTTON_SET_FIXED=1\nBUTTON_SET_COUNT=3\n" : "BUTTON_SET_MAX_ROW=1\nBUTTON_SET_MAX_COL=2\n");
        const CString path = folder.Write("Style.style", StyleSection(keys) + NavAndLabel()
                + (c.fixed ? FixedSets(3) : GridSets()) + "[COLOR_SET2]\nSELECT_COLOR=0x445566\nACTION_CONTRAST=3\n");
        CDvdMenuStyle style;
        ASSERT_TRUE(style.Load(path));
        const std::vector<BYTE> file = CacheOf(style);

        // The header, and the version words after the newer one only.
        CBlobStream stream;
        // Attach is given the length word too, yet the first ReadString already yields the header,
        // so the stream has consumed those four bytes by then.
        stream.Attach(file.data(), static_cast<DWORD>(file.size()));
        // Only 1.0 has the older header, without version words. 2.0 also has minor 0 but takes the
        // newer header, and it keeps THUMBNAIL where 1.0 does not.
        const bool oldest = c.major == 1 && c.minor == 0;
        EXPECT_EQ(stream.ReadString(),
            oldest ? u"    DVD Menu Style Temporary File    " : u"    DVD Menu Style Temporary File11  ");
        if (!oldest) {
            EXPECT_EQ(stream.ReadInt(), c.major);
            EXPECT_EQ(stream.ReadInt(), c.minor);
        }
        EXPECT_EQ(stream.ReadString(), u"Name");
        EXPECT_EQ(stream.ReadString(), u"Group");
        // Pictures are kept relative to the resource folder.
        EXPECT_EQ(stream.ReadString(), u"thumb.png");
        EXPECT_EQ(stream.ReadString(), u"");

        CDvdMenuStyle back;
        ASSERT_TRUE(ReadBack(file, path, back));
        EXPECT_EQ(back.m_nMajorVersion, c.major);
        EXPECT_EQ(back.m_nMinorVersion, c.minor);
        EXPECT_EQ(back.m_strName, u"Name");
        EXPECT_EQ(back.m_strGroup, u"Group");
        EXPECT_EQ(back.m_strThumbnail, style.m_strThumbnail);
        EXPECT_EQ(back.m_strBackground, folder.Wide("Style/"));
        // The minor number alone decides here: 1.2 returns wide.png, whereas 1.0, 1.1 and 2.0 fall
        // back to the plain background.
        EXPECT_EQ(back.m_strWideBackground, c.minor >= 2 ? folder.Wide("Style/wide.png") : back.m_strBackground);
        EXPECT_EQ(back.m_nWidth, 640);
        EXPECT_EQ(back.m_bFixed, c.fixed ? 1 : 0);
        EXPECT_EQ(back.m_colorSets[1], style.m_colorSets[1]);
        // The fixed number catches a colour lost in both styles, which comparing them with each
        // other would not show.
        EXPECT_EQ(back.m_colorSets[1].m_crSelected, 0x445566U);
        for (int i = 0; i < NAV_BUTTON_COUNT; ++i) {
            EXPECT_EQ(back.m_navButtons[i].m_rect, style.m_navButtons[i].m_rect);
            EXPECT_EQ(back.m_navButtons[i].GetOwner(), &back);
        }
        // Zooms and effects are kept from 1.1 on.
        EXPECT_EQ(back.m_navButtons[NAV_UP].m_nZoom, c.minor >= 1 ? 50 : 100);
        // This too goes by the minor number, so 2.0 gets a zoom of 100 just as 1.0 does, while 1.1
        // and 1.2 keep 80.
        EXPECT_EQ(back.m_pageLabel.m_nZoom, c.minor >= 1 ? 80 : 100);
        EXPECT_EQ(back.m_pageLabel.m_strText, u"Menu");
        EXPECT_EQ(back.m_pageLabel.m_font.m_crTextColor, 0x123456U);
        EXPECT_EQ(back.m_pageLabel.m_effect.m_bEdge, c.minor >= 1 ? 1 : 0);
        EXPECT_EQ(back.m_pageLabel.m_effect.m_fill.nColorCount, 1);
        EXPECT_EQ(back.m_pageLabel.m_effect.m_fill.colors[0], 0x123456U);

        if (c.fixed) {
            ASSERT_EQ(back.GetButtonSetCount(), 3);
            for (int i = 0; i < 3; ++i) {
                const CDvdMenuButtonSet& a = *style.GetButtonSet(i);
                const CDvdMenuButtonSet& b = *back.GetButtonSet(i);
                EXPECT_EQ(b.m_rect, a.m_rect);
                EXPECT_EQ(b.m_nBoundWidth, a.m_nBoundWidth);
                EXPECT_EQ(b.m_subButton.m_rect, a.m_subButton.m_rect);
                EXPECT_EQ(b.m_label.m_strText, a.m_label.m_strText);
                EXPECT_EQ(b.HasPictureFrame(), a.HasPictureFrame());
                EXPECT_EQ(b.m_label.GetOwner(), &back);
                // Version 1.0 keeps no THUMBNAIL: it reads back as 1.
                EXPECT_EQ(b.m_bThumbnail, oldest ? 1 : a.m_bThumbnail);
            }
            EXPECT_EQ(back.GetButtonSet(2)->m_pictureFrame.m_strPicture, folder.Wide("Style/frame.bmp"));
        } else {
            // The grid's maxima survive from 1.2 on; before, they are fitted again.
            EXPECT_EQ(back.m_nMaxRows, c.minor >= 2 ? 1 : 3);
            EXPECT_EQ(back.m_nMaxCols, c.minor >= 2 ? 2 : 4);
            EXPECT_EQ(back.m_rcButtonSetArea, style.m_rcButtonSetArea);
            ASSERT_EQ(back.GetButtonSetCount(), 1);
            EXPECT_EQ(back.GetButtonSet(0)->m_rect, style.GetButtonSet(0)->m_rect);
            EXPECT_EQ(back.GetTemplateSet()->m_mainButton.m_nZoom, c.minor >= 1 ? 70 : 100);
        }
        // Read back, it writes the same record.
        EXPECT_EQ(CacheOf(back), file);
    }
}

TEST(StyleCache, RefusesADamagedRecord)
{
    CStyleFolder folder;
    folder.WritePicture("Style.style", "frame.bmp", 20, 10);
    const CString path = folder.Write("Style.style",
        StyleSection("BUTTON_SET_FIXED=1\nBUTTON_SET_COUNT=3\n") + NavAndLabel() + FixedSets(3));
    CDvdMenuStyle style;
    ASSERT_TRUE(style.Load(path));
    const std::vector<BYTE> file = CacheOf(style);
    const size_t colorSets = ColorSetCountAt(file);

    // Seen from colorSets, the width lies 16 bytes before, the set count 4 before and the colours
    // per set 4 behind. Then come three sets of 24 bytes, 72 in all, and the navigation button
    // count. The header case skips 4 bytes of file length, 4 of the string's own length and 35
    // characters of 2 bytes, which lands on a blank in either header.
    struct CCase {
        const char* what;
        std::function<void(std::vector<BYTE>&)> damage;
    } const cases[] = {
        { "a blank of the header changed", [](std::vector<BYTE>& f) { f[4 + 4 + 2 * 35] = '_'; } },
        { "cut short", [](std::vector<BYTE>& f) {
             f.resize(f.size() - 9);
             // The length is made to agree with the shortened file, so the refusal has to come
             // from the record running out. A file of 1000 bytes shrinks to 991, and its length
             // word becomes 987.
             PutWord(f, 0, static_cast<DWORD>(f.size() - 4));
         } },
        { "length beyond the bytes", [](std::vector<BYTE>& f) { PutWord(f, 0, static_cast<DWORD>(f.size())); } },
        { "four colour sets", [&](std::vector<BYTE>& f) { PutWord(f, colorSets, 4); } },
        { "four colours a set", [&](std::vector<BYTE>& f) { PutWord(f, colorSets + 4, 4); } },
        { "five navigation buttons", [&](std::vector<BYTE>& f) { PutWord(f, colorSets + 8 + 72, 5); } },
        { "a huge set count", [&](std::vector<BYTE>& f) { PutWord(f, colorSets - 4, 0x7FFFFFFF); } },
        { "no sets", [&](std::vector<BYTE>& f) { PutWord(f, colorSets - 4, 0); } },
        { "a width of 0", [&](std::vector<BYTE>& f) { PutWord(f, colorSets - 16, 0); } },
        { "a string without its end", [](std::vector<BYTE>& f) { PutWord(f, 4, 0x7FFFFFF0); } },
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<BYTE> damaged = file;
        c.damage(damaged);
        CDvdMenuStyle back;
        EXPECT_FALSE(ReadBack(damaged, path, back));
    }
    // Fewer colour sets than there are keep the rest at their defaults.
    std::vector<BYTE> fewer = file;
    PutWord(fewer, colorSets, 0);
    // The three sets go, but the word for the colours per set stays in front of the gap. The
    // navigation button count then follows it directly, as a count of 0 sets requires.
    fewer.erase(fewer.begin() + static_cast<long>(colorSets) + 8, fewer.begin() + static_cast<long>(colorSets) + 8 + 72);
    PutWord(fewer, 0, static_cast<DWORD>(fewer.size() - 4));
    CDvdMenuStyle back;
    ASSERT_TRUE(ReadBack(fewer, path, back));
    EXPECT_EQ(back.m_colorSets[0], CDvdMenuColorSet());
    // Still three sets, so reading went on at the right byte after the missing colour sets.
    EXPECT_EQ(back.GetButtonSetCount(), 3);
}
