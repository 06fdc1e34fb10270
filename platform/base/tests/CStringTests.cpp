/*
 * Tests CString's searching, editing, comparing, splitting, buffer access and UTF-8 conversion.
 * Positions and lengths count UTF-16 units from zero, and -1 stands for not found. Several tests
 * edit one object step by step, so the order of their lines matters.
 */
#include "platform/base/CString.h"

#include <gtest/gtest.h>

TEST(CString, ExtractsAndSearches)
{
    const CString s(u"C:\\Video\\clip.mpg");
    EXPECT_EQ(s.GetLength(), 17);
    EXPECT_EQ(s.Left(2), u"C:");
    EXPECT_EQ(s.Right(3), u"mpg");
    EXPECT_EQ(s.Mid(3, 5), u"Video");
    EXPECT_EQ(s.Mid(9), u"clip.mpg");
    // Counts and starts beyond the end are cut to the text: the whole of it here, an empty one
    // below.
    EXPECT_EQ(s.Left(100), s);
    EXPECT_EQ(s.Mid(100), u"");
    EXPECT_EQ(s.Find(u'\\'), 2);
    // The backslash at 2 lies before the start index 3, so the next one, at 8, is found.
    EXPECT_EQ(s.Find(u'\\', 3), 8);
    EXPECT_EQ(s.Find(u"clip"), 9);
    EXPECT_EQ(s.Find(u"none"), -1);
    EXPECT_EQ(s.ReverseFind(u'\\'), 8);
    EXPECT_EQ(s.ReverseFind(u'/'), -1);
    // The earliest place in the text wins, not the order in the set: the colon is at 1, the dot at
    // 13.
    EXPECT_EQ(s.FindOneOf(u".:"), 1);
}

TEST(CString, EditsInPlace)
{
    CString s(u"a-b-c");
    EXPECT_EQ(s.Replace(u'-', u'+'), 2);
    EXPECT_EQ(s, u"a+b+c");
    // The inserted text holds the character of the next step: two replacements leave four dashes,
    // hence the 4 from Remove.
    EXPECT_EQ(s.Replace(u"+", u"--"), 2);
    EXPECT_EQ(s, u"a--b--c");
    EXPECT_EQ(s.Remove(u'-'), 4);
    EXPECT_EQ(s, u"abc");
    s.Insert(1, u"XY");
    EXPECT_EQ(s, u"aXYbc");
    s.Delete(1, 2);
    EXPECT_EQ(s, u"abc");

    CString t(u"  \tpadded \r\n");
    EXPECT_EQ(t.Trim(), u"padded");
    CString u(u"xxhixx");
    EXPECT_EQ(u.TrimLeft(u'x'), u"hixx");
    EXPECT_EQ(u.TrimRight(u'x'), u"hi");
}

TEST(CString, ComparesWithAndWithoutCase)
{
    const CString s(u"Größe ÄБΣ");
    EXPECT_EQ(s.Compare(u"Größe ÄБΣ"), 0);
    EXPECT_NE(s.Compare(u"größe äбσ"), 0);
    // Case mapping is one unit to one unit, so sharp s does not equal SS; below it matches only
    // itself.
    EXPECT_EQ(s.CompareNoCase(u"GRÖSSE äбσ") == 0, false);
    EXPECT_EQ(s.CompareNoCase(u"gröSSe äбσ") == 0, false);
    EXPECT_EQ(s.CompareNoCase(u"GRÖßE äбσ"), 0);
    EXPECT_LT(CString(u"abc").CompareNoCase(u"ABD"), 0);
    EXPECT_GT(CString(u"abcd").CompareNoCase(u"ABC"), 0);
    CString m(u"MixEd Ä");
    EXPECT_EQ(m.MakeUpper(), u"MIXED Ä");
    EXPECT_EQ(m.MakeLower(), u"mixed ä");
}

TEST(CString, TokenizesAndUsesItsBuffer)
{
    const CString s(u";a;;bc;");
    // `pos` carries the place from call to call. Leading and doubled separators yield no empty
    // tokens, and -1 marks the end.
    int pos = 0;
    EXPECT_EQ(s.Tokenize(u";", pos), u"a");
    EXPECT_EQ(s.Tokenize(u";", pos), u"bc");
    EXPECT_EQ(s.Tokenize(u";", pos), u"");
    EXPECT_EQ(pos, -1);

    CString b;
    char16_t* p = b.GetBuffer(8);
    p[0] = u'o';
    p[1] = u'k';
    p[2] = 0;
    // Without an argument the length is taken from the zero written at p[2]; further down, an
    // explicit 1 keeps just the first unit.
    b.ReleaseBuffer();
    EXPECT_EQ(b, u"ok");
    b.GetBuffer(10);
    b.ReleaseBuffer(1);
    EXPECT_EQ(b, u"o");
}

TEST(CString, ConvertsUtf8BothWays)
{
    CString s;
    ASSERT_TRUE(CString::FromUtf8("日本語 ü 𝄞", s));
    EXPECT_EQ(s.GetLength(), 8); // the clef is a surrogate pair
    std::string back;
    ASSERT_TRUE(s.ToUtf8(back));
    EXPECT_EQ(back, "日本語 ü 𝄞");

    // The text ends after a lead byte that needs one more. `s` still held the earlier text, so the
    // next line shows that a failure clears it.
    EXPECT_FALSE(CString::FromUtf8("bad \xC3", s));
    EXPECT_TRUE(s.IsEmpty());
    const char16_t lone[] = { u'a', 0xD800, 0 };
    EXPECT_FALSE(CString(lone).ToUtf8(back));
}
