// Stream access on media made by ffmpeg, and on an editor content served by
// the editor peer.

#include "discwright/engine/CMpegInfo.h"
#include "discwright/engine/EseSeekCache.h"
#include "discwright/engine/HostLink.h"
#include "discwright/engine/tests/HostTestEnvironment.h"
#include "makerlibs/flowkit/tests/FlowkitTestSupport.h"
#include "discwright/engine/MakerLibraries.h"
#include "makerlibs/picdec/Picdec.h"
#include "peers/kavel/EditorPeer.h"
#include "platform/gdi/DeviceContext.h"
#include "platform/gdi/GdiObjects.h"
#include "platform/kernel/DelayLoad.h"
#include "platform/kernel/Events.h"
#include "platform/kernel/Threads.h"
#include "platform/testing/TestMedia.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

// googletest builds a new fixture for each test, so every test starts with its own environment and
// no media or cache from another one.
class MpegInfoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InstallDelayLoadHooks();
        RegisterPicdecModule();
    }

    // The seek cache of a movie made here lies beside it, under the full file name with ".ese"
    // added. Two media in one test need different names, or they would share a cache.
    fs::path Make(const std::string& name, const TestMediaOptions& options)
    {
        return MakeTestMedia(m_environment.Folder(), name, options);
    }

    CHostTestEnvironment m_environment;
};

// One container and the stream type Open must report for it. The name serves as both the test's
// suffix and the media file's stem, so it has to be unique and made of letters and digits only.
struct CKindCase {
    const char* name;
    TestContainer container;
    int mpegVersion;
    TestAudio audio;
    MpegStreamType type;
};

// googletest finds this by the argument's type and prints the name in failure messages instead of
// the struct's raw bytes.
void PrintTo(const CKindCase& c, std::ostream* os) { *os << c.name; }

class MpegInfoKindTest : public MpegInfoTest, public ::testing::WithParamInterface<CKindCase> { };

// ffprobe's reading of the same file is the reference for frame count, picture size and audio
// format. Only what ffprobe isn't asked, such as the stream type, is compared with fixed values.
TEST_P(MpegInfoKindTest, DescribesTheStreamAsFfprobeDoes)
{
    const CKindCase& c = GetParam();
    TestMediaOptions options;
    options.container = c.container;
    options.mpegVersion = c.mpegVersion;
    options.audio = c.audio;
    options.frames = 30;
    const fs::path media = Make(std::string(c.name) + (c.container == TestContainer::Transport ? ".ts"
                                                           : c.container == TestContainer::VideoOnly ? ".m2v"
                                                                                                     : ".mpg"),
        options);
    CMpegInfo info;
    ASSERT_TRUE(info.Open(WidePath(media), FALSE));
    EXPECT_EQ(info.m_nStreamType, c.type);
    ASSERT_TRUE(info.m_bHasVideo);
    const auto streams = ProbeStreams(m_environment.Folder(), media);
    const auto& video = StreamOf(streams, "video");
    EXPECT_EQ(info.m_dwFrameCount, static_cast<DWORD>(std::stoi(video.at("nb_read_frames"))));
    // The length in units of 100 ns. A frame lasts 333,666.67 units but frameDuration is a whole
    // number, so each frame may be off by less than one unit. The tolerance is therefore the frame
    // count: 30 units for 30 frames.
    const double probed = std::stod(video.at("nb_read_frames")) * 1e7 * 1001 / 30000;
    EXPECT_NEAR(static_cast<double>(info.m_dwFrameCount) * info.m_video.frameDuration, probed, info.m_dwFrameCount);
    // Ticks of the 90 kHz clock: 90000 * 1001 / 30000 = 3003. Seek targets in the tests below are
    // multiples of this.
    EXPECT_EQ(info.m_video.frameTicks, 3003);
    EXPECT_EQ(info.m_video.width, std::stoi(video.at("width")));
    EXPECT_EQ(info.m_video.height, std::stoi(video.at("height")));
    EXPECT_EQ(info.m_ullStreamSize, fs::file_size(media));
    // A length of 1 is what a stream without video reports, so the value must be above it to show
    // that a GOP was measured.
    EXPECT_GT(info.m_nGopLength, 1);
    EXPECT_EQ(static_cast<DWORD>(info.m_nGopLength), info.NextGopStart(0, nullptr)); // regular GOPs
    EXPECT_EQ(info.m_nAnchorDistance, 3); // two B pictures between anchors
    EXPECT_GT(info.m_nEffectiveBitrate, 0);
    EXPECT_LE(info.m_nEffectiveBitrate, info.m_video.bitrate);
    // m_bHasAudio is a BOOL, and the comparison with 0 turns it into a bool before the two are
    // compared.
    EXPECT_EQ(info.m_bHasAudio != 0, c.audio != TestAudio::None);
    if (c.audio != TestAudio::None) {
        const auto& audio = StreamOf(streams, "audio");
        EXPECT_EQ(info.m_audio.samplingRate, std::stoi(audio.at("sample_rate")));
        EXPECT_EQ(info.m_audio.channels, std::stoi(audio.at("channels")));
        EXPECT_EQ(info.m_audio.format, c.audio == TestAudio::Ac3 ? AUDIO_AC3 : c.audio == TestAudio::Lpcm ? AUDIO_LPCM : AUDIO_MPEG);
    }
    // Close puts the object back to its unopened state, in which the stream type is -1.
    info.Close();
    EXPECT_FALSE(info.m_bOpen);
    EXPECT_EQ(info.m_nStreamType, -1);
}

// Covers both program stream types, a transport stream and a bare video stream. "es" is the one
// case without audio, so the audio part of the test is skipped for it.
INSTANTIATE_TEST_SUITE_P(Kinds, MpegInfoKindTest,
    ::testing::Values(CKindCase { "dvd", TestContainer::DvdProgram, 2, TestAudio::MpegLayer2, MPEG_STREAM_PROGRAM },
        CKindCase { "dvdac3", TestContainer::DvdProgram, 2, TestAudio::Ac3, MPEG_STREAM_PROGRAM },
        CKindCase { "vcd", TestContainer::Mpeg1System, 1, TestAudio::MpegLayer2, MPEG_STREAM_PROGRAM_2 },
        CKindCase { "ts", TestContainer::Transport, 2, TestAudio::Ac3, MPEG_STREAM_TRANSPORT },
        CKindCase { "es", TestContainer::VideoOnly, 2, TestAudio::None, MPEG_STREAM_VIDEO_ES }),
    [](const auto& info) { return std::string(info.param.name); });

