#pragma once
// The per-user message bus: how the top-level windows of the user's other
// processes are found and reached (docs/platform-ui-bus.md).
//
// A process listens once it creates its first top-level window: a bus
// thread accepts connections on its socket (BusSocket.h) and hands what
// arrives to the window's own thread, the way another thread of the process
// would send or post. There is no shared table: a lookup asks each live
// listener for its top-level windows.
//
// Messages cross by value: wParam and lParam arrive as the numbers they
// were. WM_COPYDATA is the exception: its block is copied, and the receiver
// gets a COPYDATASTRUCT of its own, valid during the call. Messages whose
// parameters are pointers inside the sender (WM_SETTEXT, WM_GETTEXT, ...)
// are refused with ERROR_INVALID_PARAMETER.

#include "platform/ui/WindowTypes.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct COPYDATASTRUCT {
    ULONG_PTR dwData { 0 };
    DWORD cbData { 0 };
    LPVOID lpData { nullptr };
};
using PCOPYDATASTRUCT = COPYDATASTRUCT*;

// While one lives, every bus call of the thread that made it (a lookup, a
// connect, a post, a send, a request) ends by `end` whatever its own time
// limit: a caller with a time budget of its own (a second start waiting for
// the first) spends no more of it on peers that do not answer. Nested ones
// keep the earliest end.
class CBusTimeLimit {
public:
    explicit CBusTimeLimit(std::chrono::steady_clock::time_point end);
    ~CBusTimeLimit();
    CBusTimeLimit(const CBusTimeLimit&) = delete;
    CBusTimeLimit& operator=(const CBusTimeLimit&) = delete;

private:
    std::optional<std::chrono::steady_clock::time_point> m_previous;
};

// While the calling thread handles a message another process sent over the
// bus: that process and its user. 0 otherwise (also for posted messages).
DWORD GetBusSenderProcessId();
DWORD GetBusSenderUserId();

// Requests answered over the bus in place of reading or writing another
// process's memory: a command and bytes in, an error (0: done) and bytes
// out. The handler runs on the bus thread; without one, every request gets
// ERROR_NOT_SUPPORTED.
struct CBusAnswer {
    DWORD error { 0 };
    std::vector<BYTE> bytes;
};
using BusRequestHandler = std::function<CBusAnswer(DWORD command, const std::vector<BYTE>& bytes, DWORD senderPid)>;
void SetBusRequestHandler(BusRequestHandler handler);
// Nullopt (with the last error set) when the process cannot be reached or
// does not answer in time.
std::optional<CBusAnswer> BusRequest(DWORD processId, DWORD command, const std::vector<BYTE>& bytes, DWORD timeout);

// A data request to a window of another process (or of another thread of
// this one): its own thread gets `message` with wParam `command` and lParam
// the address of a block of capacity + 4 bytes in its process, the capacity
// (u32) then the payload. The reply, the u32 the window left at the block's
// start, and the block's bytes after it up to that length (never past the
// capacity). Nullopt with the last error set when the window cannot be
// reached, the time runs out (ERROR_TIMEOUT) or the window is gone.
struct CBusDataAnswer {
    LRESULT reply { 0 };
    DWORD length { 0 };
    std::vector<BYTE> bytes;
};
std::optional<CBusDataAnswer> BusDataRequest(HWND hwnd, UINT message, WPARAM command, DWORD capacity,
    const std::vector<BYTE>& payload, DWORD timeout);

// For the window layer; never called with WindowLock held.

// What the owning process says about one of its top-level windows.
struct CBusWindow {
    HWND hwnd { nullptr };
    DWORD processId { 0 };
    DWORD threadId { 0 };
    DWORD style { 0 };
    std::u16string className;
    std::u16string title;
};

// Starts this process's listener if it has none yet.
void BusStartListening();
// The top-level windows of the user's other processes, each process's in its
// z-order.
std::vector<CBusWindow> BusForeignWindows();
std::optional<CBusWindow> BusFindWindow(HWND hwnd);

// HWND_BROADCAST reaches every other process's top-level windows.
BOOL BusPostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Nullopt with the last error set: ERROR_INVALID_WINDOW_HANDLE (no such
// window, or its process went), ERROR_TIMEOUT, ERROR_INVALID_PARAMETER.
std::optional<LRESULT> BusSendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT flags,
    DWORD timeout);
// Run on the window's own thread, as there.
std::optional<BOOL> BusShowWindow(HWND hwnd, int command);
BOOL BusSetForegroundWindow(HWND hwnd);

// Answered from the other process's window tables (GetPropW and
// GetLastActivePopup for its top-level windows). Nullopt with the last
// error set when the window cannot be reached.
std::optional<HANDLE> BusGetProp(HWND hwnd, LPCWSTR name);
std::optional<HWND> BusGetLastActivePopup(HWND hwnd);
