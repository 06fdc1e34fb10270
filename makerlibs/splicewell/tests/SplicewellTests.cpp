/*
 * Drives the library through its public calls on generated movies and checks what a run hands out.
 * CEdit plays the caller: it builds the linked lists and records and opens the session. During
 * Splicewell_StartConvert the callbacks store the units in a CCollector, from which the tests
 * rebuild plain video and audio streams. Those are then measured or decoded with ffmpeg and
 * ffprobe and compared with the source frames, or with numbers drawn into the pictures. Changes to
 * CEdit::params need the session closed and opened again, while changes to the sources and
 * segments take effect without that.
 */
#include "makerlibs/splicewell/Splicewell.h"
#include "makerlibs/ffmpeg/FfmpegLog.h"
#include "makerlibs/flowkit/Flowkit.h"
#include "makerlibs/splicewell/tests/SplicewellRecords.h"
#include "makerlibs/splicewell/tests/SplicewellSeekPoints.h"

#include "platform/kernel/Modules.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/TestMedia.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr int kWidth = 720;
constexpr int kHeight = 480;
// 720 * 480 * 3 / 2 = 518400 bytes: a full luma plane and two quarter-size chroma planes. Decoded
// files hold pictures back to back, so picture n starts at n times this.
constexpr size_t kPictureBytes = kWidth * kHeight * 3 / 2; // yuv420p
constexpr int kAudioRate = 48000;
// About 33.4 ms, the same period as the 3003 ticks of 90 kHz used for time stamps.
constexpr double kFrameSeconds = 1001.0 / 30000.0;

// A unit as stored by the collector. The bytes are copied, so the checks after a run do not depend
// on how long the library's buffer lives.
struct CUnit {
    LONGLONG pts { 0 };
    LONGLONG dts { 0 };
    BYTE streamId { 0 };
    BYTE subStreamId { 0 };
    std::string data;
};

// What a run hands out, in order; the null end unit is counted.
struct CCollector {
    std::vector<CUnit> units;
    // 1 after a run that finished, 0 after one that was cancelled.
    int ends { 0 };
    int callsAfterEnd { 0 };
    int progress { 0 };
    int refuseAfterVideo { -1 }; // answer false at this many video units

    static BOOL OnUnit(void* user, const SplicewellUnit* unit)
    {
        auto* self = static_cast<CCollector*>(user);
        // Tested before the end unit is counted, so the first null unit is not held against the
        // run, but a second one is.
        if (self->ends > 0)
            ++self->callsAfterEnd;
        if (unit == nullptr) {
            ++self->ends;
            return TRUE;
        }
        self->units.push_back(CUnit { unit->pts, unit->dts, unit->streamId, unit->subStreamId,
            std::string(reinterpret_cast<const char*>(unit->data), unit->length) });
        // The unit is stored before the count is taken: with a limit of 3, the third video unit is
        // kept and answered with FALSE. The negative default refuses nothing.
        return self->refuseAfterVideo < 0 || self->VideoUnits() < self->refuseAfterVideo ? TRUE : FALSE;
    }
    static BOOL OnProgress(void* user, const SplicewellProgress*)
    {
        ++static_cast<CCollector*>(user)->progress;
        return TRUE;
    }

    int VideoUnits() const
    {
        // 0xE0 is the stream id of the video units; the helpers below take every other id as
        // audio.
        return static_cast<int>(std::count_if(units.begin(), units.end(), [](const CUnit& u) { return u.streamId == 0xE0; }));
    }
    std::string VideoStream() const
    {
        // Joining the units in the order they came gives a bare elementary stream in decode order,
        // which ffmpeg and ffprobe read without a container.
        std::string stream;
        for (const CUnit& unit : units) {
            if (unit.streamId == 0xE0)
                stream += unit.data;
        }
        return stream;
    }
    std::vector<const CUnit*> Audio() const
    {
        // The pointers lead into `units`, so they hold only while the collector lives and no
        // further unit is added. Call this after the run.
        std::vector<const CUnit*> audio;
        for (const CUnit& unit : units) {
            if (unit.streamId != 0xE0)
                audio.push_back(&unit);
        }
        return audio;
    }
};

// Frames [in, out) of the movie at index `movie` in the list, so out - in pictures are kept: { 0,
// 5, 20 } keeps 15.
struct CKeptStretch {
    int movie;
    LONG in;
    LONG out;
};

// The caller's side of an edit: the list, the records and the callbacks.
class CEdit {
public:
    CEdit(const std::vector<std::filesystem::path>& movies, const std::vector<CKeptStretch>& segments,
        CCollector& collector, LONG audioFormat = AUDIO_MPEG, bool mpeg2 = true)
    {
        for (size_t i = 0; i < movies.size(); ++i) {
            auto source = std::make_unique<SplicewellSource>();
            source->fileName = movies[i].u16string();
            // The links are raw pointers to heap objects. The vector may move its unique_ptrs as
            // it grows, but the records stay where they are.
            if (!sources.empty())
                sources.back()->next = source.get();
            sources.push_back(std::move(source));
        }
        for (const CKeptStretch& stretch : segments) {
            auto segment = std::make_unique<SplicewellSegment>();
            segment->inFrame = stretch.in;
            segment->outFrame = stretch.out;
            // The in mark in 90 kHz ticks at 29.97 frames per second: frame 5 is at 15015.
            segment->startTimeStamp = 3003LL * stretch.in;
            segment->kind = SPLICEWELL_SEGMENT_COPY;
            SplicewellSource& source = *sources.at(static_cast<size_t>(stretch.movie));
            // Walks to the empty link at the end of the movie's chain, so segments stay in the
            // order given. Working on the link itself makes the first segment no special case.
            SplicewellSegment** link = &source.segments;
            while (*link != nullptr)
                link = &(*link)->next;
            *link = segment.get();
            kept.push_back(std::move(segment));
        }
        // Has to wait until the segments are linked, because a movie keeps nothing exactly when
        // its chain is still empty.
        for (const auto& source : sources)
            source->keepsNothing = source->segments == nullptr;

        // This call links mpeg2Record into the video record, so the link can be dropped for an
        // MPEG-1 run only afterwards.
        FillDvdEncodeRecords(video, mpeg2Record, audioRecord, audioFormat);
        if (!mpeg2)
            video.mpeg2 = nullptr;

        params.sources = sources.front().get();
        params.videoParams = &video;
        params.unitCallback = &CCollector::OnUnit;
        params.unitUser = &collector;
        params.progressCallback = &CCollector::OnProgress;
        params.progressUser = &collector;
        // Audio is encoded again by default. A test that wants the movie's coded frames clears the
        // flag and opens the session anew.
        params.flags = SPLICEWELL_FLAG_REENCODE_AUDIO;
        params.encoderKind = SPLICEWELL_ENCODER_SOFTWARE;
        // The session holds its own copy of params, so a later change to params needs
        // Splicewell_DeInit and another Splicewell_Init. The sources and segments are shared by
        // pointer, which is why tests can still set a segment's kind, a seek point or chapters
        // after this.
        handle = Splicewell_Init(&params);
    }
    // The session is closed in the destructor's body, before the members go, so the lists it
    // points to outlive it.
    ~CEdit() { Splicewell_DeInit(handle); }
    CEdit(const CEdit&) = delete;
    CEdit& operator=(const CEdit&) = delete;

