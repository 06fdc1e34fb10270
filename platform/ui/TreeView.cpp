/*
 * Keeps a tree of items for each window, lays the shown ones out as a flat list of rows, and
 * paints, scrolls, hit-tests and selects by row number. Items are linked nodes owned by a map from
 * handle to node; a change marks the rows stale through Changed, and Layout rebuilds them when a
 * row is next needed. Expanding, selecting, deleting and asking for callback texts send
 * notifications to the parent, whose handlers may change the tree. Code that goes on after such a
 * call therefore keeps an item's id and looks the node up again instead of holding its pointer.
 */
#include "platform/ui/TreeView.h"

#include "platform/base/CString.h"
#include "platform/gdi/Brushes.h"
#include "platform/gdi/Drawing.h"
#include "platform/ui/ControlLook.h"
#include "platform/ui/ControlPaint.h"
#include "platform/ui/ControlState.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Focus.h"
#include "platform/ui/PaintScope.h"
#include "platform/ui/WindowDC.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

constexpr LONG kIndent = 19;
// The buffer the tree gives its parent for a text it is about to draw.
constexpr int kTextBuffer = 260;

// Siblings form a doubly linked list whose ends the parent holds in `first` and `last`. A linked
// item's `parent` is never null, since top-level items point at the state's `root`; walks upwards
// stop there.
struct CNode {
    // The handle is this number, not an address, so a stale handle fails a lookup and is never
    // dereferenced.
    uintptr_t id { 0 };
    CNode* parent { nullptr };
    CNode* first { nullptr };
    CNode* last { nullptr };
    CNode* next { nullptr };
    CNode* prev { nullptr };
    CString text;
    bool textCallback { false };
    int image { 0 };
    int selectedImage { 0 };
    // Without a count given, the item has a button when it has children.
    bool childrenGiven { false };
    int children { 0 }; // 0, 1 or I_CHILDRENCALLBACK
    LPARAM data { 0 };
    UINT state { 0 };
    // Its row and level in the last layout, while `stamp` is the tree's.
    int row { -1 };
    int level { 0 };
    // The tree's stamp starts at 1, so a new item with 0 counts as not laid out.
    unsigned stamp { 0 };

    HTREEITEM Handle() const { return reinterpret_cast<HTREEITEM>(id); }
    bool Expanded() const { return (state & TVIS_EXPANDED) != 0; }
};

// The map owns the nodes through pointers, so a CNode keeps its address when the map grows.
// `caret`, `dropHilite` and `rows` only borrow nodes and must let go of one before or as it is
// erased. Top-level items store the address of `root`, so the state must not move once it has
// items.
struct CTreeViewState {
    std::unordered_map<uintptr_t, std::unique_ptr<CNode>> nodes;
    // The top-level items' parent, never an item itself.
    CNode root = [] {
        CNode n;
        n.state = TVIS_EXPANDED;
        return n;
    }();
    CNode* caret { nullptr };
    CNode* dropHilite { nullptr };
    HIMAGELIST normal { nullptr };
    std::vector<CNode*> rows; // the items shown (every parent expanded), in order
    bool rowsDirty { false };
    unsigned stamp { 1 };
    int top { 0 }; // the row at the client area's top
    // WM_SETREDRAW's switch: while false, nothing is invalidated and the scroll bar is left as it
    // is.
    bool redraw { true };
    bool tracking { false }; // a left press waits for its release
    // An id, as the item may be deleted between press and release; 0 when the press was on no icon
    // or label.
    uintptr_t pressed { 0 };
    bool rightTracking { false };
    LONG line { 0 }; // the font's line height, measured once per font
    COLORREF background { static_cast<COLORREF>(-1) }; // -1: the window colour
    COLORREF text { static_cast<COLORREF>(-1) };       // -1: the window text colour

    CNode* Find(HTREEITEM item) { return Find(reinterpret_cast<uintptr_t>(item)); }
    // Null for 0, for a deleted item's handle and for another tree's, so callers can pass in
    // whatever a message carried.
    CNode* Find(uintptr_t id)
    {
        if (id == 0)
            return nullptr;
        const auto it = nodes.find(id);
        return it == nodes.end() ? nullptr : it->second.get();
    }
};

CControlStates<CTreeViewState>& States()
{
    static CControlStates<CTreeViewState> states;
    return states;
}

// Handles are unique in the process, so a handle of another tree, or of
// an item deleted since, is never one of this tree's.
uintptr_t NewItemId()
{
    // The first id is 0x101, which leaves 0 free to mean no item. The counter is atomic because
    // trees may live on different threads.
    static std::atomic<uintptr_t> last { 0x100 };
    return ++last;
}

RECT ClientOf(HWND hwnd)
{
    RECT r {};
    GetClientRect(hwnd, &r);
    return r;
}

void Invalidate(HWND hwnd, const CTreeViewState& s)
{
    if (s.redraw)
        InvalidateRect(hwnd, nullptr, TRUE);
}

SIZE ImageSize(const CTreeViewState& s)
{
    int cx = 0, cy = 0;
    if (s.normal == nullptr || !ImageList_GetIconSize(s.normal, &cx, &cy))
        return SIZE {};
    return SIZE { cx, cy };
}

LONG LineHeight(HWND hwnd, CTreeViewState& s)
{
    // Zero means not measured; WM_SETFONT sets it back to zero.
    if (s.line <= 0)
        s.line = ListBoxItemHeight(hwnd);
    return s.line;
}

// The taller of text and image plus 2: a 16-pixel line with 16-pixel images gives 18. The added 2
// also keeps the height above zero for the divisions in FullRows and HitTest.
LONG RowHeight(HWND hwnd, CTreeViewState& s) { return std::max(LineHeight(hwnd, s), ImageSize(s).cy) + 2; }
// Images widen the step only when they need it: 16 pixels wide gives max(19, 19) = 19, 32 pixels
// wide gives 35.
LONG Indent(const CTreeViewState& s) { return std::max<LONG>(kIndent, ImageSize(s).cx + 3); }

// The roots take a level of their own for their lines and buttons.
bool LinesAtRoot(HWND hwnd)
{
    const DWORD style = StyleOf(hwnd);
    return (style & TVS_LINESATROOT) && (style & (TVS_HASLINES | TVS_HASBUTTONS));
}
bool HasColumn(HWND hwnd, const CNode& n) { return n.level > 0 || LinesAtRoot(hwnd); }
// Where the item's image (or label) starts; its button and line column is
// the indent to the left of it.
LONG ItemLeft(HWND hwnd, const CTreeViewState& s, const CNode& n) { return (n.level + (LinesAtRoot(hwnd) ? 1 : 0)) * Indent(s); }
// For an item at level 1 without lines at the root and an indent of 19, the item starts at 19 and
// its column centre is 19 - 9 = 10.
LONG ColumnCentre(HWND hwnd, const CTreeViewState& s, const CNode& n) { return ItemLeft(hwnd, s, n) - Indent(s) / 2; }

// Strictly below: an item is not below itself, and a null `n` is below nothing, so an empty
// selection can be passed.
bool IsBelow(const CNode* n, const CNode* ancestor)
{
    for (const CNode* p = n != nullptr ? n->parent : nullptr; p != nullptr; p = p->parent)
        if (p == ancestor)
            return true;
    return false;
}

// Whether the children of `parent` are rows: it and every item above it
// expanded.
bool ChildrenShown(const CTreeViewState& s, const CNode* parent)
{
    // `parent` must be the root or a linked item, otherwise the walk never meets the root. For the
    // root itself the loop does not run and the answer is true.
    for (const CNode* p = parent; p != &s.root; p = p->parent)
        if (!p->Expanded())
            return false;
    return true;
}

