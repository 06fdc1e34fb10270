#pragma once
// Geometry the display back end decides: the screen, the frame a style puts
// around the client area, and where CW_USEDEFAULT puts a window.
// Internal to the window layer.

#include "platform/ui/WindowTypes.h"

RECT ScreenRect();
// The screen less whatever the desktop keeps for itself.
RECT WorkArea();
// The non-client widths on each side of a window with these styles.
RECT FrameInsets(DWORD style, DWORD exStyle);
// The rectangle of a new top-level window whose position or size is
// CW_USEDEFAULT.
POINT DefaultWindowPosition();
SIZE DefaultWindowSize();
