#pragma once
// The contexts windows draw with, on their top-level window's surface.
// Internal to the window layer.

#include "platform/ui/WindowTypes.h"

class CRegion;

// BeginPaint's context: the client area, held to `update` (client
// coordinates) as well as to what is visible.
HDC AcquirePaintDC(HWND hwnd, const RECT& update);
void ReleasePaintDC(HWND hwnd, HDC dc);
