/*
 * Runs the header control: each window has a list of items and a separate order that says how they
 * are shown, and messages edit these, draw them or turn mouse input into notifications. An item is
 * known by its index in the list, while its place on screen comes from the order; ItemRect adds up
 * widths along that order, and painting and hit tests rest on it. A mouse press records a mode,
 * moves act on it, and the release or a lost capture ends it. Notification handlers can change the
 * header while they run, so indexes are checked again after a notification before they are used.
 */
#include "platform/ui/Header.h"

#include "platform/base/CString.h"
#include "platform/gdi/Brushes.h"
#include "platform/gdi/Drawing.h"
#include "platform/ui/ControlPaint.h"
#include "platform/ui/ControlState.h"
#include "platform/ui/Input.h"
#include "platform/ui/PaintScope.h"
#include "platform/ui/SystemMetrics.h"
#include "platform/ui/WindowDC.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

constexpr LONG kTextMargin = 6; // each side of an item's text
constexpr LONG kArrowWidth = 7; // a sort arrow: 7 pixels at its base, 4 high
constexpr LONG kArrowHeight = 4;

// The width stays at zero or above, because SetFields and the divider track both clamp it.
// ItemRect relies on that: a negative width would put an item's right edge left of its start.
struct CHeaderItem {
    CString text;
    int width { 0 };
    int format { HDF_LEFT | HDF_STRING };
    LPARAM data { 0 };
};

// The order holds each index from 0 to Count() - 1 exactly once. Insert, delete and the order
// messages must keep it so, since the drawing and hit tests use its entries to index the items
// without a check.
struct CHeaderState {
    std::vector<CHeaderItem> items;
    std::vector<int> order; // the items' indexes as shown, left to right
    // An item's index, not its place in the order; -1 while no press is going on.
    int pressed { -1 };
    // Set from the press until its end in all three modes, not just for a divider's track.
    bool tracking { false };
    bool pushed { false }; // the pressed item shows pushed while the pointer is on it
    // What a press on the header became: a click, a divider's track or an
    // item's drag.
    enum class Mode { click, track, drag } mode { Mode::click };
    POINT down {};      // where the press was
    int startWidth { 0 }; // a tracked item's width at the press

    int Count() const { return static_cast<int>(items.size()); }
    bool Valid(int index) const { return index >= 0 && index < Count(); }
    // Gives the order's size when the index is not in it. Callers that erase at this place must
    // pass a valid index, as erasing at the end is undefined.
    int PlaceOf(int index) const
    {
        return static_cast<int>(std::find(order.begin(), order.end(), index) - order.begin());
    }
};

CControlStates<CHeaderState>& States()
{
    static CControlStates<CHeaderState> states;
    return states;
}

constexpr LONG kDividerReach = 4; // each side of an item's right edge a press takes its divider

// Adds up the widths of the items shown before this one. With widths 50, 80 and 30 and the order
// {2, 0, 1}, item 0 spans 30 to 80. The index must be valid. Each call walks the order from the
// start.
RECT ItemRect(HWND hwnd, const CHeaderState& state, int index)
{
    RECT client {};
    GetClientRect(hwnd, &client);
    LONG x = 0;
    for (const int shown : state.order) {
        if (shown == index)
            break;
        x += state.items[static_cast<size_t>(shown)].width;
    }
    return RECT { x, 0, x + state.items[static_cast<size_t>(index)].width, client.bottom };
}

// Returns an index, not a place. The right edge is exclusive, so a pixel where two items meet
// belongs to the right one, and an item of zero width cannot be hit.
int HitItem(HWND hwnd, const CHeaderState& state, POINT pt)
{
    for (const int i : state.order) {
        const RECT r = ItemRect(hwnd, state, i);
        if (pt.x >= r.left && pt.x < r.right && pt.y >= r.top && pt.y < r.bottom)
            return i;
    }
    return -1;
}

