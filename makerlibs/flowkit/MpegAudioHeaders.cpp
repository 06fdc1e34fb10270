/*
 * Decodes MPEG audio, AC-3 and LPCM headers into one common audio description, and locates the
 * first believable frame in a buffer. The two Find functions share one search, which tries the
 * matching header parser at each byte and uses the frame length it computes to check the frame
 * after. LPCM has no sync word to search for, so its parser is called directly on a known header
 * position. Fields a parser does not set keep what the caller had in them.
 */
#include "makerlibs/flowkit/MpegAudioHeaders.h"

#include "makerlibs/flowkit/CBitReader.h"

namespace {

// kbit/s by bitrate index 1..14: MPEG-1 layers I, II, III, then MPEG-2
// (and 2.5) layer I and layers II and III.
constexpr LONG kMpegBitrates[5][15] = {
    { 0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448 },
    { 0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384 },
    { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 },
    { 0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256 },
    { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 },
};
// MPEG-1 rates by index; MPEG-2 uses half of each and MPEG-2.5 a quarter, so 44100 becomes 22050
// or 11025.
constexpr LONG kMpegRates[3] = { 44100, 48000, 32000 };

constexpr LONG kAc3Bitrates[19] = { 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 448, 512,
    576, 640 };
// The order differs from the MPEG table above and from the LPCM table below, so the three cannot
// be shared.
constexpr LONG kAc3Rates[3] = { 48000, 44100, 32000 };
// Full-range channels by coding mode, without the LFE channel. Mode 0 is two independent mono
// channels, hence 2.
constexpr LONG kAc3Channels[8] = { 2, 1, 2, 3, 3, 4, 4, 5 };

// Sync patterns also turn up inside audio data, so a hit counts only if another valid header
// stands right where its frame ends. When the buffer ends before that can be checked, the first
// header alone is enough. Without a hit the result is `length`, and `info` and `frame` are
// untouched.
template <typename TParse>
size_t FindFrame(const BYTE* data, size_t length, MpegAudioInfo& info, CAudioFrame& frame, TParse parse)
{
    for (size_t i = 0; i + 8 <= length; ++i) {
        // Parsing goes into copies, so a rejected candidate leaves no trace, while fields the
        // caller set before, such as the stream id, survive.
        MpegAudioInfo candidate = info;
        CAudioFrame found;
        if (!parse(data + i, length - i, candidate, found))
            continue;
        const size_t next = i + found.length;
        MpegAudioInfo second = info;
        CAudioFrame unused;
        if (next + 8 <= length && !parse(data + next, length - next, second, unused))
            continue;
        info = candidate;
        frame = found;
        return i;
    }
    return length;
}

} // namespace

