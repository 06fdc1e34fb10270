// Trimwell against streams ffmpeg makes: the elementary pass checked
// against ffmpeg's own copy of each stream, the GOP editor by decoding what
// it wrote and comparing the pictures with the source's.

#include "makerlibs/trimwell/Trimwell.h"

#include "makerlibs/flowkit/tests/FlowkitTestSupport.h"
#include "platform/kernel/Modules.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/TestMedia.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A full-size luma plane and two chroma planes of a quarter its size: 345600 + 2 * 86400 = 518400
// bytes.
constexpr size_t kPictureBytes = 720 * 480 * 3 / 2; // yuv420p

struct CUnit {
    std::string data;
    LONGLONG pts { 0 };
    LONGLONG dts { 0 };
};

// Travels as the user value through both libraries, so it carries the Trimwell handle for
// ForwardPacket as well as the lists the unit callbacks fill.
struct CUnits {
    std::vector<CUnit> video;
    std::vector<CUnit> audio;
    HANDLE trimwell { INVALID_HANDLE_VALUE };
};

// Copies the bytes, so that the units can still be compared once the whole stream has gone
// through.
BOOL TakeUnit(std::vector<CUnit>& into, const BYTE* data, DWORD length, LONGLONG pts, LONGLONG dts)
{
    into.push_back({ std::string(reinterpret_cast<const char*>(data), length), pts, dts });
    return TRUE;
}

BOOL VideoUnit(const BYTE* data, DWORD length, LONGLONG pts, LONGLONG dts, void* user)
{
    return TakeUnit(static_cast<CUnits*>(user)->video, data, length, pts, dts);
}

BOOL AudioUnit(const BYTE* data, DWORD length, LONGLONG pts, LONGLONG dts, void* user)
{
    return TakeUnit(static_cast<CUnits*>(user)->audio, data, length, pts, dts);
}

// Flowkit's callback: the handle to feed comes from the packet's user value, the same pointer that
// the unit callbacks get later.
void ForwardPacket(void*, const MpegDemuxPacket* packet)
{
    MpegDemux(static_cast<CUnits*>(packet->user)->trimwell, packet);
}

// The stream through Flowkit's demultiplexer (in pieces of `chunk` bytes)
// and Trimwell's pass with `elementary`.
CUnits SplitStream(const std::string& bytes, DWORD elementary, size_t chunk)
{
    CUnits units;
    units.trimwell = MpegDemuxOpen(elementary);
    EXPECT_NE(units.trimwell, INVALID_HANDLE_VALUE);
    MpegVideoInfo video;
    video.streamId = 0xE0;
    MpegAudioInfo audio;
    audio.streamId = 0xC0;
    EXPECT_TRUE(MpegDemuxSetVideoInfo(units.trimwell, &video, VideoUnit));
    EXPECT_TRUE(MpegDemuxSetAudioInfo(units.trimwell, &audio, AudioUnit));
    HANDLE flowkit = MpsCreateDemux(MPEG_STREAM_PROGRAM, ForwardPacket);
    // The last piece is shorter when the chunk size does not divide the stream. The address of the
    // local `units` is the user value, so it has to stay valid until the flush below is done.
    for (size_t at = 0; at < bytes.size(); at += chunk) {
        const size_t length = std::min(chunk, bytes.size() - at);
        MpsDemux(flowkit, reinterpret_cast<const BYTE*>(bytes.data()) + at, static_cast<DWORD>(length), &units);
    }
    MpsCloseDemux(flowkit);
    // The splitter cannot know that the last picture is complete until it is told that no more
    // follows; without the flush that picture would be missing.
    EXPECT_TRUE(MpegDemuxFlush(units.trimwell, &units));
    MpegDemuxClose(units.trimwell);
    return units;
}

std::string Joined(const std::vector<CUnit>& units)
{
    std::string all;
    for (const CUnit& unit : units)
        all += unit.data;
    return all;
}

size_t Count(const std::string& data, const std::string& what)
{
    // The search goes on one byte after each match, so overlapping matches count too.
    size_t count = 0;
    for (size_t at = data.find(what); at != std::string::npos; at = data.find(what, at + 1))
        ++count;
    return count;
}

// The length is given because the literal begins with a zero byte; without it the string would
// come out empty and match everywhere.
const std::string kPictureStart("\0\0\1\0", 4);

} // namespace

