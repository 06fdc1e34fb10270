#pragma once
// The texts the user interface shows for sizes, file times and timecodes.

#include "platform/base/CString.h"
#include "platform/base/WinTypes.h"

#include <mutex>
#include <vector>

// The unit names of FormatByteSize: filled once, by the first caller, from
// the list it gives (comma-separated) or the built-in list when it gives
// none; later callers' lists are ignored. Safe to fill from many threads.
class CByteSizeUnits {
public:
    const std::vector<CString>& Get(LPCWSTR units);

private:
    std::once_flag m_filled;
    std::vector<CString> m_names;
};

// 1024-based: "<whole> <unit>" or "<whole>.<hundredths> <unit>" for bytes,
// KB, MB, GB and TB (entries 0 to 4 of the unit list), in 64-bit arithmetic
// up to 2^64 - 1. A unit list too short for the size throws
// CInvalidArgException.
CString FormatByteSize(LPCWSTR units, ULONGLONG size);
// The UTC time in local time: the user locale's short date, a blank and its
// time. Empty for a time the calendar cannot hold.
CString FormatFileTime(const FILETIME& time);
// "hh:mm:ss:ff", with ';' before the frames for drop-frame.
CString FormatBcdTimecode(DWORD timecode);