    std::vector<std::unique_ptr<SplicewellSource>> sources;
    std::vector<std::unique_ptr<SplicewellSegment>> kept;
    Mpeg2VideoParams mpeg2Record;
    AudioEncodeParams audioRecord;
    VideoEncodeParams video;
    SplicewellInitParams params;
    HSPLICEWELL handle { nullptr };
};

// Every movie gets the same options and 48 frames, about 1.6 seconds, which bounds the cuts the
// tests can ask for.
std::vector<std::filesystem::path> MakeMovies(const CTempDir& folder, int count, TestAudio audio = TestAudio::MpegLayer2)
{
    TestMediaOptions options = NtscDvdMedia();
    options.frames = 48;
    options.audio = audio;
    std::vector<std::filesystem::path> movies;
    for (int i = 0; i < count; ++i)
        movies.push_back(MakeTestMedia(folder.Path(), "movie" + std::to_string(i) + ".mpg", options));
    return movies;
}

// Mean absolute difference of two pictures' luma.
double LumaDifference(const std::string& a, size_t aFrame, const std::string& b, size_t bFrame)
{
    // Only the first 345600 bytes of each picture are compared; the chroma planes after them are
    // skipped. The result runs from 0, for identical luma, to 255. Nothing is checked against the
    // strings' sizes, so callers must pass pictures that are there.
    const size_t luma = static_cast<size_t>(kWidth) * kHeight;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(a.data()) + aFrame * kPictureBytes;
    const unsigned char* q = reinterpret_cast<const unsigned char*>(b.data()) + bFrame * kPictureBytes;
    double sum = 0;
    for (size_t i = 0; i < luma; ++i)
        sum += std::abs(static_cast<int>(p[i]) - static_cast<int>(q[i]));
    return sum / static_cast<double>(luma);
}