// Walks the shown items in order without recursion, giving each its row, level and the new stamp.
// With A expanded over B, and C after A, the rows are A (row 0, level 0), B (1, 1) and C (2, 0).
void Layout(CTreeViewState& s)
{
    if (!s.rowsDirty)
        return;
    s.rowsDirty = false;
    // A new stamp makes the row numbers of the previous layout invalid at once, so items now
    // hidden need not be visited to reset them.
    ++s.stamp;
    s.rows.clear();
    int level = 0;
    for (CNode* n = s.root.first; n != nullptr;) {
        n->row = static_cast<int>(s.rows.size());
        n->level = level;
        n->stamp = s.stamp;
        s.rows.push_back(n);
        if (n->Expanded() && n->first != nullptr) {
            n = n->first;
            ++level;
            continue;
        }
        // After a last sibling, climbs until an ancestor has a next one, one level less at each
        // step; leaving the top level ends the walk.
        while (n != nullptr && n->next == nullptr) {
            n = n->parent == &s.root ? nullptr : n->parent;
            --level;
        }
        if (n != nullptr)
            n = n->next;
    }
}

// The item's row, or -1 when a collapsed ancestor hides it. Being a row does not mean being
// scrolled into view.
int RowOf(CTreeViewState& s, const CNode& n)
{
    Layout(s);
    return n.stamp == s.stamp ? n.row : -1;
}

int Count(CTreeViewState& s)
{
    Layout(s);
    return static_cast<int>(s.rows.size());
}

// Whole rows only: a client area 100 high with rows of 18 holds 5. Page makes that at least 1 so
// that paging still moves in a tiny window.
int FullRows(HWND hwnd, CTreeViewState& s) { return static_cast<int>(ClientOf(hwnd).bottom / RowHeight(hwnd, s)); }
int Page(HWND hwnd, CTreeViewState& s) { return std::max(FullRows(hwnd, s), 1); }

// Moves the top row (kept between the first and the last page) and gives
// the window's bar its range, page and place.
void ScrollTo(HWND hwnd, CTreeViewState& s, int top)
{
    const int count = Count(s);
    const int page = Page(hwnd, s);
    // With 20 rows and a page of 5 the top lies in 0..15; when the rows all fit it is 0.
    top = std::clamp(top, 0, std::max(count - page, 0));
    if (top != s.top) {
        s.top = top;
        Invalidate(hwnd, s);
    }
    if (!s.redraw)
        return; // set again when drawing comes back
    SCROLLINFO info;
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    info.nMin = 0;
    // The bar's range includes its end: 20 rows are 0..19, and with a page of 5 the thumb stops at
    // 15, the same limit as the clamp above. An empty tree gets 0..0.
    info.nMax = std::max(count - 1, 0);
    info.nPage = static_cast<UINT>(page);
    info.nPos = top;
    SetScrollInfo(hwnd, SB_VERT, &info, TRUE);
}

// After a change of the items: the rows are laid out again when the
// change touches them.
void Changed(HWND hwnd, CTreeViewState& s, bool rows)
{
    // With drawing off the rows are only marked stale, so a long run of inserts does not lay the
    // tree out each time. With it on, ScrollTo brings the top row back into range after rows have
    // gone.
    if (rows) {
        s.rowsDirty = true;
        if (s.redraw)
            ScrollTo(hwnd, s, s.top);
    }
    Invalidate(hwnd, s);
}

void ScrollIntoView(HWND hwnd, CTreeViewState& s, int row)
{
    // Scrolls no further than needed: with top 0 and a page of 5, row 7 makes the top 3, so rows
    // 3..7 show.
    const int page = Page(hwnd, s);
    if (row < s.top)
        ScrollTo(hwnd, s, row);
    else if (row >= s.top + page)
        ScrollTo(hwnd, s, row - page + 1);
}

// What the parent said an item shows, or the item's own values.
struct CShown {
    CString text;
    int image { 0 };
    int selectedImage { 0 };
    int children { 0 };
};

// A text answered into `buffer` (`size` units) or pointed at by the
// parent, cut to the buffer's size.
CString AnsweredText(LPCWSTR answer, LPWSTR buffer, int size)
{
    // A parent that leaves the pointer null or at the callback mark has given no text.
    if (answer == nullptr || answer == LPSTR_TEXTCALLBACKW || size <= 0)
        return CString();
    int n = 0;
    // Reads at most size - 1 units, so an answer without a terminator is cut and not read past the
    // buffer: 259 for a size of 260.
    while (n < size - 1 && answer[n] != 0)
        ++n;
    if (answer == buffer)
        buffer[n] = 0;
    return CString(answer, n);
}

void CopyCut(const CString& text, LPWSTR to, int size)
{
    if (to == nullptr || size <= 0)
        return;
    // Leaves room for the terminator: "Folder" into 4 units becomes "Fol".
    const int n = std::min(text.GetLength(), size - 1);
    std::copy_n(text.GetString(), n, to);
    to[n] = 0;
}

// Asks the parent (TVN_GETDISPINFOW) for the fields of `wanted` that the
// item leaves to it, into `buffer`. The parent may change the tree
// meanwhile: callers find their items again by handle.
CShown Ask(HWND hwnd, const CNode& n, UINT wanted, LPWSTR buffer, int size)
{
    // Starts from the item's own values, with the child count taken from the links when none was
    // given. Fields the parent is not asked for are returned from here.
    CShown out { n.text, n.image, n.selectedImage, n.childrenGiven ? n.children : (n.first != nullptr ? 1 : 0) };
    UINT ask = 0;
    if ((wanted & TVIF_TEXT) && n.textCallback)
        ask |= TVIF_TEXT;
    if ((wanted & TVIF_IMAGE) && n.image == I_IMAGECALLBACK)
        ask |= TVIF_IMAGE;
    if ((wanted & TVIF_SELECTEDIMAGE) && n.selectedImage == I_IMAGECALLBACK)
        ask |= TVIF_SELECTEDIMAGE;
    if ((wanted & TVIF_CHILDREN) && n.childrenGiven && n.children == I_CHILDRENCALLBACK)
        ask |= TVIF_CHILDREN;
    // Nothing is left to the parent, so no notification goes out and the tree cannot change.
    if (ask == 0)
        return out;
    // Emptied first, so a parent that writes nothing answers with an empty text.
    if (buffer != nullptr && size > 0)
        buffer[0] = 0;
    NMTVDISPINFOW info;
    info.item.mask = ask;
    info.item.hItem = n.Handle();
    info.item.state = n.state;
    info.item.lParam = n.data;
    info.item.pszText = buffer;
    info.item.cchTextMax = size;
    // From here on `n` may be deleted; only `info` and `out` are used below.
    SendNotify(hwnd, info.hdr, TVN_GETDISPINFOW);
    if (ask & TVIF_TEXT)
        out.text = AnsweredText(info.item.pszText, buffer, size);
    if (ask & TVIF_IMAGE)
        out.image = info.item.iImage;
    if (ask & TVIF_SELECTEDIMAGE)
        out.selectedImage = info.item.iSelectedImage;
    if (ask & TVIF_CHILDREN)
        out.children = info.item.cChildren != 0 ? 1 : 0;
    return out;
}

CShown Ask(HWND hwnd, const CNode& n, UINT wanted)
{
    // The local buffer may go once the call returns, since the answer is held in a CString of its
    // own.
    WCHAR buffer[kTextBuffer] {};
    return Ask(hwnd, n, wanted, buffer, kTextBuffer);
}

