/*
 * Runs button controls: each message is turned into changes of a small state record kept per
 * window, then a repaint and, for clicks and focus, a notice to the parent. A press sets `pushed`,
 * leaving or losing the press clears it, and a release that still finds it set goes through Click,
 * which alters the check before the parent hears. The type is read from the window style at each
 * use, so a style change counts from the next message on. The record lasts until WM_NCDESTROY.
 */
#include "platform/ui/Button.h"

#include "platform/ui/ControlPaint.h"
#include "platform/ui/ControlState.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Focus.h"
#include "platform/ui/Paint.h"
#include "platform/ui/WindowDC.h"
#include "platform/ui/WindowPlacement.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// The mouse, the space bar and BM_SETSTATE share `pushed`; `spacePressed` records that the
// keyboard began the press, so that a key release or a loss of focus ends only its own press.
struct CButtonState {
    // Held in the two low bits, so BM_GETSTATE can combine it with BST_PUSHED (4) and BST_FOCUS
    // (8) without overlap.
    UINT check { BST_UNCHECKED };
    bool pushed { false };
    bool focused { false };
    bool spacePressed { false }; // pushed by the space bar, not the mouse
    // Only stored, passed to the painter and handed back; nothing here deletes it.
    HANDLE image { nullptr };
};

// Expects a type already masked by TypeOf. These are the types whose focus changes are reported
// through NoteDialogButtonFocus.
bool IsPush(DWORD type) { return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON || type == BS_PUSHBOX || type == BS_OWNERDRAW; }

// A function-local static is built on first use, so it does not depend on the order in which other
// static objects are set up.
CControlStates<CButtonState>& States()
{
    static CControlStates<CButtonState> states;
    return states;
}

// The type is a number in the low four bits, not a set of flags: a style ending in 0x4003 gives 3,
// BS_AUTOCHECKBOX, with BS_NOTIFY masked away. Compare it with ==, never bit by bit.
DWORD TypeOf(HWND hwnd) { return StyleOf(hwnd) & BS_TYPEMASK; }

bool PointInClient(HWND hwnd, LPARAM lParam)
{
    RECT client {};
    GetClientRect(hwnd, &client);
    // The cast to SHORT keeps the sign: while the mouse is captured the pointer may be left of the
    // window, and 0xFFFB must read as -5, not 65531.
    const int x = static_cast<SHORT>(LOWORD(lParam));
    const int y = static_cast<SHORT>(HIWORD(lParam));
    // The right and bottom edges are outside, so an empty client area contains no point.
    return x >= client.left && x < client.right && y >= client.top && y < client.bottom;
}

bool IsRadio(DWORD type) { return type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON; }
bool HasCheck(DWORD type)
{
    return type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE || type == BS_AUTO3STATE
        || IsRadio(type);
}

