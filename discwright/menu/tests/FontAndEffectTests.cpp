/*
 * Checks the font settings and the text effect parameters of a menu item in the forms they take: a
 * section of a style file, a logical font for GDI, and a binary record. The record tests follow
 * one pattern: measure with a null stream, save, load into a fresh object, save again and compare
 * the bytes. Shortened records must raise an error and leave the target as it was. Copying is
 * checked apart from this, because loaded pictures and brushes are not part of a record.
 */
#include "discwright/engine/CBlobStream.h"
#include "discwright/engine/tests/ThrownException.h"
#include "discwright/menu/CDvdMenuFontInfo.h"
#include "discwright/menu/CTextEffectParam.h"

#include "discwright/menu/tests/MenuTestFiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Copies the whole buffer, so that two records can be compared byte for byte, padding included.
std::vector<BYTE> Bytes(const CBlobStream& s) { return std::vector<BYTE>(s.GetData(), s.GetData() + s.GetSize()); }

// The first `n` bytes of a record, as a damaged copy of it would come.
void AttachCut(CBlobStream& into, const CBlobStream& record, DWORD n)
{
    // Puts a 4-byte length in front, low byte first. Only two bytes of it are filled, so n must
    // stay below 65536, and the record must hold at least n bytes.
    std::vector<BYTE> framed = { static_cast<BYTE>(n), static_cast<BYTE>(n >> 8), 0, 0 };
    framed.insert(framed.end(), record.GetData(), record.GetData() + n);
    into.Attach(framed.data(), static_cast<DWORD>(framed.size()));
}

CString Face(int length)
{
    // Runs through the alphabet and starts over, so a shorter face is the beginning of a longer
    // one and a cut name shows how many characters were kept.
    CString face;
    for (int i = 0; i < length; ++i)
        face += static_cast<char16_t>(u'A' + i % 26);
    return face;
}

// Gives the stored fields values that mostly differ from each other, so that two fields swapped
// between saving and loading change the outcome. Brushes and loaded pictures stay unset.
CTextEffectParam EveryFieldSet()
{
    CTextEffectParam p;
    for (int i = 0; i < 6; ++i) {
        p.m_fill.colors[i] = 0x010203u * static_cast<COLORREF>(i + 1);
        p.m_edge.colors[i] = 0x100000u + static_cast<COLORREF>(i);
        // The high byte is set too, so a colour cut to 24 bits on its way through the record would
        // be noticed.
        p.m_shadow.colors[i] = 0xFF000000u | static_cast<COLORREF>(i);
    }
    p.m_fill.nColorCount = 3;
    p.m_fill.nOpacity = 128;
    p.m_fill.fGradientAngle = -90.0F;
    p.m_strFillTexture = u"/t/fill.png";
    p.m_bEdge = 1;
    p.m_nEdgeHardWidth = 2;
    p.m_nEdgeSoftWidth = 3;
    p.m_edge.nColorCount = 6;
    p.m_edge.nOpacity = 200;
    p.m_edge.fGradientAngle = 12.5F;
    p.m_strEdgeTexture = u"edge";
    p.m_bShadow = 1;
    p.m_nShadowHardWidth = 4;
    p.m_nShadowSoftWidth = 5;
    // An odd count on purpose: the record must carry it unchanged, while UsedColors treats it as
    // one colour.
    p.m_shadow.nColorCount = -2;
    p.m_shadow.nOpacity = 7;
    p.m_shadow.fGradientAngle = 1.0F;
    p.m_nShadowDistance = 9;
    p.m_fShadowDirection = 45.0F;
    p.m_bEmboss = 1;
    p.m_nEmbossInOut = 1;
    p.m_nEmbossWidth = 0;
    p.m_nEmbossHeight = 8;
    p.m_nLightX = -1;
    p.m_nLightY = -2;
    p.m_nLightZ = 3;
    for (int i = 0; i < 4; ++i)
        p.m_reserved[i] = 100 + i;
    return p;
}

} // namespace

