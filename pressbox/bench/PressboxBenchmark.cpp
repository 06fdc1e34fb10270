// A program run by hand, not a test: pressbox encoding a long generated
// segment against ffmpeg's MPEG-2 encoder with the same size, rate, aspect,
// bit rate, GOP length and closed GOPs on the same input file.
//
//   pressbox_benchmark [frames]   (1800 by default: a minute at 29.97)

#include "platform/kernel/CommandLine.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/TestMedia.h"
#include "pressbox/tests/PressboxRun.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int kRuns = 3;
constexpr int kGop = 15;
constexpr int kBFrames = 2;

// The median of the runs' wall times, in seconds.
double Median(const std::function<void()>& run)
{
    std::vector<double> times;
    for (int i = 0; i < kRuns; ++i) {
        const auto start = std::chrono::steady_clock::now();
        run();
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::atoi(argv[1]) : 1800;
    if (frames < kGop) {
        std::fprintf(stderr, "usage: pressbox_benchmark [frames, at least %d]\n", kGop);
        return 2;
    }
    try {
        const CTempDir work;
        const std::string input = work.Narrow("input.m2v");
        std::printf("making %d frames of 720x480 at 29.97 ...\n", frames);
        RunTestProgram({ "ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                           "testsrc2=size=720x480:rate=30000/1001", "-frames:v", std::to_string(frames), "-c:v",
                           "mpeg2video", "-q:v", "2", input },
            work.Path() / "input.log");

        const std::u16string tail = JoinArguments({ u"-i", work.Wide("input.m2v"), u"-o", work.Wide("pressbox.m2v"),
            u"-s", u"720x480", u"-r", u"30000/1001", u"-aspect", u"4:3", u"-b", u"6000000", u"-g", u"15" });
        const double pressbox = Median([&] {
            if (RunAsExporter(std::filesystem::path(PRESSBOX_PROGRAM).u16string(), tail, {}, INFINITE) != 0)
                throw std::runtime_error("pressbox failed");
        });
        // ffmpeg closes a GOP early where its next P picture would pass the
        // length; each GOP's I picture is asked for, as Presscore asks for it.
        const double ffmpeg = Median([&] {
            RunTestProgram({ "ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", input, "-an", "-c:v",
                               "mpeg2video", "-aspect", "4:3", "-b:v", "6000000", "-g", std::to_string(kGop + kBFrames + 1), "-bf",
                               std::to_string(kBFrames), "-flags", "+cgop", "-sc_threshold", "1000000000",
                               "-force_key_frames", "expr:eq(mod(n," + std::to_string(kGop) + "),0)", "-f",
                               "mpeg2video", work.Narrow("ffmpeg.m2v") },
                work.Path() / "ffmpeg.log");
        });
        std::printf("pressbox: %.2f s (%.0f frames/s)\n", pressbox, frames / pressbox);
        std::printf("ffmpeg:   %.2f s (%.0f frames/s)\n", ffmpeg, frames / ffmpeg);
        std::printf("ratio pressbox / ffmpeg (time): %.3f\n", pressbox / ffmpeg);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
