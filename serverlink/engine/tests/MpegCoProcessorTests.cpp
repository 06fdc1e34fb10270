// The MPEG co-processor that the GXF processor makes for MPEG-2 clips:
// the read-ahead of two pictures and what it refuses, the AVI frame
// layout and the MXF units, the codec information and the video
// description its sequence header completes, over clips of ffmpeg's GXF
// muxer and of the test writer with ffmpeg's pictures.

#include "serverlink/engine/MpegCoProcessor.h"
#include "serverlink/engine/ResultCodes.h"
#include "serverlink/engine/tests/GxfParserTestSupport.h"

#include "platform/testing/TempDir.h"
#include "platform/testing/TestMedia.h"
#include "serverlink/app/common/tests/TestServerlinkApp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace GxfTest;

// Passed to the processor as its flags. With kAvi a video unit is a new buffer with a 32-byte
// frame header ahead of the picture; with kMxf it is the packet's own buffer. The MXF setting
// given to Open is a separate switch.
constexpr DWORD kAvi = 1;
constexpr DWORD kMxf = 2;

// Puts four bytes together low byte first, so 18 00 00 00 reads as 24. Each byte becomes a DWORD
// before the shift, which keeps a top byte of 0x80 or more out of signed arithmetic, and p needs
// no alignment.
DWORD U32(const BYTE* p) { return DWORD { p[0] } | DWORD { p[1] } << 8 | DWORD { p[2] } << 16 | DWORD { p[3] } << 24; }

// Makes a copy, so the result outlives the packet or unit the bytes came from; ReadAll depends on
// that when it gives units back.
std::string BytesOf(const BYTE* data, size_t size) { return std::string(reinterpret_cast<const char*>(data), size); }

// Opens up the base class's co-processor to the tests. The cast to a reference throws
// std::bad_cast when another kind of co-processor was made, so a wrong choice shows up as a
// failing test. Call Co() after Open; the tests also do so after an Open that was refused.
class CMpegProcessor : public CGxfProcessor {
public:
    using CGxfProcessor::CGxfProcessor;
    CGxfMpegCoProcessor& Co() { return dynamic_cast<CGxfMpegCoProcessor&>(*m_coProcessor); }
};

struct Unit {
    CComPtr<IUnknown> held;
    CAviPacket* unit { nullptr };
};

class MpegCoProcessorTest : public ::testing::Test {
protected:
    void SetUp() override { RegisterVekCoreModule(); }

    // The setting is written before the processor is built, so both its constructor and Open can
    // see it. Each call replaces the processor, so a test may open twice, but references taken
    // earlier from Co() or Parser() then dangle.
    HRESULT Open(const std::string& bytes, DWORD flags, DWORD mxfSetting)
    {
        m_app.settings.MXF = mxfSetting;
        m_processor = std::make_unique<CMpegProcessor>(StreamOver(m_folder, bytes, true), flags);
        return m_processor->Open();
    }

    // Every unit, each given back at once; its bytes kept.
    struct Seen {
        BYTE isVideo { 0 };
        // For video this is the length of the picture's payload, not of the unit: the AVI header
        // and an inserted sequence header are not counted.
        DWORD count { 0 };
        LONGLONG timecode { -1 };
        std::string bytes;
        std::string payload; // the packet's, for video
        bool forwarded { false }; // the unit's data is the packet's buffer
    };
    // Drains the processor. S_FALSE is the normal end; another result is recorded as a test
    // failure and ends the loop too, so the units read so far are still returned.
    std::vector<Seen> ReadAll()
    {
        std::vector<Seen> seen;
        for (;;) {
            CComPtr<IUnknown> held;
            const HRESULT hr = m_processor->ReadUnit(&held);
            if (hr != S_OK) {
                EXPECT_EQ(hr, S_FALSE);
                break;
            }
            CAviPacket* unit = AviPacketOf(held);
            // The braces fill Seen in the order its fields are declared, so a field added or moved
            // there must be matched here. The bytes are copied now because the unit is given back
            // at the end of this pass.
            Seen s { unit->isVideo, unit->count, unit->timecode, BytesOf(unit->GetData(), unit->GetSize()), {}, false };
            if (unit->isVideo) {
                const CGxfMediaPacket& media = *GxfMediaPacketOf(unit->packets.at(0));
                s.payload = BytesOf(media.GetPayload(), media.GetPayloadLength());
                // Compares addresses, not contents: equal bytes in a separate buffer do not count
                // as forwarded.
                s.forwarded = unit->GetData() == media.GetPayload();
            }
            seen.push_back(std::move(s));
            // Comes after all reads through unit and media. Giving units back is also what lets a
            // test find the parser's packet pool full again once the clip is drained.
            m_processor->ReleaseUnit(unit);
        }
        return seen;
    }

