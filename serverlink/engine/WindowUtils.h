#pragma once
// Window placement helpers and thread naming.

#include "platform/base/WinTypes.h"

// Brings the window to the foreground, also when another thread's window
// holds it. FALSE when there is no foreground window or the window has no
// thread.
BOOL ForceForegroundWindow(HWND window);
// Shrinks and moves the rectangle (screen coordinates) into the work area
// of its nearest monitor.
void ClampRectToMonitor(RECT* rect);
// Centres the window on the primary work area, size, Z order and activation
// unchanged; TRUE.
BOOL CenterWindowOnWorkArea(HWND window);
// Names a thread of this process for debuggers and the system's tools.
void SetThreadNameForDebugger(DWORD threadId, LPCSTR name);
