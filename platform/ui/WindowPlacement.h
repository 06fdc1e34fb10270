#pragma once
// Where windows are, how big, in which z-order, shown or not.
//
// A window's rectangle is kept in its parent's client coordinates (screen
// coordinates at top level). The client area is the window less the frame
// its style asks for (WindowMetricsHeadless.cpp: border 1, dialog frame 3,
// sizing frame 4, client edge 2, caption 19); without a border or caption it
// is the whole window. A minimized window has an empty client area.

#include "platform/ui/WindowTypes.h"

// Sends WM_WINDOWPOSCHANGING (whose changes to the WINDOWPOS are taken) and
// WM_WINDOWPOSCHANGED. Without SWP_NOACTIVATE a shown top-level window of the
// calling thread becomes the active window. HWND_TOPMOST / HWND_NOTOPMOST
// set and clear WS_EX_TOPMOST.
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
BOOL BringWindowToTop(HWND hwnd);

BOOL GetWindowRect(HWND hwnd, RECT* rect);
BOOL GetClientRect(HWND hwnd, RECT* rect);
BOOL ClientToScreen(HWND hwnd, POINT* point);
BOOL ScreenToClient(HWND hwnd, POINT* point);

// Returns whether the window was visible before. WM_SHOWWINDOW when the
// visibility changes; SW_SHOW, SW_SHOWNORMAL, SW_RESTORE, SW_SHOWMAXIMIZED
// and SW_SHOWMINIMIZED activate a top-level window, SW_SHOWNA,
// SW_SHOWNOACTIVATE and SW_SHOWMINNOACTIVE do not, SW_MINIMIZE and SW_HIDE
// give up the activation. A maximized window fills the work area (a child
// its parent's client area); a minimized one sits at (-32000, -32000).
BOOL ShowWindow(HWND hwnd, int command);

// The sizes a window may take: the defaults (maximized: the work area, a
// child its parent's client area; tracking: SM_CXMINTRACK x SM_CYMINTRACK
// up to SM_CXMAXTRACK x SM_CYMAXTRACK), then the window's own answer to
// WM_GETMINMAXINFO. Creation sizing, SetWindowPos (through DefWindowProc's
// WM_WINDOWPOSCHANGING) and maximizing keep to them; creation and
// WM_WINDOWPOSCHANGING ask only windows with a sizing frame or no WS_POPUP
// and WS_CHILD, as Windows does.
MINMAXINFO QueryMinMaxInfo(HWND hwnd);
bool TakesTrackingLimits(DWORD style);
// `size` held to the tracking limits.
SIZE ClampToTracking(const MINMAXINFO& info, SIZE size);
// The window and all its ancestors have WS_VISIBLE.
BOOL IsWindowVisible(HWND hwnd);
BOOL IsIconic(HWND hwnd);
BOOL IsZoomed(HWND hwnd);

// Where a window is and where SW_RESTORE puts it: the normal rectangle (in
// screen coordinates, which MoveWindow takes back; Windows gives work-area
// coordinates, the same while the work area starts at the screen's origin)
// and the show command (SW_SHOWMINIMIZED, SW_SHOWMAXIMIZED or
// SW_SHOWNORMAL). `length` must be sizeof(WINDOWPLACEMENT); the minimized and
// maximized positions are where this layer puts such windows.
struct WINDOWPLACEMENT {
    UINT length { sizeof(WINDOWPLACEMENT) };
    UINT flags { 0 };
    UINT showCmd { 0 };
    POINT ptMinPosition {};
    POINT ptMaxPosition {};
    RECT rcNormalPosition {};
};
BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* placement);
