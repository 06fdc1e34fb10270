/*
 * Writes AVI headers as raw bytes into one fixed block, each field at its part's offset plus its
 * own. Reset lays down the constant tags, sizes and types, and Build then adds what depends on the
 * clip, so Reset comes first, and again before the block is used for another clip. Build is common
 * to DV and MPEG; it calls virtual hooks for the height, the frame size and the audio format, and
 * the derived classes supply the differences.
 */
#include "serverlink/engine/AviHeaders.h"

#include "platform/base/WinError.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

// Field offsets inside the parts.
constexpr size_t kMainMicroSeconds = 8, kMainMaxBytes = 12, kMainFlags = 20, kMainFrames = 24, kMainStreams = 32,
                 kMainWidth = 40, kMainHeight = 44;
constexpr size_t kStreamType = 8, kStreamHandler = 12, kStreamScale = 28, kStreamRate = 32, kStreamBuffer = 44;
constexpr size_t kBitmapSize = 0, kBitmapWidth = 4, kBitmapHeight = 8, kBitmapPlanes = 12, kBitmapBits = 14,
                 kBitmapCompression = 16, kBitmapImageSize = 20;
constexpr size_t kWaveTag = 0, kWaveChannels = 2, kWaveRate = 4, kWaveAverage = 8, kWaveBlockAlign = 12,
                 kWaveBits = 14, kWaveExtra = 16, kWaveValidBits = 18, kWaveChannelMask = 20, kWaveSubFormat = 24;

constexpr DWORD kAvifHasIndex = 0x10;
constexpr DWORD kWaveFormatPcm = 1;
constexpr DWORD kWaveFormatFloat = 3;
constexpr DWORD kWaveFormatAc3Spdif = 0x92;
constexpr DWORD kWaveFormatExtensible = 0xFFFE;
// The bytes that follow the 18-byte base format: 2 for the valid bits, 4 for the channel mask and
// 16 for the sub-format.
constexpr DWORD kExtensibleExtra = 22;

// The two sub-formats, as a GUID is laid out in memory: Data1 to Data3
// little-endian, then Data4's eight bytes. Only the first byte differs.
constexpr BYTE kSubFormatPcm[16] { 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38,
    0x9B, 0x71 };
constexpr BYTE kSubFormatFloat[16] { 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00,
    0x38, 0x9B, 0x71 };

DWORD FourCCOf(const char* text)
{
    // The first character lands in the lowest byte: "avih" gives 0x68697661. The BYTE casts keep a
    // negative char from spreading into the higher bits.
    return DWORD { BYTE(text[0]) } | DWORD { BYTE(text[1]) } << 8 | DWORD { BYTE(text[2]) } << 16
        | DWORD { BYTE(text[3]) } << 24;
}

bool IsOneOf(DWORD fourCC, std::initializer_list<const char*> names)
{
    return std::any_of(names.begin(), names.end(), [fourCC](const char* name) { return FourCCOf(name) == fourCC; });
}

} // namespace

void CAviHeadersBase::Put16(size_t offset, DWORD value)
{
    // Only the low 16 bits are stored: 0xFFFE becomes the bytes FE FF.
    m_bytes[offset] = BYTE(value);
    m_bytes[offset + 1] = BYTE(value >> 8);
}

void CAviHeadersBase::Put32(size_t offset, DWORD value)
{
    for (int k = 0; k < 4; ++k)
        m_bytes[offset + k] = BYTE(value >> (8 * k));
}

void CAviHeadersBase::PutTag(size_t offset, const char* tag) { std::memcpy(m_bytes + offset, tag, 4); }