bool ParseMpegAudioHeader(const BYTE* h, size_t length, MpegAudioInfo& info, CAudioFrame& frame)
{
    if (length < 4 || h[0] != 0xFF || (h[1] & 0xE0) != 0xE0)
        return false;
    const int versionBits = (h[1] >> 3) & 3; // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    const int layerBits = (h[1] >> 1) & 3;   // 3 layer I, 2 layer II, 1 layer III
    const int bitrateIndex = h[2] >> 4;
    const int rateIndex = (h[2] >> 2) & 3;
    // Refuses reserved codes and free format before any table is indexed; rate index 3 would lie
    // past the end of kMpegRates.
    if (versionBits == 1 || layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
        return false;
    const int layer = 4 - layerBits;
    const bool mpeg1 = versionBits == 3;
    const int table = mpeg1 ? layer - 1 : (layer == 1 ? 3 : 4);
    const LONG bitrate = kMpegBitrates[table][bitrateIndex] * 1000;
    LONG rate = kMpegRates[rateIndex];
    if (!mpeg1)
        rate /= versionBits == 2 ? 2 : 4;
    const int padding = (h[2] >> 1) & 1;

    info.format = AUDIO_MPEG;
    info.mpegVersion = mpeg1 ? 1 : (versionBits == 2 ? 2 : 3);
    info.layer = layer;
    info.protection = h[1] & 1;
    info.bitrate = bitrate;
    info.samplingRate = rate;
    info.privateBit = h[2] & 1;
    info.channelMode = h[3] >> 6;
    info.channels = info.channelMode == 3 ? 1 : 2;
    info.copyright = (h[3] >> 3) & 1;
    info.original = (h[3] >> 2) & 1;
    info.emphasis = h[3] & 3;
    info.bitsPerSample = 0;

    if (layer == 1) {
        frame.length = static_cast<size_t>((12 * bitrate / rate + padding) * 4);
        frame.samples = 384;
    } else {
        // The factor is samples per frame divided by 8: 1152 / 8 = 144, or 576 / 8 = 72. Layer II
        // at 192 kbit/s and 44.1 kHz gives 626 bytes, 627 with padding.
        const LONG factor = layer == 3 && !mpeg1 ? 72 : 144;
        frame.length = static_cast<size_t>(factor * bitrate / rate + padding);
        frame.samples = layer == 3 && !mpeg1 ? 576 : 1152;
    }
    frame.samplingRate = rate;
    return frame.length >= 4;
}

bool ParseAc3Header(const BYTE* h, size_t length, MpegAudioInfo& info, CAudioFrame& frame)
{
    if (length < 8 || h[0] != 0x0B || h[1] != 0x77)
        return false;
    const int rateCode = h[4] >> 6;
    const int sizeCode = h[4] & 0x3F;
    const int bsid = h[5] >> 3;
    // Size codes come in pairs per bitrate, so 37 is the highest that still maps into the 19
    // bitrates (37 / 2 = 18).
    if (rateCode == 3 || sizeCode >= 38 || bsid > 10)
        return false;
    // The LFE bit has no fixed place: the optional mix fields before it depend on the coding mode
    // and must be skipped exactly.
    CBitReader bits(h + 6, length - 6);
    const int mode = static_cast<int>(bits.Read(3));
    if ((mode & 1) != 0 && mode != 1)
        bits.Skip(2); // centre mix level
    if ((mode & 4) != 0)
        bits.Skip(2); // surround mix level
    if (mode == 2)
        bits.Skip(2); // Dolby surround mode
    const bool lfe = bits.Read(1) != 0;

    const LONG rate = kAc3Rates[rateCode];
    const LONG bitrate = kAc3Bitrates[sizeCode / 2] * 1000;
    // Frame size in 16-bit words: 1536 samples of the bitrate; 44.1 kHz
    // frames with an odd size code carry one word more.
    size_t words = static_cast<size_t>(static_cast<LONGLONG>(bitrate) * 96 / rate);
    // At 448 kbit/s and 44.1 kHz the division gives 975 words; the odd size code makes it 976, or
    // 1952 bytes.
    if (rateCode == 1 && (sizeCode & 1) != 0)
        ++words;

    info.format = AUDIO_AC3;
    info.samplingRate = rate;
    info.bitrate = bitrate;
    info.channels = kAc3Channels[mode] + (lfe ? 1 : 0);
    info.channelMode = mode;
    info.bitsPerSample = 0;
    frame.length = words * 2;
    frame.samples = 1536;
    frame.samplingRate = rate;
    return true;
}

// Byte 4 packs sample size, rate and channels. For 0x01 that is 16 bits, 48000 Hz and 2 channels,
// which makes 1536000 bit/s. Size code 3 is refused before anything is written.
bool ParseLpcmHeader(const BYTE* h, size_t length, MpegAudioInfo& info)
{
    if (length < 6)
        return false;
    const int quantisation = h[4] >> 6;
    const int rateCode = (h[4] >> 4) & 3;
    if (quantisation == 3)
        return false;
    static constexpr LONG kRates[4] = { 48000, 96000, 44100, 32000 };
    info.format = AUDIO_LPCM;
    info.bitsPerSample = 16 + 4 * quantisation;
    info.samplingRate = kRates[rateCode];
    info.channels = (h[4] & 7) + 1;
    info.bitrate = info.samplingRate * info.channels * info.bitsPerSample;
    info.emphasis = h[3] >> 7;
    return true;
}

size_t FindMpegAudioFrame(const BYTE* data, size_t length, MpegAudioInfo& info, CAudioFrame& frame)
{
    return FindFrame(data, length, info, frame, ParseMpegAudioHeader);
}

size_t FindAc3Frame(const BYTE* data, size_t length, MpegAudioInfo& info, CAudioFrame& frame)
{
    return FindFrame(data, length, info, frame, ParseAc3Header);
}