// With no video the object still opens, but frame calls give null and the index build succeeds
// without doing anything, so callers need no special case for sound files.
TEST_F(MpegInfoTest, AnAudioElementaryStreamHasNoVideoAndBuildsNoIndex)
{
    const fs::path media = m_environment.Folder() / "tone.mp2";
    RunTestProgram({ "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                       "sine=frequency=440:sample_rate=48000:duration=1", "-c:a", "mp2", "-b:a", "192k", "-f", "mp2",
                       media.string() },
        m_environment.Folder() / "ffmpeg.log");
    CMpegInfo info;
    ASSERT_TRUE(info.Open(WidePath(media), TRUE));
    EXPECT_EQ(info.m_nStreamType, MPEG_STREAM_AUDIO_ES);
    EXPECT_FALSE(info.m_bHasVideo);
    // 1 and not 0, the value for a stream that has no GOPs.
    EXPECT_EQ(info.m_nGopLength, 1);
    EXPECT_EQ(info.GetFrameDib(0), nullptr);
    EXPECT_TRUE(info.BuildSeekIndex(nullptr));
    EXPECT_TRUE(info.m_seekInfo.Entries().empty());
}

// An estimate close to the header rate, or above it, gives the header rate: 9,400,000 is 96% of
// 9,800,000 and yields 9,800,000. One clearly below wins: 9,000,000, at 92%, stands. The results
// here agree with rounding to the nearest 500,000, as 5,730,000 becomes 5,500,000 and 800,000
// becomes 1,000,000.
TEST(MpegInfoBitrate, KeepsTheHeaderRateUnlessTheEstimateIsClearlyBelow)
{
    struct CCase {
        LONGLONG estimate;
        LONG header;
        LONG version;
        LONG expected;
    } cases[] = {
        { 1110000, 1150000, 1, 1150000 },
        { 5730000, 9800000, 2, 5500000 },
        { 9000000, 9800000, 2, 9000000 },
        { 10400000, 9800000, 2, 9800000 },
        { 9400000, 9800000, 2, 9800000 },
    };
    for (const CCase& c : cases)
        EXPECT_EQ(CMpegInfo::RoundEstimatedBitrate(c.estimate, c.header, c.version), c.expected) << c.estimate;
    // 10 s of 1,000,000 bytes in an elementary stream: 800,000 bit/s.
    EXPECT_EQ(CMpegInfo::EstimateVideoBitrate(MPEG_STREAM_VIDEO_ES, 1000000, 100000000, 0, 9800000, 2), 1000000);
    // A duration of 0 allows no estimate, so the header rate is returned and nothing is divided by
    // zero.
    EXPECT_EQ(CMpegInfo::EstimateVideoBitrate(MPEG_STREAM_PROGRAM, 1000000, 0, 0, 9800000, 2), 9800000);
}

// The expected GOPs come from a separate reading of the file's bytes, not from the class under
// test. Both GOP kinds are run because they differ in which GOP the first frames shown need for
// decoding.
TEST_F(MpegInfoTest, SeekLandsOnTheGopEachFrameDecodesFromAndRemembersIt)
{
    for (const bool closed : { true, false }) {
        SCOPED_TRACE(closed ? "closed GOPs" : "open GOPs");
        TestMediaOptions options;
        options.closedGop = closed;
        const fs::path media = Make(closed ? "closed.m2v" : "open.m2v", options);
        const TestVideoLayout layout = ReadTestVideoLayout(ReadWholeFile(media));
        CMpegInfo info;
        ASSERT_TRUE(info.Open(WidePath(media), TRUE));
        ASSERT_EQ(info.m_dwFrameCount, 36u);
        // The GOP a frame decodes from: the last whose I picture is shown
        // at or before it.
        std::vector<int> intraFrame;
        for (const TestVideoGop& gop : layout.gops)
            for (const TestVideoPicture& picture : layout.pictures)
                if (picture.offset > gop.offset) {
                    intraFrame.push_back(picture.frame);
                    break;
                }
        auto gopOf = [&](DWORD frame) {
            size_t gop = 0;
            for (size_t g = 0; g < intraFrame.size(); ++g)
                if (intraFrame[g] <= static_cast<int>(frame))
                    gop = g;
            return gop;
        };
        for (DWORD frame = 0; frame < info.m_dwFrameCount; ++frame) {
            const size_t expected = gopOf(frame);
            MpegSeekRecord record {};
            // In 90 kHz ticks from the start of the movie: frame 20 is at 20 * 3003 = 60060.
            record.targetTime = frame * 3003LL;
            ASSERT_TRUE(info.Seek(record, 0)) << frame;
            EXPECT_EQ(record.gopStartTime, layout.gops[expected].firstFrame * 3003LL) << frame;
            EXPECT_EQ(record.demuxOffset, layout.gops[expected].headerOffset) << frame;
        }
        // Once more from a loaded cache, which keeps no I picture times.
        info.SaveSeekCache();
        // A second object on the same file, so its answers don't depend on what the first one
        // learned while seeking.
        CMpegInfo loaded;
        ASSERT_TRUE(loaded.Open(WidePath(media), TRUE));
        ASSERT_TRUE(loaded.LoadSeekCache());
        for (DWORD frame = 0; frame < loaded.m_dwFrameCount; ++frame) {
            const size_t expected = gopOf(frame);
            MpegSeekRecord record {};
            record.targetTime = frame * 3003LL;
            ASSERT_TRUE(loaded.Seek(record, 0));
            EXPECT_EQ(record.gopStartTime, layout.gops[expected].firstFrame * 3003LL) << "loaded, frame " << frame;
        }
        // Every frame has been sought by now, yet there is one entry per GOP: seeks that land on a
        // known GOP add no duplicates.
        const size_t entries = info.m_seekInfo.Entries().size();
        EXPECT_EQ(entries, layout.gops.size());
        MpegSeekRecord again {};
        again.targetTime = 20 * 3003LL;
        ASSERT_TRUE(info.Seek(again, 0));
        EXPECT_EQ(info.m_seekInfo.Entries().size(), entries);

        // The first frame after each where a new GOP starts in display
        // order, leading B pictures of open GOPs included, with its record.
        for (DWORD frame = 0; frame < info.m_dwFrameCount; ++frame) {
            // Past the last GOP the answer is the frame count. Loops that step from GOP to GOP
            // rely on this to end.
            DWORD expected = info.m_dwFrameCount;
            size_t index = layout.gops.size();
            for (size_t g = 0; g < layout.gops.size(); ++g)
                if (layout.gops[g].firstFrame > static_cast<int>(frame)) {
                    expected = static_cast<DWORD>(layout.gops[g].firstFrame);
                    index = g;
                    break;
                }
            // Only compared below when a next GOP exists, since the record has nothing to describe
            // after the last one.
            MpegSeekRecord record {};
            EXPECT_EQ(info.NextGopStart(frame, &record), expected) << frame;
            if (index < layout.gops.size()) {
                EXPECT_EQ(record.gopStartTime, expected * 3003LL) << frame;
                // Counted from 0 in stream order, the same order in which the layout lists its
                // GOPs.
                EXPECT_EQ(record.gopIndex, index) << frame;
            }
        }
    }
}

