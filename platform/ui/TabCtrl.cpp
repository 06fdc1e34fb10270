/*
 * Implements a tab control: a row of tabs above a raised body, with the tabs, the selected index
 * and an image list kept per window. Nothing about the layout is stored; painting, hit tests and
 * SB-style rectangle queries compute it again from the texts, font and images, so a change needs
 * only an invalidation. Clicks and arrow keys select through a path that asks the parent first,
 * while TCM_SETCURSEL changes the selection without any notification.
 */
#include "platform/ui/TabCtrl.h"

#include "platform/base/CString.h"
#include "platform/gdi/Brushes.h"
#include "platform/gdi/Drawing.h"
#include "platform/ui/ControlPaint.h"
#include "platform/ui/ControlState.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Focus.h"
#include "platform/ui/PaintScope.h"
#include "platform/ui/WindowDC.h"

#include <algorithm>
#include <vector>

namespace {

constexpr LONG kTabPadding = 6;  // each side of a tab's content
constexpr LONG kRowTop = 2;      // the tabs' top; the selected one rises to 0
// The selected tab is drawn 2 wider on each side, so with this start the first one reaches exactly
// to the window's left edge.
constexpr LONG kFirstLeft = 2;
constexpr LONG kBodyMargin = 4;  // from the window's edges to the display area

struct CTab {
    CString text;
    int image { -1 };
    LPARAM data { 0 };
    DWORD state { 0 };
};

// `current` is -1 or the index of a tab, and inserting and deleting must shift it along with the
// tabs. The image list is only borrowed: nothing here destroys it.
struct CTabState {
    std::vector<CTab> tabs;
    int current { -1 };
    HIMAGELIST images { nullptr };

