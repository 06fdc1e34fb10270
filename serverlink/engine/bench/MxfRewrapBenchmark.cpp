// Rewraps a long generated NTSC MPEG-2 GXF clip with two audio tracks to
// MXF through the converter front and the real Wrapkit, then has
// `ffmpeg -c copy` do the same to the same clip, and prints both times,
// their ratio, and each output's frame rate and duration as ffprobe reads
// them. Not a test: run it by hand (docs/serverlink-engine.md has the
// figures). Everything it writes goes into one temporary folder that is
// removed at the end.
//
//   serverlink_mxf_rewrap_benchmark [seconds of video]   (default 120)

#include "makerlibs/vekcore/VekCore.h"
#include "makerlibs/wrapkit/Wrapkit.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/TestMedia.h"
#include "serverlink/engine/GxfConv.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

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
    if (seconds <= 0) {
        std::fprintf(stderr, "usage: %s [seconds of video]\n", argv[0]);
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
    const Clock::time_point start = Clock::now();
    HRESULT result = E_FAIL;
    {
        auto file = std::make_shared<CFile>(folder.Wide(made.filename().string()).c_str(), CFile::modeRead | CFile::shareDenyNone);
        boost::shared_ptr<CByteStream> stream(new CByteStream(file));
        boost::shared_ptr<TASKITEM> item(new TASKITEM());
        item->outputPath = CString(folder.Wide("ours.mxf").c_str());
        CGxfConv conv(stream, item);
        if (SUCCEEDED(conv.Open())) {
            conv.Wait(INFINITE);
            result = conv.GetResult();
        } else {
            result = conv.GetResult();
        }
        conv.Close();
    }
    const double oursSeconds = Seconds(Clock::now() - start);
    if (FAILED(result)) {
        std::fprintf(stderr, "the conversion failed: 0x%08X\n", static_cast<unsigned>(result));
        return 1;
    }

    const std::string theirs = folder.Narrow("ffmpeg.mxf");
    const Clock::time_point copyStart = Clock::now();
    RunTestProgram({ "ffmpeg", "-v", "error", "-y", "-i", clip, "-map", "0:v", "-map", "0:a", "-c", "copy", "-f", "mxf", theirs },
        folder.Path() / "ffmpeg.log");
    const double theirsSeconds = Seconds(Clock::now() - copyStart);
    // Wrapkit answers the end only once the file is on the disk; ffmpeg
    // leaves its output in the page cache. The same flush of ffmpeg's
    // output, timed apart, makes the two alike.
    const Clock::time_point syncStart = Clock::now();
    if (const int fd = open(theirs.c_str(), O_RDONLY); fd >= 0) {
        fdatasync(fd);
        close(fd);
    }
    const double syncSeconds = Seconds(Clock::now() - syncStart);

    std::printf("converter front + Wrapkit: %.3f s  (%s)\n", oursSeconds, Probed(folder, ours).c_str());
    std::printf("ffmpeg -c copy:            %.3f s  (%s)\n", theirsSeconds, Probed(folder, theirs).c_str());
    std::printf("ffmpeg's output flushed:   %.3f s more\n", syncSeconds);
    std::printf("ratio (ffmpeg / ours):     %.2f; with the flush %.2f\n", theirsSeconds / oursSeconds,
        (theirsSeconds + syncSeconds) / oursSeconds);
    return 0;
}
