/*
 * Turns one line of an FTP LIST reply into a WIN32_FIND_DATAA record and matches file names
 * against wildcard patterns. ParseFtpListLine looks at the first byte to choose the DOS or the
 * Unix reader; both cut the line with NextToken, which moves a position along it. Times go through
 * LocalToFileTime, which keeps the zone offset of the last hour inside the caller's clock, so one
 * FtpListingClock should serve a whole listing. A FALSE result can leave the record partly filled,
 * so callers must look at the result first.
 */
#include "platform/net/FtpListing.h"

#include "platform/kernel/Files.h"
#include "platform/kernel/SystemTime.h"

#include <array>
#include <cstring>
#include <ctime>

namespace {

constexpr std::array<std::string_view, 12> kMonths { "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep",
    "oct", "nov", "dec" };

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The next blank-separated token from `pos`; `pos` moves past it.
std::string_view NextToken(std::string_view line, size_t& pos)
{
    while (pos < line.size() && IsBlank(line[pos]))
        ++pos;
    size_t start = pos;
    while (pos < line.size() && !IsBlank(line[pos]))
        ++pos;
    return line.substr(start, pos - start);
}

// Reads a whole token of decimal digits no greater than `limit`; an empty token, a sign or any
// other byte fails and leaves `value` alone.
bool ParseNumber(std::string_view text, unsigned long long& value, unsigned long long limit)
{
    if (text.empty())
        return false;
    unsigned long long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        unsigned digit = static_cast<unsigned>(c - '0');
        // Tests before multiplying, so that v cannot pass the limit or wrap. With limit 99 and v
        // 9, digit 9 passes since (99 - 9) / 10 is 9; with v 10 another digit fails.
        if (v > (limit - digit) / 10)
            return false;
        v = v * 10 + digit;
    }
    value = v;
    return true;
}

int MonthOf(std::string_view token)
{
    if (token.size() != 3)
        return 0;
    for (size_t i = 0; i < kMonths.size(); ++i) {
        if (Lower(token[0]) == kMonths[i][0] && Lower(token[1]) == kMonths[i][1] && Lower(token[2]) == kMonths[i][2])
            return static_cast<int>(i) + 1;
    }
    return 0;
}

// "HH:MM" into hours and minutes.
bool ParseClock(std::string_view text, int& hour, int& minute)
{
    size_t colon = text.find(':');
    if (colon == std::string_view::npos)
        return false;
    unsigned long long h = 0;
    unsigned long long m = 0;
    // The minute needs exactly two digits while the hour may have one, so 9:05 passes and 9:5 does
    // not. The outputs are written only on success.
    if (!ParseNumber(text.substr(0, colon), h, 99) || !ParseNumber(text.substr(colon + 1), m, 99) || h > 23 || m > 59
        || text.size() - colon - 1 != 2)
        return false;
    hour = static_cast<int>(h);
    minute = static_cast<int>(m);
    return true;
}

// A listed local time as a UTC file time. Zone changes fall on whole
// local hours, so one offset serves every minute of an hour.
bool LocalToFileTime(int year, int month, int day, int hour, int minute, FILETIME& out, const FtpListingClock& clock)
{
    constexpr long long kTicksPerHour = 36000000000LL;
    SYSTEMTIME local {};
    local.wYear = static_cast<WORD>(year);
    local.wMonth = static_cast<WORD>(month);
    local.wDay = static_cast<WORD>(day);
    local.wHour = static_cast<WORD>(hour);
    local.wMinute = static_cast<WORD>(minute);
    FILETIME asLocal {};
    if (!SystemTimeToFileTime(&local, &asLocal))
        return false;
    const long long localTicks
        = static_cast<long long>((static_cast<ULONGLONG>(asLocal.dwHighDateTime) << 32) | asLocal.dwLowDateTime);
    const long long hourKey = localTicks / kTicksPerHour;
    // The key counts whole hours since the FILETIME epoch. Lines in the same local hour as the
    // last conversion reuse its offset. The cache is written through a const reference, so threads
    // sharing one clock need a lock of their own.
    if (hourKey != clock.cachedHour) {
        FILETIME hourStart { static_cast<DWORD>(static_cast<ULONGLONG>(hourKey * kTicksPerHour)),
            static_cast<DWORD>(static_cast<ULONGLONG>(hourKey * kTicksPerHour) >> 32) };
        FILETIME universal {};
        if (!LocalFileTimeToFileTime(&hourStart, &universal))
            return false;
        clock.cachedHour = hourKey;
        // Local minus UTC, in ticks of 100 ns: two hours east of UTC gives 72000000000. A failed
        // look-up above leaves the old pair in place.
        clock.cachedOffset = hourKey * kTicksPerHour
            - static_cast<long long>((static_cast<ULONGLONG>(universal.dwHighDateTime) << 32) | universal.dwLowDateTime);
    }
    const long long ticks = localTicks - clock.cachedOffset;
    // Early 1601 in a zone east of UTC would fall before the epoch, and a negative count would
    // wrap to a huge unsigned file time.
    if (ticks < 0)
        return false;
    out.dwLowDateTime = static_cast<DWORD>(static_cast<ULONGLONG>(ticks));
    out.dwHighDateTime = static_cast<DWORD>(static_cast<ULONGLONG>(ticks) >> 32);
    return true;
}

