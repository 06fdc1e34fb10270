#pragma once
// Calendar times, the clock and the time zone.
//
// A FILETIME counts 100 ns from 1601-01-01 UTC; a SYSTEMTIME is its
// calendar form to the millisecond (the 100-ns rest is dropped). Local
// time follows the system's zone rules as the C library has them, TZ
// included, for the date in question.

#include "platform/base/WinTypes.h"

struct SYSTEMTIME {
    WORD wYear { 0 };
    WORD wMonth { 0 };     // 1 = January
    WORD wDayOfWeek { 0 }; // 0 = Sunday
    WORD wDay { 0 };
    WORD wHour { 0 };
    WORD wMinute { 0 };
    WORD wSecond { 0 };
    WORD wMilliseconds { 0 };
};
using LPSYSTEMTIME = SYSTEMTIME*;

// Only the current zone is offered: callers pass null for it.
struct TIME_ZONE_INFORMATION;

// A time at or beyond 2^63 (100 ns) is ERROR_INVALID_PARAMETER.
BOOL FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME systemTime);
// The day of the week is ignored; fields out of range (month 13, 31 April,
// hour 24, ...) are ERROR_INVALID_PARAMETER.
BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, FILETIME* fileTime);
// UTC to the local time of that moment. `zone` must be null (the current
// zone); another is ERROR_INVALID_PARAMETER.
BOOL SystemTimeToTzSpecificLocalTime(const TIME_ZONE_INFORMATION* zone, const SYSTEMTIME* universal,
    LPSYSTEMTIME local);
// A local time to UTC with the offset in force at that local time, as the C
// library's mktime settles it (also for the hour a change skips or repeats).
BOOL LocalFileTimeToFileTime(const FILETIME* local, FILETIME* universal);

void GetSystemTimeAsFileTime(FILETIME* fileTime);
void GetLocalTime(LPSYSTEMTIME systemTime);

// Milliseconds of a monotonic clock; wraps after 49.7 days. Not moved by
// changes of the wall clock.
DWORD timeGetTime();

// The error mode is kept for the caller to read back; there are no system
// error boxes here to suppress.
constexpr UINT SEM_FAILCRITICALERRORS = 0x0001;
constexpr UINT SEM_NOGPFAULTERRORBOX = 0x0002;
constexpr UINT SEM_NOALIGNMENTFAULTEXCEPT = 0x0004;
constexpr UINT SEM_NOOPENFILEERRORBOX = 0x8000;
// Returns the previous mode.
UINT SetErrorMode(UINT mode);