// Has ffprobe decode the stream and count the pictures that come out, rather than rely on what
// headers claim. If the report is empty, atoi gives 0 and the caller's comparison fails.
int CountFrames(const CTempDir& folder, const std::filesystem::path& stream)
{
    const std::filesystem::path report = folder.Path() / (stream.filename().string() + ".count");
    RunTestProgram({ "ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                       "stream=nb_read_frames", "-of", "default=nokey=1:noprint_wrappers=1", stream.string() },
        folder.Path() / "ffprobe-count.log", report);
    return std::atoi(ReadWholeFile(report).c_str());
}

std::string CodecName(const CTempDir& folder, const std::filesystem::path& stream)
{
    const std::filesystem::path report = folder.Path() / (stream.filename().string() + ".codec");
    RunTestProgram({ "ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=codec_name", "-of",
                       "default=nokey=1:noprint_wrappers=1", stream.string() },
        folder.Path() / "ffprobe-codec.log", report);
    std::string name = ReadWholeFile(report);
    // ffprobe ends its answer with a line break, which would spoil an exact comparison of the
    // name.
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r'))
        name.pop_back();
    return name;
}

// The length in samples of one audio unit, taking a coded unit as one whole frame: 1152 samples
// for MPEG Layer II, 1536 for AC-3. LPCM goes by its size at four bytes per stereo sample, so 1920
// bytes are 480 samples.
int64_t SamplesPerUnit(const CUnit& unit)
{
    if (unit.streamId == 0xC0)
        return 1152;
    if (unit.subStreamId == 0x80)
        return 1536;
    return static_cast<int64_t>(unit.data.size() / 4); // 16-bit stereo
}

// Joins [5, 20) of one movie to [10, 30) of another. The 15 and 20 pictures should come out as 35
// video units, one per picture, and the pictures, their times and the sound are then checked on
// both sides of the join.
TEST(SplicewellTest, CutsAndJoinsTwoMoviesAtTheirFrameNumbers)
{
    CTempDir folder;
    const auto movies = MakeMovies(folder, 2);
    const std::vector<CKeptStretch> segments { { 0, 5, 20 }, { 1, 10, 30 } };
    CCollector collector;
    CEdit edit(movies, segments, collector);
    ASSERT_NE(edit.handle, nullptr);
    ASSERT_TRUE(Splicewell_StartConvert(edit.handle, 0)) << Splicewell_GetLastError(edit.handle);
    EXPECT_EQ(Splicewell_GetLastError(edit.handle), SPLICEWELL_OK);
    EXPECT_EQ(collector.ends, 1);
    EXPECT_EQ(collector.callsAfterEnd, 0);
    EXPECT_GT(collector.progress, 0);
    ASSERT_EQ(collector.VideoUnits(), 35);

    // Decode times rise picture by picture across the join.
    LONGLONG lastDts = -1;
    for (const CUnit& unit : collector.units) {
        if (unit.streamId != 0xE0)
            continue;
        // The largest LONGLONG is the library's mark for a missing time stamp; here each video
        // unit has to carry a real one.
        EXPECT_NE(unit.pts, std::numeric_limits<LONGLONG>::max());
        // Strictly rising, with -1 as the start value so that the first decode time may be 0.
        EXPECT_GT(unit.dts, lastDts);
        EXPECT_GE(unit.pts, unit.dts);
        lastDts = unit.dts;
    }

    const std::filesystem::path output = folder.Path() / "joined.m2v";
    WriteWholeFile(output, collector.VideoStream());
    EXPECT_EQ(CountFrames(folder, output), 35);
    EXPECT_EQ(CodecName(folder, output), "mpeg2video");
    const std::string decoded = DecodeReferenceFrames(folder.Path(), output, "yuv420p");
    // An assertion, since the comparisons below index into this string by picture number.
    ASSERT_EQ(decoded.size(), 35 * kPictureBytes);

    // Each segment's first and last picture is nearest its own source
    // frame among the frames around it, and close to it.
    const std::string sources[2] = { DecodeReferenceFrames(folder.Path(), movies[0], "yuv420p"),
        DecodeReferenceFrames(folder.Path(), movies[1], "yuv420p") };
    // The neighbour checks below reach two frames beyond a segment's ends, so the whole source has
    // to be there.
    ASSERT_EQ(sources[0].size(), 48 * kPictureBytes);
    size_t at = 0;
    for (const CKeptStretch& segment : segments) {
        const size_t length = static_cast<size_t>(segment.out - segment.in);
        // For the first segment these are output pictures 0 and 14 against source frames 5 and 19;
        // for the second, where `at` is 15, output pictures 15 and 34 against frames 10 and 29.
        for (const size_t offset : { size_t { 0 }, length - 1 }) {
            const std::string& source = sources[segment.movie];
            const size_t frame = static_cast<size_t>(segment.in) + offset;
            const double own = LumaDifference(decoded, at + offset, source, frame);
            // The pictures around a cut are encoded again, so they are close to the source but not
            // identical.
            EXPECT_LT(own, 4.0) << "segment at " << segment.in << " picture " << offset;
            // Being close is not enough, as neighbouring frames look alike. Beating two frames on
            // either side shows that the cut is not off by one. The subtraction is unsigned, so a
            // segment has to start at frame 2 or later.
            for (const size_t neighbour : { frame - 2, frame - 1, frame + 1, frame + 2 })
                EXPECT_LT(own, LumaDifference(decoded, at + offset, source, neighbour))
                    << "segment at " << segment.in << " picture " << offset << " against " << neighbour;
        }
        at += length;
    }

    // The audio lasts as long as the kept pictures, within a frame per segment,
    // its time stamps running on from one segment to the next.
    const auto audio = collector.Audio();
    ASSERT_FALSE(audio.empty());
    int64_t samples = 0;
    for (size_t i = 0; i < audio.size(); ++i) {
        EXPECT_EQ(audio[i]->streamId, 0xC0);
        samples += SamplesPerUnit(*audio[i]);
        if (i > 0) {
            // 1152 samples at 48 kHz last 24 ms, which is 2160 ticks of 90 kHz. A gap or overlap
            // at the join would break the step.
            EXPECT_EQ(audio[i]->pts - audio[i - 1]->pts, 2160);
        }
    }
    // 35 frames of 1601.6 samples each make 56056. Coded audio comes in whole frames, so one frame
    // of 1152 is allowed per segment.
    const double kept = 35 * kFrameSeconds * kAudioRate;
    EXPECT_NEAR(static_cast<double>(samples), kept, 2 * 1152);

    // And it is the movies' tone on both sides of the join, not silence.
    std::string layer2;
    for (const CUnit* unit : audio)
        layer2 += unit->data;
    const std::filesystem::path sound = folder.Path() / "joined.mp2";
    const std::filesystem::path pcm = folder.Path() / "joined.pcm";
    WriteWholeFile(sound, layer2);
    RunTestProgram({ "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-i", sound.string(), "-ac", "1",
                       "-f", "s16le", pcm.string() },
        folder.Path() / "ffmpeg-pcm.log");
    const std::string tone = ReadWholeFile(pcm);
    // The join lies at 15 frames, about 0.5 s, so these two moments fall on either side of it.
    for (const double seconds : { 0.25, 0.75 }) {
        // The file is 16-bit mono: doubling the sample number gives the byte offset and keeps it
        // on a sample's first byte. The 960 bytes that follow are 10 ms.
        const size_t from = static_cast<size_t>(seconds * kAudioRate) * 2;
        ASSERT_LT(from + 960, tone.size());
        int highest = 0;
        for (size_t i = from; i < from + 960; i += 2)
            highest = std::max(highest, std::abs(static_cast<int>(static_cast<int16_t>(
                static_cast<unsigned char>(tone[i]) | static_cast<unsigned char>(tone[i + 1]) << 8))));
        EXPECT_GT(highest, 1000) << "at " << seconds << " s";
    }
}

std::filesystem::path MakeMovie(const CTempDir& folder, const std::string& name, bool closedGop, int frames = 48)
{
    TestMediaOptions options = NtscDvdMedia();
    options.frames = frames;
    options.closedGop = closedGop;
    return MakeTestMedia(folder.Path(), name, options);
}

// Copy segments keep the GOPs that lie wholly inside them as the movie
// has them, open GOPs included; only the pictures around the cuts and
// the leading B pictures of the first copied open GOP are encoded again.
TEST(SplicewellTest, CopySegmentsKeepTheirInnerGopsAndEncodeOnlyAroundTheCuts)
{
    CTempDir folder;
    constexpr int kIn = 5;
    constexpr int kOut = 40;
    for (const bool closedGop : { true, false }) {
        SCOPED_TRACE(closedGop ? "closed GOPs" : "open GOPs");
        const auto movie = MakeMovie(folder, closedGop ? "closed.mpg" : "open.mpg", closedGop);
        const std::string source = DecodeReferenceFrames(folder.Path(), movie, "yuv420p");

        // The source frames that must come through untouched, from the
        // movie's own layout: the GOPs wholly inside, less the leading B
        // pictures of the first when it is open.
        const std::filesystem::path elementary = folder.Path() / "source.m2v";
        RunTestProgram({ "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-i", movie.string(), "-map",
                           "0:v", "-c", "copy", "-f", "mpeg2video", elementary.string() },
            folder.Path() / "ffmpeg-extract.log");
        // The GOP layout is read from the extracted stream, so the test does not assume where the
        // movie's encoder placed its GOPs.
        const TestVideoLayout sourceLayout = ReadTestVideoLayout(ReadWholeFile(elementary));
        int exactFrom = -1;
        int exactTo = -1;
        for (const TestVideoGop& gop : sourceLayout.gops) {
            // A GOP can be copied only if it lies wholly inside the cut. One starting at frame 0
            // is passed over because 0 < 5; one ending exactly at kOut still counts.
            if (gop.firstFrame < kIn || gop.firstFrame + gop.pictures > kOut)
                continue;
            // Only the first copied GOP loses its leading B pictures, because the GOP they refer
            // back to is not copied with it. In later open GOPs that reference is copied too, so
            // their B pictures stay as they are.
            if (exactFrom < 0) {
                exactFrom = gop.firstFrame;
                if (!gop.closed)
                    exactFrom += 2; // the encoder's two B pictures before each I
            }
            exactTo = gop.firstFrame + gop.pictures;
        }
        // If no GOP fitted, both ends are still -1 and the difference is 0. This keeps the exact
        // comparison below from passing on an empty range.
        ASSERT_GT(exactTo - exactFrom, 12);

        CCollector collector;
        CEdit edit({ movie }, { { 0, kIn, kOut } }, collector);
        ASSERT_TRUE(Splicewell_StartConvert(edit.handle, 0)) << Splicewell_GetLastError(edit.handle);
        // The run sets fullEncode on a source that was encoded in full; with copied GOPs it has to
        // stay 0.
        EXPECT_EQ(std::atomic_ref<LONG>(edit.sources[0]->fullEncode).load(), 0);
        ASSERT_EQ(collector.VideoUnits(), kOut - kIn);

        const std::filesystem::path output = folder.Path() / "copied.m2v";
        WriteWholeFile(output, collector.VideoStream());
        EXPECT_EQ(CountFrames(folder, output), kOut - kIn);
        const std::string decoded = DecodeReferenceFrames(folder.Path(), output, "yuv420p");
        ASSERT_EQ(decoded.size(), static_cast<size_t>(kOut - kIn) * kPictureBytes);
        for (int frame = kIn; frame < kOut; ++frame) {
            const double difference =
                LumaDifference(decoded, static_cast<size_t>(frame - kIn), source, static_cast<size_t>(frame));
            // A copied picture decodes to the very same luma, so the difference has to be exactly
            // 0. Encoding a frame again would show up here even where it looks the same.
            if (frame >= exactFrom && frame < exactTo)
                EXPECT_EQ(difference, 0.0) << "frame " << frame;
            else
                EXPECT_LT(difference, 4.0) << "frame " << frame;
        }
        // The first copied GOP follows encoded pictures: it is closed now.
        const TestVideoLayout layout = ReadTestVideoLayout(collector.VideoStream());
        // Output positions count from the in mark, so source frame exactFrom appears at exactFrom
        // - kIn. For an open GOP that is the first picture left after its leading B pictures were
        // taken out.
        const auto copied = std::find_if(layout.gops.begin(), layout.gops.end(),
            [&](const TestVideoGop& gop) { return gop.firstFrame == exactFrom - kIn; });
        ASSERT_NE(copied, layout.gops.end());
        EXPECT_TRUE(copied->closed);
    }
}

// A GOP starts at each chapter, in copied and in encoded segments; the
// movie encoded in full is told as such; split movies read as one.
TEST(SplicewellTest, ChaptersStartGopsEncodeSegmentsMarkTheMovieAndSplitMoviesReadWhole)
{
    CTempDir folder;
    const auto movie = MakeMovie(folder, "movie.mpg", false);
    const auto pieces = SplitTestFile(movie, folder.Path(), "split.mpg", { 100000, 150000 });
    // With fewer pieces the cut would not have to cross from one file to the next.
    ASSERT_GE(pieces.size(), 3u);
    for (const LONG kind : { SPLICEWELL_SEGMENT_COPY, SPLICEWELL_SEGMENT_ENCODE }) {
        SCOPED_TRACE(kind);
        CCollector collector;
        // Only the first piece is handed over; the 39 pictures of [5, 44) come out only if the
        // reader finds the following pieces by itself.
        CEdit edit({ pieces.front() }, { { 0, 5, 44 } }, collector);
        edit.kept[0]->kind = static_cast<DWORD>(kind);
        // The chapters are linked with frame 30 before frame 17, so the run must not rely on their
        // being sorted.
        SplicewellChapter chapters[2];
        chapters[0].timeStamp = 3003LL * 30;
        chapters[0].next = &chapters[1];
        chapters[1].timeStamp = 3003LL * 17;
        // Set after Splicewell_Init, which works because the session points to this same source
        // record.
        edit.sources[0]->chapters = &chapters[0];
        ASSERT_TRUE(Splicewell_StartConvert(edit.handle, 0)) << Splicewell_GetLastError(edit.handle);
        EXPECT_EQ(std::atomic_ref<LONG>(edit.sources[0]->fullEncode).load(), kind == SPLICEWELL_SEGMENT_ENCODE ? 1 : 0);
        ASSERT_EQ(collector.VideoUnits(), 39);
        const TestVideoLayout layout = ReadTestVideoLayout(collector.VideoStream());
        std::vector<int> starts;
        for (const TestVideoGop& gop : layout.gops)
            starts.push_back(gop.firstFrame);
        // Chapters are frame numbers of the movie while the layout counts output pictures: with
        // the in mark at 5, chapters 17 and 30 have to start GOPs at 12 and 25.
        for (const int chapter : { 17, 30 })
            EXPECT_NE(std::find(starts.begin(), starts.end(), chapter - 5), starts.end()) << "chapter " << chapter;
        const std::filesystem::path output = folder.Path() / "chapters.m2v";
        WriteWholeFile(output, collector.VideoStream());
        EXPECT_EQ(CountFrames(folder, output), 39);
    }
}

// Without audio re-encoding the movie's coded audio frames go out as they
// are; with it the level and offset apply; the sequence end code ends the
// last picture when asked; a crop leaves its edge black.
TEST(SplicewellTest, HandedOverSettingsShapeTheOutput)
{
    CTempDir folder;
    const auto movies = MakeMovies(folder, 1);
    // The movie's raw bytes, searched below for the audio frames that should have been copied from
    // it.
    const std::string sourceBytes = ReadWholeFile(movies[0]);
    {
        CCollector collector;
        CEdit edit(movies, { { 0, 12, 36 } }, collector);
        // Clearing the flags turns audio encoding off. The session made by CEdit still has the old
        // values, hence the second Splicewell_Init.
        edit.params.flags = 0;
        edit.params.sequenceEndCode = TRUE;
        Splicewell_DeInit(edit.handle);
        edit.handle = Splicewell_Init(&edit.params);
        ASSERT_TRUE(Splicewell_StartConvert(edit.handle, 0)) << Splicewell_GetLastError(edit.handle);
        const auto audio = collector.Audio();
        ASSERT_FALSE(audio.empty());
        int64_t samples = 0;
        for (const CUnit* unit : audio) {
            EXPECT_EQ(unit->streamId, 0xC0);
            // The first 200 bytes of a unit have to stand in the movie byte for byte, which
            // freshly encoded audio would not do.
            EXPECT_NE(sourceBytes.find(unit->data.substr(0, 200)), std::string::npos) << "a copied frame";
            samples += 1152;
        }
        // 24 frames make about 38438 samples. Copied frames cannot be trimmed, so a frame is
        // allowed at both ends.
        EXPECT_NEAR(static_cast<double>(samples), 24 * kFrameSeconds * kAudioRate, 2 * 1152);
        const std::string video = collector.VideoStream();
        ASSERT_GE(video.size(), 4u);
        // The length is given because the literal starts with zero bytes; without it the expected
        // string would be empty.
        EXPECT_EQ(video.substr(video.size() - 4), std::string("\0\0\1\xB7", 4));
        // The search from the front has to find the code at the very end, so there is exactly one
        // and none was left at an earlier picture.
        EXPECT_EQ(video.find(std::string("\0\0\1\xB7", 4)), video.size() - 4);
    }
    // Decodes the collected audio to 16-bit mono and gives the highest absolute sample between two
    // times in seconds. The loop also stops at the end of the data, so a stretch beyond it gives
    // 0. Each call overwrites the files of the one before.
    const auto loudness = [&](const CCollector& collector, double from, double to) {
        std::string layer2;
        for (const CUnit* unit : collector.Audio())
            layer2 += unit->data;
        const std::filesystem::path sound = folder.Path() / "level.mp2";
        const std::filesystem::path pcm = folder.Path() / "level.pcm";
        WriteWholeFile(sound, layer2);
        RunTestProgram({ "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-i", sound.string(), "-ac",
                           "1", "-f", "s16le", pcm.string() },
            folder.Path() / "ffmpeg-level.log");
        const std::string tone = ReadWholeFile(pcm);
        int highest = 0;
        for (size_t i = static_cast<size_t>(from * kAudioRate) * 2; i + 1 < tone.size() && i < static_cast<size_t>(to * kAudioRate) * 2; i += 2)
            highest = std::max(highest, std::abs(static_cast<int>(static_cast<int16_t>(
                static_cast<unsigned char>(tone[i]) | static_cast<unsigned char>(tone[i + 1]) << 8))));
        return highest;
    };
    // The collectors live outside the blocks, so their units are still there for the loudness
    // checks after both sessions are closed.
    CCollector plain;
    {
        CEdit edit(movies, { { 0, 0, 36 } }, plain);
        ASSERT_TRUE(Splicewell_StartConvert(edit.handle, 0));
    }
    CCollector shaped;
    {
        CEdit edit(movies, { { 0, 0, 36 } }, shaped);
        const float level = 0.25f;
        // The segment holds only a pointer to the level, as it does to the crop below, so both
        // variables have to live through the run.
        edit.kept[0]->audioLevel = &level;
        edit.kept[0]->audioOffset = 45000; // half a second later
        SplicewellCrop crop;
        crop.top = 32;
        edit.kept[0]->crop = &crop;
        // A copied GOP keeps its coded pictures, so the crop is tried on a segment in which each
        // picture is encoded.
        edit.kept[0]->kind = SPLICEWELL_SEGMENT_ENCODE;
        ASSERT_TRUE(Splicewell_StartConvert(edit.handle, 0));
        const std::filesystem::path output = folder.Path() / "cropped.m2v";
        WriteWholeFile(output, shaped.VideoStream());
        const std::string decoded = DecodeReferenceFrames(folder.Path(), output, "yuv420p");
        ASSERT_GE(decoded.size(), kPictureBytes);
        int brightest = 0;
        // Checks 28 of the 32 cropped rows, which leaves out the last four, where coding can smear
        // the edge of the picture into the black.
        for (size_t i = 0; i < static_cast<size_t>(kWidth) * 28; ++i)
            brightest = std::max(brightest, static_cast<int>(static_cast<unsigned char>(decoded[i])));
        // Black is 16 in video-range luma; the limit of 24 leaves room for coding noise.
        EXPECT_LE(brightest, 24) << "the cropped rows are black";
    }
    // Measured after the half-second offset and before the end of the 36 frames at 1.2 s, so both
    // runs have sound here. The tone has to be well above silence for a quarter of it to mean
    // something.
    const int full = loudness(plain, 0.6, 1.1);
    ASSERT_GT(full, 1000);
    EXPECT_LT(loudness(shaped, 0.0, 0.4), 200) << "the offset puts silence first";
    // For a peak of 4000 this accepts 600 to 1400, which rules out both silence and a level that
    // was not applied.
    EXPECT_NEAR(loudness(shaped, 0.6, 1.1), full / 4.0, full / 10.0);
}

// Runs the same 15-picture cut once per audio format and checks the ids and the total length of
// its units. The MPEG audio case also goes without the MPEG-2 record, which has to turn the video
// into MPEG-1.
TEST(SplicewellTest, EncodesEachAudioFormatAsItsUnitsAndMpegOneWithoutAnMpegTwoRecord)
{
    CTempDir folder;
    const auto movies = MakeMovies(folder, 1);
    struct CCase {
        LONG format;
        BYTE streamId;
        BYTE subStreamId;
        // Samples in one unit of the format, used as the tolerance for the total length.
        int64_t frameSamples;
        bool mpeg2;
    };
    const CCase cases[] = {
        { AUDIO_MPEG, 0xC0, 0x00, 1152, false },
        { AUDIO_AC3, 0xBD, 0x80, 1536, true },
        { AUDIO_LPCM, 0xBD, 0xA0, 480, true },
    };
    for (const CCase& test : cases) {
        SCOPED_TRACE(test.format);
        CCollector collector;
        CEdit edit(movies, { { 0, 5, 20 } }, collector, test.format, test.mpeg2);
        ASSERT_TRUE(Splicewell_StartConvert(edit.handle, 0)) << Splicewell_GetLastError(edit.handle);
        EXPECT_EQ(collector.VideoUnits(), 15);
        const auto audio = collector.Audio();
        ASSERT_FALSE(audio.empty());
        int64_t samples = 0;
        for (const CUnit* unit : audio) {
            EXPECT_EQ(unit->streamId, test.streamId);
            EXPECT_EQ(unit->subStreamId, test.subStreamId);
            samples += SamplesPerUnit(*unit);
        }
        // 15 frames last 24024 samples. With a single segment the total may be off by one unit:
        // 1152, 1536 or 480 samples.
        EXPECT_NEAR(static_cast<double>(samples), 15 * kFrameSeconds * kAudioRate, static_cast<double>(test.frameSamples));
        if (test.format == AUDIO_AC3) {
            EXPECT_EQ(static_cast<unsigned char>(audio.front()->data[0]), 0x0B); // the AC-3 sync word
        }
        if (test.format == AUDIO_LPCM) {
            // Big-endian samples of a 1 kHz tone: the high bytes swing both
            // ways, and one 10 ms unit holds ten periods of it.
            const std::string& data = audio.at(audio.size() / 2)->data;
            int16_t highest = 0;
            int16_t lowest = 0;
            int crossings = 0;
            int16_t last = 0;
            // A stereo sample takes four bytes, so this step reads the left channel only, high
            // byte first.
            for (size_t i = 0; i + 1 < data.size(); i += 4) {
                const auto value = static_cast<int16_t>(static_cast<unsigned char>(data[i]) << 8
                    | static_cast<unsigned char>(data[i + 1]));
                highest = std::max(highest, value);
                lowest = std::min(lowest, value);
                // Counts only the crossings from negative to positive, one per period. At 48 kHz a
                // 1 kHz period is 48 samples, so 480 samples hold ten; the phase at which the unit
                // starts can shift that by one.
                crossings += (last < 0 && value >= 0) ? 1 : 0;
                last = value;
            }
            EXPECT_GT(highest, 1000);
            EXPECT_LT(lowest, -1000);
            EXPECT_NEAR(crossings, 10, 1);
        }
        const std::filesystem::path output = folder.Path() / ("cut" + std::to_string(test.format) + ".mpv");
        WriteWholeFile(output, collector.VideoStream());
        EXPECT_EQ(CodecName(folder, output), test.mpeg2 ? "mpeg2video" : "mpeg1video");
        EXPECT_EQ(CountFrames(folder, output), 15);
    }
}

// Answers every unit, but holds the first video unit until another thread
// has asked the session to stop.
struct CStopper {
    CCollector collector;
    // Guards the three fields below, which the run's thread and the stopping thread share.
    std::mutex lock;
    std::condition_variable changed;
    bool asked { false };
    bool stopped { false };
    int unitsAfterStop { 0 };

    static BOOL OnUnit(void* user, const SplicewellUnit* unit)
    {
        auto* self = static_cast<CStopper*>(user);
        std::unique_lock<std::mutex> guard(self->lock);
        // Units after the stop are counted but still accepted, so a cancelled run is the work of
        // Splicewell_StopConvert and not of a refusing callback. An end unit would be counted too.
        if (self->stopped) {
            ++self->unitsAfterStop;
            return TRUE;
        }
        if (unit != nullptr && unit->streamId == 0xE0) {
            self->asked = true;
            self->changed.notify_all();
            // Waiting releases the lock, so the other thread can see `asked` and call the stop
            // while the run sits inside its callback. After 30 seconds the wait gives up rather
            // than hang the test.
            self->changed.wait_for(guard, 30s, [&] { return self->stopped; });
        }
        return TRUE;
    }
};

TEST(SplicewellTest, StopFromAnotherThreadOrARefusingCallbackEndsTheRunCancelled)
{
    CTempDir folder;
    const auto movies = MakeMovies(folder, 1);
    {
        CStopper stopper;
        // The stopper's collector only satisfies the constructor; the callback is replaced and the
        // session opened again before the run.
        CEdit edit(movies, { { 0, 0, 48 } }, stopper.collector);
        edit.params.unitCallback = &CStopper::OnUnit;
        edit.params.unitUser = &stopper;
        Splicewell_DeInit(edit.handle);
        edit.handle = Splicewell_Init(&edit.params);
        std::thread other([&] {
            std::unique_lock<std::mutex> guard(stopper.lock);
            // If no video unit ever arrives, the thread gives up after 60 seconds, so the join
            // below still returns.
            if (!stopper.changed.wait_for(guard, 60s, [&] { return stopper.asked; }))
                return;
            // Called with the lock held, while the run is inside the callback and needs that lock
            // to go on. Splicewell_StopConvert therefore has to return without waiting for the
            // run, or both threads would be stuck.
            Splicewell_StopConvert(edit.handle);
            stopper.stopped = true;
            stopper.changed.notify_all();
        });
        const auto started = std::chrono::steady_clock::now();
        const BOOL done = Splicewell_StartConvert(edit.handle, 0);
        other.join();
        EXPECT_FALSE(done);
        EXPECT_EQ(Splicewell_GetLastError(edit.handle), SPLICEWELL_E_CANCELLED);
        // The callback's own wait can last 30 seconds, so finishing sooner shows that the stop let
        // it go and not the timeout.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
        // At most the units of the picture being finished, and no end unit.
        EXPECT_LE(stopper.unitsAfterStop, 3);

        // Latched: the next run ends at once.
        stopper.unitsAfterStop = 0;
        EXPECT_FALSE(Splicewell_StartConvert(edit.handle, 0));
        EXPECT_EQ(Splicewell_GetLastError(edit.handle), SPLICEWELL_E_CANCELLED);
        EXPECT_EQ(stopper.unitsAfterStop, 0);
    }
    {
        CCollector collector;
        // The third video unit is answered with FALSE, which has to end the run as a stop does:
        // the same error code, no further video unit and no end unit.
        collector.refuseAfterVideo = 3;
        CEdit edit(movies, { { 0, 0, 48 } }, collector);
        EXPECT_FALSE(Splicewell_StartConvert(edit.handle, 0));
        EXPECT_EQ(Splicewell_GetLastError(edit.handle), SPLICEWELL_E_CANCELLED);
        EXPECT_EQ(collector.VideoUnits(), 3);
        EXPECT_EQ(collector.ends, 0);
    }
}

TEST(SplicewellTest, ReadsAMoviesVideoRecordAndRefusesWhatIsNoLocalFile)
{
    CTempDir folder;
    const auto movies = MakeMovies(folder, 1);
    Mpeg2VideoParams mpeg2;
    mpeg2.isMpeg2 = 1;
    VideoEncodeParams video;
    video.mpeg2 = &mpeg2;
    ASSERT_TRUE(Splicewell_GetMpegVideoInfo(0, movies[0].u16string().c_str(), &video));
    EXPECT_EQ(video.width, kWidth);
    EXPECT_EQ(video.height, kHeight);
    // In MPEG-2's tables, rate code 4 is 30000/1001 frames per second and aspect code 2 is 4:3.
    EXPECT_EQ(video.frameRateCode, 4);
    EXPECT_EQ(video.aspectCode, 2);
    EXPECT_GT(video.bitrate, 0);
    EXPECT_EQ(mpeg2.isMpeg2, 1);
    EXPECT_EQ(mpeg2.profile, PROFILE_MAIN);
    EXPECT_EQ(mpeg2.level, LEVEL_MAIN);

    VideoEncodeParams other;
    other.mpeg2 = &mpeg2;
    // The URL names a file that exists, so a refusal can only be about the form of the name,
    // unlike the missing file after it.
    const std::u16string url = u"file://" + movies[0].u16string();
    EXPECT_FALSE(Splicewell_GetMpegVideoInfo(0, url.c_str(), &other));
    EXPECT_FALSE(Splicewell_GetMpegVideoInfo(0, folder.Wide("missing.mpg").c_str(), &other));
    EXPECT_FALSE(Splicewell_GetMpegVideoInfo(0, movies[0].u16string().c_str(), nullptr));

    // A movie that is not there fails the run with an I/O error.
    CCollector collector;
    // The missing file comes to light in the run, which has to fail before any unit is handed out.
    CEdit edit({ folder.Path() / "missing.mpg" }, { { 0, 0, 10 } }, collector);
    EXPECT_FALSE(Splicewell_StartConvert(edit.handle, 0));
    EXPECT_EQ(Splicewell_GetLastError(edit.handle), SPLICEWELL_E_IO);
    EXPECT_TRUE(collector.units.empty());
}

TEST(SplicewellTest, InitRefusesAnEmptyEditAndTheEncodersAreOneSoftwareEncoder)
{
    EXPECT_EQ(Splicewell_Init(nullptr), nullptr);
    SplicewellInitParams params;
    // Without a source there is nothing to edit. No handle comes back to ask for the error, so the
    // code is written into the caller's record.
    EXPECT_EQ(Splicewell_Init(&params), nullptr);
    EXPECT_EQ(params.errorCode, SPLICEWELL_E_PARAMETER);

    EXPECT_EQ(Splicewell_GetEncoderCount(SPLICEWELL_ENCODER_SOFTWARE), 1);
    EXPECT_EQ(Splicewell_GetEncoderCount(SPLICEWELL_ENCODER_HARDWARE), 0);
    char description[kSplicewellDescriptionBytes];
    // Filling the buffer with 'x' means that a zero found below was written by the call and was
    // not there before.
    std::memset(description, 'x', sizeof description);
    ASSERT_TRUE(Splicewell_GetEncoderDescription(SPLICEWELL_ENCODER_SOFTWARE, 0, description));
    EXPECT_NE(std::memchr(description, 0, sizeof description), nullptr);
    EXPECT_GT(std::strlen(description), 0U);
    // Encoder numbers start at 0, so with a count of 1 the number 1 is already out of range.
    EXPECT_FALSE(Splicewell_GetEncoderDescription(SPLICEWELL_ENCODER_SOFTWARE, 1, description));
    EXPECT_FALSE(Splicewell_GetEncoderDescription(SPLICEWELL_ENCODER_HARDWARE, 0, description));

    // A source in the list is enough for Splicewell_Init: it has no segments, and its file does
    // not have to exist yet.
    SplicewellSource source;
    source.fileName = u"/nowhere.mpg";
    params.sources = &source;
    const HSPLICEWELL handle = Splicewell_Init(&params);
    ASSERT_NE(handle, nullptr);
    SplicewellCurrentInfo info;
    ASSERT_TRUE(Splicewell_GetCurrentInfo(handle, &info));
    EXPECT_NE(info.encoderKind, SPLICEWELL_ENCODER_HARDWARE);
    Splicewell_DeInit(handle);
    // A closed handle has to be recognised as such and answered with FALSE.
    EXPECT_FALSE(Splicewell_GetCurrentInfo(handle, &info));
}

TEST(SplicewellTest, TheModuleExportsEveryEntryByName)
{
    const HMODULE module = RegisterSplicewellModule();
    ASSERT_NE(module, nullptr);
    // The order has to match kSplicewellEntryNames, since the loop below uses one index for both.
    // A new entry needs its place in both lists.
    const FARPROC expected[SPLICEWELL_ENTRY_COUNT] = {
        EntryAddress(&Splicewell_GetEncoderCount),
        EntryAddress(&Splicewell_GetEncoderDescription),
        EntryAddress(&Splicewell_GetMpegVideoInfo),
        EntryAddress(&Splicewell_Init),
        EntryAddress(&Splicewell_StartConvert),
        EntryAddress(&Splicewell_GetLastError),
        EntryAddress(&Splicewell_GetCurrentInfo),
        EntryAddress(&Splicewell_StopConvert),
        EntryAddress(&Splicewell_DeInit),
    };
    const HMODULE loaded = LoadLibraryW(kSplicewellModuleName);
    // Loading by name has to give back the module just registered, not a second one.
    ASSERT_EQ(loaded, module);
    for (int entry = 0; entry < SPLICEWELL_ENTRY_COUNT; ++entry)
        EXPECT_EQ(GetProcAddress(loaded, kSplicewellEntryNames[entry]), expected[entry]) << kSplicewellEntryNames[entry];
    // Gives back the reference that LoadLibraryW took.
    FreeLibrary(loaded);
}

} // namespace


