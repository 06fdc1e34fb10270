/*
 * Checks how the font for a menu text and its fallback font are chosen from the user's input
 * locales. A locale gives a language, the language a Windows character set, and the first set that
 * the wanted face offers is used. The fixture replaces the input locales, and the results are read
 * back from the created fonts as LOGFONTW. The item keeps the wanted face, while the fallback is
 * Tahoma.
 */
#include "discwright/menu/TextFontChoice.h"

#include "discwright/menu/CDvdMenuFontInfo.h"

#include "MenuTextFixture.h"

namespace {

// Input locale names are eight hexadecimal digits, and the last four are the language: 00000411
// gives 0x0411.
const std::u16string kEnglish = u"00000409";
const std::u16string kJapanese = u"00000411";

struct CChosen {
    BYTE item;
    BYTE fallback;
    std::u16string fallbackFace;
};

class TextFontChoiceTest : public MenuTextTest {
protected:
    // Creates both fonts at size 40 and returns what sets them apart. The face name is copied into
    // a string, as the fonts and structures end with this call.
    CChosen Choose(const std::u16string& face, HDC dc)
    {
        CFont item, fallback;
        SelectFallbackFont(item, fallback, dc, MenuFont(face, 40));
        LOGFONTW a, b;
        // GetObjectW returns the number of bytes it stored, so a full size means that the
        // structure may be read.
        EXPECT_EQ(GetObjectW(item, sizeof a, &a), static_cast<int>(sizeof a));
        EXPECT_EQ(GetObjectW(fallback, sizeof b, &b), static_cast<int>(sizeof b));
        // A negative height asks for the character height without internal leading, so size 40
        // becomes -40.
        EXPECT_EQ(a.lfHeight, -40);
        EXPECT_EQ(b.lfHeight, -40);
        return { a.lfCharSet, b.lfCharSet, b.lfFaceName };
    }
};

} // namespace

