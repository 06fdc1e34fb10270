/*
 * Converts times between 100-ns ticks since 1601 and calendar fields, shifts them between UTC and
 * the local zone, and reads the wall and monotonic clocks. The conversions meet in a signed 64-bit
 * tick count: calendar input is range-checked before it becomes ticks, and ticks are split into
 * days and a time of day on the way back. The C library supplies only the zone offset, which is
 * applied to the ticks. A conversion that fails sets ERROR_INVALID_PARAMETER, returns FALSE and
 * leaves its output unwritten. The error mode is the one value kept between calls, in an atomic.
 */
#include "platform/kernel/SystemTime.h"

#include "platform/base/WinError.h"

#include <atomic>
#include <ctime>

namespace {

constexpr LONGLONG kTicksPerSecond = 10'000'000;
constexpr LONGLONG kTicksPerMillisecond = 10'000;
constexpr LONGLONG kSecondsPerDay = 86'400;
// Days from 1601-01-01 to 1970-01-01.
constexpr LONGLONG kEpochDays = 134'774;

// Days since 1970-01-01 of a proleptic Gregorian date (month 1-12).
constexpr LONGLONG DaysFromCivil(LONGLONG year, unsigned month, unsigned day)
{
    // Years are counted from March, so a leap day falls at the end of its year and shifts no later
    // month. For 1970-01-01 this gives year 1969, era 4, day of year 306 and day of era 135080; 4
    // * 146097 + 135080 - 719468 is 0.
    year -= month <= 2 ? 1 : 0;
    // Subtracting 399 first makes the division round down for negative years, so yearOfEra stays
    // within 0 to 399.
    const LONGLONG era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146'097 + static_cast<LONGLONG>(dayOfEra) - 719'468;
}

struct CCivilDate {
    LONGLONG year { 0 };
    unsigned month { 0 };
    unsigned day { 0 };
};

constexpr CCivilDate CivilFromDays(LONGLONG days)
{
    days += 719'468;
    const LONGLONG era = (days >= 0 ? days : days - 146'096) / 146'097;
    const auto dayOfEra = static_cast<unsigned>(days - era * 146'097);
    // Takes out the leap days before dividing by 365. Day 1460, the leap day that closes the
    // fourth year, becomes 1459 and gives year 3 rather than 4.
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36'524 - dayOfEra / 146'096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned mp = (5 * dayOfYear + 2) / 153;
    const unsigned day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    return CCivilDate { static_cast<LONGLONG>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0), month, day };
}

bool IsLeapYear(unsigned year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

unsigned DaysInMonth(unsigned year, unsigned month)
{
    static constexpr unsigned kDays[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// 100-ns ticks since 1601 of a checked calendar time.
bool TicksFromSystemTime(const SYSTEMTIME& st, LONGLONG& ticks)
{
    // The month is tested before DaysInMonth uses it as a table index. The year limit keeps the
    // tick count below 2^63.
    if (st.wYear < 1601 || st.wYear > 30827 || st.wMonth < 1 || st.wMonth > 12 || st.wDay < 1
        || st.wDay > DaysInMonth(st.wYear, st.wMonth) || st.wHour > 23 || st.wMinute > 59 || st.wSecond > 59
        || st.wMilliseconds > 999)
        return false;
    const LONGLONG days = DaysFromCivil(st.wYear, st.wMonth, st.wDay) + kEpochDays;
    const LONGLONG seconds = days * kSecondsPerDay + st.wHour * 3600 + st.wMinute * 60 + st.wSecond;
    ticks = seconds * kTicksPerSecond + st.wMilliseconds * kTicksPerMillisecond;
    return true;
}

SYSTEMTIME SystemTimeFromTicks(LONGLONG ticks)
{
    const LONGLONG seconds = ticks / kTicksPerSecond;
    const LONGLONG days = seconds / kSecondsPerDay;
    const LONGLONG rest = seconds % kSecondsPerDay;
    const CCivilDate date = CivilFromDays(days - kEpochDays);
    SYSTEMTIME st;
    st.wYear = static_cast<WORD>(date.year);
    st.wMonth = static_cast<WORD>(date.month);
    st.wDay = static_cast<WORD>(date.day);
    st.wDayOfWeek = static_cast<WORD>((days + 1) % 7); // 1601-01-01 was a Monday
    st.wHour = static_cast<WORD>(rest / 3600);
    st.wMinute = static_cast<WORD>(rest / 60 % 60);
    st.wSecond = static_cast<WORD>(rest % 60);
    st.wMilliseconds = static_cast<WORD>(ticks % kTicksPerSecond / kTicksPerMillisecond);
    return st;
}

BOOL InvalidParameter()
{
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

std::atomic<UINT> g_errorMode { 0 };

} // namespace

BOOL FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME systemTime)
{
    if (fileTime == nullptr || systemTime == nullptr)
        return InvalidParameter();
    const ULONGLONG ticks = FileTimeToUInt64(*fileTime);
    // From 2^63 on, the signed cast below would turn negative.
    if (ticks >= 0x8000'0000'0000'0000ULL)
        return InvalidParameter();
    *systemTime = SystemTimeFromTicks(static_cast<LONGLONG>(ticks));
    return TRUE;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, FILETIME* fileTime)
{
    LONGLONG ticks = 0;
    if (systemTime == nullptr || fileTime == nullptr || !TicksFromSystemTime(*systemTime, ticks))
        return InvalidParameter();
    *fileTime = UInt64ToFileTime(static_cast<ULONGLONG>(ticks));
    return TRUE;
}

BOOL SystemTimeToTzSpecificLocalTime(const TIME_ZONE_INFORMATION* zone, const SYSTEMTIME* universal,
    LPSYSTEMTIME local)
{
    LONGLONG ticks = 0;
    if (zone != nullptr || universal == nullptr || local == nullptr || !TicksFromSystemTime(*universal, ticks))
        return InvalidParameter();
    // localtime_r need not read TZ itself, so a changed zone is picked up here.
    tzset();
    const time_t seconds = static_cast<time_t>(ticks / kTicksPerSecond - kEpochDays * kSecondsPerDay);
    tm parts {};
    if (localtime_r(&seconds, &parts) == nullptr)
        return InvalidParameter();
    // The offset is added to the ticks instead of reading the fields of parts, which keeps the
    // milliseconds. An offset of 3600 seconds adds 36,000,000,000 ticks.
    const LONGLONG localTicks = ticks + static_cast<LONGLONG>(parts.tm_gmtoff) * kTicksPerSecond;
    if (localTicks < 0)
        return InvalidParameter();
    *local = SystemTimeFromTicks(localTicks);
    return TRUE;
}

BOOL LocalFileTimeToFileTime(const FILETIME* local, FILETIME* universal)
{
    if (local == nullptr || universal == nullptr)
        return InvalidParameter();
    const ULONGLONG localTicks = FileTimeToUInt64(*local);
    if (localTicks >= 0x8000'0000'0000'0000ULL)
        return InvalidParameter();
    const SYSTEMTIME st = SystemTimeFromTicks(static_cast<LONGLONG>(localTicks));
    tzset();
    tm parts {};
    parts.tm_year = st.wYear - 1900;
    parts.tm_mon = st.wMonth - 1;
    parts.tm_mday = st.wDay;
    parts.tm_hour = st.wHour;
    parts.tm_min = st.wMinute;
    parts.tm_sec = st.wSecond;
    // A negative value lets mktime decide whether summer time is in force.
    parts.tm_isdst = -1;
    parts.tm_wday = -1; // mktime sets it only when it succeeds
    // The return value cannot tell failure, because -1 is also the valid time one second before
    // 1970 in UTC.
    mktime(&parts);
    if (parts.tm_wday < 0)
        return InvalidParameter();
    // Starts from the caller's ticks, not from st, so the part below a millisecond survives.
    const LONGLONG ticks = static_cast<LONGLONG>(localTicks) - static_cast<LONGLONG>(parts.tm_gmtoff) * kTicksPerSecond;
    if (ticks < 0)
        return InvalidParameter();
    *universal = UInt64ToFileTime(static_cast<ULONGLONG>(ticks));
    return TRUE;
}

void GetSystemTimeAsFileTime(FILETIME* fileTime)
{
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    const LONGLONG ticks = (static_cast<LONGLONG>(now.tv_sec) + kEpochDays * kSecondsPerDay) * kTicksPerSecond
        + now.tv_nsec / 100;
    *fileTime = UInt64ToFileTime(static_cast<ULONGLONG>(ticks));
}

void GetLocalTime(LPSYSTEMTIME systemTime)
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    SYSTEMTIME universal;
    FileTimeToSystemTime(&now, &universal);
    // If the zone conversion fails, the caller gets UTC.
    if (!SystemTimeToTzSpecificLocalTime(nullptr, &universal, systemTime))
        *systemTime = universal;
}

DWORD timeGetTime()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The count is formed in 64 bits and cut to the low 32, so an unsigned difference of two
    // readings is right across a wrap.
    return static_cast<DWORD>(static_cast<ULONGLONG>(now.tv_sec) * 1000 + static_cast<ULONGLONG>(now.tv_nsec) / 1'000'000);
}

// exchange swaps in one step, so threads that set the mode at the same time each get back the
// value they replaced.
UINT SetErrorMode(UINT mode) { return g_errorMode.exchange(mode); }
