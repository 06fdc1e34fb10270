#pragma once
// What DefWindowProc draws and answers for painting: the frame
// (WM_NCPAINT: borders, dialog frames, the caption with its text, client
// and static edges), the background (WM_ERASEBKGND with the class brush),
// WM_SETREDRAW, WM_SETFONT / WM_GETFONT for every window, and the system
// colours of WM_CTLCOLOR*. Internal to the window layer.

#include "platform/ui/WindowTypes.h"

// True when the message is one of these; `result` is the answer.
bool DefaultPaintMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);

// The brush a control paints its background with: the parent's answer to
// `message` (WM_CTLCOLOR*), which may also set the context's colours; the
// system's when the parent gives none.
HBRUSH ControlColorBrush(HWND control, HDC dc, UINT message);
// The font a window draws with: its WM_SETFONT font, else DEFAULT_GUI_FONT.
HFONT WindowFont(HWND hwnd);
