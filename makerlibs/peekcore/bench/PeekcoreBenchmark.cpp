// Peekcore against the ffmpeg program on one 1080i camera-like clip (H.264
// High, 5.1 AC-3, 192-byte packets): the library decodes the clip and draws
// every picture into a headless window's 960 x 540 video area without
// pacing, and ffmpeg decodes the same file into nothing (-f null), both at
// 1, 2 and 4 decoder threads, the fastest of three runs each. Prints pictures per second, the ratios, and
// how much faster than real time the library plays.
//
//   peekcore_benchmark [seconds of clip, default 10] [folder to keep the files in]

#include "makerlibs/peekcore/Peekcore.h"
#include "makerlibs/peekcore/PeekcorePlay.h"
#include "platform/testing/BenchmarkClock.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/TestMedia.h"
#include "platform/ui/Windows.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Answers every report with "go on" and lays the video area on the
// renderer once it is handed over.
int Unattended(int type, void* a, void*, void*)
{
    if (type == PEEKCORE_RENDERER && a != nullptr) {
        const RECT area { 0, 0, 960, 540 };
        static_cast<IVMRWindowlessControl*>(a)->SetVideoPosition(nullptr, &area);
    }
    return PEEKCORE_GO_ON;
}

HWND MakeWindow()
{
    WNDCLASSW windowClass {};
    windowClass.lpfnWndProc = &DefWindowProcW;
    windowClass.lpszClassName = u"PeekcoreBenchmark";
    RegisterClassW(&windowClass);
    return CreateWindowExW(0, u"PeekcoreBenchmark", u"Peekcore", WS_POPUP | WS_VISIBLE, 0, 0, 960, 540, nullptr,
        nullptr, nullptr, nullptr);
}

int Run(int seconds, const fs::path& folder)
{
    TestAvchdOptions media; // 1920 x 1080, interlaced, 29.97 fps, 5.1
    media.frames = seconds * 30000 / 1001;
    media.videoBitrate = "16M";
    std::printf("Making %d frames of 1080i with 5.1 AC-3...\n", media.frames);
    const fs::path clip = MakeAvchdTestMedia(folder, "00000.MTS", media);
    const double realTime = static_cast<double>(media.frames) * 1001 / 30000;
    std::printf("%s, %ld cores online; clip %s, %.1f MB, %.1f s\n\n", ProcessorModelName().c_str(),
        sysconf(_SC_NPROCESSORS_ONLN), clip.filename().c_str(), static_cast<double>(fs::file_size(clip)) / 1e6,
        realTime);
    std::printf("threads  Peekcore fps  ffmpeg fps  ratio  x real time  pictures\n");

    const HWND window = MakeWindow();
    if (window == nullptr) {
        std::fprintf(stderr, "no window\n");
        return 2;
    }
    // The fastest of three runs of each, taken in turn, so that a burst of
    // other work on the machine falls on one run rather than one side.
    constexpr int kRuns = 3;
    bool whole = true;
    for (const int threads : { 1, 2, 4 }) {
        double oursSeconds = 1e9;
        double theirSeconds = 1e9;
        CPeekcoreRun run;
        for (int attempt = 0; attempt < kRuns; ++attempt) {
            CPeekcoreJob job;
            job.input = clip.string();
            job.threads = threads;
            job.window = window;
            job.progress = &Unattended;
            job.paced = false;
            job.sound = false;
            auto start = std::chrono::steady_clock::now();
            run = PlayPeekcoreJob(job);
            oursSeconds = std::min(oursSeconds, SecondsSince(start));
            if (run.result != FRAMEFORGE_OK) {
                std::fprintf(stderr, "the preview gave %d\n", run.result);
                return 2;
            }
            whole = whole && run.shown == media.frames;
            start = std::chrono::steady_clock::now();
            RunTestProgram({ "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-threads",
                               std::to_string(threads), "-i", clip.string(), "-f", "null", "-" },
                folder / "ffmpeg-benchmark.log");
            theirSeconds = std::min(theirSeconds, SecondsSince(start));
        }
        std::printf("%7d  %12.1f  %10.1f  %5.2f  %11.2f  %lld%s\n", threads, run.shown / oursSeconds,
            media.frames / theirSeconds, theirSeconds / oursSeconds, realTime / oursSeconds,
            static_cast<long long>(run.shown), run.shown == media.frames ? "" : " (NOT ALL)");
    }
    DestroyWindow(window);
    std::printf("\nratio: ffmpeg's time over Peekcore's (1.00: as fast; the goal is 0.80 or more,\n"
                "and faster than real time with 2 threads)\n");
    return whole ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    if (seconds < 1 || seconds > 600) {
        std::fprintf(stderr, "usage: %s [seconds 1..600] [folder]\n", argv[0]);
        return 2;
    }
    setenv("SUITE_DISPLAY", "headless", 1);
    try {
        CTempDir temporary;
        const fs::path folder = argc > 2 ? fs::path(argv[2]) : temporary.Path();
        fs::create_directories(folder);
        return Run(seconds, folder);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 2;
    }
}