// A missing, zero or negative size means automatic: the font works with 10 but writes 0 back, so
// the choice survives a round trip. Hexadecimal sizes are read (0x18 is 24), and any nonzero BOLD,
// such as 5, becomes 1.
TEST(FontInfo, ReadsSizesFlagsAndColoursAndWritesThemBack)
{
    CStyleFixture fixture;
    struct CCase {
        const char* keys;
        LONG size, autoSize, bold;
        const char16_t* writtenSize;
    } cases[] = {
        { "", 10, 1, 0, u"0" },
        { "FONTSIZE=0\n", 10, 1, 0, u"0" },
        { "FONTSIZE=-4\n", 10, 1, 0, u"0" },
        { "FONTSIZE=0x18\nBOLD=5\n", 24, 0, 1, u"24" },
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.keys);
        fixture.WriteStyle(std::string("[F]\nFONTFACE=Verdana\nTEXTCOLOR=0xFF0000\n") + c.keys);
        CIniArchive archive = fixture.Archive(u"F");
        CDvdMenuFontInfo font;
        EXPECT_TRUE(font.Read(archive));
        EXPECT_EQ(font.m_strFace, u"Verdana");
        EXPECT_EQ(font.m_nSize, c.size);
        EXPECT_EQ(font.m_bAutoSize, c.autoSize);
        EXPECT_EQ(font.m_bBold, c.bold);
        EXPECT_EQ(GetBValue(font.m_crTextColor), 0xFF); // red is the low byte
        // Writing goes to another section, so the values read below cannot be those of the input.
        archive.SetSection(u"OUT");
        font.Write(archive);
        EXPECT_EQ(archive.GetString(u"FONTSIZE"), c.writtenSize);
        EXPECT_EQ(archive.GetString(u"TEXTCOLOR"), u"0xff0000");
        EXPECT_EQ(archive.GetString(u"BOLD"), c.bold != 0 ? u"1" : u"0");
        // The default comes back, which shows that Write leaves the alignment out.
        EXPECT_EQ(archive.GetString(u"ALIGN", u"none"), u"none");
    }
}

TEST(FontInfo, EqualityIsCaseSensitiveAndGuardsBothSides)
{
    CDvdMenuFontInfo a;
    CDvdMenuFontInfo b = a;
    EXPECT_TRUE(CDvdMenuFontInfo::IsEqual(&a, &b));
    EXPECT_FALSE(CDvdMenuFontInfo::IsEqual(nullptr, &b));
    EXPECT_FALSE(CDvdMenuFontInfo::IsEqual(&a, nullptr));
    b.m_strFace = u"arial";
    EXPECT_FALSE(CDvdMenuFontInfo::IsEqual(&a, &b));
    // Takes the face back to that of a, so the narrow flag is the only difference left.
    b.CopyFrom(a);
    b.m_bNarrow = 1;
    EXPECT_FALSE(CDvdMenuFontInfo::IsEqual(&a, &b));
}

// The width is size * percent / 2 / 100, with a factor of 12/16 before the halving when narrow,
// and each division drops its remainder. For size 10 at 33 percent: 330 / 2 = 165, / 100 = 1. The
// order of the divisions matters for these results.
TEST(FontInfo, TheLogicalFontScalesWidthAndCutsTheFace)
{
    struct CCase {
        LONG size, percent, narrow, bold;
        LONG height, width, weight;
    } cases[] = {
        { 20, 100, 0, 0, -20, 10, 400 },
        { 20, 100, 1, 1, -20, 7, 700 },  // 20*100*12/16/2/100
        { 21, 150, 0, 0, -21, 15, 400 }, // 3150/2/100
        { 21, 150, 1, 0, -21, 11, 400 }, // 37800/16 = 2362, /2 = 1181, /100
        { 10, 33, 0, 0, -10, 1, 400 },
    };
    for (const CCase& c : cases) {
        CDvdMenuFontInfo font;
        font.m_nSize = c.size;
        font.m_nWidthPercent = c.percent;
        font.m_bNarrow = c.narrow;
        font.m_bBold = c.bold;
        font.m_bItalic = 1;
        font.m_nCharSet = 128;
        LOGFONTW log;
        font.GetLogFont(log);
        // A negative height asks GDI for the character height instead of the cell height.
        EXPECT_EQ(log.lfHeight, c.height);
        EXPECT_EQ(log.lfWidth, c.width) << c.size << " " << c.percent << " " << c.narrow;
        EXPECT_EQ(log.lfWeight, c.weight);
        EXPECT_EQ(log.lfItalic, 1);
        EXPECT_EQ(log.lfUnderline, 0);
        EXPECT_EQ(log.lfCharSet, 128);
        EXPECT_EQ(log.lfQuality, ANTIALIASED_QUALITY);
        EXPECT_EQ(CString(log.lfFaceName), u"Arial");
    }
    CDvdMenuFontInfo longFace;
    longFace.m_strFace = Face(40);
    LOGFONTW log;
    longFace.GetLogFont(log);
    // lfFaceName has room for 32 characters including the final zero, so 31 of the 40 remain.
    EXPECT_EQ(CString(log.lfFaceName), Face(31));
}