// Compares decoded pixels with ffmpeg's own decoding of the same file, first as DIBs and then as
// bitmaps, for both kinds of GOP.
TEST_F(MpegInfoTest, FramesAreThePicturesFfmpegDecodes)
{
    for (const bool closed : { true, false }) {
        SCOPED_TRACE(closed ? "closed GOPs" : "open GOPs");
        TestMediaOptions options = NtscDvdMedia();
        options.closedGop = closed;
        const fs::path media = Make(closed ? "closed.mpg" : "open.mpg", options);
        // All frames one after another, three bytes a pixel and no row padding, so frame n starts
        // at n * 1,036,800.
        const std::string reference = DecodeReferenceFrames(m_environment.Folder(), media, "bgr24");
        CMpegInfo info;
        ASSERT_TRUE(info.Open(WidePath(media), FALSE));
        const size_t frameBytes = 720 * 480 * 3;
        ASSERT_EQ(reference.size(), info.m_dwFrameCount * frameBytes);
        // In turn (one run continues), backwards, across GOPs.
        for (DWORD frame : { 13u, 14u, 16u, 2u, 0u, 35u, 23u, 10u, 11u, 24u }) {
            SCOPED_TRACE("frame " + std::to_string(frame));
            const std::unique_ptr<BYTE[]> dib = info.GetFrameDib(frame);
            ASSERT_NE(dib, nullptr);
            // Copied out instead of cast, because the DIB is a plain byte array with the header at
            // its front.
            BITMAPINFOHEADER header;
            std::memcpy(&header, dib.get(), sizeof header);
            ASSERT_EQ(header.biWidth, 720);
            // A negative height means the top row comes first, the order of the reference. A row
            // is 720 * 3 = 2160 bytes, already a multiple of 4, so there is no padding and both
            // can be compared byte by byte.
            ASSERT_EQ(header.biHeight, -480);
            ASSERT_EQ(header.biBitCount, 24);
            int worst = 0;
            const BYTE* pixels = dib.get() + sizeof header;
            for (size_t i = 0; i < frameBytes; ++i)
                worst = std::max(worst, std::abs(pixels[i] - static_cast<BYTE>(reference[frame * frameBytes + i])));
            // One step per channel is allowed for rounding differences between the two colour
            // conversions.
            EXPECT_LE(worst, 1);
        }
        // Time stamps go with the frames.
        EXPECT_EQ(info.GetFramePts(0), info.m_llFirstTimeStamp);
        EXPECT_GT(info.GetFramePts(30), info.GetFramePts(3));

        // A bitmap of the video's size, and a smaller one stretched.
        HDC dc = CreateCompatibleDC(nullptr);
        // Starts below every valid stamp, so the check for at least 0 shows that GetFrameBitmap
        // really wrote it.
        LONGLONG stamp = -1;
        HBITMAP full = info.GetFrameBitmap(dc, 7, 720, 480, &stamp);
        ASSERT_NE(full, nullptr);
        EXPECT_GE(stamp, 0);
        BITMAP bits {};
        ASSERT_NE(GetObjectW(full, sizeof bits, &bits), 0);
        ASSERT_NE(bits.bmBits, nullptr);
        int worstBitmap = 0;
        // Every 7th row and every 5th column, that is 69 rows of 144 pixels, covers the whole area
        // without reading each pixel.
        for (int y = 0; y < 480; y += 7)
            for (int x = 0; x < 720; x += 5)
                for (int c = 0; c < 3; ++c) {
                    // Row length and pixel size are taken from the bitmap itself, so this works
                    // for 24 and 32 bits a pixel. The blue, green and red bytes come first in
                    // both.
                    const BYTE got = static_cast<const BYTE*>(bits.bmBits)[y * bits.bmWidthBytes + x * (bits.bmBitsPixel / 8) + c];
                    const BYTE want = static_cast<BYTE>(reference[7 * frameBytes + (static_cast<size_t>(y) * 720 + x) * 3 + c]);
                    worstBitmap = std::max(worstBitmap, std::abs(got - want));
                }
        EXPECT_LE(worstBitmap, 1);
        // The size asked for differs from the video's, so the picture is scaled. The time stamp
        // pointer may be null.
        HBITMAP thumb = info.GetFrameBitmap(dc, 7, 180, 120, nullptr);
        ASSERT_NE(thumb, nullptr);
        BITMAP shape {};
        ASSERT_NE(GetObjectW(thumb, sizeof shape, &shape), 0);
        EXPECT_EQ(shape.bmWidth, 180);
        EXPECT_EQ(shape.bmHeight, 120);
        // GetFrameBitmap hands its bitmaps over, so the caller deletes them.
        DeleteObject(full);
        DeleteObject(thumb);
        DeleteDC(dc);
    }
}

// Each thread has its own object on the same file. One decodes the even frames and the other the
// odd ones, so state shared between the objects would show up as wrong pixels.
TEST_F(MpegInfoTest, TwoObjectsDecodeOnTwoThreadsWithoutMeeting)
{
    const fs::path media = Make("clip.mpg", NtscDvdMedia());
    const std::string reference = DecodeReferenceFrames(m_environment.Folder(), media, "bgr24");
    const size_t frameBytes = 720 * 480 * 3;
    // Reports through the flag and makes no assertion on the thread. The first frame that fails or
    // differs ends the loop.
    auto decodeAll = [&](DWORD first, bool& same) {
        CMpegInfo info;
        same = info.Open(WidePath(media), FALSE) != FALSE;
        for (DWORD frame = first; same && frame < 36; frame += 2) {
            const std::unique_ptr<BYTE[]> dib = info.GetFrameDib(frame);
            same = dib != nullptr;
            // Steps of 97 bytes, about 10,700 samples a frame. 97 is not a multiple of 3, so the
            // samples fall on all three colour channels. The 40 skips the BITMAPINFOHEADER.
            for (size_t i = 0; same && i < frameBytes; i += 97)
                same = std::abs(dib[40 + i] - static_cast<BYTE>(reference[frame * frameBytes + i])) <= 1;
        }
    };
    bool even = false, odd = false;
    std::thread one([&] { decodeAll(0, even); });
    std::thread two([&] { decodeAll(1, odd); });
    // Both flags are read only after the joins, so no other synchronisation is needed.
    one.join();
    two.join();
    EXPECT_TRUE(even);
    EXPECT_TRUE(odd);
}

