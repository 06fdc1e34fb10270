#pragma once
// Monitors. The display back end has one monitor, the primary one: the
// whole screen, with the work area the back end keeps free of the desktop's
// own bars.

#include "platform/ui/WindowTypes.h"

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

// The monitor the rectangle overlaps (an empty one: the monitor holding its
// corner). Off every monitor: null with MONITOR_DEFAULTTONULL, else the
// primary monitor, which is also the nearest.
HMONITOR MonitorFromRect(const RECT* rect, DWORD flags);
// `info->cbSize` must be sizeof(MONITORINFO); ERROR_INVALID_PARAMETER
// otherwise, ERROR_INVALID_MONITOR_HANDLE for an unknown monitor.
BOOL GetMonitorInfoW(HMONITOR monitor, LPMONITORINFO info);
