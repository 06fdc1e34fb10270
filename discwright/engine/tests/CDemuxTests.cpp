// The demultiplexer and its queue output on streams ffmpeg makes: what
// reaches the queues, joined, is ffmpeg's own copy of each stream.

#include "discwright/engine/CDemux.h"

#include "makerlibs/flowkit/tests/FlowkitTestSupport.h"
#include "makerlibs/trimwell/Trimwell.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/TestMedia.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// What a queue gave up: the units' bytes joined, how many units there were, and how many carried a
// presentation time.
struct CTaken {
    std::string bytes;
    size_t units { 0 };
    size_t stamped { 0 };
};

// Everything the queue holds, up to its end mark.
CTaken Drain(CDvdDataUnitQueue& queue)
{
    CTaken taken;
    for (;;) {
        // Reset on each round, so a TryGet that delivers nothing leaves null and ends the loop.
        CDvdDataUnit* unit = nullptr;
        queue.TryGet(unit);
        if (unit == nullptr)
            break;
        // Appended by length, because stream data contains zero bytes.
        taken.bytes.append(reinterpret_cast<const char*>(unit->GetData()), unit->GetLength());
        ++taken.units;
        if (unit->GetPts() != DVD_NO_TIME_STAMP)
            ++taken.stamped;
        // The reader owns each unit it takes and lets it go after its last use.
        unit->Release();
    }
    // Null from TryGet could also mean a queue that is empty for now; this check tells the two
    // apart, so the demultiplexer must be closed before draining.
    EXPECT_TRUE(queue.IsEnded());
    return taken;
}

// Cuts the stream without regard to packet borders, and the last piece is the remainder: 4000
// bytes in chunks of 1500 go in as 1500, 1500 and 1000.
void FeedAll(CDemux& demux, const std::string& bytes, size_t chunk)
{
    for (size_t at = 0; at < bytes.size(); at += chunk) {
        const size_t length = std::min(chunk, bytes.size() - at);
        ASSERT_TRUE(demux.Feed(reinterpret_cast<const BYTE*>(bytes.data()) + at, static_cast<DWORD>(length)));
    }
}

class DemuxTest : public ::testing::Test {
protected:
    // Registered before any Open, as a run with the elementary pass expects to get a Trimwell
    // handle.
    void SetUp() override { RegisterTrimwellModule(); }

    CTempDir m_folder;
};

} // namespace

TEST_F(DemuxTest, QueuedUnitsJoinIntoTheElementaryStreamsWithOrWithoutTheElementaryPass)
{
    TestMediaOptions options = NtscDvdMedia();
    options.closedGop = false;
    const fs::path media = MakeTestMedia(m_folder.Path(), "source.mpg", options);
    const std::string bytes = ReadWholeFile(media);
    const std::string video = ExtractStream(m_folder.Path(), media, "0:v:0", "mpeg2video");
    const std::string audio = ExtractStream(m_folder.Path(), media, "0:a:0", "mp2");
    // A separate parse of the whole file supplies the packet counts expected when the elementary
    // pass is off.
    const std::vector<CCollectedPacket> packets = DemuxAll(MPEG_STREAM_PROGRAM, bytes);
    const auto packetsOf = [&](BYTE id) {
        return static_cast<size_t>(std::count_if(packets.begin(), packets.end(), [&](const auto& p) { return p.streamId == id; }));
    };

    // The ids are those of the first video stream, 0xE0, and the first MPEG audio stream, 0xC0, in
    // a program stream.
    MpegVideoInfo videoInfo;
    videoInfo.streamId = 0xE0;
    MpegAudioInfo audioInfo;
    audioInfo.format = AUDIO_MPEG;
    audioInfo.streamId = 0xC0;
    struct Case {
        DWORD elementary;
        size_t videoUnits;
        size_t audioUnits;
    };
    // Through Trimwell one unit is one picture or one 576-byte audio frame;
    // without it one unit is one PES packet.
    for (const Case& c : { Case { 1, static_cast<size_t>(options.frames), audio.size() / 576 },
             Case { 0, packetsOf(0xE0), packetsOf(0xC0) } }) {
        SCOPED_TRACE("elementary " + std::to_string(c.elementary));
        // Declared in this order because the outputs point to the queues and the demultiplexer to
        // the outputs; destruction runs backwards, so nothing outlives what it points to.
        CDvdDataUnitQueue videoQueue;
        CDvdDataUnitQueue audioQueue;
        CDvdQueueDemuxOutput videoOutput(&videoQueue);
        CDvdQueueDemuxOutput audioOutput(&audioQueue);
        CDemux demux;
        ASSERT_TRUE(demux.Open(c.elementary, &videoInfo, &audioInfo));
        EXPECT_EQ(demux.m_hTrimwell != nullptr, c.elementary != 0);
        // Outputs go in after Open, which empties the map.
        demux.m_outputs[videoInfo.streamId] = &videoOutput;
        demux.m_outputs[audioInfo.streamId] = &audioOutput;
        FeedAll(demux, bytes, 1500);
        // Drain needs the end mark that Close sets, so this must come first.
        demux.Close(FALSE);

        const CTaken videoTaken = Drain(videoQueue);
        const CTaken audioTaken = Drain(audioQueue);
        // A plain comparison inside EXPECT_TRUE keeps a failure from printing whole streams.
        EXPECT_TRUE(videoTaken.bytes == video);
        EXPECT_TRUE(audioTaken.bytes == audio);
        EXPECT_EQ(videoTaken.units, c.videoUnits);
        EXPECT_EQ(audioTaken.units, c.audioUnits);
        // Not every unit need carry a time, so one is enough here.
        EXPECT_GT(videoTaken.stamped, 0u);
        if (c.elementary != 0) {
            EXPECT_EQ(audioTaken.stamped, audioTaken.units); // every frame has its time
        }
    }
}

