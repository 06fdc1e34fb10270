#pragma once
// The locale's date and time texts.
//
// The layer carries the short formats of two locales: English (United
// States) "M/d/yyyy" and "h:mm:ss tt" (AM, PM), and Japanese "yyyy/MM/dd"
// and "H:mm:ss". Every other known locale writes the English (United
// States) forms. There are no user overrides to leave out, so
// LOCALE_NOUSEROVERRIDE changes nothing.

#include "platform/kernel/Locales.h"
#include "platform/kernel/SystemTime.h"

constexpr DWORD DATE_SHORTDATE = 0x0001;

// `time` null: now, in local time. `format` null: the locale's short form;
// else a picture of d, dd, M, MM, y, yy, yyyy (dates) or h, hh, H, HH, m,
// mm, s, ss, t, tt (times), with '...' quoting literal text; names of days
// and months and era strings are not offered (ERROR_INVALID_PARAMETER).
// The result counts the terminator; `count` 0 asks for the length. Flags
// other than LOCALE_NOUSEROVERRIDE (and DATE_SHORTDATE for dates) are
// ERROR_INVALID_FLAGS; an unknown locale or a time out of range
// ERROR_INVALID_PARAMETER; a short buffer ERROR_INSUFFICIENT_BUFFER.
int GetDateFormatW(LCID locale, DWORD flags, const SYSTEMTIME* date, LPCWSTR format, LPWSTR out, int count);
int GetTimeFormatW(LCID locale, DWORD flags, const SYSTEMTIME* time, LPCWSTR format, LPWSTR out, int count);
