/*
 * Converts between packed BCD timecodes and frame counts, wraps counts into one day, and maps
 * video frames to audio samples. FramesToBcdTimecode gets its day length by passing the day's last
 * timecode through BcdTimecodeToFrames, so a change to the counting there also moves the wrap
 * point. AudioSampleOffset gives a frame's start and AudioSamplesInFrame its length, from fixed
 * cadences or, for the remaining rates, from the difference of two offsets. Rates are fractions,
 * and no state is kept between calls.
 */
#include "serverlink/engine/Timecode.h"

namespace {

struct CTimecodeFields {
    LONGLONG frames { 0 };
    LONGLONG seconds { 0 };
    LONGLONG minutes { 0 };
    LONGLONG hours { 0 };
    bool drop { false };
    bool field { false };
};

// Splits the word without checking the digits: a units nibble above 9 is counted at its value. The
// masks on the tens keep the flag bits out of the numbers.
CTimecodeFields Decode(DWORD tc)
{
    CTimecodeFields f;
    // Bits 0-5 all set: no frame number.
    f.frames = (tc & 0x3F) == 0x3F ? 0 : ((tc >> 4) & 0x3) * 10 + (tc & 0xF);
    f.seconds = ((tc >> 12) & 0x7) * 10 + ((tc >> 8) & 0xF);
    f.minutes = ((tc >> 20) & 0x7) * 10 + ((tc >> 16) & 0xF);
    f.hours = ((tc >> 28) & 0x3) * 10 + ((tc >> 24) & 0xF);
    f.drop = (tc & kDropFrameFlag) != 0;
    f.field = (tc & kFieldFlag) != 0;
    return f;
}

// Two BCD digits at `unitsShift`; the tens keep to their field, so a value
// too big for it never spills into the flags.
DWORD Digits(LONGLONG value, int unitsShift, DWORD tensMask)
{
    // For example, 59 at shift 16 with mask 0x7 gives 5 << 20 | 9 << 16 = 0x590000.
    return static_cast<DWORD>((((value / 10) & tensMask) << (unitsShift + 4)) | ((value % 10) << unitsShift));
}

DWORD Pack(LONGLONG hours, LONGLONG minutes, LONGLONG seconds, LONGLONG frames)
{
    return Digits(hours, 24, 0x3) | Digits(minutes, 16, 0x7) | Digits(seconds, 8, 0x7) | Digits(frames, 0, 0x3);
}

// The rounded nominal rate; the denominator is not 0.
LONGLONG RoundedRate(DWORD numerator, DWORD denominator)
{
    // 30000/1001 gives 30500 / 1001 = 30. NominalFrameRate truncates the same rate to 29, so the
    // two results must not be mixed.
    return (static_cast<LONGLONG>(numerator) + denominator / 2) / denominator;
}

// 23:59:59 and the given last frame, as a word.
DWORD LastTimecodeOfDay(LONGLONG lastFrame, DWORD drop)
{
    return Pack(23, 59, 59, lastFrame) | drop;
}

} // namespace

LONG BcdTimecodeToFrames(DWORD tc, DWORD numerator, DWORD denominator)
{
    if (tc == kNoTimecode || denominator == 0)
        return kInvalidFrameCount;
    const LONGLONG rate = RoundedRate(numerator, denominator);
    CTimecodeFields f = Decode(tc);
    if ((rate == 30 || rate == 60) && f.drop) {
        const LONGLONG m1 = f.minutes % 10;
        const LONGLONG m10 = f.minutes / 10;
        // Frames 0 and 1 do not exist at the start of a minute not divisible by ten.
        if (m1 != 0 && f.seconds == 0 && f.frames < 2)
            f.frames = 2;
        // Ten drop-frame minutes hold 10 * 1800 - 9 * 2 = 17982 frames, because two numbers are
        // skipped in every minute but the tenth ones. 00:00:59;29 gives 1799 and 00:01:00;02 gives
        // 1800 - 2 + 2 = 1800, so the count has no gap.
        const LONGLONG n = (m10 + 6 * f.hours) * 17982 + (f.seconds + 60 * m1) * 30 - 2 * m1 + f.frames;
        return static_cast<LONG>(rate == 60 ? 2 * n + (f.field ? 1 : 0) : n);
    }
    // Above 30 the timecode numbers pairs, and the field flag picks the second of a pair. At 50,
    // frame number 10 with the flag set is 21 within its second.
    const LONGLONG frames = rate > 30 ? 2 * f.frames + (f.field ? 1 : 0) : f.frames;
    return static_cast<LONG>((f.seconds + 60 * (f.minutes + 60 * f.hours)) * rate + frames);
}

