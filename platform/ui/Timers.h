#pragma once
// Timers. A timer belongs to the queue of its window's thread (or, without a
// window, to the caller's thread) and is retrieved as WM_TIMER after every
// other kind of message. Due timers come earliest first; a timer that is due
// gives one WM_TIMER, and its next period starts when that is taken, so
// timers never pile up. Periods are clamped to USER_TIMER_MINIMUM (10 ms)
// and USER_TIMER_MAXIMUM.

#include "platform/ui/WindowTypes.h"

// Setting an id the window (or the thread) already uses restarts that timer
// with the new period and procedure. Returns the id; a thread timer whose
// id is not in use gets a new one. ERROR_INVALID_WINDOW_HANDLE for a window
// that does not exist.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC timerProc);
// Stops the timer; a WM_TIMER not yet taken does not come.
BOOL KillTimer(HWND hwnd, UINT_PTR id);
