#include "platform/ui/ComboBox.h"

#include "platform/ui/ControlPaint.h"
#include "platform/ui/Focus.h"
#include "platform/ui/ControlState.h"
#include "platform/ui/Controls.h"
#include "platform/ui/ListItems.h"
#include "platform/ui/Paint.h"

#include "platform/ui/DefaultPaint.h"
#include "platform/ui/Edit.h"
#include "platform/ui/Input.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/ListBox.h"
#include "platform/ui/ScrollBar.h"
#include "platform/ui/WindowScrollBars.h"
#include "platform/ui/WindowClass.h"
#include "platform/ui/WindowPlacement.h"

#include <algorithm>
#include <utility>

namespace {

constexpr LPCWSTR kDropListClass = u"ComboLBox";

struct CComboState {
    CListItems items;
    HWND list { nullptr }; // the drop-down list while it is made
    HWND edit { nullptr }; // the field of a CBS_DROPDOWN box
    WNDPROC editProc { nullptr };
    bool settingEdit { false }; // the box itself writes the field: no CBN_EDITCHANGE
    bool dropped { false };
    bool scrolling { false }; // the list's bar is being pressed (it holds the capture meanwhile)
    int hot { -1 };        // the list's highlighted row
};

// The id Windows gives a drop-down combo box's field.
constexpr int kComboEditId = 1001;

CControlStates<CComboState>& States()
{
    static CControlStates<CComboState> states;
    return states;
}

std::shared_ptr<CComboState> StateOf(HWND hwnd)
{
    const auto state = States().Get(hwnd);
    state->items.sorted = StyleOf(hwnd) & CBS_SORT;
    return state;
}

// Writes the field's text as the box does (no CBN_EDITCHANGE), all of it
// selected.
void SetFieldText(CComboState& state, LPCWSTR text)
{
    if (!state.edit)
        return;
    state.settingEdit = true;
    SendMessageW(state.edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
    state.settingEdit = false;
    SendMessageW(state.edit, EM_SETSEL, 0, -1);
}

// The control's text is the selected item's (empty without one). A
// drop-down box's field shows it too; without a selection its typed text
// stays.
void Select(HWND hwnd, CComboState& state, int index)
{
    CListItems& items = state.items;
    items.current = items.Valid(index) ? index : -1;
    const CString text = items.current == -1 ? CString() : items.At(items.current).text;
    DefWindowProcW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.GetString()));
    if (items.current != -1)
        SetFieldText(state, text.GetString());
    InvalidateRect(hwnd, nullptr, TRUE);
}

bool HasDropDown(HWND hwnd) { return (StyleOf(hwnd) & 3) != CBS_SIMPLE; }

HWND ComboOfList(HWND list) { return reinterpret_cast<HWND>(GetWindowLongPtrW(list, GWLP_USERDATA)); }

// The list's rows: as many as the control's height below its field holds,
// at least one, no more than the items.
int VisibleRows(HWND combo, const CComboState& state)
{
    RECT client {};
    GetClientRect(combo, &client);
    const LONG row = ListBoxItemHeight(combo);
    const LONG room = client.bottom - ComboFieldHeight(combo) - 2;
    return std::clamp<int>(static_cast<int>(room / row), 1, std::max(state.items.Count(), 1));
}

// The row under a point of the list's client area, -1 outside it.
int RowAt(HWND list, const CComboState& state, POINT p)
{
    RECT client {};
    GetClientRect(list, &client);
    if (p.x < 0 || p.y < 0 || p.x >= client.right || p.y >= client.bottom)
        return -1;
    const int row = state.items.top + static_cast<int>(p.y / ListBoxItemHeight(list));
    return state.items.Valid(row) ? row : -1;
}

// The list's bar, shown while it holds fewer rows than the items.
void SyncListBar(HWND combo, const CComboState& state)
{
    if (!state.list)
        return;
    SCROLLINFO info;
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    info.nMin = 0;
    info.nMax = std::max(state.items.Count() - 1, 0);
    info.nPage = static_cast<UINT>(VisibleRows(combo, state));
    info.nPos = state.items.top;
    SetScrollInfo(state.list, SB_VERT, &info, TRUE);
}

