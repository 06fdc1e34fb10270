/*
 * Judges video and audio descriptions against DVD limits, corrects audio settings that miss them,
 * and does the bitrate arithmetic for multiplexing. The video check gathers its findings as flags,
 * while the audio checks answer yes or no and each has a Fix partner that changes the record in
 * place. CalcDvdMuxRate goes from a video bitrate to the whole multiplex rate, and
 * CalcDvdMaxVideoBitrate goes the other way from a size or the rate ceiling. Both take the audio
 * share from AudioPart and use the same pack constants, so a change to one has to be made in the
 * other.
 */
#include "discwright/engine/DvdCompliance.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

// Frame durations in 90 kHz ticks: 90000 / 3600 is 25 frames a second, and 90000 / 3003 is 29.97.
constexpr LONG kTicks2997 = 3003;
constexpr LONG kTicks25 = 3600;

struct CFrameSize {
    LONG width;
    LONG height;
};
constexpr CFrameSize kSizes2997[] = { { 720, 480 }, { 704, 480 }, { 352, 480 }, { 352, 240 } };
constexpr CFrameSize kSizes25[] = { { 720, 576 }, { 704, 576 }, { 352, 576 }, { 352, 288 } };

bool IsAspect(const MpegVideoInfo& v, LONG x, LONG y)
{
    // Cross-multiplied in 64 bits, so unreduced ratios match without rounding: 8:6 counts as 4:3
    // because 8 * 3 equals 6 * 4. A zero aspectY is refused, else 0:0 would match every ratio.
    return v.aspectY != 0 && LONGLONG { v.aspectX } * y == LONGLONG { v.aspectY } * x;
}

template <size_t N>
bool InTable(const CFrameSize (&table)[N], LONG width, LONG height)
{
    return std::any_of(std::begin(table), std::end(table),
        [&](const CFrameSize& s) { return s.width == width && s.height == height; });
}

bool InRange(LONG value, LONG low, LONG high) { return value >= low && value <= high; }

// The bitrate window of MPEG audio by channel count; other counts have none.
bool MpegAudioBitrateFits(const AudioEncodeParams& a)
{
    if (a.channels == 1)
        return InRange(a.bitrate, 64000, 192000);
    if (a.channels == 2)
        return InRange(a.bitrate, 64000, 384000);
    return false;
}

void ClampMpegAudioBitrate(AudioEncodeParams& a)
{
    // The window follows the channel count: 256000 with one channel drops to 192000, but stays
    // with two. Other counts have no window and keep their bitrate.
    if (a.channels == 1)
        a.bitrate = std::clamp<LONG>(a.bitrate, 64000, 192000);
    else if (a.channels == 2)
        a.bitrate = std::clamp<LONG>(a.bitrate, 64000, 384000);
}

bool MpegAudioCommonFits(const AudioEncodeParams& a)
{
    return a.samplingRate == 48000 && (a.mpegVersion == 1 || a.mpegVersion == 2) && a.layer == 2
        && a.protection != 0 && a.emphasis == 0 && a.privateBit == 0;
}

void FixMpegAudioCommon(AudioEncodeParams& a)
{
    if (a.mpegVersion != 1 && a.mpegVersion != 2)
        a.mpegVersion = 1;
    a.layer = 2;
    a.samplingRate = 48000;
    ClampMpegAudioBitrate(a);
    a.emphasis = 0;
    a.privateBit = 0;
    if (a.protection == 0)
        a.protection = 1;
}

constexpr ULONGLONG CeilDiv(ULONGLONG n, ULONGLONG d) { return (n + d - 1) / d; }

