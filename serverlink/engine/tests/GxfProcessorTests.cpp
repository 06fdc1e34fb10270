// The GXF processor with a co-processor of the tests derived from the
// base: the units it makes of clips of ffmpeg's GXF muxer and of the test
// writer, the PCM gathering and interleave, the timecodes of the video
// units, the unit pool, and what goes back to the parser.

#include "serverlink/engine/GxfConv.h"
#include "serverlink/engine/GxfProcessor.h"
#include "serverlink/engine/ResultCodes.h"
#include "serverlink/engine/tests/GxfParserTestSupport.h"

#include "platform/testing/TempDir.h"
#include "platform/testing/TestMedia.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using namespace GxfTest;

// Runs a GXF processor over small clips and checks the units it hands out, the result codes and
// the pools behind them. Most clips are built in memory from tracks and packets and one comes from
// ffmpeg; the fixture puts a stream over the bytes and opens a processor on it. That processor
// makes the co-processor below, which leaves the gathering to its base but notes what the audio
// handler answered. Units come from ReadUnit and go back with ReleaseUnit while a reference to
// them is still held. Leak checks compare the library's object count with the one taken in SetUp,
// once the units and the processor are gone.
class CTestCoProcessor : public CGxfCoProcessor {
public:
    using CGxfCoProcessor::CGxfCoProcessor;
    // The DV headers are used whatever video the clip carries, so the MPEG clips here get them
    // too.
    boost::shared_ptr<CAviHeadersBase> GetAviHeaders() override
    {
        return BuildAviHeaders(boost::make_shared<CAviDvHeaders>());
    }
    // What the audio handler answered last, before ReadUnit maps it.
    int lastAudioResult { 0 };

protected:
    // ReadUnit answers SL_E_PACKET_HANDLER for different handler failures, so the handler's own
    // code has to be kept here for a test to tell the causes apart. A later audio packet
    // overwrites it.
    int OnAudioPacket(IGxfMediaPacket* packet, IUnknown** out) override
    {
        lastAudioResult = CGxfCoProcessor::OnAudioPacket(packet, out);
        return lastAudioResult;
    }
};

class CTestProcessor : public CGxfProcessor {
public:
    using CGxfProcessor::CGxfProcessor;
    // The cast holds because CreateCoProcessor below makes no other type. It dereferences the
    // co-processor, so call it only after an Open that succeeded.
    CTestCoProcessor& Co() { return static_cast<CTestCoProcessor&>(*m_coProcessor); }

protected:
    // The kind is ignored, so a clip the processor accepts gets the test co-processor. That is
    // what lets the MPEG clips of plain letters open, where a CGxfProcessor with its own
    // co-processor answers SL_E_VIDEO_CHECK.
    boost::shared_ptr<CGxfCoProcessor> CreateCoProcessor(GxfCoProcessorKind,
        const boost::shared_ptr<CGxfParserLight>& parser) override
    {
        return boost::make_shared<CTestCoProcessor>(parser, m_source, m_flags);
    }
};

// `held` owns a reference and `unit` is a bare pointer to the same object. Once `held` is
// released, `unit` stays readable only because the processor's pool keeps the object, so it must
// not be used after the processor is gone.
struct Unit {
    CComPtr<IUnknown> held;
    CAviPacket* unit { nullptr };
};

class GxfProcessorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterVekCoreModule();
        // The loader keeps the library's service once it has made a buffer.
        CComPtr<IVekCoreBuffer> warm;
        CreateVekCoreBuffer("test", 1, warm.ReceiveVoid());
        warm.Release();
        // Counted after the warm-up buffer is gone, so a test that ends with the same number has
        // let go of each library object it caused to be made.
        m_baseObjects = GetVekCoreObjectCount();
    }

    // Replaces the processor even when the open fails, so a test can still question the one that
    // was refused. With flags 1 the audio units carry interleaved bytes;
    // MxfOutputKeepsThePerTrackPackets passes 2 to get units without them.
    HRESULT Open(const std::string& bytes, DWORD flags = 1)
    {
        m_processor = std::make_unique<CTestProcessor>(StreamOver(m_folder, bytes, true), flags);
        return m_processor->Open();
    }

    // ReadUnit until it gives no unit; every unit is kept unless `release`.
    HRESULT ReadAll(std::vector<Unit>& units, bool release)
    {
        // The loop leaves on the first result other than S_OK: S_FALSE at the clip's end, or an
        // error. Units read before that stay in the vector, so a caller can count them after a
        // failure.
        for (;;) {
            Unit u;
            const HRESULT hr = m_processor->ReadUnit(&u.held);
            if (hr != S_OK)
                return hr;
            u.unit = AviPacketOf(u.held);
            if (release) {
                // The unit goes back to the pool first and the reference is dropped second, so the
                // pointer is valid during the call.
                m_processor->ReleaseUnit(u.unit);
                u.held.Release();
            }
            units.push_back(std::move(u));
        }
    }

    // Entries without a reference are skipped, so units that ReadAll already released are not
    // given back twice. The vector keeps its entries and their bare pointers.
    void ReleaseAll(std::vector<Unit>& units)
    {
        for (Unit& u : units) {
            if (u.held) {
                m_processor->ReleaseUnit(u.unit);
                u.held.Release();
            }
        }
    }

    const CGxfParserLight& Parser() { return ParserOf(*m_processor); }

    // Declared before the processor and therefore destroyed after it, so the folder is still there
    // while the processor and its stream are torn down.
    CTempDir m_folder;
    std::unique_ptr<CTestProcessor> m_processor;
    LONG m_baseObjects { 0 };
};

// One field per frame makes each video unit take a time-code entry of its own; the default of two
// gives the other mode in TimecodeTrackValuesGoToTheVideoUnits.
Track VideoTrack(uint8_t fieldsPerFrame = 2)
{
    Track track;
    track.mediaType = kMpeg2_525;
    track.name = "ES.M0";
    track.mpegAuxiliary = "Ver 1\nnl16 30\n";
    track.fieldsPerFrame = fieldsPerFrame;
    return track;
}

MediaPacket Video(uint32_t field)
{
    MediaPacket packet;
    packet.mediaType = kMpeg2_525;
    packet.field = field;
    // The letter tells frames apart and repeats after 26 fields: field 0 gives 'A', field 27 gives
    // 'B'. CloseTakesBackWhatTheConverterStillHolds counts on the length of 100.
    packet.payload = std::string(100, char('A' + field % 26));
    return packet;
}

// `samples` samples of `bytes` bytes each, each byte its sample's number
// plus the track's mark, so the interleave's order shows.
MediaPacket Audio(uint8_t type, uint8_t track, int samples, int bytes, char mark)
{
    MediaPacket packet;
    packet.mediaType = type;
    packet.track = track;
    // Two samples of three bytes with the mark 'L' give "LLLMMM".
    for (int n = 0; n < samples; ++n)
        packet.payload += std::string(bytes, char(mark + n));
    // The range is cast to 16 bits, so `samples` must not exceed 65535.
    SetSampleRange(packet, 0, uint16_t(samples));
    return packet;
}

// Time-code entries (frames, seconds) with the validity bitmap after them;
// `valid` marks entries by bit.
MediaPacket Timecodes(const std::vector<std::pair<int, int>>& entries, uint64_t valid)
{
    MediaPacket packet;
    packet.mediaType = kTimecode525;
    packet.track = 9;
    for (auto [frames, seconds] : entries) {
        // Each entry holds decimal digits, the lower one first: frames, seconds, minutes, hours.
        // The minutes are fixed at 0 and the hours at 1, so { 5, 0 } stands for 01:00:00:05, which
        // the units report as 0x01000005.
        const char entry[8] { char(frames % 10), char(frames / 10), char(seconds % 10), char(seconds / 10), 0, 0, 1, 0 };
        packet.payload.append(entry, 8);
    }
    // The bitmap takes 64 bytes whatever the number of entries, and `valid` fills only the first
    // 8, lowest byte first. 0x17 is binary 10111 and so marks entries 0, 1, 2 and 4.
    std::string bitmap(64, '\0');
    for (int k = 0; k < 8; ++k)
        bitmap[k] = char(valid >> (8 * k));
    packet.payload += bitmap;
    return packet;
}