// The list's first row moved to `top`, held to the last full page.
void ScrollListTo(HWND combo, CComboState& state, int top)
{
    state.items.top = std::clamp(top, 0, std::max(state.items.Count() - VisibleRows(combo, state), 0));
    SyncListBar(combo, state);
    if (state.list)
        InvalidateRect(state.list, nullptr, TRUE);
}

// The highlighted row in view.
void ShowHot(HWND combo, CComboState& state)
{
    const int rows = VisibleRows(combo, state);
    if (state.hot >= 0 && state.hot < state.items.top)
        state.items.top = state.hot;
    else if (state.hot >= state.items.top + rows)
        state.items.top = state.hot - rows + 1;
    ScrollListTo(combo, state, state.items.top);
}

void DropDown(HWND combo)
{
    const auto state = StateOf(combo);
    if (state->dropped || !HasDropDown(combo))
        return;
    NotifyParent(combo, CBN_DROPDOWN);
    if (!IsWindow(combo))
        return;
    if (!state->list || !IsWindow(state->list)) {
        state->list = CreateWindowExW(WS_EX_TOOLWINDOW, kDropListClass, u"", WS_POPUP | WS_BORDER, 0, 0, 0, 0, combo,
            nullptr, nullptr, nullptr);
        if (!state->list)
            return;
        SetWindowLongPtrW(state->list, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(combo));
        SendMessageW(state->list, WM_SETFONT, reinterpret_cast<WPARAM>(WindowFont(combo)), FALSE);
    }
    // Under the field, as wide as the control; a bar at its right when
    // more items are there than rows.
    RECT window {};
    GetWindowRect(combo, &window);
    const int rows = VisibleRows(combo, *state);
    const LONG height = rows * ListBoxItemHeight(combo) + 2;
    state->dropped = true;
    state->hot = state->items.current;
    state->items.top = 0;
    SetWindowPos(state->list, HWND_TOPMOST, window.left, window.top + ComboFieldHeight(combo), window.right - window.left,
        height, SWP_NOACTIVATE | SWP_SHOWWINDOW);
    ShowHot(combo, *state);
    SetCapture(state->list);
    InvalidateRect(combo, nullptr, TRUE);
}

enum class EClose { Picked, Cancelled };

// Closes the list: the end of a choice (CBN_SELENDOK) or its
// cancelling (CBN_SELENDCANCEL), then CBN_CLOSEUP.
void CloseUp(HWND combo, EClose how)
{
    const auto state = StateOf(combo);
    if (!state->dropped)
        return;
    state->dropped = false;
    if (state->list && GetCapture() == state->list)
        ReleaseCapture();
    if (state->list)
        ShowWindow(state->list, SW_HIDE);
    InvalidateRect(combo, nullptr, TRUE);
    NotifyParent(combo, how == EClose::Picked ? CBN_SELENDOK : CBN_SELENDCANCEL);
    NotifyParent(combo, CBN_CLOSEUP);
}

// A selection the user makes: CBN_SELCHANGE when it changes.
bool SelectAsUser(HWND combo, CComboState& state, int index)
{
    if (!state.items.Valid(index) || state.items.current == index)
        return false;
    Select(combo, state, index);
    state.hot = index;
    ShowHot(combo, state);
    NotifyParent(combo, CBN_SELCHANGE);
    return true;
}

