#pragma once
// The window calls the message-box owner rules need. The headless back end
// starts without windows, so these find none until windows exist.

#include "platform/base/WinTypes.h"

HWND GetForegroundWindow();
HWND GetTopWindow(HWND parent);
