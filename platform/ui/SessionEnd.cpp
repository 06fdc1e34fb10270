// Delivering the session and sleep messages to the top-level windows, the
// start of the desktop's sources, and SIGTERM as a session that ends without
// asking.

#include "platform/ui/SessionEnd.h"

#include "platform/ui/Messages.h"
#include "platform/ui/SessionSources.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowObject.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace {

// Windows gives an application this long to answer before ending it anyway.
constexpr UINT kAnswerTimeout = 20000;

std::vector<HWND> SessionWindows()
{
    std::lock_guard lock(WindowLock());
    std::vector<HWND> windows;
    for (HWND hwnd : TopLevelWindows()) {
        const CWindowObject* window = FindLocalWindow(hwnd);
        if (window && !window->destroying)
            windows.push_back(hwnd);
    }
    return windows;
}

void SendToEach(UINT message, WPARAM wParam, LPARAM lParam)
{
    for (HWND hwnd : SessionWindows()) {
        DWORD_PTR result = 0;
        SendMessageTimeoutW(hwnd, message, wParam, lParam, SMTO_NORMAL, kAnswerTimeout, &result);
    }
}

// Not every stream: a thread may sit in a read holding standard input's lock.
void FlushOutput()
{
    std::fflush(stdout);
    std::fflush(stderr);
}

// SIGTERM: the handler only writes to a pipe that a thread of ours reads.
int g_termPipe[2] { -1, -1 };

void OnTerm(int)
{
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = write(g_termPipe[1], &byte, 1);
    errno = saved;
}

void WatchTerm()
{
    char byte = 0;
    for (;;) {
        const ssize_t n = read(g_termPipe[0], &byte, 1);
        if (n == 1)
            break;
        if (n < 0 && errno == EINTR)
            continue;
        return;
    }
    // The session ends without asking: no query, as Windows' forced end.
    EndSession(TRUE, ENDSESSION_LOGOFF);
    FlushOutput();
    std::signal(SIGTERM, SIG_DFL);
    std::raise(SIGTERM);
    _exit(128 + SIGTERM);
}

// Only a process that left SIGTERM to its default takes it over; one that
// installed its own handler keeps it.
void StartTermWatch()
{
    struct sigaction current {};
    if (sigaction(SIGTERM, nullptr, &current) != 0 || current.sa_handler != SIG_DFL
        || (current.sa_flags & SA_SIGINFO))
        return;
    if (pipe2(g_termPipe, O_CLOEXEC) != 0)
        return;
    // A child forked without exec has no watcher: it ends on SIGTERM as
    // before, until it makes windows of its own.
    static std::once_flag once;
    std::call_once(once, [] {
        pthread_atfork(nullptr, nullptr, [] {
            std::signal(SIGTERM, SIG_DFL);
            close(g_termPipe[0]);
            close(g_termPipe[1]);
            g_termPipe[0] = g_termPipe[1] = -1;
        });
    });
    std::thread(WatchTerm).detach();
    struct sigaction action {};
    action.sa_handler = OnTerm;
    sigemptyset(&action.sa_mask);
    // Once: a second SIGTERM while the windows are told ends the process at
    // once, so a window that never answers cannot keep it.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    sigaction(SIGTERM, &action, nullptr);
}

std::atomic<pid_t> g_startedIn { 0 };

} // namespace

BOOL QuerySessionEnd(LPARAM flags)
{
    for (HWND hwnd : SessionWindows()) {
        DWORD_PTR allowed = TRUE;
        if (SendMessageTimeoutW(hwnd, WM_QUERYENDSESSION, 0, flags, SMTO_NORMAL, INFINITE, &allowed) && !allowed) {
            EndSession(FALSE, flags);
            return FALSE;
        }
    }
    return TRUE;
}

void EndSession(BOOL ending, LPARAM flags) { SendToEach(WM_ENDSESSION, ending, flags); }

void BroadcastPowerEvent(WPARAM event) { SendToEach(WM_POWERBROADCAST, event, 0); }

bool HasSessionWindows()
{
    for (HWND hwnd : TopLevelWindows()) {
        const CWindowObject* window = FindLocalWindow(hwnd);
        if (window && !window->destroying)
            return true;
    }
    return false;
}

void SessionTopLevelWindowsChanged()
{
    // Once per process (a forked child starts its own).
    const pid_t self = getpid();
    pid_t started = g_startedIn.load();
    if (started != self && g_startedIn.compare_exchange_strong(started, self)) {
        {
            std::lock_guard lock(WindowLock());
            if (!HasSessionWindows()) {
                g_startedIn = 0;
                return;
            }
        }
        StartTermWatch();
        StartXsmpSessionClient();
        StartLogindSleepWatch();
    }
    LogindWindowsChanged();
}

void EndProcessForSession(int code)
{
    FlushOutput();
    _exit(code);
}
