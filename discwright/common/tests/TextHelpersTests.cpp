/*
 * Runs tables of inputs and expected results through the helpers for grouped numbers, timecodes
 * and file extensions, so a new case needs just a new row.
 */
#include "discwright/common/TextHelpers.h"

#include <gtest/gtest.h>

#include <climits>

TEST(TextHelpers, GroupsDigitsInThrees)
{
    // -100 has three digits, so no comma may follow its sign. LLONG_MIN has no positive
    // counterpart in a LONGLONG, so plain negation would overflow.
    struct Case {
        LONGLONG value;
        const char16_t* expected;
    } cases[] = {
        { 0, u"0" },
        { 999, u"999" },
        { 1000, u"1,000" },
        { 1234567, u"1,234,567" },
        { -1234, u"-1,234" },
        { -100, u"-100" },
        { LLONG_MIN, u"-9,223,372,036,854,775,808" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatNumberGrouped(c.value), c.expected);
}

TEST(TextHelpers, FormatsTimecodes)
{
    // Times count 100 ns units and are cut, not rounded: 36611668335 is 3661 s plus 1668335 units,
    // and 1668335 / 333667 gives frame 5. Hours run on past 24.
    struct Case {
        LONGLONG time;
        LONGLONG frameDuration;
        BOOL withFrames;
        const char16_t* expected;
    } cases[] = {
        { 36611668335, 333667, TRUE, u"1:01:01:05" },
        { 12345678900, 333667, FALSE, u"0:20:34.56" },
        { 12345678900, 0, FALSE, u"0:20:34.56" }, // the duration is not used without frames
        { 36611668335, 0, TRUE, u"0:00:00:00" },
        { 36611668335, -400000, TRUE, u"0:00:00:00" },
        { 0, 400000, TRUE, u"0:00:00:00" },
        { 9999999, 400000, TRUE, u"0:00:00:24" },
        { 360000000000LL * 30, 400000, TRUE, u"300:00:00:00" },
    };
    for (const auto& c : cases) {
        // The old text must be replaced, not added to.
        CString text(u"old");
        FormatTimecodeText(c.time, c.frameDuration, text, c.withFrames);
        EXPECT_EQ(text, c.expected) << c.time;
        EXPECT_EQ(FormatTimecode(c.time, c.frameDuration, c.withFrames), c.expected);
    }
}

TEST(TextHelpers, TestsFileExtensions)
{
    // The dot is required and case is ignored; only what follows the last dot counts.
    struct Case {
        const char16_t* path;
        const char16_t* ext;
        BOOL expected;
    } cases[] = {
        { u"a.QMP", u"qmp", TRUE },
        { u".qmp", u"qmp", TRUE },
        { u"/menus/title.qmp", u"QmP", TRUE },
        { u"qmp", u"qmp", FALSE },
        { u"aqmp", u"qmp", FALSE },
        { u"a.qmpx", u"qmp", FALSE },
        { u"a.mp", u"qmp", FALSE },
        { u"", u"qmp", FALSE },
        { u"a.tar.gz", u"gz", TRUE },
    };
    for (const auto& c : cases)
        EXPECT_EQ(HasFileExtension(c.path, c.ext), c.expected) << CString(c.path).GetLength();
    EXPECT_FALSE(HasFileExtension(nullptr, u"qmp"));
}