// Each step opens a fresh object in its own scope, so nothing but the file on disk carries over
// from one to the next.
TEST_F(MpegInfoTest, SeekCacheRoundTripsAndIsRefusedForAChangedSource)
{
    const fs::path media = Make("clip.m2v", TestMediaOptions {});
    {
        CMpegInfo info;
        ASSERT_TRUE(info.Open(WidePath(media), TRUE));
        ASSERT_FALSE(info.m_seekInfo.Entries().empty()); // the GOP probe sought
        info.SaveSeekCache();
    }
    const fs::path cache = media.string() + ".ese";
    ASSERT_TRUE(fs::exists(cache));
    {
        CMpegInfo info;
        ASSERT_TRUE(info.Open(WidePath(media), TRUE));
        // Opening already put entries into the index. They are dropped so that those found after
        // the load must come from the cache.
        info.m_seekInfo.Clear();
        ASSERT_TRUE(info.LoadSeekCache());
        EXPECT_FALSE(info.m_seekInfo.Entries().empty());
        // Only a few seeks were made before saving and no build ran, and the cache keeps that
        // state apart from that of a finished build.
        EXPECT_EQ(info.m_llIndexCursor, CMpegInfo::kIndexNotStarted);
    }
    // Re-rendered: same size, newer time.
    fs::last_write_time(media, fs::last_write_time(media) + std::chrono::seconds(5));
    {
        CMpegInfo info;
        ASSERT_TRUE(info.Open(WidePath(media), TRUE));
        // The size is unchanged, so the newer time alone is enough to refuse the cache.
        EXPECT_FALSE(info.LoadSeekCache());
    }
    // Damaged: a byte more than its entries.
    std::ofstream(cache, std::ios::app | std::ios::binary) << 'x';
    {
        CMpegInfo info;
        ASSERT_TRUE(info.Open(WidePath(media), TRUE));
        EXPECT_FALSE(info.LoadSeekCache());
    }
}

// Moves each entry's offset of the movie's cache to the next entry's
// (sorted, inside the source, and wrong), keeping the file's time; gives
// the entry count.
size_t MoveCacheOffsetsOn(const fs::path& media)
{
    const fs::path cache = media.string() + ".ese";
    std::string bytes = ReadWholeFile(cache);
    // The cache is a 36 byte header followed by entries of 24 bytes, each with its 8 byte offset
    // at byte 16.
    const size_t count = (bytes.size() - 36) / 24;
    for (size_t i = 0; i + 1 < count; ++i)
        bytes.replace(36 + i * 24 + 16, 8, bytes.substr(36 + (i + 1) * 24 + 16, 8));
    // Only the contents are to change, so the time from before the write is put back after it.
    const auto when = fs::last_write_time(cache);
    WriteWholeFile(cache, bytes);
    fs::last_write_time(cache, when);
    return count;
}

// Leaves entry `index` out of the movie's cache, keeping the file's time.
void DropCacheEntry(const fs::path& media, size_t index)
{
    const fs::path cache = media.string() + ".ese";
    std::string bytes = ReadWholeFile(cache);
    // The index must be below the entry count. The later entries move up, so the file stays sorted
    // and without a gap.
    bytes.erase(36 + index * 24, 24);
    // The entry count in the header, at byte 32, has to follow. Otherwise the cache would be
    // refused for its length and the missing GOP would never be noticed.
    const uint32_t count = static_cast<uint32_t>((bytes.size() - 36) / 24);
    std::memcpy(bytes.data() + 32, &count, sizeof count);
    const auto when = fs::last_write_time(cache);
    WriteWholeFile(cache, bytes);
    fs::last_write_time(cache, when);
}

// A cache that matches the source's size and time but whose offsets lie
// is refused, and the index is rebuilt from the stream: every frame then
// decodes as it does without any cache.
TEST_F(MpegInfoTest, ACacheWhoseOffsetsLieIsRefusedAndRebuilt)
{
    // 60 frames with open GOPs give more than two entries, so moving the offsets on changes at
    // least two of them.
    TestMediaOptions options = NtscDvdMedia();
    options.frames = 60;
    options.closedGop = false;
    const fs::path media = Make("lying.mpg", options);
    std::vector<LONGLONG> truth;
    {
        // Time stamps taken while no cache file exists. They are what the later opens are measured
        // against.
        CMpegInfo info;
        ASSERT_TRUE(info.Open(WidePath(media), TRUE));
        for (DWORD frame = 0; frame < info.m_dwFrameCount; ++frame)
            truth.push_back(info.GetFramePts(frame));
        ASSERT_GT(info.m_seekInfo.Entries().size(), 2u);
        info.SaveSeekCache();
    }
    ASSERT_GT(MoveCacheOffsetsOn(media), 2u);
    {
        CMpegInfo info;
        ASSERT_TRUE(info.Open(WidePath(media), TRUE));
        EXPECT_FALSE(info.LoadSeekCache());
        // Goes through every frame after the refusal: had any wrong offset entered the index,
        // frames of that GOP would carry other time stamps.
        for (DWORD frame = 0; frame < info.m_dwFrameCount; ++frame)
            EXPECT_EQ(info.GetFramePts(frame), truth[frame]) << frame;
        info.SaveSeekCache(); // the rebuilt index replaces the lying file
    }
    // Loading succeeds again, so the file written after the rebuild holds offsets that agree with
    // the stream.
    CMpegInfo info;
    ASSERT_TRUE(info.Open(WidePath(media), TRUE));
    EXPECT_TRUE(info.LoadSeekCache());
}