TEST(TrimwellDemuxTest, ElementaryUnitsAreWholePicturesAndFramesThatJoinIntoTheStreams)
{
    CTempDir folder;
    TestMediaOptions options = NtscDvdMedia();
    options.closedGop = false;
    const fs::path media = MakeTestMedia(folder.Path(), "source.mpg", options);
    const std::string bytes = ReadWholeFile(media);
    const std::string video = ExtractStream(folder.Path(), media, "0:v:0", "mpeg2video");
    const std::string audio = ExtractStream(folder.Path(), media, "0:a:0", "mp2");
    const std::vector<CProbePacket> videoPackets = ProbePackets(folder.Path(), media, "v:0");

    // Both ways of cutting the input must give the same units. 777 is less than a 2048-byte pack
    // and does not divide it, so the cuts fall at shifting places in the packs and units have to
    // be put together over several calls.
    for (const size_t chunk : { size_t { 100000000 }, size_t { 777 } }) {
        SCOPED_TRACE("chunk " + std::to_string(chunk));
        const CUnits units = SplitStream(bytes, TRIMWELL_DEMUX_ELEMENTARY, chunk);
        // Equality of the joined bytes shows that nothing was lost, repeated or moved between
        // units; where the cuts lie is checked below.
        EXPECT_EQ(Joined(units.video), video);
        EXPECT_EQ(Joined(units.audio), audio);

        // One picture a unit, with the stamps ffprobe sees for it.
        ASSERT_EQ(units.video.size(), static_cast<size_t>(options.frames));
        // Asserted, not expected, because the loop indexes both lists with one counter.
        ASSERT_EQ(videoPackets.size(), units.video.size());
        for (size_t i = 0; i < units.video.size(); ++i) {
            EXPECT_EQ(Count(units.video[i].data, kPictureStart), 1u) << "unit " << i;
            EXPECT_EQ(units.video[i].pts, videoPackets[i].pts) << "unit " << i;
            // ffprobe may give no DTS for a packet; there is nothing to compare with then, whereas
            // the PTS is compared for each unit.
            if (videoPackets[i].dts != FLOWKIT_NO_TIME_STAMP) {
                EXPECT_EQ(units.video[i].dts, videoPackets[i].dts) << "unit " << i;
            }
        }

        // Layer II at 192 kbit/s and 48 kHz: 576-byte frames of 1152 samples each.
        ASSERT_FALSE(units.audio.empty());
        for (size_t i = 0; i < units.audio.size(); ++i) {
            EXPECT_EQ(units.audio[i].data.size(), 576u) << "frame " << i;
            if (i > 0) {
                // 1152 samples at 48 kHz last 24 ms, which is 2160 ticks of 90 kHz. A frame whose
                // stamp was taken from the wrong packet would break the step.
                EXPECT_EQ(units.audio[i].pts - units.audio[i - 1].pts, 2160) << "frame " << i;
            }
            EXPECT_EQ(units.audio[i].dts, units.audio[i].pts);
        }
    }
}

TEST(TrimwellDemuxTest, PassModeHandsOnEachPacketWholeAndOtherStreamsAreLeftAlone)
{
    CTempDir folder;
    TestMediaOptions options = NtscDvdMedia();
    options.audio = TestAudio::Ac3;
    const std::string bytes = ReadWholeFile(MakeTestMedia(folder.Path(), "ac3.mpg", options));
    const std::vector<CCollectedPacket> packets = DemuxAll(MPEG_STREAM_PROGRAM, bytes);

    const CUnits units = SplitStream(bytes, TRIMWELL_DEMUX_PASS, 4096);
    // The expected units are Flowkit's own video packets in order, so pass mode is held to the
    // packet boundaries and stamps and not just to the bytes.
    std::vector<CUnit> expected;
    for (const CCollectedPacket& packet : packets)
        if (packet.streamId == 0xE0)
            expected.push_back({ packet.data, packet.pts, packet.dts });
    ASSERT_EQ(units.video.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(units.video[i].data, expected[i].data);
        EXPECT_EQ(units.video[i].pts, expected[i].pts);
        EXPECT_EQ(units.video[i].dts, expected[i].dts);
    }
    EXPECT_TRUE(units.audio.empty()); // AC-3 rides in private stream 1, not in 0xC0
}

TEST(TrimwellDemuxTest, StaleHandlesAndBadPacketsAreRefused)
{
    HANDLE demux = MpegDemuxOpen(TRIMWELL_DEMUX_ELEMENTARY);
    // No callback is set on this handle. The refusal comes from the argument check, which runs
    // before the stream id is looked at.
    MpegDemuxPacket broken;
    broken.streamId = 0xE0;
    broken.length = 10; // and no data
    EXPECT_FALSE(MpegDemux(demux, &broken));
    EXPECT_FALSE(MpegDemux(demux, nullptr));
    MpegDemuxClose(demux);
    // The handle is stale from here on, so the three calls below fail at the table lookup before
    // their other arguments matter.
    MpegDemuxPacket empty;
    EXPECT_FALSE(MpegDemux(demux, &empty));
    EXPECT_FALSE(MpegDemuxFlush(demux, nullptr));
    EXPECT_FALSE(MpegDemuxSetVideoInfo(demux, nullptr, nullptr));
}