    int Count() const { return static_cast<int>(tabs.size()); }
    bool Valid(int index) const { return index >= 0 && index < Count(); }
};

CControlStates<CTabState>& States()
{
    static CControlStates<CTabState> states;
    return states;
}

// The image list's size, or 0 x 0 without one.
SIZE ImageSize(const CTabState& state)
{
    int cx = 0, cy = 0;
    if (!ImageList_GetIconSize(state.images, &cx, &cy))
        return SIZE {};
    return SIZE { cx, cy };
}

// The taller of a text line and an image, plus the padding: 16 for both gives 22, and the body
// then starts at 24.
LONG RowHeight(HWND hwnd, const CTabState& state)
{
    return std::max<LONG>(ListBoxItemHeight(hwnd), ImageSize(state).cy) + kTabPadding;
}

// Every tab's rectangle in client coordinates, in order.
std::vector<RECT> Layout(HWND hwnd, const CTabState& state)
{
    std::vector<RECT> rects;
    const HDC dc = GetDC(hwnd);
    const HGDIOBJ old = SelectObject(dc, WindowFont(hwnd));
    const LONG height = RowHeight(hwnd, state);
    const SIZE image = ImageSize(state);
    LONG x = kFirstLeft;
    for (const CTab& tab : state.tabs) {
        SIZE text {};
        GetTextExtentPoint32W(dc, tab.text.GetString(), tab.text.GetLength(), &text);
        // A text 40 wide with an image 16 wide gives 12 + 40 + 19 = 71, so the first tab spans 2
        // to 73 and the next starts at 73. DrawTab steps over the image by the same 3 pixels; the
        // two must change together.
        LONG width = 2 * kTabPadding + text.cx;
        if (tab.image >= 0 && image.cx > 0)
            width += image.cx + 3;
        rects.push_back(RECT { x, kRowTop, x + width, kRowTop + height });
        x += width;
    }
    SelectObject(dc, old);
    ReleaseDC(hwnd, dc);
    return rects;
}

// The tab row's bottom edge: where the body's frame starts.
LONG BodyTop(HWND hwnd, const CTabState& state) { return kRowTop + RowHeight(hwnd, state); }

void Notify(HWND hwnd, UINT code, LRESULT* answer = nullptr)
{
    NMHDR header;
    const LRESULT result = SendNotify(hwnd, header, code);
    if (answer != nullptr)
        *answer = result;
}

// What the user's choice of a tab does: ask the parent, then change.
void SelectAsUser(HWND hwnd, int index)
{
    // An invalid index ends here without a notification, so callers may pass a missed hit test's
    // -1 or a step past either end. Choosing the selected tab again does nothing either.
    const auto state = States().Get(hwnd);
    if (!state->Valid(index) || index == state->current)
        return;
    LRESULT refused = 0;
    // The parent answers while the old tab is still current; anything but 0 keeps it.
    // TCN_SELCHANGE comes after the change, so a parent that asks for the selection then gets the
    // new one.
    Notify(hwnd, TCN_SELCHANGING, &refused);
    if (refused != 0)
        return;
    state->current = index;
    InvalidateRect(hwnd, nullptr, TRUE);
    Notify(hwnd, TCN_SELCHANGE);
}

// Left and top edges count as inside, right and bottom ones don't, so the x where two tabs meet
// belongs to the second. The flags are optional.
int HitTest(HWND hwnd, const CTabState& state, POINT pt, UINT* flags)
{
    const std::vector<RECT> rects = Layout(hwnd, state);
    const SIZE image = ImageSize(state);
    for (int i = 0; i < state.Count(); ++i) {
        const RECT& r = rects[static_cast<size_t>(i)];
        if (pt.x >= r.left && pt.x < r.right && pt.y >= r.top && pt.y < r.bottom) {
            if (flags != nullptr) {
                // The padding left of the image counts as the icon: for a tab at 2 with an image
                // 16 wide, x from 2 to 23 is the icon and 24 onwards the label.
                const bool onImage = state.tabs[static_cast<size_t>(i)].image >= 0 && image.cx > 0
                    && pt.x < r.left + kTabPadding + image.cx;
                *flags = onImage ? TCHT_ONITEMICON : TCHT_ONITEMLABEL;
            }
            return i;
        }
    }
    if (flags != nullptr)
        *flags = TCHT_NOWHERE;
    return -1;
}

void CopyItem(const CTab& tab, TCITEMW& item)
{
    if (item.mask & TCIF_TEXT) {
        if (item.pszText != nullptr && item.cchTextMax > 0) {
            // cchTextMax includes the null, so a buffer of 8 takes at most 7 characters and a
            // longer text is cut.
            const int n = std::min(tab.text.GetLength(), item.cchTextMax - 1);
            std::copy_n(tab.text.GetString(), n, item.pszText);
            item.pszText[n] = u'\0';
        }
    }
    if (item.mask & TCIF_IMAGE)
        item.iImage = tab.image;
    if (item.mask & TCIF_PARAM)
        item.lParam = tab.data;
    if (item.mask & TCIF_STATE)
        item.dwState = tab.state & item.dwStateMask;
}

// Only the fields named in the mask change, so an item can be altered in part; on a new tab the
// others keep their defaults. A null text with TCIF_TEXT empties the label.
void SetItem(CTab& tab, const TCITEMW& item)
{
    if (item.mask & TCIF_TEXT)
        tab.text = item.pszText != nullptr ? CString(item.pszText) : CString();
    if (item.mask & TCIF_IMAGE)
        tab.image = item.iImage;
    if (item.mask & TCIF_PARAM)
        tab.data = item.lParam;
    // Bits outside dwStateMask survive: a state of 3 with mask 1 and new value 0 becomes 2.
    if (item.mask & TCIF_STATE)
        tab.state = (tab.state & ~item.dwStateMask) | (item.dwState & item.dwStateMask);
}

void DrawTab(HDC dc, const CTabState& state, const CTab& tab, RECT r, bool selected)
{
    if (selected) {
        InflateRect(&r, 2, 0);
        r.top -= kRowTop;
        r.bottom += 1; // over the body's top line, so the tab joins the page
    }
    FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
    RECT edge = r;
    // No bottom edge: the selected tab opens onto the page, and the others stand on the body's own
    // top line.
    DrawEdge(dc, &edge, EDGE_RAISED, BF_LEFT | BF_TOP | BF_RIGHT);
    // The 2 makes up for the widening to the left, so the content keeps its x position when a tab
    // is selected.
    LONG x = r.left + kTabPadding + (selected ? 2 : 0);
    const SIZE image = ImageSize(state);
    if (tab.image >= 0 && image.cx > 0) {
        ImageList_Draw(state.images, tab.image, dc, x, r.top + (r.bottom - r.top - image.cy) / 2, ILD_TRANSPARENT);
        x += image.cx + 3;
    }
    RECT label { x, r.top, r.right - kTabPadding, r.bottom };
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    DrawTextW(dc, tab.text.GetString(), tab.text.GetLength(), &label, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
}

void Paint(HWND hwnd, const CTabState& state)
{
    CPaintScope painter(hwnd);
    const HDC dc = painter.Dc();
    RECT client = painter.Client();
    FillRect(dc, &client, ControlColorBrush(hwnd, dc, WM_CTLCOLORSTATIC));
    RECT body { client.left, BodyTop(hwnd, state), client.right, client.bottom };
    DrawEdge(dc, &body, EDGE_RAISED, BF_RECT | BF_MIDDLE);
    const std::vector<RECT> rects = Layout(hwnd, state);
    // The selected tab is drawn last because it overlaps its neighbours and the body's top line.
    for (int i = 0; i < state.Count(); ++i)
        if (i != state.current)
            DrawTab(dc, state, state.tabs[static_cast<size_t>(i)], rects[static_cast<size_t>(i)], false);
    if (state.Valid(state.current)) {
        const RECT& r = rects[static_cast<size_t>(state.current)];
        DrawTab(dc, state, state.tabs[static_cast<size_t>(state.current)], r, true);
        if (GetFocus() == hwnd) {
            RECT focus { r.left + 1, r.top + 1, r.right - 1, r.bottom - 1 };
            DrawFocusRect(dc, &focus);
        }
    }
}

} // namespace

LRESULT TabControlWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    const int index = static_cast<int>(wParam);
    switch (message) {
    case WM_PAINT:
        Paint(hwnd, *States().Get(hwnd));
        return 0;
    case WM_NCDESTROY:
        States().Drop(hwnd);
        break;
    case TCM_INSERTITEMW: {
        const auto state = States().Get(hwnd);
        const auto* item = reinterpret_cast<const TCITEMW*>(lParam);
        if (item == nullptr || index < 0)
            return -1;
        // An index past the end appends, and the answer tells where the tab really went.
        const int at = std::min(index, state->Count());
        CTab tab;
        SetItem(tab, *item);
        state->tabs.insert(state->tabs.begin() + at, tab);
        // The first tab becomes the selected one. Otherwise a tab put at or before the selection
        // pushes it along: with 1 selected, inserting at 0 makes it 2, the same tab as before.
        if (state->Count() == 1)
            state->current = 0;
        else if (state->current >= at)
            ++state->current;
        InvalidateRect(hwnd, nullptr, TRUE);
        return at;
    }
    case TCM_DELETEITEM: {
        const auto state = States().Get(hwnd);
        if (!state->Valid(index))
            return FALSE;
        state->tabs.erase(state->tabs.begin() + index);
        // Deleting the selected tab leaves none selected; deleting one before it moves the index
        // down, from 2 to 1 when tab 0 goes.
        if (state->current == index)
            state->current = -1;
        else if (state->current > index)
            --state->current;
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
    }
    case TCM_DELETEALLITEMS: {
        const auto state = States().Get(hwnd);
        state->tabs.clear();
        state->current = -1;
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
    }
    case TCM_GETITEMW:
    case TCM_SETITEMW: {
        const auto state = States().Get(hwnd);
        auto* item = reinterpret_cast<TCITEMW*>(lParam);
        if (item == nullptr || !state->Valid(index))
            return FALSE;
        if (message == TCM_GETITEMW) {
            CopyItem(state->tabs[static_cast<size_t>(index)], *item);
        } else {
            SetItem(state->tabs[static_cast<size_t>(index)], *item);
            InvalidateRect(hwnd, nullptr, TRUE);
        }
        return TRUE;
    }
    case TCM_GETITEMCOUNT:
        return States().Get(hwnd)->Count();
    case TCM_GETCURSEL:
        return States().Get(hwnd)->current;
    case TCM_SETCURSEL: {
        const auto state = States().Get(hwnd);
        if (!state->Valid(index))
            return -1;
        const int previous = state->current;
        state->current = index;
        InvalidateRect(hwnd, nullptr, TRUE);
        return previous;
    }
    case TCM_GETITEMRECT: {
        const auto state = States().Get(hwnd);
        if (!state->Valid(index) || lParam == 0)
            return FALSE;
        *reinterpret_cast<RECT*>(lParam) = Layout(hwnd, *state)[static_cast<size_t>(index)];
        return TRUE;
    }
    case TCM_ADJUSTRECT: {
        auto* r = reinterpret_cast<RECT*>(lParam);
        if (r == nullptr)
            return 0;
        // The two directions undo each other. With the body at 24, a window of 0, 0, 200, 100
        // gives a display area of 4, 28, 196, 96, and that leads back to the window.
        const LONG top = BodyTop(hwnd, *States().Get(hwnd)) + kBodyMargin;
        const LONG sign = wParam != 0 ? -1 : 1; // TRUE: from the display area to the window
        r->left += sign * kBodyMargin;
        r->top += sign * top;
        r->right -= sign * kBodyMargin;
        r->bottom -= sign * kBodyMargin;
        return 0;
    }
    case TCM_HITTEST: {
        auto* info = reinterpret_cast<TCHITTESTINFO*>(lParam);
        if (info == nullptr)
            return -1;
        return HitTest(hwnd, *States().Get(hwnd), info->pt, &info->flags);
    }
    case TCM_SETIMAGELIST: {
        const auto state = States().Get(hwnd);
        const HIMAGELIST previous = state->images;
        state->images = reinterpret_cast<HIMAGELIST>(lParam);
        InvalidateRect(hwnd, nullptr, TRUE);
        return reinterpret_cast<LRESULT>(previous);
    }
    case TCM_GETIMAGELIST:
        return reinterpret_cast<LRESULT>(States().Get(hwnd)->images);
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: { // a quick second click is a click too
        // The casts through short keep negative coordinates negative.
        const POINT pt { static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)) };
        const int hit = HitTest(hwnd, *States().Get(hwnd), pt, nullptr);
        if (hit != -1 && !(StyleOf(hwnd) & TCS_FOCUSNEVER) && GetFocus() != hwnd)
            SetFocus(hwnd);
        SelectAsUser(hwnd, hit);
        return 0;
    }
    case WM_LBUTTONUP:
        Notify(hwnd, NM_CLICK);
        return 0;
    // Steps from the selected tab and stops at both ends, without wrapping round. With none
    // selected, right or down picks the first tab.
    case WM_KEYDOWN: {
        const auto state = States().Get(hwnd);
        if (wParam == VK_LEFT || wParam == VK_UP)
            SelectAsUser(hwnd, state->current - 1);
        else if (wParam == VK_RIGHT || wParam == VK_DOWN)
            SelectAsUser(hwnd, state->current + 1);
        return 0;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        // Painting draws the focus rectangle only while the window has the focus, so gaining or
        // losing it needs a repaint.
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case WM_GETDLGCODE:
        // Without this a dialog would use the arrow keys to move between its controls, and they
        // would not reach WM_KEYDOWN.
        return DLGC_WANTARROWS;
    default:
        break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}