// Past the whole-parse limit a finished cache opens the movie from its
// start, the cache (each entry confirmed at its offset) and its last GOP:
// frames, GOP facts and pictures are what the whole parse gives, and a
// cache that lies is still refused (the movie then opens by a whole parse).
TEST_F(MpegInfoTest, AFinishedCacheOpensWithoutTheWholeParseAndGivesTheSameFacts)
{
    for (const bool closed : { true, false }) {
        SCOPED_TRACE(closed ? "closed GOPs" : "open GOPs");
        TestMediaOptions options = NtscDvdMedia();
        options.frames = 90;
        options.closedGop = closed;
        const fs::path media = Make(closed ? "cached-closed.mpg" : "cached-open.mpg", options);
        // What an opened movie tells about its frames, collected so that two ways of opening can
        // be compared as a whole.
        struct CFacts {
            DWORD frames { 0 };
            std::vector<DWORD> next;
            std::vector<DWORD> decodingFirst;
            std::vector<LONGLONG> pts;
        };
        const auto factsOf = [](CMpegInfo& info) {
            CFacts facts;
            facts.frames = info.m_dwFrameCount;
            for (DWORD frame = 0; frame < info.m_dwFrameCount; ++frame) {
                facts.next.push_back(info.NextGopStart(frame, nullptr));
                CMpegGop gop;
                // 0xFFFFFFFF marks a frame without a decoding GOP. No frame number gets that high,
                // so a failure can't be mistaken for an answer.
                facts.decodingFirst.push_back(info.DecodingGop(frame, gop) ? gop.first : 0xFFFFFFFF);
                facts.pts.push_back(info.GetFramePts(frame));
            }
            return facts;
        };
        CFacts whole;
        {
            CMpegInfo info;
            ASSERT_TRUE(info.Open(WidePath(media), TRUE));
            // Taken before the limit is changed below, so these facts come from a whole parse.
            whole = factsOf(info);
            // The event is never set here, so the build runs to its end and the cache saved next
            // is a finished one.
            HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
            ASSERT_TRUE(info.BuildSeekIndex(stop, 0));
            CloseHandle(stop);
            info.SaveSeekCache();
        }
        ASSERT_EQ(whole.frames, 90u);
        // With a limit this small every movie made here is past it. The environment belongs to the
        // whole process, so it is unset at the end of the pass, or the next pass would not start
        // with a whole parse.
        setenv("SUITE_WHOLE_PARSE_LIMIT", "1", 1);
        {
            CMpegInfo info;
            ASSERT_TRUE(info.Open(WidePath(media), TRUE));
            EXPECT_EQ(info.m_llIndexCursor, 0); // the cache was taken at open
            // Asking again is harmless: the answer is still TRUE although Open has already taken
            // the cache.
            EXPECT_TRUE(info.LoadSeekCache());
            const CFacts cached = factsOf(info);
            EXPECT_EQ(cached.frames, whole.frames);
            EXPECT_EQ(cached.next, whole.next);
            EXPECT_EQ(cached.decodingFirst, whole.decodingFirst);
            EXPECT_EQ(cached.pts, whole.pts);
        }
        // One GOP left out, every other entry right; then offsets moved one
        // entry on. Both refused, and the movie opens without the cache.
        const std::string good = ReadWholeFile(media.string() + ".ese");
        // Each kind of damage starts from the good cache, which is written back at the end of the
        // loop body.
        for (const bool dropped : { true, false }) {
            SCOPED_TRACE(dropped ? "a GOP left out" : "offsets moved");
            if (dropped)
                DropCacheEntry(media, 3);
            else
                ASSERT_GT(MoveCacheOffsetsOn(media), 2u);
            CMpegInfo info;
            ASSERT_TRUE(info.Open(WidePath(media), TRUE));
            // The cursor shows that Open itself turned the cache down. A finished cache would have
            // left it at 0.
            EXPECT_EQ(info.m_llIndexCursor, CMpegInfo::kIndexNotStarted);
            EXPECT_FALSE(info.LoadSeekCache());
            const CFacts refused = factsOf(info);
            EXPECT_EQ(refused.frames, whole.frames);
            EXPECT_EQ(refused.next, whole.next);
            EXPECT_EQ(refused.pts, whole.pts);
            // The good bytes go back under the same file time, so the next pass differs from the
            // first only in the damage it does.
            const auto when = fs::last_write_time(media.string() + ".ese");
            WriteWholeFile(media.string() + ".ese", good);
            fs::last_write_time(media.string() + ".ese", when);
        }
        unsetenv("SUITE_WHOLE_PARSE_LIMIT");
    }
}

