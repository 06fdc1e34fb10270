/*
 * Runs the list box control: a window procedure over per-window CListItems, looked up by handle
 * for each message and dropped at WM_NCDESTROY. Scrolling goes through ScrollTo, which keeps the
 * top index in range and the scroll bar in step. Mouse and keyboard selection goes through
 * SelectListBoxItemAsUser or the extended-list helpers, which can notify the parent; the LB_
 * messages that set a selection send no notification. An extended list keeps its caret in
 * `current` and its selection in the items' own flags, while other lists use `current` as the
 * selection itself.
 */
#include "platform/ui/ListBox.h"

#include "platform/ui/ControlPaint.h"
#include "platform/ui/Focus.h"
#include "platform/ui/ControlState.h"
#include "platform/ui/Controls.h"
#include "platform/ui/ListItems.h"
#include "platform/ui/Paint.h"
#include "platform/ui/Input.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/ScrollBar.h"
#include "platform/ui/WindowPlacement.h"

#include <algorithm>

namespace {

// One map serves every list box, created on first use.
CControlStates<CListItems>& States()
{
    static CControlStates<CListItems> states;
    return states;
}

// Copies LBS_SORT from the window style on each call, so a changed style counts from the next
// message. The shared pointer keeps the items alive for as long as the caller holds it, even if a
// notification to the parent ends in States().Drop.
std::shared_ptr<CListItems> ItemsOf(HWND hwnd)
{
    const auto items = States().Get(hwnd);
    items->sorted = StyleOf(hwnd) & LBS_SORT;
    return items;
}

// Returns the length without the terminator, and with a null buffer nothing else, which is how
// LB_GETTEXTLEN uses it.
LRESULT CopyItemText(CListItems& items, int index, LPARAM buffer)
{
    if (!items.Valid(index))
        return LB_ERR;
    const CString& text = items.At(index).text;
    if (buffer) {
        // The terminator is copied too, so the buffer must have room for the length plus one.
        std::copy_n(text.GetString(), text.GetLength() + 1, reinterpret_cast<LPWSTR>(buffer));
    }
    return text.GetLength();
}

// How many whole rows the list shows (at least one).
int RowsOf(HWND hwnd)
{
    RECT r {};
    GetClientRect(hwnd, &r);
    // A row cut off at the bottom does not count: a height of 100 with rows of 16 gives 6. The
    // minimum of one keeps page steps from becoming zero in a very low window.
    return std::max<int>(1, static_cast<int>((r.bottom - r.top) / ListBoxItemHeight(hwnd)));
}

// The top index kept between 0 and the last full page.
void ScrollTo(HWND hwnd, CListItems& items, int top)
{
    // With 20 items and 6 rows the last top index is 14; with fewer items than rows it is 0.
    const int last = std::max(0, items.Count() - RowsOf(hwnd));
    top = std::clamp(top, 0, last);
    // Repaints only when the top moves, so callers that change items or the selection must
    // invalidate the window themselves.
    if (top != items.top) {
        items.top = top;
        InvalidateRect(hwnd, nullptr, TRUE);
    }
    // Done even when the top has not moved, because the item count or the window height may have
    // changed.
    if (items.verticalBar) {
        SCROLLINFO info;
        info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | ((StyleOf(hwnd) & LBS_DISABLENOSCROLL) ? SIF_DISABLENOSCROLL : 0);
        // The range is inclusive, so 20 items give 19; with a page of 6 the bar then stops at 19 -
        // 6 + 1 = 14, the same limit as above.
        info.nMax = std::max(items.Count() - 1, 0);
        info.nPage = static_cast<UINT>(RowsOf(hwnd));
        info.nPos = items.top;
        SetScrollInfo(hwnd, SB_VERT, &info, TRUE);
    }
}

// Scrolls the current item into view.
void ShowCurrent(HWND hwnd, CListItems& items)
{
    // With no current item the call still brings the top back into range and updates the bar.
    if (!items.Valid(items.current))
        return ScrollTo(hwnd, items, items.top);
    const int rows = RowsOf(hwnd);
    if (items.current < items.top)
        ScrollTo(hwnd, items, items.current);
    else if (items.current >= items.top + rows)
        ScrollTo(hwnd, items, items.current - rows + 1);
    else
        ScrollTo(hwnd, items, items.top);
}

// The result may lie outside the list, such as -1 or Count(); the caller passes it to ScrollTo,
// which clamps it.
int ScrollTarget(HWND hwnd, const CListItems& items, WORD code, int thumb)
{
    const int rows = RowsOf(hwnd);
    switch (code) {
    case SB_LINEUP: return items.top - 1;
    case SB_LINEDOWN: return items.top + 1;
    case SB_PAGEUP: return items.top - rows;
    case SB_PAGEDOWN: return items.top + rows;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: return thumb;
    case SB_TOP: return 0;
    case SB_BOTTOM: return items.Count();
    default: return items.top;
    }
}

bool IsExtended(HWND hwnd) { return (StyleOf(hwnd) & LBS_EXTENDEDSEL) != 0; }

void NotifySelection(HWND hwnd)
{
    if (StyleOf(hwnd) & LBS_NOTIFY)
        NotifyParent(hwnd, LBN_SELCHANGE);
}

// The caret moved (and the selection perhaps changed) in an extended list.
void ShowExtended(HWND hwnd, CListItems& items, bool changed)
{
    // Scrolling repaints only if the top moves, hence the separate invalidation for a caret that
    // moves within view.
    ShowCurrent(hwnd, items);
    InvalidateRect(hwnd, nullptr, TRUE);
    if (changed)
        NotifySelection(hwnd);
}

// An extended list's item pressed or moved to by the user with the
// modifiers held: Ctrl alone turns the item over and makes it the anchor;
// otherwise the range from the anchor (the item itself without Shift)
// takes the anchor's state, over the rest of the selection with Ctrl, alone
// without. A drag goes on from what the press left.
void ExtendAsUser(HWND hwnd, CListItems& items, int index, bool ctrl, bool shift)
{
    if (!items.Valid(index))
        return;
    bool changed = true;
    if (ctrl && !shift) {
        items.At(index).selected = !items.At(index).selected;
        items.anchor = items.current = index;
        // Taken after the item is turned over, so a drag that follows starts from the new state.
        items.dragBase = items.Selection();
        items.dragState = items.At(index).selected;
    } else {
        // Shift keeps the earlier anchor; if that no longer names an item, the pressed one takes
        // its place and the range is a single row.
        if (!shift || !items.Valid(items.anchor))
            items.anchor = index;
        // An empty base stands for no other selected items; with Ctrl the present selection is
        // kept underneath the range.
        items.dragBase = ctrl ? items.Selection() : std::vector<bool>();
        // With Ctrl and Shift the range copies the anchor, so an anchor that was turned off turns
        // the range off as well.
        items.dragState = ctrl ? items.At(items.anchor).selected : true;
        changed = items.SelectRange(items.dragBase, items.anchor, index, items.dragState);
    }
    ShowExtended(hwnd, items, changed);
}

} // namespace

