// trandelw's scaling with its CPU budget, against the ffmpeg program at the
// same parallelism: COUNT 1080i camera-like clips (H.264 High, AC-3 5.1,
// 192-byte packets) converted by trandelw with budgets of 1, 2 and 4 cores
// (one worker per core), and by 1, 2 and 4 ffmpeg processes of one thread
// each that decode the same streams and encode with the KX codec's
// encoder and settings, the same down-mix and 16-bit PCM into AVI. Prints
// MB/s of input, the ratios to one worker and to ffmpeg, and checks with
// ffprobe that both hold the same frames.
//
//   trandelw_benchmark [clips, default 4] [seconds each, default 4] [folder]

#include "makerlibs/kxcodec/KxCodec.h"
#include "platform/base/TextConv.h"
#include "platform/kernel/CommandLine.h"
#include "platform/kernel/Handles.h"
#include "platform/kernel/Processes.h"
#include "platform/kernel/Registry.h"
#include "platform/kernel/Waits.h"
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
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string PacketsOf(const fs::path& folder, const fs::path& avi)
{
    const auto probe = ProbeFlat(folder, avi, "stream=nb_read_packets");
    const auto count = probe.find("streams.stream.0.nb_read_packets");
    return count != probe.end() ? count->second : "?";
}

void SetNumber(HKEY key, const char* name, DWORD value)
{
    RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
}

// The converter's settings in the run's own store: a budget of `cores`
// cores and as many slots, one core a converter, outputs into `target`.
void SetBudget(int cores, const fs::path& target)
{
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Orvane\\TRANDEL", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
            nullptr)
        != ERROR_SUCCESS)
        throw std::runtime_error("the settings cannot be written");
    SetNumber(key, "NumOfCPU", static_cast<DWORD>(cores));
    SetNumber(key, "LimOfCPU", static_cast<DWORD>(cores));
    SetNumber(key, "LimOfConvCore", 1);
    SetNumber(key, "DownMix", 1);
    const std::string folder = target.string();
    RegSetValueExA(key, "TargetFolder", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
        static_cast<DWORD>(folder.size() + 1));
    RegCloseKey(key);
}

// trandelw on the files, waited for (it ends with 1 when all went well).
void RunTrandelw(const std::vector<std::string>& files)
{
    std::vector<std::u16string> arguments { u"" TRANDELW_PROGRAM };
    for (const std::string& file : files)
        arguments.emplace_back(file.begin(), file.end());
    std::string line;
    Utf16ToUtf8(JoinArguments(arguments), line);
    STARTUPINFOA startup {};
    PROCESS_INFORMATION process {};
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        throw std::runtime_error("trandelw cannot start");
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    if (code != 1)
        throw std::runtime_error("trandelw ended with " + std::to_string(code));
}

int Run(int count, int seconds, const fs::path& folder)
{
    TestAvchdOptions media; // 1920 x 1080, interlaced, 29.97 fps, 5.1
    media.frames = seconds * 30000 / 1001;
    media.videoBitrate = "16M";
    std::printf("Making %d clips of %d frames of 1080i with 5.1 AC-3...\n", count, media.frames);
    fs::create_directories(folder / "clips");
    std::vector<std::string> clips;
    double megabytes = 0;
    for (int i = 0; i < count; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "%05d.MTS", i + 1);
        clips.push_back(MakeAvchdTestMedia(folder / "clips", name, media).string());
        megabytes += static_cast<double>(fs::file_size(clips.back())) / 1e6;
    }
    const CKxStep& step = KxStepOf(ReadKxPreset());
    std::printf("%s, %ld cores online; %.1f MB of clips; KX %s\n\n", ProcessorModelName().c_str(),
        sysconf(_SC_NPROCESSORS_ONLN), megabytes, step.fourcc);
    std::printf("cores  trandelw MB/s  vs 1 worker  ffmpeg MB/s  vs 1 process  trandelw/ffmpeg  same frames\n");
    bool same = true;
    double oneOurs = 0;
    double oneTheirs = 0;
    for (const int cores : { 1, 2, 4 }) {
        const fs::path ours = folder / ("trandelw-" + std::to_string(cores));
        const fs::path theirs = folder / ("ffmpeg-" + std::to_string(cores));
        fs::create_directories(ours);
        fs::create_directories(theirs);
        SetBudget(cores, ours);
        auto start = std::chrono::steady_clock::now();
        RunTrandelw(clips);
        const double oursSeconds = SecondsSince(start);

        start = std::chrono::steady_clock::now();
        std::vector<std::thread> processes;
        for (int p = 0; p < cores; ++p) {
            processes.emplace_back([&, p] {
                for (size_t i = static_cast<size_t>(p); i < clips.size(); i += static_cast<size_t>(cores)) {
                    const fs::path out = theirs / fs::path(clips[i]).filename().replace_extension(".avi");
                    RunTestProgram({ "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
                                       "-filter_threads", "1", "-threads", "1", "-i", clips[i], "-map", "0:v:0", "-map",
                                       "0:a:0", "-sws_flags", "bicubic", "-pix_fmt", "yuv422p10le", "-c:v", "prores_ks",
                                       "-profile:v", std::to_string(step.profile), "-flags:v", "+ildct+ilme",
                                       "-threads", "1", "-c:a", "pcm_s16le", "-ac", "2", "-f", "avi", out.string() },
                        theirs / "ffmpeg.log");
                }
            });
        }
        for (std::thread& t : processes)
            t.join();
        const double theirSeconds = SecondsSince(start);
        bool counted = true;
        for (const std::string& clip : clips) {
            const fs::path name = fs::path(clip).filename().replace_extension(".avi");
            const std::string a = PacketsOf(folder, ours / name);
            counted = counted && a == PacketsOf(folder, theirs / name) && a == std::to_string(media.frames);
        }
        same = same && counted;
        const double oursRate = megabytes / oursSeconds;
        const double theirRate = megabytes / theirSeconds;
        if (cores == 1) {
            oneOurs = oursRate;
            oneTheirs = theirRate;
        }
        std::printf("%5d  %13.2f  %11.2f  %11.2f  %12.2f  %15.2f  %s\n", cores, oursRate, oursRate / oneOurs,
            theirRate, theirRate / oneTheirs, oursRate / theirRate, counted ? "yes" : "NO");
    }
    std::printf("\ngoal: near proportional to the cores up to the machine's, trandelw/ffmpeg 0.85 or more\n");
    return same ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::atoi(argv[1]) : 4;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 4;
    if (count < 1 || count > 64 || seconds < 1 || seconds > 600) {
        std::fprintf(stderr, "usage: %s [clips 1..64] [seconds 1..600] [folder]\n", argv[0]);
        return 2;
    }
    try {
        CTempDir temporary;
        const fs::path folder = argc > 3 ? fs::path(argv[3]) : temporary.Path();
        fs::create_directories(folder);
        // A store and an object namespace of the run's own: no running
        // converter of the user's shares its budget.
        setenv("SUITE_USER_REGISTRY", (temporary.Path() / "registry.db").c_str(), 1);
        setenv("SUITE_OBJECT_NAMESPACE", ("bench-" + std::to_string(getpid())).c_str(), 1);
        return Run(count, seconds, folder);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 2;
    }
}