namespace {

struct COutput {
    std::string bytes;
    std::vector<LONG> progress;
    int stopAfter { -1 }; // calls answered TRUE before the first FALSE; -1: never
};

// The piece is stored before the answer is worked out, so a refused piece is in the output too.
// With stopAfter 2 the first two calls answer TRUE and the third FALSE; with 0 the first call
// already answers FALSE.
BOOL CollectOutput(const BYTE* data, DWORD length, LONG progress, void* user)
{
    auto* output = static_cast<COutput*>(user);
    output->bytes.append(reinterpret_cast<const char*>(data), length);
    output->progress.push_back(progress);
    return output->stopAfter < 0 || static_cast<int>(output->progress.size()) <= output->stopAfter;
}

// A null record means the stream's own start or end, and its flag stays 0. The flags are 1 for
// whichever GOP, as the record alone says which one. The request keeps the pointers, so the
// records must outlive it.
MpegEditRequest Request(const fs::path& media, const MpegSeekRecord* start, const MpegSeekRecord* end)
{
    MpegEditRequest request;
    // Copies at most 259 bytes; the last byte keeps the zero it was initialised with, so the name
    // stays terminated.
    std::strncpy(request.fileName, media.c_str(), sizeof(request.fileName) - 1);
    request.inGop = start != nullptr ? 1 : 0;
    request.start = start;
    request.outGop = end != nullptr ? 1 : 0;
    request.end = end;
    return request;
}

LONG Edit(HANDLE edit, const MpegEditRequest& request, COutput& output)
{
    // The 1 is option word 3, the join flag, so each edit made through this helper carries on its
    // handle's time line.
    return MpegEdit(edit, &request, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, &output);
}

// The seek record of the n-th GOP and the display number of its first
// picture. A seek answers the GOP a frame decodes from: the leading B
// pictures of an open GOP decode from the GOP before, so the GOP comes
// first at the frame of its I picture.
MpegSeekRecord GopRecord(const CParsedStream& parsed, LONGLONG frames, size_t n, int* first = nullptr)
{
    MpegSeekRecord record;
    size_t gops = 0;
    LONGLONG last = -1;
    // Walks the frames in display order and counts a GOP whenever the start time changes; `n`
    // counts from 0. The start value -1 differs from the start time 0, so the first GOP is counted
    // as well.
    for (LONGLONG frame = 0; frame < frames; ++frame) {
        if (!parsed.Seek(frame, record) || record.gopStartTime == last)
            continue;
        last = record.gopStartTime;
        if (gops++ == n) {
            if (first != nullptr)
                *first = static_cast<int>(record.gopStartTime / parsed.video.frameTicks);
            return record;
        }
    }
    // A non-fatal failure, since fatal assertions cannot be used in a function that returns a
    // value. The caller goes on with whatever the last seek left in the record.
    ADD_FAILURE() << "no GOP " << n;
    return record;
}

// Makes one open-GOP source per test, parsed for its seek records and decoded to raw pictures. An
// edit is checked by decoding its output the same way and comparing it picture by picture with the
// source.
class TrimwellEditTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestMediaOptions options = NtscDvdMedia();
        // At 12 pictures a GOP this gives GOPs 0 to 5, which the tests ask for by number.
        options.frames = 72;
        options.closedGop = false;
        m_media = MakeTestMedia(m_folder.Path(), "source.mpg", options);
        m_stream.bytes = ReadWholeFile(m_media);
        m_parsed = std::make_unique<CParsedStream>(m_stream);
        ASSERT_TRUE(m_parsed->Ok());
        const std::string frames = DecodeReferenceFrames(m_folder.Path(), m_media, "yuv420p");
        for (size_t at = 0; at + kPictureBytes <= frames.size(); at += kPictureBytes)
            m_sourceFrames.push_back(frames.substr(at, kPictureBytes));
        // The tests index this list by display number up to 71, so a short decode has to stop them
        // here.
        ASSERT_EQ(m_sourceFrames.size(), 72u);
    }

    MpegSeekRecord Gop(size_t n, int* first = nullptr) const { return GopRecord(*m_parsed, 72, n, first); }

    // The file stays in the fixture's folder under `name`, so a test can probe the same output
    // afterwards. A tail shorter than a picture is dropped.
    std::vector<std::string> DecodedFrames(const std::string& bytes, const std::string& name) const
    {
        const fs::path path = m_folder.Path() / name;
        WriteWholeFile(path, bytes);
        const std::string frames = DecodeReferenceFrames(m_folder.Path(), path, "yuv420p");
        std::vector<std::string> pictures;
        for (size_t at = 0; at + kPictureBytes <= frames.size(); at += kPictureBytes)
            pictures.push_back(frames.substr(at, kPictureBytes));
        return pictures;
    }

    // Members are destroyed in reverse order, so the folder goes last, and the parser goes before
    // the stream it was built from.
    CTempDir m_folder;
    fs::path m_media;
    CMemoryStream m_stream;
    std::unique_ptr<CParsedStream> m_parsed;
    std::vector<std::string> m_sourceFrames;
};

} // namespace

