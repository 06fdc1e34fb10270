#include "platform/ui/ComboBox.h"

#include "platform/ui/ControlPaint.h"
#include "platform/ui/Focus.h"
#include "platform/ui/ControlState.h"
#include "platform/ui/Controls.h"
#include "platform/ui/ListItems.h"
#include "platform/ui/Paint.h"

#include <algorithm>

namespace {

struct CComboState {
    CListItems items;
    bool dropped { false };
};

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

// The control's text is the selected item's (empty without one).
void Select(HWND hwnd, CListItems& items, int index)
{
    items.current = items.Valid(index) ? index : -1;
    const CString text = items.current == -1 ? CString() : items.At(items.current).text;
    DefWindowProcW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.GetString()));
    InvalidateRect(hwnd, nullptr, TRUE);
}

} // namespace

void SelectComboBoxItemAsUser(HWND comboBox, int index)
{
    const auto state = StateOf(comboBox);
    if (!state->items.Valid(index) || state->items.current == index)
        return;
    Select(comboBox, state->items, index);
    NotifyParent(comboBox, CBN_SELCHANGE);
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
            Select(hwnd, state->items, -1);
        return left;
    }
    case CB_RESETCONTENT: {
        const auto state = StateOf(hwnd);
        state->items.Reset();
        Select(hwnd, state->items, -1);
        return CB_OKAY;
    }
    case CB_GETCOUNT:
        return StateOf(hwnd)->items.Count();
    case CB_GETCURSEL:
        return StateOf(hwnd)->items.current;
    case CB_SETCURSEL: {
        const auto state = StateOf(hwnd);
        Select(hwnd, state->items, index);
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
            Select(hwnd, state->items, found);
        return found;
    }
    case CB_SHOWDROPDOWN:
        StateOf(hwnd)->dropped = wParam != 0;
        return TRUE;
    case CB_GETDROPPEDSTATE:
        return StateOf(hwnd)->dropped;
    case WM_KEYDOWN: {
        const int target = StateOf(hwnd)->items.KeyTarget(wParam);
        if (target != -1)
            SelectComboBoxItemAsUser(hwnd, target);
        return 0;
    }
    case WM_SETFOCUS:
        NotifyParent(hwnd, CBN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        NotifyParent(hwnd, CBN_KILLFOCUS);
        return 0;
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    default:
        break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}
