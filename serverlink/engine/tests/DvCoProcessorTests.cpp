// The DV co-processor that the GXF processor makes for DV clips: the
// read-ahead to the first frame, the DV flag its parse sets, and the
// units of a clip of ffmpeg's GXF muxer.

#include "serverlink/engine/DvCoProcessor.h"
#include "serverlink/engine/DifParser.h"
#include "serverlink/engine/ResultCodes.h"
#include "serverlink/engine/tests/GxfParserTestSupport.h"

#include "platform/testing/TempDir.h"
#include "platform/testing/TestMedia.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace GxfTest;

// Opens the base class's co-processor to the tests, which inspect its look-ahead queue between
// Open and the first ReadUnit.
class CDvProcessor : public CGxfProcessor {
public:
    using CGxfProcessor::CGxfProcessor;
    CGxfCoProcessor& Co() { return *m_coProcessor; }
};

class DvCoProcessorTest : public ::testing::Test {
protected:
    void SetUp() override { RegisterVekCoreModule(); }

    // One DV25 frame at 625 lines of ffmpeg's encoder.
    std::string Frame()
    {
        const std::filesystem::path out = m_folder.Path() / "frame.dv";
        // The rawvideo muxer adds no container, so the file holds the frame's bytes and nothing
        // else, ready to be a packet payload.
        RunTestProgram({ "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                           "testsrc2=size=720x576:rate=25", "-frames:v", "1", "-c:v", "dvvideo", "-pix_fmt",
                           "yuv420p", "-f", "rawvideo", out.string() },
            m_folder.Path() / "ffmpeg.log");
        return ReadWholeFile(out);
    }

    // The result is returned unchecked, so a test can expect a failure and still look at the
    // processor afterwards. A second call builds the new processor first; the assignment then
    // destroys the previous one.
    HRESULT Open(const std::string& bytes)
    {
        m_processor = std::make_unique<CDvProcessor>(StreamOver(m_folder, bytes, true), 1);
        return m_processor->Open();
    }

    // Only looks at the waiting packets. They stay in the queue, and later ReadUnit calls still
    // deliver them.
    std::vector<GxfPacketKind> LookAheadKinds()
    {
        std::vector<GxfPacketKind> kinds;
        for (const CComPtr<IGxfMediaPacket>& packet : m_processor->Co().m_lookAhead)
            kinds.push_back(GxfMediaPacketOf(packet)->kind);
        return kinds;
    }

    const CGxfParserLight& Parser() { return ParserOf(*m_processor); }

    // Declared before the processor and so destroyed after it: the stream over this folder's data
    // goes first.
    CTempDir m_folder;
    std::unique_ptr<CDvProcessor> m_processor;
};

Track DvTrack()
{
    Track track;
    track.mediaType = kDv25_625;
    track.name = "ES.D0";
    return track;
}

// A 16-bit sample takes two bytes, so a PCM payload of 64 bytes gets the sample range 0 to 32. The
// other types get no range.
MediaPacket Packet(uint8_t type, uint8_t track, std::string payload, uint32_t field = 0)
{
    MediaPacket packet;
    packet.mediaType = type;
    packet.track = track;
    packet.field = field;
    packet.payload = std::move(payload);
    if (type == kPcm16)
        SetSampleRange(packet, 0, uint16_t(packet.payload.size() / 2));
    return packet;
}

// The track list fixes the numbers that the packets must use: DV video is track 0 and PCM audio is
// track 1.
std::string Clip(std::vector<MediaPacket> packets)
{
    CWriter writer;
    writer.tracks = { DvTrack(), AudioTrack(kPcm16, 1), TimecodeTrack() };
    writer.packets = std::move(packets);
    writer.lastField = 10;
    return writer.Build();
}

TEST_F(DvCoProcessorTest, PacketsAheadOfTheFirstFrameWaitInArrivalOrder)
{
    const std::string frame = Frame();
    const std::string timecode = std::string(8, '\0') + std::string(64, '\0');
    // Five packets go in, but the look-ahead ends with the first video packet. The second frame is
    // therefore not among the four waiting kinds.
    ASSERT_EQ(Open(Clip({ Packet(kPcm16, 1, std::string(64, '\x11')), Packet(kTimecode525, 9, timecode),
                  Packet(kPcm16, 1, std::string(64, '\x22')), Packet(kDv25_625, 0, frame),
                  Packet(kDv25_625, 0, frame, 2) })),
        S_OK);
    EXPECT_EQ(LookAheadKinds(), (std::vector<GxfPacketKind> { GxfPacketKindAudio, GxfPacketKindTimecode,
                                    GxfPacketKindAudio, GxfPacketKindVideo }));
    // The units: the audio ahead of the frames, every frame's bytes the
    // packet's.
    std::vector<int> kinds;
    for (;;) {
        // Declared inside the loop, so each round starts with an empty pointer and drops its
        // reference after ReleaseUnit.
        CComPtr<IUnknown> held;
        const HRESULT hr = m_processor->ReadUnit(&held);
        if (hr != S_OK) {
            EXPECT_EQ(hr, S_FALSE);
            break;
        }
        CAviPacket* unit = AviPacketOf(held);
        kinds.push_back(unit->isVideo);
        if (unit->isVideo) {
            ASSERT_EQ(unit->GetSize(), frame.size());
            EXPECT_TRUE(std::string(reinterpret_cast<const char*>(unit->GetData()), unit->GetSize()) == frame);
        }
        m_processor->ReleaseUnit(unit);
    }
    // Five packets give four units: the timecode packet waits in the queue like the others but
    // produces no unit of its own.
    EXPECT_EQ(kinds, (std::vector<int> { 0, 0, 1, 1 }));
    // With each unit released, the whole packet pool is free again; a packet still held would show
    // here as a smaller count.
    EXPECT_EQ(Parser().m_freePackets.size(), CGxfParserLight::kPacketCount);
}

