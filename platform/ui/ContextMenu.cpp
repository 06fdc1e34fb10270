/*
 * Turns a right button release, Shift+F10 and the menu key into WM_CONTEXTMENU sent to the same
 * window, and passes an unhandled WM_CONTEXTMENU up from child to parent.
 */
#include "platform/ui/ContextMenu.h"

#include "platform/ui/Input.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Windows.h"

bool DefaultContextMenuMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& answer)
{
    answer = 0;
    switch (message) {
    case WM_RBUTTONUP: {
        // Signed, since the pointer can be left of or above the client area while the mouse is
        // captured.
        POINT at { static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam)) };
        ClientToScreen(hwnd, &at);
        SendMessageW(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(static_cast<WORD>(at.x), static_cast<WORD>(at.y)));
        return true;
    }
    case WM_SYSKEYDOWN:
        // F10 always comes as a system key.
        if (wParam != VK_F10 || GetKeyState(VK_SHIFT) >= 0)
            return false;
        SendMessageW(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), kContextMenuFromKeyboard);
        return true;
    case WM_KEYUP:
        if (wParam != VK_APPS)
            return false;
        SendMessageW(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), kContextMenuFromKeyboard);
        return true;
    case WM_CONTEXTMENU:
        // A popup stops the climb: GetParent would give its owner, which is not asked.
        if (HWND parent = (GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_CHILD) ? GetParent(hwnd) : nullptr)
            SendMessageW(parent, WM_CONTEXTMENU, wParam, lParam);
        return true;
    default:
        return false;
    }
}