// Past the whole-parse limit an open without a cache reads the start and
// the end only; the frame count is there at once, and every GOP fact and
// picture is what the whole parse gives, whether the caller makes the
// pass itself, finds the background build making it, or follows a build
// that was stopped. The finished build's cache then opens the movie.
TEST_F(MpegInfoTest, AnOpenWithoutACacheReadsTheEndsAndThePassFillsTheTable)
{
    // Open and closed GOPs in a program stream, and open ones in a transport stream, whose packets
    // are laid out differently.
    struct CCase {
        const char* name;
        TestContainer container;
        bool closed;
    } cases[] = {
        { "ends-closed.mpg", TestContainer::DvdProgram, true },
        { "ends-open.mpg", TestContainer::DvdProgram, false },
        { "ends-open.ts", TestContainer::Transport, false },
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestMediaOptions options = NtscDvdMedia();
        options.container = c.container;
        // About 20 seconds of video, long enough that reading the two ends stays well below half
        // of the file.
        options.frames = 600;
        options.closedGop = c.closed;
        options.videoBitrate = "1M";
        const fs::path media = Make(c.name, options);
        struct CFacts {
            DWORD frames { 0 };
            LONGLONG duration { 0 };
            std::vector<DWORD> next;
            std::vector<DWORD> decodingFirst;
            std::vector<LONGLONG> pts; // of every 37th frame and the last
        };
        // Asks about every frame, so on a movie opened from its ends this also forces the whole
        // table to be made.
        const auto factsOf = [](CMpegInfo& info) {
            CFacts facts;
            facts.frames = info.m_dwFrameCount;
            facts.duration = info.m_llDuration;
            for (DWORD frame = 0; frame < info.m_dwFrameCount; ++frame) {
                facts.next.push_back(info.NextGopStart(frame, nullptr));
                CMpegGop gop;
                facts.decodingFirst.push_back(info.DecodingGop(frame, gop) ? gop.first : 0xFFFFFFFF);
                // Time stamps are sampled, since each may need a decode: frames 0, 37 and so on to
                // 592, and the last one, 599.
                if (frame % 37 == 0 || frame + 1 == info.m_dwFrameCount)
                    facts.pts.push_back(info.GetFramePts(frame));
            }
            return facts;
        };
        CFacts whole;
        {
            CMpegInfo info;
            ASSERT_TRUE(info.Open(WidePath(media), TRUE));
            // Below the limit the table is whole as soon as Open returns, so nothing is left for a
            // later pass.
            EXPECT_TRUE(info.IsGopTableComplete());
            whole = factsOf(info);
        }
        ASSERT_EQ(whole.frames, 600u);
        const auto size = static_cast<ULONGLONG>(fs::file_size(media));
        setenv("SUITE_WHOLE_PARSE_LIMIT", "1", 1);
        HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        {
            CMpegInfo info;
            // The counter covers the whole process. The difference belongs to Open alone because
            // no other thread of this test is running here.
            const ULONGLONG before = BytesReadByProcess();
            ASSERT_TRUE(info.Open(WidePath(media), TRUE));
            EXPECT_LT(BytesReadByProcess() - before, size / 2);
            EXPECT_FALSE(info.IsGopTableComplete());
            EXPECT_EQ(info.m_dwFrameCount, whole.frames);
            // Frame count and duration are already exact while the table is still incomplete, so
            // callers may use both at once.
            EXPECT_EQ(info.m_llDuration, whole.duration);
            const CFacts driven = factsOf(info); // the first call past the start makes the pass
            EXPECT_TRUE(info.IsGopTableComplete());
            EXPECT_EQ(info.GopTableProgress(), 100);
            EXPECT_EQ(driven.next, whole.next);
            EXPECT_EQ(driven.decodingFirst, whole.decodingFirst);
            EXPECT_EQ(driven.pts, whole.pts);
        }
        {
            // A stopped build leaves the table to the callers.
            CMpegInfo info;
            ASSERT_TRUE(info.Open(WidePath(media), TRUE));
            // Set before the build starts, so the build gives up without having completed the
            // table.
            SetEvent(stop);
            EXPECT_FALSE(info.BuildSeekIndex(stop, 0));
            EXPECT_FALSE(info.IsGopTableComplete());
            ResetEvent(stop);
            // A frame near the end can't be answered from the start of the file, so this caller
            // has to make the pass that the stopped build left undone.
            EXPECT_EQ(info.NextGopStart(whole.frames - 2, nullptr), whole.next[whole.frames - 2]);
            EXPECT_TRUE(info.IsGopTableComplete());
        }
        {
            // Callers meanwhile wait for the build's pass, then the build
            // walks with its parser and saves the whole index.
            CMpegInfo info;
            ASSERT_TRUE(info.Open(WidePath(media), TRUE));
            ASSERT_TRUE(info.LoadSeekCache() == FALSE); // none yet
            BOOL built = FALSE;
            // The same object is used from two threads here: the build runs on this one while the
            // test thread asks for GOPs. The result is read only after the join.
            std::thread build([&] { built = info.BuildSeekIndex(stop, 0); });
            std::vector<DWORD> next;
            // The test comes before the decrement, so this runs from frame 599 down to 560. These
            // lie at the end, where the answers depend on the pass.
            for (DWORD frame = whole.frames; frame-- > whole.frames - 40;)
                next.push_back(info.NextGopStart(frame, nullptr));
            build.join();
            EXPECT_TRUE(built);
            // The answers were collected backwards: next[0] belongs to frame 599, next[1] to 598,
            // hence the reversed index.
            for (DWORD i = 0; i < next.size(); ++i)
                EXPECT_EQ(next[i], whole.next[whole.frames - 1 - i]) << i;
            // A cursor of 0 means that the build has finished.
            EXPECT_EQ(info.m_llIndexCursor, 0);
            EXPECT_EQ(factsOf(info).decodingFirst, whole.decodingFirst);
            info.SaveSeekCache();
        }
        {
            CMpegInfo info;
            // Checking the cache's entries against the stream must stay cheap too: this open is
            // held to the same half of the file.
            const ULONGLONG before = BytesReadByProcess();
            ASSERT_TRUE(info.Open(WidePath(media), TRUE));
            EXPECT_LT(BytesReadByProcess() - before, size / 2);
            EXPECT_EQ(info.m_llIndexCursor, 0); // the cache was taken at open
            EXPECT_EQ(factsOf(info).next, whole.next);
        }
        CloseHandle(stop);
        unsetenv("SUITE_WHOLE_PARSE_LIMIT");
    }
}

// An unfinished build's cache, met by an open that read only the ends,
// waits for the whole table: a save before then leaves it as it is, and
// once the table is whole it is loaded and the build resumes from it.
TEST_F(MpegInfoTest, AnUnfinishedCacheWaitsForTheWholeTableAndIsNotOverwritten)
{
    // 300 frames with open GOPs leave many GOPs to index, so the build can be stopped after three
    // with most of them still to do.
    TestMediaOptions options = NtscDvdMedia();
    options.frames = 300;
    options.closedGop = false;
    options.videoBitrate = "1M";
    const fs::path media = Make("unfinished.mpg", options);
    const fs::path cache = media.string() + ".ese";
    setenv("SUITE_WHOLE_PARSE_LIMIT", "1", 1);
    HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    LONGLONG stoppedAt = 0;
    size_t gops = 0;
    {
        CMpegInfo info;
        ASSERT_TRUE(info.Open(WidePath(media), TRUE));
        int steps = 0;
        // Called as the build advances. The third call sets the event, and the build then returns
        // FALSE with its cursor between start and end.
        info.m_onIndexStep = [&](LONGLONG) {
            if (++steps == 3)
                SetEvent(stop);
        };
        EXPECT_FALSE(info.BuildSeekIndex(stop, 0));
        stoppedAt = info.m_llIndexCursor;
        // 0 would mean a finished build, and the cache saved below would then not be an unfinished
        // one.
        ASSERT_GT(stoppedAt, 0);
        // Steps from each GOP's first frame to the next one's. After the last GOP the answer is
        // the frame count, which ends the loop.
        for (DWORD frame = 0; frame < info.m_dwFrameCount; frame = info.NextGopStart(frame, nullptr))
            ++gops;
        info.SaveSeekCache();
    }
    ResetEvent(stop);
    // The exact bytes are kept, since the later save must leave the file untouched and not merely
    // write something equivalent.
    const std::string saved = ReadWholeFile(cache);
    {
        CMpegInfo info;
        ASSERT_TRUE(info.Open(WidePath(media), TRUE));
        // FALSE here means not yet, not refused: the cache can't be checked against a table that
        // is still incomplete.
        EXPECT_FALSE(info.LoadSeekCache());
        EXPECT_NE(info.GetFrameDib(0), nullptr); // the start's answers enter the index
        info.SaveSeekCache();
        EXPECT_EQ(ReadWholeFile(cache), saved);
        // Completing the table also takes in the waiting cache, which is why the cursor then
        // stands where the first build stopped.
        ASSERT_TRUE(info.CompleteGopTable(nullptr));
        EXPECT_EQ(info.m_llIndexCursor, stoppedAt);
        EXPECT_TRUE(info.BuildSeekIndex(stop, 0));
        EXPECT_EQ(info.m_llIndexCursor, 0);
        // One entry for each GOP: the resumed build neither repeats those from the cache nor
        // leaves any out.
        EXPECT_EQ(info.m_seekInfo.Entries().size(), gops);
    }
    CloseHandle(stop);
    unsetenv("SUITE_WHOLE_PARSE_LIMIT");
}