TEST_F(DvCoProcessorTest, NoFrameWithinTheFirst32PacketsOpensWithoutAParse)
{
    // The look-ahead stops after 32 packets, so the 33rd audio packet and the video behind it are
    // not reached. That video payload is no DIF frame and would fail the Open, as the next test
    // shows, so S_OK also proves that it was not parsed.
    std::vector<MediaPacket> packets(33, Packet(kPcm16, 1, std::string(64, '\x11')));
    packets.push_back(Packet(kDv25_625, 0, std::string(200, '\x3F')));
    ASSERT_EQ(Open(Clip(packets)), S_OK);
    EXPECT_EQ(LookAheadKinds(), std::vector<GxfPacketKind>(32, GxfPacketKindAudio));
    EXPECT_EQ(Parser().m_dvcam, 0);
}

TEST_F(DvCoProcessorTest, AFirstFrameThatIsNoDifFrameFailsTheOpen)
{
    ASSERT_EQ(Open(Clip({ Packet(kPcm16, 1, std::string(64, '\x11')), Packet(kDv25_625, 0, std::string(200, '\x3F')) })),
        SL_E_UNIT_POOL);
    // The frame went back to the parser; the audio waits.
    EXPECT_EQ(LookAheadKinds(), std::vector<GxfPacketKind> { GxfPacketKindAudio });
    EXPECT_EQ(Parser().m_freePackets.size(), CGxfParserLight::kPacketCount - 1);
}

TEST_F(DvCoProcessorTest, TheFirstFrameSetsTheDvFlag)
{
    std::string iec = Frame();
    std::string dvcpro = iec;
    // Offset 203 is byte 43 of the third 80-byte DIF block. The mask keeps bit 7 and the low four
    // bits and puts 1 in the three bits between them: 0x8F becomes 0x9F. The two cases differ in
    // this byte alone, so it decides the flag.
    dvcpro[203] = char((BYTE(dvcpro[203]) & 0x8F) | 0x10); // application ID 1
    struct Case {
        const char* name;
        std::string frame;
        BYTE flag;
    };
    const Case cases[] = { { "IEC 61834", iec, 1 }, { "DVCPRO", dvcpro, 0 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Open(Clip({ Packet(kDv25_625, 0, c.frame) })), S_OK);
        EXPECT_EQ(Parser().m_dvcam, c.flag);
        EXPECT_TRUE(m_processor->GetAviHeaders());
    }
}

TEST_F(DvCoProcessorTest, FfmpegDvClipGivesEachFrameAsAUnit)
{
    TestClipOptions options { TestClipVideo::Dv25, false, 4, 1, "" };
    const std::string bytes = ReadWholeFile(MakeGxfTestMedia(m_folder.Path(), "dv.gxf", options));
    CGxfProcessor processor(StreamOver(m_folder, bytes, true), 1);
    ASSERT_EQ(processor.Open(), S_OK);
    const CGxfParserLight* parser = nullptr;
    ASSERT_EQ(processor.GetMaterialInfo(&parser), S_OK);
    EXPECT_EQ(parser->m_dvcam, 1);
    int frames = 0;
    for (;;) {
        CComPtr<IUnknown> held;
        // Any result but S_OK ends the loop, an error included; the frame count after the loop
        // catches an early stop.
        if (processor.ReadUnit(&held) != S_OK)
            break;
        CAviPacket* unit = AviPacketOf(held);
        if (unit->isVideo) {
            ++frames;
            ASSERT_EQ(unit->packets.size(), 1u);
            const CGxfMediaPacket& media = *GxfMediaPacketOf(unit->packets[0]);
            // A DV25 frame at 525 lines is 10 DIF sequences of 150 blocks of 80 bytes, 120000 in
            // all. At 625 lines it has 12 sequences and 144000 bytes.
            EXPECT_EQ(unit->GetSize(), 120000u);
            // Compares addresses, not contents: the unit hands out the packet's own payload
            // without a copy, so the data is used before ReleaseUnit.
            EXPECT_EQ(unit->GetData(), media.GetPayload());
            // DV units carry no timecode, a unit used again included.
            EXPECT_EQ(unit->timecode, -1);
            CVekDifParser dif;
            EXPECT_EQ(dif.Parse(unit->GetData(), unit->GetSize()), 1);
        }
        processor.ReleaseUnit(unit);
    }
    EXPECT_EQ(frames, 4);
    EXPECT_EQ(processor.Close(), S_OK);
}

} // namespace
