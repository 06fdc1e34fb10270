/*
 * Decodes MPEG-1 and MPEG-2 video headers from units that still begin with their 4-byte start
 * code. A sequence header is first read as MPEG-1; if a sequence extension follows, its parser
 * widens those fields and replaces the aspect and timing, so it must run after the header on the
 * same record. The raw frame rate codes stay in two spare words of that record, from which frame
 * timing and whole durations are computed. Picture headers and their coding extensions are decoded
 * independently of it.
 */
#include "makerlibs/flowkit/MpegVideoHeaders.h"

#include "makerlibs/flowkit/CBitReader.h"

#include <cmath>

namespace {

// Frame rates by frame_rate_code, as numerator and denominator.
constexpr LONG kRates[9][2] = { { 0, 1 }, { 24000, 1001 }, { 24, 1 }, { 25, 1 }, { 30000, 1001 }, { 30, 1 },
    { 50, 1 }, { 60000, 1001 }, { 60, 1 } };

// The spare words that carry the rate codes until FinishVideoTiming.
DWORD& RateCode(MpegVideoInfo& info) { return info.word9; }
// Holds the numerator extension in bits 8 and up and the denominator extension in the low five
// bits. VideoDuration still reads both spare words after parsing, so they must not be cleared.
DWORD& RateExtension(MpegVideoInfo& info) { return info.word10; }

// Picture aspect for an MPEG-1 pel aspect code: DVD's two sizes of pel
// map to 4:3 and 16:9, the rest gives the frame's own shape.
void Mpeg1Aspect(MpegVideoInfo& info, int code)
{
    // Pel height divided by pel width, which is why it multiplies the frame height below.
    static constexpr double kPelAspect[15] = { 0, 1.0, 0.6735, 0.7031, 0.7615, 0.8055, 0.8437, 0.8935, 0.9157,
        0.9815, 1.0255, 1.0695, 1.0950, 1.1575, 1.2015 };
    info.aspectX = 4;
    info.aspectY = 3;
    if (code < 1 || code > 14 || info.width <= 0 || info.height <= 0)
        return;
    // The tolerances absorb sizes that miss the exact ratio: 720x480 with code 12 gives 720 / (480
    // * 1.095) = 1.370, still taken as 4:3, and 720x576 with code 3 gives 1.778, hence 16:9.
    const double aspect = info.width / (info.height * kPelAspect[code]);
    if (std::fabs(aspect - 4.0 / 3.0) < 0.05) {
        info.aspectX = 4;
        info.aspectY = 3;
    } else if (std::fabs(aspect - 16.0 / 9.0) < 0.07) {
        info.aspectX = 16;
        info.aspectY = 9;
    } else {
        // Euclid's algorithm leaves the greatest common divisor in `a`. For 352x240 it is 16,
        // which gives 22:15.
        LONG a = info.width, b = info.height;
        while (b != 0) {
            const LONG t = a % b;
            a = b;
            b = t;
        }
        info.aspectX = info.width / a;
        info.aspectY = info.height / a;
    }
}

// Square pels take the frame size unreduced, so 1920x1080 is reported as 1920:1080. Code 2 and
// unknown codes both end up as 4:3.
void Mpeg2Aspect(MpegVideoInfo& info, int code)
{
    switch (code) {
    case 3:
        info.aspectX = 16, info.aspectY = 9;
        break;
    case 4:
        info.aspectX = 221, info.aspectY = 100;
        break;
    case 1: // square pels: the frame's shape
        info.aspectX = info.width, info.aspectY = info.height;
        break;
    default:
        info.aspectX = 4, info.aspectY = 3;
        break;
    }
}

} // namespace

// The id is the top four bits after the start code. A unit too short to have one gives 0, which
// matches neither id tested in this code.
int ExtensionId(const BYTE* unit, size_t length)
{
    return length >= 5 ? unit[4] >> 4 : 0;
}

// Needs the start code and 8 more bytes. The record is overwritten even when the result is false,
// and a repeated header resets what an earlier extension had added, so the extension has to be
// applied again.
bool ParseSequenceHeader(const BYTE* unit, size_t length, MpegVideoInfo& info)
{
    if (length < 12)
        return false;
    CBitReader bits(unit + 4, length - 4);
    info.mpegVersion = 1;
    info.width = static_cast<LONG>(bits.Read(12));
    info.height = static_cast<LONG>(bits.Read(12));
    const int aspect = static_cast<int>(bits.Read(4));
    RateCode(info) = bits.Read(4);
    RateExtension(info) = 0;
    // The field counts units of 400 bit/s: 15000 means 6000000.
    info.bitrate = static_cast<LONG>(bits.Read(18) * 400);
    info.aspectCode = static_cast<BYTE>(aspect);
    info.profile = info.level = 0;
    info.fieldOrder = FIELD_ORDER_FRAME;
    Mpeg1Aspect(info, aspect);
    FinishVideoTiming(info);
    return RateCode(info) >= 1 && RateCode(info) <= 8 && info.width > 0 && info.height > 0;
}