// The other radio buttons of the group lose their check.
void ClearGroupOthers(HWND button)
{
    HWND parent = GetParent(button);
    if (!parent)
        return;
    // A group runs in z-order, topmost first: a dialog's template order.
    std::vector<HWND> order;
    // The siblings are listed before any message goes out, so a handler that reorders windows
    // cannot disturb the walk.
    for (HWND w = GetWindow(parent, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT))
        order.push_back(w);
    std::size_t first = 0;
    // Keeps the last WS_GROUP seen before the button. With siblings A (group), B, C (group), D and
    // the button D, `first` ends at 2, which is C. With no group mark before the button it stays
    // 0.
    for (std::size_t i = 0; i < order.size() && order[i] != button; ++i) {
        if (StyleOf(order[i]) & WS_GROUP)
            first = i;
    }
    // The search above stops short of the button, so a button that opens its own group is handled
    // here.
    if (StyleOf(button) & WS_GROUP)
        first = static_cast<std::size_t>(std::find(order.begin(), order.end(), button) - order.begin());
    for (std::size_t i = first; i < order.size(); ++i) {
        // The control at `first` may carry WS_GROUP itself; only a later one ends the group.
        if (i > first && (StyleOf(order[i]) & WS_GROUP))
            break;
        // Asking for the dialog code finds radio buttons without reading the type bits of other
        // window classes, where they mean something else. BM_SETCHECK sends no BN_CLICKED, so
        // clearing a sibling does not set off another click.
        if (order[i] != button && SendMessageW(order[i], WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON)
            SendMessageW(order[i], BM_SETCHECK, BST_UNCHECKED, 0);
    }
}

void Click(HWND hwnd, CButtonState& state)
{
    switch (TypeOf(hwnd)) {
    case BS_AUTOCHECKBOX:
        // Any state other than checked becomes checked.
        state.check = state.check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
        break;
    case BS_AUTO3STATE:
        // Steps unchecked (0), checked (1), indeterminate (2) and back to 0.
        state.check = (state.check + 1) % 3;
        break;
    case BS_AUTORADIOBUTTON:
        state.check = BST_CHECKED;
        // Done before the parent is notified, so its handler finds the group already settled.
        ClearGroupOthers(hwnd);
        break;
    case BS_GROUPBOX:
        return; // a frame, not a button
    default:
        // Push buttons and the non-automatic boxes keep their check; the parent decides what the
        // click means.
        break;
    }
    InvalidateRect(hwnd, nullptr, TRUE);
    // Comes last because the parent may run any code in reply; the state is not touched again
    // after it.
    NotifyParent(hwnd, BN_CLICKED);
}

// Asks the parent to draw the button: the whole of it, or (ODA_FOCUS) the
// change of focus.
void SendDrawItem(HWND hwnd, const CButtonState& state, HDC dc, UINT action)
{
    DRAWITEMSTRUCT item;
    item.CtlType = ODT_BUTTON;
    item.CtlID = static_cast<UINT>(GetDlgCtrlID(hwnd));
    item.itemAction = action;
    // The flags add up: a pushed, enabled button with the focus gives 0x1 | 0x10 = 0x11.
    item.itemState = (state.pushed ? ODS_SELECTED : 0) | (state.focused ? ODS_FOCUS : 0)
        | (IsWindowEnabled(hwnd) ? 0 : ODS_DISABLED);
    item.hwndItem = hwnd;
    item.hDC = dc;
    GetClientRect(hwnd, &item.rcItem);
    if (HWND parent = GetParent(hwnd))
        SendMessageW(parent, WM_DRAWITEM, static_cast<WPARAM>(item.CtlID), reinterpret_cast<LPARAM>(&item));
}

void PaintOwnerDrawn(HWND hwnd, const CButtonState& state)
{
    // The context belongs to this BeginPaint/EndPaint pair, so the parent may use it only while it
    // handles WM_DRAWITEM.
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(hwnd, &paint);
    SendDrawItem(hwnd, state, dc, ODA_DRAWENTIRE);
    EndPaint(hwnd, &paint);
}

// The focus is drawn at once, outside WM_PAINT, as Windows does: the
// parent may react to it (and move the focus on) before anything else.
void DrawOwnerDrawnFocus(HWND hwnd, const CButtonState& state)
{
    // The check sits here so that the focus handlers can call this for every type.
    if (TypeOf(hwnd) != BS_OWNERDRAW)
        return;
    HDC dc = GetDC(hwnd);
    SendDrawItem(hwnd, state, dc, ODA_FOCUS);
    ReleaseDC(hwnd, dc);
}

} // namespace