    const CGxfParserLight& Parser() { return ParserOf(*m_processor); }

    // Members are destroyed in reverse order: the processor goes first, while the folder its
    // stream was made in and the app with its settings still exist. Keep m_processor last.
    CTestServerlinkApp m_app;
    CTempDir m_folder;
    std::unique_ptr<CMpegProcessor> m_processor;
};

// With the default of two fields per frame, successive pictures are written at fields 0 and 2; the
// time-code test passes 1 and writes them at fields 0 and 1.
Track MpegTrack(uint8_t type, const std::string& nl16, uint32_t fieldsPerFrame = 2)
{
    Track track;
    track.mediaType = type;
    track.name = "ES.M0";
    track.mpegAuxiliary = "Ver 1\nnl16 " + nl16 + "\n";
    track.fieldsPerFrame = fieldsPerFrame;
    return track;
}

// Sets both field numbers to the same value and leaves the track at its default. It serves for
// audio packets as well, whose callers then set track and sample range themselves.
MediaPacket Picture(uint8_t type, std::string payload, uint32_t field)
{
    MediaPacket packet;
    packet.mediaType = type;
    packet.field = packet.timeLineField = field;
    packet.payload = std::move(payload);
    return packet;
}

// The last field is two per packet, with audio and time-code packets counted like pictures, so
// three packets give 6. The size is read from writer.packets because the parameter has already
// been moved from.
std::string Clip(std::vector<Track> tracks, std::vector<MediaPacket> packets)
{
    CWriter writer;
    writer.tracks = std::move(tracks);
    writer.packets = std::move(packets);
    writer.lastField = 2 * static_cast<uint32_t>(writer.packets.size());
    return writer.Build();
}

TEST_F(MpegCoProcessorTest, AnIntraClipOpensForAviWithEveryPictureBehindItsFrameHeader)
{
    TestClipOptions options { TestClipVideo::Mpeg2Intra, true, 5, 1, "01:00:00:00" };
    const std::string bytes = ReadWholeFile(MakeGxfTestMedia(m_folder.Path(), "intra.gxf", options));
    ASSERT_EQ(Open(bytes, kAvi, 0), S_OK);
    // The two pictures wait with the audio ahead of them, in arrival order.
    EXPECT_GE(m_processor->Co().m_lookAhead.size(), 2u);
    ASSERT_TRUE(m_processor->Co().m_storedHeader);
    int pictures = 0;
    for (const Seen& s : ReadAll()) {
        if (!s.isVideo)
            continue;
        SCOPED_TRACE(pictures);
        // Each picture has its own sequence header: nothing inserted.
        ASSERT_EQ(s.bytes.size(), s.payload.size() + 32);
        // The count leaves out the 32 header bytes, although the unit's own size includes them.
        EXPECT_EQ(s.count, s.payload.size());
        EXPECT_FALSE(s.forwarded);
        // The header is the tag INFO, the length 24 of what follows it, the timecode in two words,
        // two words of 1 and eight zero bytes: 4 + 4 + 8 + 8 + 8 = 32. The picture starts right
        // behind.
        EXPECT_EQ(s.bytes.substr(0, 4), "INFO");
        const BYTE* b = reinterpret_cast<const BYTE*>(s.bytes.data());
        EXPECT_EQ(U32(b + 4), 24u);
        // The 64-bit timecode is stored low half first. For the first picture that is 0x01000000
        // here and 0xFFFFFFFF in the next word.
        EXPECT_EQ(U32(b + 8), DWORD(s.timecode));
        EXPECT_EQ(U32(b + 12), DWORD(ULONGLONG(s.timecode) >> 32));
        EXPECT_EQ(U32(b + 16), 1u);
        EXPECT_EQ(U32(b + 20), 1u);
        EXPECT_EQ(s.bytes.substr(24, 8), std::string(8, '\0'));
        // Comparing inside EXPECT_TRUE keeps a failure from printing a whole picture's binary
        // bytes.
        EXPECT_TRUE(s.bytes.substr(32) == s.payload);
        // No time-code track: counted from the start timecode.
        EXPECT_EQ(s.timecode, LONGLONG(0xFFFFFFFF01000000ull + pictures));
        ++pictures;
    }
    EXPECT_EQ(pictures, 5);
    EXPECT_EQ(Parser().m_freePackets.size(), CGxfParserLight::kPacketCount);
}

