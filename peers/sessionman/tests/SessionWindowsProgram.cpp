// A program with two top-level windows, each on a thread of its own, that
// reports every session and power message they get, one line each, on
// standard output. Commands on standard input: "open" makes the windows
// (they are made at once without --wait-open), "close" closes them, "go"
// lets a held power broadcast answer.
//   --refuse N     window N answers WM_QUERYENDSESSION with FALSE
//   --ask N        window N asks a Yes/No box and allows on Yes
//   --answer ID    the box is answered with ID (queued for the headless box)
//   --hold-power   window 1 answers PBT_APMSUSPEND only after "go"
//   --hang-end     window 1 never answers WM_ENDSESSION

#include "platform/ui/MessageBox.h"
#include "platform/ui/SessionEnd.h"
#include "platform/kernel/Threads.h"
#include "platform/ui/Windows.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include <unistd.h>

namespace {

int g_refuse = 0;
int g_ask = 0;
bool g_holdPower = false;
bool g_hangEnd = false;
std::mutex g_lock;
std::condition_variable g_go;
bool g_released = false;
DWORD g_threads[3] {};

void Report(const std::string& line)
{
    std::lock_guard lock(g_lock);
    const std::string out = line + "\n";
    [[maybe_unused]] const ssize_t n = write(STDOUT_FILENO, out.data(), out.size());
}

LRESULT Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    const int n = static_cast<int>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    const std::string own = GetCurrentThreadId() == g_threads[n] ? " own" : " other";
    switch (message) {
    case WM_QUERYENDSESSION: {
        Report("query " + std::to_string(n) + own);
        if (n == g_refuse)
            return FALSE;
        if (n == g_ask) {
            const int answer = MessageBoxW(hwnd, u"Do you wish to cancel the background operation?", u"Test", MB_YESNO);
            Report("box " + std::to_string(n) + " " + std::to_string(answer));
            return answer == IDYES;
        }
        return TRUE;
    }
    case WM_ENDSESSION:
        Report("end " + std::to_string(n) + " " + std::to_string(wParam) + own);
        while (n == 1 && g_hangEnd)
            pause();
        return 0;
    case WM_POWERBROADCAST:
        Report("power " + std::to_string(n) + " " + std::to_string(wParam) + own);
        if (n == 1 && wParam == PBT_APMSUSPEND && g_holdPower) {
            std::unique_lock lock(g_lock);
            g_go.wait(lock, [] { return g_released; });
            g_released = false;
        }
        return 0;
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

void WindowThread(int n, std::mutex* made, std::condition_variable* ready, int* count)
{
    g_threads[n] = GetCurrentThreadId();
    HWND hwnd = CreateWindowExW(0, u"SessionWindowsProgram", n == 1 ? u"Session one" : u"Session two",
        WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr, nullptr, nullptr);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, n);
    {
        std::lock_guard lock(*made);
        ++*count;
    }
    ready->notify_all();
    MSG msg {};
    while (GetMessageW(&msg, nullptr, 0, 0) > 0)
        DispatchMessageW(&msg);
}

void OpenWindows()
{
    std::mutex made;
    std::condition_variable ready;
    int count = 0;
    std::thread(WindowThread, 1, &made, &ready, &count).detach();
    {
        std::unique_lock lock(made);
        ready.wait(lock, [&] { return count == 1; });
    }
    std::thread(WindowThread, 2, &made, &ready, &count).detach();
    std::unique_lock lock(made);
    ready.wait(lock, [&] { return count == 2; });
    Report("ready " + std::to_string(getpid()));
}

} // namespace

int main(int argc, char** argv)
{
    bool waitOpen = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--refuse" && i + 1 < argc)
            g_refuse = std::atoi(argv[++i]);
        else if (arg == "--ask" && i + 1 < argc)
            g_ask = std::atoi(argv[++i]);
        else if (arg == "--answer" && i + 1 < argc)
            CHeadlessMessageBoxes::QueueAnswer(std::atoi(argv[++i]));
        else if (arg == "--hang-end")
            g_hangEnd = true;
        else if (arg == "--hold-power")
            g_holdPower = true;
        else if (arg == "--wait-open")
            waitOpen = true;
    }
    WNDCLASSEXW wc {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = Procedure;
    wc.lpszClassName = u"SessionWindowsProgram";
    RegisterClassExW(&wc);
    Report("started");
    if (!waitOpen)
        OpenWindows();
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line == "open")
            OpenWindows();
        else if (line == "close") {
            for (const char16_t* title : { u"Session one", u"Session two" })
                PostMessageW(FindWindowW(u"SessionWindowsProgram", title), WM_CLOSE, 0, 0);
        }
        else if (line == "go") {
            std::lock_guard lock(g_lock);
            g_released = true;
            g_go.notify_all();
        }
    }
    // Input ended: the test is done with us.
    return 0;
}