bool ParseSequenceExtension(const BYTE* unit, size_t length, MpegVideoInfo& info, bool& progressive)
{
    // The fields read below fill exactly the 6 bytes after the start code.
    if (length < 10 || ExtensionId(unit, length) != 1)
        return false;
    CBitReader bits(unit + 4, length - 4);
    bits.Skip(4);
    bits.Skip(1); // escape
    const LONG profile = static_cast<LONG>(bits.Read(3));
    const LONG level = static_cast<LONG>(bits.Read(4));
    progressive = bits.Read(1) != 0;
    bits.Skip(2); // chroma_format
    const DWORD widthExtension = bits.Read(2);
    const DWORD heightExtension = bits.Read(2);
    const DWORD bitrateExtension = bits.Read(12);
    bits.Skip(1 + 8 + 1); // marker, vbv_buffer_size_extension, low_delay
    const DWORD rateN = bits.Read(2);
    const DWORD rateD = bits.Read(5);

    // The sequence header was read as MPEG-1; recover its raw fields.
    info.mpegVersion = 2;
    // Masking keeps just the header's 12 bits, so the extension's two bits land above them:
    // extension 1 with header value 0 makes 4096.
    info.width = static_cast<LONG>((widthExtension << 12) | (static_cast<DWORD>(info.width) & 0xFFF));
    info.height = static_cast<LONG>((heightExtension << 12) | (static_cast<DWORD>(info.height) & 0xFFF));
    const DWORD bitrateValue = static_cast<DWORD>(info.bitrate) / 400;
    info.bitrate = static_cast<LONG>(((bitrateExtension << 18) | bitrateValue) * 400);
    info.profile = ProfileLibraryFromCode(profile);
    info.level = LevelLibraryFromCode(level);
    RateExtension(info) = (rateN << 8) | rateD;
    // Comes after the size is complete, because square pels copy width and height, and works from
    // the raw code the sequence header stored.
    Mpeg2Aspect(info, info.aspectCode);
    FinishVideoTiming(info);
    return true;
}

namespace {

// Gives the exact rate as a fraction. The extensions are stored less one: code 5 (30/1) with a
// denominator extension of 1 makes 30/2, or 15 frames per second. Without a valid code the outputs
// stay as they were.
bool FrameRate(const MpegVideoInfo& info, LONGLONG& numerator, LONGLONG& denominator)
{
    const DWORD code = info.word9;
    const DWORD extension = info.word10;
    if (code < 1 || code > 8)
        return false;
    numerator = static_cast<LONGLONG>(kRates[code][0]) * ((extension >> 8) + 1);
    denominator = static_cast<LONGLONG>(kRates[code][1]) * ((extension & 0x1F) + 1);
    return true;
}

} // namespace

LONGLONG VideoDuration(const MpegVideoInfo& info, LONGLONG frames)
{
    LONGLONG numerator = 0, denominator = 1;
    if (!FrameRate(info, numerator, denominator))
        return 0;
    // Multiplying the frame count before dividing avoids adding up a rounding error per frame: 300
    // frames at 30000/1001 give 100100000 units, while 300 times the truncated 333666 would give
    // 100099800.
    return frames * 10000000LL * denominator / numerator;
}

// Both values are truncated to whole units: at 24000/1001 a frame lasts 3753.75 ticks and 3753 is
// stored. An unknown rate code gives 0 for both.
void FinishVideoTiming(MpegVideoInfo& info)
{
    LONGLONG numerator = 0, denominator = 1;
    if (!FrameRate(info, numerator, denominator)) {
        info.frameDuration = 0;
        info.frameTicks = 0;
        return;
    }
    info.frameDuration = 10000000LL * denominator / numerator;
    info.frameTicks = static_cast<LONG>(90000LL * denominator / numerator);
}

bool ParsePictureHeader(const BYTE* unit, size_t length, CPictureHeader& header)
{
    if (length < 6)
        return false;
    // Ten bits across two bytes. Bytes 0x01 0x50 give reference (1 << 2) | 1 = 5 and coding type
    // 2, a P picture.
    header.temporalReference = (unit[4] << 2) | (unit[5] >> 6);
    header.codingType = (unit[5] >> 3) & 7;
    return header.codingType >= 1 && header.codingType <= 4;
}

bool ParsePictureCodingExtension(const BYTE* unit, size_t length, CPictureCoding& coding)
{
    if (length < 9 || ExtensionId(unit, length) != 8)
        return false;
    CBitReader bits(unit + 4, length - 4);
    // Passes the extension id, the four motion vector range codes and the intra DC precision.
    bits.Skip(4 + 16 + 2);
    coding.structure = static_cast<int>(bits.Read(2));
    coding.topFieldFirst = bits.Read(1) != 0;
    bits.Skip(7);
    coding.progressiveFrame = bits.Read(1) != 0;
    // Structure 1 is a top field, 2 a bottom field and 3 a whole frame; 0 is reserved and refused,
    // though the fields are already filled in by then.
    return coding.structure != 0;
}
