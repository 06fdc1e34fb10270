// Writes the DVD-Video image of a large VIDEO_TS folder to a file drive and
// times it beside a plain copy of the same folder on the same disk.
//
//   makerlibs_scribewell_bench [--gib N] [<work folder>]
//
// The folder is one short title built by the DVD author program, whose VOB
// is then copied again and again into title VOBs of about 1 GiB each until
// the folder holds N GiB (default 4). The work folder (default: a fresh one
// below the temp folder) needs about three times that much room.
#include "makerlibs/scribewell/Scribewell.h"
#include "platform/kernel/Registry.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/TestMedia.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// Title VOBs of whole copies of `vob`, each below 1 GiB.
void GrowTitle(const fs::path& videoTs, ULONGLONG total)
{
    const std::string vob = ReadWholeFile(videoTs / "VTS_01_1.VOB");
    const ULONGLONG perFile = (ULONGLONG { 1 } << 30) / vob.size() * vob.size();
    ULONGLONG written = 0;
    for (int part = 1; part <= 9 && written < total; ++part) {
        char name[16];
        std::snprintf(name, sizeof name, "VTS_01_%d.VOB", part);
        std::ofstream out(videoTs / name, std::ios::binary | std::ios::trunc);
        for (ULONGLONG n = 0; n < perFile && written < total; n += vob.size(), written += vob.size())
            out.write(vob.data(), static_cast<std::streamsize>(vob.size()));
    }
}

// Both runs end with their data on the disk.
void SyncFile(const fs::path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

void CopyFolder(const fs::path& from, const fs::path& to)
{
    fs::create_directories(to);
    std::vector<char> buffer(1 << 20);
    for (const auto& entry : fs::directory_iterator(from)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::ofstream out(to / entry.path().filename(), std::ios::binary | std::ios::trunc);
        while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0)
            out.write(buffer.data(), in.gcount());
        out.close();
        SyncFile(to / entry.path().filename());
    }
}

BOOL OnProgress(DWORD stage, void* data, void*)
{
    static Clock::time_point last;
    const auto* progress = static_cast<const DrProgress*>(data);
    if (stage == DR_STAGE_WRITING && Clock::now() - last > std::chrono::seconds(2)) {
        last = Clock::now();
        std::fprintf(stderr, "  %u / %u sectors\n", progress->done, progress->total);
    }
    return TRUE;
}

} // namespace

int main(int argc, char** argv)
{
    double gib = 4;
    fs::path folder;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--gib") == 0 && i + 1 < argc)
            gib = std::atof(argv[++i]);
        else
            folder = argv[i];
    }
    std::unique_ptr<CTempDir> temp;
    if (folder.empty()) {
        temp = std::make_unique<CTempDir>();
        folder = temp->Path();
    }
    fs::create_directories(folder);

    TestMediaOptions options = NtscDvdMedia();
    options.container = TestContainer::DvdProgram;
    options.audio = TestAudio::MpegLayer2;
    options.frames = 300;
    options.videoBitrate = "6M";
    const fs::path movie = MakeTestMedia(folder, "movie.mpg", options);
    RunTestProgram({ SCRIBEWELL_DVD_BUILD, "-o", (folder / "dvd").string(), movie.string() }, folder / "build.log");
    const fs::path videoTs = folder / "dvd" / "VIDEO_TS";
    GrowTitle(videoTs, static_cast<ULONGLONG>(gib * (1 << 30)));
    ULONGLONG bytes = 0;
    for (const auto& entry : fs::directory_iterator(videoTs))
        bytes += entry.file_size();
    std::printf("VIDEO_TS: %.2f GiB\n", bytes / double(1 << 30));

    // A file drive of a dual-layer DVD-R in a store of the benchmark's own.
    setenv("SUITE_USER_REGISTRY", (folder / "user.db").c_str(), 1);
    HKEY key = nullptr;
    RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\ORVANE\\Scribewell\\FileDrives\\0", 0, nullptr, 0, KEY_ALL_ACCESS,
        nullptr, &key, nullptr);
    const std::string disc = (folder / "disc.img").string();
    const DWORD medium = DR_MEDIUM_DVD_R_DL;
    const ULONGLONG capacity = 64ull << 30;
    RegSetValueExA(key, "Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(disc.c_str()), static_cast<DWORD>(disc.size() + 1));
    RegSetValueExA(key, "MediumType", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&medium), 4);
    RegSetValueExA(key, "Capacity", 0, REG_QWORD, reinterpret_cast<const BYTE*>(&capacity), 8);
    RegCloseKey(key);
    HKEY root = nullptr;
    const DWORD off = 0;
    RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\ORVANE\\Scribewell", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &root,
        nullptr);
    RegSetValueExA(root, "ScanDrives", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&off), 4);
    RegCloseKey(root);

    DR_Initialize();
    const DRHANDLE recorder = DR_OpenRecHandle(0);
    const BurnParams params { 0, DR_SPEED_MAX };
    auto start = Clock::now();
    const DWORD result = DR_BurnVideoTsFolder(recorder, &params, videoTs.c_str(), "BENCH", OnProgress, nullptr);
    SyncFile(disc);
    const double burn = Seconds(start);
    if (result != DR_RESULT_SUCCESS) {
        DrErrorRecord error;
        DR_GetLastError(recorder, &error);
        std::printf("burn failed: %u %s\n", result, error.description);
        return 1;
    }
    DR_CloseRecHandle(recorder);
    DR_Terminate();
    fs::remove(disc);

    start = Clock::now();
    CopyFolder(videoTs, folder / "copy");
    const double copy = Seconds(start);
    std::printf("image to file drive: %.2f s (%.0f MB/s)\n", burn, bytes / burn / 1e6);
    std::printf("plain copy:          %.2f s (%.0f MB/s)\n", copy, bytes / copy / 1e6);
    std::printf("ratio:               %.2f\n", burn / copy);
    return 0;
}
