/*
 * Checks the DVD rules for video and audio formats and the arithmetic that shares the disc's bit
 * rate between them. Small builders fill in parameters that are mostly valid, and the tables vary
 * them case by case. Audio is tested under a lenient and a strict rule set, each with a check and
 * a fix that must agree: what a fix returns has to pass its own check. The rate tests repeat the
 * expected rounding by hand, so a change of rounding in the engine shows up here.
 */
#include "discwright/engine/DvdCompliance.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Ticks are the frame period in units of 1/90000 s: 3003 is 29.97 frames per second, 3600 is 25.
// The aspect code follows from it, 8 for PAL and 12 for the rest, while aspectX and aspectY keep
// their defaults.
MpegVideoInfo Video(LONG version, LONG width, LONG height, LONG ticks, LONG bitrate)
{
    MpegVideoInfo v;
    v.mpegVersion = version;
    v.width = width;
    v.height = height;
    v.frameTicks = ticks;
    v.bitrate = bitrate;
    v.profile = LIB_PROFILE_MAIN;
    v.level = LIB_LEVEL_MAIN;
    v.aspectCode = ticks == 3600 ? 8 : 12;
    return v;
}

// Takes the video by value, so the caller's object is unchanged.
MpegVideoInfo WithAspect(MpegVideoInfo v, LONG x, LONG y)
{
    v.aspectX = x;
    v.aspectY = y;
    return v;
}

AudioEncodeParams Audio(LONG format, LONG rate, LONG channels, LONG bitrate, LONG bits = 16)
{
    AudioEncodeParams a;
    a.format = format;
    a.samplingRate = rate;
    a.channels = channels;
    a.bitrate = bitrate;
    a.bitsPerSample = bits;
    a.mpegVersion = 1;
    a.layer = 2;
    a.protection = 1;
    return a;
}

} // namespace