// The item whose right edge is under the pointer; the rightmost of edges
// that meet, so that a column narrowed to nothing can be widened again.
int HitDivider(HWND hwnd, const CHeaderState& state, POINT pt)
{
    RECT client {};
    GetClientRect(hwnd, &client);
    if (pt.y < 0 || pt.y >= client.bottom)
        return -1;
    // Goes from right to left so that the later of two equal edges wins. If one item ends at 100
    // and the next has no width, both end at 100, and the press takes the empty one, which can
    // then be pulled open.
    for (auto shown = state.order.rbegin(); shown != state.order.rend(); ++shown) {
        const RECT r = ItemRect(hwnd, state, *shown);
        // An edge at 100 takes the pixels 96 to 103, so the reach covers part of the neighbour
        // too.
        if (pt.x >= r.right - kDividerReach && pt.x < r.right + kDividerReach)
            return *shown;
    }
    return -1;
}

// The place a dragged item drops at: that of the item under the pointer,
// the first or the last beyond the ends.
int DropPlace(HWND hwnd, const CHeaderState& state, POINT pt)
{
    for (int place = 0; place < static_cast<int>(state.order.size()); ++place) {
        const RECT r = ItemRect(hwnd, state, state.order[static_cast<size_t>(place)]);
        // Only the right edge is tested, so a pointer left of the header gives the first place.
        // Its height plays no part.
        if (pt.x < r.right)
            return place;
    }
    // The lower bound keeps the place at 0 when there are no items.
    return std::max(state.Count() - 1, 0);
}

// An equal count with no index out of range and none repeated leaves just a permutation. For three
// items {2, 0, 2} fails at the second 2. The range test comes first because the value then indexes
// the seen list.
bool IsPermutation(const int* order, int count, int size)
{
    if (order == nullptr || count != size)
        return false;
    std::vector<bool> seen(static_cast<size_t>(size), false);
    for (int i = 0; i < count; ++i) {
        if (order[i] < 0 || order[i] >= size || seen[static_cast<size_t>(order[i])])
            return false;
        seen[static_cast<size_t>(order[i])] = true;
    }
    return true;
}

// The place counts in the order after the item is taken out, which makes it the item's final
// place: moving item 0 of {0, 1, 2} to place 2 leaves {1, 2}, then gives {1, 2, 0}. Places out of
// range go to the nearest end. The index must be valid.
void MoveToPlace(CHeaderState& state, int index, int place)
{
    state.order.erase(state.order.begin() + state.PlaceOf(index));
    state.order.insert(state.order.begin() + std::clamp(place, 0, static_cast<int>(state.order.size())), index);
}

// The list under the header lays its cells out by the items' widths and order.
void LayoutChanged(HWND hwnd)
{
    InvalidateRect(hwnd, nullptr, TRUE);
    if (GetParent(hwnd) != nullptr)
        InvalidateRect(GetParent(hwnd), nullptr, TRUE);
}

// A pointer of -1 is the Windows marker for text supplied by callback, not an address, so it must
// not be read; like null it gives an empty text.
CString TextIn(LPCWSTR text)
{
    return text != nullptr && text != reinterpret_cast<LPCWSTR>(static_cast<intptr_t>(-1)) ? CString(text) : CString();
}

// Copies just the fields named in the mask and leaves the others as they were. HDI_ORDER is left
// to the callers, because the place belongs to the header's state and not to the item.
void SetFields(CHeaderItem& item, const HDITEMW& from)
{
    if (from.mask & HDI_TEXT)
        item.text = TextIn(from.pszText);
    if (from.mask & HDI_WIDTH)
        item.width = std::max(from.cxy, 0);
    if (from.mask & HDI_FORMAT)
        item.format = from.fmt;
    if (from.mask & HDI_LPARAM)
        item.data = from.lParam;
}

// A sort arrow in the shadow colour, its point up or down.
void DrawSortArrow(HDC dc, LONG x, LONG top, bool up)
{
    const HBRUSH brush = GetSysColorBrush(COLOR_BTNSHADOW);
    for (LONG row = 0; row < kArrowHeight; ++row) {
        // Half the row's width without its middle pixel: an up arrow's rows are 1, 3, 5 and 7
        // pixels wide, a down arrow's the reverse.
        const LONG half = up ? row : kArrowHeight - 1 - row;
        RECT line { x + kArrowWidth / 2 - half, top + row, x + kArrowWidth / 2 + half + 1, top + row + 1 };
        FillRect(dc, &line, brush);
    }
}

