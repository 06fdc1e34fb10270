#pragma once
// Window objects: creation, destruction, procedures, window words and text.
//
// Creation sends WM_NCCREATE (FALSE fails the creation, with WM_NCDESTROY),
// WM_CREATE (-1 destroys the window: WM_DESTROY, WM_NCDESTROY), then WM_SIZE
// and WM_MOVE, and shows the window if WS_VISIBLE was asked for. A new
// window goes to the top of its siblings. The parent of a WS_CHILD window is
// its parent; the parent argument of any other window names its owner (the
// top-level window it lies in), and HWND_MESSAGE makes a message-only
// window. Overlapped windows get WS_CLIPSIBLINGS | WS_CAPTION, as on
// Windows.
//
// DestroyWindow destroys the owned windows first, then sends WM_DESTROY to
// the window and then to its children (so they still exist while their
// parent handles it), then WM_NCDESTROY to the children and last to the
// window; the window's posted messages and timers go with it. Only the
// window's own thread may destroy it (ERROR_ACCESS_DENIED).

#include "platform/ui/WindowTypes.h"

// Runs on the creating thread for every window made, once the window
// exists and before its first message (WM_NCCREATE): the framework binds
// its objects there, also to windows of control classes. One for the
// process; null removes it.
using WindowCreationHook = void (*)(HWND hwnd);
void SetWindowCreationHook(WindowCreationHook hook);
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
    int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
inline HWND CreateWindowW(LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width, int height,
    HWND parent, HMENU menu, HINSTANCE instance, LPVOID param)
{
    return CreateWindowExW(0, className, windowName, style, x, y, width, height, parent, menu, instance, param);
}
BOOL DestroyWindow(HWND hwnd);

// The defaults: WM_NCCREATE keeps the title, WM_CLOSE destroys the window,
// WM_SETTEXT / WM_GETTEXT / WM_GETTEXTLENGTH work on the window's text,
// WM_PAINT validates, WM_ACTIVATE gives the focus to an activated window,
// WM_WINDOWPOSCHANGED sends WM_MOVE and WM_SIZE, WM_SYSCOMMAND closes,
// minimizes, maximizes and restores, WM_ERASEBKGND reports whether the class
// has a background brush. Everything else gives 0.
LRESULT DefWindowProcW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// GWLP_WNDPROC (setting it subclasses the window and gives the old
// procedure), GWLP_HINSTANCE, GWLP_HWNDPARENT (a child's parent, a top-level
// window's owner; setting it changes the owner), GWLP_ID, GWL_STYLE,
// GWL_EXSTYLE, GWLP_USERDATA, and offsets 0 and up into the class's extra
// window bytes. ERROR_INVALID_INDEX for anything else.
LONG_PTR GetWindowLongPtrW(HWND hwnd, int index);
LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value);
LONG GetWindowLongW(HWND hwnd, int index);
LONG SetWindowLongW(HWND hwnd, int index, LONG value);

// Through WM_SETTEXT, WM_GETTEXT and WM_GETTEXTLENGTH.
BOOL SetWindowTextW(HWND hwnd, LPCWSTR text);
int GetWindowTextW(HWND hwnd, LPWSTR text, int maxCount);
int GetWindowTextLengthW(HWND hwnd);

// A window of this process (or the desktop), until its WM_NCDESTROY is over,
// or a top-level window of the user's other processes (asked over the bus).
BOOL IsWindow(HWND hwnd);
DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD processId);
HWND GetDesktopWindow();
