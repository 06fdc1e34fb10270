// The copy worker against cp: one clip of large media files on a card the
// card peer writes, copied on the same volume by the worker and by
// `cp --reflink=never` (then synced), in alternating rounds, each run with
// the source dropped from the page cache and timed until its data are on
// the disk.
//
//   ingest_copy_benchmark [MiB [rounds [folder]]]
//
// MiB is the clip's size (default 256), rounds the pairs of runs (default
// 3), folder where the card and the copies go (default: a temporary folder
// in the current one). Prints both rates, their ratio and the file path the
// worker's files took.
#include "ingest/cardtake/tests/CopyCardFixture.h"
#include "ingest/framework/CopyCommand.h"
#include "ingest/framework/FileIO.h"

#include "platform/com/ComRuntime.h"
#include "platform/kernel/Files.h"
#include "platform/kernel/Handles.h"
#include "platform/kernel/Threads.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

CString WideOf(const std::string& text) { return CString(std::u16string(text.begin(), text.end()).c_str()); }

// Lets the worker run without a dialog: there is no window to give it, the register counts as idle
// at all times, and queued register items are dropped.
class CNoOwner : public ICopyWorkerOwner {
public:
    HWND GetCopyWindow() const override { return nullptr; }
    bool IsRegisterIdle() const override { return true; }
    void QueueRegisterItem(PTypedRefObject<CRegQueueItem>) override {}
};

// Runs a program found through PATH and waits for it. The result is its exit code, or -1 when it
// could not be started or did not exit normally, so callers need only compare with 0.
int Run(const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    // The pointers refer to the caller's strings, which outlive the call; posix_spawnp does not
    // write through them, which makes the const_cast acceptable.
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The file's pages leave the page cache (it was written and synced before).
void DropFromCache(const fs::path& file)
{
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    // POSIX_FADV_DONTNEED leaves dirty pages in the cache, so they are written out first. The
    // length 0 below means up to the end of the file.
    fdatasync(fd);
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    close(fd);
}

// "direct" when a file opened without buffering there bypasses the cache.
const char* FilePath(const fs::path& folder)
{
    const fs::path probe = folder / "probe";
    FileLib::CFileIO file;
    if (FAILED(file.Open(GENERIC_WRITE, WideOf(probe.string()), CREATE_ALWAYS)))
        return "unknown";
    const bool blocks = file.IsAligned();
    file.Close();
    bool direct = false;
    // The probe is opened a second time because the first handle tells only whether CFileIO works
    // in aligned blocks; this one tells whether an unbuffered handle is direct on this volume.
    // Both must hold for "direct".
    const HANDLE handle = CreateFileW(WideOf(probe.string()), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
        FILE_FLAG_NO_BUFFERING, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        direct = IsDirectFileHandle(handle);
        CloseHandle(handle);
    }
    fs::remove(probe);
    return blocks && direct ? "direct" : "buffered";
}

} // namespace