bool HasChildren(HWND hwnd, const CNode& n)
{
    if (!n.childrenGiven)
        return n.first != nullptr;
    // This asks the parent, so a caller that needs the item afterwards has to find it again.
    if (n.children == I_CHILDRENCALLBACK)
        return Ask(hwnd, n, TVIF_CHILDREN).children != 0;
    return n.children != 0;
}

LONG TextWidth(HWND hwnd, HDC dc, const CString& text)
{
    SIZE size {};
    // A given `dc` must have the tree's font selected already. Without one, the window's own is
    // borrowed and the font selected here; the old object goes back before the release.
    if (dc != nullptr) {
        GetTextExtentPoint32W(dc, text.GetString(), text.GetLength(), &size);
        return size.cx;
    }
    const HDC own = GetDC(hwnd);
    const HGDIOBJ old = SelectObject(own, WindowFont(hwnd));
    GetTextExtentPoint32W(own, text.GetString(), text.GetLength(), &size);
    SelectObject(own, old);
    ReleaseDC(hwnd, own);
    return size.cx;
}

RECT RowRect(HWND hwnd, CTreeViewState& s, int row)
{
    const LONG h = RowHeight(hwnd, s);
    // Relative to the top row: with top 5 and rows of 18, row 7 starts at 36. Rows scrolled off
    // above get negative positions.
    const LONG y = (row - s.top) * h;
    return RECT { 0, y, ClientOf(hwnd).right, y + h };
}

RECT IconRect(HWND hwnd, CTreeViewState& s, const CNode& n, const RECT& row)
{
    // Without an image list the size is zero, so the rectangle is empty but still marks where the
    // label begins.
    const LONG x = ItemLeft(hwnd, s, n);
    const SIZE image = ImageSize(s);
    const LONG y = row.top + (row.bottom - row.top - image.cy) / 2;
    return RECT { x, y, x + image.cx, y + image.cy };
}

// The label: the text and 2 pixels either side, the row's height.
RECT LabelRect(HWND hwnd, CTreeViewState& s, const CNode& n, const RECT& row, LONG textWidth)
{
    // With an icon ending at 35 and a text 40 wide, the label runs from 36 to 80: one pixel of
    // gap, then the text with 2 pixels on both sides.
    const RECT icon = IconRect(hwnd, s, n, row);
    const LONG left = icon.right + (s.normal != nullptr ? 1 : 0);
    return RECT { left, row.top, left + textWidth + 4, row.bottom };
}

TVITEMW ItemInfo(const CNode* n)
{
    TVITEMW item;
    if (n != nullptr) {
        item.mask = TVIF_HANDLE | TVIF_STATE | TVIF_PARAM;
        item.hItem = n->Handle();
        item.state = n->state;
        item.stateMask = ~UINT { 0 };
        item.lParam = n->data;
    }
    return item;
}

// Returns the parent's answer, which matters for the notifications that can be refused. Either
// item may be null. Their values are copied before sending, so the handler may delete them.
LRESULT NotifyTree(HWND hwnd, UINT code, UINT action, const CNode* old, const CNode* now)
{
    NMTREEVIEWW info;
    info.action = action;
    info.itemOld = ItemInfo(old);
    info.itemNew = ItemInfo(now);
    return SendNotify(hwnd, info.hdr, code);
}

// Declared early because the functions call in a circle: Expand may call Select, Select calls
// MakeVisible, and MakeVisible calls Expand.
bool Expand(HWND hwnd, CTreeViewState& s, CNode* n, UINT code, bool byUser);

// Expands what hides the item and scrolls it into the client area.
struct CMadeVisible {
    bool expanded { false };
    bool scrolled { false };
};
CMadeVisible MakeVisible(HWND hwnd, CTreeViewState& s, uintptr_t id)
{
    CMadeVisible done;
    CNode* n = s.Find(id);
    if (n == nullptr)
        return done;
    // The collapsed ancestors are gathered from the inside out and opened in reverse, the
    // outermost first. They are kept as ids because expanding notifies the parent, which may
    // delete some of them.
    std::vector<uintptr_t> closed;
    for (CNode* p = n->parent; p != &s.root; p = p->parent)
        if (!p->Expanded())
            closed.push_back(p->id);
    for (auto it = closed.rbegin(); it != closed.rend(); ++it)
        if (CNode* p = s.Find(*it)) {
            Expand(hwnd, s, p, TVE_EXPAND, false);
            done.expanded = true;
        }
    n = s.Find(id);
    // The item is gone, or still hidden because the parent refused to have an ancestor expanded.
    if (n == nullptr || RowOf(s, *n) < 0)
        return done;
    const int before = s.top;
    ScrollIntoView(hwnd, s, RowOf(s, *n));
    done.scrolled = s.top != before;
    return done;
}

// Moves the selection with TVN_SELCHANGINGW and TVN_SELCHANGEDW; a
// non-zero answer to the first keeps it, unless `forced` (the selected
// item is going).
bool Select(HWND hwnd, CTreeViewState& s, CNode* target, UINT action, bool forced = false)
{
    // Selecting the selected item sends no notifications, but still brings it into view.
    if (s.caret == target) {
        if (target != nullptr)
            MakeVisible(hwnd, s, target->id);
        return true;
    }
    // Both are kept as ids, since the item losing the selection as well as the one gaining it may
    // be deleted by the handlers.
    const uintptr_t oldId = s.caret != nullptr ? s.caret->id : 0;
    const uintptr_t newId = target != nullptr ? target->id : 0;
    if (NotifyTree(hwnd, TVN_SELCHANGINGW, action, s.caret, target) != 0 && !forced)
        return false;
    // With a new id of 0 this is null, which clears the selection; null for any other id means the
    // item has gone.
    target = s.Find(newId);
    if (newId != 0 && target == nullptr)
        return false; // deleted meanwhile
    // Uses the current selection, not the one from the start, as the handler may have changed it.
    if (s.caret != nullptr)
        s.caret->state &= ~TVIS_SELECTED;
    s.caret = target;
    if (target != nullptr) {
        target->state |= TVIS_SELECTED;
        MakeVisible(hwnd, s, newId);
    }
    Invalidate(hwnd, s);
    // Found again, because MakeVisible may have notified the parent in between. An item deleted by
    // now is passed as null.
    NotifyTree(hwnd, TVN_SELCHANGEDW, action, s.Find(oldId), s.Find(newId));
    return true;
}

// TVE_EXPAND, TVE_COLLAPSE or TVE_TOGGLE. The user's expansions always
// notify; a program's only until the item was first expanded, as on
// Windows.
bool Expand(HWND hwnd, CTreeViewState& s, CNode* n, UINT code, bool byUser)
{
    if ((code & TVE_TOGGLE) == 0 || n == nullptr)
        return false;
    const bool now = n->Expanded();
    // TVE_TOGGLE is both direction bits together, so it is tested first and reverses the present
    // state; otherwise the expand bit decides.
    const bool want = (code & TVE_TOGGLE) == TVE_TOGGLE ? !now : (code & TVE_EXPAND) != 0;
    const uintptr_t id = n->id;
    // Children may be claimed by a given count or by the parent's answer before any are inserted.
    // That lets a parent fill the item in when it gets TVN_ITEMEXPANDINGW.
    if (want && !HasChildren(hwnd, *n))
        return false;
    n = s.Find(id);
    if (n == nullptr)
        return false;
    // Already as wanted: counts as success and notifies nobody.
    if (want == now)
        return true;
    const bool notify = byUser || !(n->state & TVIS_EXPANDEDONCE);
    const UINT action = want ? TVE_EXPAND : TVE_COLLAPSE;
    if (notify && NotifyTree(hwnd, TVN_ITEMEXPANDINGW, action, nullptr, n) != 0)
        return false;
    // The handler for the notification above may have deleted the item.
    n = s.Find(id);
    if (n == nullptr)
        return false;
    if (want)
        n->state |= TVIS_EXPANDED | TVIS_EXPANDEDONCE;
    else
        n->state &= ~TVIS_EXPANDED;
    // Under a collapsed ancestor only the state bit changes, and the rows stay valid.
    Changed(hwnd, s, ChildrenShown(s, n->parent));
    // A selection the collapse hides moves up to the collapsed item.
    if (!want && IsBelow(s.caret, n))
        Select(hwnd, s, n, byUser ? TVC_BYMOUSE : TVC_UNKNOWN);
    if (notify)
        if (const CNode* still = s.Find(id))
            NotifyTree(hwnd, TVN_ITEMEXPANDEDW, action, nullptr, still);
    return true;
}