// The stretches are asked for out of source order, so the input stamps jump back at the second
// request. Only stamps moved onto the handle's time line can pass the checks at the end.
TEST_F(TrimwellEditTest, JoinedRequestsKeepTheirGopsAndTheTimeStampsRunOn)
{
    // ffmpeg's open GOPs: the first has no B pictures before its I, each
    // later one two, which show before the I and refer to the GOP before.
    int first[6] {};
    const MpegSeekRecord gop1 = Gop(1, &first[1]);
    const MpegSeekRecord gop2 = Gop(2, &first[2]);
    const MpegSeekRecord gop4 = Gop(4, &first[4]);
    const MpegSeekRecord gop5 = Gop(5, &first[5]);
    HANDLE edit = MpegEditOpen(CollectOutput);
    ASSERT_NE(edit, INVALID_HANDLE_VALUE);
    // All three requests write into one output, which makes the joins part of a single stream.
    COutput output;
    // Inside on both ends, from the stream's start, and up to the stream's end.
    EXPECT_EQ(Edit(edit, Request(m_media, &gop2, &gop4), output), TRIMWELL_EDIT_OK);
    EXPECT_EQ(Edit(edit, Request(m_media, nullptr, &gop1), output), TRIMWELL_EDIT_OK);
    EXPECT_EQ(Edit(edit, Request(m_media, &gop5, nullptr), output), TRIMWELL_EDIT_OK);
    MpegEditClose(edit);

    // The GOPs cut in inside lose the two B pictures shown before their I.
    std::vector<int> expected;
    for (int frame = first[2] + 2; frame < first[4]; ++frame)
        expected.push_back(frame);
    // A copy from the stream's start loses nothing, so no 2 is added here.
    for (int frame = 0; frame < first[1]; ++frame)
        expected.push_back(frame);
    for (int frame = first[5] + 2; frame < 72; ++frame)
        expected.push_back(frame);
    ASSERT_FALSE(output.progress.empty());
    // Progress counts the pictures of the handle and not of the request, so the last value covers
    // all three stretches. Repeated values are allowed, as a piece may complete no new picture.
    EXPECT_EQ(output.progress.back(), static_cast<LONG>(expected.size()));
    EXPECT_TRUE(std::is_sorted(output.progress.begin(), output.progress.end()));

    const std::vector<std::string> frames = DecodedFrames(output.bytes, "joined.mpg");
    ASSERT_EQ(frames.size(), expected.size());
    // The comparison is made inside EXPECT_TRUE so that a failure does not print two pictures of
    // half a megabyte each.
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(frames[i] == m_sourceFrames[static_cast<size_t>(expected[i])])
            << "output frame " << i << " is not source frame " << expected[i];

    // Every picture shows one frame period after the one before; nothing
    // decodes before what came before it, and the sound never steps back.
    const fs::path joined = m_folder.Path() / "joined.mpg";
    std::vector<LONGLONG> shown;
    LONGLONG lastDts = -1;
    // The packets come in file order, which is decoding order, so the DTS can be checked as they
    // pass. B pictures make the PTS step back in that order, so those are gathered and sorted
    // first.
    for (const CProbePacket& packet : ProbePackets(m_folder.Path(), joined, "v:0")) {
        if (packet.pts != FLOWKIT_NO_TIME_STAMP)
            shown.push_back(packet.pts);
        if (packet.dts != FLOWKIT_NO_TIME_STAMP) {
            EXPECT_GT(packet.dts, lastDts);
            lastDts = packet.dts;
        }
    }
    std::sort(shown.begin(), shown.end());
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(std::adjacent_find(shown.begin(), shown.end()), shown.end()) << "two pictures show at once";
    for (const LONGLONG pts : shown)
        EXPECT_EQ((pts - shown.front()) % 3003, 0);
    // For 44 pictures the span is 43 * 3003 = 129129 ticks. The number of stamps is not compared,
    // so a packet without a PTS in the middle does no harm, but the first and last pictures shown
    // must have theirs.
    EXPECT_EQ(shown.back() - shown.front(), static_cast<LONGLONG>(expected.size() - 1) * 3003);
    LONGLONG lastAudio = -1;
    for (const CProbePacket& packet : ProbePackets(m_folder.Path(), joined, "a:0")) {
        if (packet.pts == FLOWKIT_NO_TIME_STAMP)
            continue;
        EXPECT_GT(packet.pts, lastAudio) << "pos " << packet.pos;
        lastAudio = packet.pts;
    }
    // Without any stamped audio packet the loop would check nothing and leave -1 here, so this
    // also proves that there is sound.
    EXPECT_GT(lastAudio, shown.front());
}

