// The GXF packet layer over clips of ffmpeg's GXF muxer and of the test
// writer: leaders, headers, media packets in the parser's pool, the sample
// ranges of audio packets, the packet object's interfaces and the time
// code words.

#include "serverlink/engine/GxfPacket.h"
#include "serverlink/engine/GxfParserLight.h"
#include "serverlink/engine/ResultCodes.h"
#include "serverlink/engine/tests/GxfTestWriter.h"
#include "skinlib/VekCoreLoaders.h"

#include "platform/testing/TempDir.h"
#include "platform/testing/TestMedia.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

using namespace GxfTest;

// The stream is built on the shared file object, so both travel together when a test moves or
// replaces this struct.
struct CStream {
    std::shared_ptr<CFile> file { std::make_shared<CFile>() };
    std::unique_ptr<CByteStream> stream;
};

CStream OpenStream(const std::filesystem::path& path)
{
    CStream s;
    const std::u16string wide = path.u16string();
    // EXPECT and not ASSERT, because the ASSERT macros return without a value and do not compile
    // in a function that returns one.
    EXPECT_TRUE(s.file->Open(wide.c_str(), CFile::modeRead | CFile::shareDenyNone));
    s.stream = std::make_unique<CByteStream>(s.file);
    return s;
}

CStream StreamOf(const CTempDir& folder, const std::string& bytes, const std::string& name = "bytes.gxf")
{
    WriteWholeFile(folder.Path() / name, bytes);
    return OpenStream(folder.Path() / name);
}

// Reads four bytes, highest first: 00 00 01 2C gives 300. The caller makes sure that at + 4 lies
// within the string.
uint32_t Be32At(const std::string& bytes, size_t at)
{
    uint32_t v = 0;
    // Without the cast a byte from 0x80 up could be sign-extended where char is signed, and would
    // set all the higher bits of the result.
    for (size_t i = 0; i < 4; ++i)
        v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
    return v;
}

// What a test reads of a file on its own: the packets one after another.
struct ExpectedPacket {
    uint64_t start;
    uint32_t length;
    uint8_t type;
};
// Walks the file by the length at offset 6 of each 16-byte header, with the type at offset 5. It
// uses none of the parser's code, so the tests compare two separate readings.
std::vector<ExpectedPacket> PacketsOf(const std::string& bytes)
{
    std::vector<ExpectedPacket> packets;
    // Written as a sum, because bytes.size() - 16 would wrap round for a file shorter than one
    // header.
    for (size_t at = 0; at + 16 <= bytes.size();) {
        const uint32_t length = Be32At(bytes, at + 6);
        packets.push_back({ at, length, static_cast<uint8_t>(bytes[at + 5]) });
        // A length below the header's own size cannot lead to a next packet, and zero would loop
        // for ever. The odd packet is still in the list.
        if (length < 16)
            break;
        at += length;
    }
    return packets;
}

class GxfPacketTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterVekCoreModule();
        // gtest builds a new fixture for each test, so each one starts with a full pool and can
        // compare the free count with kPacketCount at its end.
        m_parser.AllocatePackets();
    }

    // Reads the media packet whose header the stream just passed.
    HRESULT Read(CByteStream& stream, const GxfPacketInfo& info, CComPtr<IGxfMediaPacket>& packet)
    {
        // CComPtr's address operator expects an empty pointer; a packet still held in it would
        // lose its reference. Callers therefore use a new pointer or one that Return has cleared.
        return m_parser.ReadMediaPacket(stream, info, &packet);
    }

    void Return(CComPtr<IGxfMediaPacket>& packet)
    {
        // The parser gets the packet back first, then the test's own reference goes. That leaves
        // the pointer empty and ready for another Read.
        m_parser.ReturnMediaPacket(packet);
        packet.Release();
    }

    // A file of one media packet of `body` bytes after the header, declared
    // `declared` bytes long; the header step run on it.
    GxfPacketInfo OnePacket(CStream& s, const std::string& body, int64_t declared = -1)
    {
        // The body includes the 16-byte preamble, so a 16-byte body makes a packet of 32 bytes.
        // Without a declared length the header carries the true one.
        s = StreamOf(m_folder, Packet(0xBF, body, declared) + Packet(0xFB, {}));
        // The header step carries on behind the five leader bytes, so the leader has to be found
        // first. Afterwards the stream stands 16 bytes into the packet, where Read expects it.
        EXPECT_EQ(FindGxfLeader(*s.stream, kGxfLeaderWindow), 0);
        return ReadGxfPacketHeader(*s.stream);
    }

    CTempDir m_folder;
    CGxfParserLight m_parser;
};

