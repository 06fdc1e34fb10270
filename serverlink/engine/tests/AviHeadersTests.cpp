// The AVI header sets of the DV and MPEG conversions, read back field by
// field at the offsets of the AVI RIFF layout.

#include "serverlink/engine/AviHeaders.h"

#include "serverlink/engine/tests/GxfTestWriter.h"

#include "platform/base/WinError.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/TestMedia.h"
#include "skinlib/VekCoreLoaders.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// Puts the first character in the lowest byte, so the value stored low byte first spells the text
// again: "dvsd" is 0x64737664. The text needs at least four characters. The BYTE casts keep a
// negative char from spreading its sign into the higher bytes.
DWORD FourCC(const char* text)
{
    return DWORD { BYTE(text[0]) } | DWORD { BYTE(text[1]) } << 8 | DWORD { BYTE(text[2]) } << 16
        | DWORD { BYTE(text[3]) } << 24;
}

// The rate is num over den, so 29.97 is 30000 over 1001; the stream header is expected to hold the
// two numbers unreduced.
struct VideoIn {
    const char* fourCC;
    LONG width, height, bits;
    DWORD num, den;
    LONGLONG frames;
};

// The format name matters as well as the numbers: in an MPEG set it can choose the format tag.
struct AudioIn {
    const char16_t* name;
    LONG channels, bits;
    DWORD rate;
};

// Fills a format object and lets it hand out the description that Build takes. The checks are
// EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
CComPtr<IVekCoreVideoDescription> Video(const VideoIn& in)
{
    CComPtr<IVekCoreVideoFormat> format;
    EXPECT_EQ(CreateVekCoreObject(IID_IVekCoreVideoFormat, format.ReceiveVoid()), S_OK);
    format->SetFourCC(FourCC(in.fourCC));
    format->SetFrameSize(in.width, in.height);
    format->SetBitCount(in.bits);
    format->SetFrameRate(in.num, in.den);
    format->SetFrameCount(in.frames);
    CComPtr<IVekCoreVideoDescription> description;
    EXPECT_EQ(format->HandOut(&description), S_OK);
    return description;
}

CComPtr<IVekCoreAudioDescription> Audio(const AudioIn& in)
{
    CComPtr<IVekCoreAudioFormat> format;
    EXPECT_EQ(CreateVekCoreObject(IID_IVekCoreAudioFormat, format.ReceiveVoid()), S_OK);
    format->SetFormatName(in.name);
    format->SetChannelCount(in.channels);
    format->SetBitsPerSample(in.bits);
    format->SetSampleRate(in.rate);
    CComPtr<IVekCoreAudioDescription> description;
    EXPECT_EQ(format->HandOut(&description), S_OK);
    return description;
}

// Put together byte by byte, so the field needs no alignment and the result does not depend on the
// machine's byte order.
DWORD U32(const BYTE* p) { return DWORD { p[0] } | DWORD { p[1] } << 8 | DWORD { p[2] } << 16 | DWORD { p[3] } << 24; }
DWORD U16(const BYTE* p) { return DWORD { p[0] } | DWORD { p[1] } << 8; }
std::string Tag(const BYTE* p) { return std::string(reinterpret_cast<const char*>(p), 4); }

// Reset comes before any Build, because it writes the tags, sizes and fixed values that the field
// tests expect beside the built ones.
std::unique_ptr<CAviHeadersBase> EmptySet(bool mpeg)
{
    std::unique_ptr<CAviHeadersBase> set;
    if (mpeg)
        set = std::make_unique<CAviMpegHeaders>();
    else
        set = std::make_unique<CAviDvHeaders>();
    set->Reset();
    return set;
}

class AviHeadersTest : public ::testing::Test {
protected:
    // Must run before a test calls Video or Audio, which create VekCore objects.
    void SetUp() override { RegisterVekCoreModule(); }
};

