#include "platform/ui/Static.h"

#include "platform/ui/ControlPaint.h"
#include "platform/ui/Focus.h"
#include "platform/ui/ControlState.h"
#include "platform/ui/Controls.h"

#include <utility>

namespace {

struct CStaticState {
    HANDLE image { nullptr };
};

CControlStates<CStaticState>& States()
{
    static CControlStates<CStaticState> states;
    return states;
}

} // namespace

LRESULT StaticWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT:
        PaintStatic(hwnd, States().Get(hwnd)->image);
        return 0;
    case WM_NCDESTROY:
        States().Drop(hwnd);
        break;
    case STM_SETICON:
        return reinterpret_cast<LRESULT>(std::exchange(States().Get(hwnd)->image, reinterpret_cast<HANDLE>(wParam)));
    case STM_SETIMAGE:
        return reinterpret_cast<LRESULT>(std::exchange(States().Get(hwnd)->image, reinterpret_cast<HANDLE>(lParam)));
    case STM_GETICON:
    case STM_GETIMAGE:
        return reinterpret_cast<LRESULT>(States().Get(hwnd)->image);
    case WM_GETDLGCODE:
        return DLGC_STATIC;
    case WM_LBUTTONUP:
        if (StyleOf(hwnd) & SS_NOTIFY)
            NotifyParent(hwnd, STN_CLICKED);
        return 0;
    default:
        break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}