TEST_F(TrimwellEditTest, TheWholeStreamComesOutAsItWent)
{
    HANDLE edit = MpegEditOpen(CollectOutput);
    COutput output;
    // The join flag is set, but on a new handle there is nothing to join to, so the stamps must
    // keep their input values for the bytes to match below.
    EXPECT_EQ(Edit(edit, Request(m_media, nullptr, nullptr), output), TRIMWELL_EDIT_OK);
    MpegEditClose(edit);
    EXPECT_EQ(output.progress.back(), 72);
    // Nothing to cut and nothing to move: only the end code is left out.
    std::string source = m_stream.bytes;
    // The size is tested first because size() - 4 would wrap around on a shorter string. The code
    // holds zero bytes, so its length is given.
    if (source.size() >= 4 && source.compare(source.size() - 4, 4, std::string("\0\0\1\xB9", 4)) == 0)
        source.resize(source.size() - 4);
    EXPECT_TRUE(output.bytes == source);
}

TEST_F(TrimwellEditTest, ACallbackAnswerStopsTheRequest)
{
    HANDLE edit = MpegEditOpen(CollectOutput);
    COutput output;
    output.stopAfter = 0;
    EXPECT_EQ(Edit(edit, Request(m_media, nullptr, nullptr), output), TRIMWELL_EDIT_STOPPED);
    // One call in all: after the refused piece the editor must not deliver anything more.
    EXPECT_EQ(output.progress.size(), 1u);
    MpegEditClose(edit);
}

TEST_F(TrimwellEditTest, BadRequestsFail)
{
    const MpegSeekRecord gop1 = Gop(1);
    const MpegSeekRecord gop2 = Gop(2);
    CTempDir other;
    TestMediaOptions mpeg1;
    mpeg1.container = TestContainer::Mpeg1System;
    mpeg1.mpegVersion = 1;
    mpeg1.width = 352;
    mpeg1.height = 240;
    const fs::path system = MakeTestMedia(other.Path(), "vcd.mpg", mpeg1);

    MpegEditRequest unterminated = Request(m_media, nullptr, nullptr);
    // Overwrites all 260 bytes, the closing zero included, so no terminator is left inside the
    // field.
    std::memset(unterminated.fileName, 'a', sizeof(unterminated.fileName));
    MpegEditRequest missingRecord = Request(m_media, nullptr, nullptr);
    missingRecord.inGop = 1;
    MpegEditRequest wrongSize = Request(m_media, nullptr, nullptr);
    // With 8-byte pointers the structure takes 296 bytes, padding included, so 280 is not the size
    // the request must state.
    wrongSize.size = 280;
    struct Case {
        const char* what;
        MpegEditRequest request;
    };
    // Each case has its own handle, so no failure can carry over into the next one. The requests
    // are copied into the list, but the records they point to are the locals above.
    for (const Case& c : { Case { "a name without its zero", unterminated },
             Case { "a missing file", Request(other.Path() / "missing.mpg", nullptr, nullptr) },
             Case { "an in-GOP flag without its record", missingRecord }, Case { "another size", wrongSize },
             Case { "the end before the start", Request(m_media, &gop2, &gop1) },
             Case { "an MPEG-1 system stream", Request(system, nullptr, nullptr) } }) {
        HANDLE edit = MpegEditOpen(CollectOutput);
        COutput output;
        EXPECT_EQ(Edit(edit, c.request, output), TRIMWELL_EDIT_FAILED) << c.what;
        MpegEditClose(edit);
    }
    EXPECT_EQ(MpegEditOpen(nullptr), INVALID_HANDLE_VALUE);
    COutput output;
    const MpegEditRequest request = Request(m_media, nullptr, nullptr);
    // A null handle names no editor, so this fails at the lookup although the request itself is
    // good.
    EXPECT_EQ(MpegEdit(nullptr, &request, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, &output), TRIMWELL_EDIT_FAILED);
}

