#pragma once
// What DefWindowProc draws and answers for painting: the frame
// (WM_NCPAINT: borders, dialog frames, the caption with its text, client
// and static edges), the background (WM_ERASEBKGND with the class brush),
// WM_SETREDRAW, WM_SETFONT / WM_GETFONT for every window, and the system
// colours of WM_CTLCOLOR*. Internal to the window layer.

#include "platform/ui/WindowTypes.h"

constexpr UINT WM_CTLCOLORMSGBOX = 0x0132;
constexpr UINT WM_CTLCOLOREDIT = 0x0133;
constexpr UINT WM_CTLCOLORLISTBOX = 0x0134;
constexpr UINT WM_CTLCOLORBTN = 0x0135;
constexpr UINT WM_CTLCOLORDLG = 0x0136;
constexpr UINT WM_CTLCOLORSCROLLBAR = 0x0137;
constexpr UINT WM_CTLCOLORSTATIC = 0x0138;

// True when the message is one of these; `result` is the answer.
bool DefaultPaintMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);

// The brush a control paints its background with: the parent's answer to
// `message` (WM_CTLCOLOR*), which may also set the context's colours; the
// system's when the parent gives none.
HBRUSH ControlColorBrush(HWND control, HDC dc, UINT message);
// The font a window draws with: its WM_SETFONT font, else DEFAULT_GUI_FONT.
HFONT WindowFont(HWND hwnd);
