/*
 * Formats numbers and times and tests file extensions, without any shared state. The time
 * formatting uses integer division throughout, so fractions are cut off, not rounded.
 */
#include "discwright/common/TextHelpers.h"

#include "platform/base/TextConv.h"

CString FormatNumberGrouped(LONGLONG value)
{
    // Magnitude as unsigned, so that the most negative value has one too.
    ULONGLONG magnitude = value < 0 ? 0 - static_cast<ULONGLONG>(value) : static_cast<ULONGLONG>(value);
    std::u16string digits;
    int count = 0;
    // Builds from the last digit forwards: 1234 gives "234", then a comma at count 3, then
    // "1,234". The loop runs at least once, so 0 gives "0".
    do {
        if (count > 0 && count % 3 == 0)
            digits.insert(digits.begin(), u',');
        digits.insert(digits.begin(), static_cast<char16_t>(u'0' + magnitude % 10));
        magnitude /= 10;
        ++count;
    } while (magnitude != 0);
    if (value < 0)
        digits.insert(digits.begin(), u'-');
    return CString(std::move(digits));
}

CString FormatTimecode(LONGLONG time, LONGLONG frameDuration, BOOL withFrames)
{
    constexpr LONGLONG kSecond = 10'000'000;
    CString text;
    if (withFrames && frameDuration <= 0) {
        text = u"0:00:00:00";
        return text;
    }
    const LONGLONG seconds = time / kSecond;
    const LONGLONG hours = seconds / 3600;
    const LONGLONG minutes = (seconds % 3600) / 60;
    const LONGLONG secs = seconds % 60;
    if (withFrames) {
        // With 333,667 per frame, a time of 15,000,000 leaves 5,000,000 past the second, which is
        // frame 14: "0:00:01:14".
        const LONGLONG frames = (time % kSecond) / frameDuration;
        text.Format(u"%d:%02d:%02d:%02d", hours, minutes, secs, frames);
    } else {
        // Whole milliseconds within the second, then hundredths: 15,000,000 gives 1500, 500 and
        // 50.
        const LONGLONG hundredths = ((time / 10'000) % 1000) / 10;
        text.Format(u"%d:%02d:%02d.%02d", hours, minutes, secs, hundredths);
    }
    return text;
}

void FormatTimecodeText(LONGLONG time, LONGLONG frameDuration, CString& text, BOOL withFrames)
{
    text = FormatTimecode(time, frameDuration, withFrames);
}

BOOL HasFileExtension(LPCWSTR path, LPCWSTR extension)
{
    const size_t pathLength = WideLength(path);
    const size_t extLength = WideLength(extension);
    if (path == nullptr || extension == nullptr || pathLength <= extLength)
        return FALSE;
    const std::u16string_view tail(path + pathLength - extLength, extLength);
    // The length test above guarantees a character before the tail: for "a.mpg" and "mpg" the
    // index is 5 - 3 - 1 = 1, the dot.
    return path[pathLength - extLength - 1] == u'.' && EqualsNoCase(tail, extension) ? TRUE : FALSE;
}
