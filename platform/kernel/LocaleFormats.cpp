/*
 * Turns a date or a time into text by expanding a picture, a format string in which runs of
 * letters stand for fields. Both public functions go through FormatLocaleTime, which checks the
 * arguments, takes the given or the current time and picks the locale's names and default picture.
 * ExpandPicture then builds the whole text in a local string, and the caller's buffer is written
 * last, so a failed call leaves it untouched.
 */
#include "platform/kernel/LocaleFormats.h"

#include "platform/base/CrtNumbers.h"
#include "platform/base/WinError.h"

#include <string>

namespace {

constexpr LANGID kJapanese = 0x0411;

struct CShortFormats {
    std::u16string_view date;
    std::u16string_view time;
    std::u16string_view am;
    std::u16string_view pm;
};

constexpr CShortFormats kEnglishFormats { u"M/d/yyyy", u"h:mm:ss tt", u"AM", u"PM" };
constexpr CShortFormats kJapaneseFormats { u"yyyy/MM/dd", u"H:mm:ss", u"\u5348\u524D", u"\u5348\u5F8C" };

// The language of a locale the layer knows, or 0.
LANGID KnownLanguage(LCID locale)
{
    // Reading the identifier back from its text ("0411" becomes 0x0411) resolves the default
    // locales to a real language and leaves the list of known languages to GetLocaleInfoW.
    char16_t digits[8] {};
    if (GetLocaleInfoW(locale, LOCALE_ILANGUAGE, digits, 8) == 0)
        return 0;
    return static_cast<LANGID>(CrtWcstoul(digits, nullptr, 16));
}

const CShortFormats& FormatsOf(LANGID language)
{
    return PRIMARYLANGID(language) == PRIMARYLANGID(kJapanese) ? kJapaneseFormats : kEnglishFormats;
}

// `digits` is a least width, not a limit: 5 with 2 gives "05", while 12 with 1 stays "12". The
// test for empty text makes 0 come out as "0" rather than nothing.
void AppendNumber(std::u16string& out, unsigned value, size_t digits)
{
    std::u16string text;
    for (; value > 0 || text.empty(); value /= 10)
        text.insert(text.begin(), static_cast<char16_t>(u'0' + value % 10));
    if (text.size() < digits)
        text.insert(0, digits - text.size(), u'0');
    out += text;
}

// `g` counts as a date letter although AppendElement has no case for it; that is what makes an era
// picture fail instead of being copied as text.
bool IsDateLetter(char16_t c) { return c == u'd' || c == u'M' || c == u'y' || c == u'g'; }
bool IsTimeLetter(char16_t c) { return c == u'h' || c == u'H' || c == u'm' || c == u's' || c == u't'; }

// One element of a picture (a run of one letter) in the text; false for a
// run the layer does not write.
bool AppendElement(std::u16string& out, char16_t letter, size_t run, const SYSTEMTIME& st, const CShortFormats& names)
{
    const size_t width = run >= 2 ? 2 : 1;
    switch (letter) {
    case u'd':
        if (run > 2)
            return false;
        AppendNumber(out, st.wDay, width);
        return true;
    case u'M':
        if (run > 2)
            return false;
        AppendNumber(out, st.wMonth, width);
        return true;
    case u'y':
        // The year 2005 gives "5" for y and "05" for yy; three or more letters give "2005".
        if (run <= 2)
            AppendNumber(out, st.wYear % 100, width);
        else
            AppendNumber(out, st.wYear, 4);
        return true;
    case u'h':
        // Hours 0 and 12 both leave no remainder and are written as 12; 13 becomes 1.
        AppendNumber(out, st.wHour % 12 == 0 ? 12 : st.wHour % 12, width);
        return true;
    case u'H':
        AppendNumber(out, st.wHour, width);
        return true;
    case u'm':
        AppendNumber(out, st.wMinute, width);
        return true;
    case u's':
        AppendNumber(out, st.wSecond, width);
        return true;
    case u't': {
        const std::u16string_view marker = st.wHour < 12 ? names.am : names.pm;
        out += run == 1 ? marker.substr(0, 1) : marker;
        return true;
    }
    default:
        return false;
    }
}

// The picture written out; letters of the other kind are literal text.
bool ExpandPicture(std::u16string_view picture, bool date, const SYSTEMTIME& st, const CShortFormats& names,
    std::u16string& out)
{
    for (size_t i = 0; i < picture.size();) {
        const char16_t c = picture[i];
        // This test must come before the one for an opening quote, which would otherwise take the
        // pair as an empty quoted text.
        if (c == u'\'' && i + 1 < picture.size() && picture[i + 1] == u'\'') {
            out += u'\''; // '' outside quotes is one quote too
            i += 2;
            continue;
        }
        if (c == u'\'') {
            // Quoted text; '' inside it is one quote.
            for (++i; i < picture.size(); ++i) {
                if (picture[i] == u'\'') {
                    if (i + 1 < picture.size() && picture[i + 1] == u'\'') {
                        out += u'\'';
                        ++i;
                        continue;
                    }
                    // Steps over the closing quote. A quote that is not closed simply runs to the
                    // end of the picture.
                    ++i;
                    break;
                }
                out += picture[i];
            }
            continue;
        }
        if (date ? IsDateLetter(c) : IsTimeLetter(c)) {
            size_t run = 1;
            while (i + run < picture.size() && picture[i + run] == c)
                ++run;
            if (!AppendElement(out, c, run, st, names))
                return false;
            i += run;
            continue;
        }
        out += c;
        ++i;
    }
    return true;
}

int Fail(DWORD error)
{
    SetLastError(error);
    return 0;
}

bool ValidTime(const SYSTEMTIME& st, bool date)
{
    FILETIME unused;
    // A date is checked by trying to convert it, and the result is dropped. A time needs just its
    // clock fields in range, so its date fields may hold anything, even zeros.
    if (date)
        return SystemTimeToFileTime(&st, &unused) != FALSE;
    return st.wHour <= 23 && st.wMinute <= 59 && st.wSecond <= 59 && st.wMilliseconds <= 999;
}

int FormatLocaleTime(LCID locale, DWORD flags, DWORD allowedFlags, const SYSTEMTIME* given, LPCWSTR format,
    LPWSTR out, int count, bool date)
{
    if ((flags & ~(allowedFlags | LOCALE_NOUSEROVERRIDE)) != 0)
        return Fail(ERROR_INVALID_FLAGS);
    const LANGID language = KnownLanguage(locale);
    // A null buffer is accepted with a count of 0, which asks for the length.
    if (language == 0 || count < 0 || (count > 0 && out == nullptr))
        return Fail(ERROR_INVALID_PARAMETER);
    SYSTEMTIME st;
    if (given != nullptr)
        st = *given;
    else
        GetLocalTime(&st);
    if (!ValidTime(st, date))
        return Fail(ERROR_INVALID_PARAMETER);
    const CShortFormats& names = FormatsOf(language);
    const std::u16string_view picture = format != nullptr ? std::u16string_view(format) : date ? names.date : names.time;
    std::u16string text;
    if (!ExpandPicture(picture, date, st, names, text))
        return Fail(ERROR_INVALID_PARAMETER);
    // "4/5/2024" has 8 characters and so needs 9.
    const int needed = static_cast<int>(text.size()) + 1;
    if (count == 0)
        return needed;
    // A short buffer gets nothing, not a cut text.
    if (count < needed)
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::copy(text.c_str(), text.c_str() + needed, out);
    return needed;
}

} // namespace

int GetDateFormatW(LCID locale, DWORD flags, const SYSTEMTIME* date, LPCWSTR format, LPWSTR out, int count)
{
    return FormatLocaleTime(locale, flags, DATE_SHORTDATE, date, format, out, count, true);
}

int GetTimeFormatW(LCID locale, DWORD flags, const SYSTEMTIME* time, LPCWSTR format, LPWSTR out, int count)
{
    return FormatLocaleTime(locale, flags, 0, time, format, out, count, false);
}