// Pictures that show their own numbers, on closed GOPs, ffmpeg's default
// open GOPs and a stream whose first GOP is open (its two leading B
// pictures count as frames 0 and 1): every kept frame comes out once, in
// order, in both kinds, read from the start or from the seek point.
TEST(SplicewellTest, KeptPicturesAreExactlyTheKeptFramesOnEveryKindOfGop)
{
    CTempDir folder;
    struct CMovieKind {
        const char* name;
        bool closedGop;
        // Made by a different helper, which also reports the number drawn in the movie's frame 0.
        bool openStart;
    };
    const CMovieKind kinds[] = { { "closed.mpg", true, false }, { "open.mpg", false, false },
        { "openstart.mpg", false, true } };
    struct CCut {
        LONG in;
        LONG out;
        bool seek;
    };
    // [23, 35): in on a leading B picture of an open GOP; [2, 14) from the
    // first I picture of the open start.
    const CCut cuts[] = { { 10, 50, true }, { 10, 50, false }, { 23, 35, true }, { 2, 14, true } };
    for (const CMovieKind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        TestMediaOptions options = NtscDvdMedia();
        options.frames = 72;
        options.closedGop = kind.closedGop;
        options.numbered = true;
        options.audio = TestAudio::None;
        // Stays 0 for the ordinary movies. For the open start it is what the picture at frame 0
        // shows, so the expected numbers are shifted by it.
        int firstNumber = 0;
        const std::filesystem::path movie = kind.openStart
            ? MakeOpenStartTestMedia(folder.Path(), kind.name, options, &firstNumber)
            : MakeTestMedia(folder.Path(), kind.name, options);
        // One index per movie serves all its cuts; SeekTo only queries it.
        const CFlowkitSeeker seeker(movie);
        for (const DWORD segmentKind : { SPLICEWELL_SEGMENT_COPY, SPLICEWELL_SEGMENT_ENCODE }) {
            for (const CCut& cut : cuts) {
                SCOPED_TRACE(std::string(segmentKind == SPLICEWELL_SEGMENT_COPY ? "copy " : "encode ") + "["
                    + std::to_string(cut.in) + ", " + std::to_string(cut.out) + ")" + (cut.seek ? " sought" : ""));
                CCollector collector;
                CEdit edit({ movie }, { { 0, cut.in, cut.out } }, collector, AUDIO_NONE);
                ASSERT_NE(edit.handle, nullptr);
                edit.kept.front()->kind = segmentKind;
                if (cut.seek) {
                    // Writes the offset and frame into the segment after the session was opened,
                    // which works because the session points to it. A cut without this call leaves
                    // both at their defaults and is read from the start.
                    ASSERT_TRUE(seeker.SeekTo(cut.in, *edit.kept.front()));
                }
                ASSERT_TRUE(Splicewell_StartConvert(edit.handle, 0)) << Splicewell_GetLastError(edit.handle);
                const std::filesystem::path output = folder.Path() / "numbered.m2v";
                WriteWholeFile(output, collector.VideoStream());
                // Reads the numbers back from the decoded output. Comparing the whole list catches
                // a lost, doubled, swapped or shifted picture, where a count alone would miss the
                // last two.
                const std::vector<int> numbers =
                    ReadPictureNumbers(DecodeReferenceFrames(folder.Path(), output, "yuv420p"), kWidth, kHeight);
                std::vector<int> expected;
                // For [23, 35) of a movie numbered from 0 this lists 23 to 34.
                for (LONG frame = cut.in; frame < cut.out; ++frame)
                    expected.push_back(firstNumber + frame);
                EXPECT_EQ(numbers, expected);
            }
        }
    }
}

