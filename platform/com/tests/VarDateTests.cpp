// Dates read from the locale's short forms and ISO 8601, and their
// calendar times.
#include "platform/com/VarDate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace {

// Sets the locale that LOCALE_USER_DEFAULT resolves to. LC_ALL and LC_CTYPE take precedence over
// LANG, so they are removed first, or the machine's own settings would decide how dates are read.
class VarDateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        unsetenv("LC_ALL");
        unsetenv("LC_CTYPE");
        setenv("LANG", "en_US.UTF-8", 1);
    }
    void TearDown() override { unsetenv("LANG"); }
};

struct CDateCase {
    const char16_t* text;
    int year, month, day, hour, minute, second;
};

// Cuts each unit down to one char. That is enough for ASCII test texts in failure messages; other
// characters come out garbled there.
std::string Narrow(const char16_t* text) { return std::string(text, text + std::char_traits<char16_t>::length(text)); }

// Takes each text to a DATE and back to calendar fields, so a case passes only if both directions
// agree. The assertions stop at the first text that cannot be read.
void ExpectCases(std::initializer_list<CDateCase> cases)
{
    for (const CDateCase& c : cases) {
        DATE date = -1;
        ASSERT_EQ(VarDateFromStr(c.text, LOCALE_USER_DEFAULT, 0, &date), S_OK) << Narrow(c.text);
        SYSTEMTIME st;
        ASSERT_TRUE(VariantTimeToSystemTime(date, &st)) << Narrow(c.text);
        EXPECT_EQ(st.wYear, c.year) << Narrow(c.text);
        EXPECT_EQ(st.wMonth, c.month) << Narrow(c.text);
        EXPECT_EQ(st.wDay, c.day) << Narrow(c.text);
        EXPECT_EQ(st.wHour, c.hour) << Narrow(c.text);
        EXPECT_EQ(st.wMinute, c.minute) << Narrow(c.text);
        EXPECT_EQ(st.wSecond, c.second) << Narrow(c.text);
        EXPECT_EQ(st.wMilliseconds, 0) << Narrow(c.text);
    }
}

// The rows include the edges: 12:00 AM is hour 0 while 12:05 PM stays 12, and 23:59:59.6 rounds up
// across midnight into the next day.
TEST_F(VarDateTest, EnglishShortFormsAndIsoRead)
{
    ExpectCases({
        { u"5/1/2024", 2024, 5, 1, 0, 0, 0 },
        { u"5/1/2024 10:30:00 AM", 2024, 5, 1, 10, 30, 0 },
        { u"12/31/1999 11:59:59 pm", 1999, 12, 31, 23, 59, 59 },
        { u"1/2/2024 12:00:00 AM", 2024, 1, 2, 0, 0, 0 },
        { u"1/2/2024 12:05 PM", 2024, 1, 2, 12, 5, 0 },
        { u"  2/29/2024 17:45  ", 2024, 2, 29, 17, 45, 0 },
        { u"2024-05-01", 2024, 5, 1, 0, 0, 0 },
        { u"2024-05-01 10:30:00", 2024, 5, 1, 10, 30, 0 },
        { u"2024-05-01T23:59:59.6", 2024, 5, 2, 0, 0, 0 },
        { u"1899-12-30 00:00", 1899, 12, 30, 0, 0, 0 },
        { u"1899-12-29 06:00", 1899, 12, 29, 6, 0, 0 },
        { u"0100-01-01", 100, 1, 1, 0, 0, 0 },
        { u"9999-12-31 23:59:59", 9999, 12, 31, 23, 59, 59 },
    });
    DATE date = 0;
    ASSERT_EQ(VarDateFromStr(u"1899-12-29 06:00", LOCALE_USER_DEFAULT, 0, &date), S_OK);
    // 1899-12-29 is day -1, and 06:00 is a quarter of a day. Before day 0 the fraction is added to
    // the magnitude, which gives -1.25 and not -0.75.
    EXPECT_DOUBLE_EQ(date, -1.25);
    ASSERT_EQ(VarDateFromStr(u"2000-01-01 12:00", LOCALE_USER_DEFAULT, 0, &date), S_OK);
    // 2000-01-01 is day 36526 and noon adds one half.
    EXPECT_DOUBLE_EQ(date, 36526.5);
}

TEST_F(VarDateTest, JapaneseShortFormsRead)
{
    setenv("LANG", "ja_JP.UTF-8", 1);
    ExpectCases({
        { u"2024/05/01", 2024, 5, 1, 0, 0, 0 },
        { u"2024/5/1 9:05:07", 2024, 5, 1, 9, 5, 7 },
        { u"2024-05-01 10:30:00", 2024, 5, 1, 10, 30, 0 },
    });
    DATE date = 0;
    // The Japanese order starts with the year, so the English form does not fit it.
    EXPECT_EQ(VarDateFromStr(u"5/1/2024", LOCALE_USER_DEFAULT, 0, &date), DISP_E_TYPEMISMATCH);
}

TEST_F(VarDateTest, OtherTextsAreRefused)
{
    // These run under the English locale. Among them are a year-first date with slashes, hour 13
    // with a PM marker, an ISO time with a marker or zone, a two-digit year, an hour without
    // minutes, and a digit that is not ASCII.
    for (const char16_t* text : { u"", u"yesterday", u"2024/05/01", u"13/1/2024", u"2/30/2024", u"2023-02-29",
             u"5/1/2024 25:00", u"5/1/2024 13:00 PM", u"5/1/2024 10:60", u"2024-05-01T10:30Z", u"2024-05-01 10:30 AM",
             u"5/1/24", u"5/1/2024 10", u"2024-05-01T", u"\u0665/1/2024" }) {
        DATE date = 7;
        EXPECT_EQ(VarDateFromStr(text, LOCALE_USER_DEFAULT, 0, &date), DISP_E_TYPEMISMATCH) << Narrow(text);
    }
    DATE date = 0;
    // The text is well formed and the day exists, but year 99 lies just below the range, hence
    // overflow and not a type mismatch.
    EXPECT_EQ(VarDateFromStr(u"0099-12-31", LOCALE_USER_DEFAULT, 0, &date), DISP_E_OVERFLOW);
    EXPECT_EQ(VarDateFromStr(u"5/1/2024", LOCALE_USER_DEFAULT, 1, &date), E_INVALIDARG);
    EXPECT_EQ(VarDateFromStr(u"5/1/2024", 0x7F7F, 0, &date), E_INVALIDARG);
    EXPECT_EQ(VarDateFromStr(nullptr, LOCALE_USER_DEFAULT, 0, &date), E_INVALIDARG);
}

TEST_F(VarDateTest, SystemTimesOfValuesOutOfRangeAreRefused)
{
    SYSTEMTIME st;
    // Day 0 is 1899-12-30, so day 2 is 1900-01-01 and the half is noon.
    ASSERT_TRUE(VariantTimeToSystemTime(2.5, &st));
    EXPECT_EQ(st.wYear, 1900);
    EXPECT_EQ(st.wDay, 1);
    EXPECT_EQ(st.wHour, 12);
    EXPECT_EQ(st.wDayOfWeek, 1); // 1900-01-01 was a Monday
    // 2958465 is 9999-12-31 and -657434 is 0100-01-01, so the first two values are one day outside
    // either end.
    for (const DATE bad : { 2958466.0, -657435.0, std::nan(""), HUGE_VAL })
        EXPECT_FALSE(VariantTimeToSystemTime(bad, &st)) << bad;
}

} // namespace