std::string Clip(std::vector<Track> tracks, std::vector<MediaPacket> packets)
{
    CWriter writer;
    writer.tracks = std::move(tracks);
    writer.packets = std::move(packets);
    // The last field stays 10 whatever packets are passed, even for the clip of 65 frames, so it
    // says nothing about how many units a test can read.
    writer.lastField = 10;
    return writer.Build();
}

TEST_F(GxfProcessorTest, FfmpegClipGivesAUnitPerFrameAndPerAudioSet)
{
    TestClipOptions options { TestClipVideo::Mpeg2Intra, true, 30, 2, "01:00:00:00" };
    const std::string bytes = ReadWholeFile(MakeGxfTestMedia(m_folder.Path(), "clip.gxf", options));
    ASSERT_EQ(Open(bytes), S_OK);
    const DWORD firstTrack = Parser().m_firstAudioTrack;
    std::vector<Unit> units;
    ASSERT_EQ(ReadAll(units, false), S_FALSE);

    int video = 0, audio = 0;
    for (const Unit& u : units) {
        // A video unit is a single packet whose bytes are not copied: its data pointer is the
        // packet's own buffer, and `count` is a length in bytes.
        if (u.unit->isVideo) {
            ++video;
            EXPECT_EQ(u.unit->packets.size(), 1u);
            EXPECT_EQ(u.unit->count, GxfMediaPacketOf(u.unit->packets[0])->GetPayloadLength());
            EXPECT_EQ(u.unit->GetData(), GxfMediaPacketOf(u.unit->packets[0])->buffer->GetData());
            continue;
        }
        // An audio unit gathers one packet per track and owns the interleaved copy. Here `count`
        // is samples per track, and a block is one 2-byte sample of each of the two tracks, hence
        // 4 bytes.
        ++audio;
        ASSERT_EQ(u.unit->packets.size(), 2u);
        EXPECT_EQ(u.unit->blockSize, 4u);
        EXPECT_EQ(u.unit->ownData, 1);
        // ffmpeg writes the second track's packet first: the sources go
        // by track number, L0 R0 L1 R1 ...
        const bool swapped = GxfMediaPacketOf(u.unit->packets[0])->trackNumber != firstTrack;
        const CGxfMediaPacket& left = *GxfMediaPacketOf(u.unit->packets[swapped ? 1 : 0]);
        const CGxfMediaPacket& right = *GxfMediaPacketOf(u.unit->packets[swapped ? 0 : 1]);
        EXPECT_EQ(left.trackNumber, firstTrack);
        EXPECT_EQ(right.trackNumber, firstTrack + 1);
        const DWORD samples = left.GetPayloadLength() / 2;
        EXPECT_EQ(u.unit->count, samples);
        ASSERT_EQ(u.unit->GetSize(), samples * 4);
        std::string expected;
        for (DWORD n = 0; n < samples; ++n) {
            expected.append(reinterpret_cast<const char*>(left.GetPayload() + 2 * n), 2);
            expected.append(reinterpret_cast<const char*>(right.GetPayload() + 2 * n), 2);
        }
        // Comparing inside EXPECT_TRUE keeps the raw sample bytes out of the failure message.
        EXPECT_TRUE(std::string(reinterpret_cast<const char*>(u.unit->GetData()), u.unit->GetSize()) == expected);
    }
    EXPECT_EQ(video, 30);
    EXPECT_GT(audio, 0);

    // Without a time-code track the units count from the clip's start.
    std::vector<LONGLONG> timecodes;
    for (const Unit& u : units) {
        if (u.unit->isVideo)
            timecodes.push_back(u.unit->timecode);
    }
    // The upper half, all ones, marks a counted timecode; the lower half holds hours, minutes,
    // seconds and frames as two decimal digits each. Unit 25 is 01:00:01:00, so the count carries
    // into the seconds after 25 frames.
    EXPECT_EQ(timecodes[0], static_cast<LONGLONG>(0xFFFFFFFF01000000ull));
    EXPECT_EQ(timecodes[1], static_cast<LONGLONG>(0xFFFFFFFF01000001ull));
    EXPECT_EQ(timecodes[25], static_cast<LONGLONG>(0xFFFFFFFF01000100ull));

    // Every packet comes back to the parser, and nothing outlives Close.
    ReleaseAll(units);
    EXPECT_EQ(Parser().m_freePackets.size(), CGxfParserLight::kPacketCount);
    EXPECT_EQ(m_processor->Co().m_freeUnits.size(), CGxfCoProcessor::kUnitCount);
    units.clear();
    EXPECT_EQ(m_processor->Close(), S_OK);
    // The processor owns the pools, so it has to go before the object count can fall back to the
    // base.
    m_processor.reset();
    EXPECT_EQ(GetVekCoreObjectCount(), m_baseObjects);
}