TEST_F(AviHeadersTest, ResetWritesTheEmptySet)
{
    CAviDvHeaders set;
    // Filled with a value other than zero first, so that a byte Reset leaves untouched shows up in
    // the comparison.
    std::memset(const_cast<BYTE*>(set.Bytes()), 0xAB, CAviHeadersBase::kSetSize);
    set.Reset();
    const BYTE* b = set.Bytes();
    // Every byte: the tags, sizes and the few fixed values, zeros elsewhere.
    std::vector<BYTE> expected(272, 0);
    // The strings passed in carry explicit lengths because they contain zero bytes, at which a
    // plain literal would be cut.
    auto put = [&](size_t at, const std::string& bytes) { std::memcpy(expected.data() + at, bytes.data(), bytes.size()); };
    // The parts lie end to end: an 8-byte chunk head and 56 (0x38) bytes make 64, so the video
    // stream header starts at 64 and its 40-byte format at 128. The audio stream header follows at
    // 168 and its format at 232, ending at 272.
    put(0, std::string("avih\x38\0\0\0", 8));
    put(20, std::string("\x10", 1));
    put(64, std::string("strh\x38\0\0\0vids", 12));
    put(128, std::string("\x28\0\0\0", 4));
    put(140, std::string("\x01", 1));
    put(168, std::string("strh\x38\0\0\0auds", 12));
    put(168 + 28, std::string("\x01", 1));
    // The format tag 0xFFFE, low byte first; Build replaces it where the audio needs another tag.
    put(232, std::string("\xFE\xFF", 2));
    EXPECT_EQ(std::vector<BYTE>(b, b + 272), expected);
}