// Every packet of ffmpeg's clips is found in order; each media packet
// comes out of the pool with the preamble and payload the file holds.
TEST_F(GxfPacketTest, ReadsTheClipsOfFfmpegsMuxer)
{
    struct CCase {
        const char* what;
        TestClipOptions options;
        uint8_t videoType;
    } const cases[] = {
        { "MPEG-2 525 long GOP, four tracks, time code",
            { TestClipVideo::Mpeg2LongGop, false, 6, 4, "10:20:30;15" }, kMpeg2_525 },
        { "MPEG-2 625 intra", { TestClipVideo::Mpeg2Intra, true, 4, 1, "" }, kMpeg2_625 },
        { "DV25 525", { TestClipVideo::Dv25, false, 3, 2, "" }, kDv25_525 },
        { "DV50 625", { TestClipVideo::Dv50, true, 3, 1, "" }, kDv50_625 },
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::filesystem::path clip = MakeGxfTestMedia(m_folder.Path(), "clip.gxf", c.options);
        const std::string bytes = ReadWholeFile(clip);
        const std::vector<ExpectedPacket> expected = PacketsOf(bytes);
        ASSERT_GE(expected.size(), 4u);
        CStream s = OpenStream(clip);
        size_t index = 0;
        int video = 0, audio = 0;
        // Each round must leave the stream at the end of its packet, either by Skip or by Read, or
        // the next search would begin inside a payload.
        while (FindGxfLeader(*s.stream, kGxfLeaderWindow) == 0) {
            const GxfPacketInfo info = ReadGxfPacketHeader(*s.stream);
            // Guards the indexing below: a leader found where the file has no packet stops the
            // test here.
            ASSERT_LT(index, expected.size());
            EXPECT_EQ(info.start, expected[index].start);
            EXPECT_EQ(info.length, expected[index].length);
            EXPECT_EQ(info.type, expected[index].type);
            EXPECT_EQ(info.reserved, 0u);
            EXPECT_EQ(s.stream->GetPosition(), info.start + 16);
            ++index;
            if (info.type != kGxfPacketMedia) {
                // The length counts the 16 header bytes that have already been read.
                s.stream->Skip(info.length - 16);
                continue;
            }
            CComPtr<IGxfMediaPacket> held;
            ASSERT_EQ(Read(*s.stream, info, held), S_OK);
            const CGxfMediaPacket& packet = *GxfMediaPacketOf(held);
            // The preamble begins here: type at 0, track at 1, field number at 2, field
            // information at 6, time line field at 10, flags at 14. The payload follows at 16,
            // hence the length less 32.
            const size_t at = info.start + 16;
            EXPECT_EQ(packet.info.start, info.start);
            EXPECT_EQ(packet.mediaType, static_cast<uint8_t>(bytes[at]));
            EXPECT_EQ(packet.trackNumber, static_cast<uint8_t>(bytes[at + 1]));
            EXPECT_EQ(packet.mediaFieldNumber, Be32At(bytes, at + 2));
            // Compared as raw bytes, since the packet keeps these four in file order and their
            // meaning depends on the media type.
            EXPECT_EQ(std::memcmp(&packet.fieldInformation, bytes.data() + at + 6, 4), 0);
            EXPECT_EQ(packet.timeLineFieldNumber, Be32At(bytes, at + 10));
            EXPECT_EQ(packet.flags, static_cast<uint8_t>(bytes[at + 14]));
            EXPECT_EQ(packet.buffer->GetSize(), info.length - 32);
            EXPECT_EQ(std::memcmp(packet.buffer->GetData(), bytes.data() + at + 16, info.length - 32), 0);
            const GxfSampleRange range = packet.GetSampleRange();
            if (packet.mediaType == c.videoType) {
                ++video;
                EXPECT_EQ(packet.kind, GxfPacketKindVideo);
                EXPECT_EQ(packet.unitSize, 1u);
                EXPECT_EQ(range.lead, 0u);
                EXPECT_EQ(range.trail, 0u);
                EXPECT_EQ(packet.GetPayloadLength(), info.length - 32);
            } else {
                // Whatever is not the clip's video type must be 16-bit PCM; a media packet of a
                // third type fails here.
                ++audio;
                EXPECT_EQ(packet.mediaType, kPcm16);
                EXPECT_EQ(packet.kind, GxfPacketKindAudio);
                EXPECT_EQ(packet.unitSize, 2u);
                // ffmpeg fills each audio packet whole.
                EXPECT_EQ(range.lead, 0u);
                EXPECT_EQ(range.trail, 0u);
                EXPECT_EQ(packet.GetPayload(), packet.buffer->GetData());
            }
            Return(held);
        }
        // Together with the check inside the loop this shows that no packet was missed and none
        // was made up.
        EXPECT_EQ(index, expected.size());
        EXPECT_EQ(expected.back().type, kGxfPacketEndOfStream);
        // One video packet per frame, and at least one audio packet per track.
        EXPECT_EQ(video, c.options.frames);
        EXPECT_GE(audio, c.options.audioTracks);
        EXPECT_EQ(m_parser.m_freePackets.size(), CGxfParserLight::kPacketCount);
    }
}

