/*
 * Checks conversions between 100-nanosecond file times, calendar times and local times, and then
 * the clock and error-mode calls. Table rows hold the expected pairs, built with Make and compared
 * through ExpectSame, and most are converted in both directions. The local-time test switches the
 * process-wide TZ variable through CZone, one row at a time, so it relies on no other thread using
 * the zone meanwhile.
 */
#include "platform/kernel/SystemTime.h"

#include "platform/base/WinError.h"
#include "platform/kernel/Threads.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

// Sets every field but wDayOfWeek, which ExpectSame leaves out and the conversion test checks on
// its own.
SYSTEMTIME Make(WORD year, WORD month, WORD day, WORD hour = 0, WORD minute = 0, WORD second = 0, WORD ms = 0)
{
    SYSTEMTIME st;
    st.wYear = year;
    st.wMonth = month;
    st.wDay = day;
    st.wHour = hour;
    st.wMinute = minute;
    st.wSecond = second;
    st.wMilliseconds = ms;
    return st;
}

void ExpectSame(const SYSTEMTIME& a, const SYSTEMTIME& b)
{
    EXPECT_EQ(a.wYear, b.wYear);
    EXPECT_EQ(a.wMonth, b.wMonth);
    EXPECT_EQ(a.wDay, b.wDay);
    EXPECT_EQ(a.wHour, b.wHour);
    EXPECT_EQ(a.wMinute, b.wMinute);
    EXPECT_EQ(a.wSecond, b.wSecond);
    EXPECT_EQ(a.wMilliseconds, b.wMilliseconds);
}