// The item and everything below it, the item first.
std::vector<uintptr_t> Subtree(CTreeViewState& s, CNode* top)
{
    std::vector<uintptr_t> ids;
    std::vector<CNode*> stack;
    // The root is not an item, so its children are the starting points instead. Children are
    // pushed from last to first so that they come off the stack in order: for A and B, first A,
    // then everything below A, then B. Ids are returned because callers notify the parent while
    // they go through them.
    if (top == &s.root) {
        for (CNode* c = s.root.last; c != nullptr; c = c->prev)
            stack.push_back(c);
    } else {
        stack.push_back(top);
    }
    while (!stack.empty()) {
        CNode* n = stack.back();
        stack.pop_back();
        ids.push_back(n->id);
        for (CNode* c = n->last; c != nullptr; c = c->prev)
            stack.push_back(c);
    }
    return ids;
}

void ExpandAll(HWND hwnd, CTreeViewState& s, CNode* top)
{
    // The list is made before anything expands, so items the parent inserts during an expansion
    // are not expanded in turn. An item without children is turned down by Expand.
    for (const uintptr_t id : Subtree(s, top))
        if (CNode* n = s.Find(id); n != nullptr && !n->Expanded())
            Expand(hwnd, s, n, TVE_EXPAND, true);
}

// The item keeps its own children and stays in the map; the caller erases them. A missing
// neighbour means the item was at that end of the list, so the parent's `first` or `last` is moved
// instead.
void Unlink(CNode* n)
{
    CNode* parent = n->parent;
    (n->prev != nullptr ? n->prev->next : parent->first) = n->next;
    (n->next != nullptr ? n->next->prev : parent->last) = n->prev;
    n->parent = n->next = n->prev = nullptr;
}

// Deletes the item and its children (`top` the root: every item). The
// selection leaves first, as on Windows: to the next sibling, else the
// parent, else (a last root) the previous sibling; then TVN_DELETEITEMW goes once
// for each item, the tree still whole, so a parent that owns item records
// frees each and may look at the tree meanwhile. Items the parent deletes
// or adds in its handlers are taken into account.
void DeleteItems(HWND hwnd, CTreeViewState& s, CNode* top, bool quiet)
{
    // Zero stands for the root, which is not in the map; `current` below turns it back into a
    // pointer after each round of handlers.
    const uintptr_t topId = top == &s.root ? 0 : top->id;
    if (!quiet && s.caret != nullptr && (top == &s.root || s.caret == top || IsBelow(s.caret, top))) {
        CNode* to = nullptr;
        if (top != &s.root)
            to = top->next != nullptr ? top->next : top->parent != &s.root ? top->parent : top->prev;
        Select(hwnd, s, to, TVC_UNKNOWN, true);
    }
    const auto current = [&]() -> CNode* { return topId == 0 ? &s.root : s.Find(topId); };
    std::unordered_set<uintptr_t> told;
    // Goes through the subtree again until a pass finds nobody new. If a handler adds X during the
    // first pass, the second tells of X and the third ends the loop; `told` keeps an item from
    // being announced twice.
    for (bool more = true; more;) {
        more = false;
        CNode* now = current();
        if (now == nullptr)
            return; // the parent deleted it in a handler
        for (const uintptr_t id : Subtree(s, now)) {
            const CNode* n = s.Find(id);
            if (n == nullptr || !told.insert(id).second)
                continue;
            NMTREEVIEWW info;
            info.itemOld.mask = TVIF_HANDLE | TVIF_PARAM;
            info.itemOld.hItem = n->Handle();
            info.itemOld.lParam = n->data;
            SendNotify(hwnd, info.hdr, TVN_DELETEITEMW);
            more = true;
        }
    }
    CNode* now = current();
    if (now == nullptr)
        return;
    // The subtree and whether it is shown are worked out before Unlink, which clears the item's
    // parent link. No notification is sent from here to the end, so the list stays true.
    const std::vector<uintptr_t> doomed = Subtree(s, now);
    const bool rows = now == &s.root || ChildrenShown(s, now->parent);
    if (now == &s.root)
        s.root.first = s.root.last = nullptr;
    else
        Unlink(now);
    for (const uintptr_t id : doomed) {
        const auto it = s.nodes.find(id);
        if (it == s.nodes.end())
            continue;
        // Borrowed pointers are cleared before the erase that frees the node.
        if (s.caret == it->second.get())
            s.caret = nullptr; // the parent kept the selection from moving off
        if (s.dropHilite == it->second.get())
            s.dropHilite = nullptr;
        s.nodes.erase(it);
    }
    Changed(hwnd, s, rows);
}

void SetFields(CNode& n, const TVITEMW& from)
{
    if (from.mask & TVIF_TEXT) {
        // An item whose text is left to the parent stores an empty one; the flag decides which is
        // used.
        n.textCallback = from.pszText == LPSTR_TEXTCALLBACKW;
        n.text = n.textCallback || from.pszText == nullptr ? CString() : CString(from.pszText);
    }
    if (from.mask & TVIF_IMAGE)
        n.image = from.iImage;
    if (from.mask & TVIF_SELECTEDIMAGE)
        n.selectedImage = from.iSelectedImage;
    if (from.mask & TVIF_CHILDREN) {
        n.childrenGiven = true;
        // Counts are reduced to 0 or 1; only the callback mark is kept as it is.
        n.children = from.cChildren == I_CHILDRENCALLBACK ? I_CHILDRENCALLBACK : (from.cChildren != 0 ? 1 : 0);
    }
    if (from.mask & TVIF_PARAM)
        n.data = from.lParam;
    if (from.mask & TVIF_STATE) {
        // The selection moves only through TVM_SELECTITEM and the user.
        const UINT settable = from.stateMask & ~TVIS_SELECTED;
        // Bits outside the mask keep their value: state 0x22 with settable 0x20 and a new state of
        // 0 becomes 0x02.
        n.state = (n.state & ~settable) | (from.state & settable);
    }
}

HTREEITEM Insert(HWND hwnd, CTreeViewState& s, const TVINSERTSTRUCTW& in)
{
    // A null parent means the top level, like TVI_ROOT; an unknown handle fails the insert.
    CNode* parent = in.hParent == nullptr || in.hParent == TVI_ROOT ? &s.root : s.Find(in.hParent);
    if (parent == nullptr)
        return nullptr;
    CNode* after = nullptr; // null: first
    if (in.hInsertAfter == nullptr || in.hInsertAfter == TVI_LAST)
        after = parent->last;
    else if (in.hInsertAfter != TVI_FIRST) {
        // The item to insert after must be a child of the same parent, or the links would join two
        // different lists.
        after = s.Find(in.hInsertAfter);
        if (after == nullptr || after->parent != parent)
            return nullptr;
    }
    auto node = std::make_unique<CNode>();
    node->id = NewItemId();
    SetFields(*node, in.item);
    CNode* n = node.get();
    n->parent = parent;
    n->prev = after;
    // The following item must be read before the neighbours are relinked. Inserting N between A
    // and B sets N's links to A and B, then B's `prev` and A's `next` to N; at either end the
    // parent's `last` or `first` takes the neighbour's place.
    n->next = after != nullptr ? after->next : parent->first;
    (n->next != nullptr ? n->next->prev : parent->last) = n;
    (after != nullptr ? after->next : parent->first) = n;
    // `n` stays valid after the move, as only the ownership passes to the map.
    s.nodes.emplace(n->id, std::move(node));
    Changed(hwnd, s, ChildrenShown(s, parent));
    return n->Handle();
}

