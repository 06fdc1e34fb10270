/*
 * Runs a horizontal slider: one state per window holds the range, position, step sizes and the
 * press under way, and the window procedure turns messages into changes of it. Position changes go
 * through Place, which clamps, and the parent hears of the user's moves through Notify. A mouse
 * press is either a thumb drag or paging on a repeat timer; both hold the capture and end in
 * EndPress, whether by release or by loss of capture.
 */
#include "platform/ui/TrackBar.h"

#include "platform/ui/ControlPaint.h"
#include "platform/ui/Focus.h"
#include "platform/ui/ControlState.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Paint.h"

#include "platform/ui/Input.h"
#include "platform/ui/Timers.h"
#include "platform/ui/WindowPlacement.h"

#include <algorithm>
#include <utility>

namespace {

struct CTrackBarState {
    int min { 0 };
    int max { 100 };
    int pos { 0 };
    int line { 1 };
    int page { 20 };
    int ticks { 0 }; // TBM_SETTICFREQ: 0 until set
    bool dragging { false }; // the thumb is held
    int paging { 0 };        // a press on the channel: -1 before the thumb, 1 after
    // From the thumb's left edge to the press, so the thumb keeps its place under the pointer when
    // dragged.
    LONG grab { 0 };
};


CControlStates<CTrackBarState>& States()
{
    static CControlStates<CTrackBarState> states;
    return states;
}

// The upper bound is never below `min`, as std::clamp requires: with min 50 and max 10 the
// position becomes 50.
void Place(HWND hwnd, CTrackBarState& state, int pos, bool redraw)
{
    state.pos = std::clamp(pos, state.min, std::max(state.min, state.max));
    if (redraw)
        InvalidateRect(hwnd, nullptr, FALSE);
}

// Only the two thumb codes carry the position, in the high word. For the others the parent has to
// ask with TBM_GETPOS, so the state must be updated before this is called.
void Notify(HWND hwnd, WORD code, int pos)
{
    HWND parent = GetParent(hwnd);
    if (!parent)
        return;
    const UINT message = (StyleOf(hwnd) & TBS_VERT) ? WM_VSCROLL : WM_HSCROLL;
    const WORD at = code == TB_THUMBTRACK || code == TB_THUMBPOSITION ? static_cast<WORD>(pos) : 0;
    SendMessageW(parent, message, MAKEWPARAM(code, at), reinterpret_cast<LPARAM>(hwnd));
}

// The parent is told even when clamping leaves the position where it was: at 100 of 0..100,
// VK_RIGHT still sends TB_LINEDOWN and TB_ENDTRACK.
void UserMove(HWND hwnd, WORD code, int pos)
{
    Place(hwnd, *States().Get(hwnd), pos, true);
    Notify(hwnd, code, States().Get(hwnd)->pos);
    Notify(hwnd, TB_ENDTRACK, 0);
}

// One page towards the pointer while it is still beyond the thumb.
void PageTowardsPointer(HWND hwnd, CTrackBarState& state)
{
    // The pointer is read afresh because a timer tick brings no mouse position, and the thumb's
    // place is worked out again since the last page moved it. Paging pauses once the thumb reaches
    // the pointer.
    POINT p {};
    GetCursorPos(&p);
    ScreenToClient(hwnd, &p);
    const CTrackBarGeometry g = TrackBarGeometry(hwnd, state.min, state.max, state.pos);
    if ((state.paging < 0 && p.x < g.thumb.left) || (state.paging > 0 && p.x >= g.thumb.right)) {
        Place(hwnd, state, state.pos + state.paging * state.page, true);
        Notify(hwnd, state.paging < 0 ? TB_PAGEUP : TB_PAGEDOWN, state.pos);
    }
}

void EndPress(HWND hwnd, CTrackBarState& state)
{
    if (!state.dragging && state.paging == 0)
        return;
    // The press is cleared before ReleaseCapture, which sends WM_CAPTURECHANGED and so enters here
    // again; that inner call then returns at the first test and TB_ENDTRACK goes out once.
    const bool dragged = std::exchange(state.dragging, false);
    state.paging = 0;
    KillTimer(hwnd, kRepeatTimer);
    if (GetCapture() == hwnd)
        ReleaseCapture();
    if (dragged)
        Notify(hwnd, TB_THUMBPOSITION, state.pos);
    Notify(hwnd, TB_ENDTRACK, 0);
}


} // namespace

void MoveTrackBarThumbAsUser(HWND trackBar, int pos)
{
    const auto state = States().Get(trackBar);
    Place(trackBar, *state, pos, true);
    Notify(trackBar, TB_THUMBTRACK, state->pos);
    Notify(trackBar, TB_THUMBPOSITION, state->pos);
    Notify(trackBar, TB_ENDTRACK, 0);
}

