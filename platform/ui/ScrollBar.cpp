#include "platform/ui/ScrollBar.h"

#include "platform/ui/ControlPaint.h"
#include "platform/ui/Focus.h"
#include "platform/ui/ControlState.h"
#include "platform/ui/Paint.h"

#include "platform/ui/Controls.h"
#include "platform/ui/Input.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Timers.h"
#include "platform/ui/WindowPlacement.h"

#include <algorithm>
#include <utility>
#include <array>
#include <atomic>

namespace {

// Which part of the control a press holds.
enum class EPart { None, LineUp, LineDown, PageUp, PageDown, Thumb };

struct CScrollState {
    int min { 0 };
    int max { 100 };
    UINT page { 0 };
    int pos { 0 };
    int trackPos { 0 };
    EPart pressed { EPart::None };
    LONG grab { 0 }; // where along the thumb it was taken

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


// WM_HSCROLL / WM_VSCROLL to the parent: the code, the position for the
// thumb's codes, the control.
void NotifyScroll(HWND bar, WORD code, int pos)
{
    HWND parent = GetParent(bar);
    if (!parent)
        return;
    const UINT message = (StyleOf(bar) & SBS_VERT) ? WM_VSCROLL : WM_HSCROLL;
    const WORD at = code == SB_THUMBTRACK || code == SB_THUMBPOSITION ? static_cast<WORD>(pos) : 0;
    SendMessageW(parent, message, MAKEWPARAM(code, at), reinterpret_cast<LPARAM>(bar));
}

CScrollBarGeometry GeometryOf(HWND bar, const CScrollState& state, int pos)
{
    return ScrollBarGeometry(bar, state.min, state.max, static_cast<int>(state.page), pos);
}

LONG Along(const CScrollBarGeometry& g, POINT p) { return g.vertical ? p.y : p.x; }

EPart PartAt(const CScrollBarGeometry& g, LONG along)
{
    if (along < 0 || along >= g.length)
        return EPart::None;
    if (along < g.arrow)
        return EPart::LineUp;
    if (along >= g.length - g.arrow)
        return EPart::LineDown;
    if (g.thumbLength <= 0)
        return EPart::None;
    if (along < g.thumbAt)
        return EPart::PageUp;
    return along < g.thumbAt + g.thumbLength ? EPart::Thumb : EPart::PageDown;
}

WORD CodeOf(EPart part)
{
    switch (part) {
    case EPart::LineUp: return SB_LINEUP;
    case EPart::LineDown: return SB_LINEDOWN;
    case EPart::PageUp: return SB_PAGEUP;
    case EPart::PageDown: return SB_PAGEDOWN;
    default: return SB_ENDSCROLL;
    }
}


// The thumb dragged to `along`: the position its place stands for.
int PositionAt(const CScrollBarGeometry& g, const CScrollState& state, LONG along)
{
    const LONG travel = g.length - 2 * g.arrow - g.thumbLength;
    if (travel <= 0)
        return state.min;
    const LONG at = std::clamp<LONG>(along - state.grab - g.arrow, 0, travel);
    return state.min + static_cast<int>((static_cast<long long>(at) * g.range + travel / 2) / travel);
}

// A held arrow or page area repeats while the pointer stays on it.
void Repeat(HWND bar, CScrollState& state)
{
    POINT p {};
    GetCursorPos(&p);
    ScreenToClient(bar, &p);
    if (PartAt(GeometryOf(bar, state, state.pos), Along(GeometryOf(bar, state, state.pos), p)) == state.pressed)
        NotifyScroll(bar, CodeOf(state.pressed), 0);
    SetTimer(bar, kRepeatTimer, kRepeat, nullptr);
}

void EndPress(HWND bar, CScrollState& state)
{
    if (state.pressed == EPart::None)
        return;
    const EPart pressed = std::exchange(state.pressed, EPart::None);
    KillTimer(bar, kRepeatTimer);
    if (GetCapture() == bar)
        ReleaseCapture();
    InvalidateRect(bar, nullptr, FALSE);
    if (pressed == EPart::Thumb)
        NotifyScroll(bar, SB_THUMBPOSITION, state.trackPos);
    NotifyScroll(bar, SB_ENDSCROLL, 0);
}

} // namespace

LRESULT ScrollBarWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT: {
        // A dragged thumb is drawn where it is held.
        const auto state = ControlStates().Get(hwnd);
        PaintScrollBar(hwnd, state->min, state->max, static_cast<int>(state->page),
            state->pressed == EPart::Thumb ? state->trackPos : state->pos);
        return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        // The arrows and page areas send their code at once and again while
        // held; the thumb follows the pointer with SB_THUMBTRACK. The
        // release ends with SB_THUMBPOSITION (the thumb) and SB_ENDSCROLL.
        const auto state = ControlStates().Get(hwnd);
        const CScrollBarGeometry g = GeometryOf(hwnd, *state, state->pos);
        const LONG along = Along(g, MousePoint(lParam));
        const EPart part = PartAt(g, along);
        if (part == EPart::None || state->pressed != EPart::None)
            return 0;
        if (StyleOf(hwnd) & WS_TABSTOP)
            SetFocus(hwnd);
        state->pressed = part;
        SetCapture(hwnd);
        if (part == EPart::Thumb) {
            state->grab = along - g.thumbAt;
            state->trackPos = state->pos;
        } else {
            NotifyScroll(hwnd, CodeOf(part), 0);
            SetTimer(hwnd, kRepeatTimer, kFirstRepeat, nullptr);
        }
        return 0;
    }
    case WM_MOUSEMOVE: {
        const auto state = ControlStates().Get(hwnd);
        if (state->pressed != EPart::Thumb || GetCapture() != hwnd)
            return 0;
        const CScrollBarGeometry g = GeometryOf(hwnd, *state, state->pos);
        const int at = PositionAt(g, *state, Along(g, MousePoint(lParam)));
        if (at != state->trackPos) {
            state->trackPos = at;
            InvalidateRect(hwnd, nullptr, FALSE);
            NotifyScroll(hwnd, SB_THUMBTRACK, at);
        }
        return 0;
    }
    case WM_LBUTTONUP:
        EndPress(hwnd, *ControlStates().Get(hwnd));
        return 0;
    case WM_CAPTURECHANGED:
        if (reinterpret_cast<HWND>(lParam) != hwnd)
            EndPress(hwnd, *ControlStates().Get(hwnd));
        return 0;
    case WM_TIMER:
        if (wParam == kRepeatTimer) {
            const auto state = ControlStates().Get(hwnd);
            if (state->pressed == EPart::None || state->pressed == EPart::Thumb)
                KillTimer(hwnd, kRepeatTimer);
            else
                Repeat(hwnd, *state);
            return 0;
        }
        break;
    case WM_KEYDOWN:
    case WM_KEYUP: {
        // The keys scroll as the parts do; the key's release ends it.
        WORD code = SB_ENDSCROLL;
        switch (wParam) {
        case VK_UP:
        case VK_LEFT: code = SB_LINEUP; break;
        case VK_DOWN:
        case VK_RIGHT: code = SB_LINEDOWN; break;
        case VK_PRIOR: code = SB_PAGEUP; break;
        case VK_NEXT: code = SB_PAGEDOWN; break;
        case VK_HOME: code = SB_TOP; break;
        case VK_END: code = SB_BOTTOM; break;
        default: return 0;
        }
        NotifyScroll(hwnd, message == WM_KEYDOWN ? code : SB_ENDSCROLL, 0);
        return 0;
    }
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS;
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