LRESULT DropListProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam)
{
    HWND combo = ComboOfList(list);
    const auto state = combo ? States().Find(combo) : nullptr;
    if (!state)
        return DefWindowProcW(list, message, wParam, lParam);
    const int index = static_cast<int>(wParam);
    const POINT p = MousePoint(lParam);
    switch (message) {
    // What the list box painting asks: the combo box's items.
    case LB_GETCOUNT:
        return state->items.Count();
    case LB_GETCURSEL:
        return state->hot;
    case LB_GETTOPINDEX:
        return state->items.top;
    case LB_GETSEL:
        return index == state->hot;
    case LB_GETITEMHEIGHT:
        return ListBoxItemHeight(list);
    case LB_GETTEXT:
    case LB_GETTEXTLEN:
        return SendMessageW(combo, message == LB_GETTEXT ? CB_GETLBTEXT : CB_GETLBTEXTLEN, wParam, lParam);
    case WM_PAINT:
        PaintListBox(list, false);
        return 0;
    case WM_MOUSEMOVE:
        // The row under the pointer lights up; nothing is chosen yet.
        if (const int row = RowAt(list, *state, p); row != -1 && row != state->hot) {
            state->hot = row;
            InvalidateRect(list, nullptr, TRUE);
        }
        return 0;
    case WM_LBUTTONDOWN: {
        // A press on the bar scrolls; one outside the list closes it
        // unchosen.
        if (RowAt(list, *state, p) != -1)
            return 0;
        POINT screen = p;
        ClientToScreen(list, &screen);
        if (WindowScrollBarHit(list, screen) == HTVSCROLL) {
            state->scrolling = true;
            TrackWindowScrollBar(list, SB_VERT, screen);
            state->scrolling = false;
            if (state->dropped && IsWindow(list))
                SetCapture(list);
            return 0;
        }
        CloseUp(combo, EClose::Cancelled);
        return 0;
    }
    case WM_LBUTTONUP: {
        const int row = RowAt(list, *state, p);
        if (row == -1)
            return 0; // the release of the press that opened it
        SelectAsUser(combo, *state, row);
        CloseUp(combo, EClose::Picked);
        return 0;
    }
    case WM_MOUSEWHEEL:
        ScrollListTo(combo, *state, state->items.top - 3 * static_cast<short>(HIWORD(wParam)) / 120);
        return 0;
    case WM_VSCROLL: {
        const int rows = VisibleRows(combo, *state);
        int top = state->items.top;
        switch (LOWORD(wParam)) {
        case SB_LINEUP: --top; break;
        case SB_LINEDOWN: ++top; break;
        case SB_PAGEUP: top -= rows; break;
        case SB_PAGEDOWN: top += rows; break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: top = static_cast<int>(HIWORD(wParam)); break;
        case SB_TOP: top = 0; break;
        case SB_BOTTOM: top = state->items.Count(); break;
        default: return 0;
        }
        ScrollListTo(combo, *state, top);
        return 0;
    }
    case WM_CAPTURECHANGED:
        if (reinterpret_cast<HWND>(lParam) != list && !state->scrolling)
            CloseUp(combo, EClose::Cancelled);
        return 0;
    case WM_MOUSEACTIVATE:
        return MA_NOACTIVATE;
    default:
        break;
    }
    return DefWindowProcW(list, message, wParam, lParam);
}

bool RegisterDropListClass()
{
    static const bool registered = [] {
        WNDCLASSW wc;
        wc.style = CS_SAVEBITS | CS_DBLCLKS | CS_GLOBALCLASS;
        wc.lpfnWndProc = &DropListProc;
        wc.lpszClassName = kDropListClass;
        return RegisterClassW(&wc) != 0;
    }();
    return registered;
}

// Keys while the list is down: the arrows, Home and End choose, Enter and
// F4 close with the choice, Escape without it.
bool DroppedKey(HWND combo, CComboState& state, WPARAM key)
{
    switch (key) {
    case VK_RETURN:
    case VK_F4:
        CloseUp(combo, EClose::Picked);
        return true;
    case VK_ESCAPE:
        CloseUp(combo, EClose::Cancelled);
        return true;
    default: {
        const int target = state.items.KeyTarget(key);
        if (target == -1)
            return false;
        SelectAsUser(combo, state, target);
        return true;
    }
    }
}

