// The converter's own program standing in for the tests of the worker
// split. As a job owner ("parent W F L LIST REPORT"): splits the files
// listed in LIST (one a line) over W free slots with F free cores and the
// limit L, writes "spawned R", waits for its workers, then writes
// "waited R" and a "box TEXT" line per message box into REPORT. As a worker
// ("-sK files..."): appends its arguments (argv[0] first, separated by
// 0x1F) as one line to $SPLIT_RECORD, waits while $SPLIT_GATE names a file
// that does not exist yet, and ends with 0 when a file name holds "fail",
// else 1. A parent given LOWSTACK=1 lowers its stack limit to 512 KiB, so
// that a worker line past 128 KiB cannot be started.
#include "avchd/common/ConverterJob.h"
#include "avchd/common/InstanceSlots.h"
#include "avchd/common/WorkerSplit.h"

#include "platform/base/TextConv.h"
#include "platform/kernel/Modules.h"
#include "platform/kernel/Processes.h"
#include "platform/kernel/WinMain.h"
#include "platform/ui/MessageBox.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

std::span<const CEmbeddedScript> ConverterResourceScripts();

namespace {

int RunWorker(const std::vector<std::string>& args)
{
    std::string line;
    bool fail = false;
    for (size_t i = 0; i < args.size(); ++i) {
        line += (i ? "\x1f" : "") + args[i];
        fail = fail || (i >= 2 && args[i].find("fail") != std::string::npos);
    }
    line += "\n";
    if (const char* record = std::getenv("SPLIT_RECORD")) {
        const int fd = open(record, O_WRONLY | O_APPEND | O_CREAT, 0600);
        if (fd >= 0) {
            if (write(fd, line.data(), line.size()) < 0)
                fail = true;
            close(fd);
        }
    }
    if (const char* gate = std::getenv("SPLIT_GATE")) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!std::filesystem::exists(gate) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return fail ? 0 : 1;
}

int RunParent(const std::vector<std::string>& args)
{
    if (args.size() < 7)
        return 2;
    std::string error;
    if (!RegisterProgramResources(ConverterResourceScripts(), error))
        return 2;
    if (const char* low = std::getenv("LOWSTACK"); low && std::string(low) == "1") {
        rlimit limit { 512 * 1024, 512 * 1024 };
        setrlimit(RLIMIT_STACK, &limit);
    }
    std::vector<std::string> job { args[0] };
    std::ifstream list(args[5]);
    for (std::string file; std::getline(list, file);)
        job.push_back(file);
    std::vector<char*> vector;
    for (std::string& s : job)
        vector.push_back(s.data());
    ResetInstanceSlots();
    if (!CreateInstanceLock() || !TakeInstanceLock(INFINITE))
        return 2;
    g_nFreeSlots = std::atoi(args[2].c_str());
    g_nFreeCores = std::atoi(args[3].c_str());
    g_nCoreLimit = std::atoi(args[4].c_str());
    std::ofstream report(args[6]);
    const int spawned = SpawnWorkers(static_cast<int>(job.size()) - 1, vector.data());
    ReleaseInstanceLock();
    report << "spawned " << spawned << std::endl;
    const int waited = WaitForWorkers();
    for (const CMessageBoxRecord& box : CHeadlessMessageBoxes::Take()) {
        std::string text;
        box.text.ToUtf8(text);
        report << "box " << text << "\n";
    }
    report << "waited " << waited << std::endl;
    CloseInstanceLock();
    return spawned;
}

} // namespace

int WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    std::vector<std::string> args;
    for (int i = 0; i < __argc; ++i) {
        std::string arg;
        Utf16ToUtf8(__wargv[i], arg);
        args.push_back(arg);
    }
    if (args.size() >= 2 && args[1].rfind("-s", 0) == 0)
        return RunWorker(args);
    if (args.size() >= 2 && args[1] == "parent")
        return RunParent(args);
    return 3;
}