// The search slides over the bytes and, on success, leaves the stream right behind the leader.
TEST_F(GxfPacketTest, TheLeaderIsFiveBytesRead)
{
    // The length is given because the leader begins with zeros, at which a plain C string would
    // end.
    const std::string leader("\0\0\0\0\x01", 5);
    struct CCase {
        const char* what;
        std::string bytes;
        ULONGLONG from;   // where the search starts
        int found;
        ULONGLONG after;  // the position after a leader found
    } const cases[] = {
        { "at the start", leader + "x", 0, 0, 5 },
        { "after other bytes", "abc" + leader, 0, 0, 8 },
        { "a 01 as the first byte", "\x01" + std::string(20, 'x'), 0, 1, 0 },
        { "zeros before the search began", leader + "x", 2, 1, 0 },
        { "its end inside the window", std::string(1019, 'x') + leader, 0, 0, 1024 },
        { "split over the window", std::string(1020, 'x') + leader, 0, 1, 0 },
        { "the data ends", std::string(10, '\0'), 0, 1, 0 },
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.what);
        CStream s = StreamOf(m_folder, c.bytes);
        s.stream->Seek(c.from);
        EXPECT_EQ(FindGxfLeader(*s.stream, kGxfLeaderWindow), c.found);
        // The position is checked on success alone; the zero in the other rows is a filler.
        if (c.found == 0) {
            EXPECT_EQ(s.stream->GetPosition(), c.after);
        }
    }
    // A stream that fails is "not found": a growing clip aborted meanwhile.
    CStream s = StreamOf(m_folder, "abc");
    s.stream->SetGrowing(TRUE);
    s.stream->Abort();
    EXPECT_EQ(FindGxfLeader(*s.stream, kGxfLeaderWindow), 1);
}

