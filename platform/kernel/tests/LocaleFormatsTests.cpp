/*
 * Checks date and time texts, the user interface language and the locale information calls against
 * fixed expected values. Locale choice comes from environment variables, which are state shared by
 * the whole process, so the fixture puts them into a known state before and after each test. Date
 * and Time wrap the formatting calls and turn a failure into a marker text, while buffer sizes and
 * error codes are checked on direct calls.
 */
#include "platform/kernel/LocaleFormats.h"

#include "platform/base/WinError.h"
#include "platform/kernel/Modules.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

class LocaleFormats : public ::testing::Test {
protected:
    // LC_ALL, LC_MESSAGES and LC_CTYPE would outrank LANG, so they are removed to let LANG decide.
    // Tests also call this midway to return to the starting state.
    void SetUp() override
    {
        unsetenv("LC_ALL");
        unsetenv("LC_MESSAGES");
        unsetenv("LC_CTYPE");
        setenv("LANG", "en_US.UTF-8", 1);
    }
    void TearDown() override { SetUp(); }

    // Month, day, minute and second have one digit, which shows where a format pads with zeros,
    // and the hour is past noon to tell 12-hour from 24-hour forms.
    static SYSTEMTIME Afternoon()
    {
        SYSTEMTIME st;
        st.wYear = 2024;
        st.wMonth = 3;
        st.wDay = 5;
        st.wHour = 14;
        st.wMinute = 7;
        st.wSecond = 9;
        return st;
    }
};

// The returned count includes the terminating null, so the text is one shorter; 0 means failure.
std::u16string Date(LCID locale, const SYSTEMTIME& st, LPCWSTR picture = nullptr)
{
    char16_t text[64] {};
    const int n = GetDateFormatW(locale, LOCALE_NOUSEROVERRIDE, &st, picture, text, 64);
    return n > 0 ? std::u16string(text, static_cast<size_t>(n - 1)) : u"<failed>";
}

std::u16string Time(LCID locale, const SYSTEMTIME& st, LPCWSTR picture = nullptr)
{
    char16_t text[64] {};
    const int n = GetTimeFormatW(locale, LOCALE_NOUSEROVERRIDE, &st, picture, text, 64);
    return n > 0 ? std::u16string(text, static_cast<size_t>(n - 1)) : u"<failed>";
}

TEST_F(LocaleFormats, ShortFormsOfEnglishAndJapanese)
{
    SYSTEMTIME st = Afternoon();
    EXPECT_EQ(Date(0x0409, st), u"3/5/2024");
    EXPECT_EQ(Time(0x0409, st), u"2:07:09 PM");
    EXPECT_EQ(Date(0x0411, st), u"2024/03/05");
    EXPECT_EQ(Time(0x0411, st), u"14:07:09");
    EXPECT_EQ(Date(0x0407, st), u"3/5/2024") << "other locales write the English forms";

    // On the 12-hour clock both hour 0 and hour 12 are written as 12, and only the AM or PM mark
    // differs.
    st.wHour = 0;
    EXPECT_EQ(Time(0x0409, st), u"12:07:09 AM");
    EXPECT_EQ(Time(0x0411, st), u"0:07:09");
    st.wHour = 12;
    EXPECT_EQ(Time(0x0409, st), u"12:07:09 PM");

    setenv("LANG", "ja_JP.UTF-8", 1);
    EXPECT_EQ(Date(LOCALE_USER_DEFAULT, st), u"2024/03/05");
}