// The field lies over the closed box's text, left of the button.
void PlaceField(HWND combo, const CComboState& state)
{
    if (!state.edit)
        return;
    RECT client {};
    GetClientRect(combo, &client);
    const LONG height = std::min<LONG>(client.bottom, ComboFieldHeight(combo));
    SetWindowPos(state.edit, nullptr, 3, 3, std::max<LONG>(client.right - ComboButtonWidth - 5, 0),
        std::max<LONG>(height - 6, 0), SWP_NOZORDER | SWP_NOACTIVATE);
}

// The field hands the box's own keys to it: F4 and Alt with an arrow open
// or close the list, the arrows choose, and while the list is down Enter
// and Escape close it.
LRESULT ComboEditProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam)
{
    const HWND combo = GetParent(edit);
    const auto state = combo ? States().Find(combo) : nullptr;
    if (!state || !state->editProc)
        return DefWindowProcW(edit, message, wParam, lParam);
    const WNDPROC base = state->editProc;
    switch (message) {
    case WM_KEYDOWN:
        if (wParam == VK_F4 || wParam == VK_UP || wParam == VK_DOWN
            || (state->dropped && (wParam == VK_RETURN || wParam == VK_ESCAPE))) {
            SendMessageW(combo, message, wParam, lParam);
            return 0;
        }
        break;
    case WM_SYSKEYDOWN:
        if (wParam == VK_UP || wParam == VK_DOWN) {
            SendMessageW(combo, message, wParam, lParam);
            return 0;
        }
        break;
    case WM_GETDLGCODE: {
        LRESULT code = CallWindowProcW(base, edit, message, wParam, lParam);
        const auto* msg = reinterpret_cast<const MSG*>(lParam);
        if (msg && msg->message == WM_KEYDOWN && (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE)
            && state->dropped)
            code |= DLGC_WANTMESSAGE;
        return code;
    }
    default:
        break;
    }
    return CallWindowProcW(base, edit, message, wParam, lParam);
}

void CreateField(HWND combo)
{
    const auto state = StateOf(combo);
    const DWORD style = WS_CHILD | WS_VISIBLE | ((StyleOf(combo) & CBS_AUTOHSCROLL) ? ES_AUTOHSCROLL : 0);
    state->edit = CreateWindowExW(0, u"Edit", u"", style, 0, 0, 0, 0, combo,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(kComboEditId)), nullptr, nullptr);
    if (!state->edit)
        return;
    state->editProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(state->edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ComboEditProc)));
    PlaceField(combo, *state);
}

// What the field tells the box: its changes by the user become
// CBN_EDITUPDATE and CBN_EDITCHANGE; its focus is the box's.
void FieldCommand(HWND combo, CComboState& state, WORD code)
{
    switch (code) {
    case EN_UPDATE:
        if (!state.settingEdit)
            NotifyParent(combo, CBN_EDITUPDATE);
        break;
    case EN_CHANGE: {
        // The box's text follows the field.
        const int length = GetWindowTextLengthW(state.edit);
        std::u16string text(static_cast<size_t>(length) + 1, u'\0');
        text.resize(static_cast<size_t>(GetWindowTextW(state.edit, text.data(), length + 1)));
        DefWindowProcW(combo, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
        if (!state.settingEdit)
            NotifyParent(combo, CBN_EDITCHANGE);
        break;
    }
    case EN_SETFOCUS:
        InvalidateRect(combo, nullptr, TRUE);
        NotifyParent(combo, CBN_SETFOCUS);
        break;
    case EN_KILLFOCUS:
        if (const HWND now = GetFocus(); now != combo && (state.list == nullptr || now != state.list)) {
            CloseUp(combo, EClose::Cancelled);
            InvalidateRect(combo, nullptr, TRUE);
            NotifyParent(combo, CBN_KILLFOCUS);
        }
        break;
    default:
        break;
    }
}

} // namespace

void SelectComboBoxItemAsUser(HWND comboBox, int index)
{
    if (SelectAsUser(comboBox, *StateOf(comboBox), index))
        NotifyParent(comboBox, CBN_SELENDOK);
}