// No packet of track 2 ever arrives, so the audio set begun between the two frames cannot
// complete. Close has to cope with that half-gathered set and with two video units still in the
// caller's hands.
TEST_F(GxfProcessorTest, CloseTakesBackWhatTheConverterStillHolds)
{
    const std::string bytes = Clip({ VideoTrack(), AudioTrack(kPcm16, 1), AudioTrack(kPcm16, 2) },
        { Video(0), Audio(kPcm16, 1, 8, 2, 'a'), Video(1) });
    ASSERT_EQ(Open(bytes), S_OK);
    Unit held;
    ASSERT_EQ(m_processor->ReadUnit(&held.held), S_OK);
    // The second read leaves an audio set gathering in the pool.
    Unit second;
    ASSERT_EQ(m_processor->ReadUnit(&second.held), S_OK);
    EXPECT_EQ(m_processor->Close(), S_OK);
    // The converter's units stay readable until it lets them go.
    EXPECT_EQ(AviPacketOf(held.held)->GetSize(), 100u);
    held.held.Release();
    second.held.Release();
    m_processor.reset();
    EXPECT_EQ(GetVekCoreObjectCount(), m_baseObjects);
}

TEST_F(GxfProcessorTest, MxfOutputKeepsThePerTrackPackets)
{
    const std::string bytes = Clip({ VideoTrack(), AudioTrack(kPcm16, 1), AudioTrack(kPcm16, 2) },
        { Audio(kPcm16, 1, 8, 2, 'a'), Audio(kPcm16, 2, 8, 2, 'A') });
    ASSERT_EQ(Open(bytes, 2), S_OK);
    Unit u;
    ASSERT_EQ(m_processor->ReadUnit(&u.held), S_OK);
    CAviPacket& unit = *AviPacketOf(u.held);
    EXPECT_EQ(unit.packets.size(), 2u);
    // Sample count and block size are filled in as for an interleaved unit; just the bytes are
    // left out.
    EXPECT_EQ(unit.count, 8u);
    EXPECT_EQ(unit.blockSize, 4u);
    EXPECT_EQ(unit.GetSize(), 0u) << "no interleaved bytes";
    m_processor->ReleaseUnit(&unit);
}

