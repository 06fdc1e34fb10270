#include "platform/ui/Windows.h"

HWND GetForegroundWindow() { return nullptr; }

HWND GetTopWindow(HWND) { return nullptr; }
