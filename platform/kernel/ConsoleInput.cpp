#include "platform/kernel/ConsoleInput.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <mutex>

#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

struct CConsoleState {
    std::mutex lock;
    bool prepared { false };
    bool terminal { false };
    std::deque<int> pending; // the rest of a key sequence
};

CConsoleState& State()
{
    static CConsoleState state;
    return state;
}

// Written before the handlers are installed, only read after.
termios g_saved {};
volatile sig_atomic_t g_raw = 0;

void RestoreNow()
{
    if (g_raw != 0) {
        tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
        g_raw = 0;
    }
}

void OnSignal(int signal)
{
    RestoreNow();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Raw mode once, with the ways back installed first.
void Prepare(CConsoleState& state)
{
    if (state.prepared)
        return;
    state.prepared = true;
    // A program started in the background of a shell would be stopped by
    // the terminal on its first mode change: there it has no keys.
    state.terminal = isatty(STDIN_FILENO) != 0 && tcgetpgrp(STDIN_FILENO) == getpgrp();
    if (!state.terminal || tcgetattr(STDIN_FILENO, &g_saved) != 0)
        return;
    std::atexit(RestoreNow);
    for (int signal : { SIGINT, SIGTERM, SIGHUP, SIGQUIT }) {
        struct sigaction action {};
        sigaction(signal, nullptr, &action);
        if (action.sa_handler == SIG_DFL)
            std::signal(signal, OnSignal);
    }
    termios raw = g_saved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_iflag &= static_cast<tcflag_t>(~(IXON | ICRNL));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0)
        g_raw = 1;
}

bool Waiting(int milliseconds)
{
    pollfd fd { STDIN_FILENO, POLLIN, 0 };
    return poll(&fd, 1, milliseconds) > 0 && (fd.revents & (POLLIN | POLLHUP)) != 0;
}

// One byte; -1 at the end of the input.
int ReadByte()
{
    unsigned char byte = 0;
    for (;;) {
        const ssize_t got = read(STDIN_FILENO, &byte, 1);
        if (got == 1)
            return byte;
        if (got == 0)
            return -1;
        if (errno != EINTR)
            return -1;
    }
}

} // namespace

bool StandardInputIsTerminal()
{
    CConsoleState& state = State();
    std::lock_guard guard(state.lock);
    Prepare(state);
    return state.terminal;
}

int _kbhit()
{
    CConsoleState& state = State();
    std::lock_guard guard(state.lock);
    Prepare(state);
    if (!state.terminal)
        return 0;
    return !state.pending.empty() || Waiting(0) ? 1 : 0;
}

int _getch()
{
    CConsoleState& state = State();
    std::lock_guard guard(state.lock);
    Prepare(state);
    if (!state.terminal)
        return -1;
    if (!state.pending.empty()) {
        const int key = state.pending.front();
        state.pending.pop_front();
        return key;
    }
    const int key = ReadByte();
    if (key != kEscapeKey || !Waiting(0))
        return key;
    // A sequence comes in one piece: ESC, '[' or 'O', parameters, a final
    // byte from '@' to '~'.
    const int second = ReadByte();
    if (second != '[' && second != 'O') {
        if (second >= 0)
            state.pending.push_back(second);
        return key;
    }
    int last = second;
    while (Waiting(0)) {
        last = ReadByte();
        if (last < 0 || (last >= '@' && last <= '~' && !(second == '[' && last == '[')))
            break;
    }
    if (last >= 0)
        state.pending.push_back(last);
    return kExtendedKeyPrefix;
}

long ClockMilliseconds()
{
    static const auto start = std::chrono::steady_clock::now();
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

void RestoreConsoleInput()
{
    CConsoleState& state = State();
    std::lock_guard guard(state.lock);
    RestoreNow();
}