TEST_F(LocaleFormats, PicturesAndTheirLimits)
{
    const SYSTEMTIME st = Afternoon();
    // Quoted text is copied as it stands, and two quotes outside a quoted part give one quote:
    // d''M becomes 5'3.
    EXPECT_EQ(Date(0x0409, st, u"dd.MM.yy 'at' d''M"), u"05.03.24 at 5'3");
    EXPECT_EQ(Time(0x0409, st, u"HH'h'mm t"), u"14h07 P");
    EXPECT_EQ(Time(0x0411, st, u"tt h:m:s"), u"\u5348\u5F8C 2:7:9");
    EXPECT_EQ(Date(0x0409, st, u"dddd"), u"<failed>");
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    char16_t text[64] {};
    // With no buffer the call returns the size needed: eight characters of "3/5/2024" plus the
    // null. A buffer of 8 is therefore one too small.
    EXPECT_EQ(GetDateFormatW(0x0409, 0, &st, nullptr, nullptr, 0), 9);
    EXPECT_EQ(GetDateFormatW(0x0409, 0, &st, nullptr, text, 8), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(GetTimeFormatW(0x0409, 0x0004, &st, nullptr, text, 64), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FLAGS);
    EXPECT_EQ(GetDateFormatW(0x7777, 0, &st, nullptr, text, 64), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // February 30 has each field in its usual range, so only a check against the calendar can
    // refuse it.
    SYSTEMTIME bad = st;
    bad.wMonth = 2;
    bad.wDay = 30;
    EXPECT_EQ(GetDateFormatW(0x0409, 0, &bad, nullptr, text, 64), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_GT(GetDateFormatW(0x0409, 0, nullptr, nullptr, text, 64), 0) << "now";
}

TEST_F(LocaleFormats, UserInterfaceLanguageIsTheMessagesLocale)
{
    struct Case {
        const char* variable;
        const char* value;
        LANGID language;
    };
    // de_CH gives the same identifier as plain German, and a name that is not known, like "C",
    // gives US English.
    const Case cases[] = {
        { "LANG", "ja_JP.UTF-8", 0x0411 },
        { "LANG", "zh_HK.UTF-8", 0x0C04 },
        { "LC_MESSAGES", "de_CH.UTF-8", 0x0407 },
        { "LC_ALL", "pt_BR", 0x0416 },
        { "LANG", "xx_YY", 0x0409 },
        { "LANG", "C", 0x0409 },
    };
    for (const Case& c : cases) {
        // Without this reset LC_ALL from the pt_BR case would still outrank LANG in the cases
        // after it.
        SetUp();
        setenv(c.variable, c.value, 1);
        EXPECT_EQ(GetUserDefaultUILanguage(), c.language) << c.variable << "=" << c.value;
    }
    SetUp();
    setenv("LC_MESSAGES", "ja_JP.UTF-8", 1);
    setenv("LC_CTYPE", "en_US.UTF-8", 1);
    EXPECT_EQ(GetUserDefaultUILanguage(), 0x0411) << "the character locale plays no part";
    SetThreadUILanguage(0); // back to the environment
    EXPECT_EQ(GetThreadUILanguage(), 0x0411) << "the resources follow the same locale";
}

TEST_F(LocaleFormats, AbbreviatedLanguageNames)
{
    struct Case {
        LCID locale;
        const char16_t* name;
    };
    const Case cases[] = {
        { 0x0409, u"ENU" }, { 0x0411, u"JPN" }, { 0x0407, u"DEU" }, { 0x040A, u"ESP" }, { 0x0C0A, u"ESN" },
        { 0x0404, u"CHT" }, { 0x0804, u"CHS" }, { 0x0816, u"PTG" }, { 0x0416, u"PTB" },
    };
    for (const Case& c : cases) {
        char16_t text[8] {};
        EXPECT_EQ(GetLocaleInfoW(c.locale, LOCALE_SABBREVLANGNAME, text, 8), 4);
        EXPECT_EQ(std::u16string(text), c.name);
    }
    char16_t text[8] {};
    // The count is three letters plus the null. The extra flag does not change the answer, and a
    // buffer of 3 is refused below.
    EXPECT_EQ(GetLocaleInfoW(0x0411, LOCALE_SABBREVLANGNAME | LOCALE_NOUSEROVERRIDE, nullptr, 0), 4);
    EXPECT_EQ(GetLocaleInfoW(0x0411, LOCALE_SABBREVLANGNAME, text, 3), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(GetLocaleInfoW(0x7777, LOCALE_SABBREVLANGNAME, text, 8), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(GetLocaleInfoW(0x040A, LOCALE_ILANGUAGE, text, 8), 5);
    EXPECT_EQ(std::u16string(text), u"040a");
}

} // namespace