// Lengths from the file: 32 bytes is an empty payload; below 32 and above
// the cap are refused before anything is asked of the buffer.
TEST_F(GxfPacketTest, PacketLengthsOutsideTheRangeAreRefused)
{
    // Used as the whole body, it makes a packet of 16 + 16 = 32 bytes with no payload.
    const std::string preamble(16, '\x0B');
    struct CCase {
        const char* what;
        std::string body;
        // 64 bits wide, so that 0xFFFFFFFF stays a length of its own; in 32 bits it would equal
        // the -1 that asks for the true length.
        int64_t declared;
        HRESULT expected;
    } const cases[] = {
        { "exactly 32 bytes", preamble, -1, S_OK },
        { "31 bytes", preamble, 31, SL_E_MEDIA_PACKET_SHORT },
        { "just over the cap", preamble, int64_t { kGxfMaxMediaPacket } + 1, SL_E_MEDIA_PACKET_SHORT },
        { "4 GiB", preamble, 0xFFFFFFFF, SL_E_MEDIA_PACKET_SHORT },
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.what);
        CStream s;
        const GxfPacketInfo info = OnePacket(s, c.body, c.declared);
        CComPtr<IGxfMediaPacket> held;
        EXPECT_EQ(Read(*s.stream, info, held), c.expected);
        if (c.expected == S_OK) {
            ASSERT_TRUE(held);
            EXPECT_EQ(GxfMediaPacketOf(held)->GetPayloadLength(), 0u);
            EXPECT_EQ(GxfMediaPacketOf(held)->buffer->GetSize(), 0u);
            Return(held);
        } else {
            // A refusal leaves the caller's pointer empty, and the count below shows that it costs
            // the pool nothing.
            EXPECT_FALSE(held);
        }
        EXPECT_EQ(m_parser.m_freePackets.size(), CGxfParserLight::kPacketCount);
    }
    // The cap itself is a packet.
    CStream s;
    // 16 header bytes, 16 of preamble and the cap less 32 of payload add up to exactly the cap.
    const GxfPacketInfo info = OnePacket(s, preamble + std::string(kGxfMaxMediaPacket - 32, 'p'));
    CComPtr<IGxfMediaPacket> held;
    EXPECT_EQ(Read(*s.stream, info, held), S_OK);
    EXPECT_EQ(GxfMediaPacketOf(held)->GetPayloadLength(), kGxfMaxMediaPacket - 32);
    Return(held);
}

// A clip that ends inside a media packet (a recording still growing on
// the server) ends after the last whole one; nothing half read is handed
// out and the packet is back in the pool.
TEST_F(GxfPacketTest, AClipCutInsideItsLastPacketEndsBeforeIt)
{
    const std::filesystem::path clip
        = MakeGxfTestMedia(m_folder.Path(), "clip.gxf", { TestClipVideo::Mpeg2Intra, true, 3, 1, "" });
    const std::string bytes = ReadWholeFile(clip);
    const std::vector<ExpectedPacket> packets = PacketsOf(bytes);
    // The clip's final packet is the end of stream, so the one before it is the last that carries
    // media.
    const ExpectedPacket& last = packets[packets.size() - 2]; // before the end of stream
    ASSERT_EQ(last.type, kGxfPacketMedia);
    int media = 0;
    for (const ExpectedPacket& packet : packets)
        media += packet.type == kGxfPacketMedia ? 1 : 0;
    // Three places to cut: 8 bytes into the preamble, 100 bytes into the payload, and one byte
    // before the packet's end.
    for (const uint64_t cut : { last.start + 16 + 8, last.start + 32 + 100, last.start + last.length - 1 }) {
        SCOPED_TRACE(cut);
        CStream s = StreamOf(m_folder, bytes.substr(0, cut), "cut.gxf");
        int whole = 0;
        // Starts as S_OK, so the check after the loop also fails if the cut packet was never
        // reached.
        HRESULT hr = S_OK;
        while (FindGxfLeader(*s.stream, kGxfLeaderWindow) == 0) {
            const GxfPacketInfo info = ReadGxfPacketHeader(*s.stream);
            if (info.type != kGxfPacketMedia) {
                s.stream->Skip(info.length - 16);
                continue;
            }
            CComPtr<IGxfMediaPacket> held;
            hr = Read(*s.stream, info, held);
            if (hr != S_OK) {
                EXPECT_FALSE(held);
                EXPECT_EQ(info.start, last.start);
                break;
            }
            ++whole;
            Return(held);
        }
        // S_FALSE means that the data ran out, which is kept apart from SL_E_MEDIA_PACKET_READ for
        // a stream that fails.
        EXPECT_EQ(hr, S_FALSE);
        EXPECT_EQ(whole, media - 1);
        EXPECT_EQ(m_parser.m_freePackets.size(), CGxfParserLight::kPacketCount);
    }
}

