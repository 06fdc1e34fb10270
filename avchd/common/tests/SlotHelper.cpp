// One instance of the slot protocol for the tests with several processes.
// Arguments: the command FIFO, the report FIFO, then role=conv|prev,
// cpu=N (NumOfCPU), lim=N (LimOfCPU), core=N (the per-instance limit) and
// k=auto|N (its own cores: min(F, L), or N). It claims and takes a slot as
// a program does, reports each step as a line, and then takes commands
// while its message loop runs:
//   rebalance     -> "cores K GREW"
//   hold-lock     -> "holding"        release-lock -> "released"
//   ping TOKEN    -> "pong TOKEN"
//   end           -> gives its cores back, "ended", exit code 1
// WM_APP_RETILE reports "retile C"; WM_APP_QUIT ends it ("quit", exit
// code 5).
#include "avchd/common/InstanceSlots.h"

#include "platform/kernel/Processes.h"
#include "platform/kernel/Threads.h"
#include "platform/kernel/WinMain.h"
#include "platform/ui/AnsiWindows.h"
#include "platform/ui/Messages.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr UINT kCommandMessage = WM_APP + 0x40;

FILE* g_report = nullptr;

void Report(const std::string& line)
{
    std::fprintf(g_report, "%s\n", line.c_str());
    std::fflush(g_report);
}

void ReportRetile(int windowCount) { Report("retile " + std::to_string(windowCount)); }

std::string Option(const std::string& name, const std::string& fallback)
{
    for (int i = 3; i < __argc; ++i) {
        std::string text;
        for (const char16_t* at = __wargv[i]; *at != 0; ++at)
            text += static_cast<char>(*at); // the options are ASCII
        if (text.starts_with(name + "="))
            return text.substr(name.size() + 1);
    }
    return fallback;
}

std::string Narrow(const char16_t* text)
{
    std::string out;
    for (; *text != 0; ++text)
        out += static_cast<char>(*text); // the test's folders are ASCII
    return out;
}

// Each command line becomes a thread message of the main thread, so the
// loop that handles the instance window's messages handles them too.
void ReadCommands(int fd, DWORD mainThread)
{
    FILE* in = fdopen(fd, "r");
    char line[256];
    while (in != nullptr && std::fgets(line, sizeof line, in) != nullptr) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        PostThreadMessageW(mainThread, kCommandMessage, 0, reinterpret_cast<LPARAM>(new std::string(text)));
    }
}

} // namespace

int WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showState)
{
    if (__argc < 3)
        return 2;
    const int commands = open(Narrow(__wargv[1]).c_str(), O_RDONLY | O_CLOEXEC);
    g_report = std::fopen(Narrow(__wargv[2]).c_str(), "w");
    if (commands < 0 || g_report == nullptr)
        return 3;
    Report("started " + std::to_string(getpid()));

    ResetInstanceSlots();
    g_instanceRole = Option("role", "conv") == "prev" ? InstanceRole::Previewer : InstanceRole::Converter;
    g_nNumOfCPU = std::atoi(Option("cpu", "0").c_str());
    g_nLimOfCPU = std::atoi(Option("lim", "0").c_str());
    g_nLimOfCore = std::atoi(Option("core", "0").c_str());
    g_pfnRetile = &ReportRetile;
    const std::string cores = Option("k", "auto");

    if (!CreateInstanceLock() || !TakeInstanceLock(INFINITE) || !OpenSlotTable())
        return 0;
    Report("locked");
    SeedInstanceBackOff();
    if (!WaitForInstanceSlot())
        return 0;
    Report("claimed " + std::to_string(g_nOwnSlot) + " " + std::to_string(g_nFreeCores) + " "
        + std::to_string(g_nFreeSlots) + " " + std::to_string(g_nWindowCount));
    g_nOwnCores = cores == "auto" ? std::min(g_nFreeCores, g_nCoreLimit) : std::atoi(cores.c_str());
    if (!TakeInstanceSlot(instance, showState))
        return 0;
    Report("taken " + std::to_string(g_nOwnSlot) + " " + std::to_string(g_nOwnCores));

    std::thread(ReadCommands, commands, GetCurrentThreadId()).detach();
    MSG msg {};
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        if (msg.hwnd != nullptr || msg.message != kCommandMessage) {
            DispatchMessageA(&msg);
            continue;
        }
        const std::unique_ptr<std::string> command(reinterpret_cast<std::string*>(msg.lParam));
        if (*command == "rebalance") {
            const BOOL grew = RebalanceInstanceCores();
            Report("cores " + std::to_string(g_nOwnCores) + " " + std::to_string(grew));
        } else if (*command == "hold-lock") {
            TakeInstanceLock(INFINITE);
            Report("holding");
        } else if (*command == "release-lock") {
            ReleaseInstanceLock();
            Report("released");
        } else if (command->starts_with("ping ")) {
            Report("pong " + command->substr(5));
        } else if (*command == "end") {
            GiveBackInstanceCores();
            ReleaseInstanceLock();
            CloseSlotTable();
            CloseInstanceLock();
            Report("ended");
            return 1;
        }
    }
    Report("quit");
    return 5;
}
