#pragma once
// Enabled state, keyboard focus, the active window and the foreground
// window.
//
// Focus and the active window belong to a thread, as on Windows: each
// thread has its own, and only windows of the calling thread can take them
// (ERROR_ACCESS_DENIED otherwise). Activation sends WM_NCACTIVATE and
// WM_ACTIVATE to the window that loses it, then to the one that gains it,
// and moves that one to the top. The foreground window is the active window
// of the thread that holds the foreground; for now it is known within this
// process only (the message bus will make it the session's).

#include "platform/ui/WindowTypes.h"

// Returns whether the window was disabled. WM_ENABLE when the state
// changes; a disabled window loses the focus.
BOOL EnableWindow(HWND hwnd, BOOL enable);
// Another process's top-level window answers through the message bus.
BOOL IsWindowEnabled(HWND hwnd);

// Activates the window's top-level window first if needed, then sends
// WM_KILLFOCUS to the old focus and WM_SETFOCUS to the new. Null takes the
// focus away. Returns the previous focus.
HWND SetFocus(HWND hwnd);
HWND GetFocus();

// Takes the window's top-level window; returns the previously active one.
HWND SetActiveWindow(HWND hwnd);
HWND GetActiveWindow();

// A window of the calling thread is activated; one of another thread of
// this process becomes its thread's active window without messages.
BOOL SetForegroundWindow(HWND hwnd);
HWND GetForegroundWindow();

// Joins (or parts) the input of two threads of this process that have
// message queues. Here it only checks them: activation and the foreground
// already reach another thread's windows without it. The same thread twice,
// or a thread without a queue, is ERROR_INVALID_PARAMETER.
BOOL AttachThreadInput(DWORD attachThread, DWORD toThread, BOOL attach);