// Goes from a failed read, which must give its packet back, to a pool with nothing left, and then
// to the order in which packets return.
TEST_F(GxfPacketTest, StreamErrorsAndAnEmptyPool)
{
    CStream s;
    GxfPacketInfo info = OnePacket(s, std::string(16, '\x0A') + "data");
    s.stream->SetGrowing(TRUE);
    // The abort comes after the header was read, so the failure falls into the media packet's own
    // read.
    s.stream->Abort();
    CComPtr<IGxfMediaPacket> held;
    EXPECT_EQ(Read(*s.stream, info, held), SL_E_MEDIA_PACKET_READ);
    EXPECT_EQ(m_parser.m_freePackets.size(), CGxfParserLight::kPacketCount);
    EXPECT_EQ(m_parser.ReadMediaPacket(*s.stream, info, nullptr), E_POINTER);

    // With every packet held the pump has nothing to read into.
    std::vector<CComPtr<IGxfMediaPacket>> all;
    for (size_t i = 0; i < CGxfParserLight::kPacketCount; ++i) {
        // Each round writes the file anew and opens a new stream, which also replaces the aborted
        // one from above.
        info = OnePacket(s, std::string(16, '\x0A') + "data");
        all.emplace_back();
        ASSERT_EQ(Read(*s.stream, info, all.back()), S_OK);
    }
    info = OnePacket(s, std::string(16, '\x0A') + "data");
    // The pointer is still empty from the failed read above, so it can be passed again.
    EXPECT_EQ(Read(*s.stream, info, held), SL_E_NO_FREE_BUFFER);
    // Returns go to the back of the queue, the pump takes from the front.
    IGxfMediaPacket* first = all[0];
    IGxfMediaPacket* second = all[1];
    for (CComPtr<IGxfMediaPacket>& packet : all)
        Return(packet);
    // The pool was empty before the returns, so its order is simply the order in which they were
    // made.
    EXPECT_EQ(m_parser.m_freePackets.front().p, first);
    EXPECT_EQ(m_parser.m_freePackets[1].p, second);
    EXPECT_EQ(m_parser.m_allPackets.size(), CGxfParserLight::kPacketCount);
}

