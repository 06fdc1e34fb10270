#pragma once
// Lines of an FTP LIST reply, in the Unix form of ls -l and the DOS form,
// read into listing records. The server's text is outside input: a line the
// parser does not know, or a name that does not fit the record, gives no
// entry.

#include "platform/net/WinInet.h"

#include <string_view>

// The calendar of "now" (local time) decides the year of a Unix line that
// lists a time instead of a year: the latest year that puts the date no
// more than a day ahead of now.
struct FtpListingClock {
    int year { 1970 };
    int month { 1 };
    int day { 1 };
    // The zone's offset of the last local hour converted: a listing's
    // lines fall in few hours, and each look-up of the zone costs the
    // system a file check.
    mutable long long cachedHour { -1 };
    mutable long long cachedOffset { 0 };
};
FtpListingClock FtpListingClockNow();

// One line without its line end. FALSE for "total" lines, "." and "..",
// unknown forms and names of MAX_PATH bytes or more.
BOOL ParseFtpListLine(std::string_view line, const FtpListingClock& now, WIN32_FIND_DATAA& entry);

// '*' any run, '?' one byte; letters A-Z match a-z.
bool MatchFtpPattern(std::string_view pattern, std::string_view name);
