#pragma once
// "msctls_progress32": a position within a range (0..100, step 10 until
// changed). PBM_SETPOS and PBM_DELTAPOS clamp to the range; PBM_STEPIT
// starts over from the bottom when it passes the top, as on Windows. The
// setters answer with the previous value (PBM_SETRANGE and PBM_SETRANGE32
// with the previous range as MAKELONG(low, high)).

#include "platform/ui/WindowTypes.h"

constexpr DWORD PBS_SMOOTH = 0x1;
constexpr DWORD PBS_VERTICAL = 0x4;
constexpr DWORD PBS_MARQUEE = 0x8;

constexpr UINT PBM_SETRANGE = WM_USER + 1;
constexpr UINT PBM_SETPOS = WM_USER + 2;
constexpr UINT PBM_DELTAPOS = WM_USER + 3;
constexpr UINT PBM_SETSTEP = WM_USER + 4;
constexpr UINT PBM_STEPIT = WM_USER + 5;
constexpr UINT PBM_SETRANGE32 = WM_USER + 6;
constexpr UINT PBM_GETRANGE = WM_USER + 7;
constexpr UINT PBM_GETPOS = WM_USER + 8;
constexpr UINT PBM_SETMARQUEE = WM_USER + 10;

struct PBRANGE {
    int iLow { 0 };
    int iHigh { 0 };
};

constexpr LPCWSTR PROGRESS_CLASSW = u"msctls_progress32";
