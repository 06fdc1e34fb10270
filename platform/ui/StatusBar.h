#pragma once
// "msctls_statusbar32": a bar of parts along its parent's bottom, each a
// sunken box with its text. SB_SETPARTS gives the parts' right edges in
// client coordinates (-1: to the bar's end); SB_SETTEXT the text of one part
// (wParam's low byte). On WM_SIZE (its parent forwards it) the bar takes its
// parent's width at its bottom (CCS_BOTTOM, the default) or top (CCS_TOP),
// its own height the font's line and its frame. SBARS_SIZEGRIP draws the
// grip at its right end while the parent is not maximised.

#include "platform/ui/ToolBar.h"
#include "platform/ui/WindowTypes.h"

constexpr DWORD SBARS_SIZEGRIP = 0x0100;

constexpr UINT SB_SETTEXTA = WM_USER + 1;
constexpr UINT SB_GETTEXTA = WM_USER + 2;
constexpr UINT SB_GETTEXTLENGTHA = WM_USER + 3;
constexpr UINT SB_SETPARTS = WM_USER + 4;
constexpr UINT SB_GETPARTS = WM_USER + 6;
constexpr UINT SB_GETRECT = WM_USER + 10;
constexpr UINT SB_SETTEXTW = WM_USER + 11;
constexpr UINT SB_GETTEXTLENGTHW = WM_USER + 12;
constexpr UINT SB_GETTEXTW = WM_USER + 13;
constexpr UINT SB_SETTEXT = SB_SETTEXTW;
constexpr UINT SB_GETTEXT = SB_GETTEXTW;

constexpr LPCWSTR STATUSCLASSNAMEW = u"msctls_statusbar32";

// A status bar child of `parent` with id `id` and the first part's text
// (style gets WS_CHILD). The A form's text is UTF-8.
HWND CreateStatusWindowW(LONG style, LPCWSTR text, HWND parent, UINT id);
HWND CreateStatusWindowA(LONG style, LPCSTR text, HWND parent, UINT id);

LRESULT StatusBarWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