TEST_F(GxfProcessorTest, InterleavesByTrackNumberWhateverTheOrder)
{
    // The second track's packet first: the sources go by track number.
    const std::string bytes = Clip({ VideoTrack(), AudioTrack(kPcm24, 1), AudioTrack(kPcm24, 2) },
        { Audio(kPcm24, 2, 2, 3, 'R'), Audio(kPcm24, 1, 2, 3, 'L') });
    ASSERT_EQ(Open(bytes), S_OK);
    Unit u;
    ASSERT_EQ(m_processor->ReadUnit(&u.held), S_OK);
    CAviPacket& unit = *AviPacketOf(u.held);
    // Three bytes for each of two tracks. The first block is "LLL" from track 1 and "RRR" from
    // track 2, the second "MMM" and "SSS", although track 2 came first in the clip.
    EXPECT_EQ(unit.blockSize, 6u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(unit.GetData()), unit.GetSize()), "LLLRRRMMMSSS");
    m_processor->ReleaseUnit(&unit);
}

// In the cases with two packets the first one is sound and already gathered when the second fails,
// so the failure must return the whole set and not just the packet that caused it.
TEST_F(GxfProcessorTest, BadAudioSetsFailAndGiveTheUnitBack)
{
    struct CCase {
        const char* what;
        std::vector<Track> tracks;
        std::vector<MediaPacket> packets;
        int handler;
    };
    const CCase cases[] {
        { "last packet shorter", { VideoTrack(), AudioTrack(kPcm16, 1), AudioTrack(kPcm16, 2) },
            { Audio(kPcm16, 1, 8, 2, 'a'), Audio(kPcm16, 2, 7, 2, 'A') }, E_FAIL },
        { "16 and 24 bits mixed", { VideoTrack(), AudioTrack(kPcm16, 1), AudioTrack(kPcm24, 2) },
            { Audio(kPcm16, 1, 8, 2, 'a'), Audio(kPcm24, 2, 8, 3, 'A') }, SL_E_PCM_WIDTH },
        { "a track number outside the set", { VideoTrack(), AudioTrack(kPcm16, 1), AudioTrack(kPcm16, 2) },
            { Audio(kPcm16, 1, 8, 2, 'a'), Audio(kPcm16, 5, 8, 2, 'A') }, E_FAIL },
        { "a track number below the first", { VideoTrack(), AudioTrack(kPcm16, 1), AudioTrack(kPcm16, 2) },
            { Audio(kPcm16, 1, 8, 2, 'a'), Audio(kPcm16, 0, 8, 2, 'A') }, E_FAIL },
        { "an audio type no unit is made of", { VideoTrack(), AudioTrack(18, 1) }, { Audio(18, 1, 8, 2, 'a') }, E_FAIL },
    };
    // Each case opens a new processor, so the pools start full and `lastAudioResult` cannot carry
    // over from the case before.
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(Open(Clip(c.tracks, c.packets)), S_OK);
        CComPtr<IUnknown> unit;
        EXPECT_EQ(m_processor->ReadUnit(&unit), SL_E_PACKET_HANDLER);
        EXPECT_EQ(m_processor->Co().lastAudioResult, c.handler);
        EXPECT_FALSE(unit);
        EXPECT_EQ(m_processor->Co().m_freeUnits.size(), CGxfCoProcessor::kUnitCount);
        // A unit back in the pool must hold no packets, or the next set gathered in it would start
        // with old ones.
        EXPECT_TRUE(m_processor->Co().m_freeUnits.front()->packets.empty());
        EXPECT_EQ(Parser().m_freePackets.size(), CGxfParserLight::kPacketCount);
        m_processor.reset();
    }
    EXPECT_EQ(GetVekCoreObjectCount(), m_baseObjects);
}

