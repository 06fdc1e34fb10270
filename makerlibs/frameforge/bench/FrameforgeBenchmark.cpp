// Frameforge against the ffmpeg program on one 1080i camera-like clip: the
// same streams decoded, the KX codec's encoder with its settings, the same
// down-mix and 16-bit PCM into AVI, at 1, 2 and 4 threads shared the way
// the library shares them. Prints frames per second and the ratios, and
// checks with ffprobe that both outputs hold the same frames.
//
//   frameforge_benchmark [seconds of clip, default 10] [folder to keep the files in]

#include "makerlibs/frameforge/Frameforge.h"
#include "makerlibs/frameforge/FrameforgeConvert.h"
#include "makerlibs/kxcodec/KxCodec.h"
#include "platform/testing/BenchmarkClock.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/TestMedia.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace {

namespace fs = std::filesystem;

// The pictures ffprobe counts in the AVI's video stream, and the MD5 of
// their coded bytes.
std::pair<std::string, std::string> FramesOf(const fs::path& folder, const fs::path& avi)
{
    const auto probe = ProbeFlat(folder, avi, "stream=nb_read_packets");
    const fs::path sums = folder / (avi.filename().string() + ".md5");
    RunTestProgram({ "ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", avi.string(), "-map", "0:v", "-c",
                       "copy", "-f", "md5", sums.string() },
        folder / "md5.log");
    const auto count = probe.find("streams.stream.0.nb_read_packets");
    return { count != probe.end() ? count->second : "?", ReadWholeFile(sums) };
}

int Run(int seconds, const fs::path& folder)
{
    TestAvchdOptions media; // 1920 x 1080, interlaced, 29.97 fps, 5.1
    media.frames = seconds * 30000 / 1001;
    media.videoBitrate = "16M";
    std::printf("Making %d frames of 1080i with 5.1 AC-3...\n", media.frames);
    const fs::path clip = MakeAvchdTestMedia(folder, "00000.MTS", media);
    const DWORD preset = ReadKxPreset();
    const CKxStep& step = KxStepOf(preset);
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    std::printf("%s, %ld cores online; clip %s, %.1f MB; KX step %lu (%s)\n\n", ProcessorModelName().c_str(), online,
        clip.filename().c_str(), static_cast<double>(fs::file_size(clip)) / 1e6, static_cast<unsigned long>(preset),
        step.fourcc);
    std::printf("threads  decoder+encoder  Frameforge fps  ffmpeg fps  ratio  same frames\n");

    bool same = true;
    for (const int threads : { 1, 2, 4 }) {
        const fs::path ours = folder / ("frameforge-" + std::to_string(threads) + ".avi");
        const fs::path theirs = folder / ("ffmpeg-" + std::to_string(threads) + ".avi");
        auto start = std::chrono::steady_clock::now();
        const ResultCode result = FrameforgeEx(clip.c_str(), ours.c_str(), 16, "2/0", 2, 0, threads == 1 ? 0 : threads,
            threads > 3 ? 2 : 0, nullptr, 0, 0);
        const double oursSeconds = SecondsSince(start);
        if (result != FRAMEFORGE_OK) {
            std::fprintf(stderr, "FrameforgeEx gave %d\n", result);
            return 2;
        }
        const CThreadShare share = ShareThreads(threads);
        start = std::chrono::steady_clock::now();
        RunTestProgram({ "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-filter_threads", "1",
                           "-threads", std::to_string(share.decoder), "-thread_type", "frame", "-i", clip.string(),
                           "-map", "0:v:0", "-map", "0:a:0", "-sws_flags", "bicubic", "-pix_fmt",
                           "yuv422p10le", "-c:v", "prores_ks", "-profile:v", std::to_string(step.profile), "-flags:v",
                           "+ildct+ilme", "-threads", std::to_string(share.encoder), "-thread_type", "slice", "-c:a",
                           "pcm_s16le", "-ac", "2", "-f", "avi", theirs.string() },
            folder / "ffmpeg-benchmark.log");
        const double theirSeconds = SecondsSince(start);
        const auto oursFrames = FramesOf(folder, ours);
        const auto theirFrames = FramesOf(folder, theirs);
        const bool counted = oursFrames.first == theirFrames.first && oursFrames.first == std::to_string(media.frames);
        same = same && counted;
        std::printf("%7d  %7d+%-7d  %14.1f  %10.1f  %5.2f  %s%s\n", threads, share.decoder, share.encoder,
            media.frames / oursSeconds, media.frames / theirSeconds, theirSeconds / oursSeconds,
            counted ? oursFrames.first.c_str() : "NO",
            counted && oursFrames.second == theirFrames.second ? " (bytes identical)" : "");
    }
    std::printf("\nratio: ffmpeg's time over Frameforge's (1.00: as fast; the goal is 0.85 or more)\n");
    return same ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    if (seconds < 1 || seconds > 600) {
        std::fprintf(stderr, "usage: %s [seconds 1..600] [folder]\n", argv[0]);
        return 2;
    }
    try {
        CTempDir temporary;
        const fs::path folder = argc > 2 ? fs::path(argv[2]) : temporary.Path();
        fs::create_directories(folder);
        // The codec's step from a store of the run's own unless one is named.
        if (std::getenv("SUITE_USER_REGISTRY") == nullptr)
            setenv("SUITE_USER_REGISTRY", (temporary.Path() / "registry.db").c_str(), 1);
        return Run(seconds, folder);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 2;
    }
}
