#include "platform/ui/TrackBar.h"

#include "platform/ui/ControlPaint.h"
#include "platform/ui/Focus.h"
#include "platform/ui/ControlState.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Paint.h"

#include <algorithm>
#include <utility>

namespace {

struct CTrackBarState {
    int min { 0 };
    int max { 100 };
    int pos { 0 };
    int line { 1 };
    int page { 20 };
};

CControlStates<CTrackBarState>& States()
{
    static CControlStates<CTrackBarState> states;
    return states;
}

void Place(HWND hwnd, CTrackBarState& state, int pos, bool redraw)
{
    state.pos = std::clamp(pos, state.min, std::max(state.min, state.max));
    if (redraw)
        InvalidateRect(hwnd, nullptr, FALSE);
}

void Notify(HWND hwnd, WORD code, int pos)
{
    HWND parent = GetParent(hwnd);
    if (!parent)
        return;
    const UINT message = (StyleOf(hwnd) & TBS_VERT) ? WM_VSCROLL : WM_HSCROLL;
    const WORD at = code == TB_THUMBTRACK || code == TB_THUMBPOSITION ? static_cast<WORD>(pos) : 0;
    SendMessageW(parent, message, MAKEWPARAM(code, at), reinterpret_cast<LPARAM>(hwnd));
}

void UserMove(HWND hwnd, WORD code, int pos)
{
    Place(hwnd, *States().Get(hwnd), pos, true);
    Notify(hwnd, code, States().Get(hwnd)->pos);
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
        PaintTrackBar(hwnd, state->min, state->max, state->pos);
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
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS;
    default:
        break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}