TEST_F(GxfProcessorTest, AVideoPacketBetweenTheTracksLeavesTheAudioSetWhole)
{
    const std::string bytes = Clip({ VideoTrack(), AudioTrack(kPcm16, 1), AudioTrack(kPcm16, 2) },
        { Audio(kPcm16, 1, 4, 2, 'a'), Video(0), Audio(kPcm16, 2, 4, 2, 'A') });
    ASSERT_EQ(Open(bytes), S_OK);
    std::vector<Unit> units;
    ASSERT_EQ(ReadAll(units, false), S_FALSE);
    // The first read passes over track 1's packet and returns the video; the second finds track
    // 2's and completes the set. So audio that began before a frame can come out after it.
    ASSERT_EQ(units.size(), 2u);
    EXPECT_TRUE(units[0].unit->isVideo);
    EXPECT_EQ(units[0].unit->packets.size(), 1u);
    ASSERT_FALSE(units[1].unit->isVideo);
    EXPECT_EQ(units[1].unit->packets.size(), 2u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(units[1].unit->GetData()), units[1].unit->GetSize()),
        "aaAAbbBBccCCddDD");
    ReleaseAll(units);
}

TEST_F(GxfProcessorTest, WithoutAFreeUnitReadUnitFails)
{
    std::vector<MediaPacket> packets;
    for (uint32_t k = 0; k < 65; ++k)
        packets.push_back(Video(k));
    ASSERT_EQ(Open(Clip({ VideoTrack() }, packets)), S_OK);
    std::vector<Unit> units;
    // Nothing is released while reading, so the units run out before the 65 frames do. The failure
    // is not final: once units are back, the same processor reads on.
    EXPECT_EQ(ReadAll(units, false), SL_E_NO_FREE_BUFFER);
    EXPECT_EQ(units.size(), CGxfCoProcessor::kUnitCount);
    // Released, the pool serves the last frame.
    ReleaseAll(units);
    CComPtr<IUnknown> last;
    EXPECT_EQ(m_processor->ReadUnit(&last), S_OK);
    last.Release();
}

// The high half of a timecode the units counted themselves.
constexpr LONGLONG kCounted = static_cast<LONGLONG>(0xFFFFFFFF00000000ull);

TEST_F(GxfProcessorTest, TimecodeTrackValuesGoToTheVideoUnits)
{
    struct CCase {
        const char* what;
        uint8_t fieldsPerFrame;
        std::vector<LONGLONG> expected;
    };
    // Entries 0 to 2 marked valid, 3 not; entry 4 is marked but lies in
    // the bitmap's place. Frames 5, 6, 7 at 01:00:00.
    const CCase cases[] {
        { "one entry per unit", 1, { 0x01000005, 0x01000006, 0x01000007 } },
        // Interlaced: the queue empties after its first value; the later
        // units count from the clip's start (mark in 00:00:00:00).
        { "another field mode", 2, { 0x01000005, kCounted | 1, kCounted | 2 } },
    };
    // The lower half reads as hours, minutes, seconds, frames. In the two-field case the second
    // unit expects a count of 1, not 0: the count moves on even for a unit that took its value
    // from the track.
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string bytes = Clip({ VideoTrack(c.fieldsPerFrame), TimecodeTrack() },
            { Timecodes({ { 5, 0 }, { 6, 0 }, { 7, 0 }, { 8, 0 } }, 0x17), Video(0), Video(1), Video(2) });
        ASSERT_EQ(Open(bytes), S_OK);
        std::vector<Unit> units;
        ASSERT_EQ(ReadAll(units, true), S_FALSE);
        std::vector<LONGLONG> seen;
        // The units were released while reading, so the timecodes are read from objects lying in
        // the pool. This works because a released unit keeps its timecode and the three units are
        // distinct.
        for (const Unit& u : units)
            seen.push_back(u.unit->timecode);
        EXPECT_EQ(seen, c.expected);
        EXPECT_EQ(Parser().m_freePackets.size(), CGxfParserLight::kPacketCount);
        m_processor.reset();
    }
}