TEST_F(DemuxTest, Ac3GoesByItsSubStreamIdAndSkipsTheElementaryPass)
{
    TestMediaOptions options = NtscDvdMedia();
    options.audio = TestAudio::Ac3;
    const fs::path media = MakeTestMedia(m_folder.Path(), "ac3.mpg", options);
    const std::string ac3 = ExtractStream(m_folder.Path(), media, "0:a:0", "ac3");
    const std::string video = ExtractStream(m_folder.Path(), media, "0:v:0", "mpeg2video");

    MpegVideoInfo videoInfo;
    videoInfo.streamId = 0xE0;
    MpegAudioInfo audioInfo;
    audioInfo.format = AUDIO_AC3;
    // AC-3 travels in private stream 1, 0xBD, which can hold several tracks; the sub-stream id
    // 0x80 picks the track.
    audioInfo.streamId = 0xBD;
    audioInfo.subStreamId = 0x80;
    CDvdDataUnitQueue videoQueue;
    CDvdDataUnitQueue audioQueue;
    CDvdQueueDemuxOutput videoOutput(&videoQueue);
    CDvdQueueDemuxOutput audioOutput(&audioQueue);
    CDemux demux;
    ASSERT_TRUE(demux.Open(1, &videoInfo, &audioInfo));
    // The elementary pass was asked for with 1, yet AC-3 audio leaves it off for the whole run,
    // video included.
    EXPECT_EQ(demux.m_hTrimwell, nullptr);
    demux.m_outputs[0xE0] = &videoOutput;
    // Keyed by the sub-stream id, not by 0xBD.
    demux.m_outputs[0x80] = &audioOutput;
    FeedAll(demux, ReadWholeFile(media), 2048);
    demux.Close(FALSE);
    EXPECT_TRUE(Drain(audioQueue).bytes == ac3);
    EXPECT_TRUE(Drain(videoQueue).bytes == video);
}

TEST_F(DemuxTest, CloseMarksTheQueuesAndWakesAWaitingConsumer)
{
    MpegVideoInfo videoInfo;
    MpegAudioInfo audioInfo;
    CDvdDataUnitQueue first;
    CDvdQueueDemuxOutput firstOutput(&first);
    CDemux demux;
    ASSERT_TRUE(demux.Open(1, &videoInfo, &audioInfo));
    demux.m_outputs[0xE0] = &firstOutput;
    // A second run ends the first run's outputs.
    ASSERT_TRUE(demux.Open(1, &videoInfo, &audioInfo));
    EXPECT_TRUE(first.IsEnded());
    EXPECT_TRUE(demux.m_outputs.empty());

    CDvdDataUnitQueue waited;
    CDvdQueueDemuxOutput waitedOutput(&waited);
    // Registered anew, since the second Open dropped the earlier outputs.
    demux.m_outputs[0xE0] = &waitedOutput;
    // The async policy forces a real thread; a deferred call would report neither timeout nor
    // ready.
    auto consumer = std::async(std::launch::async, [&] {
        CDvdDataUnit* unit = nullptr;
        waited.Get(unit);
        return unit;
    });
    // Still waiting after 100 ms: Get blocks on a queue that is empty but not ended.
    EXPECT_EQ(consumer.wait_for(100ms), std::future_status::timeout);
    demux.Close(TRUE);
    // Get on the future would block if the consumer never woke, so it is called after this bounded
    // wait has succeeded.
    ASSERT_EQ(consumer.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(consumer.get(), nullptr);
}

TEST_F(DemuxTest, QueueOutputTakesOnlyDataAndCopiesIt)
{
    CDvdDataUnitQueue queue;
    CDvdQueueDemuxOutput output(&queue);
    // Null data is accepted without an error even with a length of 10, and queues nothing, as the
    // last check shows.
    EXPECT_TRUE(output.OnData(nullptr, 10, 1, 2));
    // With no queue bound, data, end and abort must all pass without effect.
    CDvdQueueDemuxOutput unbound;
    const BYTE bytes[] = { 1, 2, 3 };
    EXPECT_TRUE(unbound.OnData(bytes, 3, 1, 2));
    unbound.OnEnd();
    unbound.OnAbort();

    BYTE changing[] = { 7, 8, 9 };
    EXPECT_TRUE(output.OnData(changing, 3, 900, 600));
    // The caller may reuse its buffer after OnData; the unit must still hold 7, 8, 9, written
    // below in octal as \7\10\11.
    changing[0] = 0;
    output.OnEnd();
    CDvdDataUnit* unit = nullptr;
    queue.Get(unit);
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(unit->GetData()), unit->GetLength()), std::string("\7\10\11"));
    EXPECT_EQ(unit->GetPts(), 900);
    EXPECT_EQ(unit->GetDts(), 600);
    // Set replaces both contents and times: the length drops from 3 to 2 and the 900 is gone.
    unit->Set(bytes, 2, DVD_NO_TIME_STAMP, DVD_NO_TIME_STAMP);
    EXPECT_EQ(unit->GetLength(), 2u);
    EXPECT_EQ(unit->GetPts(), DVD_NO_TIME_STAMP);
    EXPECT_TRUE(unit->Release());
    // The first unit taken was the 7, 8, 9 one and the next Get gives null, so the end mark
    // follows directly.
    CDvdDataUnit* after = nullptr;
    queue.Get(after);
    EXPECT_EQ(after, nullptr); // nothing for the null data
}