// Sets TZ for one test and puts the old value back.
class CZone {
public:
    explicit CZone(const char* zone)
    {
        if (const char* old = std::getenv("TZ")) {
            // Tells an unset TZ from one set to an empty string, so the destructor restores the
            // right one.
            m_had = true;
            // Copied, because the pointer from getenv may not survive the setenv below.
            m_old = old;
        }
        setenv("TZ", zone, 1);
        // Makes the C library read the changed variable; the destructor needs the same call after
        // restoring it.
        tzset();
    }
    ~CZone()
    {
        if (m_had)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    // A copy would put the old zone back a second time, at the wrong moment.
    CZone(const CZone&) = delete;
    CZone& operator=(const CZone&) = delete;

private:
    bool m_had { false };
    std::string m_old;
};

TEST(SystemTime, FileTimesAndCalendarTimesConvertBothWays)
{
    struct Case {
        ULONGLONG ticks;
        SYSTEMTIME time;
        WORD dayOfWeek;
    };
    // Ticks count from 1 January 1601; 1970 is 11,644,473,600 seconds later, times 10,000,000
    // ticks. The last column counts weekdays from Sunday as 0, so 1 January 1970, a Thursday, is
    // 4.
    const Case cases[] = {
        { 0, Make(1601, 1, 1), 1 },
        { 116444736000000000ULL, Make(1970, 1, 1), 4 },
        { 125963012967890000ULL, Make(2000, 2, 29, 12, 34, 56, 789), 2 },
        { 133642764000000000ULL, Make(2024, 7, 1, 3), 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ticks);
        SYSTEMTIME st;
        const FILETIME ft = UInt64ToFileTime(c.ticks + 9'999); // the 100-ns rest below a millisecond is dropped
        ASSERT_TRUE(FileTimeToSystemTime(&ft, &st));
        ExpectSame(st, c.time);
        EXPECT_EQ(st.wDayOfWeek, c.dayOfWeek);
        FILETIME back;
        ASSERT_TRUE(SystemTimeToFileTime(&c.time, &back));
        // Equals the bare tick count, since the 9,999 extra ticks were lost on the way to
        // milliseconds.
        EXPECT_EQ(FileTimeToUInt64(back), c.ticks);
    }
}

TEST(SystemTime, OutOfRangeTimesAreRefused)
{
    const FILETIME tooLate = UInt64ToFileTime(0x8000'0000'0000'0000ULL);
    SYSTEMTIME st;
    EXPECT_FALSE(FileTimeToSystemTime(&tooLate, &st));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    // Each entry breaks one limit. 1900 divides by 100 but not by 400, so it has no 29 February;
    // the last entry is the day before the first file time.
    const SYSTEMTIME bad[] = {
        Make(2024, 13, 1), Make(2024, 0, 1), Make(1900, 2, 29), Make(2023, 2, 29), Make(2024, 4, 31),
        Make(2024, 1, 1, 24), Make(2024, 1, 1, 0, 60), Make(2024, 1, 1, 0, 0, 60), Make(2024, 1, 1, 0, 0, 0, 1000),
        Make(1600, 12, 31),
    };
    for (const SYSTEMTIME& t : bad) {
        FILETIME ft;
        EXPECT_FALSE(SystemTimeToFileTime(&t, &ft)) << t.wYear << "-" << t.wMonth << "-" << t.wDay;
    }
    // The counterpart to 1900: 2000 divides by 400 and is a leap year.
    FILETIME leap;
    const SYSTEMTIME leapDay = Make(2000, 2, 29);
    EXPECT_TRUE(SystemTimeToFileTime(&leapDay, &leap));
}

TEST(SystemTime, LocalTimeFollowsTheZoneRulesOfTheDate)
{
    struct Case {
        const char* zone;
        SYSTEMTIME universal;
        SYSTEMTIME local;
    };
    // POSIX zone rules count hours west of Greenwich: 5 in winter, with summer time from the
    // second Sunday in March to the first Sunday in November. "JST-9" is therefore nine hours
    // ahead.
    const char* newYork = "EST5EDT,M3.2.0,M11.1.0";
    // In New York 03:00 becomes 22:00 the day before in January (minus 5) but 23:00 in July (minus
    // 4). No row falls in a repeated or skipped hour, so the way back has one answer.
    const Case cases[] = {
        { "JST-9", Make(2024, 1, 15, 3), Make(2024, 1, 15, 12) },
        { "JST-9", Make(2024, 12, 31, 20, 30), Make(2025, 1, 1, 5, 30) },
        { newYork, Make(2024, 1, 15, 3), Make(2024, 1, 14, 22) },
        { newYork, Make(2024, 7, 1, 3, 0, 0, 250), Make(2024, 6, 30, 23, 0, 0, 250) },
        { "UTC0", Make(2024, 7, 1, 3), Make(2024, 7, 1, 3) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        const CZone zone(c.zone);
        SYSTEMTIME local;
        // A null zone means the current one, which is the TZ that CZone has just set.
        ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(nullptr, &c.universal, &local));
        ExpectSame(local, c.local);

        FILETIME localFile;
        FILETIME universalFile;
        FILETIME expected;
        ASSERT_TRUE(SystemTimeToFileTime(&c.local, &localFile));
        ASSERT_TRUE(SystemTimeToFileTime(&c.universal, &expected));
        // 1234 ticks are 0.1234 ms, which a detour through SYSTEMTIME would lose.
        localFile = UInt64ToFileTime(FileTimeToUInt64(localFile) + 1234); // 100-ns steps survive
        ASSERT_TRUE(LocalFileTimeToFileTime(&localFile, &universalFile));
        EXPECT_EQ(FileTimeToUInt64(universalFile), FileTimeToUInt64(expected) + 1234);
    }
}

TEST(SystemTime, ClocksAndErrorMode)
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    // Turns ticks since 1601 into seconds since 1970. The two clocks are read one after the other,
    // hence the allowance of 2 seconds.
    const auto seconds = static_cast<LONGLONG>(FileTimeToUInt64(now) / 10'000'000) - 11'644'473'600LL;
    EXPECT_LE(std::llabs(seconds - static_cast<LONGLONG>(std::time(nullptr))), 2);

    const DWORD before = timeGetTime();
    Sleep(30);
    // Unsigned subtraction stays right even if the 32-bit counter wraps between the two reads.
    const DWORD elapsed = timeGetTime() - before;
    EXPECT_GE(elapsed, 25u);
    EXPECT_LT(elapsed, 5000u);

    const UINT old = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    // SetErrorMode returns the mode it replaces, so this call both restores the old mode and shows
    // what the first one stored.
    EXPECT_EQ(SetErrorMode(old), SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
}

} // namespace
