/*
 * Feeds single LIST lines and name patterns to the FTP listing parser and matcher, with no server
 * involved. The date of today is passed in as a fixed clock, so the year chosen for a line without
 * one does not depend on the day of the run. Accepted lines are compared field by field after
 * their UTC file time is turned back into local time, and lines that are no usable entry must be
 * refused.
 */
#include "platform/net/FtpListing.h"

#include "platform/kernel/Files.h"
#include "platform/kernel/SystemTime.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The listed local time of an entry, back from its UTC file time.
SYSTEMTIME ListedTime(const WIN32_FIND_DATAA& entry)
{
    SYSTEMTIME universal {};
    FileTimeToSystemTime(&entry.ftLastWriteTime, &universal);
    SYSTEMTIME local {};
    // A null zone means the machine's current one, so the tables can hold the times just as the
    // server listed them, whatever zone the tests run in.
    SystemTimeToTzSpecificLocalTime(nullptr, &universal, &local);
    return local;
}

ULONGLONG SizeOf(const WIN32_FIND_DATAA& entry)
{
    // The high half must be widened before the shift, since shifting a 32-bit value by 32 is
    // undefined. The size 8589934591 is high 1 and low 4294967295.
    return (static_cast<ULONGLONG>(entry.nFileSizeHigh) << 32) | entry.nFileSizeLow;
}

} // namespace

TEST(FtpListing, ReadsUnixAndDosLines)
{
    const FtpListingClock now { 2024, 3, 10 };
    struct Case {
        const char* line;
        const char* name;
        bool folder;
        ULONGLONG size;
        int year, month, day, hour, minute;
    };
    // A line with a year has no clock, so its time is expected as 0:00. In the DOS form 09:05PM
    // becomes 21:05, 12:00AM becomes 0:00, and a carriage return at the end is not part of the
    // name.
    const Case cases[] = {
        { "-rw-r--r--   1 owner group     1234 Jan 31 12:34 clip.gxf", "clip.gxf", false, 1234, 2024, 1, 31, 12, 34 },
        { "drwxr-xr-x   2 owner group     4096 Dec 24  2019 GXF", "GXF", true, 4096, 2019, 12, 24, 0, 0 },
        // A time instead of a year more than a day ahead of now is last year's.
        { "-rw-r--r--   1 owner group        7 Apr 02 08:00 old.bin", "old.bin", false, 7, 2023, 4, 2, 8, 0 },
        { "-rw-r--r--   1 owner group        7 Mar 11 08:00 tomorrow", "tomorrow", false, 7, 2024, 3, 11, 8, 0 },
        { "-rw-r--r--   1 owner group 8589934591 Feb 29 23:59 two  blanks .gxf", "two  blanks .gxf", false,
            8589934591ULL, 2024, 2, 29, 23, 59 },
        { "lrwxrwxrwx   1 owner group       11 Mar 01  2024 latest -> clip.gxf", "latest", false, 11, 2024, 3, 1, 0, 0 },
        // No group column; a name in UTF-8.
        { "-rw-r--r-- 1 owner 5 Mar 01 10:00 \xc3\xa9t\xc3\xa9.gxf", "\xc3\xa9t\xc3\xa9.gxf", false, 5, 2024, 3, 1, 10, 0 },
        { "01-31-24  09:05PM       <DIR>          Clips 2024", "Clips 2024", true, 0, 2024, 1, 31, 21, 5 },
        { "12-01-1999  12:00AM              1048576 big.mxf\r", "big.mxf", false, 1048576, 1999, 12, 1, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        WIN32_FIND_DATAA entry;
        ASSERT_TRUE(ParseFtpListLine(c.line, now, entry));
        EXPECT_STREQ(entry.cFileName, c.name);
        EXPECT_EQ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0, c.folder);
        EXPECT_EQ(SizeOf(entry), c.size);
        SYSTEMTIME t = ListedTime(entry);
        EXPECT_EQ(t.wYear, c.year);
        EXPECT_EQ(t.wMonth, c.month);
        EXPECT_EQ(t.wDay, c.day);
        EXPECT_EQ(t.wHour, c.hour);
        EXPECT_EQ(t.wMinute, c.minute);
    }
}

TEST(FtpListing, LeavesOutWhatIsNoEntry)
{
    const FtpListingClock now { 2024, 3, 10 };
    // cFileName holds MAX_PATH characters with its terminator. A name of MAX_PATH characters is
    // therefore one too long and the line is refused, not cut, while MAX_PATH - 1 just fits.
    std::string tooLong = "-rw-r--r-- 1 o g 1 Jan 01 2020 " + std::string(MAX_PATH, 'n');
    std::string fits = "-rw-r--r-- 1 o g 1 Jan 01 2020 " + std::string(MAX_PATH - 1, 'n');
    // Each line breaks one thing: no entry at all, the folder itself or its parent, a size beyond
    // 64 bits, a day, month or hour that does not exist (13:05PM on a 12-hour clock), or a name
    // that is too long.
    const std::string lines[] = {
        "total 12",
        "",
        "drwxr-xr-x 2 o g 4096 Jan 01 2020 .",
        "drwxr-xr-x 2 o g 4096 Jan 01 2020 ..",
        "-rw-r--r-- 1 o g 99999999999999999999999 Jan 01 2020 huge",
        "-rw-r--r-- 1 o g 12 Feb 30 2020 nodate",
        "-rw-r--r-- 1 o g 12 Jan 01 25:00 noclock",
        "13-01-24  09:05PM  1 badmonth",
        "01-31-24  13:05PM  1 badhour",
        "garbage line",
        tooLong,
    };
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        WIN32_FIND_DATAA entry;
        EXPECT_FALSE(ParseFtpListLine(line, now, entry));
    }
    WIN32_FIND_DATAA entry;
    EXPECT_TRUE(ParseFtpListLine(fits, now, entry));
}

TEST(FtpListing, MatchesPatterns)
{
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    };
    // Case is ignored, and the pattern must cover the whole name: clip.gxf.part fails because text
    // is left after gxf. In aXbYbZc the second star takes YbZ, running past a further b to reach
    // the final c.
    const Case cases[] = {
        { "*", "anything", true },
        { "*.gxf", "clip.GXF", true },
        { "*.gxf", "clip.gxf.part", false },
        { "c?ip*", "clip 2.gxf", true },
        { "a*b*c", "aXbYbZc", true },
        { "a*b*c", "aXbYc d", false },
        { "", "x", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchFtpPattern(c.pattern, c.name), c.match) << c.pattern << " / " << c.name;
}