TEST(FontInfo, TheRecordHasItsStatedSizeAndRoundTripsByteForByte)
{
    for (int length : { 0, 1, 5, 31, 40 }) {
        SCOPED_TRACE(length);
        CDvdMenuFontInfo font;
        font.m_strFace = Face(length);
        font.m_nSize = 33;
        font.m_bBold = 1;
        font.m_crTextColor = 0x00ABCDEF;
        font.m_nCharSet = 128;
        font.m_bAutoSize = 1;
        font.m_nAlign = 2;
        font.m_nVAlign = 1;
        font.m_bNarrow = 1;
        font.m_nWidthPercent = 80;
        // The face takes 2 bytes per character and 2 for its end, rounded up to a multiple of 4.
        // Five characters need 12 bytes and the record 60; an empty face still takes 4, which
        // makes 52. The 40 characters are kept in full here, unlike in the logical font.
        const DWORD expected = 48 + 4 * ((2 * length + 5) / 4);
        EXPECT_EQ(font.SaveToBlob(nullptr), expected);
        CBlobStream record;
        ASSERT_EQ(font.SaveToBlob(&record), expected);
        CDvdMenuFontInfo back;
        back.LoadFromBlob(&record);
        EXPECT_TRUE(CDvdMenuFontInfo::IsEqual(&font, &back));
        CBlobStream again;
        back.SaveToBlob(&again);
        EXPECT_EQ(Bytes(again), Bytes(record));
    }

    CDvdMenuFontInfo font;
    CBlobStream record;
    font.SaveToBlob(&record);
    CBlobStream cut(TRUE);
    // 20 bytes end inside the 48 that a record needs besides its face, so loading must fail, and
    // the old face must still be there afterwards.
    AttachCut(cut, record, 20);
    CDvdMenuFontInfo target;
    target.m_strFace = u"Kept";
    EXPECT_EQ(ThrownPinoId([&] { target.LoadFromBlob(&cut); }), 11502u);
    EXPECT_EQ(target.m_strFace, u"Kept");
}

TEST(TextEffect, TheRecordHasItsStatedSizeAndRoundTripsByteForByte)
{
    const CTextEffectParam source = EveryFieldSet();
    // The texture paths have 11 and 4 characters, which take 24 and 12 bytes, so the record has
    // 240. Two empty paths take 4 each, hence the 212 of fresh parameters.
    const DWORD expected = 204 + 4 * ((2 * 11 + 5) / 4) + 4 * ((2 * 4 + 5) / 4);
    EXPECT_EQ(source.SaveToBlob(nullptr), expected);
    CBlobStream record;
    ASSERT_EQ(source.SaveToBlob(&record), expected);
    EXPECT_EQ(CTextEffectParam().SaveToBlob(nullptr), 212u);

    CTextEffectParam back;
    back.LoadFromBlob(&record);
    CBlobStream again;
    back.SaveToBlob(&again);
    EXPECT_EQ(Bytes(again), Bytes(record));
    EXPECT_EQ(back.m_shadow.nColorCount, -2); // one colour, kept as it was
    EXPECT_EQ(back.m_shadow.UsedColors(), 1);
    EXPECT_FLOAT_EQ(back.m_fShadowDirection, 45.0F);
    EXPECT_EQ(back.m_strEdgeTexture, u"edge");
}