void CAviHeadersBase::Reset()
{
    std::memset(m_bytes, 0, sizeof m_bytes);
    PutTag(kMainOffset, "avih");
    // A chunk's size leaves out its own tag and size field, 8 bytes: 64 - 8 = 56.
    Put32(kMainOffset + 4, kMainSize - 8);
    Put32(kMainOffset + kMainFlags, kAvifHasIndex);
    PutTag(kVideoStreamOffset, "strh");
    Put32(kVideoStreamOffset + 4, kStreamHeaderSize - 8);
    PutTag(kVideoStreamOffset + kStreamType, "vids");
    // Unlike the chunk sizes, this field counts itself, so it is the full 40.
    Put32(kVideoFormatOffset + kBitmapSize, kVideoFormatSize);
    Put16(kVideoFormatOffset + kBitmapPlanes, 1);
    PutTag(kAudioStreamOffset, "strh");
    Put32(kAudioStreamOffset + 4, kStreamHeaderSize - 8);
    PutTag(kAudioStreamOffset + kStreamType, "auds");
    Put32(kAudioStreamOffset + kStreamScale, 1);
    Put16(kAudioFormatOffset + kWaveTag, kWaveFormatExtensible);
}

// Touches only the fields of the descriptions given; the other stream's fields keep what the block
// held before.
HRESULT CAviHeadersBase::Build(IVekCoreVideoDescription* video, IVekCoreAudioDescription* audio)
{
    if (!video && !audio)
        return E_INVALIDARG;
    Put32(kMainOffset + kMainStreams, video && audio ? 2 : 1);

    if (video) {
        // The getters' results are not checked, so the zeros are what a field gets when a getter
        // writes nothing.
        LONG width = 0, height = 0, bits = 0;
        DWORD num = 0, den = 0, fourCC = 0;
        video->GetFrameSize(&width, &height);
        video->GetFrameRate(&num, &den);
        video->GetBitCount(&bits);
        video->GetFourCC(&fourCC);
        // Mapped before any use, so the headers, the byte rate and FrameSize all work with the
        // same height.
        height = MapHeight(height);
        const DWORD w = DWORD(width), h = DWORD(height), b = DWORD(bits);

        Put32(kMainOffset + kMainWidth, w);
        Put32(kMainOffset + kMainHeight, h);
        // The rate comes from the file: a field that would divide by 0
        // stays 0. The byte rate is counted in 128 bits (a 29.97 clip
        // passes 32 bits already in the product) and held at 32.
        if (num != 0)
            Put32(kMainOffset + kMainMicroSeconds, DWORD(LONGLONG { den } * 1000000 / LONGLONG { num }));
        if (den != 0) {
            __extension__ using Wide = unsigned __int128;
            // 720 by 480 at 16 bits is 691200 bytes a frame; times 30000 that is 20736000000, and
            // divided by 1001 it gives 20715284.
            const Wide perSecond = ((Wide { b } * h * w) >> 3) * num / den;
            Put32(kMainOffset + kMainMaxBytes, DWORD(std::min<Wide>(perSecond, 0xFFFFFFFF)));
        }
        Put32(kMainOffset + kMainFrames, DWORD(video->GetFrameCount()));

        const DWORD frameSize = FrameSize(fourCC, width, height, bits);
        Put32(kVideoStreamOffset + kStreamHandler, fourCC);
        // Rate divided by scale is the frames per second: 30000 / 1001 is 29.97.
        Put32(kVideoStreamOffset + kStreamScale, den);
        Put32(kVideoStreamOffset + kStreamRate, num);
        Put32(kVideoStreamOffset + kStreamBuffer, frameSize);
        Put32(kVideoFormatOffset + kBitmapWidth, w);
        Put32(kVideoFormatOffset + kBitmapHeight, h);
        Put16(kVideoFormatOffset + kBitmapBits, b);
        Put32(kVideoFormatOffset + kBitmapCompression, fourCC);
        Put32(kVideoFormatOffset + kBitmapImageSize, frameSize);
    }

    if (audio) {
        LONG channels = 0, bits = 0;
        DWORD rate = 0;
        audio->GetChannelCount(&channels);
        audio->GetSampleRate(&rate);
        audio->GetBitsPerSample(&bits);
        // Sample sizes round up to whole bytes: 20 bits take 3 bytes, and the format then says 24.
        const DWORD c = DWORD(channels), bytes = (DWORD(bits) + 7) / 8;
        // With video present the main header keeps the video's byte rate. Audio alone at 48000 Hz,
        // 16 bits and two channels gives 192000.
        if (!video)
            Put32(kMainOffset + kMainMaxBytes, bytes * rate * c);
        Put32(kAudioStreamOffset + kStreamRate, rate);
        Put16(kAudioFormatOffset + kWaveChannels, c);
        Put32(kAudioFormatOffset + kWaveRate, rate);
        Put16(kAudioFormatOffset + kWaveBlockAlign, bytes * c);
        Put32(kAudioFormatOffset + kWaveAverage, rate * bytes * c);
        Put16(kAudioFormatOffset + kWaveBits, 8 * bytes);
        // Comes last so that the hook can replace the format tag and add to the common fields.
        BuildAudioFormat(*audio, channels, bits);
    }
    return S_OK;
}

