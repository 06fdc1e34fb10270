/*
 * Converts frame counts to packed BCD timecode words and to display texts. FrameCountToBcdTimecode
 * rounds the rate, wraps the count, splits it into hours, minutes, seconds and frames, and packs
 * them with the flags. FormatFramesAsTimecode unpacks the digits of that same word, so both follow
 * one set of counting rules.
 */
#include "ingest/framework/Timecode.h"

namespace {

constexpr DWORD kDropFlag = 0x40;
constexpr DWORD kFieldFlag = 0x8000;
constexpr LONG kInvalidFrames = static_cast<LONG>(0x80000000);

// Two BCD digits at `unitsShift`; the tens keep to their field.
DWORD Digits(LONGLONG value, int unitsShift, DWORD tensMask)
{
    // 23 at shift 24 gives 0x23000000. The mask keeps large tens out of the bits above their
    // field, where frames and seconds have a flag.
    return static_cast<DWORD>((((value / 10) & tensMask) << (unitsShift + 4)) | ((value % 10) << unitsShift));
}

DWORD Pack(LONGLONG hours, LONGLONG minutes, LONGLONG seconds, LONGLONG frames)
{
    return Digits(hours, 24, 0x3) | Digits(minutes, 16, 0x7) | Digits(seconds, 8, 0x7) | Digits(frames, 0, 0x3);
}

LONGLONG RoundedRate(DWORD numerator, DWORD denominator)
{
    // Adding half the denominator rounds to the nearest whole rate: 30000/1001 becomes 30500/1001,
    // which is 30.
    return (static_cast<LONGLONG>(numerator) + denominator / 2) / denominator;
}

// Frames of one day at the full rate, 23:59:59 and its last frame counted
// as the timecode word counts it back.
LONGLONG DayLength(LONGLONG fullRate, LONGLONG rate, bool drop)
{
    const LONGLONG lastFrame = rate - 1;
    if ((fullRate == 30 || fullRate == 60) && drop) {
        // 23:59:59 at minute 59: ten-minute blocks and the minutes after.
        const LONGLONG n = (5 + 6 * 23) * 17982 + (59 + 60 * 9) * 30 - 2 * 9 + lastFrame;
        // At 30 this is 2589408, or 144 ten-minute blocks of 17982 frames.
        return (fullRate == 60 ? 2 * n : n) + 1;
    }
    const LONGLONG frames = fullRate > 30 ? 2 * lastFrame : lastFrame;
    return (59 + 60 * (59 + 60 * 23)) * fullRate + frames + 1;
}

} // namespace

DWORD FrameCountToBcdTimecode(LONG frames, BOOL drop, DWORD numerator, DWORD denominator)
{
    if (frames == static_cast<LONG>(0xFF000000) || frames == 0x01000000 || frames == kInvalidFrames || numerator == 0
        || denominator == 0)
        return kIngestInvalidTimecode;
    const LONGLONG fullRate = RoundedRate(numerator, denominator);
    LONGLONG rate = fullRate;
    LONGLONG n = frames;
    DWORD field = 0;
    if (rate > 39) {
        // The odd field is kept as a flag: at 60, count 121 is frame 60 plus the flag, so 2
        // seconds and 0 frames.
        field = static_cast<DWORD>(frames & 1);
        rate /= 2;
        n = frames / 2;
    }
    // At rate 0 the day length would be 0 too, and the remainder below would divide by it.
    if (rate == 0)
        return kIngestInvalidTimecode;
    const bool dropFrame = drop == TRUE;
    const LONGLONG dayLength = DayLength(fullRate, rate, dropFrame);
    n %= dayLength;
    // The remainder keeps the sign of the count; at 30 without drop, -1 becomes 2591999, which is
    // 23:59:59:29.
    if (n < 0)
        n += dayLength;
    LONGLONG f = 0, s = 0, minutes = 0, hours = 0;
    if (rate == 30 && dropFrame) {
        const LONGLONG t = n / 17982;
        const LONGLONG r = n - 17982 * t;
        LONGLONG m = 0;
        // A block's first minute has 1800 frames, the other nine 1798. Adding 2 skips the dropped
        // numbers: r = 1800 gives minute 1, second 0, frame 2.
        if (r >= 1800) {
            m = (r - 2) / 1798;
            const LONGLONG q = (r - 2) % 1798;
            f = (q + 2) % 30;
            s = (q + 2) / 30;
        } else {
            s = r / 30;
            f = r % 30;
        }
        minutes = m + 10 * (t % 6);
        hours = (t / 6) % 24;
    } else {
        const LONGLONG total = n / rate;
        f = n % rate;
        s = total % 60;
        minutes = (total / 60) % 60;
        hours = (total / 3600) % 24;
    }
    return Pack(hours, minutes, s, f) | (field != 0 ? kFieldFlag : 0) | (dropFrame ? kDropFlag : 0);
}

CString FormatFramesAsTimecode(LONG frames, BOOL drop, DWORD numerator, DWORD denominator)
{
    const bool dropRate = drop != FALSE && denominator == 1001
        && (numerator == 24000 || numerator == 30000 || numerator == 60000);
    const char16_t separator = dropRate ? u';' : u':';
    CString text;
    if (frames == kInvalidFrames || frames < -16777215 || frames > 16777215) {
        text.Format(u"--:--:--%c--", separator);
        return text;
    }
    const DWORD tc = FrameCountToBcdTimecode(frames, drop, numerator, denominator);
    int hours = 0, minutes = 0, seconds = 0, frameDigits = 0;
    // An unusable rate leaves all digits 0 instead of giving dashes. The masks cut off the drop
    // and field flags.
    if (tc != kIngestInvalidTimecode) {
        hours = static_cast<int>(((tc >> 28) & 0x3) * 10 + ((tc >> 24) & 0xF));
        minutes = static_cast<int>(((tc >> 20) & 0x7) * 10 + ((tc >> 16) & 0xF));
        seconds = static_cast<int>(((tc >> 12) & 0x7) * 10 + ((tc >> 8) & 0xF));
        frameDigits = static_cast<int>(((tc >> 4) & 0x3) * 10 + (tc & 0xF));
    }
    text.Format(u"%02d:%02d:%02d%c%02d", hours, minutes, seconds, separator, frameDigits);
    return text;
}
