#pragma once
// Scroll bars: the "ScrollBar" control (SB_CTL) and the standard bars of
// any window (SB_HORZ, SB_VERT), each a range, a page and a position. The
// page is clamped to the range's size and the position to
// min .. max - max(page - 1, 0), as on Windows. A window's own bars take
// the scroll bar width off its client area at the right (WS_VSCROLL) and
// the bottom (WS_HSCROLL) and are drawn in its frame. Both kinds take the
// mouse: the arrows, page areas and dragged thumb send WM_HSCROLL /
// WM_VSCROLL with the SB_ code (SB_THUMBTRACK with the held place,
// SB_THUMBPOSITION at the release) and end with SB_ENDSCROLL, the control
// to its parent (lParam the control), a window's bar to the window itself
// (lParam 0); the control takes the keys too. The position is the
// receiver's to set.

#include "platform/ui/WindowTypes.h"

constexpr DWORD SBS_HORZ = 0x0;
constexpr DWORD SBS_VERT = 0x1;

constexpr int SB_HORZ = 0;
constexpr int SB_VERT = 1;
constexpr int SB_CTL = 2;
constexpr int SB_BOTH = 3;

constexpr WORD SB_LINEUP = 0;
constexpr WORD SB_LINELEFT = 0;
constexpr WORD SB_LINEDOWN = 1;
constexpr WORD SB_LINERIGHT = 1;
constexpr WORD SB_PAGEUP = 2;
constexpr WORD SB_PAGELEFT = 2;
constexpr WORD SB_PAGEDOWN = 3;
constexpr WORD SB_PAGERIGHT = 3;
constexpr WORD SB_THUMBPOSITION = 4;
constexpr WORD SB_THUMBTRACK = 5;
constexpr WORD SB_TOP = 6;
constexpr WORD SB_LEFT = 6;
constexpr WORD SB_BOTTOM = 7;
constexpr WORD SB_RIGHT = 7;
constexpr WORD SB_ENDSCROLL = 8;

constexpr UINT SBM_SETPOS = 0x00E0;
constexpr UINT SBM_GETPOS = 0x00E1;
constexpr UINT SBM_SETRANGE = 0x00E2;
constexpr UINT SBM_GETRANGE = 0x00E3;
constexpr UINT SBM_SETRANGEREDRAW = 0x00E6;
constexpr UINT SBM_SETSCROLLINFO = 0x00E9;
constexpr UINT SBM_GETSCROLLINFO = 0x00EA;

constexpr UINT SIF_RANGE = 0x1;
constexpr UINT SIF_PAGE = 0x2;
constexpr UINT SIF_POS = 0x4;
constexpr UINT SIF_DISABLENOSCROLL = 0x8;
constexpr UINT SIF_TRACKPOS = 0x10;
constexpr UINT SIF_ALL = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS;

struct SCROLLINFO {
    UINT cbSize { sizeof(SCROLLINFO) };
    UINT fMask { 0 };
    int nMin { 0 };
    int nMax { 0 };
    UINT nPage { 0 };
    int nPos { 0 };
    int nTrackPos { 0 };
};
using LPSCROLLINFO = SCROLLINFO*;
using LPCSCROLLINFO = const SCROLLINFO*;

// The position after the change.
int SetScrollInfo(HWND hwnd, int bar, LPCSCROLLINFO info, BOOL redraw);
// FALSE when the mask asks for nothing.
BOOL GetScrollInfo(HWND hwnd, int bar, LPSCROLLINFO info);
// The previous position.
int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw);
int GetScrollPos(HWND hwnd, int bar);
BOOL SetScrollRange(HWND hwnd, int bar, int minPos, int maxPos, BOOL redraw);
BOOL GetScrollRange(HWND hwnd, int bar, int* minPos, int* maxPos);

constexpr UINT ESB_ENABLE_BOTH = 0x0;
constexpr UINT ESB_DISABLE_LTUP = 0x1;
constexpr UINT ESB_DISABLE_LEFT = 0x1;
constexpr UINT ESB_DISABLE_UP = 0x1;
constexpr UINT ESB_DISABLE_RTDN = 0x2;
constexpr UINT ESB_DISABLE_RIGHT = 0x2;
constexpr UINT ESB_DISABLE_DOWN = 0x2;
constexpr UINT ESB_DISABLE_BOTH = 0x3;

// A window's bars (SB_HORZ, SB_VERT, SB_BOTH) show by their WS_HSCROLL /
// WS_VSCROLL style, which this sets; SB_CTL shows or hides the control.
// SetScrollInfo shows a window's bar when its range holds more than a page
// and hides it when not (SIF_DISABLENOSCROLL: disables it instead).
BOOL ShowScrollBar(HWND hwnd, int bar, BOOL show);
// Turns off the arrows of `arrows` (ESB_DISABLE_BOTH: the whole bar, which
// then takes no presses); TRUE when that changed anything.
BOOL EnableScrollBar(HWND hwnd, UINT bar, UINT arrows);