TEST(TextEffect, RecordsWithTooManyColoursOddBlocksOrDamageAreTamed)
{
    // A record as another writer might make it: counts of 9 and 1000, and an
    // edge colour block of 20 bytes.
    CBlobStream record;
    // Writes the parts in the order LoadFromBlob reads them: three colour blocks, the numbers, the
    // reserved words and two paths. A full block is six colours of 4 bytes.
    CBlobStream::SaveRecord(&record, TRUE, [](CBlobStream& s) {
        const BYTE fill[24] = { 1, 0, 0, 0, 2 };
        const BYTE edge[20] = { 9, 9, 9, 9 };
        s.WriteBytes(fill, 24);
        s.WriteBytes(edge, 20);
        s.WriteBytes(fill, 24);
        for (int i = 0; i < 24; ++i)
            s.WriteInt(i == 0 ? 9 : i == 5 ? 1000 : 0);
        for (int i = 0; i < 4; ++i)
            s.WriteUInt(0);
        s.WriteString(u"");
        s.WriteString(u"");
    });
    CTextEffectParam param;
    // Set beforehand, so that skipping the 20-byte block can be told from loading it: its first
    // colour would be 0x09090909.
    param.m_edge.colors[0] = 0x777777;
    param.LoadFromBlob(&record);
    // Counts above the six colours there is room for are held to 6, here from 9 and from 1000.
    EXPECT_EQ(param.m_fill.nColorCount, 6);
    EXPECT_EQ(param.m_edge.nColorCount, 6);
    EXPECT_EQ(param.m_fill.colors[0], 1u);
    EXPECT_EQ(param.m_fill.colors[1], 2u);
    EXPECT_EQ(param.m_edge.colors[0], 0x777777u); // the odd block was not taken

    // Cut short: refused, the parameters as they were.
    CBlobStream good;
    EveryFieldSet().SaveToBlob(&good);
    CBlobStream cut(TRUE);
    // Stops halfway through the 240 bytes, after the colours but before the paths.
    AttachCut(cut, good, 120);
    CTextEffectParam target;
    EXPECT_EQ(ThrownPinoId([&] { target.LoadFromBlob(&cut); }), 11502u);
    CBlobStream fresh, now;
    CTextEffectParam().SaveToBlob(&fresh);
    target.SaveToBlob(&now);
    EXPECT_EQ(Bytes(now), Bytes(fresh));
}

TEST(TextEffect, CopyingKeepsALoadedTextureOnlyForTheSamePathAndNoBrush)
{
    CTextEffectParam source = EveryFieldSet();
    source.m_fillBrush.nKind = EFFECT_BRUSH_SOLID;
    CTextEffectParam target;
    target.m_strFillTexture = u"/t/fill.png";
    // An empty picture will do as the loaded one, since only its address is compared.
    target.m_pFillTexture = std::make_unique<CImage>();
    const CImage* loaded = target.m_pFillTexture.get();
    target.m_strEdgeTexture = u"other";
    target.m_pEdgeTexture = std::make_unique<CImage>();

    target.CopyFrom(source);
    EXPECT_EQ(target.m_pFillTexture.get(), loaded); // same path: kept
    EXPECT_EQ(target.m_pEdgeTexture, nullptr);      // another path: loads again
    EXPECT_EQ(target.m_strEdgeTexture, u"edge");
    EXPECT_EQ(target.m_fillBrush.nKind, EFFECT_BRUSH_NONE);
    CBlobStream a, b;
    source.SaveToBlob(&a);
    target.SaveToBlob(&b);
    // The records agree although one object has a solid brush and the other none, so the brush is
    // not saved.
    EXPECT_EQ(Bytes(a), Bytes(b));

    const CTextEffectParam copy(source);
    EXPECT_EQ(copy.m_pFillTexture, nullptr);
    EXPECT_EQ(copy.m_nLightZ, 3);
}
