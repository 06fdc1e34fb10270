// Listing lines from the input: each line through the parser, and every
// name it gives through the pattern matcher.
#include "platform/net/FtpListing.h"

#include <cstring>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    const FtpListingClock now { 2024, 2, 29 };
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        WIN32_FIND_DATAA entry;
        if (ParseFtpListLine(text.substr(start, end - start), now, entry)) {
            size_t length = strnlen(entry.cFileName, MAX_PATH);
            if (length >= MAX_PATH)
                __builtin_trap();
            MatchFtpPattern(text.substr(0, std::min<size_t>(16, text.size())), std::string_view(entry.cFileName, length));
        }
        start = end + 1;
    }
    return 0;
}