// The audio part of the multiplex rate: its rate spread over the payload a
// 2048-byte pack carries for that kind of audio.
ULONGLONG AudioPart(const AudioEncodeParams& a, BOOL convertToLpcm)
{
    ULONGLONG rate;
    ULONGLONG payload;
    if (a.format == AUDIO_LPCM || (a.format == AUDIO_MPEG && convertToLpcm)) {
        const ULONGLONG channels = a.channels > 0 ? static_cast<ULONGLONG>(a.channels) : 0;
        // MPEG audio to be converted is counted as 16-bit samples, whatever depth its description
        // gives.
        const LONG bits = a.format == AUDIO_LPCM ? a.bitsPerSample : 16;
        const ULONGLONG depth = bits > 0 ? static_cast<ULONGLONG>(bits) : 0;
        rate = static_cast<ULONGLONG>(std::max<LONG>(a.samplingRate, 0)) * channels * depth;
        const ULONGLONG frame = 2 * channels * depth;
        // Descriptions from the editor often leave the depth at 0: no frame
        // size to fill the pack with, so the pack's own payload counts.
        payload = frame == 0 ? 0 : (16080 / frame) * frame / 8;
        // Also reached when one unit is larger than the pack; a zero here would make CeilDiv
        // divide by zero.
        if (payload == 0)
            payload = 2027;
    } else if (a.format == AUDIO_AC3) {
        rate = static_cast<ULONGLONG>(std::max<LONG>(a.bitrate, 0));
        payload = 2030;
    } else {
        rate = static_cast<ULONGLONG>(std::max<LONG>(a.bitrate, 0));
        payload = 2034;
    }
    return CeilDiv(rate * 2048, payload);
}

} // namespace

DWORD CheckDvdVideoFormat(const MpegVideoInfo& v)
{
    DWORD flags = DVD_VIDEO_OK;
    bool pal = false;
    if (v.frameTicks == kTicks25)
        pal = true;
    else if (v.frameTicks != kTicks2997)
        flags |= DVD_VIDEO_BAD_FRAME_RATE; // and judged as 29.97

    if (v.mpegVersion == 2) {
        if (v.bitrate > 9800000)
            flags |= DVD_VIDEO_BITRATE_TOO_HIGH;
        if (!(pal ? InTable(kSizes25, v.width, v.height) : InTable(kSizes2997, v.width, v.height)))
            flags |= DVD_VIDEO_BAD_MPEG2_SIZE;
        // 16:9 is refused at width 352. A 352x576 picture at 3600 ticks passes the size test, yet
        // marked 16:9 it still gets the aspect flag.
        if (!(IsAspect(v, 4, 3) || (IsAspect(v, 16, 9) && v.width != 352)))
            flags |= DVD_VIDEO_BAD_ASPECT;
        if (!((v.profile == LIB_PROFILE_SIMPLE || v.profile == LIB_PROFILE_MAIN) && v.level == LIB_LEVEL_MAIN))
            flags |= DVD_VIDEO_BAD_PROFILE_LEVEL;
    } else if (v.mpegVersion == 1) {
        if (v.bitrate > 1856000)
            flags |= DVD_VIDEO_BITRATE_TOO_HIGH;
        if (v.width != 352)
            flags |= DVD_VIDEO_BAD_MPEG1_WIDTH;
        if (v.height != (pal ? 288 : 240))
            flags |= DVD_VIDEO_BAD_MPEG1_HEIGHT;
        // For MPEG-1 the raw aspect code is compared, not the ratio: 8 goes with 25 frames a
        // second, 12 with the rest.
        if (v.aspectCode != (pal ? 8 : 12))
            flags |= DVD_VIDEO_BAD_ASPECT;
    } else {
        flags |= DVD_VIDEO_BAD_MPEG_VERSION;
    }
    return flags;
}

BOOL CheckDvdAudio(const AudioEncodeParams& a)
{
    switch (a.format) {
    // Channel mode 2 is refused here but accepted by the strict check, so "strict" is not a plain
    // subset: MPEG audio in that mode can pass only there, and 96000 Hz or 24-bit LPCM only here.
    case AUDIO_MPEG: return MpegAudioCommonFits(a) && MpegAudioBitrateFits(a) && a.channelMode != 2;
    case AUDIO_AC3: return a.samplingRate == 48000 && InRange(a.bitrate, 64000, 448000);
    case AUDIO_LPCM:
        return (a.samplingRate == 48000 || a.samplingRate == 96000)
            && (a.bitsPerSample == 16 || a.bitsPerSample == 20 || a.bitsPerSample == 24);
    default: return FALSE;
    }
}