// The field information's first and end samples place the valid bytes of
// an audio packet; only audio has them.
TEST_F(GxfPacketTest, SampleRangesOfAudioPackets)
{
    // Lead is first times the unit size, and trail is the payload less end times the unit size.
    // For 16-bit from 2 to 1500 in 3200 bytes that gives 2 * 2 = 4 and 3200 - 3000 = 200.
    struct CCase {
        const char* what;
        uint8_t type;
        uint16_t first;
        uint16_t end;
        size_t payload;
        DWORD lead;
        DWORD trail;
    } const cases[] = {
        { "24-bit, the whole field", kPcm24, 0, 1600, 4800, 0, 0 },
        { "24-bit, from sample 16", kPcm24, 16, 1600, 4800, 48, 0 },
        { "16-bit, both ends", kPcm16, 2, 1500, 3200, 4, 200 },
        { "AC-3 counts in 16-bit words", kAc3, 0, 384, 768, 0, 0 },
        { "video ignores the field information", kMpeg2_525, 16, 100, 4800, 0, 0 },
        { "DV the same", kDv25_625, 1, 1, 960, 0, 0 },
        { "time code is no audio", kTimecode525, 1, 1, 8, 0, 0 },
        // Damaged counts stay inside the payload.
        { "end beyond the payload", kPcm24, 0, 2000, 4800, 0, 0 },
        { "first beyond the payload", kPcm16, 4000, 4001, 3200, 3200, 0 },
        { "end before first", kPcm16, 100, 50, 3200, 200, 3000 },
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.what);
        MediaPacket written;
        written.mediaType = c.type;
        SetSampleRange(written, c.first, c.end);
        for (size_t i = 0; i < c.payload; ++i)
            written.payload += static_cast<char>(i);
        CStream s = StreamOf(m_folder, MediaPacketBytes(written));
        ASSERT_EQ(FindGxfLeader(*s.stream, kGxfLeaderWindow), 0);
        const GxfPacketInfo info = ReadGxfPacketHeader(*s.stream);
        CComPtr<IGxfMediaPacket> held;
        ASSERT_EQ(Read(*s.stream, info, held), S_OK);
        const CGxfMediaPacket& packet = *GxfMediaPacketOf(held);
        const GxfSampleRange range = packet.GetSampleRange();
        EXPECT_EQ(range.lead, c.lead);
        EXPECT_EQ(range.trail, c.trail);
        // The payload pointer moves past the lead, while the buffer itself keeps all the bytes of
        // the file.
        EXPECT_EQ(packet.GetPayload(), packet.buffer->GetData() + c.lead);
        EXPECT_EQ(packet.GetPayloadLength(), c.payload - c.lead - c.trail);
        Return(held);
    }
}

TEST_F(GxfPacketTest, KindAndUnitSizeOfEachMediaType)
{
    const std::vector<std::pair<std::vector<BYTE>, std::pair<GxfPacketKind, DWORD>>> table {
        { { 3, 4, 11, 12, 13, 14, 15, 16, 20 }, { GxfPacketKindVideo, 1 } },
        { { 9 }, { GxfPacketKindAudio, 3 } },
        { { 10, 17, 18 }, { GxfPacketKindAudio, 2 } },
        { { 7, 8, 24 }, { GxfPacketKindTimecode, 8 } },
        { { 0, 1, 2, 5, 6, 19, 21, 22, 23, 25, 0xFF }, { GxfPacketKindOther, 1 } },
    };
    CComPtr<IGxfMediaPacket> held;
    // The packet is made without the pool; until a media type is applied it counts as other, with
    // a unit of 1.
    ASSERT_EQ(CreateGxfMediaPacket(&held), S_OK);
    CGxfMediaPacket& packet = *GxfMediaPacketOf(held);
    EXPECT_EQ(packet.kind, GxfPacketKindOther);
    EXPECT_EQ(packet.unitSize, 1u);
    for (const auto& [types, expected] : table) {
        for (const BYTE type : types) {
            SCOPED_TRACE(static_cast<int>(type));
            // One packet goes through all the types, so both fields must be written each time: the
            // last group follows time code and has to bring the unit size from 8 back to 1.
            packet.mediaType = type;
            packet.SetKindFromMediaType();
            EXPECT_EQ(packet.kind, expected.first);
            EXPECT_EQ(packet.unitSize, expected.second);
        }
    }
}