TEST(TextFontChoice, CharacterSetOfEachInputLanguage)
{
    // A language id has its primary language in the low ten bits and the sublanguage above them.
    // 0x0C04 is thus Chinese (4) with sublanguage 3; for Chinese the low part alone does not
    // decide.
    const struct {
        LANGID language;
        BYTE charset;
    } cases[] = {
        { 0x0409, 0 },   { 0x0411, 128 }, { 0x0412, 129 }, { 0x0401, 178 }, { 0x0419, 204 }, { 0x0402, 204 },
        { 0x041A, 204 }, { 0x0C1A, 204 }, { 0x0422, 204 }, { 0x042F, 204 }, { 0x0405, 238 }, { 0x040E, 238 },
        { 0x0415, 238 }, { 0x0418, 238 }, { 0x041B, 238 }, { 0x0424, 238 }, { 0x0408, 161 }, { 0x040D, 177 },
        { 0x041E, 222 }, { 0x041F, 162 }, { 0x0426, 186 }, { 0x042A, 163 }, { 0x0407, 0 },   { 0x0427, 0 },
        { 0x0000, 0 },
        // Chinese by script: Taiwan, Hong Kong and Macau traditional; the
        // People's Republic and Singapore simplified; anything else ANSI.
        { 0x0404, 136 }, { 0x0C04, 136 }, { 0x1404, 136 }, { 0x0804, 134 }, { 0x1004, 134 }, { 0x0004, 0 },
        { 0x1804, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(CharsetFromLanguage(c.language), c.charset) << std::hex << c.language;

    EXPECT_EQ(GetLocaleLanguageString(0x0411), CString(u"0411"));
    // A language the system does not know gives an empty string, not its digits.
    EXPECT_TRUE(GetLocaleLanguageString(0x0499).IsEmpty());
}

TEST_F(TextFontChoiceTest, TheFirstInputLocaleTheFaceOffersWins)
{
    const struct {
        std::vector<std::u16string> locales;
        const char16_t* face;
        BYTE item;
        BYTE fallback;
    } cases[] = {
        // English then Japanese, a face with ANSI and Shift-JIS: both ANSI.
        { { kEnglish, kJapanese }, u"MS Gothic", 0, 0 },
        { { kEnglish, kJapanese }, u"Arial", 0, 0 },
        // Japanese alone, a face without Shift-JIS: ANSI for the item (the
        // face offers it), Shift-JIS for the fallback (the last locale's).
        { { kJapanese }, u"Arial", 0, 128 },
        { { kJapanese }, u"MS Gothic", 128, 128 },
        { { kJapanese, kEnglish }, u"MS Gothic", 128, 128 },
        // Hong Kong Chinese: Big5, which no installed face offers.
        { { u"00000c04" }, u"Arial", 0, 136 },
        // A locale the system does not know counts as language 0, ANSI.
        { { u"00000499" }, u"MS Gothic", 0, 0 },
        // A face that is not installed offers nothing: ANSI for the item.
        { { kJapanese }, u"No Such Face", 0, 128 },
    };
    for (const auto& c : cases) {
        SetInputLocales(c.locales);
        // Without a device context the choice must come out the same.
        for (HDC dc : { m_dc, static_cast<HDC>(nullptr) }) {
            const CChosen chosen = Choose(c.face, dc);
            EXPECT_EQ(chosen.item, c.item) << c.locales.size() << " " << char(c.face[0]);
            EXPECT_EQ(chosen.fallback, c.fallback) << c.locales.size() << " " << char(c.face[0]);
            EXPECT_EQ(chosen.fallbackFace, u"Tahoma");
        }
    }
}

TEST_F(TextFontChoiceTest, WithoutInputLocalesTheEnvironmentsLanguageCounts)
{
    setenv("LC_ALL", "ja_JP.UTF-8", 1);
    // No input locales are set here, so Japanese comes from LC_ALL. The result matches Japanese as
    // the sole locale: ANSI for Arial, Shift-JIS (128) for the fallback.
    const CChosen chosen = Choose(u"Arial", m_dc);
    unsetenv("LC_ALL");
    EXPECT_EQ(chosen.item, 0);
    EXPECT_EQ(chosen.fallback, 128);
}

TEST_F(TextFontChoiceTest, AFontDescriptionGivesItsLogicalFontAndASizeAboveZeroReplacesItsOwn)
{
    SetInputLocales({ kJapanese });
    CDvdMenuFontInfo description;
    description.m_strFace = u"Arial";
    description.m_nSize = 24;
    description.m_bBold = TRUE;
    // Sizes of 0 and -5 leave the description's 24 in force, giving a height of -24; 36 gives -36.
    for (const LONG size : { 0L, -5L, 36L }) {
        CFont item, fallback;
        SelectFallbackFont(item, fallback, m_dc, description, size);
        LOGFONTW a, b;
        ASSERT_EQ(GetObjectW(item, sizeof a, &a), static_cast<int>(sizeof a));
        ASSERT_EQ(GetObjectW(fallback, sizeof b, &b), static_cast<int>(sizeof b));
        const LONG expected = size > 0 ? size : 24;
        EXPECT_EQ(a.lfHeight, -expected) << size;
        EXPECT_EQ(b.lfHeight, -expected) << size;
        // Bold has to reach the fallback as well, or substituted characters would look lighter
        // than their neighbours.
        EXPECT_EQ(a.lfWeight, b.lfWeight);
        EXPECT_GE(a.lfWeight, 700);
        EXPECT_EQ(std::u16string(a.lfFaceName), u"Arial");
        EXPECT_EQ(std::u16string(b.lfFaceName), u"Tahoma");
        // Arial does not offer Shift-JIS, so the item falls back to ANSI while the fallback font
        // keeps the locale's character set.
        EXPECT_EQ(a.lfCharSet, 0);
        EXPECT_EQ(b.lfCharSet, 128);
    }
    // The size given in the call applies to the created fonts and is not written back to the
    // description.
    EXPECT_EQ(description.m_nSize, 24);
}