BOOL GetItem(HWND hwnd, CTreeViewState& s, TVITEMW& to)
{
    CNode* n = s.Find(to.hItem);
    if (n == nullptr)
        return FALSE;
    const uintptr_t id = n->id;
    // Without a usable buffer the text bit is dropped, so the parent is not asked for a text that
    // could not be returned.
    const bool textWanted = (to.mask & TVIF_TEXT) && to.pszText != nullptr && to.cchTextMax > 0;
    // Left to the parent: asked with the caller's own buffer.
    const CShown shown = Ask(hwnd, *n, to.mask & (textWanted ? ~0U : ~TVIF_TEXT), to.pszText, textWanted ? to.cchTextMax : 0);
    n = s.Find(id);
    if (n == nullptr)
        return FALSE;
    // Needed even when the parent was asked with this buffer, as it may have answered with a
    // pointer to a text elsewhere.
    if (textWanted)
        CopyCut(shown.text, to.pszText, to.cchTextMax);
    if (to.mask & TVIF_IMAGE)
        to.iImage = shown.image;
    if (to.mask & TVIF_SELECTEDIMAGE)
        to.iSelectedImage = shown.selectedImage;
    if (to.mask & TVIF_CHILDREN)
        to.cChildren = shown.children;
    if (to.mask & TVIF_PARAM)
        to.lParam = n->data;
    if (to.mask & TVIF_STATE)
        to.state = n->state & to.stateMask;
    return TRUE;
}

HTREEITEM NextItem(CTreeViewState& s, UINT code, LPARAM lParam)
{
    const auto item = reinterpret_cast<HTREEITEM>(lParam);
    CNode* from = s.Find(item);
    const auto handle = [](const CNode* n) { return n != nullptr ? n->Handle() : nullptr; };
    // The handle of a row, or null past either end; Count lays the rows out first, so the index is
    // valid.
    const auto row = [&](int r) { return r >= 0 && r < Count(s) ? s.rows[static_cast<size_t>(r)]->Handle() : nullptr; };
    switch (code) {
    case TVGN_ROOT: return handle(s.root.first);
    case TVGN_CHILD: return item == nullptr || item == TVI_ROOT ? handle(s.root.first) : from != nullptr ? handle(from->first) : nullptr;
    case TVGN_NEXT: return from != nullptr ? handle(from->next) : nullptr;
    case TVGN_PREVIOUS: return from != nullptr ? handle(from->prev) : nullptr;
    case TVGN_PARENT: return from != nullptr && from->parent != &s.root ? handle(from->parent) : nullptr;
    case TVGN_CARET: return handle(s.caret);
    case TVGN_DROPHILITE: return handle(s.dropHilite);
    case TVGN_FIRSTVISIBLE: return row(s.top);
    // The last row of the whole tree, not the last one in the client area. The visible codes below
    // likewise step through rows whether or not they are scrolled into view.
    case TVGN_LASTVISIBLE: return row(Count(s) - 1);
    case TVGN_NEXTVISIBLE:
    case TVGN_PREVIOUSVISIBLE: {
        const int at = from != nullptr ? RowOf(s, *from) : -1;
        if (at < 0)
            return nullptr;
        return row(code == TVGN_NEXTVISIBLE ? at + 1 : at - 1);
    }
    default: return nullptr;
    }
}

HTREEITEM HitTest(HWND hwnd, CTreeViewState& s, POINT pt, UINT& flags)
{
    const RECT client = ClientOf(hwnd);
    // Outside the client area the flags combine: a point at (-1, -1) is both to the left and
    // above, and no item is returned.
    flags = 0;
    if (pt.x < 0)
        flags |= TVHT_TOLEFT;
    else if (pt.x >= client.right)
        flags |= TVHT_TORIGHT;
    if (pt.y < 0)
        flags |= TVHT_ABOVE;
    else if (pt.y >= client.bottom)
        flags |= TVHT_BELOW;
    if (flags != 0)
        return nullptr;
    // With top 5 and rows of 18, y = 40 falls in row 5 + 2 = 7.
    const int row = s.top + static_cast<int>(pt.y / RowHeight(hwnd, s));
    if (row >= Count(s)) {
        flags = TVHT_NOWHERE;
        return nullptr;
    }
    CNode* n = s.rows[static_cast<size_t>(row)];
    const uintptr_t id = n->id;
    const LONG left = ItemLeft(hwnd, s, *n);
    if (pt.x < left) {
        // HasChildren comes last because it may ask the parent; the cheaper tests rule out most
        // points first.
        const bool button = pt.x >= left - Indent(s) && HasColumn(hwnd, *n) && (StyleOf(hwnd) & TVS_HASBUTTONS)
            && HasChildren(hwnd, *n);
        flags = button ? TVHT_ONITEMBUTTON : TVHT_ONITEMINDENT;
    } else if (pt.x < left + ImageSize(s).cx) {
        flags = TVHT_ONITEMICON;
    } else {
        // The text is needed only to tell the label from the space to its right.
        const CString text = Ask(hwnd, *n, TVIF_TEXT).text;
        n = s.Find(id);
        if (n == nullptr) {
            flags = TVHT_NOWHERE;
            return nullptr;
        }
        const RECT label = LabelRect(hwnd, s, *n, RowRect(hwnd, s, row), TextWidth(hwnd, nullptr, text));
        flags = pt.x < label.right ? TVHT_ONITEMLABEL : TVHT_ONITEMRIGHT;
    }
    // The button test may have asked the parent too, so the item is checked once more before its
    // handle is returned.
    if (s.Find(id) == nullptr) {
        flags = TVHT_NOWHERE;
        return nullptr;
    }
    return reinterpret_cast<HTREEITEM>(id);
}

BOOL GetItemRect(HWND hwnd, CTreeViewState& s, RECT& r, bool textOnly)
{
    HTREEITEM item = nullptr;
    std::memcpy(&item, &r, sizeof item); // the caller puts the item where the rectangle goes
    CNode* n = s.Find(item);
    // A hidden item has no rectangle. One that is merely scrolled out of view has one outside the
    // client area and still succeeds.
    if (n == nullptr || RowOf(s, *n) < 0)
        return FALSE;
    const RECT row = RowRect(hwnd, s, RowOf(s, *n));
    if (!textOnly) {
        r = row;
        return TRUE;
    }
    const uintptr_t id = n->id;
    const CString text = Ask(hwnd, *n, TVIF_TEXT).text;
    n = s.Find(id);
    if (n == nullptr)
        return FALSE;
    r = LabelRect(hwnd, s, *n, row, TextWidth(hwnd, nullptr, text));
    return TRUE;
}