LRESULT TrackBarWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT: {
        const auto state = States().Get(hwnd);
        PaintTrackBar(hwnd, state->min, state->max, state->pos, state->ticks);
        return 0;
    }
    case WM_NCDESTROY:
        States().Drop(hwnd);
        break;
    case TBM_GETPOS:
        return States().Get(hwnd)->pos;
    case TBM_GETRANGEMIN:
        return States().Get(hwnd)->min;
    case TBM_GETRANGEMAX:
        return States().Get(hwnd)->max;
    case TBM_SETPOS:
        Place(hwnd, *States().Get(hwnd), static_cast<int>(lParam), wParam != 0);
        return 0;
    case TBM_SETRANGE: {
        const auto state = States().Get(hwnd);
        // The ends are signed 16-bit halves: a low word of 0xFFF6 is -10.
        state->min = static_cast<short>(LOWORD(static_cast<DWORD_PTR>(lParam)));
        state->max = static_cast<short>(HIWORD(static_cast<DWORD_PTR>(lParam)));
        Place(hwnd, *state, state->pos, wParam != 0);
        return 0;
    }
    case TBM_SETRANGEMIN:
    case TBM_SETRANGEMAX: {
        const auto state = States().Get(hwnd);
        (message == TBM_SETRANGEMIN ? state->min : state->max) = static_cast<int>(lParam);
        Place(hwnd, *state, state->pos, wParam != 0);
        return 0;
    }
    case TBM_SETPAGESIZE:
        return std::exchange(States().Get(hwnd)->page, static_cast<int>(lParam));
    case TBM_GETPAGESIZE:
        return States().Get(hwnd)->page;
    case TBM_SETLINESIZE:
        return std::exchange(States().Get(hwnd)->line, static_cast<int>(lParam));
    case TBM_GETLINESIZE:
        return States().Get(hwnd)->line;
    case TBM_SETTICFREQ:
        // At least 1, since 0 in the state means no step was set.
        States().Get(hwnd)->ticks = std::max(1, static_cast<int>(wParam));
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case WM_KEYDOWN: {
        const auto state = States().Get(hwnd);
        switch (wParam) {
        case VK_LEFT:
        case VK_UP: UserMove(hwnd, TB_LINEUP, state->pos - state->line); break;
        case VK_RIGHT:
        case VK_DOWN: UserMove(hwnd, TB_LINEDOWN, state->pos + state->line); break;
        case VK_PRIOR: UserMove(hwnd, TB_PAGEUP, state->pos - state->page); break;
        case VK_NEXT: UserMove(hwnd, TB_PAGEDOWN, state->pos + state->page); break;
        case VK_HOME: UserMove(hwnd, TB_TOP, state->min); break;
        case VK_END: UserMove(hwnd, TB_BOTTOM, state->max); break;
        default: break;
        }
        return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        // The thumb is dragged (TB_THUMBTRACK, then TB_THUMBPOSITION); a
        // press beside it pages towards the pointer while held. Either ends
        // with TB_ENDTRACK.
        SetFocus(hwnd);
        const auto state = States().Get(hwnd);
        if (state->dragging || state->paging != 0)
            return 0;
        const POINT p = MousePoint(lParam);
        const CTrackBarGeometry g = TrackBarGeometry(hwnd, state->min, state->max, state->pos);
        // With the capture, moves and the release arrive even when the pointer is outside the
        // window.
        SetCapture(hwnd);
        if (p.x >= g.thumb.left && p.x < g.thumb.right && p.y >= g.thumb.top && p.y < g.thumb.bottom) {
            state->dragging = true;
            state->grab = p.x - g.thumb.left;
            return 0;
        }
        // A press above or below the thumb also counts as 1, but pages nothing until the pointer
        // passes the thumb's right edge.
        state->paging = p.x < g.thumb.left ? -1 : 1;
        PageTowardsPointer(hwnd, *state);
        SetTimer(hwnd, kRepeatTimer, kFirstRepeat, nullptr);
        return 0;
    }
    case WM_MOUSEMOVE: {
        const auto state = States().Get(hwnd);
        if (!state->dragging || GetCapture() != hwnd)
            return 0;
        const CTrackBarGeometry g = TrackBarGeometry(hwnd, state->min, state->max, state->pos);
        const long long span = static_cast<long long>(state->max) - state->min;
        const LONG at = std::clamp<LONG>(MousePoint(lParam).x - state->grab - g.channel.left, 0, g.travel);
        // Rounds to the nearest position: with range 0..100, travel 200 and `at` 51, (51 * 100 +
        // 100) / 200 gives 26. The span is 64-bit so the product does not overflow, and a thumb
        // without room to travel stands at `min`.
        const int pos = g.travel > 0 ? state->min + static_cast<int>((at * span + g.travel / 2) / g.travel) : state->min;
        if (pos != state->pos) {
            Place(hwnd, *state, pos, true);
            Notify(hwnd, TB_THUMBTRACK, state->pos);
        }
        return 0;
    }
    case WM_LBUTTONUP:
        EndPress(hwnd, *States().Get(hwnd));
        return 0;
    case WM_CAPTURECHANGED:
        if (reinterpret_cast<HWND>(lParam) != hwnd)
            EndPress(hwnd, *States().Get(hwnd));
        return 0;
    case WM_TIMER:
        if (wParam == kRepeatTimer) {
            const auto state = States().Get(hwnd);
            // The press can end while the parent handles a page, before the timer is set; such a
            // timer stops itself here.
            if (state->paging == 0) {
                KillTimer(hwnd, kRepeatTimer);
            } else {
                PageTowardsPointer(hwnd, *state);
                // Setting the same timer again replaces the longer first delay with the repeat
                // interval.
                SetTimer(hwnd, kRepeatTimer, kRepeat, nullptr);
            }
            return 0;
        }
        break;
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS;
    default:
        break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}
