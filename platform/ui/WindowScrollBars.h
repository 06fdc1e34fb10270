#pragma once
// A window's own scroll bars (WS_VSCROLL at the right of the client area,
// WS_HSCROLL below it, the corner square between them when both show): the
// places the non-client painting and hit test use, and the press that
// tracks them. Internal to the window layer.

#include "platform/ui/WindowTypes.h"

// The bar's rectangle (SB_HORZ, SB_VERT, or SB_BOTH for the corner) in
// window coordinates; false when the window does not show it.
bool WindowScrollBarRect(HWND hwnd, int bar, RECT& rect);
// Draws the shown bars and the corner into the window's context.
void PaintWindowScrollBars(HWND hwnd, HDC windowDc);
// HTVSCROLL or HTHSCROLL when the screen point is on a bar, else 0.
LRESULT WindowScrollBarHit(HWND hwnd, POINT screen);
// A left press on a bar at the screen point: runs the press on the
// window's thread with the capture until the button is released, sending
// the window WM_VSCROLL / WM_HSCROLL (lParam 0), ending with SB_ENDSCROLL.
void TrackWindowScrollBar(HWND hwnd, int bar, POINT screen);