// Dotted lines in the grey text colour: a pixel is on where its x and its
// y in the whole tree add up to an even number, so dots line up across
// rows and scrolling.
void DrawLines(HWND hwnd, HDC dc, CTreeViewState& s, const CNode& n, const RECT& row)
{
    const COLORREF colour = GetSysColor(COLOR_GRAYTEXT);
    // The height scrolled off above. Scrolling one row of 17 moves a pixel up by 17 and raises the
    // shift by 17, so the sum in `dot`, and with it the pattern, stays the same.
    const LONG shift = s.top * (row.bottom - row.top);
    const LONG mid = row.top + (row.bottom - row.top) / 2;
    const auto dot = [&](LONG x, LONG y) {
        if (((x + y + shift) & 1) == 0)
            SetPixel(dc, x, y, colour);
    };
    const auto vertical = [&](LONG x, LONG from, LONG to) {
        for (LONG y = from; y < to; ++y)
            dot(x, y);
    };
    if (HasColumn(hwnd, n)) {
        const LONG x = ColumnCentre(hwnd, s, n);
        const bool firstRoot = n.parent == &s.root && n.prev == nullptr;
        // The first top-level item has nothing above it, so its line starts at the middle; an item
        // without a next sibling ends its line there.
        vertical(x, firstRoot ? mid : row.top, n.next != nullptr ? row.bottom : mid + 1);
        for (LONG along = x; along < ItemLeft(hwnd, s, n); ++along)
            dot(along, mid);
    }
    // The lines of the levels above, down to their next siblings.
    LONG level = n.level;
    for (const CNode* a = n.parent; a != &s.root; a = a->parent) {
        --level;
        // An ancestor's line passes through this row only when it has a sibling further down.
        // Ancestors at level 0 have no column unless lines are drawn at the root.
        if (a->next != nullptr && (level > 0 || LinesAtRoot(hwnd)))
            vertical((level + (LinesAtRoot(hwnd) ? 1 : 0)) * Indent(s) - Indent(s) / 2, row.top, row.bottom);
    }
}

// The plus or minus box, 9 pixels, framed in the shadow colour.
void DrawButton(HDC dc, LONG x, LONG y, bool expanded)
{
    // Right and bottom edges are exclusive, so x - 4 to x + 5 is 9 pixels with the centre at x.
    // The bars inside are 5 long and 1 thick.
    const RECT box { x - 4, y - 4, x + 5, y + 5 };
    FillRect(dc, &box, GetSysColorBrush(COLOR_WINDOW));
    FrameRect(dc, &box, GetSysColorBrush(COLOR_BTNSHADOW));
    const RECT across { x - 2, y, x + 3, y + 1 };
    FillRect(dc, &across, GetSysColorBrush(COLOR_WINDOWTEXT));
    if (!expanded) {
        const RECT down { x, y - 2, x + 1, y + 3 };
        FillRect(dc, &down, GetSysColorBrush(COLOR_WINDOWTEXT));
    }
}

void DrawRow(HWND hwnd, HDC dc, CTreeViewState& s, uintptr_t id, int rowIndex, bool focused)
{
    CNode* n = s.Find(id);
    if (n == nullptr)
        return;
    const DWORD style = StyleOf(hwnd);
    const bool selected = n == s.caret;
    const bool buttons = (style & TVS_HASBUTTONS) && HasColumn(hwnd, *n);
    // Asks only for what this row will draw: the selected image for the selected item, the plain
    // one otherwise, and the children only when a button could show.
    const CShown shown = Ask(hwnd, *n, TVIF_TEXT | (selected ? TVIF_SELECTEDIMAGE : TVIF_IMAGE) | (buttons ? TVIF_CHILDREN : 0));
    n = s.Find(id);
    if (n == nullptr || RowOf(s, *n) != rowIndex)
        return; // the parent changed the tree: it is drawn again
    const RECT row = RowRect(hwnd, s, rowIndex);
    if (style & TVS_HASLINES)
        DrawLines(hwnd, dc, s, *n, row);
    if (buttons && shown.children != 0)
        DrawButton(dc, ColumnCentre(hwnd, s, *n), row.top + (row.bottom - row.top) / 2, n->Expanded());
    const int image = selected ? shown.selectedImage : shown.image;
    // A negative image number draws nothing, but the label still leaves room for the icon.
    if (s.normal != nullptr && image >= 0) {
        const RECT icon = IconRect(hwnd, s, *n, row);
        ImageList_Draw(s.normal, image, dc, icon.left, icon.top, ILD_NORMAL);
    }
    // The selection: the highlight with the focus (or as a drop target),
    // the button face without it when it is always to show.
    const bool lit = n == s.dropHilite || (selected && focused);
    const bool marked = lit || (selected && (style & TVS_SHOWSELALWAYS));
    // Measured with the painter's own context, which must have the tree's font selected.
    const RECT label = LabelRect(hwnd, s, *n, row, TextWidth(hwnd, dc, shown.text));
    // The selection's colours follow the control's look (a skinned window's).
    const CControlLook look = ControlLookOf(hwnd);
    if (marked) {
        const HBRUSH brush = CreateSolidBrush(lit ? look.highlight : look.face);
        FillRect(dc, &label, brush);
        DeleteObject(brush);
    }
    const COLORREF plain = s.text != static_cast<COLORREF>(-1) ? s.text : GetSysColor(COLOR_WINDOWTEXT);
    // The first match wins: highlight text, grey for a disabled window, the look's text on a
    // face-coloured selection, then the tree's own or the system's text colour.
    SetTextColor(dc, lit ? look.highlightText : !IsWindowEnabled(hwnd) ? GetSysColor(COLOR_GRAYTEXT)
            : marked ? look.faceText : plain);
    // Takes off the 2 pixels LabelRect added on both sides.
    RECT text { label.left + 2, label.top, label.right - 2, label.bottom };
    DrawTextW(dc, shown.text.GetString(), shown.text.GetLength(), &text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    if (selected && focused)
        DrawFocusRect(dc, &label);
}

void Paint(HWND hwnd, CTreeViewState& s)
{
    CPaintScope painter(hwnd);
    const HDC dc = painter.Dc();
    const RECT client = painter.Client();
    if (s.background != static_cast<COLORREF>(-1)) {
        const HBRUSH brush = CreateSolidBrush(s.background);
        FillRect(dc, &client, brush);
        DeleteObject(brush);
    } else {
        FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOW));
    }
    const int count = Count(s);
    // One more than the whole rows, for a row cut off at the bottom: a height of 100 with rows of
    // 18 draws rows 0 to 5 from the top.
    const int last = std::min(count, s.top + FullRows(hwnd, s) + 1);
    // By handle: the parent's answers may change the tree while it draws.
    std::vector<uintptr_t> shown;
    for (int r = s.top; r < last; ++r)
        shown.push_back(s.rows[static_cast<size_t>(r)]->id);
    const bool focused = GetFocus() == hwnd;
    for (size_t i = 0; i < shown.size(); ++i)
        DrawRow(hwnd, dc, s, shown[i], s.top + static_cast<int>(i), focused);
}

void SelectRow(HWND hwnd, CTreeViewState& s, int row)
{
    const int count = Count(s);
    // Out-of-range rows are clamped, so callers may pass row - 1 or row + page freely. At the
    // first row, VK_UP selects the same item again.
    if (count > 0)
        Select(hwnd, s, s.rows[static_cast<size_t>(std::clamp(row, 0, count - 1))], TVC_BYKEYBOARD);
}

