/*
 * Tests CString formatting by comparing finished texts: integer widths and flags, strings and
 * floats, and odd format strings. Most cases go through the helper F, which formats into a fresh
 * CString; AppendFormat is tried on its own.
 */
#include "platform/base/CString.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

template <class... Args>
CString F(const char16_t* format, const Args&... args)
{
    CString s;
    s.Format(format, args...);
    return s;
}

} // namespace

TEST(Format, IntegersReadTheirWindowsWidth)
{
    // The conversion sets the width read, not the argument's type: -1 under %u gives 4294967295.
    // In the %*d case the first argument, 4, is the field width and 9 the value.
    struct Case {
        CString got;
        const char16_t* want;
    } cases[] = {
        { F(u"%d", 42), u"42" },
        { F(u"%d", -7), u"-7" },
        { F(u"%5d|%-5d|%05d", 42, 42, -42), u"   42|42   |-0042" },
        { F(u"%+d % d", 3, 3), u"+3  3" },
        { F(u"%02d:%02d", 5, 123), u"05:123" },
        { F(u"%u", -1), u"4294967295" },
        { F(u"%d", 0xFFFFFFFFu), u"-1" },
        { F(u"%d", 0x100000001LL), u"1" }, // %d reads 32 bits
        { F(u"%I64d", 0x100000001LL), u"4294967297" },
        { F(u"%lld", LLONG_MIN), u"-9223372036854775808" },
        { F(u"%I64u", ~0ULL), u"18446744073709551615" },
        { F(u"%x %X %#x %08X", 255, 255, 255, 0xBEEFu), u"ff FF 0xff 0000BEEF" },
        { F(u"%o", 8), u"10" },
        { F(u"%.3d", 7), u"007" },
        { F(u"%*d", 4, 9), u"   9" },
        { F(u"%c%c", u'o', 'k'), u"ok" },
        { F(u"100%%"), u"100%" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.want);
}

TEST(Format, TextsAndFloats)
{
    const CString name(u"clip");
    EXPECT_EQ(F(u"[%s]", name), u"[clip]");
    EXPECT_EQ(F(u"[%s]", u"wide"), u"[wide]");
    // %S takes narrow UTF-8 text, where %s takes wide text or a CString.
    EXPECT_EQ(F(u"[%S]", "日本"), u"[日本]");
    // For strings the precision is an upper limit, so %.2s cuts abcdef to ab, while the width only
    // pads.
    EXPECT_EQ(F(u"[%6s|%-6s|%.2s]", u"ab", u"ab", u"abcdef"), u"[    ab|ab    |ab]");
    EXPECT_EQ(F(u"%s", static_cast<const char16_t*>(nullptr)), u"(null)");
    EXPECT_EQ(F(u"%f", 1.5), u"1.500000");
    EXPECT_EQ(F(u"%.2f|%8.3f", 3.14159, -2.5), u"3.14|  -2.500");
    EXPECT_EQ(F(u"%g", 0.0001), u"0.0001");
}

TEST(Format, MissingArgumentsAndStrayPercents)
{
    // A conversion without an argument yields nothing and the text around it stays; a lone percent
    // sign and an unknown conversion are copied as they stand.
    EXPECT_EQ(F(u"%d and %s"), u" and ");
    EXPECT_EQ(F(u"50%"), u"50%");
    EXPECT_EQ(F(u"%q", 1), u"%q");
    CString s(u"a=");
    s.AppendFormat(u"%d", 1);
    EXPECT_EQ(s, u"a=1");
}
