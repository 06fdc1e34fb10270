#pragma once
// Monitors. The display back end gives the layout: headless, one monitor,
// the primary one, which is the whole screen with the work area the back
// end keeps free of the desktop's own bars. Tests may set a layout of
// several monitors in place of it.

#include "platform/ui/WindowTypes.h"

#include <vector>

struct HMONITOR__;
using HMONITOR = HMONITOR__*;

constexpr DWORD MONITOR_DEFAULTTONULL = 0x0;
constexpr DWORD MONITOR_DEFAULTTOPRIMARY = 0x1;
constexpr DWORD MONITOR_DEFAULTTONEAREST = 0x2;
constexpr DWORD MONITORINFOF_PRIMARY = 0x1;
constexpr DWORD ERROR_INVALID_MONITOR_HANDLE = 1461;

struct MONITORINFO {
    DWORD cbSize { sizeof(MONITORINFO) };
    RECT rcMonitor;
    RECT rcWork;
    DWORD dwFlags { 0 };
};
using LPMONITORINFO = MONITORINFO*;

// The monitor the rectangle overlaps most (an empty one: the monitor holding
// its corner). Off every monitor: null with MONITOR_DEFAULTTONULL, the
// primary monitor with MONITOR_DEFAULTTOPRIMARY, the closest one with
// MONITOR_DEFAULTTONEAREST.
HMONITOR MonitorFromRect(const RECT* rect, DWORD flags);
// `info->cbSize` must be sizeof(MONITORINFO); ERROR_INVALID_PARAMETER
// otherwise, ERROR_INVALID_MONITOR_HANDLE for an unknown monitor.
BOOL GetMonitorInfoW(HMONITOR monitor, LPMONITORINFO info);

using MONITORENUMPROC = BOOL (*)(HMONITOR monitor, HDC dc, RECT* rect, LPARAM data);
// Calls `proc` for each monitor in layout order (the primary first) with
// its rectangle, or with a clipping rectangle its part of that rectangle
// (monitors outside it are left out); FALSE from `proc` stops the
// enumeration and the call answers FALSE. Only the screen is enumerated:
// a non-null context is refused (ERROR_INVALID_PARAMETER).
BOOL EnumDisplayMonitors(HDC dc, const RECT* clip, MONITORENUMPROC proc, LPARAM data);

// The layout tests set: each monitor's rectangle and work area in virtual
// screen coordinates, the primary first. An empty list gives back the
// display's own layout.
struct CMonitorLayoutEntry {
    RECT monitor;
    RECT work;
};
void SetMonitorLayout(std::vector<CMonitorLayoutEntry> monitors);
std::vector<CMonitorLayoutEntry> GetMonitorLayout();