void KeyDown(HWND hwnd, CTreeViewState& s, WPARAM key)
{
    if (Count(s) == 0)
        return;
    CNode* caret = s.caret;
    const int row = caret != nullptr ? RowOf(s, *caret) : -1;
    const bool moves = key == VK_UP || key == VK_DOWN || key == VK_HOME || key == VK_END || key == VK_PRIOR
        || key == VK_NEXT || key == VK_LEFT || key == VK_RIGHT || key == VK_BACK;
    if (row < 0) {
        // Nothing selected (or hidden): the keys start at the top row.
        if (moves)
            SelectRow(hwnd, s, s.top);
        return;
    }
    // A page key keeps one row in common: a page of 5 moves by 4. At least 1, so the key still
    // moves in a tiny window.
    const int page = std::max(Page(hwnd, s) - 1, 1);
    switch (key) {
    case VK_UP: SelectRow(hwnd, s, row - 1); break;
    case VK_DOWN: SelectRow(hwnd, s, row + 1); break;
    case VK_HOME: SelectRow(hwnd, s, 0); break;
    case VK_END: SelectRow(hwnd, s, Count(s) - 1); break;
    case VK_PRIOR: SelectRow(hwnd, s, row - page); break;
    case VK_NEXT: SelectRow(hwnd, s, row + page); break;
    case VK_LEFT:
        // Collapses an open item first; on a closed one, or one without children, the key goes to
        // the parent instead.
        if (caret->Expanded() && HasChildren(hwnd, *caret))
            Expand(hwnd, s, caret, TVE_COLLAPSE, true);
        else if (caret->parent != &s.root)
            Select(hwnd, s, caret->parent, TVC_BYKEYBOARD);
        break;
    case VK_RIGHT:
        if (!HasChildren(hwnd, *caret))
            break;
        // The first press expands, the next goes to the first child. An item can claim children
        // and have none yet, hence the null test.
        if (!caret->Expanded())
            Expand(hwnd, s, caret, TVE_EXPAND, true);
        else if (caret->first != nullptr)
            Select(hwnd, s, caret->first, TVC_BYKEYBOARD);
        break;
    case VK_BACK:
        if (caret->parent != &s.root)
            Select(hwnd, s, caret->parent, TVC_BYKEYBOARD);
        break;
    default: break;
    }
}

LRESULT ScrollMessage(HWND hwnd, CTreeViewState& s, WORD code, int thumb)
{
    const int page = Page(hwnd, s);
    int to = s.top;
    switch (code) {
    case SB_LINEUP: to -= 1; break;
    case SB_LINEDOWN: to += 1; break;
    case SB_PAGEUP: to -= page; break;
    case SB_PAGEDOWN: to += page; break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: to = thumb; break;
    case SB_TOP: to = 0; break;
    // One past the last possible top; ScrollTo clamps it to the last page, as it does the other
    // results here.
    case SB_BOTTOM: to = Count(s); break;
    default: break;
    }
    ScrollTo(hwnd, s, to);
    return 0;
}

} // namespace

BOOL TreeView_GetItemRect(HWND tree, HTREEITEM item, RECT* rect, BOOL textOnly)
{
    if (rect == nullptr)
        return FALSE;
    // TVM_GETITEMRECT takes the item's handle in the memory where it then writes the rectangle, so
    // one pointer serves for both.
    std::memcpy(static_cast<void*>(rect), &item, sizeof item);
    return static_cast<BOOL>(SendMessageW(tree, TVM_GETITEMRECT, textOnly ? TRUE : FALSE, reinterpret_cast<LPARAM>(rect)));
}