TEST_F(GxfPacketTest, BothInterfaceIdsGiveThePacket)
{
    const LONG objectsBefore = GetVekCoreObjectCount();
    // A bare pointer, because the test counts references by hand and a smart pointer would add its
    // own.
    IGxfMediaPacket* raw = nullptr;
    ASSERT_EQ(CreateGxfMediaPacket(&raw), S_OK);
    EXPECT_EQ(CreateGxfMediaPacket(nullptr), E_INVALIDARG);
    ASSERT_EQ(CreateVekCoreBuffer(__FILE__, __LINE__, GxfMediaPacketOf(raw)->buffer.ReceiveVoid()), S_OK);
    // The count rises by one for two objects made, so it is the buffer that it follows; its fall
    // at the end shows that the packet released the buffer.
    EXPECT_EQ(GetVekCoreObjectCount(), objectsBefore + 1);

    void* byId = nullptr;
    void* byAlias = nullptr;
    void* unknown = nullptr;
    void* back = nullptr;
    ASSERT_EQ(raw->QueryInterface(IID_IGxfMediaPacket, &byId), S_OK);
    ASSERT_EQ(raw->QueryInterface(IID_IGxfMediaPacketAlias, &byAlias), S_OK);
    EXPECT_EQ(byId, raw);
    EXPECT_EQ(byAlias, raw);
    // IUnknown is the packet's own inner unknown, which leads back to it.
    ASSERT_EQ(raw->QueryInterface(IID_IUnknown, &unknown), S_OK);
    EXPECT_NE(unknown, static_cast<void*>(raw));
    ASSERT_EQ(static_cast<IUnknown*>(unknown)->QueryInterface(IID_IGxfMediaPacket, &back), S_OK);
    EXPECT_EQ(back, raw);

    // Starts as something other than null, so the check below shows that a refused query clears
    // the caller's pointer.
    void* other = &back;
    EXPECT_EQ(raw->QueryInterface(IID_IVekCoreBuffer, &other),
        E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(raw->QueryInterface(IID_IGxfMediaPacket, nullptr), E_INVALIDARG);

    // Five references now: made, two ids, the inner unknown, and back.
    EXPECT_EQ(raw->AddRef(), 6u);
    // Six references less four leaves two. The inner unknown shares the same count, so its release
    // reports 1, and the packet's last one 0.
    for (int i = 0; i < 4; ++i)
        raw->Release();
    EXPECT_EQ(static_cast<IUnknown*>(unknown)->Release(), 1u);
    EXPECT_EQ(GetVekCoreObjectCount(), objectsBefore + 1);
    // The last release frees the packet, and the packet its buffer.
    EXPECT_EQ(raw->Release(), 0u);
    EXPECT_EQ(GetVekCoreObjectCount(), objectsBefore);
}

// Each byte holds a digit in its low half and a user-bits digit in its high half. The units byte
// comes before the tens byte, and frames come first, so they end up in the lowest byte of the
// result.
TEST(GxfTimecode, ConvertsTheEightDigitsAndUserBits)
{
    struct CCase {
        BYTE bytes[8];
        DWORD bcd;
        DWORD userBits;
    } const cases[] = {
        // 10:20:30:15, drop frame, a user-bits nibble 1 in the second byte.
        { { 0x05, 0x15, 0x00, 0x03, 0x00, 0x02, 0x00, 0x01 }, 0x10203055, 0x10000000 },
        { { 0x15, 0x25, 0x30, 0x43, 0x50, 0x62, 0x70, 0x81 }, 0x10203055, 0x21436587 },
        // Colour frame and bit 3 of the seconds tens.
        { { 0x09, 0x0A, 0x09, 0x0D, 0x09, 0x05, 0x03, 0x02 }, 0x23595929 | 0x80 | 0x8000, 0 },
        // Digits beyond their range are reduced, never spill into flags.
        { { 0x0F, 0x03, 0x0F, 0x07, 0x0F, 0x07, 0x0F, 0x03 }, 0x05050505, 0 },
    };
    for (const CCase& c : cases) {
        DWORD bcd = 0, userBits = 0;
        ConvertGxfTimecode(c.bytes, &bcd, &userBits);
        EXPECT_EQ(bcd, c.bcd) << std::hex << bcd;
        EXPECT_EQ(userBits, c.userBits) << std::hex << userBits;
    }
}

} // namespace