int main(int argc, char** argv)
{
    // Text that is not a number converts to 0 and so ends at the usage message, as does a size or
    // round count below 1.
    const long mib = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 256;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    if (mib < 1 || rounds < 1 || FAILED(CoInitialize(nullptr))) {
        std::fprintf(stderr, "usage: ingest_copy_benchmark [MiB [rounds [folder]]]\n");
        return 2;
    }
    std::error_code error;
    const fs::path base = argc > 3 ? fs::path(argv[3]) : fs::current_path();
    const fs::path work = base / ("copy-benchmark-" + std::to_string(getpid()));
    fs::create_directories(work);

    const std::size_t bytes = static_cast<std::size_t>(mib) * 1048576;
    // An eighth goes to audio and the rest is halved between two video files: 256 MiB gives 32 MiB
    // of audio and two videos of 112 MiB.
    const std::size_t audio = bytes / 8;
    const std::size_t video = (bytes - audio) / 2;
    copytest::WriteSizedCard(work / "card", work / "media", { { 1, { video, video }, audio } }, false);
    // The new card is flushed before the first round, so its own writing does not run into the
    // timed copies.
    Run({ "sync" });

    CGFFileManager manager;
    // The clip is taken from folder 1 below, so at least two folders have to be there.
    if (FAILED(manager.Load(WideOf((work / "card").string()))) || manager.GetFolderCount() < 2) {
        std::fprintf(stderr, "the card did not load\n");
        return 1;
    }
    const PTypedRefObject<CIngestItem> clip(manager.GetFolder(1)->GetItem(0));
    std::vector<CString> names;
    clip->GetCopyFileNames(names);
    // cp is given exactly the files that the clip lists for copying, so both sides move the same
    // data.
    std::vector<fs::path> sources;
    for (const CString& name : names) {
        const CString path = clip->GetClipFolder() + name;
        sources.emplace_back(std::u16string(path.GetString()));
    }
    const double total = static_cast<double>(clip->GetTotalSize());

    CNoOwner owner;
    CCopyWorker worker;
    worker.Start(&owner);
    const auto runWorker = [&](const fs::path& dest) {
        const auto start = Clock::now();
        worker.Enqueue(PTypedRefObject<CCopyWorker::CCommand>(new CCopyCommand(clip, WideOf(dest.string()))));
        std::vector<CCopyWorker::Command> finished;
        // The finished list is polled every millisecond, so the wait adds only a millisecond or so
        // to a copy that takes seconds.
        while ((finished = worker.ShowFinished()).empty())
            Sleep(1);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        // A status other than 0 becomes -1, the value the round loop takes as a failed copy; runCp
        // reports failure the same way.
        return finished.front()->GetStatus() == 0 ? seconds : -1.0;
    };
    const auto runCp = [&](const fs::path& dest) {
        fs::create_directories(dest);
        std::vector<std::string> cp { "cp", "--reflink=never" };
        std::vector<std::string> sync { "sync" };
        for (const fs::path& source : sources) {
            cp.push_back(source.string());
            sync.push_back((dest / source.filename()).string());
        }
        cp.push_back(dest.string());
        // The clock starts after the folder and the argument lists are made. It covers both cp and
        // the sync of the copied files, since cp alone may return with data still in the page
        // cache.
        const auto start = Clock::now();
        if (Run(cp) != 0 || Run(sync) != 0)
            return -1.0;
        return std::chrono::duration<double>(Clock::now() - start).count();
    };

    double workerSeconds = 0;
    double cpSeconds = 0;
    for (int round = 0; round < rounds; ++round) {
        for (int turn = 0; turn < 2; ++turn) {
            // The order swaps each round: in round 0 the worker goes first, in round 1 cp does, so
            // neither side always has the first turn.
            const bool workerTurn = (round + turn) % 2 == 0;
            const fs::path dest = work / (workerTurn ? "by-worker" : "by-cp");
            // The previous copy is removed and that change flushed before the clock starts, so
            // each run writes new files and pays for no earlier work.
            fs::remove_all(dest, error);
            Run({ "sync" });
            for (const fs::path& source : sources)
                DropFromCache(source);
            const double seconds = workerTurn ? runWorker(dest) : runCp(dest);
            if (seconds < 0) {
                std::fprintf(stderr, "the %s copy failed\n", workerTurn ? "worker's" : "cp");
                worker.Shutdown();
                fs::remove_all(work, error);
                return 1;
            }
            (workerTurn ? workerSeconds : cpSeconds) += seconds;
        }
    }
    worker.Shutdown();
    // The probe is written inside the work folder, so this has to come before the folder is
    // removed.
    const char* path = FilePath(work);
    fs::remove_all(work, error);

    // Bytes over all rounds divided by the summed seconds: 256 MiB in 3 rounds taking 6 seconds
    // altogether gives 128 MiB/s.
    const double workerRate = total * rounds / workerSeconds / 1048576;
    const double cpRate = total * rounds / cpSeconds / 1048576;
    std::printf("clip: %.1f MiB, %d rounds\n", total / 1048576, rounds);
    std::printf("worker: %.1f MiB/s\n", workerRate);
    std::printf("cp: %.1f MiB/s\n", cpRate);
    std::printf("ratio: %.2f (goal: at least 0.9)\n", workerRate / cpRate);
    std::printf("path: %s\n", path);
    return 0;
}