void CAviHeadersBase::BuildAudioFormat(IVekCoreAudioDescription&, LONG channels, LONG bits)
{
    const DWORD bytes = (DWORD(bits) + 7) / 8;
    // More than two channels need the extensible form; its mask of 0 assigns no speaker positions.
    // Samples below 32 bits count as PCM, those of 32 as float.
    if (channels > 2) {
        Put16(kAudioFormatOffset + kWaveTag, kWaveFormatExtensible);
        Put16(kAudioFormatOffset + kWaveExtra, kExtensibleExtra);
        Put16(kAudioFormatOffset + kWaveValidBits, 8 * bytes);
        Put32(kAudioFormatOffset + kWaveChannelMask, 0);
        std::memcpy(m_bytes + kAudioFormatOffset + kWaveSubFormat, bits < 32 ? kSubFormatPcm : kSubFormatFloat, 16);
    } else {
        // Replaces the extensible tag that Reset put there.
        Put16(kAudioFormatOffset + kWaveTag, bits < 32 ? kWaveFormatPcm : kWaveFormatFloat);
        Put16(kAudioFormatOffset + kWaveExtra, 0);
    }
}

// The listed codes have fixed frame sizes whatever the bit count. The first two groups choose by
// height, 576 lines or else, and the third by width. Other codes count as uncompressed: 720 by 480
// at 10 bits takes 2 bytes a pixel, 691200 in all.
DWORD CAviDvHeaders::FrameSize(DWORD fourCC, LONG width, LONG height, LONG bits) const
{
    if (IsOneOf(fourCC, { "RJQ5", "rjq5" }))
        return height == 576 ? 288000 : 240000;
    if (IsOneOf(fourCC, { "RJQA", "rjqa", "RJQ2", "rjq2", "RJQZ", "rjqz", "dvsd", "DVSD" }))
        return height == 576 ? 144000 : 120000;
    if (IsOneOf(fourCC, { "RJQW", "rjqw" }))
        return width == 1440 ? 576000 : width == 1280 ? 480000 : 240000;
    return (DWORD(bits) + 7) / 8 * DWORD(height) * DWORD(width);
}

LONG CAviMpegHeaders::MapHeight(LONG height) const
{
    switch (height) {
    case 512: return 480;
    case 608: return 576;
    case 1088: return 1080;
    default: return height;
    }
}

// The height arrives already mapped: a coded 1920 by 1088 at 16 bits is counted with 1080 lines,
// 4147200 bytes.
DWORD CAviMpegHeaders::FrameSize(DWORD, LONG width, LONG height, LONG bits) const
{
    return (DWORD(bits) + 7) / 8 * DWORD(height) * DWORD(width);
}

void CAviMpegHeaders::BuildAudioFormat(IVekCoreAudioDescription& audio, LONG channels, LONG bits)
{
    LPCWSTR name = nullptr;
    audio.GetFormatName(&name);
    // A missing name becomes an empty text, which matches neither compressed format and so falls
    // to the base class's PCM rules.
    const std::u16string_view text = name ? std::u16string_view(name) : std::u16string_view();
    // The names must match exactly. For these two formats the channel count plays no part, so even
    // six channels get no extensible fields.
    if (text == u"AC-3 16-bit Audio") {
        Put16(kAudioFormatOffset + kWaveTag, kWaveFormatAc3Spdif);
        Put16(kAudioFormatOffset + kWaveExtra, 0);
    } else if (text == u"Compressed 24-bit Audio") {
        Put16(kAudioFormatOffset + kWaveTag, 0);
        Put16(kAudioFormatOffset + kWaveExtra, 0);
    } else {
        CAviHeadersBase::BuildAudioFormat(audio, channels, bits);
    }
}