TEST_F(MpegCoProcessorTest, APredictedSecondPictureIsRefusedOnlyWhenClipsBecomeAvi)
{
    TestClipOptions options { TestClipVideo::Mpeg2LongGop, false, 6, 0, "" };
    const std::string bytes = ReadWholeFile(MakeGxfTestMedia(m_folder.Path(), "long.gxf", options));
    EXPECT_EQ(Open(bytes, kAvi, 0), SL_E_PREDICTED_PICTURE);
    // The refused picture went back; the first waits.
    EXPECT_EQ(m_processor->Co().m_lookAhead.size(), 1u);
    // One packet is still out of the pool because the first picture holds it in the read-ahead. A
    // count two short would mean the refused picture was never given back.
    EXPECT_EQ(Parser().m_freePackets.size(), CGxfParserLight::kPacketCount - 1);
    // Still its record: the first picture was checked.
    EXPECT_EQ(m_processor->GetCodecInfo().size, 236u);
    // The same clip with just the setting changed, so the refusal above comes from the setting and
    // not from the stream.
    ASSERT_EQ(Open(bytes, kAvi, 1), S_OK);
    EXPECT_EQ(m_processor->Co().m_lookAhead.size(), 2u);
}

TEST_F(MpegCoProcessorTest, PicturesWithoutASequenceHeaderGetTheStoredOne)
{
    TestClipOptions options { TestClipVideo::Mpeg2LongGop, false, 6, 0, "" };
    const std::string bytes = ReadWholeFile(MakeGxfTestMedia(m_folder.Path(), "long.gxf", options));
    ASSERT_EQ(Open(bytes, kAvi, 1), S_OK);
    const std::vector<Seen> units = ReadAll();
    ASSERT_EQ(units.size(), 6u);
    // The clip has no audio, so unit 0 is the first picture, and it starts with a sequence header.
    // Its first 76 bytes are what the co-processor should have kept.
    const std::string stored = units[0].payload.substr(0, 76);
    int with = 0, without = 0;
    for (const Seen& s : units) {
        // The length 4 is given explicitly; without it the string would end at the first zero byte
        // and compare as empty.
        const bool own = s.payload.compare(0, 4, std::string("\0\0\x01\xB3", 4)) == 0;
        if (own) {
            ++with;
            ASSERT_EQ(s.bytes.size(), s.payload.size() + 32);
            EXPECT_TRUE(s.bytes.substr(32) == s.payload);
        } else {
            ++without;
            // 32 bytes of frame header plus the 76 stored bytes make 108. The stored header stands
            // between the frame header and the picture.
            ASSERT_EQ(s.bytes.size(), s.payload.size() + 108);
            EXPECT_TRUE(s.bytes.substr(32, 76) == stored);
            EXPECT_TRUE(s.bytes.substr(108) == s.payload);
        }
        // Holds in both branches: the 76 inserted bytes are not counted either.
        EXPECT_EQ(s.count, s.payload.size());
    }
    EXPECT_EQ(with, 2);
    EXPECT_EQ(without, 4);
}

// No frame header and no copy: the unit's data pointer is the packet's payload pointer, so the
// data lasts no longer than the packet's stay with the unit.
TEST_F(MpegCoProcessorTest, ForMxfTheUnitForwardsThePayload)
{
    TestClipOptions options { TestClipVideo::Mpeg2LongGop, true, 4, 2, "10:00:00:00" };
    const std::string bytes = ReadWholeFile(MakeGxfTestMedia(m_folder.Path(), "mxf.gxf", options));
    ASSERT_EQ(Open(bytes, kMxf, 1), S_OK);
    int pictures = 0;
    for (const Seen& s : ReadAll()) {
        if (!s.isVideo)
            continue;
        EXPECT_TRUE(s.forwarded);
        EXPECT_EQ(s.count, s.payload.size());
        EXPECT_TRUE(s.bytes == s.payload);
        EXPECT_EQ(s.timecode, LONGLONG(0xFFFFFFFF10000000ull + pictures));
        ++pictures;
    }
    EXPECT_EQ(pictures, 4);
}