bool SetName(std::string_view name, WIN32_FIND_DATAA& entry)
{
    // A name of MAX_PATH - 1 bytes is the longest that leaves room for the terminator; an embedded
    // NUL would cut the name short for whoever reads it as a C string.
    if (name.empty() || name.size() >= MAX_PATH || name.find('\0') != std::string_view::npos || name == "."
        || name == "..")
        return false;
    std::memcpy(entry.cFileName, name.data(), name.size());
    entry.cFileName[name.size()] = 0;
    return true;
}

void SetSize(unsigned long long size, WIN32_FIND_DATAA& entry)
{
    entry.nFileSizeHigh = static_cast<DWORD>(size >> 32);
    entry.nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFF);
}

// drwxr-xr-x 2 owner group 4096 Jan 31 12:34 name (the group may be
// missing; a link's name ends before " -> ").
BOOL ParseUnixLine(std::string_view line, const FtpListingClock& now, WIN32_FIND_DATAA& entry)
{
    size_t pos = 0;
    std::string_view mode = NextToken(line, pos);
    // A type letter and nine permission letters make ten; a longer first token, such as one with a
    // trailing +, still passes. A "total" line fails here.
    if (mode.size() < 10 || std::strchr("-dlcbps", mode[0]) == nullptr)
        return FALSE;
    // Find the size, month, day and time: the first month name after the
    // mode that has a number before it and a day and a time or year after it.
    std::array<std::string_view, 8> before {};
    size_t count = 0;
    while (pos < line.size()) {
        std::string_view token = NextToken(line, pos);
        if (token.empty())
            return FALSE;
        int month = MonthOf(token);
        unsigned long long size = 0;
        // Owner or group names can look like a month. When "1 1000 may 4096 Jan 31 12:34 f"
        // follows the mode, the token may has the number 1000 before it, but 4096 is no day, so
        // the search goes on to Jan.
        if (month != 0 && count >= 2 && ParseNumber(before[(count - 1) % before.size()], size, ~0ULL)) {
            // Looks ahead on a copy, so that pos still stands just after the month if this guess
            // fails.
            size_t after = pos;
            std::string_view dayText = NextToken(line, after);
            std::string_view when = NextToken(line, after);
            unsigned long long day = 0;
            if (ParseNumber(dayText, day, 99) && day >= 1 && day <= 31 && !when.empty()) {
                int year = 0;
                int hour = 0;
                int minute = 0;
                unsigned long long listedYear = 0;
                if (ParseClock(when, hour, minute)) {
                    year = now.year;
                    if (month * 32 + static_cast<int>(day) > now.month * 32 + now.day + 1)
                        year = now.year - 1;
                } else if (ParseNumber(when, listedYear, 9999) && listedYear >= 1601) {
                    // A listed year comes without a clock, so hour and minute stay 0; years before
                    // 1601 lie outside the file-time range.
                    year = static_cast<int>(listedYear);
                } else {
                    return FALSE;
                }
                // One space parts the time from the name; further spaces belong to the name and
                // are kept.
                if (after >= line.size() || line[after] != ' ')
                    return FALSE;
                std::string_view name = line.substr(after + 1);
                if (mode[0] == 'l') {
                    size_t arrow = name.find(" -> ");
                    if (arrow != std::string_view::npos)
                        name = name.substr(0, arrow);
                }
                entry = WIN32_FIND_DATAA {};
                if (!SetName(name, entry))
                    return FALSE;
                entry.dwFileAttributes = mode[0] == 'd' ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
                if (!LocalToFileTime(year, month, static_cast<int>(day), hour, minute, entry.ftLastWriteTime, now))
                    return FALSE;
                entry.ftCreationTime = entry.ftLastWriteTime;
                entry.ftLastAccessTime = entry.ftLastWriteTime;
                SetSize(size, entry);
                return TRUE;
            }
        }
        before[count % before.size()] = token;
        ++count;
    }
    return FALSE;
}

