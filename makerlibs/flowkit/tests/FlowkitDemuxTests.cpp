// The demultiplexer's packets: audio payloads, pieces of any size, resets,
// PID filters, and the module's entries.

#include "makerlibs/flowkit/tests/FlowkitTestSupport.h"

#include "platform/kernel/Modules.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/TestMedia.h"

#include <gtest/gtest.h>

namespace {

// Private stream 1 comes without its sub-stream header: the bare AC-3
// frames, as ffmpeg copies them out.
TEST(FlowkitDemuxTest, AudioPayloadsAreTheBareElementaryStreams)
{
    CTempDir folder;
    struct CCase {
        TestAudio audio;
        BYTE streamId;
        BYTE subStreamId;
        const char* format;
    };
    for (const CCase& c : { CCase { TestAudio::Ac3, 0xBD, 0x80, "ac3" }, CCase { TestAudio::MpegLayer2, 0xC0, 0, "mp2" } }) {
        TestMediaOptions options = PalDvdMedia();
        options.audio = c.audio;
        const auto media = MakeTestMedia(folder.Path(), std::string("audio.") + c.format + ".mpg", options);
        const auto packets = DemuxAll(MPEG_STREAM_PROGRAM, ReadWholeFile(media));
        EXPECT_EQ(Payloads(packets, c.streamId, c.subStreamId), ExtractStream(folder.Path(), media, "0:a:0", c.format))
            << c.format;
        for (const CCollectedPacket& packet : packets) {
            if (packet.streamId == 0xBD) {
                EXPECT_EQ(packet.subStreamId, c.subStreamId);
            }
        }
    }
}

// LPCM loses its seven header bytes: what is left are the big-endian
// samples, as ffmpeg decodes them.
TEST(FlowkitDemuxTest, LpcmPayloadsHoldOnlySamples)
{
    CTempDir folder;
    TestMediaOptions options = NtscDvdMedia();
    options.audio = TestAudio::Lpcm;
    const auto media = MakeTestMedia(folder.Path(), "lpcm.mpg", options);
    const auto packets = DemuxAll(MPEG_STREAM_PROGRAM, ReadWholeFile(media));
    const auto decoded = folder.Path() / "lpcm.raw";
    RunTestProgram({ "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-i", media.string(), "-map",
                       "0:a:0", "-c:a", "pcm_s16be", "-f", "s16be", decoded.string() },
        folder.Path() / "ffmpeg-decode.log");
    EXPECT_EQ(Payloads(packets, 0xBD, 0xA0), ReadWholeFile(decoded));
}

// However the input is cut, the same packets come out.
TEST(FlowkitDemuxTest, PiecesOfAnySizeGiveTheSamePackets)
{
    CTempDir folder;
    TestMediaOptions dvd = NtscDvdMedia();
    dvd.frames = 13;
    TestMediaOptions transport = dvd;
    transport.container = TestContainer::Transport;
    struct CCase {
        TestMediaOptions options;
        MpegStreamType type;
        const char* name;
    };
    for (const CCase& c : { CCase { dvd, MPEG_STREAM_PROGRAM, "pieces.mpg" },
             CCase { transport, MPEG_STREAM_TRANSPORT, "pieces.ts" } }) {
        const std::string bytes = ReadWholeFile(MakeTestMedia(folder.Path(), c.name, c.options));
        const auto whole = DemuxAll(c.type, bytes, { bytes.size() });
        ASSERT_FALSE(whole.empty());
        for (const size_t chunk : { 1, 7, 188, 2047, 65536 }) {
            const auto pieces = DemuxAll(c.type, bytes, { chunk });
            if (c.type == MPEG_STREAM_PROGRAM) {
                EXPECT_EQ(pieces, whole) << c.name << " in pieces of " << chunk;
            } else {
                // Unbounded video PES come out per call: compare the streams.
                EXPECT_EQ(Payloads(pieces, 0xE0), Payloads(whole, 0xE0)) << chunk;
                EXPECT_EQ(Payloads(pieces, 0xC0), Payloads(whole, 0xC0)) << chunk;
            }
        }
    }
}

struct CResetCollector {
    std::vector<CCollectedPacket> packets;
    static void Callback(void*, const MpegDemuxPacket* packet)
    {
        static_cast<CResetCollector*>(packet->user)->packets.push_back(CCollectedPacket { packet->timeStamp,
            packet->secondTime, packet->streamId, packet->subStreamId,
            std::string(reinterpret_cast<const char*>(packet->data), packet->length) });
    }
};

// After a reset a run that starts at a seek offset sees no leftover of the
// packet cut short before it.
TEST(FlowkitDemuxTest, ResetForgetsAHalfPacket)
{
    CTempDir folder;
    TestMediaOptions options = NtscDvdMedia();
    CMemoryStream stream { ReadWholeFile(MakeTestMedia(folder.Path(), "reset.mpg", options)) };
    CParsedStream parsed(stream);
    MpegSeekRecord record;
    ASSERT_TRUE(parsed.Seek(20, record));
    ASSERT_GT(record.demuxOffset, 0u);

    const HANDLE demux = MpsCreateDemux(MPEG_STREAM_PROGRAM, &CResetCollector::Callback);
    CResetCollector collector;
    const auto* bytes = reinterpret_cast<const BYTE*>(stream.bytes.data());
    MpsDemux(demux, bytes, 2048 * 3 + 100, &collector); // ends inside a packet
    EXPECT_TRUE(MpsResetDemux(demux));
    collector.packets.clear();
    const size_t rest = stream.bytes.size() - record.demuxOffset;
    MpsDemux(demux, bytes + record.demuxOffset, static_cast<DWORD>(rest), &collector);
    MpsCloseDemux(demux);

    const auto expected = DemuxAll(MPEG_STREAM_PROGRAM, stream.bytes.substr(record.demuxOffset));
    EXPECT_EQ(collector.packets, expected);
    // The run begins with the GOP's sequence header.
    const std::string video = Payloads(collector.packets, 0xE0);
    EXPECT_NE(video.find(parsed.sequenceHeader.substr(0, 12)), std::string::npos);
}

TEST(FlowkitDemuxTest, TransportPidsChooseTheStreams)
{
    CTempDir folder;
    TestMediaOptions options = NtscDvdMedia();
    options.container = TestContainer::Transport;
    options.frames = 13;
    CMemoryStream stream { ReadWholeFile(MakeTestMedia(folder.Path(), "pids.ts", options)) };
    CParsedStream parsed(stream);
    ASSERT_TRUE(parsed.hasVideo && parsed.hasAudio);
    const WORD videoPid = parsed.video.videoPid;
    const WORD audioPid = parsed.audio.audioPid;

    const auto both = DemuxAll(MPEG_STREAM_TRANSPORT, stream.bytes, { 4096, videoPid, audioPid });
    EXPECT_FALSE(Payloads(both, 0xE0).empty());
    EXPECT_FALSE(Payloads(both, 0xC0).empty());
    // A PID set to another stream: its kind goes quiet; the other kind stays
    // with the PMT's streams.
    const auto noAudio = DemuxAll(MPEG_STREAM_TRANSPORT, stream.bytes, { 4096, 0, 0x1FFE });
    EXPECT_TRUE(Payloads(noAudio, 0xC0).empty());
    EXPECT_EQ(Payloads(noAudio, 0xE0), Payloads(both, 0xE0));
    // With the PIDs set, a run started mid-stream needs no PAT or PMT.
    MpegSeekRecord record;
    ASSERT_TRUE(parsed.Seek(12, record));
    const auto tail = DemuxAll(MPEG_STREAM_TRANSPORT, stream.bytes.substr(record.demuxOffset), { 4096, videoPid, audioPid });
    const std::string video = Payloads(both, 0xE0);
    EXPECT_EQ(Payloads(tail, 0xE0), video.substr(video.size() - Payloads(tail, 0xE0).size()));
    EXPECT_EQ(Payloads(tail, 0xE0).substr(0, 4), std::string("\0\0\1\xB3", 4));
}

TEST(FlowkitModuleTest, ExportsItsEntriesByNameFromTheProgramFolder)
{
    RegisterFlowkitModule();
    const HMODULE module = LoadLibraryW(u"Flowkit.dll");
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(GetProcAddress(module, "MpsCreateParserHandle"), EntryAddress(&MpsCreateParserHandle));
    EXPECT_EQ(GetProcAddress(module, "MpsParseStream"), EntryAddress(&MpsParseStream));
    EXPECT_EQ(GetProcAddress(module, "MpsSeek"), EntryAddress(&MpsSeek));
    EXPECT_EQ(GetProcAddress(module, "MpsDemux"), EntryAddress(&MpsDemux));
    EXPECT_EQ(GetProcAddress(module, "MpsCloseDemux"), EntryAddress(&MpsCloseDemux));
    EXPECT_EQ(GetProcAddress(module, "MpsGetVideoSequenceHeader"), EntryAddress(&MpsGetVideoSequenceHeader));
    EXPECT_EQ(GetProcAddress(module, "MpsNoSuchEntry"), nullptr);
    FreeLibrary(module);
}

} // namespace
