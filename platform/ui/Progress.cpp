/*
 * Keeps a range, a position and a step for each progress bar window and answers the PBM_ messages
 * from them. ProgressWindowProc looks the state up by window and passes changes to SetRange and
 * SetPos, which hold the position inside the range. SetPos asks for a repaint only when the
 * position really changed, and WM_PAINT draws from the stored values. The state is dropped at
 * WM_NCDESTROY.
 */
#include "platform/ui/Progress.h"

#include "platform/ui/ControlPaint.h"
#include "platform/ui/Focus.h"
#include "platform/ui/ControlState.h"
#include "platform/ui/Paint.h"

#include <algorithm>
#include <utility>

namespace {

struct CProgressState {
    int low { 0 };
    int high { 100 };
    int pos { 0 };
    int step { 10 };
};

CControlStates<CProgressState>& States()
{
    static CControlStates<CProgressState> states;
    return states;
}

LRESULT SetPos(HWND hwnd, CProgressState& state, int pos)
{
    const int old = state.pos;
    // std::clamp needs its lower bound not to exceed the upper, so a reversed range such as 50 to
    // 20 pins the position to 50.
    state.pos = std::clamp(pos, state.low, std::max(state.low, state.high));
    if (state.pos != old)
        InvalidateRect(hwnd, nullptr, FALSE);
    return old;
}

LRESULT SetRange(CProgressState& state, int low, int high)
{
    // The old limits are packed as 16-bit words, so larger ones come back cut to their low halves.
    const LRESULT old = static_cast<LRESULT>(MAKELONG(static_cast<WORD>(state.low), static_cast<WORD>(state.high)));
    state.low = low;
    state.high = high;
    state.pos = std::clamp(state.pos, state.low, std::max(state.low, state.high));
    return old;
}

} // namespace

LRESULT ProgressWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT: {
        const auto state = States().Get(hwnd);
        PaintProgress(hwnd, state->low, state->high, state->pos);
        return 0;
    }
    case WM_NCDESTROY:
        States().Drop(hwnd);
        break;
    case PBM_SETRANGE:
        return SetRange(*States().Get(hwnd), static_cast<short>(LOWORD(static_cast<DWORD_PTR>(lParam))),
            static_cast<short>(HIWORD(static_cast<DWORD_PTR>(lParam))));
    case PBM_SETRANGE32:
        return SetRange(*States().Get(hwnd), static_cast<int>(wParam), static_cast<int>(lParam));
    case PBM_GETRANGE: {
        const auto state = States().Get(hwnd);
        if (lParam)
            *reinterpret_cast<PBRANGE*>(lParam) = PBRANGE { state->low, state->high };
        return wParam ? state->low : state->high;
    }
    case PBM_SETPOS:
        return SetPos(hwnd, *States().Get(hwnd), static_cast<int>(wParam));
    case PBM_GETPOS:
        return States().Get(hwnd)->pos;
    case PBM_DELTAPOS: {
        const auto state = States().Get(hwnd);
        return SetPos(hwnd, *state, state->pos + static_cast<int>(wParam));
    }
    case PBM_SETSTEP: {
        const auto state = States().Get(hwnd);
        return std::exchange(state->step, static_cast<int>(wParam));
    }
    case PBM_STEPIT: {
        const auto state = States().Get(hwnd);
        int next = state->pos + state->step;
        // Stepping past the end wraps and keeps the excess: at 95 of 0 to 100, a step of 10 gives
        // 105 and lands on 5.
        if (next > state->high)
            next = state->low + (next - state->high);
        return SetPos(hwnd, *state, next);
    }
    case PBM_SETMARQUEE:
        return TRUE;
    default:
        break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}
