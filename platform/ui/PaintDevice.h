#pragma once
// The device context BeginPaint hands out. The GDI layer gives it meaning;
// until then it is a handle that draws nowhere. Internal to the window layer.

#include "platform/ui/WindowTypes.h"

HDC AcquirePaintDC(HWND hwnd);
void ReleasePaintDC(HWND hwnd, HDC dc);
