#pragma once
// Thread hooks. WH_KEYBOARD is the one kind offered: a procedure of the
// calling thread (no module), called on that thread whenever one of its
// message calls takes a key message (WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN,
// WM_SYSKEYUP) from the queue, in every loop: HC_ACTION when the message is
// removed (GetMessage, PeekMessage with PM_REMOVE), HC_NOREMOVE when it is
// only looked at. wParam is the virtual key, lParam the key data of the
// message. A non-zero answer discards the message (it leaves the queue and
// the call goes on to the next one). Hooks chain newest first; each passes
// on with CallNextHookEx.

#include "platform/base/WinTypes.h"

struct HHOOK__;
using HHOOK = HHOOK__*;
using HOOKPROC = LRESULT (*)(int code, WPARAM wParam, LPARAM lParam);

constexpr int WH_MSGFILTER = -1;
constexpr int WH_JOURNALRECORD = 0;
constexpr int WH_KEYBOARD = 2;
constexpr int WH_GETMESSAGE = 3;
constexpr int WH_CALLWNDPROC = 4;
constexpr int WH_CBT = 5;
constexpr int WH_MOUSE = 7;
constexpr int WH_KEYBOARD_LL = 13;
constexpr int WH_MOUSE_LL = 14;

constexpr int HC_ACTION = 0;
constexpr int HC_NOREMOVE = 3;

// Null with ERROR_INVALID_PARAMETER for any other kind of hook, a module,
// no procedure, or a thread other than the caller's (0, the whole desktop,
// included).
HHOOK SetWindowsHookExW(int kind, HOOKPROC proc, HINSTANCE module, DWORD threadId);
// The next older hook of the same chain, or 0 at the end of it.
LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam);
// ERROR_INVALID_HOOK_HANDLE for a hook that is not there.
BOOL UnhookWindowsHookEx(HHOOK hook);

constexpr DWORD ERROR_INVALID_HOOK_HANDLE = 1404;
