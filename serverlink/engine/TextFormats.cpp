/*
 * Builds the display texts for byte counts, UTC file times and packed BCD timecodes. The three
 * formatters are independent of each other and keep no state but one process-wide list of unit
 * names. FormatByteSize fills that list on its first call and only reads it afterwards, so the
 * first call fixes the names for the whole run.
 */
#include "serverlink/engine/TextFormats.h"

#include "platform/kernel/LocaleFormats.h"
#include "platform/kernel/SystemTime.h"
#include "platform/ui/CException.h"

namespace {

constexpr char16_t kBuiltInUnits[] = u"Bytes,KB,MB,GB,TB,PB";

CByteSizeUnits& ProcessUnits()
{
    static CByteSizeUnits units;
    return units;
}

std::vector<CString> SplitUnits(std::u16string_view list)
{
    // Empty parts are kept as empty names, so a name's index depends only on the commas before it.
    std::vector<CString> names;
    for (size_t start = 0;;) {
        const size_t comma = list.find(u',', start);
        names.emplace_back(list.substr(start, comma == std::u16string_view::npos ? std::u16string_view::npos : comma - start));
        if (comma == std::u16string_view::npos)
            return names;
        start = comma + 1;
    }
}

} // namespace

const std::vector<CString>& CByteSizeUnits::Get(LPCWSTR units)
{
    std::call_once(m_filled, [&] { m_names = SplitUnits(units != nullptr && *units != 0 ? units : kBuiltInUnits); });
    return m_names;
}

CString FormatByteSize(LPCWSTR units, ULONGLONG size)
{
    const std::vector<CString>& names = ProcessUnits().Get(units);
    size_t tier = 0;
    ULONGLONG value = size;
    // The shift keeps 10 binary places below the shown unit, so value * 100 stays within 64 bits
    // even for the largest size. 1536 bytes give whole 1 and 153600 / 1024 % 100 = 50: "1.50 KB".
    if ((size >> 30) >= 1024) {
        tier = 4;
        value = size >> 30;
    } else if (size >= (1ULL << 30)) {
        tier = 3;
        value = size >> 20;
    } else if (size >= (1ULL << 20)) {
        tier = 2;
        value = size >> 10;
    } else if (size >= 1024) {
        tier = 1;
    }
    if (tier >= names.size())
        AfxThrowInvalidArgException();
    const ULONGLONG whole = tier == 0 ? size : value / 1024;
    const ULONGLONG hundredths = tier == 0 ? 0 : value * 100 / 1024 % 100;
    CString text;
    if (hundredths != 0)
        text.Format(u"%I64u.%02I64u%c%s", whole, hundredths, u' ', names[tier]);
    else
        text.Format(u"%I64u%c%s", whole, u' ', names[tier]);
    return text;
}

CString FormatFileTime(const FILETIME& time)
{
    SYSTEMTIME universal;
    SYSTEMTIME local;
    // Going through SYSTEMTIME applies the daylight-saving rule of the date itself, not today's.
    if (!FileTimeToSystemTime(&time, &universal) || !SystemTimeToTzSpecificLocalTime(nullptr, &universal, &local))
        return CString();
    char16_t timeText[128] {};
    char16_t dateText[128] {};
    if (GetTimeFormatW(LOCALE_USER_DEFAULT, LOCALE_NOUSEROVERRIDE, &local, nullptr, timeText, 128) == 0
        || GetDateFormatW(LOCALE_USER_DEFAULT, LOCALE_NOUSEROVERRIDE, &local, nullptr, dateText, 128) == 0)
        return CString();
    CString text;
    text.Format(u"%s %s", dateText, timeText);
    return text;
}

CString FormatBcdTimecode(DWORD tc)
{
    CString text;
    // Each digit is masked to its own bits; 0x01020344 has bit 0x40 set and gives "01:02:03;04".
    text.Format(u"%d%d:%d%d:%d%d%s%d%d", (tc >> 28) & 0x3, (tc >> 24) & 0xF, (tc >> 20) & 0x7, (tc >> 16) & 0xF,
        (tc >> 12) & 0x7, (tc >> 8) & 0xF, (tc & 0x40) != 0 ? u";" : u":", (tc >> 4) & 0x3, tc & 0xF);
    return text;
}
