#include "platform/ui/Header.h"

#include "platform/base/CString.h"
#include "platform/gdi/Brushes.h"
#include "platform/gdi/Drawing.h"
#include "platform/ui/ControlPaint.h"
#include "platform/ui/ControlState.h"
#include "platform/ui/Input.h"
#include "platform/ui/PaintScope.h"
#include "platform/ui/WindowDC.h"

#include <algorithm>
#include <vector>

namespace {

constexpr LONG kTextMargin = 6; // each side of an item's text
constexpr LONG kArrowWidth = 7; // a sort arrow: 7 pixels at its base, 4 high
constexpr LONG kArrowHeight = 4;

struct CHeaderItem {
    CString text;
    int width { 0 };
    int format { HDF_LEFT | HDF_STRING };
    LPARAM data { 0 };
};

struct CHeaderState {
    std::vector<CHeaderItem> items;
    int pressed { -1 };
    bool tracking { false };
    bool pushed { false }; // the pressed item shows pushed while the pointer is on it

    int Count() const { return static_cast<int>(items.size()); }
    bool Valid(int index) const { return index >= 0 && index < Count(); }
};

CControlStates<CHeaderState>& States()
{
    static CControlStates<CHeaderState> states;
    return states;
}

RECT ItemRect(HWND hwnd, const CHeaderState& state, int index)
{
    RECT client {};
    GetClientRect(hwnd, &client);
    LONG x = 0;
    for (int i = 0; i < index; ++i)
        x += state.items[static_cast<size_t>(i)].width;
    return RECT { x, 0, x + state.items[static_cast<size_t>(index)].width, client.bottom };
}

int HitItem(HWND hwnd, const CHeaderState& state, POINT pt)
{
    for (int i = 0; i < state.Count(); ++i) {
        const RECT r = ItemRect(hwnd, state, i);
        if (pt.x >= r.left && pt.x < r.right && pt.y >= r.top && pt.y < r.bottom)
            return i;
    }
    return -1;
}

CString TextIn(LPCWSTR text)
{
    return text != nullptr && text != reinterpret_cast<LPCWSTR>(static_cast<intptr_t>(-1)) ? CString(text) : CString();
}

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
        const LONG half = up ? row : kArrowHeight - 1 - row;
        RECT line { x + kArrowWidth / 2 - half, top + row, x + kArrowWidth / 2 + half + 1, top + row + 1 };
        FillRect(dc, &line, brush);
    }
}