// A recording cut short in the middle of a pack: the end is read as it
// is, and the count from it is the whole parse's.
TEST_F(MpegInfoTest, AMovieCutShortOpensFromItsEndsAsTheWholeParseSeesIt)
{
    TestMediaOptions options = NtscDvdMedia();
    options.frames = 300;
    options.closedGop = false;
    const fs::path media = Make("cut.mpg", options);
    const std::string bytes = ReadWholeFile(media);
    // Takes off 40 packs of 2048 bytes and 1000 bytes more, 82,920 in all. The extra 1000 put the
    // cut inside a pack and not on a boundary.
    WriteWholeFile(media, bytes.substr(0, bytes.size() - 2048 * 40 - 1000));
    DWORD frames = 0;
    std::vector<DWORD> next;
    {
        // Opened below the limit, so the count and GOP starts of the cut file come from a whole
        // parse.
        CMpegInfo info;
        ASSERT_TRUE(info.Open(WidePath(media), TRUE));
        frames = info.m_dwFrameCount;
        for (DWORD frame = frames - 30; frame < frames; ++frame)
            next.push_back(info.NextGopStart(frame, nullptr));
    }
    // Makes sure the cut really cost frames. Otherwise the test would only repeat the case of an
    // undamaged file.
    ASSERT_LT(frames, 300u);
    setenv("SUITE_WHOLE_PARSE_LIMIT", "1", 1);
    CMpegInfo info;
    ASSERT_TRUE(info.Open(WidePath(media), TRUE));
    EXPECT_FALSE(info.IsGopTableComplete());
    EXPECT_EQ(info.m_dwFrameCount, frames);
    // The last 30 frames are the ones nearest the cut. The first of these calls completes the
    // table from the stream.
    for (DWORD frame = frames - 30; frame < frames; ++frame)
        EXPECT_EQ(info.NextGopStart(frame, nullptr), next[frame - (frames - 30)]) << frame;
    // Checked again because the table is whole now: the full pass must not correct the count that
    // was read from the end.
    EXPECT_EQ(info.m_dwFrameCount, frames);
    // The last counted frame decodes, so the count includes no picture that was lost in the cut.
    EXPECT_NE(info.GetFrameDib(frames - 1), nullptr);
    unsetenv("SUITE_WHOLE_PARSE_LIMIT");
}

// A FIFO where the movie or its cache should be fails at once (a reader
// that waited on it would hang the program).
TEST_F(MpegInfoTest, AFifoAsMovieOrCacheFailsAtOnce)
{
    const fs::path media = Make("real.m2v", TestMediaOptions {});
    const fs::path fifo = media.parent_path() / "fifo.mpg";
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((media.string() + ".ese").c_str(), 0600), 0);
    const auto start = std::chrono::steady_clock::now();
    CMpegInfo info;
    EXPECT_FALSE(info.Open(WidePath(fifo), TRUE));
    // The FIFO in the cache's place must not keep the movie itself from opening. Only loading the
    // cache fails.
    ASSERT_TRUE(info.Open(WidePath(media), TRUE));
    EXPECT_FALSE(info.LoadSeekCache());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// A build is stopped partway, its state goes through the cache file, and a second object carries
// on from the same cursor to the end.
TEST_F(MpegInfoTest, TheBackgroundBuildStopsSavesAndResumes)
{
    TestMediaOptions options;
    options.frames = 120;
    const fs::path media = Make("long.m2v", options);
    HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    LONGLONG stoppedAt = 0;
    {
        CMpegInfo info;
        ASSERT_TRUE(info.Open(WidePath(media), TRUE));
        ASSERT_EQ(info.m_dwFrameCount, 120u);
        // Stopped once the walk has indexed two GOPs.
        int steps = 0;
        // Runs inside the build, so setting the event here stops it at a known point and not after
        // some amount of time.
        info.m_onIndexStep = [&](LONGLONG) {
            if (++steps == 2)
                SetEvent(stop);
        };
        EXPECT_FALSE(info.BuildSeekIndex(stop));
        EXPECT_EQ(steps, 2);
        stoppedAt = info.m_llIndexCursor;
        EXPECT_GT(stoppedAt, 0);
        // The cursor is a time in 90 kHz ticks. The whole movie is 120 * 3003 = 360,360 long, so
        // the build stopped before its end.
        EXPECT_LT(stoppedAt, 120 * 3003);
        info.SaveSeekCache();
    }
    ResetEvent(stop);
    {
        CMpegInfo info;
        ASSERT_TRUE(info.Open(WidePath(media), TRUE));
        ASSERT_TRUE(info.LoadSeekCache());
        EXPECT_EQ(info.m_llIndexCursor, stoppedAt);
        EXPECT_TRUE(info.BuildSeekIndex(stop, 0));
        EXPECT_EQ(info.m_llIndexCursor, 0);
        // Resuming gives one entry per GOP, the same as a build that was never stopped.
        EXPECT_EQ(info.m_seekInfo.Entries().size(), ReadTestVideoLayout(ReadWholeFile(media)).gops.size());
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(info.BuildSeekIndex(stop)); // finished: nothing to do
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    }
    CloseHandle(stop);
}

// ---- editor contents ----------------------------------------------------------