TEST_F(GxfProcessorTest, ShortTimecodePacketsAddNothing)
{
    // All bits are set but there is no entry for them to mark, so the validity bits alone must not
    // produce a value.
    MediaPacket bare = Timecodes({}, ~0ull); // the bitmap alone, 64 bytes
    MediaPacket less;
    less.mediaType = kTimecode525;
    less.track = 9;
    // 40 bytes is less than the bitmap alone, so the entry count cannot be had by simply taking 64
    // from the length. It would also fill five entries, which must not be read as such.
    less.payload = std::string(40, '\x01');
    ASSERT_EQ(Open(Clip({ VideoTrack(1), TimecodeTrack() }, { bare, less, Video(0) })), S_OK);
    std::vector<Unit> units;
    ASSERT_EQ(ReadAll(units, true), S_FALSE);
    ASSERT_EQ(units.size(), 1u);
    EXPECT_EQ(units[0].unit->timecode, kCounted) << "counted from 00:00:00:00, nothing queued";
}

// References run like this: creation gives one, the IAviPacket query a second, and Release takes
// it back; the IUnknown query then adds one again, and the last Release of `unit` leaves that one.
TEST_F(GxfProcessorTest, UnitAnswersItsOwnIdAndIUnknown)
{
    CAviPacket* unit = nullptr;
    ASSERT_EQ(CreateAviPacket(&unit), S_OK);
    void* answer = nullptr;
    EXPECT_EQ(unit->QueryInterface(IID_IAviPacket, &answer), S_OK);
    EXPECT_EQ(answer, static_cast<IAviPacket*>(unit));
    unit->Release();
    CComPtr<IUnknown> inner;
    EXPECT_EQ(unit->QueryInterface(IID_IUnknown, inner.ReceiveVoid()), S_OK);
    // IUnknown is answered by a separate inner object, so its address must not be taken for the
    // unit's.
    EXPECT_NE(static_cast<void*>(inner.p), static_cast<void*>(unit));
    EXPECT_EQ(unit->QueryInterface(IID_IGxfMediaPacket, &answer), E_NOINTERFACE);
    // `answer` still held the pointer of the earlier query, so this shows that a refused query
    // clears the output.
    EXPECT_EQ(answer, nullptr);
    EXPECT_EQ(unit->QueryInterface(IID_IAviPacket, nullptr), E_INVALIDARG);
    EXPECT_EQ(CreateAviPacket(nullptr), E_INVALIDARG);
    // The inner unknown's reference keeps the unit alive.
    EXPECT_EQ(unit->Release(), 1u);
    // This drops the last reference, so `unit` must not be touched from here on.
    inner.Release();
}

TEST_F(GxfProcessorTest, OpenRefusesClipsWithoutACoProcessor)
{
    Track jpeg = VideoTrack();
    jpeg.mediaType = 3;
    jpeg.mpegAuxiliary.clear();
    EXPECT_EQ(Open(Clip({ jpeg }, {})), SL_E_VIDEO_TYPE);
    // This second Open replaced the processor of the first, so the calls below question the one
    // refused for having no video.
    EXPECT_EQ(Open(Clip({ AudioTrack(kPcm16, 1) }, {})), SL_E_NO_VIDEO);
    // Without a co-processor everything but Close says so.
    CComPtr<IUnknown> unit;
    EXPECT_EQ(m_processor->ReadUnit(&unit), SL_E_NO_HOST_OR_COPROCESSOR);
    EXPECT_EQ(m_processor->ReleaseUnit(nullptr), SL_E_NO_HOST_OR_COPROCESSOR);
    const CGxfParserLight* parser = nullptr;
    EXPECT_EQ(m_processor->GetMaterialInfo(&parser), E_FAIL);
    EXPECT_EQ(m_processor->GetDescriptions(nullptr, nullptr), SL_E_NO_HOST_OR_COPROCESSOR);
    EXPECT_FALSE(m_processor->GetAviHeaders());
    EXPECT_EQ(m_processor->GetCodecInfo().size, 0u);
    EXPECT_EQ(m_processor->Close(), S_OK);

    // The processor of the conversions makes the MPEG co-processor for an
    // MPEG track, and it finds no picture in these bytes.
    CGxfProcessor plain(StreamOver(m_folder, Clip({ VideoTrack() }, { Video(0) }), true), 1);
    EXPECT_EQ(plain.Open(), SL_E_VIDEO_CHECK);
}

