#pragma once
// Device contexts of windows and the screen, and reading a window's pixels.
//
// Each top-level or popup window owns a 32-bit surface of its window's
// size, kept across resizes; its children draw into it. A context's origin
// is the client area's top-left (the window's for GetWindowDC and
// DCX_WINDOW) and it draws only where the window is visible: inside its
// parents' client areas, outside its shown children with WS_CLIPCHILDREN
// (or DCX_CLIPCHILDREN) and outside the shown siblings above it with
// WS_CLIPSIBLINGS (or DCX_CLIPSIBLINGS). A hidden window, or one under
// WM_SETREDRAW FALSE, draws nowhere. Any thread may draw into any window's
// context (GDI layer: WindowSurface.h). GetDC(NULL) is the screen: it
// makes compatible objects and answers device figures, and draws nowhere.

#include "platform/ui/WindowTypes.h"

constexpr DWORD DCX_WINDOW = 0x00000001;
constexpr DWORD DCX_CACHE = 0x00000002;
constexpr DWORD DCX_CLIPCHILDREN = 0x00000008;
constexpr DWORD DCX_CLIPSIBLINGS = 0x00000010;
constexpr DWORD DCX_PARENTCLIP = 0x00000020;
constexpr DWORD DCX_EXCLUDERGN = 0x00000040;
constexpr DWORD DCX_INTERSECTRGN = 0x00000080;

HDC GetDC(HWND hwnd);
// DCX_EXCLUDERGN and DCX_INTERSECTRGN take `region` in the context's
// coordinates.
HDC GetDCEx(HWND hwnd, HRGN region, DWORD flags);
HDC GetWindowDC(HWND hwnd);
// 1 for a context of a window or the screen, 0 for any other.
int ReleaseDC(HWND hwnd, HDC dc);

constexpr UINT PW_CLIENTONLY = 0x00000001;
// Copies the window's pixels (PW_CLIENTONLY: its client area's) into the
// context at (0, 0). On the window's own thread its pending painting is
// done first, the window's and its children's, so what is copied is what
// the window shows. How tests read windows, headless and on a display.
BOOL PrintWindow(HWND hwnd, HDC dc, UINT flags);