// Cases that return have dealt with the message; those that break pass it on to DefWindowProcW as
// well.
LRESULT ButtonWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_NCDESTROY:
        // Dropped at the window's last message, so a later window given the same handle does not
        // inherit the state.
        States().Drop(hwnd);
        break;
    case WM_SETTEXT: {
        // The new caption shows at once, as a button's does.
        const LRESULT result = DefWindowProcW(hwnd, message, wParam, lParam);
        InvalidateRect(hwnd, nullptr, TRUE);
        return result;
    }
    case BM_GETCHECK:
        // A type without a check answers unchecked whatever is stored, which matters when
        // BM_SETSTYLE has changed the type.
        return HasCheck(TypeOf(hwnd)) ? States().Get(hwnd)->check : BST_UNCHECKED;
    // Sets this button alone: it neither clears the rest of a radio group nor notifies the parent,
    // unlike Click.
    case BM_SETCHECK: {
        const DWORD type = TypeOf(hwnd);
        if (HasCheck(type)) {
            const bool threeState = type == BS_3STATE || type == BS_AUTO3STATE;
            UINT check = static_cast<UINT>(wParam) & 3;
            // A two-state box or radio button has no third state, so 2 is stored as 1.
            if (check == BST_INDETERMINATE && !threeState)
                check = BST_CHECKED;
            States().Get(hwnd)->check = check;
            InvalidateRect(hwnd, nullptr, TRUE);
        }
        return 0;
    }
    case BM_GETSTATE: {
        const auto state = States().Get(hwnd);
        // A checked button that is pushed and has the focus gives 1 | 4 | 8 = 13.
        return state->check | (state->pushed ? BST_PUSHED : 0) | (state->focused ? BST_FOCUS : 0);
    }
    case BM_SETSTATE:
        // Changes the pressed state only; it takes no capture and clicks nothing.
        States().Get(hwnd)->pushed = wParam != 0;
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case BM_SETSTYLE:
        // Replaces the low 16 bits, where the button styles are, and keeps the general window
        // styles above: 0x50010003 with wParam 1 becomes 0x50010001.
        SetWindowLongPtrW(hwnd, GWL_STYLE,
            static_cast<LONG_PTR>((StyleOf(hwnd) & ~0xFFFFu) | (static_cast<DWORD>(wParam) & 0xFFFF)));
        if (LOWORD(lParam))
            InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case BM_SETIMAGE: {
        const auto state = States().Get(hwnd);
        InvalidateRect(hwnd, nullptr, TRUE);
        // The previous handle goes back to the sender, which can then dispose of it.
        return reinterpret_cast<LRESULT>(std::exchange(state->image, reinterpret_cast<HANDLE>(lParam)));
    }
    case BM_GETIMAGE:
        return reinterpret_cast<LRESULT>(States().Get(hwnd)->image);
    case BM_CLICK:
        if (IsWindowEnabled(hwnd)) {
            // Goes through the mouse handlers so that capture, focus and click follow the same
            // path. The point is (0, 0), which PointInClient accepts unless the client area is
            // empty.
            SendMessageW(hwnd, WM_LBUTTONDOWN, 0x0001, 0);
            SendMessageW(hwnd, WM_LBUTTONUP, 0, 0);
        }
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        // Pressed while the pointer stays inside; the capture follows it out.
        if (TypeOf(hwnd) != BS_GROUPBOX) {
            States().Get(hwnd)->pushed = true;
            SetCapture(hwnd);
            // A hidden button can be clicked by BM_CLICK but must not take the focus.
            if (IsWindowVisible(hwnd))
                SetFocus(hwnd);
            InvalidateRect(hwnd, nullptr, TRUE);
        }
        return 0;
    case WM_MOUSEMOVE:
        // Without the capture no mouse press is under way, and plain hovering changes nothing.
        if (GetCapture() == hwnd) {
            const auto state = States().Get(hwnd);
            const bool inside = PointInClient(hwnd, lParam);
            // Repaints only when the pointer crosses the edge, not at every move.
            if (inside != state->pushed) {
                state->pushed = inside;
                InvalidateRect(hwnd, nullptr, TRUE);
            }
        }
        return 0;
    case WM_LBUTTONUP: {
        const auto state = States().Get(hwnd);
        const bool captured = GetCapture() == hwnd;
        // Worked out before `pushed` is cleared and the capture released, since it needs both.
        // Without the capture, `pushed` alone decides.
        const bool click = state->pushed && (!captured || PointInClient(hwnd, lParam));
        // Cleared before ReleaseCapture, so the WM_CAPTURECHANGED that follows finds nothing to
        // cancel, and before Click, so the parent sees a released button.
        state->pushed = false;
        if (captured)
            ReleaseCapture();
        if (click)
            Click(hwnd, *state);
        else
            InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    }
    case WM_CAPTURECHANGED:
        // Capture taken by another window during a press cancels it without a click.
        if (const auto state = States().Get(hwnd); state->pushed) {
            state->pushed = false;
            InvalidateRect(hwnd, nullptr, TRUE);
        }
        return 0;
    case WM_KEYDOWN:
        // Space presses the button; its release clicks.
        if (wParam == VK_SPACE && TypeOf(hwnd) != BS_GROUPBOX) {
            const auto state = States().Get(hwnd);
            // Ignores key repeat, and a space typed during a mouse press, which stays a mouse
            // press.
            if (!state->pushed) {
                state->pushed = state->spacePressed = true;
                InvalidateRect(hwnd, nullptr, TRUE);
            }
        }
        return 0;
    case WM_KEYUP:
        if (wParam == VK_SPACE) {
            const auto state = States().Get(hwnd);
            // The space flag is cleared in any case, but a press cancelled meanwhile by a capture
            // change does not click.
            if (std::exchange(state->spacePressed, false) && state->pushed) {
                state->pushed = false;
                Click(hwnd, *state);
            }
        }
        return 0;
    case WM_SETFOCUS: {
        const auto state = States().Get(hwnd);
        // Set before the drawing below, which reports it to the parent as ODS_FOCUS.
        state->focused = true;
        InvalidateRect(hwnd, nullptr, TRUE);
        if (IsPush(TypeOf(hwnd)))
            NoteDialogButtonFocus(hwnd, hwnd);
        DrawOwnerDrawnFocus(hwnd, *state);
        if (StyleOf(hwnd) & BS_NOTIFY)
            NotifyParent(hwnd, BN_SETFOCUS);
        return 0;
    }
    case WM_KILLFOCUS: {
        const auto state = States().Get(hwnd);
        state->focused = false;
        if (std::exchange(state->spacePressed, false))
            state->pushed = false; // a press the focus leaves does not click
        InvalidateRect(hwnd, nullptr, TRUE);
        // For WM_KILLFOCUS, wParam is the window that gains the focus.
        if (IsPush(TypeOf(hwnd)))
            NoteDialogButtonFocus(hwnd, reinterpret_cast<HWND>(wParam));
        DrawOwnerDrawnFocus(hwnd, *state);
        if (StyleOf(hwnd) & BS_NOTIFY)
            NotifyParent(hwnd, BN_KILLFOCUS);
        return 0;
    }
    case WM_NCHITTEST:
        // A group box lies over the controls it frames (often made before
        // them, so above them): the pointer goes through it to them.
        if (TypeOf(hwnd) == BS_GROUPBOX)
            return HTTRANSPARENT;
        break;
    case WM_GETDLGCODE:
        // ClearGroupOthers relies on the DLGC_RADIOBUTTON answer to recognise the members of a
        // group.
        switch (TypeOf(hwnd)) {
        case BS_DEFPUSHBUTTON: return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
        case BS_PUSHBUTTON:
        case BS_PUSHBOX:
        case BS_OWNERDRAW: return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
        case BS_RADIOBUTTON:
        case BS_AUTORADIOBUTTON: return DLGC_BUTTON | DLGC_RADIOBUTTON;
        case BS_GROUPBOX: return DLGC_STATIC;
        default: return DLGC_BUTTON;
        }
    case WM_PAINT: {
        const auto state = States().Get(hwnd);
        if (TypeOf(hwnd) == BS_OWNERDRAW)
            PaintOwnerDrawn(hwnd, *state);
        else
            PaintButton(hwnd, state->check, state->pushed, state->focused, state->image);
        return 0;
    }
    default:
        break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}