TEST(MpegInfoYuy2, ConvertsWithBt601OrBt709)
{
    // Bytes in the order Y, U, Y, V, so two pixels share one pair of chroma values. Pixels 0 and 1
    // have U 200 and V 60. Pixels 2 and 3 have 128 for both, which is grey.
    const BYTE row[8] = { 100, 200, 50, 60, 16, 128, 235, 128 };
    BYTE rgb[16] {};
    CMpegInfo::Yuy2RowToRgb32(row, rgb, 4, 0);
    // Pixel 0 comes to blue 100 + 128 = 228, green 100 + 49 - 25 = 124 and red 100 - 95 = 5. Pixel
    // 1, with luma 50, has red 50 - 95 and is clamped to 0. Each product is rounded before the
    // sum, and luma isn't stretched: 16 stays 16.
    auto expect = [&](int pixel, int y, int u, int v, double kr, double kgu, double kgv, double kb) {
        const auto clamp = [](long x) { return static_cast<int>(std::clamp(x, 0L, 255L)); };
        EXPECT_EQ(rgb[4 * pixel + 0], clamp(y + std::lround(kb * (u - 128))));
        EXPECT_EQ(rgb[4 * pixel + 1], clamp(y + std::lround(kgv * (v - 128)) + std::lround(kgu * (u - 128))));
        EXPECT_EQ(rgb[4 * pixel + 2], clamp(y + std::lround(kr * (v - 128))));
        EXPECT_EQ(rgb[4 * pixel + 3], 0);
    };
    expect(0, 100, 200, 60, 1.402, -0.344, -0.714, 1.772);
    expect(1, 50, 200, 60, 1.402, -0.344, -0.714, 1.772);
    expect(2, 16, 128, 128, 1.402, -0.344, -0.714, 1.772);
    // The last argument picks the matrix: 0 for BT.601 above, 1 for BT.709 here. Blue of pixel 1
    // goes from 50 + 128 = 178 to 50 + 134 = 184.
    CMpegInfo::Yuy2RowToRgb32(row, rgb, 4, 1);
    expect(1, 50, 200, 60, 1.5748, -0.1873, -0.4681, 1.8556);
    // An odd width stays inside the row.
    BYTE odd[12];
    // The buffer holds exactly three pixels. The fill value shows that the last byte, the third
    // pixel's unused one, is written as 0 even though that pixel uses only half of its pair.
    std::memset(odd, 0xEE, sizeof odd);
    CMpegInfo::Yuy2RowToRgb32(row, odd, 3, 0);
    EXPECT_EQ(odd[11], 0);
}

class MpegInfoHostTest : public MpegInfoTest {
protected:
    // The flags and timeouts are global to the process, so they are reset here even after a failed
    // assertion, or later tests would run with them.
    void TearDown() override
    {
        HostLinkFlags().FramesSynchronous = FALSE;
        SetHostLinkTimeouts(HostLinkTimeouts {});
    }
};

TEST_F(MpegInfoHostTest, AnEditorContentGivesItsFramesFromTheEditor)
{
    CEditorPeer peer;
    ASSERT_TRUE(peer.Start());
    ASSERT_TRUE(peer.WaitReady());
    // Sets up the peer's 8 by 4 pictures before the content is opened, matching the width and
    // height in the description below.
    peer.Send("frames picture 8 4 0");
    HostLinkTimeouts timeouts;
    timeouts.frameWait = 4000;
    SetHostLinkTimeouts(timeouts);

    CMpegInfo info;
    ASSERT_TRUE(info.Open(u"Dummy: Width=8 Height=4 frame=1000 inframe=100 outframe=399 FileName=\"HEX:0061\" "
                          u"ID=\"00000001000000020000000300000004\"",
        TRUE));
    EXPECT_TRUE(info.m_bHasVideo && info.m_bHasAudio);
    // Both points count: 399 - 100 + 1 = 300. The content's full length of 1000 doesn't matter.
    EXPECT_EQ(info.m_dwFrameCount, 300u);
    EXPECT_EQ(info.m_nGopLength, 15);
    EXPECT_EQ(info.m_nEffectiveBitrate, 6000000 + 256000);
    // Frame duration times bit rate times frames, divided by 10,000,000 units a second and then by
    // 8 bits: 7,827,804 bytes. Each division drops its remainder, so the order matters, and ULL
    // keeps the product from overflowing.
    EXPECT_EQ(info.m_ullStreamSize, 333666ULL * 6256000 * 300 / 10000000 / 8);
    ASSERT_TRUE(peer.WaitLine("connected").has_value());

    // Set once the peer has reported the connection, so the frame call below waits for the peer's
    // answer and can be checked directly.
    HostLinkFlags().FramesSynchronous = TRUE;
    const std::unique_ptr<BYTE[]> dib = info.GetFrameDib(2);
    ASSERT_NE(dib, nullptr);
    BITMAPINFOHEADER header;
    std::memcpy(&header, dib.get(), sizeof header);
    EXPECT_EQ(header.biBitCount, 32);
    EXPECT_EQ(header.biHeight, -4);
    // Width 8, height 4 and 4 bytes a pixel make 128. Such rows are always a multiple of 4 bytes
    // and need no padding.
    EXPECT_EQ(header.biSizeImage, 8u * 4 * 4);
    const std::optional<CPeerRequest> asked = peer.WaitRequest(HOST_REQ_FRAME);
    ASSERT_TRUE(asked.has_value());
    // The request's payload holds the frame number as a word at byte 16.
    EXPECT_EQ(HostReadWord(asked->payload.data() + 16), 2u); // absolute frames: relative mode is off
    // Grey chroma: every channel is the luma.
    const BYTE* pixels = dib.get() + sizeof header;
    for (DWORD y = 0; y < 4; ++y)
        for (DWORD x = 0; x < 8; ++x) {
            const BYTE* p = pixels + (y * 8 + x) * 4;
            EXPECT_EQ(p[0], PeerPictureLuma(x, y, 2));
            EXPECT_EQ(p[2], PeerPictureLuma(x, y, 2));
            EXPECT_EQ(p[3], 0xFF);
        }

    // Without a file name: black, alpha 0, nothing asked.
    CMpegInfo unnamed;
    ASSERT_TRUE(unnamed.Open(u"Dummy: Width=8 Height=4 frame=50", TRUE));
    // With no in point given it counts as 0, so this is 50 - 0 + 1.
    EXPECT_EQ(unnamed.m_dwFrameCount, 51u); // out point (the frame value) - in point + 1
    const std::unique_ptr<BYTE[]> black = unnamed.GetFrameDib(3);
    ASSERT_NE(black, nullptr);
    // All 128 bytes after the 40 byte header, the alpha bytes included.
    for (DWORD i = 0; i < 8 * 4 * 4; ++i)
        ASSERT_EQ(black[40 + i], 0) << i;
}

} // namespace
