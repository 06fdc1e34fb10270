/*
 * Runs a list view window in icon and report view: the window procedure looks up the window's
 * state and hands the work to the helpers. Rectangles are not stored but worked out from the
 * style, the font, the image sizes, the header's columns and the scroll position, and painting and
 * hit testing use the same ones. Selection and focus of rows in the list change through SetState,
 * which asks the parent before and tells it after, and the scroll position moves through ScrollTo.
 * A notification runs the parent's code, which may delete rows or the window, so row numbers are
 * checked again after many of them.
 */
#include "platform/ui/ListView.h"

#include "platform/base/CString.h"
#include "platform/gdi/Brushes.h"
#include "platform/gdi/Drawing.h"
#include "platform/gdi/Regions.h"
#include "platform/ui/Input.h"
#include "platform/ui/ControlLook.h"
#include "platform/ui/ControlPaint.h"
#include "platform/ui/ControlState.h"
#include "platform/ui/CustomDraw.h"
#include "platform/ui/Controls.h"
#include "platform/ui/DefaultPaint.h"
#include "platform/ui/Focus.h"
#include "platform/ui/PaintScope.h"
#include "platform/ui/SystemMetrics.h"
#include "platform/ui/WindowDC.h"

#include <algorithm>
#include <utility>
#include <cstdlib>
#include <vector>

namespace {

// A floor for narrow images: 32-pixel icons give 32 + 16 = 48, which CellSize raises to 75.
constexpr LONG kMinCellWidth = 75;
// CellSize reserves this many text lines under the image and LabelRect uses them, so a change here
// moves both together.
constexpr LONG kLabelLines = 2;

// One row. The two vectors are both indexed by sub-item but grow separately, so either may be
// shorter than the highest sub-item in use; readers take a missing entry as an empty text or as
// not asked.
struct CItem {
    std::vector<CString> texts { CString() }; // the label, then the sub-items
    std::vector<bool> asked;                  // the texts the parent gives when shown
    // A negative subItem becomes a huge number in the cast and so fails the bound as well.
    bool Asked(int subItem) const { return static_cast<size_t>(subItem) < asked.size() && asked[static_cast<size_t>(subItem)]; }
    // May hold I_IMAGECALLBACK instead of an image number; ShownImage then asks the parent each
    // time the item is drawn.
    int image { 0 };
    LPARAM data { 0 };
    // The LVIS_ bits. The state image's number sits from bit 12 up and counts from 1, with 0 for
    // no image.
    UINT state { 0 };
};

// What one list window remembers between messages. The hot, pressed and anchor members are row
// numbers, not links to rows, with -1 for none, so inserting or removing a row above can change
// which row such a number names.
struct CListViewState {
    std::vector<CItem> items;
    HWND header { nullptr }; // the column titles, the list's child
    // Indexed by the column's own number, not by its place on the screen, so it stays valid when
    // columns are shown in another order. Inserting and deleting a column shift it along with the
    // header's numbering.
    std::vector<int> subItems; // each column's sub-item, by column index
    DWORD exStyle { 0 };
    // Decides who frees stateImages: when set, turning the check boxes off destroys the images,
    // and so does the end of the window even under LVS_SHAREIMAGELISTS.
    bool ownStateImages { false }; // the check boxes' list, made by the list
    int hot { -1 };                // one-click activation: the item under the pointer
    HIMAGELIST normal { nullptr };
    HIMAGELIST small { nullptr };
    HIMAGELIST stateImages { nullptr };
    // CLR_DEFAULT is kept as it is and turned into a system colour at each use; CLR_NONE makes
    // FillWith draw nothing.
    COLORREF background { CLR_DEFAULT };
    COLORREF textBackground { CLR_DEFAULT };
    COLORREF text { CLR_DEFAULT };
    POINT origin {}; // the scroll position: pixels in icon view, (0, rows) in report view
    // The row under the last press, -1 for empty space. The click notification names this row,
    // wherever the pointer is at the release.
    int pressed { -1 };
    // Set from a left press to its release or to the start of a drag. A release that finds it
    // clear is ignored, such as the one that ends a double click.
    bool tracking { false };
    POINT down {};         // where the left press was
    bool keepUntilUp { false }; // a press on a row of a many-row selection: the others go on the release
    int anchor { -1 };     // where a Shift click or key selects from
    // 0 means not measured yet; WM_SETFONT puts it back to 0 so that LineHeight measures again.
    LONG line { 0 }; // the font's line height, measured once per font
    // LVS_EX_INFOTIP: the tip of a label the icon view cuts, made on first
    // need; the item it is for (-1 none) and its whole text.
    HWND infoTip { nullptr };
    int tipItem { -1 };
    // The tip window is given a pointer into this string, so the text has to live here and not in
    // a local of the message that answers it.
    CString tipText;