TEST_F(MpegCoProcessorTest, CompressedAudioIsRefusedBeforeAnyPictureIsRead)
{
    // The pictures are intra and the setting is 1, the combination that accepts even predicted
    // pictures, so nothing but the audio track can cause the refusal.
    const std::vector<std::string> frames = EncodeMpeg2Frames(m_folder.Path(), 720, 480, "30000/1001", 2, true);
    for (const uint8_t audio : { uint8_t(kAc3), uint8_t(18) }) {
        SCOPED_TRACE(int(audio));
        const std::string bytes = Clip({ MpegTrack(kMpeg2_525, "30"), AudioTrack(audio, 1) },
            { Picture(kMpeg2_525, frames[0], 0), Picture(kMpeg2_525, frames[1], 2) });
        EXPECT_EQ(Open(bytes, kAvi, 1), SL_E_COMPRESSED_AUDIO);
        // An empty read-ahead, a full packet pool and an empty codec record together show that the
        // tracks were judged before a picture was taken in.
        EXPECT_TRUE(m_processor->Co().m_lookAhead.empty());
        EXPECT_EQ(Parser().m_freePackets.size(), CGxfParserLight::kPacketCount);
        EXPECT_EQ(m_processor->GetCodecInfo().size, 0u);
    }
}

TEST_F(MpegCoProcessorTest, CodecInfoIsTheFirstPicturesRecordWithTheTracksGopStructure)
{
    const std::vector<std::string> frames = EncodeMpeg2Frames(m_folder.Path(), 720, 480, "30000/1001", 3, false);
    Track video = MpegTrack(kMpeg2_525, "30");
    // Words 4, 5 and 6 of the UMF block: I, P and B pictures per GOP.
    video.umfTypeSpecific = std::string(32, '\0');
    // The words are counted from one, four bytes each and low byte first, so word 4 starts at byte
    // 12, word 5 at 16 and word 6 at 20. The three values differ, so a mix-up of the counts would
    // show.
    video.umfTypeSpecific[12] = 1;
    video.umfTypeSpecific[16] = 4;
    video.umfTypeSpecific[20] = 2;
    // No picture within the read-ahead: nothing to tell yet.
    std::vector<MediaPacket> audioFirst(33, Picture(kPcm16, std::string(64, '\x11'), 0));
    // 33 audio packets put the picture in 34th place, beyond the read-ahead. Each carries 64
    // bytes, which is 32 samples of 16 bits.
    for (MediaPacket& p : audioFirst) {
        p.track = 1;
        SetSampleRange(p, 0, 32);
    }
    audioFirst.push_back(Picture(kMpeg2_525, frames[0], 0));
    // Open succeeds without having found a picture; the codec record is simply empty then.
    ASSERT_EQ(Open(Clip({ video, AudioTrack(kPcm16, 1) }, audioFirst), kAvi, 1), S_OK);
    EXPECT_EQ(m_processor->GetCodecInfo().size, 0u);

    ASSERT_EQ(Open(Clip({ video }, { Picture(kMpeg2_525, frames[0], 0), Picture(kMpeg2_525, frames[1], 2) }), kMxf, 1),
        S_OK);
    const GxfCodecInfo info = m_processor->GetCodecInfo();
    ASSERT_EQ(info.size, 236u);
    MPEG_INFO expected;
    ASSERT_EQ(ParseMpegHeaders(reinterpret_cast<const BYTE*>(frames[0].data()), DWORD(frames[0].size()), &expected), S_OK);
    // The first 230 bytes must equal the parser's own record of the picture, including the fields
    // of headers it does not carry. The GOP counts follow at 230, 231 and 232 within the 236
    // bytes.
    EXPECT_EQ(std::memcmp(info.data.get(), &expected, 230), 0);
    EXPECT_EQ(info.data[230], 1);
    EXPECT_EQ(info.data[231], 4);
    EXPECT_EQ(info.data[232], 2);
    // Each call a copy of its own; kind 1 the sequence part.
    const GxfCodecInfo sequence = m_processor->Co().GetCodecInfo(1);
    ASSERT_EQ(sequence.size, 176u);
    EXPECT_EQ(std::memcmp(sequence.data.get(), info.data.get(), 176), 0);
    EXPECT_NE(sequence.data.get(), info.data.get());
    EXPECT_EQ(m_processor->Co().GetCodecInfo(3).size, 0u);
}

