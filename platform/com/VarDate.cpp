/*
 * Converts date texts to DATE values and DATE values to calendar fields. A text is tried as ISO
 * first, then in the locale's own order of fields, which is found by formatting a known date and
 * reading it back. Both parsers fill the same plain record through a left-to-right scanner; range
 * checks follow once, after parsing. Both directions go through day numbers counted from
 * 1970-01-01, shifted by kDateEpoch to the DATE's own day 0.
 */
#include "platform/com/VarDate.h"

#include "platform/kernel/LocaleFormats.h"

#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

namespace {

constexpr int kMinYear = 100;
constexpr int kMaxYear = 9999;
constexpr double kSecondsPerDay = 86400.0;

// Days from 1970-01-01 of a proleptic Gregorian date.
long long DaysFromCivil(long long y, unsigned m, unsigned d)
{
    // January and February count as the end of the year before, which puts the leap day last in
    // its year and keeps it out of the month formula.
    y -= m <= 2 ? 1 : 0;
    // Rounds down for negative years too, so that yoe stays within 0 to 399. An era is 400 years,
    // or 146097 days.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // Days since 1 March. For 30 December the month index is 9, so (153 * 9 + 2) / 5 + 29 = 304.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1899-12-30: era 4, yoe 299 and doe 109511 give 584388 + 109511 - 719468 = -25569, the
    // value of kDateEpoch.
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

// The inverse of DaysFromCivil, with the same years starting in March. Day 0 gives era 4, doe
// 135080, yoe 369, doy 306 and mp 10, which is 1970-01-01.
void CivilFromDays(long long z, int& year, int& month, int& day)
{
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days gathered so far, so that the division by 365 lands on the right year
    // even on the last day of a leap year.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(static_cast<long long>(yoe) + era * 400 + (month <= 2 ? 1 : 0));
}

// 1899-12-30, day 0 of a DATE.
const long long kDateEpoch = DaysFromCivil(1899, 12, 30);

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m)
{
    static constexpr std::array<int, 12> days { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    return m == 2 && IsLeap(y) ? 29 : days[static_cast<size_t>(m - 1)];
}

// Reads the text from left to right.
class CScanner {
public:
    explicit CScanner(std::u16string_view text) : m_text(text) { }

    bool AtEnd() const { return m_pos == m_text.size(); }
    // One to `most` digits; at least `least`.
    std::optional<int> Number(size_t least, size_t most)
    {
        size_t n = 0;
        int value = 0;
        // Digits past `most` stay unread, so an overlong number fails at the caller's next
        // separator or end check. The position moves only on success.
        while (n < most && m_pos + n < m_text.size() && m_text[m_pos + n] >= u'0' && m_text[m_pos + n] <= u'9') {
            value = value * 10 + (m_text[m_pos + n] - u'0');
            ++n;
        }
        if (n < least)
            return std::nullopt;
        m_pos += n;
        return value;
    }
    bool Take(char16_t c)
    {
        if (m_pos < m_text.size() && m_text[m_pos] == c) {
            ++m_pos;
            return true;
        }
        return false;
    }
    // Any number of spaces; whether there was one.
    bool Spaces()
    {
        const size_t start = m_pos;
        while (m_pos < m_text.size() && m_text[m_pos] == u' ')
            ++m_pos;
        return m_pos != start;
    }
    // The word, ASCII letters compared without case.
    bool TakeWord(std::u16string_view word)
    {
        // An empty word never matches, so a locale without a marker cannot pass for AM. The
        // position never exceeds the size, so the subtraction cannot wrap.
        if (word.empty() || m_text.size() - m_pos < word.size())
            return false;
        for (size_t i = 0; i < word.size(); ++i) {
            if (Fold(m_text[m_pos + i]) != Fold(word[i]))
                return false;
        }
        m_pos += word.size();
        return true;
    }
    size_t Position() const { return m_pos; }
    void Reset(size_t pos) { m_pos = pos; }

private:
    static char16_t Fold(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

    std::u16string_view m_text;
    size_t m_pos { 0 };
};

struct CParsed {
    int year { 0 }, month { 0 }, day { 0 };
    int hour { 0 }, minute { 0 }, second { 0 };
    double fraction { 0 }; // of a second
};

// The order of year, month and day in the locale's short date, and its
// separator: read off the date the layer writes for 2001-02-03.
struct CDateOrder {
    std::array<char, 3> fields { 'M', 'd', 'y' };
    char16_t separator { u'/' };
};

std::optional<CDateOrder> DateOrderOf(LCID locale)
{
    SYSTEMTIME probe;
    probe.wYear = 2001;
    probe.wMonth = 2;
    probe.wDay = 3;
    char16_t text[64] {};
    if (GetDateFormatW(locale, DATE_SHORTDATE, &probe, nullptr, text, 64) == 0)
        return std::nullopt;
    CScanner scan(text);
    CDateOrder order;
    for (size_t i = 0; i < 3; ++i) {
        const std::optional<int> n = scan.Number(1, 4);
        if (!n)
            return std::nullopt;
        // The three values differ, so each number names its field: 2/3/2001 gives M, d, y. A year
        // written with two digits reads as 1, matches nothing and makes the lookup fail.
        order.fields[i] = *n == 2001 ? 'y' : *n == 2 ? 'M' : *n == 3 ? 'd' : '?';
        if (order.fields[i] == '?')
            return std::nullopt;
        if (i == 0) {
            if (scan.AtEnd())
                return std::nullopt;
            // The unit after the first number becomes the separator, and the same one must stand
            // after the second.
            order.separator = text[scan.Position()];
        }
        if (i < 2 && !scan.Take(order.separator))
            return std::nullopt;
    }
    return order;
}

// The locale's AM and PM markers as its "tt" writes them.
std::u16string Marker(LCID locale, WORD hour)
{
    SYSTEMTIME probe;
    probe.wYear = 2001;
    probe.wMonth = 1;
    probe.wDay = 1;
    probe.wHour = hour;
    char16_t text[32] {};
    if (GetTimeFormatW(locale, 0, &probe, u"tt", text, 32) == 0)
        return {};
    return text;
}

// "h:mm[:ss[.fff]]", with `iso` the fraction of a second, else the
// locale's marker after spaces.
bool ParseTime(CScanner& scan, CParsed& out, bool iso, LCID locale)
{
    const auto hour = scan.Number(1, 2);
    if (!hour || !scan.Take(u':'))
        return false;
    const auto minute = scan.Number(2, 2);
    if (!minute)
        return false;
    out.hour = *hour;
    out.minute = *minute;
    if (scan.Take(u':')) {
        const auto second = scan.Number(2, 2);
        if (!second)
            return false;
        out.second = *second;
        // Outside ISO the dot stays unread, and the caller's end check then refuses the text.
        if (iso && scan.Take(u'.')) {
            double scale = 0.1;
            bool any = false;
            // Each digit weighs a tenth of the one before: ".25" gives 2 * 0.1 + 5 * 0.01. A dot
            // without digits is refused.
            while (const auto digit = scan.Number(1, 1)) {
                out.fraction += *digit * scale;
                scale /= 10;
                any = true;
            }
            if (!any)
                return false;
        }
    }
    if (out.minute > 59 || out.second > 59)
        return false;
    if (iso)
        return out.hour <= 23;
    const size_t before = scan.Position();
    scan.Spaces();
    const std::u16string am = Marker(locale, 1);
    const std::u16string pm = Marker(locale, 13);
    const bool isAm = scan.TakeWord(am);
    const bool isPm = !isAm && scan.TakeWord(pm);
    if (!isAm && !isPm) {
        // Without a marker this is a 24-hour time. Whatever follows is given back, for the
        // caller's end check to refuse.
        scan.Reset(before);
        return out.hour <= 23;
    }
    if (out.hour < 1 || out.hour > 12)
        return false;
    // The remainder turns 12 into 0, so 12 AM becomes 0, 12 PM becomes 12 and 3 PM becomes 15.
    out.hour = isPm ? (out.hour % 12) + 12 : out.hour % 12;
    return true;
}

bool ParseIso(std::u16string_view text, CParsed& out, LCID locale)
{
    CScanner scan(text);
    const auto year = scan.Number(4, 4);
    if (!year || !scan.Take(u'-'))
        return false;
    const auto month = scan.Number(1, 2);
    if (!month || !scan.Take(u'-'))
        return false;
    const auto day = scan.Number(1, 2);
    if (!day)
        return false;
    out.year = *year;
    out.month = *month;
    out.day = *day;
    if (scan.AtEnd())
        return true;
    if (!scan.Take(u'T') && !scan.Spaces())
        return false;
    return ParseTime(scan, out, true, locale) && scan.AtEnd();
}

bool ParseLocale(std::u16string_view text, CParsed& out, LCID locale)
{
    const std::optional<CDateOrder> order = DateOrderOf(locale);
    if (!order)
        return false;
    CScanner scan(text);
    for (size_t i = 0; i < 3; ++i) {
        const char field = order->fields[i];
        // The year needs all four digits, so 2/3/01 is refused rather than placed in a century.
        const auto n = field == 'y' ? scan.Number(4, 4) : scan.Number(1, 2);
        if (!n)
            return false;
        (field == 'y' ? out.year : field == 'M' ? out.month : out.day) = *n;
        if (i < 2 && !scan.Take(order->separator))
            return false;
    }
    if (scan.AtEnd())
        return true;
    if (!scan.Spaces())
        return false;
    return ParseTime(scan, out, false, locale) && scan.AtEnd();
}

std::u16string_view Trimmed(std::u16string_view text)
{
    while (!text.empty() && (text.front() == u' ' || text.front() == u'\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == u' ' || text.back() == u'\t'))
        text.remove_suffix(1);
    return text;
}

} // namespace

HRESULT VarDateFromStr(LPCWSTR text, LCID locale, ULONG flags, DATE* out)
{
    if (text == nullptr || out == nullptr || flags != 0)
        return E_INVALIDARG;
    char16_t probe[8] {};
    // Serves only to test the locale: an unknown one is refused even when the text is ISO and
    // would not need it.
    if (GetLocaleInfoW(locale, LOCALE_ILANGUAGE, probe, 8) == 0)
        return E_INVALIDARG;
    const std::u16string_view input = Trimmed(text);
    CParsed parsed;
    if (!ParseIso(input, parsed, locale)) {
        // A failed ISO attempt may have left fields filled in, which a locale date without a time
        // would otherwise keep.
        parsed = {};
        if (!ParseLocale(input, parsed, locale))
            return DISP_E_TYPEMISMATCH;
    }
    // The month must be known to be valid before DaysInMonth uses it as an index. Year 99 gives
    // DISP_E_OVERFLOW, while 2001-02-30 gives DISP_E_TYPEMISMATCH.
    if (parsed.month < 1 || parsed.month > 12 || parsed.day < 1)
        return DISP_E_TYPEMISMATCH;
    if (parsed.year < kMinYear || parsed.year > kMaxYear)
        return DISP_E_OVERFLOW;
    if (parsed.day > DaysInMonth(parsed.year, parsed.month))
        return DISP_E_TYPEMISMATCH;
    const long long days = DaysFromCivil(parsed.year, static_cast<unsigned>(parsed.month),
                               static_cast<unsigned>(parsed.day))
        - kDateEpoch;
    // The time is a fraction of a day that points away from zero, also before day 0: 1899-12-29
    // 06:00 is -1 - 0.25 = -1.25, not -0.75.
    const double time = (parsed.hour * 3600.0 + parsed.minute * 60.0 + parsed.second + parsed.fraction) / kSecondsPerDay;
    *out = days >= 0 ? static_cast<double>(days) + time : static_cast<double>(days) - time;
    return S_OK;
}

INT VariantTimeToSystemTime(DATE date, LPSYSTEMTIME out)
{
    if (out == nullptr || !std::isfinite(date))
        return FALSE;
    const double first = static_cast<double>(DaysFromCivil(kMinYear, 1, 1) - kDateEpoch);
    const double last = static_cast<double>(DaysFromCivil(kMaxYear, 12, 31) - kDateEpoch) + 1.0;
    // The first day, -657434, runs down to just above -657435, because its time is subtracted; the
    // last, 2958465, runs up to just below 2958466.
    if (date <= first - 1.0 || date >= last)
        return FALSE;
    long long days = static_cast<long long>(std::trunc(date));
    // Truncation and the absolute value undo the signed form: -1.25 gives day -1 and 21600
    // seconds, 06:00. The time is rounded to whole seconds.
    long long seconds = std::llround(std::fabs(date - static_cast<double>(days)) * kSecondsPerDay);
    // Rounding can reach a full day: 0.999999 gives 86400 seconds and becomes day 1 at midnight.
    // Adding one is right for negative days too, as they also run forward in time.
    if (seconds >= static_cast<long long>(kSecondsPerDay)) {
        seconds -= static_cast<long long>(kSecondsPerDay);
        ++days;
    }
    int year = 0;
    int month = 0;
    int day = 0;
    const long long civil = days + kDateEpoch;
    CivilFromDays(civil, year, month, day);
    // That carry can step past 9999-12-31, which the check on the DATE itself cannot see. `out` is
    // still untouched here.
    if (year < kMinYear || year > kMaxYear)
        return FALSE;
    out->wYear = static_cast<WORD>(year);
    out->wMonth = static_cast<WORD>(month);
    out->wDay = static_cast<WORD>(day);
    // 1970-01-01 was a Thursday.
    out->wDayOfWeek = static_cast<WORD>(((civil % 7) + 7 + 4) % 7);
    out->wHour = static_cast<WORD>(seconds / 3600);
    out->wMinute = static_cast<WORD>(seconds / 60 % 60);
    out->wSecond = static_cast<WORD>(seconds % 60);
    out->wMilliseconds = 0;
    return TRUE;
}