    int Count() const { return static_cast<int>(items.size()); }
    bool Valid(int index) const { return index >= 0 && index < Count(); }
    CItem& At(int index) { return items[static_cast<size_t>(index)]; }
};

// A local static is built at the first call, so no order among static objects matters. The entries
// are looked up by window and dropped at WM_NCDESTROY.
CControlStates<CListViewState>& States()
{
    static CControlStates<CListViewState> states;
    return states;
}

// This is the only view tested for: any other value of the type bits takes the report view's path
// everywhere below.
bool IconView(HWND hwnd) { return (StyleOf(hwnd) & LVS_TYPEMASK) == LVS_ICON; }
// LVS_ALIGNLEFT counts in icon view alone. The items then fill columns from top to bottom and the
// list scrolls along x instead of y.
bool Sideways(HWND hwnd) { return IconView(hwnd) && (StyleOf(hwnd) & LVS_ALIGNLEFT); }

COLORREF Resolve(COLORREF color, int system) { return color == CLR_DEFAULT ? GetSysColor(system) : color; }

// Fills with a list colour; CLR_NONE leaves what is there.
void FillWith(HDC dc, const RECT& r, COLORREF color, int system)
{
    if (color == CLR_NONE)
        return;
    // The brush lives for one call; without the DeleteObject below, each fill would leave a GDI
    // handle behind.
    const HBRUSH brush = CreateSolidBrush(Resolve(color, system));
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

// The fallback is the side of a square used when the size cannot be had, so the layout still has
// numbers to work with: callers pass 32 for icons and 0 for small images.
SIZE ImageSize(HIMAGELIST list, LONG fallback)
{
    int cx = 0, cy = 0;
    if (!ImageList_GetIconSize(list, &cx, &cy))
        return SIZE { fallback, fallback };
    return SIZE { cx, cy };
}

// Every rectangle depends on it, so it is measured once, not per item.
LONG LineHeight(HWND hwnd)
{
    // Find may give null; the height is then measured and returned but not kept.
    const auto state = States().Find(hwnd);
    if (state != nullptr && state->line > 0)
        return state->line;
    const LONG line = ListBoxItemHeight(hwnd);
    if (state != nullptr)
        state->line = line;
    return line;
}

// Icon view: the cell every item takes.
SIZE CellSize(HWND hwnd, const CListViewState& state)
{
    const SIZE image = ImageSize(state.normal, 32);
    // With 32-pixel images and a 16-pixel line a cell is 75 wide (48 raised to the floor) and 32 +
    // 2 * 16 + 12 = 76 high.
    return SIZE { std::max<LONG>(image.cx + 16, kMinCellWidth), image.cy + kLabelLines * LineHeight(hwnd) + 12 };
}

// Report view.
bool ShowsHeader(HWND hwnd) { return !IconView(hwnd) && !(StyleOf(hwnd) & LVS_NOCOLUMNHEADER); }
// 0 when no header shows, so callers can add or subtract it without asking whether there is one.
LONG HeaderHeight(HWND hwnd) { return ShowsHeader(hwnd) ? LineHeight(hwnd) + 6 : 0; }
LONG RowHeight(HWND hwnd, const CListViewState& state)
{
    const LONG small = state.small != nullptr ? ImageSize(state.small, 0).cy : 0;
    const LONG box = state.stateImages != nullptr ? ImageSize(state.stateImages, 0).cy : 0;
    // The tallest part sets the height: a line of 15, a small image of 16 and a box of 16 give 18.
    // RowsPerPage and HitTest divide by it, so it must not become 0.
    return std::max({ LineHeight(hwnd), small, box }) + 2;
}

// Asked of the header at every call and not kept, so a column just dragged or resized counts in
// the next rectangle worked out.
std::vector<CHeaderColumn> Columns(const CListViewState& state) { return HeaderColumns(state.header); }

// Column 0 (the label, its image and check box) as shown: its left edge
// from the row's and its width.
struct CLabelColumn {
    LONG left { 0 };
    LONG width { -1 }; // -1: no columns, the whole row
};
CLabelColumn LabelColumn(const std::vector<CHeaderColumn>& columns)
{
    // Columns shown before column 0 push the label to the right: widths of 50 and 80 ahead of it
    // give a left edge of 130.
    LONG x = 0;
    for (const CHeaderColumn& c : columns) {
        if (c.index == 0)
            return CLabelColumn { x, c.width };
        x += c.width;
    }
    return CLabelColumn {};
}

// A report column's left edge (from the row's) and width in the shown
// order; false for no such column.
bool ColumnSpan(const CListViewState& state, int column, LONG& left, LONG& width)
{
    LONG x = 0;
    for (const CHeaderColumn& c : Columns(state)) {
        // The walk goes in the shown order while the match is on the column's own number. When no
        // column matches, left and width keep what the caller put there.
        if (c.index == column) {
            left = x;
            width = c.width;
            return true;
        }
        x += c.width;
    }
    return false;
}

// The column under x (from the row's left edge); 0 past the last.
int ColumnAt(const CListViewState& state, LONG x)
{
    LONG from = 0;
    for (const CHeaderColumn& c : Columns(state)) {
        // The spans are half open, so a border belongs to the column on its right: with widths of
        // 50 and 80, x = 49 is in the first and x = 50 in the second.
        if (x >= from && x < from + c.width)
            return c.index;
        from += c.width;
    }
    return 0;
}

RECT ClientOf(HWND hwnd)
{
    RECT r {};
    GetClientRect(hwnd, &r);
    return r;
}

// Icon view: how many cells a row (or, sideways, a column) holds.
int CellsPerLine(HWND hwnd, const CListViewState& state)
{
    const RECT client = ClientOf(hwnd);
    const SIZE cell = CellSize(hwnd, state);
    const LONG room = Sideways(hwnd) ? client.bottom : client.right;
    // At least 1, since Bounds and ContentLength divide by it: a client 200 wide holds two
    // 75-pixel cells, and one 40 wide still counts as holding one.
    return std::max<int>(1, static_cast<int>(room / (Sideways(hwnd) ? cell.cy : cell.cx)));
}

int RowsPerPage(HWND hwnd, const CListViewState& state)
{
    const RECT client = ClientOf(hwnd);
    // Whole rows only, and at least 1 even when the header leaves no room: (200 - 22) / 18 gives
    // 9. Paint adds one more for a row partly in view.
    return std::max<int>(1, static_cast<int>((client.bottom - HeaderHeight(hwnd)) / RowHeight(hwnd, state)));
}

// An item's whole rectangle in client coordinates (scrolled).
RECT Bounds(HWND hwnd, const CListViewState& state, int index)
{
    if (IconView(hwnd)) {
        const SIZE cell = CellSize(hwnd, state);
        const int per = CellsPerLine(hwnd, state);
        // With 3 cells a line, item 7 has along 2 and across 1: third row, second cell. Sideways
        // the same numbers mean third column, second cell down.
        const int along = index / per, across = index % per;
        const LONG x = (Sideways(hwnd) ? along : across) * cell.cx - state.origin.x;
        const LONG y = (Sideways(hwnd) ? across : along) * cell.cy - state.origin.y;
        return RECT { x, y, x + cell.cx, y + cell.cy };
    }
    const LONG row = RowHeight(hwnd, state);
    // The origin counts rows here, so it comes off before the multiplication. Row 5 with origin 3,
    // an 18-pixel row and a 22-pixel header starts at 22 + 2 * 18 = 58.
    const LONG y = HeaderHeight(hwnd) + (index - state.origin.y) * row;
    const std::vector<CHeaderColumn> columns = Columns(state);
    LONG width = 0;
    for (const CHeaderColumn& c : columns)
        width += c.width;
    // Without columns a row is as wide as the client area; LabelColumn then answers -1 and
    // LabelRect uses this right edge.
    if (columns.empty())
        width = ClientOf(hwnd).right;
    return RECT { -state.origin.x, y, width - state.origin.x, y + row };
}

// The state image (a check box): left of the small image in a row, at the
// bottom left of the image in an icon cell; empty without a state list.
RECT StateRect(HWND hwnd, const CListViewState& state, int index)
{
    const RECT b = Bounds(hwnd, state, index);
    // Zero width, so no point lies inside it and a hit test on it fails.
    if (state.stateImages == nullptr)
        return RECT { b.left, b.top, b.left, b.top };
    const SIZE box = ImageSize(state.stateImages, 16);
    if (IconView(hwnd)) {
        const LONG bottom = b.top + 2 + ImageSize(state.normal, 32).cy;
        return RECT { b.left, bottom - box.cy, b.left + box.cx, bottom };
    }
    // Centred in the row: a 16-pixel box in an 18-pixel row starts 1 below the top.
    const LONG top = b.top + (b.bottom - b.top - box.cy) / 2;
    const LONG left = b.left + LabelColumn(Columns(state)).left + 2;
    return RECT { left, top, left + box.cx, top + box.cy };
}

RECT IconRect(HWND hwnd, const CListViewState& state, int index)
{
    const RECT b = Bounds(hwnd, state, index);
    if (IconView(hwnd)) {
        const SIZE image = ImageSize(state.normal, 32);
        const LONG x = b.left + (b.right - b.left - image.cx) / 2;
        return RECT { x, b.top + 2, x + image.cx, b.top + 2 + image.cy };
    }
    // The parts of a row form a chain: the box, then the image, then the label, each placed from
    // the right edge of the one before. Without small images the icon has no width but still gives
    // the label its starting place.
    const LONG left = state.stateImages != nullptr ? StateRect(hwnd, state, index).right : b.left + LabelColumn(Columns(state)).left + 2;
    const SIZE image = state.small != nullptr ? ImageSize(state.small, 0) : SIZE {};
    return RECT { left, b.top + (b.bottom - b.top - image.cy) / 2, left + image.cx, b.top + (b.bottom - b.top - image.cy) / 2 + image.cy };
}

RECT LabelRect(HWND hwnd, const CListViewState& state, int index)
{
    const RECT b = Bounds(hwnd, state, index);
    const RECT icon = IconRect(hwnd, state, index);
    // Of the 12 extra pixels in CellSize, 2 go above the image, 2 below it and 2 into the label's
    // height, which leaves 6 free below the label.
    if (IconView(hwnd))
        return RECT { b.left + 2, icon.bottom + 2, b.right - 2, icon.bottom + 2 + kLabelLines * LineHeight(hwnd) + 2 };
    const CLabelColumn column = LabelColumn(Columns(state));
    const LONG right = column.width < 0 ? b.right : b.left + column.left + column.width;
    // A label column narrower than its images would put the right edge left of the left one; the
    // maximum makes the label empty instead of turned inside out.
    return RECT { icon.right + 2, b.top, std::max(right, icon.right + 2), b.bottom };
}

// The content's extent along the scrolling direction, and the client's.
LONG ContentLength(HWND hwnd, const CListViewState& state)
{
    // Rows, not pixels. PageLength and origin.y use the same unit in report view, which lets
    // ScrollTo compare them without knowing the view.
    if (!IconView(hwnd))
        return state.Count();
    const SIZE cell = CellSize(hwnd, state);
    // Rounds up to whole lines: 7 items at 3 a line make (7 + 3 - 1) / 3 = 3 lines.
    const int lines = (state.Count() + CellsPerLine(hwnd, state) - 1) / CellsPerLine(hwnd, state);
    return lines * (Sideways(hwnd) ? cell.cx : cell.cy);
}

LONG PageLength(HWND hwnd, const CListViewState& state)
{
    if (!IconView(hwnd))
        return RowsPerPage(hwnd, state);
    const RECT client = ClientOf(hwnd);
    return Sideways(hwnd) ? client.right : client.bottom;
}

// Moves the scroll position (clamped) along the list's direction.
void ScrollTo(HWND hwnd, CListViewState& state, LONG position)
{
    // The last position that still fills a page: 100 rows with 9 on a page give 91, and a list
    // shorter than its page gives 0.
    const LONG last = std::max<LONG>(ContentLength(hwnd, state) - PageLength(hwnd, state), 0);
    position = std::clamp<LONG>(position, 0, last);
    // A reference to the axis in use, so the assignment below writes into the state itself.
    LONG& at = Sideways(hwnd) ? state.origin.x : state.origin.y;
    // Without a move nothing is notified or redrawn, but the scroll bar below is still brought up
    // to date. That is why callers pass the present position after rows went or the size changed.
    if (at != position) {
        // The parent hears of the move before and after it.
        NMLVSCROLL info;
        // The notification speaks in pixels: from row 2 to row 5 with 18-pixel rows is 54, and a
        // move back is negative.
        const LONG pixels = (position - at) * (IconView(hwnd) ? 1 : RowHeight(hwnd, state));
        (Sideways(hwnd) ? info.dx : info.dy) = static_cast<int>(pixels);
        SendNotify(hwnd, info.hdr, LVN_BEGINSCROLL);
        at = position;
        InvalidateRect(hwnd, nullptr, TRUE);
        SendNotify(hwnd, info.hdr, LVN_ENDSCROLL);
    }
    SCROLLINFO info;
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    // The range of a scroll bar includes both ends, so 100 rows are 0 to 99; an empty list gives 0
    // and not -1.
    info.nMax = std::max<int>(static_cast<int>(ContentLength(hwnd, state)) - 1, 0);
    info.nPage = static_cast<UINT>(PageLength(hwnd, state));
    info.nPos = static_cast<int>(position);
    SetScrollInfo(hwnd, Sideways(hwnd) ? SB_HORZ : SB_VERT, &info, TRUE);
}

LONG Position(HWND hwnd, const CListViewState& state) { return Sideways(hwnd) ? state.origin.x : state.origin.y; }

// One step of the list's scrolling: a cell in icon view, a row in report.
LONG LineStep(HWND hwnd, const CListViewState& state)
{
    if (!IconView(hwnd))
        return 1;
    const SIZE cell = CellSize(hwnd, state);
    return Sideways(hwnd) ? cell.cx : cell.cy;
}

void EnsureVisible(HWND hwnd, CListViewState& state, int index)
{
    // Moves no further than needed: a row above the top becomes the first one shown, a row below
    // the page the last. With 9 rows on a page, row 12 gives an origin of 12 - 9 + 1 = 4.
    if (!IconView(hwnd)) {
        const int rows = RowsPerPage(hwnd, state);
        if (index < state.origin.y)
            ScrollTo(hwnd, state, index);
        else if (index >= state.origin.y + rows)
            ScrollTo(hwnd, state, index - rows + 1);
        return;
    }
    const RECT b = Bounds(hwnd, state, index);
    const RECT client = ClientOf(hwnd);
    const LONG from = Sideways(hwnd) ? b.left : b.top;
    const LONG to = Sideways(hwnd) ? b.right : b.bottom;
    const LONG end = Sideways(hwnd) ? client.right : client.bottom;
    // Bounds is already scrolled, so a negative edge is the distance to go back. For a cell longer
    // than the window the smaller of the two distances keeps its start in view: from 10, to 130
    // and end 100 move by 10, not by 30.
    if (from < 0)
        ScrollTo(hwnd, state, Position(hwnd, state) + from);
    else if (to > end)
        ScrollTo(hwnd, state, Position(hwnd, state) + std::min(to - end, from));
}

int HitTest(HWND hwnd, const CListViewState& state, POINT pt, UINT* flags)
{
    auto inside = [&](const RECT& r) { return pt.x >= r.left && pt.x < r.right && pt.y >= r.top && pt.y < r.bottom; };
    // A report row is found from the point; icon cells are looked through.
    int first = 0, last = state.Count();
    if (!IconView(hwnd)) {
        const LONG y = pt.y - HeaderHeight(hwnd);
        // A point on the header makes first equal to the count, so the loop does not run.
        // Otherwise, 40 pixels below the header with 18-pixel rows is two rows under the top one.
        first = y < 0 ? state.Count() : state.origin.y + static_cast<int>(y / RowHeight(hwnd, state));
        last = std::min(first + 1, state.Count());
    }
    for (int i = first; i < last; ++i) {
        const RECT icon = IconRect(hwnd, state, i);
        const RECT label = LabelRect(hwnd, state, i);
        UINT hit = 0;
        // The box is tried before the icon and the label, and only for an item that has a state
        // image. In report view the rest of the row counts as its label.
        if ((state.items[static_cast<size_t>(i)].state & LVIS_STATEIMAGEMASK) && inside(StateRect(hwnd, state, i)))
            hit = LVHT_ONITEMSTATEICON;
        else if (inside(icon))
            hit = LVHT_ONITEMICON;
        else if (inside(label) || (!IconView(hwnd) && inside(Bounds(hwnd, state, i))))
            hit = LVHT_ONITEMLABEL;
        if (hit != 0) {
            if (flags != nullptr)
                *flags = hit;
            return i;
        }
    }
    if (flags != nullptr)
        *flags = LVHT_NOWHERE;
    return -1;
}

// Gives back the parent's answer, which matters for the notifications that ask leave, such as
// LVN_ITEMCHANGING. A null item, used where no single row is meant, sends 0 as its data.
LRESULT NotifyItem(HWND hwnd, UINT code, int index, const CItem* item, UINT newState = 0, UINT oldState = 0, UINT changed = 0)
{
    NMLISTVIEW info;
    info.iItem = index;
    info.uNewState = newState;
    info.uOldState = oldState;
    info.uChanged = changed;
    info.lParam = item != nullptr ? item->data : 0;
    return SendNotify(hwnd, info.hdr, code);
}

// Changes the item's state bits under `mask`, with the notifications; a
// single-selection list (and the focus, always) keeps one item at most.
bool SetState(HWND hwnd, int index, UINT value, UINT mask);

// SetState and this call each other. The chain ends because SetState comes here only for bits it
// turned on, and the calls made here only turn bits off.
void KeepOnlyOne(HWND hwnd, int index, UINT bits)
{
    const auto state = States().Get(hwnd);
    // The count is read at every turn, since each SetState notifies the parent and rows may go
    // meanwhile.
    for (int i = 0; i < state->Count(); ++i)
        if (i != index && (state->At(i).state & bits))
            SetState(hwnd, i, 0, bits);
}

// Asks the parent, writes, asks for a redraw, tells the parent and only then takes single bits
// from the other rows. False means a bad index, a refusal or a row that went meanwhile; a call
// that changes nothing counts as done.
bool SetState(HWND hwnd, int index, UINT value, UINT mask)
{
    const auto state = States().Get(hwnd);
    if (!state->Valid(index))
        return false;
    const UINT old = state->At(index).state;
    // Bits outside the mask stay: old 3, value 0 and mask 2 give 1.
    const UINT now = (old & ~mask) | (value & mask);
    // Setting a state the row already has sends no notifications.
    if (now == old)
        return true;
    // A copy, since the parent may delete rows while it is asked and a reference into the vector
    // would then dangle. The second notification takes its data from here too.
    const CItem copy = state->At(index);
    if (NotifyItem(hwnd, LVN_ITEMCHANGING, index, &copy, now, old, LVIF_STATE) != 0)
        return false;
    if (!state->Valid(index))
        return false; // the parent deleted it meanwhile
    state->At(index).state = now;
    InvalidateRect(hwnd, nullptr, TRUE);
    NotifyItem(hwnd, LVN_ITEMCHANGED, index, &copy, now, old, LVIF_STATE);
    // Only bits that this call turned on count. The earlier holder loses its bit after the new one
    // has it, so the parent hears of the gain first and may for a moment see two focused rows.
    UINT single = (now & ~old) & LVIS_FOCUSED;
    if (StyleOf(hwnd) & LVS_SINGLESEL)
        single |= (now & ~old) & LVIS_SELECTED;
    if (single != 0)
        KeepOnlyOne(hwnd, index, single);
    return true;
}

// What a user's choice of an item does: only it selected, and focused.
void ChooseAsUser(HWND hwnd, int index)
{
    const auto state = States().Get(hwnd);
    // The other rows are cleared first, so here the parent hears of the losses before the gain. An
    // index of -1 spares no row: the selection goes and the focus stays where it was.
    for (int i = 0; i < state->Count(); ++i)
        if (i != index && (state->At(i).state & LVIS_SELECTED))
            SetState(hwnd, i, 0, LVIS_SELECTED);
    if (state->Valid(index)) {
        SetState(hwnd, index, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        EnsureVisible(hwnd, *state, index);
    }
}

// A Shift click's or key's choice: the rows from `from` to `to` selected
// (with `keep` the others stay as they are, else they go), `to` focused.
void ChooseRange(HWND hwnd, int from, int to, bool keep)
{
    const auto state = States().Get(hwnd);
    if (!state->Valid(to))
        return;
    // Without a valid start, such as an anchor of -1, the range shrinks to the one row `to`.
    from = state->Valid(from) ? from : to;
    // The direction does not matter for what is selected: an anchor of 5 with a press on 2 gives
    // rows 2 to 5, as does the reverse.
    const int low = std::min(from, to), high = std::max(from, to);
    for (int i = 0; i < state->Count() && !keep; ++i)
        if ((i < low || i > high) && (state->At(i).state & LVIS_SELECTED))
            SetState(hwnd, i, 0, LVIS_SELECTED);
    for (int i = low; i <= high && i < state->Count(); ++i)
        SetState(hwnd, i, LVIS_SELECTED, LVIS_SELECTED);
    // The focus goes to the end the user went to. The anchor is not touched here, so the next
    // Shift click draws its range from the same start.
    SetState(hwnd, to, LVIS_FOCUSED, LVIS_FOCUSED);
    if (state->Valid(to))
        EnsureVisible(hwnd, *state, to);
}

bool ManySelect(HWND hwnd) { return !(StyleOf(hwnd) & LVS_SINGLESEL); }

int SelectedCount(const CListViewState& state)
{
    return static_cast<int>(std::count_if(state.items.begin(), state.items.end(), [](const CItem& i) { return (i.state & LVIS_SELECTED) != 0; }));
}

// A left press's choice, with the keys held (MK_CONTROL, MK_SHIFT).
void ChooseByPress(HWND hwnd, CListViewState& state, int hit, WPARAM keys)
{
    state.keepUntilUp = false;
    // Both are false in a single-selection list, so a press there goes on to the plain choice
    // whatever keys are held.
    const bool control = ManySelect(hwnd) && (keys & MK_CONTROL);
    const bool shift = ManySelect(hwnd) && (keys & MK_SHIFT);
    // Shift wins over Ctrl: with both, Ctrl only decides that rows outside the range keep their
    // selection. On empty space Shift alone falls through to the plain choice.
    if (hit != -1 && shift) {
        ChooseRange(hwnd, state.anchor, hit, control);
        return;
    }
    if (control) {
        // The row turns over and becomes the anchor; empty space changes nothing.
        if (hit != -1) {
            // The XOR turns the selection bit over; the other bits of the old state passed along
            // with it are ignored, since the mask covers the selection and the focus alone.
            SetState(hwnd, hit, (state.At(hit).state ^ LVIS_SELECTED) | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
            state.anchor = hit;
        }
        return;
    }
    // A plain press on empty space stores -1 and so leaves no anchor.
    state.anchor = hit;
    // The press may begin a drag of all the selected rows, which deselecting them here would
    // spoil. Only the focus moves now; WM_LBUTTONUP narrows the selection if no drag came.
    if (hit != -1 && (state.At(hit).state & LVIS_SELECTED) && ManySelect(hwnd) && SelectedCount(state) > 1) {
        SetState(hwnd, hit, LVIS_FOCUSED, LVIS_FOCUSED);
        state.keepUntilUp = true;
        return;
    }
    ChooseAsUser(hwnd, hit);
}

// The index may be -1 for a click on empty space: the parent is still told, and the item's data is
// left out.
LRESULT NotifyActivate(HWND hwnd, UINT code, int index, POINT pt)
{
    NMITEMACTIVATE info;
    info.iItem = index;
    info.ptAction = pt;
    const auto state = States().Get(hwnd);
    if (state->Valid(index))
        info.lParam = state->At(index).data;
    return SendNotify(hwnd, info.hdr, code);
}

int Focused(const CListViewState& state)
{
    for (int i = 0; i < state.Count(); ++i)
        if (state.items[static_cast<size_t>(i)].state & LVIS_FOCUSED)
            return i;
    return -1;
}

int KeyTarget(HWND hwnd, const CListViewState& state, WPARAM key)
{
    if (state.Count() == 0)
        return -1;
    const int focused = Focused(state);
    const int from = focused == -1 ? 0 : focused;
    // In icon view the arrows move by cells on the grid.
    const int per = IconView(hwnd) ? CellsPerLine(hwnd, state) : 1;
    // With 3 cells a line, Right adds 1 and Down adds 3. Sideways it is the reverse, Right 3 and
    // Down 1, since the items run down the columns. In report view Up and Down go by 1, and Left
    // and Right keep the row.
    const int across = Sideways(hwnd) ? per : 1;   // Left / Right
    const int down = Sideways(hwnd) ? 1 : (IconView(hwnd) ? per : 1);
    int target = from;
    switch (key) {
    case VK_HOME: target = 0; break;
    case VK_END: target = state.Count() - 1; break;
    case VK_LEFT: target = IconView(hwnd) ? from - across : from; break;
    case VK_RIGHT: target = IconView(hwnd) ? from + across : from; break;
    case VK_UP: target = from - down; break;
    case VK_DOWN: target = from + down; break;
    // -1 tells WM_KEYDOWN that the key moves nothing, which differs from a move that ends on the
    // same row.
    default: return -1;
    }
    // Without a focused row any of these keys goes to row 0, End included.
    if (focused == -1)
        target = 0;
    // Stops at the ends instead of wrapping: Up by 3 from item 1 gives -2 and so 0.
    return std::clamp(target, 0, state.Count() - 1);
}

// Deletes every item, LVN_DELETEITEM for each unless the parent declined
// them in its LVN_DELETEALLITEMS answer. Items go one by one from the end,
// so a parent that looks at the list meanwhile sees only live items.
void DeleteAll(HWND hwnd)
{
    const auto state = States().Get(hwnd);
    const bool each = NotifyItem(hwnd, LVN_DELETEALLITEMS, -1, nullptr) == 0;
    while (!state->items.empty()) {
        const int last = state->Count() - 1;
        const CItem item = state->At(last);
        if (each)
            NotifyItem(hwnd, LVN_DELETEITEM, last, &item);
        // The parent may have removed rows while it was told, so the index is checked before the
        // erase, and the loop takes the count anew at each turn.
        if (state->Valid(last))
            state->items.erase(state->items.begin() + last);
    }
    // With no rows left the stored row numbers mean nothing, so they are cleared together with the
    // scroll position.
    state->origin = POINT {};
    state->hot = -1;
    state->anchor = -1;
    InvalidateRect(hwnd, nullptr, TRUE);
}

void CopyText(const CString& text, LPWSTR buffer, int size)
{
    if (buffer == nullptr || size <= 0)
        return;
    // One place is kept for the terminator: a buffer of 8 takes at most 7 characters, and the text
    // that arrives is ended even when it is cut.
    const int n = std::min(text.GetLength(), size - 1);
    std::copy_n(text.GetString(), n, buffer);
    buffer[n] = u'\0';
}

// Fills the row up with empty texts as far as the sub-item asked for, so even a read through it
// can lengthen the row. A negative subItem must be refused before the call, since the cast would
// turn it into a huge size.
CString& TextOf(CItem& item, int subItem)
{
    if (static_cast<size_t>(subItem) >= item.texts.size())
        item.texts.resize(static_cast<size_t>(subItem) + 1);
    return item.texts[static_cast<size_t>(subItem)];
}

// LPSTR_TEXTCALLBACKW is a marker and not the address of a text, so it must not be read; it is
// stored as an empty text.
CString TextIn(const LPWSTR text) { return text != nullptr && text != LPSTR_TEXTCALLBACKW ? CString(text) : CString(); }

// LVM_SETITEMW's work: everything but the state, which notifies.
void SetFields(CItem& item, const LVITEMW& from)
{
    if (from.mask & LVIF_TEXT) {
        TextOf(item, from.iSubItem) = TextIn(from.pszText);
        const auto sub = static_cast<size_t>(from.iSubItem);
        if (item.asked.size() <= sub)
            item.asked.resize(sub + 1, false);
        // Written both ways, so a real text given later ends the asking for this sub-item.
        item.asked[sub] = from.pszText == LPSTR_TEXTCALLBACKW;
    }
    // The image and the data belong to the whole row, so a call for a sub-item changes its text
    // alone.
    if (from.iSubItem != 0)
        return;
    if (from.mask & LVIF_IMAGE)
        item.image = from.iImage;
    if (from.mask & LVIF_PARAM)
        item.data = from.lParam;
}

// A text on demand: LVN_GETDISPINFOW with `buffer` of `size` characters
// for the parent to fill, or to point elsewhere. What comes back is read
// within the size, so a parent's text without its end is cut, not overrun.
CString AskText(HWND hwnd, int index, int subItem, LPWSTR buffer, int size)
{
    const auto state = States().Get(hwnd);
    if (buffer == nullptr || size <= 0)
        return CString();
    // A parent that does not answer leaves the buffer as it is, and this makes the result an empty
    // text rather than old contents.
    buffer[0] = u'\0';
    NMLVDISPINFOW info;
    info.item.mask = LVIF_TEXT;
    info.item.iItem = index;
    info.item.iSubItem = subItem;
    info.item.pszText = buffer;
    info.item.cchTextMax = size;
    info.item.lParam = state->Valid(index) ? state->At(index).data : 0;
    SendNotify(hwnd, info.hdr, LVN_GETDISPINFOW);
    // Read back from the structure and not from `buffer`, since the parent may have put a pointer
    // of its own there.
    const LPCWSTR given = info.item.pszText;
    if (given == nullptr || given == LPSTR_TEXTCALLBACKW)
        return CString();
    int length = 0;
    while (length < size - 1 && given[length] != u'\0')
        ++length;
    return CString(given, length);
}

// An image on demand: LVN_GETDISPINFOW with LVIF_IMAGE; what the parent
// puts into iImage, never kept.
int AskImage(HWND hwnd, int index)
{
    const auto state = States().Get(hwnd);
    NMLVDISPINFOW info;
    info.item.mask = LVIF_IMAGE;
    info.item.iItem = index;
    // The image used when the parent leaves the field alone.
    info.item.iImage = 0;
    info.item.lParam = state->Valid(index) ? state->At(index).data : 0;
    SendNotify(hwnd, info.hdr, LVN_GETDISPINFOW);
    return info.item.iImage;
}

// The image an item shows: stored, or asked as it is shown.
int ShownImage(HWND hwnd, CListViewState& state, int index)
{
    const int image = state.At(index).image;
    return image == I_IMAGECALLBACK ? AskImage(hwnd, index) : image;
}

// The text an item's cell shows: stored, or asked as it is shown.
// The sub-item whose texts the column shows; the label's column shows the
// item's own.
int SubItemOf(const CListViewState& state, int column)
{
    // A column without an entry shows the sub-item of its own number; a negative one counts as the
    // label.
    if (column <= 0 || static_cast<size_t>(column) >= state.subItems.size())
        return std::max(column, 0);
    return state.subItems[static_cast<size_t>(column)];
}

CString ShownText(HWND hwnd, CListViewState& state, int index, int subItem)
{
    const CItem& item = state.At(index);
    // A missing text reads as empty here without lengthening the row, unlike in TextOf.
    if (!item.Asked(subItem))
        return static_cast<size_t>(subItem) < item.texts.size() ? item.texts[static_cast<size_t>(subItem)] : CString();
    constexpr int kShownLength = 1024;
    std::vector<WCHAR> buffer(kShownLength, 0);
    // The parent may delete the row during this call, so `item` is not used after it, and the
    // drawing callers check the index again before they go on.
    return AskText(hwnd, index, subItem, buffer.data(), kShownLength);
}

// A selected label's colours: the highlight while the list has the focus,
// else (LVS_SHOWSELALWAYS) the button face with the button text.
struct CSelectionColors {
    COLORREF back { 0 };
    COLORREF text { 0 };
};
CSelectionColors SelectionColors(HWND hwnd, bool focused)
{
    const CControlLook look = ControlLookOf(hwnd);
    return focused ? CSelectionColors { look.highlight, look.highlightText } : CSelectionColors { look.face, look.faceText };
}

// The item's image (blended when it shows selected with the focus); true
// when the item shows selected.
bool DrawImage(HWND hwnd, HDC dc, CListViewState& state, int index, HIMAGELIST images, bool focused)
{
    // The parent is asked before any reference to the row is taken, because its code may change
    // the vector.
    const int image = images != nullptr ? ShownImage(hwnd, state, index) : -1;
    if (!state.Valid(index))
        return false; // the parent deleted it while asked
    const CItem& item = state.At(index);
    const bool selected = (item.state & LVIS_SELECTED) && (focused || (StyleOf(hwnd) & LVS_SHOWSELALWAYS));
    const RECT icon = IconRect(hwnd, state, index);
    if (images != nullptr && image >= 0)
        ImageList_Draw(images, image, dc, icon.left, icon.top, selected && focused ? ILD_SELECTED : ILD_NORMAL);
    // State images count from 1 and the image list from 0: a state of 0x2000 is number 2 and draws
    // image 1, the ticked box of the list's own images.
    const int stateImage = static_cast<int>((item.state & LVIS_STATEIMAGEMASK) >> 12);
    if (state.stateImages != nullptr && stateImage > 0) {
        const RECT box = StateRect(hwnd, state, index);
        ImageList_Draw(state.stateImages, stateImage - 1, dc, box.left, box.top, ILD_NORMAL);
    }
    return selected;
}

void DrawIconItem(HWND hwnd, HDC dc, CListViewState& state, int index, bool focused)
{
    const bool selected = DrawImage(hwnd, dc, state, index, state.normal, focused);
    if (!state.Valid(index))
        return;
    RECT label = LabelRect(hwnd, state, index);
    const CString text = ShownText(hwnd, state, index, 0);
    if (!state.Valid(index))
        return; // the parent deleted it while asked
    const CItem& item = state.At(index);
    RECT extent = label;
    // With DT_CALCRECT nothing is drawn; the call only puts the size of the wrapped text into
    // `extent`.
    DrawTextW(dc, text.GetString(), text.GetLength(), &extent, DT_CALCRECT | DT_WORDBREAK | DT_CENTER | DT_NOPREFIX);
    // The label's box: as wide as its text (centred), no more than two lines.
    const LONG width = std::min<LONG>(extent.right - extent.left, label.right - label.left);
    const LONG height = std::min<LONG>(extent.bottom - extent.top, label.bottom - label.top - 2);
    // One pixel wider than the text on each side. For a text 40 wide in a label from 2 to 73: left
    // is 2 + (71 - 40) / 2 - 1 = 16 and right is 16 + 40 + 2 = 58.
    RECT box { label.left + (label.right - label.left - width) / 2 - 1, label.top, 0, label.top + height + 2 };
    box.right = box.left + width + 2;
    const CSelectionColors shown = SelectionColors(hwnd, focused);
    FillWith(dc, box, selected ? shown.back : state.textBackground, COLOR_WINDOW);
    SetTextColor(dc, selected ? shown.text : Resolve(state.text, COLOR_WINDOWTEXT));
    RECT textRect { label.left, label.top + 1, label.right, label.top + 1 + height };
    // The rectangle is no higher than the two lines allowed, and DrawTextW clips to it, so further
    // lines do not show.
    DrawTextW(dc, text.GetString(), text.GetLength(), &textRect, DT_WORDBREAK | DT_CENTER | DT_NOPREFIX);
    if (focused && (item.state & LVIS_FOCUSED))
        DrawFocusRect(dc, &box);
}

// The item's cells in the header's order, each text in its column's
// alignment; the label's column also holds the images.
void DrawReportItem(HWND hwnd, HDC dc, CListViewState& state, int index, bool focused)
{
    const RECT b = Bounds(hwnd, state, index);
    const RECT icon = IconRect(hwnd, state, index);
    const std::vector<CHeaderColumn> layout = Columns(state);
    const CLabelColumn label = LabelColumn(layout);
    const bool fullRow = (state.exStyle & LVS_EX_FULLROWSELECT) != 0;
    // Kept by value: drawing the image and asking for texts run the parent's code, after which a
    // reference to the row might not hold.
    const UINT itemState = state.At(index).state;
    const bool selected = (itemState & LVIS_SELECTED) && (focused || (StyleOf(hwnd) & LVS_SHOWSELALWAYS));
    const CSelectionColors shown = SelectionColors(hwnd, focused);
    // The highlight: the label's column, or with full-row select the whole
    // row (from the label on when the label's column is the first).
    const LONG labelRight = label.width < 0 ? b.right : b.left + label.left + label.width;
    // The box starts to the right of the images, so the highlight does not lie behind them. With
    // full-row select and other columns shown before the label, it starts at the row's edge
    // instead.
    const RECT box { fullRow && label.left > 0 ? b.left : icon.right, b.top, fullRow ? b.right : labelRight, b.bottom };
    // Filled before the images and texts, which have to land on top of it.
    FillWith(dc, box, selected ? shown.back : state.textBackground, COLOR_WINDOW);
    DrawImage(hwnd, dc, state, index, state.small, focused);
    if (!state.Valid(index))
        return;
    if (focused && (itemState & LVIS_FOCUSED))
        DrawFocusRect(dc, &box);
    // The hot colour gives way when the row shows selected, so the text stays readable on the
    // highlight.
    const COLORREF plain = index == state.hot && !selected ? GetSysColor(COLOR_HOTLIGHT) : Resolve(state.text, COLOR_WINDOWTEXT);
    LONG x = b.left;
    // Without columns the loop still runs once and draws the label over the whole row.
    const size_t columns = std::max<size_t>(layout.size(), 1);
    for (size_t c = 0; c < columns; ++c) {
        const LONG width = layout.empty() ? b.right - b.left : layout[c].width;
        const int sub = layout.empty() ? 0 : layout[c].index;
        // Columns without width or wholly left of the window are passed over, so their texts are
        // not asked for; x still moves on below.
        if (x + width > 0 && width > 0) {
            const RECT cell { sub == 0 ? icon.right + 2 : x + 2, b.top, x + width - 2, b.bottom };
            const CString text = ShownText(hwnd, state, index, SubItemOf(state, sub));
            if (!state.Valid(index))
                return; // the parent deleted it while asked
            const int format = layout.empty() ? LVCFMT_LEFT : layout[c].format;
            const UINT align = format == LVCFMT_RIGHT ? DT_RIGHT : format == LVCFMT_CENTER ? DT_CENTER : DT_LEFT;
            // Without full-row select the highlight lies behind the label alone, so the other
            // cells keep the plain colour even in a selected row.
            SetTextColor(dc, (sub == 0 || fullRow) && selected ? shown.text : plain);
            RECT r = cell;
            DrawTextW(dc, text.GetString(), text.GetLength(), &r, align | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
        }
        x += width;
    }
}

// Whether the icon view cuts the item's label: more than its two lines,
// or a word wider than the cell.
bool LabelCut(HWND hwnd, CListViewState& state, int index, const CString& text)
{
    const RECT label = LabelRect(hwnd, state, index);
    RECT extent = label;
    const HDC dc = GetDC(hwnd);
    // A fresh context does not carry the window's font, and measuring with another one would give
    // another width. The old font goes back before the context is released.
    const HGDIOBJ old = SelectObject(dc, WindowFont(hwnd));
    DrawTextW(dc, text.GetString(), text.GetLength(), &extent, DT_CALCRECT | DT_WORDBREAK | DT_CENTER | DT_NOPREFIX);
    SelectObject(dc, old);
    ReleaseDC(hwnd, dc);
    // The same limits as in DrawIconItem: the label's height less 2 is two lines. A word 90 wide
    // in a label 71 wide counts as cut.
    return extent.right - extent.left > label.right - label.left || extent.bottom - extent.top > label.bottom - label.top - 2;
}

// The tip follows the pointer from label to label: its one tool is the
// label under the pointer when the view cuts it, else an empty rectangle.
void UpdateInfoTip(HWND hwnd, CListViewState& state, POINT pt, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!(state.exStyle & LVS_EX_INFOTIP) || !IconView(hwnd))
        return;
    // If the window cannot be made, the function gives up for this move and tries again at the
    // next one.
    if (state.infoTip == nullptr) {
        state.infoTip = CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, 0, 0, 0, 0,
            hwnd, nullptr, nullptr, nullptr);
        if (state.infoTip == nullptr)
            return;
        TTTOOLINFOW tool;
        tool.hwnd = hwnd;
        tool.uId = 1;
        // With this marker the tip asks for its text when it is about to show, and WM_NOTIFY
        // answers from tipText. The tool itself then needs only a new rectangle from label to
        // label.
        tool.lpszText = LPSTR_TEXTCALLBACKW;
        SendMessageW(state.infoTip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    }
    UINT where = 0;
    const int item = HitTest(hwnd, state, pt, &where);
    // The label is measured only when the pointer comes to another item; moves within one item go
    // straight to the relay below.
    if (item != state.tipItem) {
        state.tipItem = item;
        TTTOOLINFOW tool;
        tool.hwnd = hwnd;
        tool.uId = 1;
        state.tipText.Empty();
        if (state.Valid(item)) {
            const CString text = ShownText(hwnd, state, item, 0);
            if (state.Valid(item) && LabelCut(hwnd, state, item, text)) {
                state.tipText = text;
                tool.rect = LabelRect(hwnd, state, item);
            }
        }
        // Takes away the tip of the label just left before the tool gets its new rectangle.
        SendMessageW(state.infoTip, TTM_POP, 0, 0);
        SendMessageW(state.infoTip, TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&tool));
    }
    MSG relayed {};
    relayed.hwnd = hwnd;
    relayed.message = message;
    relayed.wParam = wParam;
    relayed.lParam = lParam;
    // The mouse messages go to the list, so the tip learns of them only through this relay. It
    // comes last, so that the tip judges the pointer against the new rectangle.
    SendMessageW(state.infoTip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&relayed));
}

// One stage of NM_CUSTOMDRAW for the paint (index -1) or an item; the
// parent's answer.
LRESULT CustomDraw(HWND hwnd, CListViewState& state, HDC dc, DWORD stage, int index, const RECT& bounds)
{
    NMLVCUSTOMDRAW info;
    info.nmcd.dwDrawStage = stage;
    info.nmcd.hdc = dc;
    info.nmcd.rc = bounds;
    // For the paint as a whole (-1) the item fields keep their initial values.
    if (index >= 0 && state.Valid(index)) {
        info.nmcd.dwItemSpec = static_cast<DWORD_PTR>(index);
        info.nmcd.uItemState = state.At(index).state;
        info.nmcd.lItemlParam = state.At(index).data;
    }
    info.clrText = Resolve(state.text, COLOR_WINDOWTEXT);
    info.clrTextBk = state.textBackground;
    return SendNotify(hwnd, info.nmcd.hdr, NM_CUSTOMDRAW);
}

void Paint(HWND hwnd, CListViewState& state)
{
    CPaintScope painter(hwnd);
    const HDC dc = painter.Dc();
    RECT client = painter.Client();
    // Only what is to be drawn again (LVM_REDRAWITEMS' rows, say).
    RECT wanted = client;
    // With nothing visible to draw, the parent gets no custom-draw notifications and is asked for
    // no texts.
    if (GetClipBox(dc, &wanted) == NULLREGION)
        return;
    // The header draws itself above the rows.
    if (HeaderHeight(hwnd) > 0)
        ExcludeClipRect(dc, client.left, client.top, client.right, HeaderHeight(hwnd));
    // The header's strip is out of the clip region by now, so filling the whole client area does
    // not touch the titles.
    FillWith(dc, client, state.background, COLOR_WINDOW);
    const bool focused = GetFocus() == hwnd;
    // The parent asks for the per-item stages in its answer to this first one; without that, no
    // item is announced to it.
    const bool perItem = (CustomDraw(hwnd, state, dc, CDDS_PREPAINT, -1, client) & CDRF_NOTIFYITEMDRAW) != 0;
    // Report rows: only those in view are drawn, so that texts on demand
    // are asked only for them.
    int first = 0, last = state.Count();
    if (!IconView(hwnd)) {
        first = std::max<int>(state.origin.y, 0);
        // One row more than a page, for the row partly in view at the bottom: from row 3 with 9
        // rows on a page, rows 3 to 12 are drawn.
        last = std::min(state.Count(), first + RowsPerPage(hwnd, state) + 1);
    }
    // The count is tested at each turn besides `last`, because drawing a row can run the parent's
    // code and shorten the list.
    for (int i = first; i < last && i < state.Count(); ++i) {
        const RECT b = Bounds(hwnd, state, i);
        if (b.right <= wanted.left || b.left >= wanted.right || b.bottom <= wanted.top || b.top >= wanted.bottom)
            continue;
        const LRESULT asked = perItem ? CustomDraw(hwnd, state, dc, CDDS_ITEMPREPAINT, i, b) : CDRF_DODEFAULT;
        if (!state.Valid(i))
            break; // the parent deleted rows while asked
        if (!(asked & CDRF_SKIPDEFAULT)) {
            if (IconView(hwnd))
                DrawIconItem(hwnd, dc, state, i, focused);
            else
                DrawReportItem(hwnd, dc, state, i, focused);
        }
        if ((asked & CDRF_NOTIFYPOSTPAINT) && state.Valid(i))
            CustomDraw(hwnd, state, dc, CDDS_ITEMPOSTPAINT, i, Bounds(hwnd, state, i));
    }
}

LRESULT ScrollMessage(HWND hwnd, CListViewState& state, WORD code, int thumb)
{
    const LONG line = LineStep(hwnd, state);
    // In a window smaller than one cell a page step still moves by a whole cell.
    const LONG page = std::max<LONG>(PageLength(hwnd, state), line);
    const LONG at = Position(hwnd, state);
    LONG to = at;
    switch (code) {
    case SB_LINEUP: to = at - line; break;
    case SB_LINEDOWN: to = at + line; break;
    case SB_PAGEUP: to = at - page; break;
    case SB_PAGEDOWN: to = at + page; break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: to = thumb; break;
    case SB_TOP: to = 0; break;
    case SB_BOTTOM: to = ContentLength(hwnd, state); break;
    default: break;
    }
    // The target may lie outside the range, as SB_BOTTOM's does by design of the sum; ScrollTo
    // clamps it, so SB_BOTTOM ends on the last full page.
    ScrollTo(hwnd, state, to);
    return 0;
}

// The header over the rows, as wide as the client area; hidden outside the
// report view and with LVS_NOCOLUMNHEADER.
void PlaceHeader(HWND hwnd, const CListViewState& state)
{
    if (state.header == nullptr)
        return;
    const RECT client = ClientOf(hwnd);
    const LONG height = ShowsHeader(hwnd) ? HeaderHeight(hwnd) : 0;
    // The height comes from the function the row rectangles use, so the rows start where the
    // header window ends, or at the top without one.
    SetWindowPos(state.header, nullptr, 0, 0, client.right, height, SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(state.header, height > 0 ? SW_SHOWNA : SW_HIDE);
}

// The check boxes' two state images: clear, then ticked, each a 13-pixel
// box in a 16-pixel image whose outside is transparent.
HIMAGELIST MakeCheckBoxImages()
{
    constexpr int kSize = 16;
    const HIMAGELIST list = ImageList_Create(kSize, kSize, ILC_COLOR32 | ILC_MASK, 2, 0);
    // The order fixes the numbers: clear becomes image 0 and so state 1, ticked image 1 and so
    // state 2. ToggleCheck and the two check state functions rely on it.
    for (const bool checked : { false, true }) {
        // 32-bit pictures: a memory context's compatible bitmap is one bit deep.
        BITMAPINFO info {};
        info.bmiHeader.biWidth = kSize;
        // A negative height makes the rows of the bitmap run from the top down.
        info.bmiHeader.biHeight = -kSize;
        info.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        const HBITMAP colour = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        const HBITMAP mask = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        const RECT whole { 0, 0, kSize, kSize };
        const RECT box { 1, 1, 14, 14 };
        // A context of its own for each picture: deleting it lets the
        // bitmaps go, as the image list reads only bitmaps no context holds.
        const HDC dc = CreateCompatibleDC(nullptr);
        SelectObject(dc, mask);
        // In the mask white lets the background through and black shows the picture, so only the
        // box's area is turned black.
        FillRect(dc, &whole, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        FillRect(dc, &box, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        SelectObject(dc, colour);
        FillRect(dc, &whole, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        DrawCheckBoxMark(dc, box, checked);
        DeleteDC(dc);
        ImageList_Add(list, colour, mask);
        // ImageList_Add copies the pictures into the list, so both bitmaps can go at each turn.
        DeleteObject(colour);
        DeleteObject(mask);
    }
    return list;
}

void SetExtendedStyle(HWND hwnd, CListViewState& state, DWORD style)
{
    const bool boxes = (style & LVS_EX_CHECKBOXES) != 0;
    const bool had = (state.exStyle & LVS_EX_CHECKBOXES) != 0;
    state.exStyle = style;
    if (boxes && !had) {
        // A state image list set by the parent is used as it is, and ownStateImages stays false
        // for it.
        if (state.stateImages == nullptr) {
            state.stateImages = MakeCheckBoxImages();
            state.ownStateImages = true;
        }
        // Every item gets its box, clear unless it has a state image already.
        for (CItem& item : state.items)
            if ((item.state & LVIS_STATEIMAGEMASK) == 0)
                item.state |= INDEXTOSTATEIMAGEMASK(1);
    } else if (!boxes && had) {
        // Turning the boxes off wipes each row's state image number, so ticks do not come back
        // when they are turned on again. These writes go past SetState, so the parent is neither
        // asked nor told.
        for (CItem& item : state.items)
            item.state &= ~LVIS_STATEIMAGEMASK;
        if (state.ownStateImages) {
            ImageList_Destroy(state.stateImages);
            // With no list the row rectangles keep no room for boxes, and turning them on again
            // makes a new list.
            state.stateImages = nullptr;
            state.ownStateImages = false;
        }
    }
    if (!(style & LVS_EX_ONECLICKACTIVATE))
        state.hot = -1;
    if (state.header != nullptr) {
        const DWORD headerStyle = StyleOf(state.header);
        // Only the drag bit of the header's style is replaced, and only when it differs, so the
        // style is not written for nothing.
        const DWORD drag = (style & LVS_EX_HEADERDRAGDROP) ? HDS_DRAGDROP : 0;
        if ((headerStyle & HDS_DRAGDROP) != drag)
            SetWindowLongW(state.header, GWL_STYLE, static_cast<LONG>((headerStyle & ~HDS_DRAGDROP) | drag));
    }
    InvalidateRect(hwnd, nullptr, TRUE);
}

// A check box turned over, as the user does it: through LVN_ITEMCHANGING.
void ToggleCheck(HWND hwnd, int index)
{
    const auto state = States().Get(hwnd);
    // Also stops the -1 that Focused gives when Space is pressed without a focused row.
    if (!(state->exStyle & LVS_EX_CHECKBOXES) || !state->Valid(index))
        return;
    const UINT image = (state->At(index).state & LVIS_STATEIMAGEMASK) >> 12;
    // 2 is ticked and goes to 1; any other number, 0 included, goes to 2. As this runs through
    // SetState, the parent can refuse it.
    SetState(hwnd, index, INDEXTOSTATEIMAGEMASK(image == 2 ? 1 : 2), LVIS_STATEIMAGEMASK);
}

// A list column as header item fields.
HDITEMW HeaderItemOf(const LVCOLUMNW& column)
{
    // Only the fields the list column's mask names are carried over, so the result also serves for
    // a partial change. The text is a borrowed pointer: the caller's column has to last until the
    // header has been sent the item.
    HDITEMW item;
    if (column.mask & LVCF_TEXT) {
        item.mask |= HDI_TEXT;
        item.pszText = column.pszText;
    }
    if (column.mask & LVCF_WIDTH) {
        item.mask |= HDI_WIDTH;
        item.cxy = std::max(column.cx, 0);
    }
    if (column.mask & LVCF_FMT) {
        item.mask |= HDI_FORMAT;
        item.fmt = HDF_STRING | (column.fmt & HDF_JUSTIFYMASK);
    }
    return item;
}

// The width that shows the column's widest text whole (texts on demand
// asked for every row): the text, the cell's margins, and for the label's
// column its images.
int FitWidth(HWND hwnd, int column)
{
    const auto state = States().Get(hwnd);
    const HDC dc = GetDC(hwnd);
    const HGDIOBJ old = SelectObject(dc, WindowFont(hwnd));
    LONG widest = 0;
    for (int i = 0; i < state->Count(); ++i) {
        const CString text = ShownText(hwnd, *state, i, SubItemOf(*state, column));
        SIZE extent {};
        if (!text.IsEmpty() && GetTextExtentPoint32W(dc, text.GetString(), text.GetLength(), &extent))
            widest = std::max(widest, extent.cx);
    }
    SelectObject(dc, old);
    ReleaseDC(hwnd, dc);
    // The 2 pixels that DrawReportItem leaves free on either side of a cell's text.
    LONG margins = 4;
    if (column == 0) {
        const LONG box = state->stateImages != nullptr ? ImageSize(state->stateImages, 16).cx : 0;
        const LONG small = state->small != nullptr ? ImageSize(state->small, 0).cx : 0;
        // The same steps as in the row's rectangles: 2 before the box, the box, the image, 2 after
        // it and 2 at the right end. A 16-pixel box and a 16-pixel image give 38.
        margins = 2 + box + small + 2 + 2;
    }
    return static_cast<int>(widest + margins);
}

// LVM_SORTITEMS: the items in the comparison's order (equal ones as they
// were), each with its state; the anchor follows its row. The comparison
// sees the list as it was; a list it changed meanwhile is left as it is.
BOOL SortItems(HWND hwnd, PFNLVCOMPARE compare, LPARAM value)
{
    const auto state = States().Get(hwnd);
    if (compare == nullptr)
        return FALSE;
    // The comparison is the parent's code and may touch the list, so the sort works on a copy and
    // moves row numbers, not rows.
    const std::vector<CItem> before = state->items;
    std::vector<int> order(before.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<int>(i);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        // The comparison gets the data of two items, not their row numbers; a result below 0 puts
        // the first one ahead. It has to order the data consistently, as stable_sort requires.
        return compare(before[static_cast<size_t>(a)].data, before[static_cast<size_t>(b)].data, value) < 0;
    });
    if (!IsWindow(hwnd) || state->items.size() != before.size())
        return FALSE;
    std::vector<CItem> sorted;
    sorted.reserve(before.size());
    int anchor = -1;
    // `order` holds old row numbers by new place: with 2, 0, 1 the old row 2 comes first, and an
    // anchor on old row 0 moves to 1.
    for (size_t place = 0; place < order.size(); ++place) {
        sorted.push_back(before[static_cast<size_t>(order[place])]);
        if (order[place] == state->anchor)
            anchor = static_cast<int>(place);
    }
    state->items = std::move(sorted);
    state->anchor = anchor;
    // Another row may lie under the pointer now; the next mouse move finds it.
    state->hot = -1;
    InvalidateRect(hwnd, nullptr, TRUE);
    return TRUE;
}

// The style's type bits changed: the other view from its start, with its
// header and scroll bar.
void ViewChanged(HWND hwnd, CListViewState& state)
{
    // The origin is in pixels in one view and in rows in the other, so it cannot be carried over.
    state.origin = POINT {};
    state.hot = -1;
    // Both bars are reset, as the new view may scroll along the other axis; the ScrollTo below
    // then sets up the one in use.
    SCROLLINFO none;
    none.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    SetScrollInfo(hwnd, SB_HORZ, &none, TRUE);
    SetScrollInfo(hwnd, SB_VERT, &none, TRUE);
    PlaceHeader(hwnd, state);
    ScrollTo(hwnd, state, 0);
    InvalidateRect(hwnd, nullptr, TRUE);
}

void SetHot(HWND hwnd, CListViewState& state, int index)
{
    // Moves within one row end here and cause no repaint.
    if (state.hot == index)
        return;
    state.hot = index;
    InvalidateRect(hwnd, nullptr, TRUE);
}

} // namespace

BOOL ListView_GetCheckState(HWND list, UINT item)
{
    const UINT state = static_cast<UINT>(SendMessageW(list, LVM_GETITEMSTATE, item, LVIS_STATEIMAGEMASK));
    // State image 1 gives 0 (clear) and 2 gives 1 (ticked). A row without a state image gives -1,
    // and so does a row number that is not valid, for which the message answers 0.
    return static_cast<BOOL>(state >> 12) - 1;
}

// Goes through LVM_SETITEMSTATE, so the parent is asked and may refuse; the caller is not told of
// that.
void ListView_SetCheckState(HWND list, UINT item, BOOL check)
{
    LVITEMW state;
    state.stateMask = LVIS_STATEIMAGEMASK;
    state.state = INDEXTOSTATEIMAGEMASK(check ? 2 : 1);
    SendMessageW(list, LVM_SETITEMSTATE, item, reinterpret_cast<LPARAM>(&state));
}

LRESULT ListViewWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Most list messages carry a row or a column here, and the other messages read wParam in their
    // own way. A case that ends in `break` goes on to DefWindowProcW at the end; one that returns
    // is done.
    const int index = static_cast<int>(wParam);
    switch (message) {
    case WM_PAINT:
        Paint(hwnd, *States().Get(hwnd));
        return 0;
    case WM_CREATE: {
        const auto state = States().Get(hwnd);
        // HDS_BUTTONS makes the titles work as buttons, so LVS_NOSORTHEADER is served by leaving
        // it out.
        const DWORD buttons = (StyleOf(hwnd) & LVS_NOSORTHEADER) ? 0 : HDS_BUTTONS;
        state->header = CreateWindowExW(0, WC_HEADERW, nullptr, WS_CHILD | HDS_HORZ | buttons, 0, 0, 0, 0, hwnd, nullptr,
            nullptr, nullptr);
        PlaceHeader(hwnd, *state);
        break;
    }
    case WM_NOTIFY: {
        // The header's notifications are for the list's parent.
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        const auto state = States().Get(hwnd);
        if (header != nullptr && header->code == TTN_GETDISPINFOW && state->infoTip != nullptr && header->hwndFrom == state->infoTip) {
            auto* info = reinterpret_cast<NMTTDISPINFOW*>(lParam);
            info->lpszText = const_cast<LPWSTR>(state->tipText.GetString());
            return 0;
        }
        // Besides the tip's request above, only the header's notifications are passed on; those of
        // other children end here.
        if (header == nullptr || header->hwndFrom != state->header || state->header == nullptr)
            return 0;
        // The column is fitted before the parent hears of the double click. Fitting may ask the
        // parent for texts, and its code may end the window, hence the check after it.
        if (header->code == HDN_DIVIDERDBLCLICKW) {
            const int column = reinterpret_cast<const NMHEADERW*>(lParam)->iItem;
            SendMessageW(hwnd, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(column), MAKELPARAM(static_cast<WORD>(LVSCW_AUTOSIZE), 0));
            if (!IsWindow(hwnd))
                return 0;
        }
        if (GetParent(hwnd) != nullptr)
            return SendMessageW(GetParent(hwnd), WM_NOTIFY, wParam, lParam);
        return 0;
    }
    case WM_DESTROY: {
        // The rows go while the window can still notify, so the parent gets its LVN_DELETEITEM and
        // can free what the item data points to.
        DeleteAll(hwnd);
        const auto state = States().Get(hwnd);
        // The member is cleared before DestroyWindow runs, so a message arriving meanwhile finds
        // no tip window.
        if (state->infoTip != nullptr)
            DestroyWindow(std::exchange(state->infoTip, nullptr));
        // Without LVS_SHAREIMAGELISTS the list owns the image lists it was given and destroys them
        // with itself.
        if (!(StyleOf(hwnd) & LVS_SHAREIMAGELISTS)) {
            ImageList_Destroy(state->normal);
            ImageList_Destroy(state->small);
            ImageList_Destroy(state->stateImages);
        } else if (state->ownStateImages) {
            ImageList_Destroy(state->stateImages); // the list's own, whatever the style
        }
        state->stateImages = nullptr;
        break;
    }
    case WM_NCDESTROY:
        // The state is dropped at the window's last message and not at WM_DESTROY, since messages
        // in between still look it up.
        States().Drop(hwnd);
        break;
    case LVM_INSERTITEMW: {
        const auto* from = reinterpret_cast<const LVITEMW*>(lParam);
        const auto state = States().Get(hwnd);
        if (from == nullptr || from->iItem < 0 || from->iSubItem != 0)
            return -1;
        // An index past the end appends: 99 in a list of 5 becomes 5. The place really taken is
        // what the caller gets back.
        const int at = std::min(from->iItem, state->Count());
        CItem item;
        SetFields(item, *from);
        // Written directly and not through SetState, which works only on rows already in the list.
        if (from->mask & LVIF_STATE)
            item.state = from->state & from->stateMask;
        if ((state->exStyle & LVS_EX_CHECKBOXES) && (item.state & LVIS_STATEIMAGEMASK) == 0)
            item.state |= INDEXTOSTATEIMAGEMASK(1);
        state->items.insert(state->items.begin() + at, item);
        if (state->anchor >= at)
            ++state->anchor; // the anchor stays on its row
        InvalidateRect(hwnd, nullptr, TRUE);
        // Sent after the insertion, so a parent that looks at the list finds the new row in place.
        NotifyItem(hwnd, LVN_INSERTITEM, at, &item);
        return at;
    }
    case LVM_SETITEMW:
    case LVM_SETITEMTEXTW: {
        auto* from = reinterpret_cast<LVITEMW*>(lParam);
        const auto state = States().Get(hwnd);
        // LVM_SETITEMW names the row in the structure, LVM_SETITEMTEXTW in wParam.
        const int at = message == LVM_SETITEMW ? (from != nullptr ? from->iItem : -1) : index;
        if (from == nullptr || !state->Valid(at) || from->iSubItem < 0)
            return FALSE;
        // A copy, so that narrowing the mask for LVM_SETITEMTEXTW does not alter the caller's
        // structure.
        LVITEMW fields = *from;
        if (message == LVM_SETITEMTEXTW)
            fields.mask = LVIF_TEXT;
        SetFields(state->At(at), fields);
        InvalidateRect(hwnd, nullptr, TRUE);
        // The state comes last because the parent may refuse it. The answer is then FALSE, though
        // the text, image and data set above stay changed.
        if ((fields.mask & LVIF_STATE) && fields.iSubItem == 0)
            return SetState(hwnd, at, fields.state, fields.stateMask) ? TRUE : FALSE;
        return TRUE;
    }
    case LVM_GETITEMW: {
        auto* to = reinterpret_cast<LVITEMW*>(lParam);
        const auto state = States().Get(hwnd);
        if (to == nullptr || !state->Valid(to->iItem) || to->iSubItem < 0)
            return FALSE;
        if ((to->mask & LVIF_TEXT) && state->At(to->iItem).Asked(to->iSubItem)) {
            // The parent fills the caller's own buffer. AskText returns a copy of what it found,
            // so writing that back over the buffer is no conflict, even when the parent pointed
            // elsewhere.
            const CString text = AskText(hwnd, to->iItem, to->iSubItem, to->pszText, to->cchTextMax);
            CopyText(text, to->pszText, to->cchTextMax);
            if (!state->Valid(to->iItem))
                return FALSE;
        } else if (to->mask & LVIF_TEXT) {
            CopyText(TextOf(state->At(to->iItem), to->iSubItem), to->pszText, to->cchTextMax);
        }
        if ((to->mask & LVIF_IMAGE) && state->At(to->iItem).image == I_IMAGECALLBACK) {
            to->iImage = AskImage(hwnd, to->iItem);
            if (!state->Valid(to->iItem))
                return FALSE;
        } else if (to->mask & LVIF_IMAGE) {
            to->iImage = state->At(to->iItem).image;
        }
        // The reference is taken only now: the requests above run the parent's code, which may
        // have moved the rows in memory.
        CItem& item = state->At(to->iItem);
        if (to->mask & LVIF_PARAM)
            to->lParam = item.data;
        if (to->mask & LVIF_STATE)
            to->state = item.state & to->stateMask;
        return TRUE;
    }
    case LVM_GETITEMTEXTW: {
        auto* to = reinterpret_cast<LVITEMW*>(lParam);
        const auto state = States().Get(hwnd);
        if (to == nullptr || !state->Valid(index) || to->iSubItem < 0)
            return 0;
        const CString text = state->At(index).Asked(to->iSubItem) ? AskText(hwnd, index, to->iSubItem, to->pszText, to->cchTextMax)
                                                                 : TextOf(state->At(index), to->iSubItem);
        CopyText(text, to->pszText, to->cchTextMax);
        // Counts the characters copied, not those of the whole text: 10 characters into a buffer
        // of 8 give 7.
        return to->pszText != nullptr && to->cchTextMax > 0 ? std::min(text.GetLength(), to->cchTextMax - 1) : 0;
    }
    case LVM_DELETEITEM: {
        const auto state = States().Get(hwnd);
        if (!state->Valid(index))
            return FALSE;
        // The parent is told while the row is still there and can be read. Its code may delete
        // rows itself, so the index is checked again before the erase.
        const CItem item = state->At(index);
        NotifyItem(hwnd, LVN_DELETEITEM, index, &item);
        if (!state->Valid(index))
            return FALSE;
        state->items.erase(state->items.begin() + index);
        // The anchor stays on its row: an anchor of 5 becomes 4 when row 3 goes, -1 when row 5
        // itself goes, and stays 5 when row 8 goes.
        state->anchor = state->anchor == index ? -1 : state->anchor - (state->anchor > index ? 1 : 0);
        // Fewer rows can leave the position past the last full page; asking for the present one
        // clamps it and refreshes the scroll bar.
        ScrollTo(hwnd, *state, Position(hwnd, *state));
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
    }
    case LVM_DELETEALLITEMS:
        DeleteAll(hwnd);
        return TRUE;
    case LVM_GETITEMCOUNT:
        return States().Get(hwnd)->Count();
    case LVM_SETITEMSTATE: {
        const auto* from = reinterpret_cast<const LVITEMW*>(lParam);
        const auto state = States().Get(hwnd);
        if (from == nullptr)
            return FALSE;
        if (index == -1) {
            // Row -1 means every row. SetState stands left of the && below, so a refusal for one
            // row does not stop the calls for the rows after it.
            bool all = true;
            for (int i = 0; i < state->Count(); ++i)
                all = SetState(hwnd, i, from->state, from->stateMask) && all;
            return all ? TRUE : FALSE;
        }
        return SetState(hwnd, index, from->state, from->stateMask) ? TRUE : FALSE;
    }
    case LVM_GETITEMSTATE: {
        const auto state = States().Get(hwnd);
        return state->Valid(index) ? static_cast<LRESULT>(state->At(index).state & static_cast<UINT>(lParam)) : 0;
    }
    case LVM_GETNEXTITEM: {
        const auto state = States().Get(hwnd);
        // Other flags are dropped. With neither of these two, `wanted` is 0 and the next row
        // matches whatever its state.
        const UINT wanted = static_cast<UINT>(lParam) & (LVNI_SELECTED | LVNI_FOCUSED);
        // The search begins after the given row, so -1 starts at row 0 and passing back each
        // answer walks through all the matches.
        for (int i = std::max(index + 1, 0); i < state->Count(); ++i)
            if ((state->At(i).state & wanted) == wanted)
                return i;
        return -1;
    }
    case LVM_GETSELECTEDCOUNT:
        return SelectedCount(*States().Get(hwnd));
    case LVM_ARRANGE: {
        const auto state = States().Get(hwnd);
        // An icon's place follows from its row number alone, so there is nothing to line up; the
        // position is clamped and the view drawn again.
        if (IconView(hwnd)) {
            ScrollTo(hwnd, *state, Position(hwnd, *state));
            InvalidateRect(hwnd, nullptr, TRUE);
        }
        return TRUE;
    }
    case LVM_SORTITEMS:
        return SortItems(hwnd, reinterpret_cast<PFNLVCOMPARE>(lParam), static_cast<LPARAM>(wParam));
    case WM_STYLECHANGED: {
        const auto* styles = reinterpret_cast<const STYLESTRUCT*>(lParam);
        if (static_cast<int>(static_cast<INT_PTR>(wParam)) != GWL_STYLE || styles == nullptr)
            return 0;
        const auto state = States().Get(hwnd);
        // The alignment bit counts like a change of view, since it turns the scrolling direction.
        if ((styles->styleOld ^ styles->styleNew) & (LVS_TYPEMASK | LVS_ALIGNLEFT))
            ViewChanged(hwnd, *state);
        else if ((styles->styleOld ^ styles->styleNew) & LVS_NOCOLUMNHEADER)
            PlaceHeader(hwnd, *state);
        return 0;
    }
    case LVM_FINDITEMW: {
        const auto* find = reinterpret_cast<const LVFINDINFOW*>(lParam);
        const auto state = States().Get(hwnd);
        // Only a search by item data is served; without LVFI_PARAM the answer is -1.
        if (find == nullptr || !(find->flags & LVFI_PARAM) || index < -1 || index >= state->Count())
            return -1;
        const int count = state->Count();
        // With 5 rows and a start of 1, the plain search looks at 2, 3 and 4, and the wrapping one
        // at 2, 3, 4, 0 and 1. In an empty list no step is taken, so the division by the count
        // below is not reached.
        const int looked = (find->flags & LVFI_WRAP) ? count : count - index - 1;
        for (int step = 1; step <= looked; ++step) {
            const int i = (index + step) % count;
            if (state->At(i).data == find->lParam)
                return i;
        }
        return -1;
    }
    case LVM_REDRAWITEMS: {
        const auto state = States().Get(hwnd);
        const int last = static_cast<int>(lParam);
        if (!state->Valid(index) || !state->Valid(last) || last < index)
            return FALSE;
        // Items above the window are passed over, and the first one below it ends the loop, so a
        // long range costs little.
        for (int i = index; i <= last; ++i) {
            const RECT r = Bounds(hwnd, *state, i);
            if (r.bottom > 0 && r.top < ClientOf(hwnd).bottom)
                InvalidateRect(hwnd, &r, TRUE);
            else if (r.top >= ClientOf(hwnd).bottom)
                break;
        }
        return TRUE;
    }
    case LVM_UPDATE: {
        const auto state = States().Get(hwnd);
        if (!state->Valid(index))
            return FALSE;
        const RECT r = Bounds(hwnd, *state, index);
        InvalidateRect(hwnd, &r, TRUE);
        return TRUE;
    }
    case LVM_SETCOLUMNORDERARRAY:
    case LVM_GETCOLUMNORDERARRAY: {
        const auto state = States().Get(hwnd);
        if (state->header == nullptr)
            return FALSE;
        return SendMessageW(state->header, message == LVM_SETCOLUMNORDERARRAY ? HDM_SETORDERARRAY : HDM_GETORDERARRAY, wParam, lParam);
    }
    case LVM_GETITEMRECT: {
        auto* r = reinterpret_cast<RECT*>(lParam);
        const auto state = States().Get(hwnd);
        if (r == nullptr || !state->Valid(index))
            return FALSE;
        // On entry r->left holds the code of the part wanted; the answer overwrites it.
        switch (r->left) {
        case LVIR_ICON: *r = IconRect(hwnd, *state, index); break;
        case LVIR_LABEL: *r = LabelRect(hwnd, *state, index); break;
        case LVIR_BOUNDS:
        case LVIR_SELECTBOUNDS: *r = Bounds(hwnd, *state, index); break;
        default: return FALSE;
        }
        return TRUE;
    }
    case LVM_HITTEST: {
        auto* info = reinterpret_cast<LVHITTESTINFO*>(lParam);
        if (info == nullptr)
            return -1;
        info->iItem = HitTest(hwnd, *States().Get(hwnd), info->pt, &info->flags);
        info->iSubItem = 0;
        return info->iItem;
    }
    case LVM_SUBITEMHITTEST: {
        auto* info = reinterpret_cast<LVHITTESTINFO*>(lParam);
        if (info == nullptr)
            return -1;
        const auto state = States().Get(hwnd);
        info->iItem = HitTest(hwnd, *state, info->pt, &info->flags);
        // Adding the origin turns the client position into one measured from the row's left edge,
        // as ColumnAt expects. The result is the column's own number, whatever its place on the
        // screen.
        info->iSubItem = info->iItem == -1 || IconView(hwnd) ? 0 : ColumnAt(*state, info->pt.x + state->origin.x);
        return info->iItem;
    }
    case LVM_GETSUBITEMRECT: {
        auto* r = reinterpret_cast<RECT*>(lParam);
        const auto state = States().Get(hwnd);
        if (r == nullptr || !state->Valid(index))
            return FALSE;
        // On entry r->top holds the column and r->left the part wanted, so both have to be read
        // before the answer is written.
        const int column = r->top;
        // Column 0 has an icon and a label of its own, which LVM_GETITEMRECT tells apart; r->left
        // still holds the part's code for it.
        if (column == 0 || IconView(hwnd))
            return ListViewWindowProc(hwnd, LVM_GETITEMRECT, wParam, lParam);
        LONG left = 0, width = 0;
        // The three accepted codes give the same rectangle, that of the whole cell.
        if (!ColumnSpan(*state, column, left, width) || (r->left != LVIR_BOUNDS && r->left != LVIR_ICON && r->left != LVIR_LABEL))
            return FALSE;
        const RECT b = Bounds(hwnd, *state, index);
        *r = RECT { b.left + left, b.top, b.left + left + width, b.bottom };
        return TRUE;
    }
    case LVM_ENSUREVISIBLE: {
        const auto state = States().Get(hwnd);
        if (!state->Valid(index))
            return FALSE;
        EnsureVisible(hwnd, *state, index);
        return TRUE;
    }
    case LVM_SCROLL: {
        // Pixels; the report view scrolls by whole rows.
        const auto state = States().Get(hwnd);
        const LONG by = Sideways(hwnd) ? static_cast<int>(wParam) : static_cast<int>(lParam);
        // Whole rows only: 40 pixels with 18-pixel rows move by 2, and anything under 18 moves
        // nothing.
        const LONG step = IconView(hwnd) ? by : by / RowHeight(hwnd, *state);
        ScrollTo(hwnd, *state, Position(hwnd, *state) + step);
        return TRUE;
    }
    case LVM_GETORIGIN: {
        auto* at = reinterpret_cast<POINT*>(lParam);
        // In report view the origin counts rows, so it is not given out as a point in pixels.
        if (at == nullptr || !IconView(hwnd))
            return FALSE;
        *at = States().Get(hwnd)->origin;
        return TRUE;
    }
    case LVM_GETTOPINDEX: {
        const auto state = States().Get(hwnd);
        if (IconView(hwnd) || state->Count() == 0)
            return 0;
        return state->origin.y;
    }
    case LVM_GETCOUNTPERPAGE: {
        const auto state = States().Get(hwnd);
        return IconView(hwnd) ? state->Count() : RowsPerPage(hwnd, *state);
    }
    case LVM_SETIMAGELIST: {
        const auto state = States().Get(hwnd);
        HIMAGELIST* slot = wParam == LVSIL_NORMAL ? &state->normal
            : wParam == LVSIL_SMALL               ? &state->small
            : wParam == LVSIL_STATE               ? &state->stateImages
                                                  : nullptr;
        if (slot == nullptr)
            return 0;
        // The earlier list goes back to the caller and is not destroyed here.
        const HIMAGELIST previous = *slot;
        *slot = reinterpret_cast<HIMAGELIST>(lParam);
        InvalidateRect(hwnd, nullptr, TRUE);
        return reinterpret_cast<LRESULT>(previous);
    }
    case LVM_GETIMAGELIST: {
        const auto state = States().Get(hwnd);
        return reinterpret_cast<LRESULT>(wParam == LVSIL_NORMAL ? state->normal
                : wParam == LVSIL_SMALL                         ? state->small
                : wParam == LVSIL_STATE                         ? state->stateImages
                                                                : nullptr);
    }
    case LVM_SETBKCOLOR:
    case LVM_SETTEXTBKCOLOR:
    case LVM_SETTEXTCOLOR: {
        const auto state = States().Get(hwnd);
        // CLR_DEFAULT is stored as it comes; the matching get messages answer with the system
        // colour it stands for.
        COLORREF& slot = message == LVM_SETBKCOLOR ? state->background : message == LVM_SETTEXTBKCOLOR ? state->textBackground : state->text;
        slot = static_cast<COLORREF>(lParam);
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
    }
    case LVM_GETBKCOLOR:
    case LVM_GETTEXTBKCOLOR:
    case LVM_GETTEXTCOLOR: {
        const auto state = States().Get(hwnd);
        const COLORREF value = message == LVM_GETBKCOLOR ? state->background : message == LVM_GETTEXTBKCOLOR ? state->textBackground : state->text;
        return static_cast<LRESULT>(Resolve(value, message == LVM_GETTEXTCOLOR ? COLOR_WINDOWTEXT : COLOR_WINDOW));
    }
    case LVM_INSERTCOLUMNW: {
        const auto* from = reinterpret_cast<const LVCOLUMNW*>(lParam);
        const auto state = States().Get(hwnd);
        if (from == nullptr || index < 0 || state->header == nullptr)
            return -1;
        HDITEMW item = HeaderItemOf(*from);
        // Both fields are sent even when the caller left them out, so that a new column starts
        // with a format (text, to the left) and a width.
        item.mask |= HDI_FORMAT | HDI_WIDTH;
        if (!(from->mask & LVCF_FMT))
            item.fmt = HDF_STRING | HDF_LEFT;
        const LRESULT at = SendMessageW(state->header, HDM_INSERTITEMW, wParam, reinterpret_cast<LPARAM>(&item));
        if (at >= 0) {
            // Uses the place the header answered and not the one asked for, so the table and the
            // header number the columns alike. Without LVCF_SUBITEM the column shows the sub-item
            // of its own number.
            const auto place = std::min(static_cast<size_t>(at), state->subItems.size());
            state->subItems.insert(state->subItems.begin() + static_cast<std::ptrdiff_t>(place),
                (from->mask & LVCF_SUBITEM) ? std::max(from->iSubItem, 0) : static_cast<int>(at));
        }
        InvalidateRect(hwnd, nullptr, TRUE);
        return at;
    }
    case LVM_SETCOLUMNW: {
        const auto* from = reinterpret_cast<const LVCOLUMNW*>(lParam);
        const auto state = States().Get(hwnd);
        if (from == nullptr || state->header == nullptr)
            return FALSE;
        HDITEMW item = HeaderItemOf(*from);
        if (item.mask & HDI_FORMAT) {
            // Only the alignment is the column's: the header's own bits
            // (its sort arrows) stay.
            HDITEMW now;
            now.mask = HDI_FORMAT;
            // Fails for a column the header does not know, before anything has been changed.
            if (!SendMessageW(state->header, HDM_GETITEMW, wParam, reinterpret_cast<LPARAM>(&now)))
                return FALSE;
            item.fmt = (now.fmt & ~HDF_JUSTIFYMASK) | (item.fmt & HDF_JUSTIFYMASK);
        }
        const LRESULT done = SendMessageW(state->header, HDM_SETITEMW, wParam, reinterpret_cast<LPARAM>(&item));
        // The table follows only after the header took the change, so a refused call leaves both
        // as they were.
        if (done && (from->mask & LVCF_SUBITEM) && index >= 0 && static_cast<size_t>(index) < state->subItems.size())
            state->subItems[static_cast<size_t>(index)] = std::max(from->iSubItem, 0);
        InvalidateRect(hwnd, nullptr, TRUE);
        return done;
    }
    case LVM_GETCOLUMNW: {
        auto* to = reinterpret_cast<LVCOLUMNW*>(lParam);
        const auto state = States().Get(hwnd);
        if (to == nullptr || state->header == nullptr)
            return FALSE;
        HDITEMW item;
        item.mask = HDI_TEXT | HDI_WIDTH | HDI_FORMAT;
        item.pszText = to->pszText;
        // Without LVCF_TEXT the caller need not have set pszText, so a size of 0 offers the header
        // no room to write there.
        item.cchTextMax = (to->mask & LVCF_TEXT) ? to->cchTextMax : 0;
        if (!SendMessageW(state->header, HDM_GETITEMW, wParam, reinterpret_cast<LPARAM>(&item)))
            return FALSE;
        if (to->mask & LVCF_WIDTH)
            to->cx = item.cxy;
        if (to->mask & LVCF_FMT)
            to->fmt = item.fmt & HDF_JUSTIFYMASK;
        if (to->mask & LVCF_SUBITEM)
            to->iSubItem = index >= 0 && static_cast<size_t>(index) < state->subItems.size() ? state->subItems[static_cast<size_t>(index)] : index;
        return TRUE;
    }
    case LVM_DELETECOLUMN: {
        const auto state = States().Get(hwnd);
        const LRESULT done = state->header != nullptr ? SendMessageW(state->header, HDM_DELETEITEM, wParam, 0) : FALSE;
        // Removing the entry moves the later ones down by one, in step with the header's
        // numbering.
        if (done && index >= 0 && static_cast<size_t>(index) < state->subItems.size())
            state->subItems.erase(state->subItems.begin() + index);
        InvalidateRect(hwnd, nullptr, TRUE);
        return done;
    }
    case LVM_GETCOLUMNWIDTH: {
        const auto state = States().Get(hwnd);
        HDITEMW item;
        item.mask = HDI_WIDTH;
        if (state->header == nullptr || !SendMessageW(state->header, HDM_GETITEMW, wParam, reinterpret_cast<LPARAM>(&item)))
            return 0;
        return item.cxy;
    }
    case LVM_SETCOLUMNWIDTH: {
        const auto state = States().Get(hwnd);
        if (state->header == nullptr)
            return FALSE;
        HDITEMW item;
        item.mask = HDI_WIDTH;
        // The low word is read as a signed number, so 0xFFFF becomes -1, which is LVSCW_AUTOSIZE.
        // Any other negative width ends as 0.
        const int asked = static_cast<short>(LOWORD(lParam));
        // Checked before FitWidth, which would otherwise ask the parent for a text of every row
        // for a column that does not exist.
        if (asked == LVSCW_AUTOSIZE && (index < 0 || index >= static_cast<int>(SendMessageW(state->header, HDM_GETITEMCOUNT, 0, 0))))
            return FALSE;
        item.cxy = asked == LVSCW_AUTOSIZE ? FitWidth(hwnd, index) : std::max(asked, 0);
        const LRESULT done = SendMessageW(state->header, HDM_SETITEMW, wParam, reinterpret_cast<LPARAM>(&item));
        InvalidateRect(hwnd, nullptr, TRUE);
        return done;
    }
    case LVM_GETHEADER:
        return reinterpret_cast<LRESULT>(States().Get(hwnd)->header);
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
        // A zero mask stands for every bit.
        const auto state = States().Get(hwnd);
        const DWORD old = state->exStyle;
        const DWORD mask = wParam == 0 ? ~DWORD { 0 } : static_cast<DWORD>(wParam);
        // Only the bits under the mask change: old 0x21 with mask 0x20 and value 0 gives 0x01.
        SetExtendedStyle(hwnd, *state, (old & ~mask) | (static_cast<DWORD>(lParam) & mask));
        return static_cast<LRESULT>(old);
    }
    case LVM_GETEXTENDEDLISTVIEWSTYLE:
        return static_cast<LRESULT>(States().Get(hwnd)->exStyle);
    case LVM_GETSELECTIONMARK:
        return States().Get(hwnd)->anchor;
    case LVM_SETSELECTIONMARK: {
        // The mark is the anchor Shift selects from; -1 (or no item) clears it.
        const auto state = States().Get(hwnd);
        const int previous = state->anchor;
        const int mark = static_cast<int>(lParam);
        state->anchor = state->Valid(mark) ? mark : -1;
        return previous;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        const POINT pt { static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)) };
        // The focus comes first, so the parent hears NM_SETFOCUS before it hears of any change of
        // the selection.
        if (GetFocus() != hwnd)
            SetFocus(hwnd);
        const auto state = States().Get(hwnd);
        UINT where = 0;
        const int hit = HitTest(hwnd, *state, pt, &where);
        // A double click counts as a press without keys; with Ctrl held it would otherwise turn
        // over again the row that the first press had just turned.
        ChooseByPress(hwnd, *state, hit, message == WM_LBUTTONDBLCLK ? 0 : wParam);
        // `where` was found before the choice, which may scroll the list, so it still speaks of
        // the row pressed. A press on the box both chooses the row and turns the box over.
        if (where == LVHT_ONITEMSTATEICON)
            ToggleCheck(hwnd, hit);
        if (message == WM_LBUTTONDBLCLK) {
            NotifyActivate(hwnd, NM_DBLCLK, hit, pt);
            return 0;
        }
        state->pressed = hit;
        state->down = pt;
        state->tracking = true;
        // With the capture the list gets the release, and the moves that start a drag, even
        // outside its window.
        SetCapture(hwnd);
        return 0;
    }
    case WM_LBUTTONUP: {
        const auto state = States().Get(hwnd);
        if (!state->tracking)
            return 0;
        state->tracking = false;
        if (GetCapture() == hwnd)
            ReleaseCapture();
        const POINT pt { static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)) };
        // Taken before the notifications: the click is reported for the row pressed, with the
        // point of the release.
        const int pressed = state->pressed;
        if (state->keepUntilUp) {
            // No drag came of the press: the row pressed is the selection.
            state->keepUntilUp = false;
            ChooseAsUser(hwnd, pressed);
            if (!IsWindow(hwnd))
                return 0;
        }
        NotifyActivate(hwnd, NM_CLICK, pressed, pt);
        // The parent may have deleted the row or the window while it handled the click, so both
        // are checked before the second notification.
        if ((state->exStyle & LVS_EX_ONECLICKACTIVATE) && state->Valid(pressed) && IsWindow(hwnd))
            NotifyActivate(hwnd, LVN_ITEMACTIVATE, pressed, pt);
        return 0;
    }
    case WM_RBUTTONDOWN: {
        // The item under the pointer becomes the selection (empty space
        // clears it); the release tells the parent.
        if (GetFocus() != hwnd)
            SetFocus(hwnd);
        const auto state = States().Get(hwnd);
        const int hit = HitTest(hwnd, *state, MousePoint(lParam), nullptr);
        // A right press on a selected row keeps the whole selection, so a menu can apply to all of
        // it.
        if (hit == -1 || !(state->At(hit).state & LVIS_SELECTED))
            ChooseAsUser(hwnd, hit);
        state->pressed = hit;
        return 0;
    }
    case WM_RBUTTONUP: {
        // A parent that takes the click (a non-zero answer) has shown its
        // own menu; otherwise the release asks for the context menu.
        const auto state = States().Get(hwnd);
        if (NotifyActivate(hwnd, NM_RCLICK, HitTest(hwnd, *state, MousePoint(lParam), nullptr), MousePoint(lParam)) != 0
            || !IsWindow(hwnd))
            return 0;
        break;
    }
    case WM_MOUSEMOVE: {
        const auto state = States().Get(hwnd);
        const POINT pt = MousePoint(lParam);
        // The pointer has to go past the system's drag distance: with a distance of 4 and a press
        // at x = 100, 104 is still a click and 105 a drag.
        if (state->tracking && state->Valid(state->pressed)
            && (std::abs(pt.x - state->down.x) > GetSystemMetrics(SM_CXDRAG) || std::abs(pt.y - state->down.y) > GetSystemMetrics(SM_CYDRAG))) {
            // A drag: the parent takes it from here, and the press clicks nothing.
            state->tracking = false;
            state->keepUntilUp = false;
            if (GetCapture() == hwnd)
                ReleaseCapture();
            NMLISTVIEW info;
            info.iItem = state->pressed;
            // The point of the press, not the one the pointer has reached by now.
            info.ptAction = state->down;
            info.lParam = state->At(state->pressed).data;
            SendNotify(hwnd, info.hdr, LVN_BEGINDRAG);
            return 0;
        }
        UpdateInfoTip(hwnd, *state, pt, message, wParam, lParam);
        if (!(state->exStyle & LVS_EX_ONECLICKACTIVATE))
            break;
        SetHot(hwnd, *state, HitTest(hwnd, *state, MousePoint(lParam), nullptr));
        // One request brings at most one WM_MOUSELEAVE, so it is made again at each move; without
        // it a row would stay hot after the pointer has left.
        TRACKMOUSEEVENT track;
        track.dwFlags = TME_LEAVE;
        track.hwndTrack = hwnd;
        TrackMouseEvent(&track);
        return 0;
    }
    case WM_MOUSELEAVE:
        SetHot(hwnd, *States().Get(hwnd), -1);
        return 0;
    case WM_KEYDOWN: {
        NMLVKEYDOWN info;
        info.wVKey = static_cast<WORD>(wParam);
        // The parent hears of the key before the list acts on it, and may close the window in
        // answer, hence the check that follows.
        SendNotify(hwnd, info.hdr, LVN_KEYDOWN);
        if (!IsWindow(hwnd))
            return 0;
        const auto state = States().Get(hwnd);
        if (wParam == VK_SPACE) {
            ToggleCheck(hwnd, Focused(*state));
            return 0;
        }
        const int target = KeyTarget(hwnd, *state, wParam);
        if (target == -1)
            return 0;
        if (ManySelect(hwnd) && GetKeyState(VK_SHIFT) < 0) {
            // The anchor stays where it is, so repeated keys stretch one range: with anchor 2,
            // Shift and Down twice select rows 2 to 4. Without an anchor the range starts at the
            // focused row.
            ChooseRange(hwnd, state->Valid(state->anchor) ? state->anchor : Focused(*state), target, false);
            return 0;
        }
        ChooseAsUser(hwnd, target);
        // A plain move sets the anchor, from which a following Shift key or click draws its range.
        state->anchor = target;
        return 0;
    }
    case WM_VSCROLL:
    case WM_HSCROLL:
        // Only the bar of the list's own direction counts: WM_HSCROLL when it runs sideways,
        // WM_VSCROLL otherwise.
        if ((message == WM_HSCROLL) == Sideways(hwnd))
            return ScrollMessage(hwnd, *States().Get(hwnd), LOWORD(wParam), static_cast<short>(HIWORD(wParam)));
        return 0;
    case WM_MOUSEWHEEL: {
        // Three steps a notch in the list's direction, back for a positive turn.
        const auto state = States().Get(hwnd);
        // The cast to short keeps the sign: -240 is two notches towards the end, which makes 6
        // rows in report view.
        const int notches = static_cast<short>(HIWORD(wParam)) / 120;
        ScrollTo(hwnd, *state, Position(hwnd, *state) - 3 * notches * LineStep(hwnd, *state));
        return 0;
    }
    case WM_SETFONT: {
        const auto state = States().Get(hwnd);
        // The cached height goes first, and the header is placed only after the default handling
        // and its own WM_SETFONT, so that its height is worked out from a new measurement.
        state->line = 0;
        InvalidateRect(hwnd, nullptr, TRUE);
        const LRESULT result = DefWindowProcW(hwnd, message, wParam, lParam);
        if (state->header != nullptr)
            SendMessageW(state->header, WM_SETFONT, wParam, lParam);
        PlaceHeader(hwnd, *state);
        return result;
    }
    case WM_SIZE: {
        const auto state = States().Get(hwnd);
        PlaceHeader(hwnd, *state);
        // A larger window can leave the position past the last full page, and in icon view another
        // width changes the cells in a line; asking for the present position clamps it and updates
        // the bar.
        ScrollTo(hwnd, *state, Position(hwnd, *state));
        return 0;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS: {
        // The highlight's colours and the focus frame depend on the focus, so the whole list is
        // drawn again.
        InvalidateRect(hwnd, nullptr, TRUE);
        NMHDR header;
        SendNotify(hwnd, header, message == WM_SETFOCUS ? NM_SETFOCUS : NM_KILLFOCUS);
        return 0;
    }
    case WM_GETDLGCODE:
        // In a dialog the arrow keys would otherwise go to moving between the controls and not
        // reach WM_KEYDOWN here.
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    default:
        break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}
