#include "platform/ui/ListBox.h"

#include "platform/ui/ControlPaint.h"
#include "platform/ui/Focus.h"
#include "platform/ui/ControlState.h"
#include "platform/ui/Controls.h"
#include "platform/ui/ListItems.h"
#include "platform/ui/Paint.h"

#include <algorithm>

namespace {

CControlStates<CListItems>& States()
{
    static CControlStates<CListItems> states;
    return states;
}

std::shared_ptr<CListItems> ItemsOf(HWND hwnd)
{
    const auto items = States().Get(hwnd);
    items->sorted = StyleOf(hwnd) & LBS_SORT;
    return items;
}

LRESULT CopyItemText(CListItems& items, int index, LPARAM buffer)
{
    if (!items.Valid(index))
        return LB_ERR;
    const CString& text = items.At(index).text;
    if (buffer) {
        std::copy_n(text.GetString(), text.GetLength() + 1, reinterpret_cast<LPWSTR>(buffer));
    }
    return text.GetLength();
}

} // namespace

void SelectListBoxItemAsUser(HWND listBox, int index)
{
    const auto items = ItemsOf(listBox);
    if (!items->Valid(index) || items->current == index)
        return;
    items->current = index;
    InvalidateRect(listBox, nullptr, TRUE);
    if (StyleOf(listBox) & LBS_NOTIFY)
        NotifyParent(listBox, LBN_SELCHANGE);
}

LRESULT ListBoxWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    const int index = static_cast<int>(wParam);
    switch (message) {
    case WM_PAINT:
        PaintListBox(hwnd, GetFocus() == hwnd);
        return 0;
    case WM_NCDESTROY:
        States().Drop(hwnd);
        break;
    case LB_ADDSTRING:
        return ItemsOf(hwnd)->Add(reinterpret_cast<LPCWSTR>(lParam));
    case LB_INSERTSTRING:
        return ItemsOf(hwnd)->Insert(index, reinterpret_cast<LPCWSTR>(lParam));
    case LB_DELETESTRING:
        return ItemsOf(hwnd)->Delete(index);
    case LB_RESETCONTENT:
        ItemsOf(hwnd)->Reset();
        return 0;
    case LB_GETCOUNT:
        return ItemsOf(hwnd)->Count();
    case LB_GETCURSEL:
        return ItemsOf(hwnd)->current;
    case LB_SETCURSEL: {
        const auto items = ItemsOf(hwnd);
        items->current = items->Valid(index) ? index : -1;
        return items->current == -1 && index != -1 ? LB_ERR : items->current;
    }
    case LB_GETSEL: {
        const auto items = ItemsOf(hwnd);
        return items->Valid(index) ? (items->current == index) : LB_ERR;
    }
    case LB_GETTEXT:
        return CopyItemText(*ItemsOf(hwnd), index, lParam);
    case LB_GETTEXTLEN:
        return CopyItemText(*ItemsOf(hwnd), index, 0);
    case LB_GETITEMDATA: {
        const auto items = ItemsOf(hwnd);
        return items->Valid(index) ? items->At(index).data : LB_ERR;
    }
    case LB_SETITEMDATA: {
        const auto items = ItemsOf(hwnd);
        if (!items->Valid(index))
            return LB_ERR;
        items->At(index).data = lParam;
        return LB_OKAY;
    }
    case LB_FINDSTRING:
    case LB_FINDSTRINGEXACT:
        return ItemsOf(hwnd)->Find(index, reinterpret_cast<LPCWSTR>(lParam), message == LB_FINDSTRINGEXACT);
    case LB_SELECTSTRING: {
        const auto items = ItemsOf(hwnd);
        const int found = items->Find(index, reinterpret_cast<LPCWSTR>(lParam), false);
        if (found != -1)
            items->current = found;
        return found;
    }
    case WM_KEYDOWN: {
        const int target = ItemsOf(hwnd)->KeyTarget(wParam);
        if (target != -1)
            SelectListBoxItemAsUser(hwnd, target);
        return 0;
    }
    case WM_SETFOCUS:
        if (StyleOf(hwnd) & LBS_NOTIFY)
            NotifyParent(hwnd, LBN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        if (StyleOf(hwnd) & LBS_NOTIFY)
            NotifyParent(hwnd, LBN_KILLFOCUS);
        return 0;
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    default:
        break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}