// The clip has no media packets, so the descriptions and headers must come from the track list
// alone.
TEST_F(GxfProcessorTest, DescriptionsAndHeadersOfTheClip)
{
    const std::string bytes = Clip({ VideoTrack(), AudioTrack(kPcm16, 1), AudioTrack(kPcm16, 2) }, {});
    ASSERT_EQ(Open(bytes), S_OK);
    CComPtr<IVekCoreVideoDescription> video;
    CComPtr<IVekCoreAudioDescription> audio;
    ASSERT_EQ(m_processor->GetDescriptions(&video, &audio), S_OK);
    LONG width = 0, height = 0, channels = 0;
    video->GetFrameSize(&width, &height);
    audio->GetChannelCount(&channels);
    EXPECT_EQ(width, 720);
    EXPECT_EQ(height, 480);
    EXPECT_EQ(channels, 2);
    boost::shared_ptr<CAviHeadersBase> headers = m_processor->GetAviHeaders();
    ASSERT_TRUE(headers);
    // Byte 32 is the low byte of the stream count in the AVI main header: 8 bytes of chunk id and
    // size, then six 4-byte fields. The two audio tracks count as one stream beside the video.
    EXPECT_EQ(headers->MainHeader()[32], 2) << "two streams";
}

// A co-converter that holds a processor as its conversion will.
class CProcessorCoConv : public CGxfCoConv {
public:
    using CGxfCoConv::CGxfCoConv;
    // The atomic store lets another thread that loads the pointer atomically see either the old
    // processor or the new one, never a half-written pointer.
    void Hold(const boost::shared_ptr<CGxfProcessor>& processor) { boost::atomic_store(&m_processor, processor); }
};

TEST_F(GxfProcessorTest, TheConvertersAbortStopsTheParserAtTheNextPacket)
{
    const std::string bytes = Clip({ VideoTrack() }, { Video(0), Video(1) });
    // The co-converter takes shared ownership, so this processor is a local shared pointer and not
    // the fixture's unique one.
    auto processor = boost::make_shared<CTestProcessor>(StreamOver(m_folder, bytes, true), 1);
    ASSERT_EQ(processor->Open(), S_OK);
    CComPtr<IUnknown> unit;
    ASSERT_EQ(processor->ReadUnit(&unit), S_OK);
    // Only the reference is dropped. Without ReleaseUnit the unit keeps its packet, which is why
    // the free packets end up one short below.
    unit.Release();
    auto coConv = boost::make_shared<CProcessorCoConv>(boost::shared_ptr<CByteStream>(), boost::make_shared<TASKITEM>());
    coConv->Hold(processor);
    EXPECT_EQ(coConv->Abort(), S_OK);
    EXPECT_EQ(processor->ReadUnit(&unit), SL_E_ABORTED);
    EXPECT_FALSE(unit);
    // The packet read when the abort was seen went back; the first unit
    // still holds its own.
    const CGxfParserLight* parser = nullptr;
    ASSERT_EQ(processor->GetMaterialInfo(&parser), S_OK);
    EXPECT_EQ(parser->m_freePackets.size(), CGxfParserLight::kPacketCount - 1);

    // An abort before the open holds through it.
    CTestProcessor early(StreamOver(m_folder, bytes, true), 1);
    early.Abort();
    // The open still succeeds after the abort; the abort shows at the first read.
    ASSERT_EQ(early.Open(), S_OK);
    EXPECT_EQ(early.ReadUnit(&unit), SL_E_ABORTED);
}

} // namespace
