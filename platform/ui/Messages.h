#pragma once
// Posting, sending and retrieving messages.
//
// Each thread has its own queue (MessageQueue.h). Its message calls deliver,
// in this order: messages other threads sent it (handled inside the call,
// never returned), posted messages in the order they came, WM_QUIT once
// PostQuitMessage asked for it, WM_PAINT for a visible window with an update
// region, then due WM_TIMER messages, earliest first.
//
// SendMessage to a window of the calling thread calls its procedure at
// once. To a window of another thread it queues the message there and
// waits; while it waits it handles messages sent to its own thread, so two
// threads sending to each other do not deadlock. If the receiving thread
// ends, or the window goes, before the message is handled, the result is 0.
// Windows of the user's other processes are reached over the message bus
// (MessageBus.h): posted to or sent on their own thread there.

#include "platform/kernel/Waits.h"
#include "platform/ui/WindowTypes.h"

constexpr DWORD MWMO_WAITALL = 0x0001;
constexpr DWORD MWMO_ALERTABLE = 0x0002;
constexpr DWORD MWMO_INPUTAVAILABLE = 0x0004;

// Null window: a thread message to the caller. HWND_BROADCAST: every
// top-level window of this process. ERROR_NOT_ENOUGH_QUOTA when the
// receiving queue holds 10000 messages.
BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// ERROR_INVALID_THREAD_ID for a thread without a queue.
BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);

LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// SMTO_BLOCK: handle nothing sent to the caller meanwhile. SMTO_ABORTIFHUNG:
// fail at once when the receiver has not looked at its queue for 5 seconds.
// 0 with ERROR_TIMEOUT when the time runs out (the receiver may still handle
// the message later; its result is dropped).
LRESULT SendMessageTimeoutW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeout,
    DWORD_PTR* result);
// True while the caller handles a message another thread sent and waits on.
BOOL InSendMessage();
// Lets that sender go on with `result`; later results are dropped.
BOOL ReplyMessage(LRESULT result);

// The window filter: null for any message, (HWND)-1 for thread messages
// only, else the window and its descendants. WM_PAINT stays queued until the
// window is validated, whatever PM_REMOVE says.
BOOL PeekMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags);
// 0 for WM_QUIT, -1 (ERROR_INVALID_WINDOW_HANDLE) for a filter window that
// does not exist, else TRUE.
BOOL GetMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax);
// Returns once anything can be retrieved, handling sent messages meanwhile.
BOOL WaitMessage();
// Keyboard.h: the key messages give WM_CHAR / WM_SYSCHAR.
BOOL TranslateMessage(const MSG* msg);
// Calls the procedure of the message's window; a WM_TIMER carrying a
// TIMERPROC calls that instead.
LRESULT DispatchMessageW(const MSG* msg);

// QS_ bits of what waits now (high word) under `flags`; the low word, "new
// since the last look" on Windows, is the same here.
DWORD GetQueueStatus(UINT flags);

// Waits for the objects or for queue input matching `wakeMask`
// (WAIT_OBJECT_0 + count). Input already waiting ends the wait at once.
// MWMO_WAITALL is not offered (WAIT_FAILED, ERROR_NOT_SUPPORTED).
DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds, DWORD wakeMask);
DWORD MsgWaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, DWORD milliseconds, DWORD wakeMask, DWORD flags);