// 01-31-24  09:05PM       <DIR>          name
// 01-31-2024  09:05AM              1234 name
BOOL ParseDosLine(std::string_view line, const FtpListingClock& now, WIN32_FIND_DATAA& entry)
{
    size_t pos = 0;
    std::string_view date = NextToken(line, pos);
    std::string_view clock = NextToken(line, pos);
    std::string_view kind = NextToken(line, pos);
    if (date.size() != 8 && date.size() != 10)
        return FALSE;
    if (date[2] != '-' || date[5] != '-')
        return FALSE;
    unsigned long long month = 0;
    unsigned long long day = 0;
    unsigned long long year = 0;
    if (!ParseNumber(date.substr(0, 2), month, 99) || !ParseNumber(date.substr(3, 2), day, 99)
        || !ParseNumber(date.substr(6), year, 9999))
        return FALSE;
    // Two-digit years turn at 70: 24 becomes 2024 and 70 becomes 1970.
    if (date.size() == 8)
        year += year < 70 ? 2000 : 1900;
    if (clock.size() != 7)
        return FALSE;
    int hour = 0;
    int minute = 0;
    if (!ParseClock(clock.substr(0, 5), hour, minute) || hour < 1 || hour > 12)
        return FALSE;
    char half = Lower(clock[5]);
    if ((half != 'a' && half != 'p') || Lower(clock[6]) != 'm')
        return FALSE;
    // 12 AM becomes 0, 12 PM stays 12 and 09 PM becomes 21.
    hour = (hour % 12) + (half == 'p' ? 12 : 0);
    entry = WIN32_FIND_DATAA {};
    unsigned long long size = 0;
    if (kind == "<DIR>")
        entry.dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY;
    else if (ParseNumber(kind, size, ~0ULL))
        entry.dwFileAttributes = FILE_ATTRIBUTE_NORMAL;
    else
        return FALSE;
    // The name column is padded, so leading spaces are dropped here, unlike in the Unix form.
    while (pos < line.size() && line[pos] == ' ')
        ++pos;
    if (!SetName(line.substr(pos), entry))
        return FALSE;
    if (!LocalToFileTime(static_cast<int>(year), static_cast<int>(month), static_cast<int>(day), hour, minute,
            entry.ftLastWriteTime, now))
        return FALSE;
    entry.ftCreationTime = entry.ftLastWriteTime;
    entry.ftLastAccessTime = entry.ftLastWriteTime;
    SetSize(size, entry);
    return TRUE;
}

} // namespace

FtpListingClock FtpListingClockNow()
{
    SYSTEMTIME now {};
    GetLocalTime(&now);
    // The cache members keep their defaults; -1 matches no hour, so the first line converted looks
    // the zone up.
    return { now.wYear, now.wMonth, now.wDay };
}

BOOL ParseFtpListLine(std::string_view line, const FtpListingClock& now, WIN32_FIND_DATAA& entry)
{
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.remove_suffix(1);
    if (line.empty())
        return FALSE;
    if (line[0] >= '0' && line[0] <= '9')
        return ParseDosLine(line, now, entry);
    return ParseUnixLine(line, now, entry);
}

bool MatchFtpPattern(std::string_view pattern, std::string_view name)
{
    // Greedy match with one back-track point for the last '*'.
    size_t p = 0;
    size_t n = 0;
    size_t starP = std::string_view::npos;
    size_t starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || Lower(pattern[p]) == Lower(name[n]))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (starP != std::string_view::npos) {
            // The last star takes one more byte and matching restarts behind it. For "*.txt" and
            // "a.b.txt" the first dot matches, t against b fails, and the star grows until it
            // holds "a.b".
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}