LRESULT ComboBoxWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    const int index = static_cast<int>(wParam);
    switch (message) {
    case WM_PAINT:
        PaintComboBox(hwnd, GetFocus() == hwnd);
        return 0;
    case WM_NCDESTROY:
        States().Drop(hwnd);
        break;
    case CB_ADDSTRING:
        return StateOf(hwnd)->items.Add(reinterpret_cast<LPCWSTR>(lParam));
    case CB_INSERTSTRING:
        return StateOf(hwnd)->items.Insert(index, reinterpret_cast<LPCWSTR>(lParam));
    case CB_DELETESTRING: {
        const auto state = StateOf(hwnd);
        const bool wasCurrent = state->items.current == index;
        const int left = state->items.Delete(index);
        if (left != -1 && wasCurrent)
            Select(hwnd, *state, -1);
        return left;
    }
    case CB_RESETCONTENT: {
        const auto state = StateOf(hwnd);
        state->items.Reset();
        Select(hwnd, *state, -1);
        return CB_OKAY;
    }
    case CB_GETCOUNT:
        return StateOf(hwnd)->items.Count();
    case CB_GETCURSEL:
        return StateOf(hwnd)->items.current;
    case CB_SETCURSEL: {
        const auto state = StateOf(hwnd);
        Select(hwnd, *state, index);
        return state->items.current == -1 ? CB_ERR : state->items.current;
    }
    case CB_GETLBTEXT:
    case CB_GETLBTEXTLEN: {
        const auto state = StateOf(hwnd);
        if (!state->items.Valid(index))
            return CB_ERR;
        const CString& text = state->items.At(index).text;
        if (message == CB_GETLBTEXT && lParam)
            std::copy_n(text.GetString(), text.GetLength() + 1, reinterpret_cast<LPWSTR>(lParam));
        return text.GetLength();
    }
    case CB_GETITEMDATA: {
        const auto state = StateOf(hwnd);
        return state->items.Valid(index) ? state->items.At(index).data : CB_ERR;
    }
    case CB_SETITEMDATA: {
        const auto state = StateOf(hwnd);
        if (!state->items.Valid(index))
            return CB_ERR;
        state->items.At(index).data = lParam;
        return CB_OKAY;
    }
    case CB_FINDSTRING:
    case CB_FINDSTRINGEXACT:
        return StateOf(hwnd)->items.Find(index, reinterpret_cast<LPCWSTR>(lParam), message == CB_FINDSTRINGEXACT);
    case CB_SELECTSTRING: {
        const auto state = StateOf(hwnd);
        const int found = state->items.Find(index, reinterpret_cast<LPCWSTR>(lParam), false);
        if (found != -1)
            Select(hwnd, *state, found);
        return found;
    }
    case CB_SHOWDROPDOWN:
        if (wParam)
            DropDown(hwnd);
        else
            CloseUp(hwnd, EClose::Cancelled);
        return TRUE;
    case CB_GETDROPPEDSTATE:
        return StateOf(hwnd)->dropped;
    case WM_KEYDOWN: {
        const auto state = StateOf(hwnd);
        if (state->dropped) {
            DroppedKey(hwnd, *state, wParam);
            return 0;
        }
        if (wParam == VK_F4) {
            DropDown(hwnd);
            return 0;
        }
        const int target = state->items.KeyTarget(wParam);
        if (target != -1)
            SelectComboBoxItemAsUser(hwnd, target);
        return 0;
    }
    case WM_SYSKEYDOWN:
        // Alt with an arrow opens the list, or closes it with the choice.
        if (wParam == VK_DOWN || wParam == VK_UP) {
            if (StateOf(hwnd)->dropped)
                CloseUp(hwnd, EClose::Picked);
            else
                DropDown(hwnd);
            return 0;
        }
        break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        // A drop-down list opens from anywhere on its field, a drop-down
        // combo box from its button.
        if (GetFocus() != hwnd)
            SetFocus(hwnd);
        RECT client {};
        GetClientRect(hwnd, &client);
        const POINT p = MousePoint(lParam);
        const bool onField = p.y < ComboFieldHeight(hwnd);
        const bool onButton = onField && p.x >= client.right - ComboButtonWidth;
        if (onButton || (onField && (StyleOf(hwnd) & 3) == CBS_DROPDOWNLIST))
            DropDown(hwnd);
        return 0;
    }
    case WM_SETFOCUS:
        // A drop-down box's focus is its field's, all of its text selected.
        if (const auto state = StateOf(hwnd); state->edit) {
            SetFocus(state->edit);
            SendMessageW(state->edit, EM_SETSEL, 0, -1);
            return 0;
        }
        InvalidateRect(hwnd, nullptr, TRUE);
        NotifyParent(hwnd, CBN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        if (const auto state = StateOf(hwnd); state->edit)
            return 0; // the field's own focus loss speaks for the box
        CloseUp(hwnd, EClose::Cancelled);
        InvalidateRect(hwnd, nullptr, TRUE);
        NotifyParent(hwnd, CBN_KILLFOCUS);
        return 0;
    case WM_GETDLGCODE: {
        // While the list is down, Enter and Escape are its own.
        LRESULT code = DLGC_WANTARROWS | DLGC_WANTCHARS;
        const auto* msg = reinterpret_cast<const MSG*>(lParam);
        if (msg && msg->message == WM_KEYDOWN && (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE)
            && StateOf(hwnd)->dropped)
            code |= DLGC_WANTMESSAGE;
        return code;
    }
    case WM_CREATE:
        if (!RegisterDropListClass())
            return -1;
        // WS_VSCROLL / WS_HSCROLL on a combo box speak of its list: the
        // field itself shows no bars.
        if (StyleOf(hwnd) & (WS_VSCROLL | WS_HSCROLL))
            SetWindowLongPtrW(hwnd, GWL_STYLE, static_cast<LONG_PTR>(StyleOf(hwnd) & ~(WS_VSCROLL | WS_HSCROLL)));
        if ((StyleOf(hwnd) & 3) == CBS_DROPDOWN)
            CreateField(hwnd);
        break;
    case WM_SIZE:
        if (const auto state = States().Find(hwnd))
            PlaceField(hwnd, *state);
        break;
    case WM_SETFONT:
        if (const auto state = States().Find(hwnd); state && state->edit)
            SendMessageW(state->edit, WM_SETFONT, wParam, lParam);
        break;
    case WM_SETTEXT:
        // A drop-down box's text is its field's.
        if (const auto state = States().Find(hwnd); state && state->edit) {
            SetFieldText(*state, reinterpret_cast<LPCWSTR>(lParam));
            return DefWindowProcW(hwnd, message, wParam, lParam);
        }
        break;
    case WM_COMMAND:
        if (const auto state = States().Find(hwnd); state && state->edit && reinterpret_cast<HWND>(lParam) == state->edit) {
            FieldCommand(hwnd, *state, HIWORD(wParam));
            return 0;
        }
        break;
    case WM_NCHITTEST: {
        // Closed, a drop-down box is its field: the room its list drops
        // into belongs to what lies there.
        if (HasDropDown(hwnd) && !StateOf(hwnd)->dropped) {
            POINT p = MousePoint(lParam);
            ScreenToClient(hwnd, &p);
            if (p.y >= ComboFieldHeight(hwnd))
                return HTTRANSPARENT;
        }
        break;
    }
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORLISTBOX:
        // The field and the drop list are coloured as the box's parent
        // colours its edits and lists.
        if (const HWND parent = GetParent(hwnd))
            return SendMessageW(parent, message, wParam, lParam);
        break;
    case WM_DESTROY:
        if (const auto state = States().Find(hwnd); state && state->list) {
            DestroyWindow(std::exchange(state->list, nullptr));
        }
        break;
    default:
        break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}