TEST(TrimwellModuleTest, ExportsItsEntriesByNameFromTheProgramFolder)
{
    // Has to come before the load, which finds the module through this registration.
    RegisterTrimwellModule();
    const HMODULE module = LoadLibraryW(u"Trimwell.dll");
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(GetProcAddress(module, kTrimwellEntryNames[TRIMWELL_DEMUX]), EntryAddress(&MpegDemux));
    EXPECT_EQ(GetProcAddress(module, kTrimwellEntryNames[TRIMWELL_EDIT]), EntryAddress(&MpegEdit));
    // Runs to the table's closing null, so each name must resolve; two of them are also checked
    // above for leading to the right function.
    for (int i = 0; kTrimwellEntryNames[i] != nullptr; ++i)
        EXPECT_NE(GetProcAddress(module, kTrimwellEntryNames[i]), nullptr) << kTrimwellEntryNames[i];
    FreeLibrary(module);
}

namespace {

// A DVD program stream like MakeTestMedia's (open GOPs of 12), with a tone
// that steps up every 0.2 s, so that what a stretch sounds tells which
// moment of the source it came from.
constexpr double kToneStep = 0.2;
// At 0.5 s the third step is sounding: 300 + 150 * 2 = 600 Hz. The formula and the step length
// must stay the same as in the aevalsrc expression of MakeToneMedia, or the tone checks compare
// against the wrong pitch.
double ToneAt(double seconds) { return 300.0 + 150.0 * std::floor(seconds / kToneStep); }

fs::path MakeToneMedia(const fs::path& folder, const std::string& name, int frames, const std::string& codec)
{
    const fs::path media = folder / name;
    // Makes the sound as long as the pictures: 84 frames last 84 * 1001 / 30000 = 2.8028 s.
    const double seconds = frames * 1001.0 / 30000.0;
    std::vector<std::string> arguments { "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f",
        "lavfi", "-i", "testsrc2=size=720x480:rate=30000/1001", "-f", "lavfi", "-i",
        "aevalsrc=sin(2*PI*t*(300+150*floor(t/0.2))):s=48000:d=" + std::to_string(seconds), "-map", "0:v",
        "-frames:v", std::to_string(frames), "-c:v", "mpeg2video", "-pix_fmt", "yuv420p", "-b:v", "2M", "-g", "12",
        "-bf", "2", "-sc_threshold", "1000000000", "-flags:v", "+bitexact", "-aspect", "4:3", "-maxrate", "9000k",
        "-bufsize", "1835k", "-map", "1:a", "-c:a", codec, "-ac", "2", "-b:a", "192k", "-flags:a", "+bitexact",
        "-fflags", "+bitexact", "-f", "dvd", media.string() };
    RunTestProgram(arguments, folder / ("ffmpeg-" + name + ".log"));
    return media;
}

// The stream's audio decoded to 48 kHz mono, one sample a value.
std::vector<int16_t> DecodedSound(const fs::path& folder, const fs::path& media)
{
    const fs::path raw = folder / (media.filename().string() + ".pcm");
    RunTestProgram({ "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-i", media.string(), "-map",
                       "0:a:0", "-ac", "1", "-ar", "48000", "-f", "s16le", "-c:a", "pcm_s16le", raw.string() },
        folder / "ffmpeg-decode.log");
    const std::string bytes = ReadWholeFile(raw);
    std::vector<int16_t> samples(bytes.size() / 2);
    // The samples are written as little-endian 16-bit values and copied as they are, so this
    // counts on a little-endian host.
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// The frequency of a tone from its sign changes.
double ToneFrequency(const int16_t* samples, size_t count)
{
    // A sine changes sign twice a period. 600 Hz over 1152 samples gives about 29 changes, and 29
    // / 2 / 0.024 s is 604 Hz. One change more or less moves the result by about 21 Hz, or 16 Hz
    // over 1536 samples.
    size_t changes = 0;
    for (size_t i = 1; i < count; ++i)
        changes += (samples[i - 1] < 0) != (samples[i] < 0) ? 1 : 0;
    return static_cast<double>(changes) / 2.0 / (static_cast<double>(count) / 48000.0);
}

LONGLONG FirstStamp(const std::vector<CProbePacket>& packets)
{
    // Takes the smallest stamp and not the first in the file, as packets come in decoding order.
    // The starting value is also the answer when no packet has a stamp; it has to be greater than
    // real stamps for the minimum to work.
    LONGLONG first = TRIMWELL_NO_TIME_STAMP;
    for (const CProbePacket& packet : packets)
        if (packet.pts != FLOWKIT_NO_TIME_STAMP)
            first = std::min(first, packet.pts);
    return first;
}

} // namespace

TEST(TrimwellAudioTest, EachStretchCarriesTheSoundOfItsOwnPicturesAndTheSoundRunsOnAcrossJoins)
{
    struct Case {
        const char* codec;
        // 1152 samples at 48 kHz are 2160 ticks of 90 kHz, and 1536 samples are 2880.
        LONGLONG frameTicks;  // of an audio frame at 48 kHz
        size_t frameSamples;
    };
    constexpr LONGLONG kPicture = 3003;
    // Seven GOPs of 12, so that GOP 5 can end at the start of GOP 6 and still has sound after it
    // in the source.
    constexpr int kFrames = 84;
    for (const Case& c : { Case { "mp2", 2160, 1152 }, Case { "ac3", 2880, 1536 } }) {
        SCOPED_TRACE(c.codec);
        CTempDir folder;
        const fs::path media = MakeToneMedia(folder.Path(), "tone.mpg", kFrames, c.codec);
        CMemoryStream stream;
        stream.bytes = ReadWholeFile(media);
        const CParsedStream parsed(stream);
        ASSERT_TRUE(parsed.Ok());

        // Inside on both ends, from the stream's start, and a GOP whose
        // sound lies partly in the packs of the GOP after it; the GOPs cut
        // in inside lose the two B pictures shown before their I.
        int first[7] {};
        MpegSeekRecord gops[7];
        for (size_t n = 0; n < 7; ++n)
            gops[n] = GopRecord(parsed, kFrames, n, &first[n]);
        struct Stretch {
            const MpegSeekRecord* start;
            const MpegSeekRecord* end;
            int from;   // display numbers of the source pictures kept
            int to;
        };
        const std::vector<Stretch> stretches { { &gops[3], &gops[5], first[3] + 2, first[5] },
            { nullptr, &gops[2], 0, first[2] }, { &gops[5], &gops[6], first[5] + 2, first[6] } };

        HANDLE edit = MpegEditOpen(CollectOutput);
        COutput output;
        for (const Stretch& stretch : stretches)
            ASSERT_EQ(Edit(edit, Request(media, stretch.start, stretch.end), output), TRIMWELL_EDIT_OK);
        MpegEditClose(edit);
        // Whole packs of 2048 bytes, their SCR rising.
        ASSERT_EQ(output.bytes.size() % 2048, 0u);
        LONGLONG lastScr = -1;
        for (size_t at = 0; at < output.bytes.size(); at += 2048) {
            ASSERT_EQ(output.bytes.compare(at, 4, std::string("\0\0\1\xBA", 4)), 0) << "pack at " << at;
            const auto* b = reinterpret_cast<const BYTE*>(output.bytes.data() + at);
            // Puts together the 33-bit base of an MPEG-2 pack header, skipping the marker bits:
            // bits 32 to 30 and 29 to 28 from byte 4, 27 to 20 from byte 5, 19 to 15 and 14 to 13
            // from byte 6, 12 to 5 from byte 7 and 4 to 0 from byte 8. The 27 MHz extension is
            // left out, so the base alone must rise from pack to pack.
            const LONGLONG scr = (static_cast<LONGLONG>((b[4] >> 3) & 7) << 30) | (static_cast<LONGLONG>(b[4] & 3) << 28)
                | (static_cast<LONGLONG>(b[5]) << 20) | (static_cast<LONGLONG>((b[6] >> 3) & 0x1F) << 15)
                | (static_cast<LONGLONG>(b[6] & 3) << 13) | (static_cast<LONGLONG>(b[7]) << 5) | (b[8] >> 3);
            EXPECT_GT(scr, lastScr) << "pack at " << at;
            lastScr = scr;
        }
        const fs::path joined = folder.Path() / "joined.mpg";
        WriteWholeFile(joined, output.bytes);

        // Where each stretch's pictures show in the output, and the source
        // time each output time stands for in it.
        const LONGLONG sourceVideo = FirstStamp(ProbePackets(folder.Path(), media, "v:0"));
        // The tone starts with the first audio frame, which need not share its stamp with the
        // first picture, so tone times are counted from this stamp and picture times from the
        // video's.
        const LONGLONG sourceAudio = FirstStamp(ProbePackets(folder.Path(), media, "a:0"));
        const LONGLONG outputVideo = FirstStamp(ProbePackets(folder.Path(), joined, "v:0"));
        std::vector<LONGLONG> shownFrom;
        std::vector<LONGLONG> toSource;
        LONGLONG at = outputVideo;
        for (const Stretch& stretch : stretches) {
            shownFrom.push_back(at);
            // What to add to an output time in this stretch to get the source time: the stamp of
            // its first source picture less the place where that picture shows in the output.
            toSource.push_back(sourceVideo + stretch.from * kPicture - at);
            at += (stretch.to - stretch.from) * kPicture;
        }
        // One entry more than there are stretches, so that shownFrom[i + 1] is the end of the last
        // one too.
        shownFrom.push_back(at);
        const LONGLONG pictures = at - outputVideo;

        // Frame by frame the sound runs on: no frame before the last one
        // ends, no gap of a frame.
        std::vector<LONGLONG> audio;
        for (const CProbePacket& packet : ProbePackets(folder.Path(), joined, "a:0")) {
            ASSERT_NE(packet.pts, FLOWKIT_NO_TIME_STAMP);
            audio.push_back(packet.pts);
        }
        ASSERT_FALSE(audio.empty());
        // Two ticks are allowed for rounding of the stamps. For MP2 the step may be 2158 to 4319
        // ticks, so the silence between two frames stays shorter than a frame.
        for (size_t k = 1; k < audio.size(); ++k) {
            EXPECT_GE(audio[k] - audio[k - 1], c.frameTicks - 2) << "frame " << k << " overlaps the one before";
            EXPECT_LT(audio[k] - audio[k - 1], 2 * c.frameTicks) << "a gap of a frame before frame " << k;
        }

        // Each stretch's sound begins and ends with its pictures, within a
        // frame; at a join it may begin a frame after the sound before ends.
        std::vector<std::vector<size_t>> framesOf(stretches.size());
        // A frame across a join belongs to the stretch in which its middle lies. Frames before the
        // first picture go to the first stretch, and those after the last picture to the last one.
        for (size_t k = 0; k < audio.size(); ++k) {
            const LONGLONG middle = audio[k] + c.frameTicks / 2;
            size_t i = 0;
            while (i + 1 < stretches.size() && middle >= shownFrom[i + 1])
                ++i;
            framesOf[i].push_back(k);
        }
        LONGLONG soundEnd = TRIMWELL_NO_TIME_STAMP;
        for (size_t i = 0; i < stretches.size(); ++i) {
            SCOPED_TRACE("stretch " + std::to_string(i));
            ASSERT_FALSE(framesOf[i].empty());
            const LONGLONG begins = audio[framesOf[i].front()];
            const LONGLONG ends = audio[framesOf[i].back()] + c.frameTicks;
            // The sound before may run past the join, and the new stretch has to wait for its end.
            // Its latest start is therefore counted from the later of the two moments.
            const LONGLONG earliest = soundEnd != TRIMWELL_NO_TIME_STAMP ? std::max(shownFrom[i], soundEnd) : shownFrom[i];
            EXPECT_GE(begins, shownFrom[i] - c.frameTicks);
            EXPECT_LE(begins, earliest + c.frameTicks);
            EXPECT_LE(std::abs(ends - shownFrom[i + 1]), c.frameTicks);
            soundEnd = ends;
        }

        // Decoded, the sound lasts as long as the pictures, a frame off at
        // most for each join and for the two ends, and every frame sounds
        // the tone of the source moment its stretch shows.
        const std::vector<int16_t> sound = DecodedSound(folder.Path(), joined);
        // Frame k is looked up below at sample k * frameSamples. That holds only if each probed
        // frame decoded to exactly one block of samples.
        ASSERT_EQ(sound.size(), audio.size() * c.frameSamples);
        const double soundSeconds = static_cast<double>(sound.size()) / 48000.0;
        // Three stretches allow three frames, one for each of the two joins and one for the two
        // ends together: 6480 ticks or 0.072 s for MP2, 0.096 s for AC-3.
        EXPECT_NEAR(soundSeconds, static_cast<double>(pictures) / 90000.0,
            static_cast<double>(stretches.size() * c.frameTicks) / 90000.0);
        for (size_t i = 0; i < stretches.size(); ++i) {
            size_t checked = 0;
            // Leaves out the first and last frame of each stretch, since the coders overlap
            // neighbouring frames and those two may carry sound from across the cut.
            for (size_t n = 1; n + 1 < framesOf[i].size(); ++n) {
                const size_t k = framesOf[i][n];
                // The middle of the frame, moved to source time and counted from the start of the
                // tone, in seconds.
                const double tone = static_cast<double>(audio[k] + c.frameTicks / 2 + toSource[i] - sourceAudio) / 90000.0;
                // How far the moment lies past the last step of the tone. Only moments from 0.035
                // to 0.165 s into a step are measured.
                const double fromStep = tone - kToneStep * std::floor(tone / kToneStep);
                if (fromStep < 0.035 || fromStep > kToneStep - 0.035)
                    continue; // a step inside the frame, or the coders' delays across it
                // Tones of neighbouring steps are 150 Hz apart, so 50 Hz covers the error of
                // counting sign changes and still tells sound from the wrong step.
                EXPECT_NEAR(ToneFrequency(sound.data() + k * c.frameSamples, c.frameSamples), ToneAt(tone), 50.0)
                    << "stretch " << i << " frame " << k << " at source time " << tone;
                ++checked;
            }
            // Without this a stretch whose frames were all skipped would pass unheard.
            EXPECT_GE(checked, 3u) << "stretch " << i;
        }
    }
}
