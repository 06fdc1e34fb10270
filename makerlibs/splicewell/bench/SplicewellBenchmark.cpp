// What copying whole GOPs saves: one long DVD title is cut to the same
// stretch twice, once as a copy segment (GOPs copied, only the pictures
// around the two cuts encoded again) and once as an encode segment (every
// picture encoded), and both times are printed. Then a short cut near the
// end (ten seconds, read from the seek point the program's index gives)
// is encoded and timed against ffmpeg encoding the same range. Not a
// test: run it by hand,
//   makerlibs_splicewell_benchmark [frames]
// with 1800 frames (one minute at 29.97) by default.

#include "makerlibs/splicewell/Splicewell.h"
#include "makerlibs/splicewell/tests/SplicewellRecords.h"
#include "makerlibs/splicewell/tests/SplicewellSeekPoints.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/TestMedia.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

using CClock = std::chrono::steady_clock;

constexpr int kDefaultFrames = 1800;
constexpr int kMaxFrames = 200000;

struct CCounter {
    long long pictures { 0 };
    long long bytes { 0 };
    static BOOL OnUnit(void* user, const SplicewellUnit* unit)
    {
        auto* self = static_cast<CCounter*>(user);
        if (unit != nullptr) {
            self->pictures += unit->streamId == 0xE0 ? 1 : 0;
            self->bytes += unit->length;
        }
        return TRUE;
    }
};

// Seconds for one run of the cut [in, out) of the movie as `kind`, from
// the seek point when one is given.
double TimeCut(const std::filesystem::path& movie, LONG in, LONG out, DWORD kind, CCounter& counter,
    const CFlowkitSeeker* seeker = nullptr)
{
    SplicewellSegment segment;
    segment.inFrame = in;
    segment.outFrame = out;
    segment.startTimeStamp = 3003LL * in;
    segment.kind = kind;
    if (seeker != nullptr && !seeker->SeekTo(in, segment))
        throw std::runtime_error("no seek point for frame " + std::to_string(in));
    SplicewellSource source;
    source.fileName = movie.u16string();
    source.segments = &segment;

    Mpeg2VideoParams mpeg2;
    AudioEncodeParams audio;
    VideoEncodeParams video;
    FillDvdEncodeRecords(video, mpeg2, audio);

    SplicewellInitParams params;
    params.sources = &source;
    params.videoParams = &video;
    params.unitCallback = &CCounter::OnUnit;
    params.unitUser = &counter;
    params.encoderLibrary = kSplicewellEncoderPressa3;
    params.flags = SPLICEWELL_FLAG_VBV_CONTROL;
    const HSPLICEWELL session = Splicewell_Init(&params);
    if (session == nullptr)
        throw std::runtime_error("Splicewell_Init failed");
    const CClock::time_point start = CClock::now();
    const BOOL done = Splicewell_StartConvert(session, 0);
    const double seconds = std::chrono::duration<double>(CClock::now() - start).count();
    const LONG error = Splicewell_GetLastError(session);
    Splicewell_DeInit(session);
    if (!done)
        throw std::runtime_error("the cut failed with error " + std::to_string(error));
    return seconds;
}

} // namespace

int main(int argc, char** argv)
{
    int frames = kDefaultFrames;
    if (argc > 1) {
        const std::string_view text(argv[1]);
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), frames);
        if (error != std::errc() || end != text.data() + text.size() || frames < 60 || frames > kMaxFrames) {
            std::fprintf(stderr, "usage: %s [frames, 60 to %d]\n", argv[0], kMaxFrames);
            return 2;
        }
    }
    try {
        CTempDir folder;
        TestMediaOptions options = NtscDvdMedia();
        options.frames = frames;
        options.gopSize = 15;
        options.closedGop = false;
        options.videoBitrate = "6M";
        std::printf("making a %d-frame DVD title...\n", frames);
        const std::filesystem::path movie = MakeTestMedia(folder.Path(), "title.mpg", options);
        // Cuts inside GOPs at both ends, as a user's marks fall.
        const LONG in = 7;
        const LONG out = frames - 8;
        CCounter copied;
        const double copy = TimeCut(movie, in, out, SPLICEWELL_SEGMENT_COPY, copied);
        CCounter encoded;
        const double encode = TimeCut(movie, in, out, SPLICEWELL_SEGMENT_ENCODE, encoded);
        std::printf("cut [%ld, %ld) of %d frames, %lld pictures out each\n", static_cast<long>(in),
            static_cast<long>(out), frames, copied.pictures);
        std::printf("  copy segment (GOPs copied, cuts encoded): %8.2f s  (%.0f frames/s)\n", copy, (out - in) / copy);
        std::printf("  encode segment (every picture encoded):   %8.2f s  (%.0f frames/s)\n", encode,
            (out - in) / encode);
        std::printf("  the copy takes %.1f%% of the encode's time\n", 100.0 * copy / encode);

        // A short cut near the end: ten seconds, thirty frames before the end.
        const LONG lateOut = frames - 30;
        const LONG lateIn = std::max<LONG>(0, lateOut - 300);
        const CClock::time_point parseStart = CClock::now();
        const CFlowkitSeeker seeker(movie);
        const double parse = std::chrono::duration<double>(CClock::now() - parseStart).count();
        CCounter late;
        const double ours = TimeCut(movie, lateIn, lateOut, SPLICEWELL_SEGMENT_ENCODE, late, &seeker);
        char start[32];
        char length[32];
        std::snprintf(start, sizeof start, "%.6f", lateIn * 1001.0 / 30000.0);
        std::snprintf(length, sizeof length, "%.6f", (lateOut - lateIn) * 1001.0 / 30000.0);
        const std::filesystem::path theirs = folder.Path() / "late-ffmpeg.mpg";
        const CClock::time_point ffmpegStart = CClock::now();
        RunTestProgram({ "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-ss", start, "-i",
                           movie.string(), "-t", length, "-c:v", "mpeg2video", "-b:v", "6M", "-maxrate", "9000k",
                           "-bufsize", "1835k", "-g", "15", "-bf", "2", "-c:a", "mp2", "-b:a", "192k", "-f", "dvd",
                           theirs.string() },
            folder.Path() / "ffmpeg-late.log");
        const double ffmpeg = std::chrono::duration<double>(CClock::now() - ffmpegStart).count();
        std::printf("late cut [%ld, %ld), encoded (%lld pictures out)\n", static_cast<long>(lateIn),
            static_cast<long>(lateOut), late.pictures);
        std::printf("  Splicewell from the seek point:           %8.2f s\n", ours);
        std::printf("  (the seek index's parse of the title:     %8.2f s, done once when the movie is opened)\n", parse);
        std::printf("  ffmpeg encoding the same range:           %8.2f s\n", ffmpeg);
        std::printf("  ratio Splicewell / ffmpeg:                %8.2f\n", ours / ffmpeg);
        return copied.pictures == encoded.pictures && copied.pictures == out - in && late.pictures == lateOut - lateIn
            ? 0
            : 1;
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return 1;
    }
}
