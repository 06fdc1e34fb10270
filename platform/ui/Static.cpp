/*
 * Runs the window procedure of static controls, whose only state here is one image handle per
 * window. WM_CREATE, STM_SETICON and STM_SETIMAGE all go through one setter, which may also resize
 * an icon static, and WM_PAINT hands the stored handle to the painter. The text stays with
 * DefWindowProcW, and the state lives until WM_NCDESTROY.
 */
#include "platform/ui/Static.h"

#include "platform/gdi/Icons.h"
#include "platform/ui/Paint.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowPlacement.h"

#include "platform/ui/ControlPaint.h"
#include "platform/ui/Focus.h"
#include "platform/ui/ControlState.h"
#include "platform/ui/Controls.h"

#include <string>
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

// "#300" or "300": the icon of that number; any other text names none.
HANDLE IconNamedBy(HWND hwnd)
{
    // One more than the length leaves room for the terminating null; the resize then cuts the
    // string to what was copied, so "300" ends as three characters.
    std::u16string text(static_cast<size_t>(GetWindowTextLengthW(hwnd)) + 1, u'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
    if (text.empty())
        return nullptr;
    if (text[0] != u'#')
        text.insert(0, 1, u'#');
    const auto module = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(hwnd, GWLP_HINSTANCE));
    return LoadIconW(module, text.c_str());
}

// An icon static takes its icon's size, unless it centres the icon.
HANDLE SetImage(HWND hwnd, HANDLE image)
{
    // The old handle goes back to the caller and is not destroyed here.
    const HANDLE old = std::exchange(States().Get(hwnd)->image, image);
    SIZE size;
    // The size is read only once GetIconSize has succeeded, so a handle it can't measure leaves
    // the window as large as it was.
    if ((StyleOf(hwnd) & SS_TYPEMASK) == SS_ICON && !(StyleOf(hwnd) & SS_CENTERIMAGE)
        && GetIconSize(static_cast<HICON>(image), &size))
        SetWindowPos(hwnd, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    InvalidateRect(hwnd, nullptr, TRUE);
    return old;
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
    case WM_CREATE:
        // An icon static's text names its icon in the window's module.
        if ((StyleOf(hwnd) & SS_TYPEMASK) == SS_ICON)
            SetImage(hwnd, IconNamedBy(hwnd));
        break;
    case STM_SETICON:
        return reinterpret_cast<LRESULT>(SetImage(hwnd, reinterpret_cast<HANDLE>(wParam)));
    // The handle comes in lParam here but in wParam for STM_SETICON; the image type in wParam is
    // not looked at.
    case STM_SETIMAGE:
        return reinterpret_cast<LRESULT>(SetImage(hwnd, reinterpret_cast<HANDLE>(lParam)));
    case STM_GETICON:
    case STM_GETIMAGE:
        return reinterpret_cast<LRESULT>(States().Get(hwnd)->image);
    case WM_SETTEXT: {
        // The new text shows at once, as a static's does.
        const LRESULT result = DefWindowProcW(hwnd, message, wParam, lParam);
        InvalidateRect(hwnd, nullptr, TRUE);
        return result;
    }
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
