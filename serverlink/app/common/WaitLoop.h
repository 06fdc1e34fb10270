#pragma once
// The user-interface thread's wait for a worker thread: stopping the task
// queue, connecting a storage document, sending clips to the editor. The
// thread keeps handling its messages while the application's windows are
// disabled, and the wait dialog appears only when the wait is not short.

#include "serverlink/app/common/ServerlinkServices.h"

#include <functional>

// How long a wait lasts before its dialog is shown.
constexpr DWORD kWaitDialogDelayMs = 200;

// Waits while `running` gives true. The wait dialog is made hidden, centred
// on `centreOn`, and shown once the wait has lasted more than 200 ms; the
// application's windows are disabled by the outermost of nested waits and
// enabled again when it ends. Each message that arrives meanwhile is
// handled; between messages the thread sleeps until one arrives or a few
// milliseconds pass. A WM_QUIT taken meanwhile is posted again at the end,
// for the loop that owns the thread. With no application: no dialog and no
// windows, only the pumping.
void RunWaitLoop(IServerlinkApp* app, HWND centreOn, const std::function<bool()>& running);

// Whether a wait loop runs on the calling thread (at any depth).
bool IsInWaitLoop();

// Posts the message when the calling thread's outermost wait loop has
// ended, at once when none runs.
void PostWhenWaitsEnd(HWND window, UINT message, WPARAM wp, LPARAM lp);