LRESULT TreeViewWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        // Gives the scroll bar the range of a tree that is still empty.
        ScrollTo(hwnd, *States().Get(hwnd), 0);
        break;
    case WM_PAINT:
        Paint(hwnd, *States().Get(hwnd));
        return 0;
    case WM_ERASEBKGND:
        return 1; // the painting fills the whole client area
    case WM_DESTROY: {
        const auto s = States().Get(hwnd);
        // A tree that goes tells only of its deleted items.
        s->caret = nullptr;
        // Keeps the deletion below from scrolling or invalidating a window that is going away. The
        // state itself stays until WM_NCDESTROY, as the delete notifications still need it.
        s->redraw = false;
        DeleteItems(hwnd, *s, &s->root, true);
        break;
    }
    case WM_NCDESTROY:
        States().Drop(hwnd);
        break;
    case TVM_INSERTITEMW: {
        const auto* in = reinterpret_cast<const TVINSERTSTRUCTW*>(lParam);
        return in != nullptr ? reinterpret_cast<LRESULT>(Insert(hwnd, *States().Get(hwnd), *in)) : 0;
    }
    case TVM_DELETEITEM: {
        const auto s = States().Get(hwnd);
        const auto item = reinterpret_cast<HTREEITEM>(lParam);
        CNode* n = item == nullptr || item == TVI_ROOT ? &s->root : s->Find(item);
        if (n == nullptr)
            return FALSE;
        DeleteItems(hwnd, *s, n, false);
        return TRUE;
    }
    case TVM_GETITEMW: {
        auto* to = reinterpret_cast<TVITEMW*>(lParam);
        return to != nullptr ? GetItem(hwnd, *States().Get(hwnd), *to) : FALSE;
    }
    case TVM_SETITEMW: {
        const auto* from = reinterpret_cast<const TVITEMW*>(lParam);
        const auto s = States().Get(hwnd);
        CNode* n = from != nullptr ? s->Find(from->hItem) : nullptr;
        if (n == nullptr)
            return FALSE;
        // Setting TVIS_EXPANDED this way sends no expand notifications, but it adds or removes
        // rows, so the layout has to follow when the item is itself shown.
        const bool wasExpanded = n->Expanded();
        SetFields(*n, *from);
        Changed(hwnd, *s, n->Expanded() != wasExpanded && ChildrenShown(*s, n->parent));
        return TRUE;
    }
    case TVM_GETCOUNT:
        return static_cast<LRESULT>(States().Get(hwnd)->nodes.size());
    case TVM_GETVISIBLECOUNT: {
        const auto s = States().Get(hwnd);
        // How many rows fit in the client area, however many items there are.
        return FullRows(hwnd, *s);
    }
    case TVM_GETNEXTITEM:
        return reinterpret_cast<LRESULT>(NextItem(*States().Get(hwnd), static_cast<UINT>(wParam), lParam));
    case TVM_SELECTITEM: {
        const auto s = States().Get(hwnd);
        CNode* n = s->Find(reinterpret_cast<HTREEITEM>(lParam));
        // Zero is a valid argument meaning no item; a handle that is not found is an error.
        if (lParam != 0 && n == nullptr)
            return FALSE;
        // The code is in the low byte; flag bits above it are ignored.
        switch (static_cast<UINT>(wParam) & 0xFF) {
        case TVGN_CARET: return Select(hwnd, *s, n, TVC_UNKNOWN) ? TRUE : FALSE;
        case TVGN_DROPHILITE:
            s->dropHilite = n;
            Invalidate(hwnd, *s);
            return TRUE;
        case TVGN_FIRSTVISIBLE:
            if (n == nullptr)
                return FALSE;
            MakeVisible(hwnd, *s, n->id);
            // Looked up again since expanding may have notified the parent. Near the end the item
            // does not reach the top: of 20 rows with a page of 5, row 18 leaves the top at 15.
            if (CNode* still = s->Find(reinterpret_cast<HTREEITEM>(lParam)); still != nullptr && RowOf(*s, *still) >= 0)
                ScrollTo(hwnd, *s, RowOf(*s, *still));
            return TRUE;
        default: return FALSE;
        }
    }
    case TVM_EXPAND: {
        const auto s = States().Get(hwnd);
        CNode* n = s->Find(reinterpret_cast<HTREEITEM>(lParam));
        return n != nullptr && Expand(hwnd, *s, n, static_cast<UINT>(wParam), false) ? TRUE : FALSE;
    }
    case TVM_ENSUREVISIBLE: {
        // Non-zero when the tree scrolled and expanded nothing, as on Windows.
        const auto s = States().Get(hwnd);
        CNode* n = s->Find(reinterpret_cast<HTREEITEM>(lParam));
        if (n == nullptr)
            return FALSE;
        const CMadeVisible done = MakeVisible(hwnd, *s, n->id);
        return done.scrolled && !done.expanded ? TRUE : FALSE;
    }
    case TVM_HITTEST: {
        auto* info = reinterpret_cast<TVHITTESTINFO*>(lParam);
        if (info == nullptr)
            return 0;
        info->hItem = HitTest(hwnd, *States().Get(hwnd), info->pt, info->flags);
        return reinterpret_cast<LRESULT>(info->hItem);
    }
    case TVM_GETITEMRECT: {
        auto* r = reinterpret_cast<RECT*>(lParam);
        return r != nullptr ? GetItemRect(hwnd, *States().Get(hwnd), *r, wParam != 0) : FALSE;
    }
    case TVM_SETBKCOLOR:
    case TVM_SETTEXTCOLOR: {
        const auto s = States().Get(hwnd);
        COLORREF& colour = message == TVM_SETBKCOLOR ? s->background : s->text;
        // The value set before is returned, -1 when the system colour was in use.
        const COLORREF previous = colour;
        colour = static_cast<COLORREF>(lParam);
        InvalidateRect(hwnd, nullptr, TRUE);
        return static_cast<LRESULT>(previous);
    }
    case TVM_GETBKCOLOR:
        return static_cast<LRESULT>(States().Get(hwnd)->background);
    case TVM_GETTEXTCOLOR:
        return static_cast<LRESULT>(States().Get(hwnd)->text);
    case TVM_SETIMAGELIST: {
        if (wParam != TVSIL_NORMAL)
            return 0;
        const auto s = States().Get(hwnd);
        const HIMAGELIST previous = s->normal;
        s->normal = reinterpret_cast<HIMAGELIST>(lParam);
        Changed(hwnd, *s, true); // the rows' height follows the images
        return reinterpret_cast<LRESULT>(previous);
    }
    case TVM_GETIMAGELIST:
        return wParam == TVSIL_NORMAL ? reinterpret_cast<LRESULT>(States().Get(hwnd)->normal) : 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        if (GetFocus() != hwnd)
            SetFocus(hwnd);
        const auto s = States().Get(hwnd);
        UINT where = 0;
        CNode* hit = s->Find(HitTest(hwnd, *s, MousePoint(lParam), where));
        // The button acts on the press itself, and a double click's second press toggles again. No
        // tracking starts, so the release sends no NM_CLICK and moves no selection.
        if (where == TVHT_ONITEMBUTTON) {
            Expand(hwnd, *s, hit, TVE_TOGGLE, true);
            return 0;
        }
        const uintptr_t id = hit != nullptr && (where & (TVHT_ONITEMICON | TVHT_ONITEMLABEL)) ? hit->id : 0;
        if (message == WM_LBUTTONDOWN) {
            // The selection waits for the release, and the capture makes sure it arrives here even
            // outside the window.
            s->pressed = id;
            s->tracking = true;
            SetCapture(hwnd);
            return 0;
        }
        // The second press of a double click: the first selected the item.
        NMHDR header;
        // A non-zero answer suppresses the default toggle. The handler may also destroy the
        // window, so nothing of its state is used before IsWindow confirms it.
        if (SendNotify(hwnd, header, NM_DBLCLK) != 0 || !IsWindow(hwnd))
            return 0;
        if (CNode* n = s->Find(id); n != nullptr && HasChildren(hwnd, *n))
            if (CNode* still = s->Find(id))
                Expand(hwnd, *s, still, TVE_TOGGLE, true);
        return 0;
    }
    case WM_LBUTTONUP: {
        // As on Windows, NM_CLICK comes before the selection moves.
        const auto s = States().Get(hwnd);
        if (!s->tracking)
            return 0;
        s->tracking = false;
        if (GetCapture() == hwnd)
            ReleaseCapture();
        NMHDR header;
        if (SendNotify(hwnd, header, NM_CLICK) != 0 || !IsWindow(hwnd))
            return 0;
        // Selects the item that was pressed, wherever the pointer was released. A press beside the
        // labels stored 0 and selects nothing, though NM_CLICK was still sent.
        if (CNode* n = s->Find(s->pressed))
            Select(hwnd, *s, n, TVC_BYMOUSE);
        return 0;
    }
    case WM_RBUTTONDOWN:
        if (GetFocus() != hwnd)
            SetFocus(hwnd);
        // NM_RCLICK is sent only for a release whose press came here first.
        States().Get(hwnd)->rightTracking = true;
        return 0;
    case WM_RBUTTONUP: {
        // The selection stays: the parent hit-tests and selects as it likes.
        const auto s = States().Get(hwnd);
        if (!s->rightTracking)
            return 0;
        s->rightTracking = false;
        NMHDR header;
        SendNotify(hwnd, header, NM_RCLICK);
        return 0;
    }
    case WM_KEYDOWN: {
        NMTVKEYDOWN info;
        info.wVKey = static_cast<WORD>(wParam);
        SendNotify(hwnd, info.hdr, TVN_KEYDOWN);
        // The parent hears of the key first and may close the window in response.
        if (IsWindow(hwnd))
            KeyDown(hwnd, *States().Get(hwnd), wParam);
        return 0;
    }
    case WM_CHAR: {
        const auto s = States().Get(hwnd);
        if (s->caret == nullptr)
            return 0;
        if (wParam == u'+')
            Expand(hwnd, *s, s->caret, TVE_EXPAND, true);
        else if (wParam == u'-')
            Expand(hwnd, *s, s->caret, TVE_COLLAPSE, true);
        else if (wParam == u'*')
            ExpandAll(hwnd, *s, s->caret);
        return 0;
    }
    case WM_VSCROLL:
        return ScrollMessage(hwnd, *States().Get(hwnd), LOWORD(wParam), static_cast<short>(HIWORD(wParam)));
    case WM_MOUSEWHEEL: {
        // Three rows a notch, back for a positive turn.
        const auto s = States().Get(hwnd);
        // Turning one notch away from the user is +120 and moves the top 3 rows up; -240 moves it
        // 6 down.
        ScrollTo(hwnd, *s, s->top - 3 * (static_cast<short>(HIWORD(wParam)) / WHEEL_DELTA));
        return 0;
    }
    case WM_SETREDRAW: {
        const auto s = States().Get(hwnd);
        s->redraw = wParam != 0;
        const LRESULT result = DefWindowProcW(hwnd, message, wParam, lParam);
        // Catches up on what was put off while drawing was off: the rows are laid out, the top is
        // clamped and the scroll bar is set.
        if (s->redraw)
            ScrollTo(hwnd, *s, s->top);
        return result;
    }
    case WM_SETFONT: {
        const auto s = States().Get(hwnd);
        s->line = 0;
        const LRESULT result = DefWindowProcW(hwnd, message, wParam, lParam);
        // After the default handling, so the height is measured again with the new font.
        Changed(hwnd, *s, true);
        return result;
    }
    case WM_SIZE: {
        const auto s = States().Get(hwnd);
        // A taller window may leave the top too far down: with 20 rows, going from a page of 5 to
        // 8 brings a top of 15 back to 12.
        ScrollTo(hwnd, *s, s->top);
        return 0;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS: {
        // The selection is drawn differently with and without the focus.
        Invalidate(hwnd, *States().Get(hwnd));
        NMHDR header;
        SendNotify(hwnd, header, message == WM_SETFOCUS ? NM_SETFOCUS : NM_KILLFOCUS);
        return 0;
    }
    case WM_GETDLGCODE:
        // Inside a dialog, keeps the arrow keys from moving the focus and lets the + - *
        // characters reach WM_CHAR.
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    default:
        break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}
