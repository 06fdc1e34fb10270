/*
 * Checks the conversions between packed BCD timecodes, frame counts and audio sample counts
 * against tables worked out by hand and by round trips. A timecode word holds hours, minutes,
 * seconds and frames in one byte each, with flags in the spare high bits. Frame counts wrap at 24
 * hours, and the length of that day depends on the rate and on drop-frame counting. Rates are a
 * numerator and a denominator, either of which may be zero, and the guards for that are tested as
 * well.
 */
#include "serverlink/engine/Timecode.h"

#include <gtest/gtest.h>

namespace {

struct CRate {
    DWORD numerator;
    DWORD denominator;
};
constexpr CRate kNtsc { 30000, 1001 };
constexpr CRate kNtsc60 { 60000, 1001 };
constexpr CRate kPal { 25, 1 };

TEST(Timecode, WordsToFrames)
{
    struct Case {
        DWORD timecode;
        CRate rate;
        LONG frames;
    };
    // Drop-frame counting leaves out labels 00 and 01 of each minute except every tenth:
    // 00:10:00;00 is 18000 - 9 * 2 = 17982, and one hour is 108000 - 108 = 107892. At 59.94 the
    // frame digits count pairs and 0x8000 marks the second of a pair, so frame 3 with the flag is
    // 3 * 2 + 1 = 7.
    const Case cases[] = {
        { 0x00010042, kNtsc, 1800 },   // 00:01:00;02
        { 0x00010040, kNtsc, 1800 },   // 00:01:00;00 is not a real label: read as ;02
        { 0x00010041, kNtsc, 1800 },
        { 0x00100040, kNtsc, 17982 },  // 00:10:00;00
        { 0x01000040, kNtsc, 107892 }, // 01:00:00;00
        { 0x00010000, kNtsc, 1800 },   // non-drop
        { 0x23595969, kNtsc, 2589407 },
        { 0x01000000, kPal, 90000 },
        { 0x0000003F, kPal, 0 },       // no frame number
        { 0x00000003 | 0x8000, kNtsc60, 7 },
        { 0x00010042 | 0x8000, kNtsc60, 3601 },
        { 0x00000080 | 0x05, kPal, 5 }, // the colour-frame flag is no digit
    };
    for (const Case& c : cases)
        EXPECT_EQ(BcdTimecodeToFrames(c.timecode, c.rate.numerator, c.rate.denominator), c.frames)
            << std::hex << c.timecode;
    // A word without a timecode and a zero denominator both end in the invalid count, so a caller
    // can tell them from frame 0.
    EXPECT_EQ(BcdTimecodeToFrames(kNoTimecode, 25, 1), kInvalidFrameCount);
    EXPECT_EQ(BcdTimecodeToFrames(0x00010000, 25, 0), kInvalidFrameCount);
}

TEST(Timecode, FramesToWordsAndBack)
{
    struct Case {
        LONG frames;
        LONG drop;
        CRate rate;
        DWORD timecode;
    };
    // Counts outside the day wrap before they become digits: -1 gives the last label, 23:59:59;29,
    // and 2589408, the length of a drop-frame day, gives the first.
    const Case cases[] = {
        { 1800, 1, kNtsc, 0x00010042 },
        { 1799, 1, kNtsc, 0x00005969 },
        { 17982, 1, kNtsc, 0x00100040 },
        { 107892, 1, kNtsc, 0x01000040 },
        { 2589407, 1, kNtsc, 0x23595969 },
        { 2589408, 1, kNtsc, 0x00000040 },  // one day later
        { -1, 1, kNtsc, 0x23595969 },
        { 1800, 0, kNtsc, 0x00010000 },
        { 7, 0, kNtsc60, 0x00008003 },     // frames field 3 and the field flag
        { 3601, 1, kNtsc60, 0x00018042 },
        { 90000, 0, kPal, 0x01000000 },
        { 2160000, 0, kPal, 0x00000000 },
        { 2159999, 0, kPal, 0x23595924 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frames << " at " << c.rate.numerator << "/" << c.rate.denominator);
        const DWORD tc = FramesToBcdTimecode(c.frames, c.drop, c.rate.numerator, c.rate.denominator);
        EXPECT_EQ(tc, c.timecode) << std::hex << tc;
    }
    // Every drop-frame count of a day and back, at 29.97 and 59.94.
    for (LONG n = 0; n < 2589408; n += 97) {
        // Steps of 97 cross the second, minute and ten-minute borders at changing frame numbers.
        ASSERT_EQ(BcdTimecodeToFrames(FramesToBcdTimecode(n, 1, 30000, 1001), 30000, 1001), n);
        // 2 * n + 1 is odd, so the way back is exact only when the field flag is both written and
        // read.
        ASSERT_EQ(BcdTimecodeToFrames(FramesToBcdTimecode(2 * n + 1, 1, 60000, 1001), 60000, 1001), 2 * n + 1);
    }
}

TEST(Timecode, DayWrapsAndRateGuards)
{
    struct Case {
        LONG frames;
        CRate rate;
        LONG drop;
        LONG wrapped;
    };
    // At 25 frames a day has 25 * 86400 = 2160000 frames. Counts of 0x1000000 and beyond in either
    // direction are not wrapped by days: a large one becomes the last frame, a large negative one
    // frame 0. The drop argument shortens the 29.97 day from 2592000 to 2589408 frames.
    const Case cases[] = {
        { -1, kPal, 0, 2159999 },
        { 2160000, kPal, 0, 0 },
        { kInvalidFrameCount, kPal, 0, 2159999 },
        { 0x1000000, kPal, 0, 2159999 },
        { -16777216, kPal, 0, 0 },
        { 2589408, kNtsc, 1, 0 },
        { 2589408, kNtsc, 0, 2589408 },
        { 2592000, kNtsc, 0, 0 },
        { 5184000, { 60, 1 }, 0, 0 },
        { 100, { 24000, 1001 }, 0, 100 },
        { 2073600, { 24000, 1001 }, 0, 0 }, // 24 frames a second by the rounded-up rate
    };
    for (const Case& c : cases)
        EXPECT_EQ(WrapFrames24h(c.frames, c.rate.numerator, c.rate.denominator, c.drop), c.wrapped) << c.frames;
    // One above the negative limit the wrap is by days again: 8 * 2160000 - 16777215 = 502785.
    const LONG deep = WrapFrames24h(-16777215, 25, 1, 0);
    EXPECT_EQ((deep + 16777215) % 2160000, 0);
    EXPECT_GE(deep, 0);
    EXPECT_LE(deep, 2159999);

    // Rates read from a file may be anything: no division by zero anywhere.
    EXPECT_EQ(WrapFrames24h(100, 25, 0, 0), 0);
    EXPECT_EQ(WrapFrames24h(kInvalidFrameCount, 0, 1, 0), 0);
    EXPECT_EQ(FramesToBcdTimecode(100, 0, 25, 0), kNoTimecode);
    EXPECT_EQ(FramesToBcdTimecode(100, 0, 0, 1), kNoTimecode);
    EXPECT_EQ(FramesToBcdTimecode(100, 0, 1, 3), kNoTimecode) << "a third of a frame a second rounds to 0";
    // 0xFF000000 is -16777216 as a LONG. The counts that WrapFrames24h pins to an end of the day
    // give no timecode at all here.
    EXPECT_EQ(FramesToBcdTimecode(static_cast<LONG>(0xFF000000), 0, 25, 1), kNoTimecode);
    EXPECT_EQ(FramesToBcdTimecode(0x01000000, 0, 25, 1), kNoTimecode);
    EXPECT_EQ(FramesToBcdTimecode(kInvalidFrameCount, 0, 25, 1), kNoTimecode);
    EXPECT_EQ(NominalFrameRate(30000, 0), -1);
    EXPECT_EQ(AudioSampleOffset(10, 48000, 0, 0), 0);
    EXPECT_EQ(AudioSampleOffset(10, 48000, 0, 1), 0);
    EXPECT_EQ(AudioSamplesInFrame(10, 48000, 0, 0, 0), 0);
    // A rate past 79 frames a second keeps its digits out of the flags.
    EXPECT_EQ(FramesToBcdTimecode(118, 0, 120, 1) & (kDropFrameFlag | 0x80), 0u);
}

TEST(Timecode, NominalRates)
{
    // The nominal rate is the quotient cut to a whole number, 29.97 giving 29, and only for the
    // known rates. 15 and 120 give -1 here although the sample and timecode functions do accept
    // them.
    const std::pair<CRate, int> cases[] = {
        { { 24000, 1001 }, 23 }, { { 24, 1 }, 24 }, { kPal, 25 }, { kNtsc, 29 }, { { 30, 1 }, 30 },
        { { 50, 1 }, 50 }, { kNtsc60, 59 }, { { 60, 1 }, 60 }, { { 15, 1 }, -1 }, { { 120, 1 }, -1 },
    };
    for (const auto& [rate, nominal] : cases)
        EXPECT_EQ(NominalFrameRate(rate.numerator, rate.denominator), nominal) << rate.numerator;
}

TEST(Timecode, SampleCadences)
{
    struct Case {
        CRate rate;
        DWORD sampleRate;
        LONG dropCadence;
        std::vector<LONG> samples; // of frames 0, 1, ...
        LONGLONG offsetAfter;      // AudioSampleOffset of the frame after them
    };
    // 48000 * 1001 / 30000 is 1601.6 samples a frame, so whole counts must vary and add up to 8008
    // over five frames. The two cadences spread them differently but reach the same sum.
    const Case cases[] = {
        { kNtsc, 48000, 1, { 1602, 1601, 1602, 1601, 1602 }, 8008 },
        { kNtsc, 48000, 0, { 1600, 1602, 1602, 1602, 1602 }, 8008 },
        { kPal, 48000, 0, { 1920, 1920 }, 3840 },
        { kPal, 44100, 0, { 1764 }, 1764 },
        { { 24, 1 }, 32000, 0, { 1334, 1333, 1333 }, 4000 },
        { { 24, 1 }, 44100, 0, { 1838, 1837 }, 3675 },
        { { 30, 1 }, 32000, 0, { 1066, 1067, 1067 }, 3200 },
        { { 60, 1 }, 32000, 0, { 534, 533, 533 }, 1600 },
        { kNtsc60, 48000, 0, { 800, 801, 801, 801, 801 }, 4004 },
        { { 24000, 1001 }, 48000, 0, { 2002, 2002 }, 4004 },
        { { 24000, 1001 }, 44100, 0, { 1839 }, 1839 },  // the offset rule: 44100 * 1001 / 24000
        { { 15, 1 }, 48000, 0, { 3200, 3200 }, 6400 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate.numerator << "/" << c.rate.denominator << " at " << c.sampleRate
                                        << " cadence " << c.dropCadence);
        for (size_t i = 0; i < c.samples.size(); ++i)
            EXPECT_EQ(AudioSamplesInFrame(static_cast<LONG>(i), c.sampleRate, c.dropCadence, c.rate.numerator,
                          c.rate.denominator),
                c.samples[i])
                << "frame " << i;
        EXPECT_EQ(AudioSampleOffset(static_cast<LONG>(c.samples.size()), c.sampleRate, c.rate.numerator,
                      c.rate.denominator),
            c.offsetAfter);
    }
    // The offsets' cycles match their per-frame counts over a whole cycle.
    const std::tuple<DWORD, LONG, LONGLONG> cycles[] = { { 32000, 15, 16016 }, { 44100, 100, 147147 }, { 48000, 5, 8008 } };
    for (const auto& [sampleRate, length, total] : cycles) {
        EXPECT_EQ(AudioSampleOffset(length, sampleRate, 30000, 1001), total) << sampleRate;
        LONGLONG sum = 0;
        // The sum would drift from the offset if one function rounded without regard to the other,
        // and sound would slip against the picture.
        for (LONG f = 0; f < length; ++f)
            sum += AudioSamplesInFrame(f, sampleRate, 1, 30000, 1001);
        EXPECT_EQ(sum, total) << sampleRate;
    }
}

} // namespace
