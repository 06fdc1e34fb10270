// Rewraps a long generated NTSC MPEG-2 GXF clip with two audio tracks to
// MXF through the converter front and the real Wrapkit, then has
// `ffmpeg -c copy` do the same to the same clip, and prints both times,
// their ratio, and each output's frame rate and duration as ffprobe reads
// them. Not a test: run it by hand (docs/serverlink-engine.md has the
// figures). The clip is made once; the two sides then take turns, `runs`
// times each, and the fastest and slowest run of each are printed, wall
// time and the CPU time spent (ours: this process's threads; ffmpeg's: the
// child's). Ours counts Wrapkit's flush to the disk; ffmpeg's flush is timed
// apart, and so is its start (`ffmpeg -version`), for the ratio of the
// copying alone. Everything it writes goes into one temporary folder that is
// removed at the end.
//
//   serverlink_mxf_rewrap_benchmark [seconds of video] [runs]   (default 120 and 5)

#include "makerlibs/vekcore/VekCore.h"
#include "makerlibs/wrapkit/Wrapkit.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/TestMedia.h"
#include "serverlink/engine/GxfConv.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double CpuSeconds(int who)
{
    rusage usage {};
    getrusage(who, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The fastest and slowest of the runs.
struct CRange {
    double low { 1e9 };
    double high { 0 };
    void Add(double value)
    {
        low = std::min(low, value);
        high = std::max(high, value);
    }
};

struct CRun {
    double wall { 0 };
    double cpu { 0 };
};

CRun RewrapOurs(const CTempDir& folder, const std::filesystem::path& clip, HRESULT& result)
{
    const double cpuStart = CpuSeconds(RUSAGE_SELF);
    const Clock::time_point start = Clock::now();
    {
        auto file = std::make_shared<CFile>(folder.Wide(clip.filename().string()).c_str(), CFile::modeRead | CFile::shareDenyNone);
        boost::shared_ptr<CByteStream> stream(new CByteStream(file));
        boost::shared_ptr<TASKITEM> item(new TASKITEM());
        item->outputPath = CString(folder.Wide("ours.mxf").c_str());
        CGxfConv conv(stream, item);
        if (SUCCEEDED(conv.Open()))
            conv.Wait(INFINITE);
        result = conv.GetResult();
        conv.Close();
    }
    return CRun { Seconds(Clock::now() - start), CpuSeconds(RUSAGE_SELF) - cpuStart };
}

// How long ffmpeg takes to start and end with nothing to do: its copy's
// time less this is the copying.
double FfmpegStart(const CTempDir& folder)
{
    const Clock::time_point start = Clock::now();
    RunTestProgram({ "ffmpeg", "-v", "error", "-version" }, folder.Path() / "version.log", folder.Path() / "version.txt");
    return Seconds(Clock::now() - start);
}

// ffmpeg's copy, and apart from it the flush of its output to the disk.
CRun CopyWithFfmpeg(const CTempDir& folder, const std::string& clip, const std::string& output, double& flush)
{
    const double cpuStart = CpuSeconds(RUSAGE_CHILDREN);
    const Clock::time_point start = Clock::now();
    RunTestProgram({ "ffmpeg", "-v", "error", "-y", "-i", clip, "-map", "0:v", "-map", "0:a", "-c", "copy", "-f", "mxf", output },
        folder.Path() / "ffmpeg.log");
    const CRun run { Seconds(Clock::now() - start), CpuSeconds(RUSAGE_CHILDREN) - cpuStart };
    // Wrapkit answers the end only once the file is on the disk; ffmpeg
    // leaves its output in the page cache. The same flush of ffmpeg's
    // output, timed apart, makes the two alike.
    const Clock::time_point syncStart = Clock::now();
    if (const int fd = open(output.c_str(), O_RDONLY); fd >= 0) {
        fdatasync(fd);
        close(fd);
    }
    flush = Seconds(Clock::now() - syncStart);
    return run;
}

// ffprobe's frame rate of the video and the file's duration.
std::string Probed(const CTempDir& folder, const std::string& file)
{
    const auto report = folder.Path() / "probe.txt";
    RunTestProgram({ "ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                       "stream=r_frame_rate:format=duration", "-of", "default=nw=1", file },
        folder.Path() / "ffprobe.log", report);
    std::istringstream lines(ReadWholeFile(report));
    std::string all;
    for (std::string line; std::getline(lines, line);)
        all += (all.empty() ? "" : ", ") + line;
    return all;
}

} // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 120;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    if (seconds <= 0 || runs <= 0) {
        std::fprintf(stderr, "usage: %s [seconds of video] [runs]\n", argv[0]);
        return 2;
    }
    CTempDir folder;
    RegisterVekCoreModule();
    RegisterWrapkitModule();

    TestClipOptions options;
    options.frames = seconds * 30000 / 1001;
    options.audioTracks = 2;
    options.startTimecode = "01:00:00;00";
    std::printf("making a %d s clip (%d frames)...\n", seconds, options.frames);
    const std::filesystem::path made = MakeGxfTestMedia(folder.Path(), "long", options);
    const std::string clip = made.string();
    const std::string ours = folder.Narrow("ours.mxf");
    const std::string theirs = folder.Narrow("ffmpeg.mxf");

    CRange oursWall, oursCpu, theirsWall, theirsCpu, flushes, theirsFlushed, starts, ratios, flushedRatios, workRatios;
    for (int run = 0; run < runs; ++run) {
        HRESULT result = E_FAIL;
        const CRun mine = RewrapOurs(folder, made, result);
        if (FAILED(result)) {
            std::fprintf(stderr, "the conversion failed: 0x%08X\n", static_cast<unsigned>(result));
            return 1;
        }
        double flush = 0;
        const CRun copy = CopyWithFfmpeg(folder, clip, theirs, flush);
        const double start = FfmpegStart(folder);
        std::printf("run %d: ours %.3f s (CPU %.3f s), ffmpeg %.3f s (CPU %.3f s) + %.3f s flush, its start %.3f s\n",
            run + 1, mine.wall, mine.cpu, copy.wall, copy.cpu, flush, start);
        oursWall.Add(mine.wall);
        oursCpu.Add(mine.cpu);
        theirsWall.Add(copy.wall);
        theirsCpu.Add(copy.cpu);
        flushes.Add(flush);
        theirsFlushed.Add(copy.wall + flush);
        ratios.Add(copy.wall / mine.wall);
        flushedRatios.Add((copy.wall + flush) / mine.wall);
        starts.Add(start);
        workRatios.Add((copy.wall - start + flush) / mine.wall);
    }

    std::printf("converter front + Wrapkit: %.3f-%.3f s, CPU %.3f-%.3f s, flushed to the disk  (%s)\n", oursWall.low,
        oursWall.high, oursCpu.low, oursCpu.high, Probed(folder, ours).c_str());
    std::printf("ffmpeg -c copy:            %.3f-%.3f s, CPU %.3f-%.3f s  (%s)\n", theirsWall.low, theirsWall.high,
        theirsCpu.low, theirsCpu.high, Probed(folder, theirs).c_str());
    std::printf("ffmpeg's output flushed:   %.3f-%.3f s more (%.3f-%.3f s in all)\n", flushes.low, flushes.high,
        theirsFlushed.low, theirsFlushed.high);
    std::printf("ffmpeg's start and end:    %.3f-%.3f s (ffmpeg -version)\n", starts.low, starts.high);
    std::printf("ratio (ffmpeg / ours):     %.2f-%.2f; with ffmpeg's flush %.2f-%.2f; flushed, less its start %.2f-%.2f\n",
        ratios.low, ratios.high, flushedRatios.low, flushedRatios.high, workRatios.low, workRatios.high);
    return 0;
}
