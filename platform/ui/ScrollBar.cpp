#include "platform/ui/ScrollBar.h"

#include "platform/ui/ControlPaint.h"
#include "platform/ui/Focus.h"
#include "platform/ui/ControlState.h"
#include "platform/ui/Paint.h"

#include <algorithm>
#include <array>
#include <atomic>

namespace {

struct CScrollState {
    int min { 0 };
    int max { 100 };
    UINT page { 0 };
    int pos { 0 };
    int trackPos { 0 };

    void Apply(const SCROLLINFO& info)
    {
        if (info.fMask & SIF_RANGE) {
            min = info.nMin;
            max = std::max(info.nMin, info.nMax);
        }
        if (info.fMask & SIF_PAGE)
            page = info.nPage;
        if (info.fMask & SIF_POS)
            pos = info.nPos;
        const long long size = static_cast<long long>(max) - min + 1;
        page = static_cast<UINT>(std::min<long long>(page, size));
        const int top = static_cast<int>(std::max<long long>(min, max - std::max<long long>(static_cast<long long>(page) - 1, 0)));
        pos = std::clamp(pos, min, top);
    }
    void Fill(SCROLLINFO& info) const
    {
        if (info.fMask & SIF_RANGE) {
            info.nMin = min;
            info.nMax = max;
        }
        if (info.fMask & SIF_PAGE)
            info.nPage = page;
        if (info.fMask & SIF_POS)
            info.nPos = pos;
        if (info.fMask & SIF_TRACKPOS)
            info.nTrackPos = trackPos;
    }
};

// A window's own bars start with an empty range, the control with 0..100.
struct CWindowBars {
    std::array<CScrollState, 2> bars { CScrollState { 0, 0 }, CScrollState { 0, 0 } };
};

CControlStates<CScrollState>& ControlStates()
{
    static CControlStates<CScrollState> states;
    return states;
}

CControlStates<CWindowBars>& WindowStates()
{
    static CControlStates<CWindowBars> states;
    return states;
}

// Any window can have bars, and no message tells this file when one goes;
// handles are never given twice in a session, so a gone window's bars are
// only left behind until the next sweep.
void ForgetGoneWindows()
{
    static std::atomic<unsigned> calls { 0 };
    if (++calls % 256 == 0)
        WindowStates().DropGone();
}

CScrollState* BarOf(HWND hwnd, int bar, std::shared_ptr<void>& keep)
{
    if (!IsWindow(hwnd) || bar < SB_HORZ || bar > SB_VERT) {
        SetLastError(IsWindow(hwnd) ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    ForgetGoneWindows();
    const auto bars = WindowStates().Get(hwnd);
    keep = bars;
    return &bars->bars[static_cast<std::size_t>(bar)];
}

} // namespace

LRESULT ScrollBarWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT: {
        const auto state = ControlStates().Get(hwnd);
        PaintScrollBar(hwnd, state->min, state->max, static_cast<int>(state->page), state->pos);
        return 0;
    }
    case WM_NCDESTROY:
        ControlStates().Drop(hwnd);
        break;
    case SBM_SETSCROLLINFO: {
        const auto state = ControlStates().Get(hwnd);
        if (lParam)
            state->Apply(*reinterpret_cast<const SCROLLINFO*>(lParam));
        if (wParam)
            InvalidateRect(hwnd, nullptr, FALSE);
        return state->pos;
    }
    case SBM_GETSCROLLINFO:
        if (!lParam)
            return FALSE;
        ControlStates().Get(hwnd)->Fill(*reinterpret_cast<SCROLLINFO*>(lParam));
        return (reinterpret_cast<SCROLLINFO*>(lParam)->fMask & SIF_ALL) != 0;
    case SBM_SETPOS: {
        const auto state = ControlStates().Get(hwnd);
        const int old = state->pos;
        SCROLLINFO info;
        info.fMask = SIF_POS;
        info.nPos = static_cast<int>(wParam);
        state->Apply(info);
        if (lParam)
            InvalidateRect(hwnd, nullptr, FALSE);
        return old;
    }
    case SBM_GETPOS:
        return ControlStates().Get(hwnd)->pos;
    case SBM_SETRANGE:
    case SBM_SETRANGEREDRAW: {
        const auto state = ControlStates().Get(hwnd);
        const int old = state->pos;
        SCROLLINFO info;
        info.fMask = SIF_RANGE;
        info.nMin = static_cast<int>(wParam);
        info.nMax = static_cast<int>(lParam);
        state->Apply(info);
        if (message == SBM_SETRANGEREDRAW)
            InvalidateRect(hwnd, nullptr, FALSE);
        return old;
    }
    case SBM_GETRANGE: {
        const auto state = ControlStates().Get(hwnd);
        if (wParam)
            *reinterpret_cast<int*>(wParam) = state->min;
        if (lParam)
            *reinterpret_cast<int*>(lParam) = state->max;
        return 0;
    }
    default:
        break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

int SetScrollInfo(HWND hwnd, int bar, LPCSCROLLINFO info, BOOL redraw)
{
    if (bar == SB_CTL)
        return static_cast<int>(SendMessageW(hwnd, SBM_SETSCROLLINFO, redraw, reinterpret_cast<LPARAM>(info)));
    std::shared_ptr<void> keep;
    CScrollState* state = BarOf(hwnd, bar, keep);
    if (!state || !info)
        return 0;
    state->Apply(*info);
    return state->pos;
}

BOOL GetScrollInfo(HWND hwnd, int bar, LPSCROLLINFO info)
{
    if (!info)
        return FALSE;
    if (bar == SB_CTL)
        return static_cast<BOOL>(SendMessageW(hwnd, SBM_GETSCROLLINFO, 0, reinterpret_cast<LPARAM>(info)));
    std::shared_ptr<void> keep;
    const CScrollState* state = BarOf(hwnd, bar, keep);
    if (!state)
        return FALSE;
    state->Fill(*info);
    return (info->fMask & SIF_ALL) != 0;
}

int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw)
{
    const int old = GetScrollPos(hwnd, bar);
    SCROLLINFO info;
    info.fMask = SIF_POS;
    info.nPos = pos;
    SetScrollInfo(hwnd, bar, &info, redraw);
    return old;
}

int GetScrollPos(HWND hwnd, int bar)
{
    SCROLLINFO info;
    info.fMask = SIF_POS;
    return GetScrollInfo(hwnd, bar, &info) ? info.nPos : 0;
}

BOOL SetScrollRange(HWND hwnd, int bar, int minPos, int maxPos, BOOL redraw)
{
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    SCROLLINFO info;
    info.fMask = SIF_RANGE;
    info.nMin = minPos;
    info.nMax = maxPos;
    SetScrollInfo(hwnd, bar, &info, redraw);
    return TRUE;
}

BOOL GetScrollRange(HWND hwnd, int bar, int* minPos, int* maxPos)
{
    SCROLLINFO info;
    info.fMask = SIF_RANGE;
    if (!GetScrollInfo(hwnd, bar, &info))
        return FALSE;
    if (minPos)
        *minPos = info.nMin;
    if (maxPos)
        *maxPos = info.nMax;
    return TRUE;
}