// Acts as a plain press without modifiers. In a list that is not extended, choosing the current
// item again does nothing, so dragging within one row does not repeat LBN_SELCHANGE.
void SelectListBoxItemAsUser(HWND listBox, int index)
{
    const auto items = ItemsOf(listBox);
    if (IsExtended(listBox))
        return ExtendAsUser(listBox, *items, index, false, false);
    if (!items->Valid(index) || items->current == index)
        return;
    // Set before the parent is told, so an LB_GETCURSEL sent from its LBN_SELCHANGE handler
    // already gives the new item.
    items->current = index;
    ShowCurrent(listBox, *items);
    InvalidateRect(listBox, nullptr, TRUE);
    if (StyleOf(listBox) & LBS_NOTIFY)
        NotifyParent(listBox, LBN_SELCHANGE);
}

LRESULT ListBoxWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Item messages carry their index in wParam; the cast turns an all-ones value back into -1.
    const int index = static_cast<int>(wParam);
    switch (message) {
    case WM_PAINT:
        PaintListBox(hwnd, GetFocus() == hwnd);
        return 0;
    case WM_CREATE:
        // A list made with WS_VSCROLL shows its bar while its items
        // overflow (always, disabled when not, with LBS_DISABLENOSCROLL).
        if (StyleOf(hwnd) & WS_VSCROLL) {
            // The bar is decided here once: ScrollTo leaves a list created without WS_VSCROLL
            // alone.
            const auto items = ItemsOf(hwnd);
            items->verticalBar = true;
            ScrollTo(hwnd, *items, 0);
        }
        break;
    case WM_NCDESTROY:
        States().Drop(hwnd);
        break;
    case LB_ADDSTRING:
    case LB_INSERTSTRING: {
        const auto items = ItemsOf(hwnd);
        const int at = message == LB_ADDSTRING ? items->Add(reinterpret_cast<LPCWSTR>(lParam))
                                               : items->Insert(index, reinterpret_cast<LPCWSTR>(lParam));
        // Passing the old top looks idle but updates the bar for the new item count.
        ScrollTo(hwnd, *items, items->top);
        InvalidateRect(hwnd, nullptr, TRUE); // the rows moved: the screen shows them
        return at;
    }
    case LB_DELETESTRING: {
        const auto items = ItemsOf(hwnd);
        const int left = items->Delete(index);
        // Deleting can leave the top too far down: with 6 rows, going from 20 items to 19 lowers
        // the limit from 14 to 13.
        ScrollTo(hwnd, *items, items->top);
        InvalidateRect(hwnd, nullptr, TRUE);
        return left;
    }
    case LB_RESETCONTENT: {
        const auto items = ItemsOf(hwnd);
        items->Reset();
        items->top = 0;
        // The snapshot describes items that are gone, and a drag still in progress would otherwise
        // use it.
        items->dragBase.clear();
        ScrollTo(hwnd, *items, 0);
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    }
    case LB_GETCOUNT:
        return ItemsOf(hwnd)->Count();
    case LB_GETCURSEL:
        return ItemsOf(hwnd)->current;
    case LB_SETCURSEL: {
        if (IsExtended(hwnd))
            return LB_ERR;
        const auto items = ItemsOf(hwnd);
        // An index that names no item clears the selection instead of leaving the old one.
        items->current = items->Valid(index) ? index : -1;
        ShowCurrent(hwnd, *items);
        InvalidateRect(hwnd, nullptr, TRUE);
        return items->current == -1 && index != -1 ? LB_ERR : items->current;
    }
    case LB_GETTOPINDEX:
        return ItemsOf(hwnd)->top;
    case LB_SETTOPINDEX: {
        const auto items = ItemsOf(hwnd);
        // Index 0 is accepted for an empty list, though no item has it.
        if (!items->Valid(index) && !(index == 0 && items->Count() == 0))
            return LB_ERR;
        ScrollTo(hwnd, *items, index);
        return LB_OKAY;
    }
    case LB_GETITEMHEIGHT:
        return ListBoxItemHeight(hwnd);
    case LB_GETITEMRECT: {
        const auto items = ItemsOf(hwnd);
        if (!items->Valid(index) || lParam == 0)
            return LB_ERR;
        RECT client {};
        GetClientRect(hwnd, &client);
        // Positions are relative to the top row: with rows of 16 and top 5, item 7 spans 32 to 48.
        // Items scrolled off above get negative coordinates.
        const LONG line = ListBoxItemHeight(hwnd);
        *reinterpret_cast<RECT*>(lParam) = RECT { 0, (index - items->top) * line, client.right, (index - items->top + 1) * line };
        return LB_OKAY;
    }
    case LB_ITEMFROMPOINT: {
        // The item under the point, with the high word set when the point
        // lies below the last item.
        const auto items = ItemsOf(hwnd);
        // The signed cast matters while the mouse is captured, when the pointer can be above the
        // client area and y negative.
        const int y = static_cast<short>(HIWORD(lParam));
        // Division rounds toward zero, so -5 / 16 would be row 0; a negative y is therefore given
        // the row before the top.
        const int row = items->top + (y < 0 ? -1 : y / ListBoxItemHeight(hwnd));
        if (items->Count() == 0)
            return MAKELONG(0, 1);
        const int item = std::clamp(row, 0, items->Count() - 1);
        // The flag is set whenever clamping changed the row, so also for a point above the first
        // item when the list is at its top.
        return MAKELONG(item, row != item ? 1 : 0);
    }
    case WM_VSCROLL: {
        const auto items = ItemsOf(hwnd);
        ScrollTo(hwnd, *items, ScrollTarget(hwnd, *items, LOWORD(wParam), HIWORD(wParam)));
        return 0;
    }
    case WM_MOUSEWHEEL: {
        // Three rows a notch (120), up for a positive turn.
        const auto items = ItemsOf(hwnd);
        // Turning toward the user is negative: -240 is -2 notches and moves the top down by 6.
        const int notches = static_cast<short>(HIWORD(wParam)) / 120;
        ScrollTo(hwnd, *items, items->top - 3 * notches);
        return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        // The press selects the row under it and the selection follows the
        // pointer while the button is held; a double click on a row sends
        // LBN_DBLCLK after the selection.
        const LRESULT hit = SendMessageW(hwnd, LB_ITEMFROMPOINT, 0, lParam);
        if (HIWORD(hit) == 0 && IsExtended(hwnd))
            ExtendAsUser(hwnd, *ItemsOf(hwnd), LOWORD(hit), (wParam & MK_CONTROL) != 0, (wParam & MK_SHIFT) != 0);
        else if (HIWORD(hit) == 0)
            SelectListBoxItemAsUser(hwnd, LOWORD(hit));
        if (GetFocus() != hwnd)
            SetFocus(hwnd);
        // Capture keeps the moves coming once the pointer leaves the window; WM_MOUSEMOVE takes
        // holding it as the sign of a drag.
        SetCapture(hwnd);
        if (message == WM_LBUTTONDBLCLK && HIWORD(hit) == 0 && (StyleOf(hwnd) & LBS_NOTIFY))
            NotifyParent(hwnd, LBN_DBLCLK);
        return 0;
    }
    case WM_MOUSEMOVE:
        if (GetCapture() == hwnd) {
            // Past the top or the bottom the list scrolls a row at a time.
            const auto items = ItemsOf(hwnd);
            RECT client {};
            GetClientRect(hwnd, &client);
            const int y = static_cast<short>(HIWORD(lParam));
            const LRESULT hit = SendMessageW(hwnd, LB_ITEMFROMPOINT, 0, lParam);
            // The high word is ignored here, so dragging over the blank space below the items
            // picks the last one.
            int target = LOWORD(hit);
            if (y < 0)
                target = items->top - 1;
            else if (y >= client.bottom)
                target = items->top + RowsOf(hwnd);
            // The inner maximum keeps the upper bound from falling below 0 in an empty list, which
            // std::clamp does not allow; the resulting 0 is then refused as no item.
            target = std::clamp(target, 0, std::max(items->Count() - 1, 0));
            if (!IsExtended(hwnd))
                SelectListBoxItemAsUser(hwnd, target);
            else if (items->Valid(items->anchor) && items->Valid(target))
                ShowExtended(hwnd, *items, items->SelectRange(items->dragBase, items->anchor, target, items->dragState));
        }
        return 0;
    case WM_LBUTTONUP:
        if (GetCapture() == hwnd)
            ReleaseCapture();
        return 0;
    case LB_GETSEL: {
        const auto items = ItemsOf(hwnd);
        if (!items->Valid(index))
            return LB_ERR;
        // Only an extended list keeps its selection in the items' flags; elsewhere the current
        // item is the selected one.
        return IsExtended(hwnd) ? items->At(index).selected : items->current == index;
    }
    case LB_SETSEL: {
        // wParam: select or not; lParam: the item, -1 for all. The caret stays.
        const auto items = ItemsOf(hwnd);
        const int item = static_cast<int>(lParam);
        // Lists that are not extended are refused, since the loop below changes only the flags,
        // which they do not read.
        if (!IsExtended(hwnd) || (item != -1 && !items->Valid(item)))
            return LB_ERR;
        for (int i = 0; i < items->Count(); ++i)
            if (item == -1 || i == item)
                items->At(i).selected = wParam != 0;
        InvalidateRect(hwnd, nullptr, TRUE);
        return LB_OKAY;
    }
    case LB_GETSELCOUNT:
    case LB_GETSELITEMS: {
        // The selected items in order, at most wParam of them into lParam.
        if (!IsExtended(hwnd))
            return LB_ERR;
        const auto items = ItemsOf(hwnd);
        auto* out = reinterpret_cast<int*>(lParam);
        int n = 0;
        for (int i = 0; i < items->Count(); ++i) {
            if (!items->At(i).selected)
                continue;
            // Only LB_GETSELITEMS needs the buffer: with three items selected and wParam 2 it
            // writes two and returns 2, and a null buffer gives 0. LB_GETSELCOUNT counts them all.
            if (message == LB_GETSELITEMS) {
                if (out == nullptr || n >= static_cast<int>(wParam))
                    break;
                out[n] = i;
            }
            ++n;
        }
        return n;
    }
    case LB_GETCARETINDEX:
        return ItemsOf(hwnd)->current;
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
        if (IsExtended(hwnd))
            return LB_ERR;
        const auto items = ItemsOf(hwnd);
        const int found = items->Find(index, reinterpret_cast<LPCWSTR>(lParam), false);
        if (found != -1)
            items->current = found;
        return found;
    }
    case WM_KEYDOWN: {
        const auto items = ItemsOf(hwnd);
        // Paging depends on the window's height, so the two page keys are worked out here and
        // replace this target.
        int target = items->KeyTarget(wParam);
        // A page: to the last row shown, or a page on from there.
        const int page = std::max(RowsOf(hwnd) - 1, 1);
        if (wParam == VK_NEXT && items->Count() > 0)
            target = std::min(std::max(items->current, 0) + page, items->Count() - 1);
        else if (wParam == VK_PRIOR && items->Count() > 0)
            target = std::max(items->current - page, 0);
        const bool ctrl = GetKeyState(VK_CONTROL) < 0;
        const bool shift = GetKeyState(VK_SHIFT) < 0;
        // The key moves nothing, and an empty list also ends here for the page keys unless
        // KeyTarget gave a target.
        if (target == -1)
            return 0;
        if (!IsExtended(hwnd))
            SelectListBoxItemAsUser(hwnd, target);
        else if (ctrl && !shift) {
            // The selection flags and the anchor stay as they are, so false is passed and the
            // parent gets no LBN_SELCHANGE.
            items->current = target; // the caret alone
            ShowExtended(hwnd, *items, false);
        } else
            ExtendAsUser(hwnd, *items, target, ctrl, shift);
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
        // Asks the dialog's keyboard handling to leave arrow keys and characters to the list
        // instead of using them to move between controls.
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    default:
        break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}