TEST(DvdCompliance, VideoFormats)
{
    MpegVideoInfo high = Video(2, 720, 480, 3003, 8000000);
    high.profile = LIB_PROFILE_HIGH;
    MpegVideoInfo lowLevel = Video(2, 720, 576, 3600, 8000000);
    lowLevel.level = LIB_LEVEL_LOW;
    MpegVideoInfo simple = Video(2, 352, 288, 3600, 4000000);
    simple.profile = LIB_PROFILE_SIMPLE;
    MpegVideoInfo mpeg1Aspect = Video(1, 352, 240, 3003, 1150000);
    mpeg1Aspect.aspectCode = 8;
    // Flags combine by bit: a period of 3000 with a PAL size gives 0x001 and 0x020, so 0x021. An
    // unknown MPEG version gives 0x100 and its bitrate of 99999999 is not flagged, yet a bad frame
    // period still is, hence 0x101.
    struct Case {
        const char* what;
        MpegVideoInfo video;
        DWORD flags;
    } cases[] = {
        { "NTSC 16:9 main at main", WithAspect(Video(2, 720, 480, 3003, 8000000), 16, 9), 0 },
        { "16:9 at 352 wide", WithAspect(Video(2, 352, 240, 3003, 8000000), 16, 9), 0x040 },
        { "PAL 4:3", Video(2, 704, 576, 3600, 9800000), 0 },
        { "bitrate above 9.8 Mbit/s", Video(2, 720, 576, 3600, 9800001), 0x002 },
        { "PAL size at 29.97", Video(2, 720, 576, 3003, 8000000), 0x020 },
        { "frame period 3000", Video(2, 720, 480, 3000, 8000000), 0x001 },
        { "frame period 3000, PAL size", Video(2, 720, 576, 3000, 8000000), 0x021 },
        { "2.21:1", WithAspect(Video(2, 720, 480, 3003, 8000000), 221, 100), 0x040 },
        { "high profile", high, 0x080 },
        { "low level", lowLevel, 0x080 },
        { "simple profile", simple, 0 },
        { "MPEG-1 PAL", Video(1, 352, 288, 3600, 1150000), 0 },
        { "MPEG-1 too fast", Video(1, 352, 288, 3600, 1856001), 0x002 },
        { "MPEG-1 wrong size", Video(1, 320, 200, 3003, 1150000), 0x018 },
        { "MPEG-1 pel aspect of PAL at 29.97", mpeg1Aspect, 0x040 },
        { "MPEG version 3", Video(3, 720, 480, 3003, 99999999), 0x100 },
        { "MPEG version 3, bad frame period", Video(3, 720, 480, 1, 0), 0x101 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(CheckDvdVideoFormat(c.video), c.flags) << c.what;
}

TEST(DvdCompliance, AudioRulesAndFixes)
{
    // Strict is not simply narrower than lenient: dual channel passes only the strict check, and
    // 96 kHz LPCM with 24 bits only the lenient one.
    AudioEncodeParams dual = Audio(AUDIO_MPEG, 48000, 2, 256000);
    dual.channelMode = 2;
    AudioEncodeParams unprotected = Audio(AUDIO_MPEG, 44100, 1, 320000);
    unprotected.protection = 0;
    unprotected.mpegVersion = 3;
    unprotected.emphasis = 1;
    AudioEncodeParams none = Audio(AUDIO_NONE, 48000, 2, 0);
    struct Case {
        const char* what;
        AudioEncodeParams audio;
        BOOL lenient;
        BOOL strict;
    } cases[] = {
        { "MPEG stereo 384k", Audio(AUDIO_MPEG, 48000, 2, 384000), TRUE, TRUE },
        { "MPEG mono 224k", Audio(AUDIO_MPEG, 48000, 1, 224000), FALSE, FALSE },
        { "MPEG dual channel 256k", dual, FALSE, TRUE },
        { "MPEG everything wrong", unprotected, FALSE, FALSE },
        { "AC-3 448k", Audio(AUDIO_AC3, 48000, 6, 448000), TRUE, TRUE },
        { "AC-3 640k", Audio(AUDIO_AC3, 48000, 6, 640000), FALSE, FALSE },
        { "LPCM 96k 24 bits", Audio(AUDIO_LPCM, 96000, 2, 0, 24), TRUE, FALSE },
        { "LPCM 48k 16 bits", Audio(AUDIO_LPCM, 48000, 2, 0, 16), TRUE, TRUE },
        { "LPCM 44.1k 8 bits", Audio(AUDIO_LPCM, 44100, 2, 0, 8), FALSE, FALSE },
        { "no audio", none, FALSE, FALSE },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CheckDvdAudio(c.audio), c.lenient) << c.what;
        EXPECT_EQ(CheckDvdAudioStrict(c.audio), c.strict) << c.what;
        // The fixes change their argument, so each one gets a fresh copy of the case.
        AudioEncodeParams lenient = c.audio;
        FixDvdAudio(lenient);
        AudioEncodeParams strict = c.audio;
        FixDvdAudioStrict(strict);
        // With no audio there is nothing to fix. Neither check passes such a stream, so the
        // expectations below could not hold.
        if (c.audio.format == AUDIO_NONE) {
            EXPECT_EQ(std::memcmp(&lenient, &c.audio, sizeof lenient), 0);
            continue;
        }
        EXPECT_TRUE(CheckDvdAudio(lenient)) << c.what;
        EXPECT_TRUE(CheckDvdAudioStrict(strict)) << c.what;
    }

    AudioEncodeParams ac3 = Audio(AUDIO_AC3, 44100, 6, 640000);
    FixDvdAudio(ac3);
    EXPECT_EQ(ac3.bitrate, 448000);
    EXPECT_EQ(ac3.samplingRate, 48000);
    AudioEncodeParams lpcm = Audio(AUDIO_LPCM, 96000, 2, 0, 24);
    FixDvdAudioStrict(lpcm);
    EXPECT_EQ(lpcm.samplingRate, 48000);
    EXPECT_EQ(lpcm.bitsPerSample, 16);
    // A copy, because the strict fix further down needs the original dual channel mode.
    AudioEncodeParams fixedDual = dual;
    FixDvdAudio(fixedDual);
    EXPECT_EQ(fixedDual.channelMode, 0);
    FixDvdAudioStrict(dual);
    EXPECT_EQ(dual.channelMode, 2); // the strict fix keeps the mode
    FixDvdAudio(unprotected);
    EXPECT_EQ(unprotected.mpegVersion, 1);
    EXPECT_EQ(unprotected.protection, 1);
    // This stream is mono, and its 320000 is lowered to 192000; the table shows 224000 failing for
    // mono.
    EXPECT_EQ(unprotected.bitrate, 192000);
    EXPECT_EQ(unprotected.emphasis, 0);
}

// Covers the sum of the streams with their pack overhead and the inverse, the video rate that a
// size and duration allow. In the last case 36,000,000 bytes over an hour give 80,000 bit/s, less
// than the fixed 81,920, and the result must stop at 0 instead of turning negative.
TEST(DvdCompliance, MuxRateAndMaximumBitrate)
{
    // Each stream is scaled up by its pack overhead and rounded up: video 8000000 * 2048 / 2029
    // gives 8074914, audio 384000 * 2048 / 2034 gives 386644. Their sum, times 2048 / 2034, is
    // 8519799, and 81920 comes on top.
    EXPECT_EQ(CalcDvdMuxRate(8000000, Audio(AUDIO_MPEG, 48000, 2, 384000), FALSE), 8601719u);
    // AC-3 packs carry 2030 bytes: ceil(448000 * 2048 / 2030) = 451973.
    const DWORD videoPart = 8074914;
    EXPECT_EQ(CalcDvdMuxRate(8000000, Audio(AUDIO_AC3, 48000, 6, 448000), FALSE),
        static_cast<DWORD>((ULONGLONG { videoPart + 451973 } * 2048 + 2033) / 2034 + 81920));
    // 48 kHz 16-bit stereo LPCM: 1,536,000 bit/s; a pack holds 251 frames of
    // 64 bits, 2008 bytes.
    const DWORD lpcmPart = (1536000ULL * 2048 + 2007) / 2008;
    EXPECT_EQ(CalcDvdMuxRate(0, Audio(AUDIO_LPCM, 48000, 2, 0, 16), FALSE),
        static_cast<DWORD>((ULONGLONG { lpcmPart } * 2048 + 2033) / 2034 + 81920));
    // MPEG audio converted to LPCM counts as 16-bit LPCM.
    EXPECT_EQ(CalcDvdMuxRate(0, Audio(AUDIO_MPEG, 48000, 2, 384000, 0), TRUE),
        CalcDvdMuxRate(0, Audio(AUDIO_LPCM, 48000, 2, 0, 16), FALSE));
    // LPCM from the editor often carries no depth: no division by zero.
    EXPECT_EQ(CalcDvdMuxRate(0, Audio(AUDIO_LPCM, 48000, 2, 0, 0), FALSE), 81920u);
    // With no channels and no depth the frame size is zero, and the result still must not be
    // negative.
    EXPECT_GE(CalcDvdMaxVideoBitrate(0, 0, Audio(AUDIO_LPCM, 48000, 0, 0, 0), FALSE), 0);

    // A zero duration works from 10,080,000 bit/s.
    const AudioEncodeParams mp2 = Audio(AUDIO_MPEG, 48000, 2, 384000);
    // The mux calculation run backwards, rounding down: 9929733 remains after the pack overhead,
    // 9543089 after the audio, 9454554 after the video overhead. Cutting to a multiple of 400
    // leaves 9454400.
    LONGLONG expected = (10080000LL - 81920) * 2034 / 2048 - 386644;
    expected = expected * 2029 / 2048;
    expected -= expected % 400;
    EXPECT_EQ(CalcDvdMaxVideoBitrate(0, 4700000000LL, mp2, FALSE), expected);
    EXPECT_EQ(CalcDvdMaxVideoBitrate(0, 4700000000LL, mp2, FALSE) % 400, 0);
    // An hour in 4.7 GB: 1,305,555 bytes/s, 10,444,440 bit/s, capped.
    EXPECT_EQ(CalcDvdMaxVideoBitrate(36000000000LL, 4700000000LL, mp2, FALSE), expected);
    // Two hours: 652,777 bytes/s = 5,222,216 bit/s in all.
    LONGLONG twoHours = (5222216LL - 81920) * 2034 / 2048 - 386644;
    // Durations count units of 100 ns, so 72000000000 is 7200 s. This step gives 4674737, and the
    // expected rate is 4674400.
    twoHours = twoHours * 2029 / 2048;
    EXPECT_EQ(CalcDvdMaxVideoBitrate(72000000000LL, 4700000000LL, mp2, FALSE), twoHours - twoHours % 400);
    // So small that the audio alone does not fit.
    EXPECT_EQ(CalcDvdMaxVideoBitrate(36000000000LL, 36000000LL, mp2, FALSE), 0);
}