TEST_F(AviHeadersTest, NoDescriptionIsRefusedAndLeavesTheSet)
{
    CAviMpegHeaders set;
    set.Reset();
    // A successful build comes first, so the set holds real values that the refused call could
    // damage.
    ASSERT_EQ(set.Build(Video({ "RJQA", 720, 576, 24, 25, 1, 10 }), nullptr), S_OK);
    const std::vector<BYTE> before(set.Bytes(), set.Bytes() + 272);
    EXPECT_EQ(set.Build(nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(std::vector<BYTE>(set.Bytes(), set.Bytes() + 272), before);
}

// The expected numbers are truncated: 1001 × 1000000 / 30000 gives 33366 microseconds, and 720 ×
// 480 × 3 × 30000 / 1001 gives 31072927 bytes a second. Adding audio does not raise maxBytes. The
// frame size of the named DV types is fixed by type and picture size, not by the bit count.
struct VideoCase {
    const char* label;
    bool mpeg;
    VideoIn in;
    bool withAudio;
    DWORD microSeconds, maxBytes, streams, height, frameSize;
};

TEST_F(AviHeadersTest, VideoFields)
{
    // MPEG pictures coded with 608, 512 or 1088 lines are described with 576, 480 or 1080, and the
    // byte rate follows the smaller height: 720 × 576 × 3 × 25 = 31104000. The 8192 × 8192 case
    // passes 32 bits and is held at the largest value instead of wrapping. A 0/0 rate must give
    // zeros, not a division by zero.
    const VideoCase cases[] {
        { "PAL DV25", false, { "RJQA", 720, 576, 24, 25, 1, 250 }, true, 40000, 31104000, 2, 576, 144000 },
        { "NTSC DV25 video only", false, { "dvsd", 720, 480, 24, 30000, 1001, 30 }, false, 33366,
            31072927, 1, 480, 120000 },
        { "NTSC DV50", false, { "RJQ5", 720, 480, 24, 30000, 1001, 30 }, true, 33366, 31072927, 2,
            480, 240000 },
        { "PAL DV50", false, { "rjq5", 720, 576, 24, 25, 1, 1 }, true, 40000, 31104000, 2, 576, 288000 },
        { "DVCPRO HD 1440", false, { "RJQW", 1440, 1080, 24, 30000, 1001, 1 }, true, 33366, 139828171, 2, 1080, 576000 },
        { "DVCPRO HD 1280", false, { "rjqw", 1280, 1080, 24, 30000, 1001, 1 }, true, 33366, 124291708, 2, 1080, 480000 },
        { "other DV FourCC", false, { "abcd", 100, 10, 12, 25, 1, 1 }, true, 40000, 37500, 2, 10, 2000 },
        { "MPEG 608 lines", true, { "RJQA", 720, 608, 24, 25, 1, 5 }, true, 40000, 31104000, 2, 576, 3 * 720 * 576 },
        { "MPEG 512 lines", true, { "MPG2", 720, 512, 24, 30000, 1001, 5 }, true, 33366, 31072927,
            2, 480, 3 * 720 * 480 },
        { "MPEG 1088 lines", true, { "MPG2", 1920, 1088, 24, 25, 1, 5 }, false, 40000, 155520000, 1, 1080, 3 * 1920 * 1080 },
        { "byte rate held at 32 bits", true, { "MPG2", 8192, 8192, 32, 60000, 1001, 1 }, false, 16683, 0xFFFFFFFF, 1,
            8192, 4 * 8192 * 8192 },
        { "rate 0/0 from a damaged file", false, { "RJQA", 720, 576, 24, 0, 0, 1 }, false, 0, 0, 1, 576, 144000 },
    };
    for (const VideoCase& c : cases) {
        SCOPED_TRACE(c.label);
        const std::unique_ptr<CAviHeadersBase> set = EmptySet(c.mpeg);
        CComPtr<IVekCoreAudioDescription> audio;
        if (c.withAudio)
            audio = Audio({ u"PCM", 2, 16, 48000 });
        ASSERT_EQ(set->Build(Video(c.in), audio), S_OK);
        const BYTE* m = set->MainHeader();
        // The main and stream headers are returned with their tag and size, so their first field
        // is at offset 8.
        EXPECT_EQ(U32(m + 8), c.microSeconds);
        EXPECT_EQ(U32(m + 12), c.maxBytes);
        EXPECT_EQ(U32(m + 20), 0x10u);
        EXPECT_EQ(U32(m + 24), DWORD(c.in.frames));
        EXPECT_EQ(U32(m + 32), c.streams);
        EXPECT_EQ(U32(m + 40), DWORD(c.in.width));
        EXPECT_EQ(U32(m + 44), c.height);
        const BYTE* s = set->VideoStreamHeader();
        EXPECT_EQ(Tag(s + 8), "vids");
        EXPECT_EQ(Tag(s + 12), c.in.fourCC);
        // The denominator comes first, then the numerator: 1001 at 28 and 30000 at 32 for 29.97.
        EXPECT_EQ(U32(s + 28), c.in.den);
        EXPECT_EQ(U32(s + 32), c.in.num);
        EXPECT_EQ(U32(s + 44), c.frameSize);
        const BYTE* f = set->VideoFormat();
        // The format pointer has no chunk head in front; its first field is its own size, 40.
        EXPECT_EQ(U32(f), 40u);
        EXPECT_EQ(U32(f + 4), DWORD(c.in.width));
        EXPECT_EQ(U32(f + 8), c.height);
        EXPECT_EQ(U16(f + 12), 1u);
        EXPECT_EQ(U16(f + 14), DWORD(c.in.bits));
        EXPECT_EQ(Tag(f + 16), c.in.fourCC);
        EXPECT_EQ(U32(f + 20), c.frameSize);
    }
}

// A 29.97 clip's byte rate: (24 × 480 × 720) / 8 × 30000 passes 32 bits
// before the division by 1001.
TEST_F(AviHeadersTest, ByteRateOfA2997ClipDoesNotWrap)
{
    CAviDvHeaders set;
    set.Reset();
    // The full product is 31104000000. Cut to 32 bits it would be 1039228928, and the result
    // 1038190.
    ASSERT_EQ(set.Build(Video({ "dvsd", 720, 480, 24, 30000, 1001, 1 }), nullptr), S_OK);
    EXPECT_EQ(U32(set.MainHeader() + 12), 31072927u);
}

// Block align is channels × bits / 8, and the average is that times the rate: six 16-bit channels
// give 12 and 576000.
struct AudioCase {
    const char* label;
    bool mpeg;
    bool withVideo;
    AudioIn in;
    DWORD tag, blockAlign, average, bits, extra, validBits;
    const char* subFormat; // the first byte of the sub-format; none when empty
};

TEST_F(AviHeadersTest, AudioFields)
{
    // In these rows 16 and 24 bits give tag 1 and 32 bits tag 3, while more than two channels give
    // 0xFFFE with the 1 or 3 moved into the sub-format. The AC-3 and compressed names come before
    // that rule, so six AC-3 channels keep 0x92. They count only in an MPEG set and only when
    // spelled exactly so.
    const AudioCase cases[] {
        { "stereo 16-bit PCM", false, true, { u"PCM", 2, 16, 48000 }, 1, 4, 192000, 16, 0, 0, "" },
        { "mono 24-bit PCM", true, true, { u"PCM", 1, 24, 48000 }, 1, 3, 144000, 24, 0, 0, "" },
        { "stereo float", false, true, { u"PCM", 2, 32, 48000 }, 3, 8, 384000, 32, 0, 0, "" },
        { "six channels", false, true, { u"PCM", 6, 16, 48000 }, 0xFFFE, 12, 576000, 16, 22, 16, "\x01" },
        { "eight float channels", true, false, { u"PCM", 8, 32, 48000 }, 0xFFFE, 32, 1536000, 32, 22, 32, "\x03" },
        { "AC-3", true, true, { u"AC-3 16-bit Audio", 2, 16, 48000 }, 0x92, 4, 192000, 16, 0, 0, "" },
        { "AC-3 with six channels", true, true, { u"AC-3 16-bit Audio", 6, 16, 48000 }, 0x92, 12, 576000, 16, 0, 0, "" },
        { "compressed 24-bit", true, true, { u"Compressed 24-bit Audio", 2, 24, 48000 }, 0, 6, 288000, 24, 0, 0, "" },
        { "AC-3 name on DV is PCM", false, true, { u"AC-3 16-bit Audio", 2, 16, 48000 }, 1, 4, 192000, 16, 0, 0, "" },
        { "name compared exactly", true, true, { u"ac-3 16-bit audio", 2, 16, 48000 }, 1, 4, 192000, 16, 0, 0, "" },
    };
    // The PCM and float sub-formats differ only in their first byte, checked apart at offset 24;
    // these fifteen follow it.
    static constexpr BYTE kGuidTail[15] { 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38,
        0x9B, 0x71 };
    for (const AudioCase& c : cases) {
        SCOPED_TRACE(c.label);
        const std::unique_ptr<CAviHeadersBase> set = EmptySet(c.mpeg);
        CComPtr<IVekCoreVideoDescription> video;
        if (c.withVideo)
            video = Video({ "RJQA", 720, 576, 24, 25, 1, 1 });
        ASSERT_EQ(set->Build(video, Audio(c.in)), S_OK);
        EXPECT_EQ(U32(set->MainHeader() + 32), c.withVideo ? 2u : 1u);
        // With no video, the main header's byte rate is the audio's own average.
        if (!c.withVideo) {
            EXPECT_EQ(U32(set->MainHeader() + 12), c.average);
        }
        const BYTE* s = set->AudioStreamHeader();
        EXPECT_EQ(Tag(s + 8), "auds");
        EXPECT_EQ(U32(s + 28), 1u);
        EXPECT_EQ(U32(s + 32), c.in.rate);
        const BYTE* w = set->AudioFormat();
        EXPECT_EQ(U16(w), c.tag);
        EXPECT_EQ(U16(w + 2), DWORD(c.in.channels));
        EXPECT_EQ(U32(w + 4), c.in.rate);
        EXPECT_EQ(U32(w + 8), c.average);
        EXPECT_EQ(U16(w + 12), c.blockAlign);
        EXPECT_EQ(U16(w + 14), c.bits);
        EXPECT_EQ(U16(w + 16), c.extra);
        EXPECT_EQ(U16(w + 18), c.validBits);
        // The channel mask stays 0, even for six or eight channels.
        EXPECT_EQ(U32(w + 20), 0u);
        if (*c.subFormat) {
            EXPECT_EQ(w[24], BYTE(*c.subFormat));
            EXPECT_EQ(0, std::memcmp(w + 25, kGuidTail, 15));
        } else {
            // The format area is 40 bytes long for every tag, so the unused sub-format must stay
            // zero.
            for (int k = 24; k < 40; ++k)
                EXPECT_EQ(w[k], 0) << k;
        }
    }
}

std::string Le32(DWORD value)
{
    std::string bytes(4, '\0');
    for (int k = 0; k < 4; ++k)
        bytes[k] = char(value >> (8 * k));
    return bytes;
}

// The size leaves out the padding byte that brings an odd body to an even length: a 3-byte body is
// stored with size 3 and takes 12 bytes in all.
std::string Chunk(const char* tag, const std::string& body)
{
    std::string chunk = std::string(tag, 4) + Le32(DWORD(body.size())) + body;
    if (body.size() % 2)
        chunk += '\0';
    return chunk;
}

// The list type belongs to the body, so the size counts its four bytes.
std::string List(const char* type, const std::string& body) { return Chunk("LIST", std::string(type, 4) + body); }

// An AVI file of the set's parts as the AVI writer lays them out, with DV
// frames and stereo PCM, read by ffprobe.
TEST_F(AviHeadersTest, FfprobeReadsAFileWithTheSet)
{
    CTempDir folder;
    const std::vector<std::string> frames = GxfTest::EncodeDvFrames(folder.Path(), true, false, 3);
    // Three frames at 25 a second take 1920 samples each at 48000 Hz.
    const std::string mono = GxfTest::EncodePcm(folder.Path(), 16, 1920 * 3);
    CAviDvHeaders set;
    set.Reset();
    ASSERT_EQ(set.Build(Video({ "dvsd", 720, 576, 24, 25, 1, LONGLONG(frames.size()) }),
                  Audio({ u"16-bit PCM", 2, 16, 48000 })),
        S_OK);
    const auto part = [&](const BYTE* at, size_t size) { return std::string(reinterpret_cast<const char*>(at), size); };
    // The main and stream headers already carry their chunk heads and go in as they are; the bare
    // formats have to be wrapped in strf.
    const std::string header = part(set.MainHeader(), CAviHeadersBase::kMainSize)
        + List("strl", part(set.VideoStreamHeader(), 64) + Chunk("strf", part(set.VideoFormat(), 40)))
        + List("strl", part(set.AudioStreamHeader(), 64) + Chunk("strf", part(set.AudioFormat(), 40)));
    std::string movi, index;
    for (size_t k = 0; k < frames.size(); ++k) {
        std::string stereo;
        for (size_t n = 0; n < 1920; ++n) {
            // The one mono sample goes to both left and right, making 4 bytes a sample pair.
            const std::string sample = mono.substr((k * 1920 + n) * 2, 2);
            stereo += sample + sample;
        }
        const std::pair<const char*, const std::string*> chunks[] { { "00dc", &frames[k] }, { "01wb", &stereo } };
        for (auto [tag, data] : chunks) {
            // Offsets count from the list's "movi" type word, so the first chunk is at 4 and,
            // after a 144000-byte frame and its 8-byte head, the second at 144012. The entry must
            // be made before movi grows, or it would point behind its own chunk.
            index += std::string(tag, 4) + Le32(0x10) + Le32(DWORD(4 + movi.size())) + Le32(DWORD(data->size()));
            movi += Chunk(tag, *data);
        }
    }
    const std::string body = "AVI " + List("hdrl", header) + List("movi", movi) + Chunk("idx1", index);
    const std::filesystem::path path = folder.Path() / "set.avi";
    // The temporary stream closes at the end of this statement, so the file is complete before
    // ffprobe opens it.
    std::ofstream(path, std::ios::binary) << Chunk("RIFF", body);

    const TestMediaProbe probe = ProbeTestMedia(folder.Path(), path);
    EXPECT_EQ(probe.formatName, "avi");
    EXPECT_EQ(probe.codecs, (std::vector<std::string> { "dvvideo", "pcm_s16le" }));
    EXPECT_EQ(probe.width, 720);
    EXPECT_EQ(probe.height, 576);
    EXPECT_EQ(probe.frameRate, "25/1");
    // The audio as ffprobe reads it from the format.
    const std::filesystem::path out = folder.Path() / "audio.txt";
    RunTestProgram({ "ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                       "stream=sample_rate,channels,bits_per_sample", "-of", "csv=p=0", path.string() },
        folder.Path() / "ffprobe.log", out);
    std::string line;
    std::getline(std::ifstream(out) >> std::ws, line);
    EXPECT_EQ(line, "48000,2,16");
}

} // namespace
