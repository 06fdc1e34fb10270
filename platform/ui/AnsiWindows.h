#pragma once
// The ANSI ("A") forms of the window calls the ANSI programs use, over the
// wide calls. Texts are UTF-8 (the ANSI code page here); one that is not
// fails the call with ERROR_NO_UNICODE_TRANSLATION.
//
// A window made through these calls is a window like any other: its
// procedure gets the messages in the layer's own form (texts in
// CREATESTRUCTW, WM_SETTEXT and WM_CHAR are UTF-16), so an ANSI procedure
// leaves text messages to DefWindowProcA. SendMessageA converts the texts
// of WM_SETTEXT, WM_GETTEXT and WM_GETTEXTLENGTH for its caller.

#include "platform/ui/WindowTypes.h"

struct WNDCLASSEXA {
    UINT cbSize { sizeof(WNDCLASSEXA) };
    UINT style { 0 };
    WNDPROC lpfnWndProc { nullptr };
    int cbClsExtra { 0 };
    int cbWndExtra { 0 };
    HINSTANCE hInstance { nullptr };
    HICON hIcon { nullptr };
    HCURSOR hCursor { nullptr };
    HBRUSH hbrBackground { nullptr };
    LPCSTR lpszMenuName { nullptr };
    LPCSTR lpszClassName { nullptr };
    HICON hIconSm { nullptr };
};

// ERROR_INVALID_PARAMETER unless cbSize is the record's size.
ATOM RegisterClassExA(const WNDCLASSEXA* windowClass);
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
    int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
HWND FindWindowA(LPCSTR className, LPCSTR windowName);
LRESULT DefWindowProcA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PeekMessageA(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags);
BOOL GetMessageA(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax);
LRESULT DispatchMessageA(const MSG* msg);
UINT RegisterWindowMessageA(LPCSTR name);

// The A forms of subclassing and of the desktop settings: the same as the W
// forms (no setting read here carries text).
LONG_PTR GetWindowLongPtrA(HWND hwnd, int index);
LONG_PTR SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value);
LRESULT CallWindowProcA(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
BOOL SystemParametersInfoA(UINT action, UINT uiParam, LPVOID pvParam, UINT winIni);
