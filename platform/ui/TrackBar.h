#pragma once
// "msctls_trackbar32": a thumb position within a range (0..100, line 1,
// page 20 until changed). TBM_SETPOS and TBM_SETRANGE clamp and do not
// notify. A move the user makes (WM_KEYDOWN with the arrows, VK_PRIOR,
// VK_NEXT, VK_HOME, VK_END, the mouse, or MoveTrackBarThumbAsUser) sends the
// parent WM_HSCROLL (WM_VSCROLL with TBS_VERT) with the TB_ code, then
// TB_ENDTRACK: a dragged thumb TB_THUMBTRACK at each change and
// TB_THUMBPOSITION at the release, a press beside it TB_PAGEUP / TB_PAGEDOWN
// (repeated while held).

#include "platform/ui/WindowTypes.h"

constexpr DWORD TBS_AUTOTICKS = 0x1;
constexpr DWORD TBS_VERT = 0x2;
constexpr DWORD TBS_HORZ = 0x0;
constexpr DWORD TBS_TOP = 0x4;
constexpr DWORD TBS_BOTTOM = 0x0;
constexpr DWORD TBS_LEFT = 0x4;
constexpr DWORD TBS_RIGHT = 0x0;
constexpr DWORD TBS_BOTH = 0x8;
constexpr DWORD TBS_NOTICKS = 0x10;
constexpr DWORD TBS_ENABLESELRANGE = 0x20;
constexpr DWORD TBS_NOTHUMB = 0x80;
constexpr DWORD TBS_TOOLTIPS = 0x100;
constexpr DWORD TBS_REVERSED = 0x200;

constexpr UINT TBM_GETPOS = WM_USER;
constexpr UINT TBM_GETRANGEMIN = WM_USER + 1;
constexpr UINT TBM_GETRANGEMAX = WM_USER + 2;
constexpr UINT TBM_SETPOS = WM_USER + 5;
constexpr UINT TBM_SETRANGE = WM_USER + 6;
constexpr UINT TBM_SETRANGEMIN = WM_USER + 7;
constexpr UINT TBM_SETRANGEMAX = WM_USER + 8;
constexpr UINT TBM_SETPAGESIZE = WM_USER + 21;
constexpr UINT TBM_GETPAGESIZE = WM_USER + 22;
constexpr UINT TBM_SETLINESIZE = WM_USER + 23;
constexpr UINT TBM_GETLINESIZE = WM_USER + 24;
// The step between the ticks TBS_AUTOTICKS draws (a tenth of the range
// until set; below 1 counts as 1).
constexpr UINT TBM_SETTICFREQ = WM_USER + 20;

constexpr WORD TB_LINEUP = 0;
constexpr WORD TB_LINEDOWN = 1;
constexpr WORD TB_PAGEUP = 2;
constexpr WORD TB_PAGEDOWN = 3;
constexpr WORD TB_THUMBPOSITION = 4;
constexpr WORD TB_THUMBTRACK = 5;
constexpr WORD TB_TOP = 6;
constexpr WORD TB_BOTTOM = 7;
constexpr WORD TB_ENDTRACK = 8;

constexpr LPCWSTR TRACKBAR_CLASSW = u"msctls_trackbar32";

// What dragging the thumb to `pos` does: TB_THUMBTRACK, then on release
// TB_THUMBPOSITION and TB_ENDTRACK, the position clamped.
void MoveTrackBarThumbAsUser(HWND trackBar, int pos);
