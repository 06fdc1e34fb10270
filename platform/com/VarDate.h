#pragma once
// Dates as the automation layer keeps them: a DATE counts days from
// 1899-12-30 00:00, its fraction the time of day (for a day before that,
// the fraction still counts forward from midnight: -1.25 is 1899-12-29
// 06:00). Years 100 to 9999.

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"
#include "platform/kernel/Locales.h"
#include "platform/kernel/SystemTime.h"

using DATE = double;

constexpr HRESULT DISP_E_TYPEMISMATCH = MakeHResult(0x80020005);
constexpr HRESULT DISP_E_OVERFLOW = MakeHResult(0x8002000A);

// Reads a date, optionally followed by a time, in one of the forms:
// - the locale's short date as the locale layer writes it (month, day and
//   year in its order: "5/1/2024" for English, "2024/05/01" for Japanese),
//   then after spaces the time "h:mm" or "h:mm:ss", 24-hour or with the
//   locale's AM or PM marker after it (ASCII case ignored);
// - ISO 8601: "2024-05-01", then "T" or a space and "10:30", "10:30:00" or
//   "10:30:00.250" (no zone designator).
// Spaces around the text are ignored. `flags` must be 0. DISP_E_TYPEMISMATCH
// for any other text or a day that does not exist, DISP_E_OVERFLOW for a
// year out of range, E_INVALIDARG for an unknown locale, other flags or no
// text or output.
HRESULT VarDateFromStr(LPCWSTR text, LCID locale, ULONG flags, DATE* out);

// The calendar form of a DATE, rounded to the second (milliseconds 0),
// with its day of the week. FALSE for a value out of the years' range (or
// not a number).
INT VariantTimeToSystemTime(DATE date, LPSYSTEMTIME out);