void Paint(HWND hwnd, const CHeaderState& state)
{
    CPaintScope painter(hwnd);
    const HDC dc = painter.Dc();
    // Fills the whole client area first, so the part right of the last item has a background as
    // well.
    FillRect(dc, &painter.Client(), GetSysColorBrush(COLOR_BTNFACE));
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    for (const int i : state.order) {
        const CHeaderItem& item = state.items[static_cast<size_t>(i)];
        RECT r = ItemRect(hwnd, state, i);
        const bool down = state.pushed && state.pressed == i;
        RECT edge = r;
        DrawEdge(dc, &edge, down ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT | BF_MIDDLE);
        const LONG shift = down ? 1 : 0;
        const bool arrow = (item.format & (HDF_SORTUP | HDF_SORTDOWN)) != 0;
        RECT text { r.left + kTextMargin + shift, r.top + shift, r.right - kTextMargin + shift, r.bottom + shift };
        // Keeps room for the arrow before the text is drawn. An item from 0 to 100 has its text
        // between 6 and 94, or between 6 and 81 with an arrow.
        if (arrow)
            text.right -= kArrowWidth + kTextMargin;
        // HDF_LEFT is zero and cannot be tested as a bit, so left is what remains when the masked
        // value is neither right nor centre.
        const int justify = item.format & HDF_JUSTIFYMASK;
        const UINT align = justify == HDF_RIGHT ? DT_RIGHT : justify == HDF_CENTER ? DT_CENTER : DT_LEFT;
        DrawTextW(dc, item.text.GetString(), item.text.GetLength(), &text, align | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
        if (arrow && text.right > text.left) {
            // Measures the text's full width, which can exceed the room it was drawn in.
            RECT extent { 0, 0, 0, 0 };
            DrawTextW(dc, item.text.GetString(), item.text.GetLength(), &extent, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
            // Right of the text, or of the room left for it when the text is cut.
            const LONG width = std::min(extent.right - extent.left, text.right - text.left);
            // Where the drawn text ends. For a text 40 wide in the room 6 to 81, that is 46 when
            // left aligned, 63 when centred and 81 when right aligned; the arrow starts 6 pixels
            // further on.
            const LONG end = justify == HDF_RIGHT ? text.right : justify == HDF_CENTER ? (text.left + text.right + width) / 2 : text.left + width;
            DrawSortArrow(dc, end + kTextMargin, (r.top + r.bottom - kArrowHeight) / 2 + shift, (item.format & HDF_SORTUP) != 0);
        }
    }
}

// Returns the handler's answer, which callers read as a refusal where the notification allows one.
// The structure lives on the stack, so it is valid only during the call.
LRESULT NotifyItem(HWND hwnd, UINT code, int index, HDITEMW* item = nullptr)
{
    NMHEADERW info;
    info.iItem = index;
    info.iButton = 0;
    info.pitem = item;
    return SendNotify(hwnd, info.hdr, code);
}

// A width the user's track gives an item, through HDN_ITEMCHANGINGW (which
// may refuse it) and HDN_ITEMCHANGEDW.
void TrackTo(HWND hwnd, CHeaderState& state, int index, int width)
{
    // A pointer move that leaves the width as it is sends no notifications.
    if (!state.Valid(index) || state.items[static_cast<size_t>(index)].width == width)
        return;
    HDITEMW change;
    change.mask = HDI_WIDTH;
    change.cxy = width;
    // The index is checked again because the handler may have deleted items.
    if (NotifyItem(hwnd, HDN_ITEMCHANGINGW, index, &change) != 0 || !state.Valid(index))
        return;
    // Stored before HDN_ITEMCHANGEDW goes out, so a handler that asks the header for its widths
    // gets the new one.
    state.items[static_cast<size_t>(index)].width = width;
    LayoutChanged(hwnd);
    NotifyItem(hwnd, HDN_ITEMCHANGEDW, index, &change);
}

// Leaves the capture to the caller and sends no notification. Running it twice for one press does
// no harm, which matters because releasing the capture can lead here as well.
void EndPress(HWND hwnd, CHeaderState& state)
{
    state.tracking = false;
    state.pushed = false;
    state.pressed = -1;
    state.mode = CHeaderState::Mode::click;
    InvalidateRect(hwnd, nullptr, TRUE);
}

} // namespace

// A copy of the columns in shown order, each with its width, alignment bits and item index. A null
// window, or one without header state, gives an empty list.
std::vector<CHeaderColumn> HeaderColumns(HWND header)
{
    std::vector<CHeaderColumn> columns;
    if (header == nullptr)
        return columns;
    const auto state = States().Find(header);
    if (state == nullptr)
        return columns;
    for (const int i : state->order) {
        const CHeaderItem& item = state->items[static_cast<size_t>(i)];
        columns.push_back(CHeaderColumn { item.width, item.format & HDF_JUSTIFYMASK, i });
    }
    return columns;
}

LRESULT HeaderWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // An item index for most header messages, but the array's length for the two order array
    // messages and a place for HDM_ORDERTOINDEX.
    const int index = static_cast<int>(wParam);
    switch (message) {
    case WM_PAINT:
        Paint(hwnd, *States().Get(hwnd));
        return 0;
    case WM_NCDESTROY:
        States().Drop(hwnd);
        break;
    case HDM_GETITEMCOUNT:
        return States().Get(hwnd)->Count();
    case HDM_INSERTITEMW: {
        const auto* from = reinterpret_cast<const HDITEMW*>(lParam);
        const auto state = States().Get(hwnd);
        if (from == nullptr || index < 0)
            return -1;
        const int at = std::min(index, state->Count());
        CHeaderItem item;
        SetFields(item, *from);
        state->items.insert(state->items.begin() + at, item);
        // Indexes at or past the new item move up by one, and this must happen before the new
        // index joins the order. Inserting at 1 into the order {1, 0} gives {2, 0}, then {2, 1, 0}
        // when no place is asked for.
        for (int& shown : state->order)
            shown += shown >= at ? 1 : 0;
        const int place = (from->mask & HDI_ORDER) ? from->iOrder : at;
        state->order.insert(state->order.begin() + std::clamp(place, 0, static_cast<int>(state->order.size())), at);
        LayoutChanged(hwnd);
        return at;
    }
    case HDM_DELETEITEM: {
        const auto state = States().Get(hwnd);
        if (!state->Valid(index))
            return FALSE;
        state->items.erase(state->items.begin() + index);
        // The entry must go before the others are renumbered, or two entries could hold the same
        // index. Deleting item 0 from the order {2, 0, 1} leaves {2, 1}, which becomes {1, 0}.
        state->order.erase(state->order.begin() + state->PlaceOf(index));
        for (int& shown : state->order)
            shown -= shown > index ? 1 : 0;
        // A press in progress is dropped, since its index may now name another item or none.
        if (GetCapture() == hwnd)
            ReleaseCapture();
        EndPress(hwnd, *state);
        LayoutChanged(hwnd);
        return TRUE;
    }
    case HDM_SETITEMW: {
        const auto* from = reinterpret_cast<const HDITEMW*>(lParam);
        const auto state = States().Get(hwnd);
        if (from == nullptr || !state->Valid(index))
            return FALSE;
        SetFields(state->items[static_cast<size_t>(index)], *from);
        if (from->mask & HDI_ORDER)
            MoveToPlace(*state, index, from->iOrder);
        InvalidateRect(hwnd, nullptr, TRUE);
        // A new text or item data redraws the header alone; these three also affect the parent's
        // cells.
        if (from->mask & (HDI_WIDTH | HDI_FORMAT | HDI_ORDER))
            LayoutChanged(hwnd);
        return TRUE;
    }
    case HDM_GETITEMW: {
        auto* to = reinterpret_cast<HDITEMW*>(lParam);
        const auto state = States().Get(hwnd);
        if (to == nullptr || !state->Valid(index))
            return FALSE;
        const CHeaderItem& item = state->items[static_cast<size_t>(index)];
        if ((to->mask & HDI_TEXT) && to->pszText != nullptr && to->cchTextMax > 0) {
            // The buffer size includes the terminator: a size of 4 takes at most 3 characters.
            const int n = std::min(item.text.GetLength(), to->cchTextMax - 1);
            std::copy_n(item.text.GetString(), n, to->pszText);
            to->pszText[n] = u'\0';
        }
        if (to->mask & HDI_WIDTH)
            to->cxy = item.width;
        if (to->mask & HDI_FORMAT)
            to->fmt = item.format;
        if (to->mask & HDI_LPARAM)
            to->lParam = item.data;
        if (to->mask & HDI_ORDER)
            to->iOrder = state->PlaceOf(index);
        return TRUE;
    }
    case HDM_GETORDERARRAY: {
        auto* to = reinterpret_cast<int*>(lParam);
        const auto state = States().Get(hwnd);
        // The caller's count must match exactly, as the copy writes one entry for each item.
        if (to == nullptr || index != state->Count())
            return FALSE;
        std::copy(state->order.begin(), state->order.end(), to);
        return TRUE;
    }
    case HDM_SETORDERARRAY: {
        // Layouts come back from stored settings: anything but a
        // permutation of the items changes nothing.
        const auto* from = reinterpret_cast<const int*>(lParam);
        const auto state = States().Get(hwnd);
        if (!IsPermutation(from, index, state->Count()))
            return FALSE;
        state->order.assign(from, from + index);
        LayoutChanged(hwnd);
        return TRUE;
    }
    case HDM_ORDERTOINDEX: {
        const auto state = States().Get(hwnd);
        // A place out of range comes back unchanged.
        return index >= 0 && index < static_cast<int>(state->order.size()) ? state->order[static_cast<size_t>(index)] : index;
    }
    case HDM_GETITEMRECT: {
        auto* r = reinterpret_cast<RECT*>(lParam);
        const auto state = States().Get(hwnd);
        if (r == nullptr || !state->Valid(index))
            return FALSE;
        *r = ItemRect(hwnd, *state, index);
        return TRUE;
    }
    case HDM_HITTEST: {
        auto* info = reinterpret_cast<HDHITTESTINFO*>(lParam);
        if (info == nullptr)
            return -1;
        info->iItem = HitItem(hwnd, *States().Get(hwnd), info->pt);
        info->flags = info->iItem == -1 ? HHT_NOWHERE : HHT_ONHEADER;
        return info->iItem;
    }
    case WM_LBUTTONDOWN: {
        const auto state = States().Get(hwnd);
        const POINT pt = MousePoint(lParam);
        // Dividers are tried first because their reach overlaps the items on both sides; otherwise
        // a press there would count as a click.
        const int divider = HitDivider(hwnd, *state, pt);
        if (divider != -1) {
            // Asked before any state changes, so a refusal leaves no press behind and takes no
            // capture.
            if (NotifyItem(hwnd, HDN_BEGINTRACKW, divider) != 0 || !state->Valid(divider))
                return 0;
            state->mode = CHeaderState::Mode::track;
            state->pressed = divider;
            state->startWidth = state->items[static_cast<size_t>(divider)].width;
        } else {
            const int hit = HitItem(hwnd, *state, pt);
            if (hit == -1 || !(StyleOf(hwnd) & (HDS_BUTTONS | HDS_DRAGDROP)))
                return 0;
            state->mode = CHeaderState::Mode::click;
            state->pressed = hit;
            // With HDS_DRAGDROP alone the press is recorded, so it can become a drag, but the item
            // is not drawn pushed.
            state->pushed = (StyleOf(hwnd) & HDS_BUTTONS) != 0;
        }
        state->down = pt;
        state->tracking = true;
        // With the capture, moves and the release still arrive when the pointer leaves the header.
        SetCapture(hwnd);
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    }
    case WM_MOUSEMOVE: {
        const auto state = States().Get(hwnd);
        if (!state->tracking)
            return 0;
        const POINT pt = MousePoint(lParam);
        if (state->mode == CHeaderState::Mode::track) {
            // Counts from the width at the press, not from the last move, so clamping and refused
            // steps don't add up. A start width of 80 pressed at 100 gives 110 at 130 and 0 at 10.
            TrackTo(hwnd, *state, state->pressed, std::max<int>(state->startWidth + pt.x - state->down.x, 0));
            return 0;
        }
        if (state->mode == CHeaderState::Mode::click && (StyleOf(hwnd) & HDS_DRAGDROP)
            && (std::abs(pt.x - state->down.x) > GetSystemMetrics(SM_CXDRAG) || std::abs(pt.y - state->down.y) > GetSystemMetrics(SM_CYDRAG))) {
            const int pressed = state->pressed;
            // The handler may have ended the press or deleted the item, so both are checked again.
            // After a refusal the mode stays a click, and the next move past the distance asks
            // again.
            if (NotifyItem(hwnd, HDN_BEGINDRAG, pressed) == 0 && state->tracking && state->Valid(pressed)) {
                state->mode = CHeaderState::Mode::drag;
                state->pushed = false;
                InvalidateRect(hwnd, nullptr, TRUE);
                return 0;
            }
        }
        // A drag draws nothing as it moves; its place is worked out on the release.
        if (state->mode != CHeaderState::Mode::click)
            return 0;
        const bool on = (StyleOf(hwnd) & HDS_BUTTONS) && HitItem(hwnd, *state, pt) == state->pressed;
        if (on != state->pushed) {
            state->pushed = on;
            InvalidateRect(hwnd, nullptr, TRUE);
        }
        return 0;
    }
    case WM_LBUTTONUP: {
        const auto state = States().Get(hwnd);
        if (!state->tracking)
            return 0;
        // Copied first, because EndPress resets them. EndPress in turn runs before ReleaseCapture,
        // so the WM_CAPTURECHANGED that follows finds no press to cancel.
        const CHeaderState::Mode mode = state->mode;
        const int pressed = state->pressed;
        const POINT pt = MousePoint(lParam);
        EndPress(hwnd, *state);
        if (GetCapture() == hwnd)
            ReleaseCapture();
        if (!state->Valid(pressed))
            return 0;
        if (mode == CHeaderState::Mode::track) {
            HDITEMW width;
            width.mask = HDI_WIDTH;
            // The last width that was accepted, not one worked out from where the button came up.
            width.cxy = state->items[static_cast<size_t>(pressed)].width;
            NotifyItem(hwnd, HDN_ENDTRACKW, pressed, &width);
        } else if (mode == CHeaderState::Mode::drag) {
            HDITEMW drop;
            drop.mask = HDI_ORDER;
            drop.iOrder = DropPlace(hwnd, *state, pt);
            if (NotifyItem(hwnd, HDN_ENDDRAG, pressed, &drop) == 0 && state->Valid(pressed)) {
                // The place is read back from the structure, so a change the handler made to it
                // counts. With three items 50 wide, item 0 dropped at 120 goes to place 2.
                MoveToPlace(*state, pressed, drop.iOrder);
                LayoutChanged(hwnd);
            }
        } else if ((StyleOf(hwnd) & HDS_BUTTONS) && HitItem(hwnd, *state, pt) == pressed) {
            NotifyItem(hwnd, HDN_ITEMCLICKW, pressed);
        }
        return 0;
    }
    case WM_CAPTURECHANGED: {
        const auto state = States().Get(hwnd);
        // lParam is the window gaining the capture. If that is another one, or none, the press is
        // cancelled without a click or an end notification; a width already tracked stays.
        if (state->tracking && reinterpret_cast<HWND>(lParam) != hwnd)
            EndPress(hwnd, *state);
        return 0;
    }
    // This message comes in place of the second press, so no press begins here and the release
    // after it does nothing.
    case WM_LBUTTONDBLCLK: {
        const auto state = States().Get(hwnd);
        const int divider = HitDivider(hwnd, *state, MousePoint(lParam));
        if (divider != -1) {
            NotifyItem(hwnd, HDN_DIVIDERDBLCLICKW, divider);
            return 0;
        }
        const int hit = HitItem(hwnd, *state, MousePoint(lParam));
        if (hit != -1)
            NotifyItem(hwnd, HDN_ITEMDBLCLICKW, hit);
        return 0;
    }
    case WM_SETCURSOR: {
        // Over a divider (and while one is dragged) the pointer shows the width can change.
        const auto state = States().Get(hwnd);
        // The message carries a hit code but no position, so the pointer is asked for and brought
        // into client coordinates, which HitDivider needs.
        POINT pt {};
        GetCursorPos(&pt);
        ScreenToClient(hwnd, &pt);
        if (reinterpret_cast<HWND>(wParam) == hwnd && LOWORD(lParam) == HTCLIENT
            && ((state->tracking && state->mode == CHeaderState::Mode::track) || HitDivider(hwnd, *state, pt) != -1)) {
            SetCursor(LoadCursorW(nullptr, IDC_SIZEWE));
            // TRUE keeps the cursor just set; going on to the default handling could replace it.
            return TRUE;
        }
        break;
    }
    case WM_SETFONT:
        InvalidateRect(hwnd, nullptr, TRUE);
        break;
    default:
        break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}