TEST_F(MpegCoProcessorTest, TheSequenceHeaderCompletesTheDescriptionTheAviHeadersAreBuiltFrom)
{
    // The first three fields drive the encoder and the next two the track's map entry; the last
    // three are expected. The description keeps the coded height, while the AVI headers drop the
    // extra lines: 512 becomes 480, 608 becomes 576 and 1088 becomes 1080.
    struct Case {
        int width;
        int height;
        const char* rate;
        uint8_t type;
        const char* nl16;
        DWORD aviHeight;
        DWORD num;
        DWORD den;
    };
    const Case cases[] = {
        { 720, 512, "30000/1001", kMpeg2_525, "30", 480, 30000, 1001 },
        { 720, 608, "25", kMpeg2_625, "36", 576, 25, 1 },
        { 1920, 1088, "25", kMpeg2Hd, "68", 1080, 25, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        const std::vector<std::string> frames = EncodeMpeg2Frames(m_folder.Path(), c.width, c.height, c.rate, 1, true);
        // The map says 29.97 for every track; the pictures say their rate.
        ASSERT_EQ(Open(Clip({ MpegTrack(c.type, c.nl16) }, { Picture(c.type, frames[0], 0) }), kAvi, 0), S_OK);
        CComPtr<IVekCoreVideoDescription> video;
        ASSERT_EQ(m_processor->GetDescriptions(&video, nullptr), S_OK);
        LONG width = 0, height = 0;
        DWORD num = 0, den = 0;
        video->GetFrameSize(&width, &height);
        video->GetFrameRate(&num, &den);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
        EXPECT_EQ(num, c.num);
        EXPECT_EQ(den, c.den);
        const boost::shared_ptr<CAviHeadersBase> headers = m_processor->GetAviHeaders();
        ASSERT_TRUE(headers);
        // The 8 skips the chunk's tag and length; width and height lie at 32 and 36 of the AVI
        // main header behind them. VideoFormat() is read without such a skip, its height at byte 8
        // as in a BITMAPINFOHEADER.
        EXPECT_EQ(U32(headers->MainHeader() + 8 + 32), DWORD(c.width));
        EXPECT_EQ(U32(headers->MainHeader() + 8 + 36), c.aviHeight);
        EXPECT_EQ(U32(headers->VideoFormat() + 8), c.aviHeight);
    }
}

TEST_F(MpegCoProcessorTest, ATimeCodePacketAheadOfThePicturesGivesTheirTimecodes)
{
    const std::vector<std::string> frames = EncodeMpeg2Frames(m_folder.Path(), 720, 480, "30000/1001", 2, true);
    MediaPacket timecodes;
    timecodes.mediaType = kTimecode525;
    timecodes.track = 9;
    // Frames 5 and 6 at 01:00:00, both valid, then the bitmap.
    timecodes.payload = std::string("\x05\x00\x00\x00\x00\x00\x01\x00\x06\x00\x00\x00\x00\x00\x01\x00", 16);
    std::string bitmap(64, '\0');
    // Bit k marks entry k as valid, so 1 + 2 = 3 covers both. Each entry is eight bytes with
    // frame, second, minute and hour in bytes 0, 2, 4 and 6.
    bitmap[0] = 3;
    timecodes.payload += bitmap;
    const std::string bytes = Clip({ MpegTrack(kMpeg2_525, "30", 1), TimecodeTrack() },
        { timecodes, Picture(kMpeg2_525, frames[0], 0), Picture(kMpeg2_525, frames[1], 1) });
    ASSERT_EQ(Open(bytes, kAvi, 0), S_OK);
    // The time-code packet was taken in and given back.
    EXPECT_EQ(m_processor->Co().m_lookAhead.size(), 2u);
    // Zero means that no timecode was counted from a start value; both came from the packet.
    EXPECT_EQ(m_processor->Co().m_computedTimecodes, 0);
    std::vector<LONGLONG> seen;
    for (const Seen& s : ReadAll()) {
        seen.push_back(s.timecode);
        EXPECT_EQ(U32(reinterpret_cast<const BYTE*>(s.bytes.data()) + 8), DWORD(s.timecode));
    }
    // Hour 1 and frame 5 give 0x01000005. The upper half is zero here, where counted timecodes
    // have all ones.
    EXPECT_EQ(seen, (std::vector<LONGLONG> { 0x01000005, 0x01000006 }));
}

TEST_F(MpegCoProcessorTest, APictureTheParserCannotReadFailsTheOpen)
{
    const std::string bytes
        = Clip({ MpegTrack(kMpeg2_525, "30") }, { Picture(kMpeg2_525, std::string("\0\0\x01\xB3\x2D\x01", 6), 0) });
    // The payload breaks off six bytes in, in the middle of the sequence header. Open fails, yet
    // the packet must be back in the pool and not left in the read-ahead.
    EXPECT_EQ(Open(bytes, kMxf, 1), SL_E_VIDEO_CHECK);
    EXPECT_TRUE(m_processor->Co().m_lookAhead.empty());
    EXPECT_EQ(Parser().m_freePackets.size(), CGxfParserLight::kPacketCount);
    // The clip ending before any picture is the end, not a failure.
    EXPECT_EQ(Open(Clip({ MpegTrack(kMpeg2_525, "30") }, {}), kAvi, 1), S_FALSE);
}

} // namespace