DWORD FramesToBcdTimecode(LONG frames, LONG drop, DWORD numerator, DWORD denominator)
{
    // Only these exact values are refused as counts; other large or negative counts go on to the
    // wrap below.
    if (frames == static_cast<LONG>(0xFF000000) || frames == 0x01000000 || frames == kInvalidFrameCount
        || numerator == 0 || denominator == 0)
        return kNoTimecode;
    // Step 1: above 39 frames per second the count is of fields, two to a frame.
    LONGLONG rate = RoundedRate(numerator, denominator);
    LONGLONG n = frames;
    DWORD field = 0;
    if (rate > 39) {
        // At 60, count 61 becomes frame 30 with field 1, so the digits are 00:00:01:00 plus the
        // field flag. BcdTimecodeToFrames turns that back into 60 + 1 = 61.
        field = static_cast<DWORD>(frames & 1);
        rate /= 2;
        n = frames / 2;
    }
    // A rate such as 1/3 rounds to 0, and the digits below divide by it.
    if (rate == 0)
        return kNoTimecode;
    // Step 2: wrap into the day.
    const DWORD dropFlag = drop == 1 ? kDropFrameFlag : 0;
    // At 25 frames per second the last timecode is 23:59:59:24, count 2159999, so the day has
    // 2160000 frames and a count of -1 wraps to 2159999.
    const LONGLONG dayLength = static_cast<LONGLONG>(BcdTimecodeToFrames(LastTimecodeOfDay(rate - 1, dropFlag), numerator, denominator)) + 1;
    if (dayLength <= 0)
        return kNoTimecode;
    n %= dayLength;
    if (n < 0)
        n += dayLength;
    // Steps 3 and 4: the digits.
    LONGLONG f = 0;
    LONGLONG s = 0;
    LONGLONG minutes = 0;
    LONGLONG hours = 0;
    if (rate == 30 && drop == 1) {
        const LONGLONG t = n / 17982;
        const LONGLONG r = n - 17982 * t;
        LONGLONG m = 0;
        // The first minute of a ten-minute block has 1800 frames and the other nine have 1798.
        // Taking 2 off r lines those nine up, and adding 2 to q skips the missing numbers: r =
        // 1800 gives m = 1, q = 0 and so second 0, frame 2.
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
    // Step 5.
    return Pack(hours, minutes, s, f) | (field != 0 ? kFieldFlag : 0) | dropFlag;
}

LONG WrapFrames24h(LONG frames, DWORD numerator, DWORD denominator, LONG drop)
{
    if (numerator == 0 || denominator == 0)
        return 0;
    LONGLONG last = 0;
    if (numerator == 25 && denominator == 1)
        last = 2159999;
    else if (numerator == 30000 && denominator == 1001)
        last = drop != 0 ? 2589407 : 2591999;
    else
        last = (static_cast<LONGLONG>(numerator) + denominator - 1) / denominator * 86400 - 1;
    // Out-of-range counts are clamped, not wrapped: too high or invalid gives the day's last
    // frame, too low gives 0.
    if (frames == kInvalidFrameCount || frames >= 0x1000000)
        return static_cast<LONG>(last);
    if (frames < -16777215)
        return 0;
    LONGLONG n = frames;
    // A day is at least 86400 frames and n is within 2^24 of 0: a few rounds at most.
    while (n < 0)
        n += last + 1;
    while (n > last)
        n -= last + 1;
    return static_cast<LONG>(n);
}

int NominalFrameRate(DWORD numerator, DWORD denominator)
{
    if (denominator == 0)
        return -1;
    // Truncation keeps fractional rates apart from whole ones: 30000/1001 is 29 and 30/1 is 30.
    // The audio cadences below are chosen by this difference.
    const DWORD rate = numerator / denominator;
    switch (rate) {
    case 23: case 24: case 25: case 29: case 30: case 50: case 59: case 60:
        return static_cast<int>(rate);
    default:
        return -1;
    }
}

LONGLONG AudioSampleOffset(LONG frame, DWORD sampleRate, DWORD numerator, DWORD denominator)
{
    const int nominal = NominalFrameRate(numerator, denominator);
    const LONGLONG f = frame;
    // Splits the frame into whole cycles and a rest. A cycle is a run of frames that holds a whole
    // number of samples, so rounding inside it never adds up over time.
    auto cycle = [f](LONGLONG length, LONGLONG& c, LONGLONG& r) {
        c = f / length;
        r = f % length;
    };
    LONGLONG c = 0;
    LONGLONG r = 0;
    if (nominal == 23 && sampleRate == 48000)
        return f * 2002;
    if (nominal == 25) {
        if (sampleRate == 32000)
            return f * 1280;
        if (sampleRate == 44100)
            return f * 1764;
        if (sampleRate == 48000)
            return f * 1920;
    }
    if (nominal == 29 && sampleRate == 32000) {
        cycle(15, c, r);
        // A frame is 1067.73 samples, and 15 frames are exactly 16016. The comparisons add 0 or 1
        // to stay near the exact share: r = 4 gives 4272 - 2 + 1 = 4271 against 4270.93.
        return 16016 * c + 1068 * r - r / 2 + (r > 3) + (r > 7) + (r >= 12);
    }
    if (nominal == 29 && sampleRate == 44100) {
        cycle(100, c, r);
        return 147147 * c + 1472 * r - r / 2 - (r > 22) - (r > 46) - (r >= 71);
    }
    if (nominal == 29 && sampleRate == 48000) {
        cycle(5, c, r);
        // A frame is 1601.6 samples; the starts within a cycle are 0, 1602, 3203, 4805 and 6406,
        // and the next cycle begins at 8008.
        return 8008 * c + 1602 * r - r / 2;
    }
    if (nominal == 59 && sampleRate == 48000) {
        cycle(5, c, r);
        return 4004 * c + 801 * r - (r >= 1);
    }
    if (numerator == 0)
        return 0;
    // Every other rate: the exact share, rounded. Products that pass 64 bits
    // wrap as the 64-bit arithmetic always has.
    const ULONGLONG product = static_cast<ULONGLONG>(f) * denominator * sampleRate + numerator / 2;
    return static_cast<LONGLONG>(product) / static_cast<LONGLONG>(numerator);
}

// The fixed cases spread the fraction of a sample over a short cycle whose sum is exact, such as
// 1334 + 1333 + 1333 = 4000 for three frames at 24 and 32000. A changed length must be balanced
// within its cycle, or sound drifts from picture. The cadence argument matters only at 29 with
// 32000 or 48000.
LONG AudioSamplesInFrame(LONG frame, DWORD sampleRate, LONG dropCadence, DWORD numerator, DWORD denominator)
{
    const int nominal = NominalFrameRate(numerator, denominator);
    const LONG r3 = frame % 3;
    const LONG r5 = frame % 5;
    switch (nominal) {
    case 23:
        if (sampleRate == 48000)
            return 2002;
        break;
    case 24:
        if (sampleRate == 32000)
            return r3 == 0 ? 1334 : 1333;
        if (sampleRate == 44100)
            return frame % 2 != 0 ? 1837 : 1838;
        if (sampleRate == 48000)
            return 2000;
        break;
    case 25:
        if (sampleRate == 32000)
            return 1280;
        if (sampleRate == 44100)
            return 1764;
        if (sampleRate == 48000)
            return 1920;
        break;
    case 29:
        if (sampleRate == 32000) {
            const LONG r = frame % 15;
            // Both cadences total 16016 over 15 frames: four frames are one sample short of 1068
            // in the first, two frames are two short in the second.
            if (dropCadence == 1)
                return r == 3 || r == 7 || r == 11 ? 1068 : 1068 - r % 2;
            return r == 0 || r == 7 ? 1066 : 1068;
        }
        if (sampleRate == 44100) {
            const LONG r = frame % 100;
            return r == 22 || r == 46 || r == 70 ? 1471 : 1472 - r % 2;
        }
        if (sampleRate == 48000) {
            if (dropCadence == 1)
                return 1602 - (frame / 5 + frame) % 2;
            return r5 == 0 ? 1600 : 1602;
        }
        break;
    case 30:
        if (sampleRate == 32000)
            return r3 == 0 ? 1066 : 1067;
        if (sampleRate == 44100)
            return 1470;
        if (sampleRate == 48000)
            return 1600;
        break;
    case 59:
        if (sampleRate == 48000)
            return r5 == 0 ? 800 : 801;
        break;
    case 60:
        if (sampleRate == 32000)
            return r3 == 0 ? 534 : 533;
        if (sampleRate == 44100)
            return 735;
        if (sampleRate == 48000)
            return 800;
        break;
    default:
        break;
    }
    // Rates and sample rates without a case, such as 50, end here. As the difference of two
    // rounded starts, consecutive lengths add up to the offsets without drift.
    const auto next = static_cast<LONG>(static_cast<ULONG>(frame) + 1); // wraps as 32-bit counts do
    return static_cast<LONG>(AudioSampleOffset(next, sampleRate, numerator, denominator)
        - AudioSampleOffset(frame, sampleRate, numerator, denominator));
}