namespace {
// Global because the log sink is a plain function without a user pointer, and atomic because
// FFmpeg may log from its decoding threads.
std::atomic<int> g_ffmpegLines { 0 };
void CountFfmpegLine(int, const char*) { ++g_ffmpegLines; }
} // namespace

// A damaged movie makes the decoders talk: not on the terminal, only in the
// program's log when it takes FFmpeg's lines.
TEST(SplicewellTest, TheDecodersMessagesGoToTheProgramsLogOnly)
{
    CTempDir folder;
    TestMediaOptions options = NtscDvdMedia();
    options.frames = 48;
    const std::filesystem::path movie = MakeTestMedia(folder.Path(), "damaged.mpg", options);
    std::string bytes = ReadWholeFile(movie);
    // Starts a third of the way in, so the headers at the front stay readable. Changing each
    // seventh byte over 40000 bytes damages about 5700 of them, and an XOR with a nonzero value is
    // sure to alter the byte.
    for (size_t at = bytes.size() / 3; at < bytes.size() / 3 + 40000 && at < bytes.size(); at += 7)
        bytes[at] = static_cast<char>(bytes[at] ^ 0x5A);
    WriteWholeFile(movie, bytes);
    const auto run = [&] {
        CCollector collector;
        CEdit edit({ movie }, { { 0, 3, 45 } }, collector);
        ASSERT_NE(edit.handle, nullptr);
        edit.kept.front()->kind = SPLICEWELL_SEGMENT_ENCODE;
        // The result is ignored: the damage may or may not fail the run, and only the messages
        // matter here.
        Splicewell_StartConvert(edit.handle, 0);
    };
    // The first run has no sink set, so a decoder message that reached the terminal would show up
    // in the captured text.
    testing::internal::CaptureStderr();
    run();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // The second run repeats the same edit with a sink. Lines arriving here show that the damage
    // does make the decoders talk, so the silence of the first run means something.
    SetFfmpegLogSink(&CountFfmpegLine, AV_LOG_WARNING);
    run();
    // The sink is global, so it is taken out again before other tests run.
    SetFfmpegLogSink(nullptr, AV_LOG_QUIET);
    EXPECT_GT(g_ffmpegLines.load(), 0);
}