void FixDvdAudio(AudioEncodeParams& a)
{
    switch (a.format) {
    case AUDIO_MPEG:
        FixMpegAudioCommon(a);
        if (a.channelMode == 2)
            a.channelMode = 0;
        break;
    case AUDIO_AC3:
        a.samplingRate = 48000;
        a.bitrate = std::clamp<LONG>(a.bitrate, 64000, 448000);
        break;
    case AUDIO_LPCM:
        // Values that are already allowed are kept, so 96000 Hz and 20 or 24 bits survive;
        // FixDvdAudioStrict overwrites both fields instead.
        if (a.samplingRate != 48000 && a.samplingRate != 96000)
            a.samplingRate = 48000;
        if (a.bitsPerSample != 16 && a.bitsPerSample != 20 && a.bitsPerSample != 24)
            a.bitsPerSample = 16;
        break;
    default: break;
    }
}

BOOL CheckDvdAudioStrict(const AudioEncodeParams& a)
{
    switch (a.format) {
    case AUDIO_MPEG:
        return MpegAudioCommonFits(a)
            && ((a.channelMode == 2 && InRange(a.bitrate, 64000, 384000)) || MpegAudioBitrateFits(a));
    case AUDIO_AC3: return a.samplingRate == 48000 && InRange(a.bitrate, 64000, 448000);
    case AUDIO_LPCM: return a.samplingRate == 48000 && a.bitsPerSample == 16;
    default: return FALSE;
    }
}

void FixDvdAudioStrict(AudioEncodeParams& a)
{
    switch (a.format) {
    case AUDIO_MPEG: FixMpegAudioCommon(a); break; // the channel mode is kept
    case AUDIO_AC3:
        a.samplingRate = 48000;
        a.bitrate = std::clamp<LONG>(a.bitrate, 64000, 448000);
        break;
    case AUDIO_LPCM:
        a.samplingRate = 48000;
        a.bitsPerSample = 16;
        break;
    default: break;
    }
}

DWORD CalcDvdMuxRate(DWORD videoBitrate, const AudioEncodeParams& audio, BOOL convertToLpcm)
{
    // Each share is first spread over its own pack payload, then the sum over 2034 of 2048 bytes,
    // rounding up each time. Video at 8000000 becomes 8074914; with 1566598 for 48 kHz 16-bit
    // stereo LPCM the sum is 9641512, which grows to 9707875, and the fixed 81920 makes it
    // 9789795.
    const ULONGLONG videoPart = CeilDiv(ULONGLONG { videoBitrate } * 2048, 2029);
    const ULONGLONG audioPart = AudioPart(audio, convertToLpcm);
    const auto sum = static_cast<std::int32_t>(static_cast<std::uint32_t>(videoPart + audioPart));
    const ULONGLONG total = static_cast<ULONGLONG>(static_cast<LONGLONG>(sum));
    return static_cast<DWORD>(CeilDiv(total * 2048, 2034) + 81920);
}

LONG CalcDvdMaxVideoBitrate(LONGLONG duration, LONGLONG size, const AudioEncodeParams& audio, BOOL convertToLpcm)
{
    constexpr LONGLONG kMaxTotal = 10080000;
    LONGLONG total = kMaxTotal;
    // Duration counts 10000000 units to the second and size is in bytes. 4700000000 bytes over two
    // hours give 652777 bytes a second, so 5222216 bits. If either is zero, the ceiling alone
    // decides.
    if (size != 0 && duration != 0) {
        const double bytesPerSecond = static_cast<double>(size) * 10000000.0 / static_cast<double>(duration);
        total = std::min(static_cast<LONGLONG>(bytesPerSecond) * 8, kMaxTotal);
    }
    // Undoes the steps of CalcDvdMuxRate in reverse order, rounding down so that the result stays
    // within the budget.
    total -= 81920;
    if (total < 0)
        return 0;
    total = total * 2034 / 2048;
    total -= static_cast<LONGLONG>(AudioPart(audio, convertToLpcm));
    // The audio alone uses up the budget, so nothing is left for video.
    if (total < 0)
        return 0;
    total = total * 2029 / 2048;
    // Rounded down to a multiple of 400. Without a size, and with the same stereo LPCM, 8363135 is
    // left after the audio, which scales to 8285547 and ends as 8285200.
    return static_cast<LONG>(total - total % 400);
}