void Paint(HWND hwnd, const CHeaderState& state)
{
    CPaintScope painter(hwnd);
    const HDC dc = painter.Dc();
    FillRect(dc, &painter.Client(), GetSysColorBrush(COLOR_BTNFACE));
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    for (int i = 0; i < state.Count(); ++i) {
        const CHeaderItem& item = state.items[static_cast<size_t>(i)];
        RECT r = ItemRect(hwnd, state, i);
        const bool down = state.pushed && state.pressed == i;
        RECT edge = r;
        DrawEdge(dc, &edge, down ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT | BF_MIDDLE);
        const LONG shift = down ? 1 : 0;
        const bool arrow = (item.format & (HDF_SORTUP | HDF_SORTDOWN)) != 0;
        RECT text { r.left + kTextMargin + shift, r.top + shift, r.right - kTextMargin + shift, r.bottom + shift };
        if (arrow)
            text.right -= kArrowWidth + kTextMargin;
        const int justify = item.format & HDF_JUSTIFYMASK;
        const UINT align = justify == HDF_RIGHT ? DT_RIGHT : justify == HDF_CENTER ? DT_CENTER : DT_LEFT;
        DrawTextW(dc, item.text.GetString(), item.text.GetLength(), &text, align | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
        if (arrow && text.right > text.left) {
            RECT extent { 0, 0, 0, 0 };
            DrawTextW(dc, item.text.GetString(), item.text.GetLength(), &extent, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
            // Right of the text, or of the room left for it when the text is cut.
            const LONG width = std::min(extent.right - extent.left, text.right - text.left);
            const LONG end = justify == HDF_RIGHT ? text.right : justify == HDF_CENTER ? (text.left + text.right + width) / 2 : text.left + width;
            DrawSortArrow(dc, end + kTextMargin, (r.top + r.bottom - kArrowHeight) / 2 + shift, (item.format & HDF_SORTUP) != 0);
        }
    }
}

LRESULT NotifyItem(HWND hwnd, UINT code, int index)
{
    NMHEADERW info;
    info.iItem = index;
    info.iButton = 0;
    return SendNotify(hwnd, info.hdr, code);
}

} // namespace

std::vector<CHeaderColumn> HeaderColumns(HWND header)
{
    std::vector<CHeaderColumn> columns;
    if (header == nullptr)
        return columns;
    const auto state = States().Find(header);
    if (state == nullptr)
        return columns;
    for (const CHeaderItem& item : state->items)
        columns.push_back(CHeaderColumn { item.width, item.format & HDF_JUSTIFYMASK });
    return columns;
}

LRESULT HeaderWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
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
        InvalidateRect(hwnd, nullptr, TRUE);
        return at;
    }
    case HDM_DELETEITEM: {
        const auto state = States().Get(hwnd);
        if (!state->Valid(index))
            return FALSE;
        state->items.erase(state->items.begin() + index);
        state->pressed = -1;
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
    }
    case HDM_SETITEMW: {
        const auto* from = reinterpret_cast<const HDITEMW*>(lParam);
        const auto state = States().Get(hwnd);
        if (from == nullptr || !state->Valid(index))
            return FALSE;
        SetFields(state->items[static_cast<size_t>(index)], *from);
        InvalidateRect(hwnd, nullptr, TRUE);
        // The list under the header lays its cells out by these widths.
        if ((from->mask & (HDI_WIDTH | HDI_FORMAT)) && GetParent(hwnd) != nullptr)
            InvalidateRect(GetParent(hwnd), nullptr, TRUE);
        return TRUE;
    }
    case HDM_GETITEMW: {
        auto* to = reinterpret_cast<HDITEMW*>(lParam);
        const auto state = States().Get(hwnd);
        if (to == nullptr || !state->Valid(index))
            return FALSE;
        const CHeaderItem& item = state->items[static_cast<size_t>(index)];
        if ((to->mask & HDI_TEXT) && to->pszText != nullptr && to->cchTextMax > 0) {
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
        return TRUE;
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
        const int hit = HitItem(hwnd, *state, MousePoint(lParam));
        if (hit == -1 || !(StyleOf(hwnd) & HDS_BUTTONS))
            return 0;
        state->pressed = hit;
        state->pushed = true;
        state->tracking = true;
        SetCapture(hwnd);
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    }
    case WM_MOUSEMOVE: {
        const auto state = States().Get(hwnd);
        if (!state->tracking)
            return 0;
        const bool on = HitItem(hwnd, *state, MousePoint(lParam)) == state->pressed;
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
        state->tracking = false;
        state->pushed = false;
        if (GetCapture() == hwnd)
            ReleaseCapture();
        InvalidateRect(hwnd, nullptr, TRUE);
        const int pressed = state->pressed;
        state->pressed = -1;
        if (pressed != -1 && HitItem(hwnd, *state, MousePoint(lParam)) == pressed)
            NotifyItem(hwnd, HDN_ITEMCLICKW, pressed);
        return 0;
    }
    case WM_CAPTURECHANGED: {
        const auto state = States().Get(hwnd);
        if (state->tracking && reinterpret_cast<HWND>(lParam) != hwnd) {
            state->tracking = false;
            state->pushed = false;
            state->pressed = -1;
            InvalidateRect(hwnd, nullptr, TRUE);
        }
        return 0;
    }
    case WM_LBUTTONDBLCLK: {
        const int hit = HitItem(hwnd, *States().Get(hwnd), MousePoint(lParam));
        if (hit != -1)
            NotifyItem(hwnd, HDN_ITEMDBLCLICKW, hit);
        return 0;
    }
    case WM_SETFONT:
        InvalidateRect(hwnd, nullptr, TRUE);
        break;
    default:
        break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}
