// Editing on the page canvas: selecting with clicks, a band and Tab,
// moving and resizing by the handles with snapping to the grid or guides,
// nudging with the arrow keys, and typing into a text item in place.

#include "discwright/common/IDvdMenuCanvasOwner.h"
#include "discwright/menu/CDvdMenuCanvas.h"
#include "discwright/menu/CDvdMenuDocument.h"
#include "discwright/menu/CDvdMenuItem.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Messages.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <vector>

namespace {

// Reach on either side of a handle's centre; with the centre pixel itself, each handle is a square
// of 9 by 9 page pixels.
constexpr int kHandleReach = 4;
// Width of the border strip inside a text item where the pointer keeps the move cursor instead of
// the text cursor.
constexpr int kTextInset = 5;

RECT PointRect(POINT p) { return RECT { p.x, p.y, p.x, p.y }; }

// GetKeyState sets the high bit of its SHORT while the key is down, which makes the value
// negative.
bool KeyDown(int key) { return GetKeyState(key) < 0; }

RECT Normalised(const RECT& r)
{
    return RECT { std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
        std::max(r.top, r.bottom) };
}

// Which edges a handle moves: 1 left, 2 right, 4 top, 8 bottom.
int HandleEdges(int handle)
{
    // Handles count from the top left: 1 to 3 along the top, 7 to 9 along the bottom. The body (5)
    // and no handle (0) move no edge, so a resize with them changes nothing.
    switch (handle) {
    case 1: return 1 | 4;
    case 2: return 4;
    case 3: return 2 | 4;
    case 4: return 1;
    case 6: return 2;
    case 7: return 1 | 8;
    case 8: return 8;
    case 9: return 2 | 8;
    default: return 0;
    }
}

bool Movable(const CDvdMenuItem& item)
{
    // Fixed items can be selected, but moving, resizing and snapping all pass over them.
    return (item.GetFlags() & MENU_ITEM_SELECTED) != 0 && (item.GetFlags() & MENU_ITEM_FIXED) == 0;
}

} // namespace

BOOL CDvdMenuCanvas::Editable() const { return m_pDocument != nullptr && m_pDocument->IsEditingAllowed(); }

// Works in two steps: window to back buffer, then output size to design size. With a design width
// of 720 and an output width of 1440, a back buffer x of 300 becomes 150. The products are 64-bit
// so that they cannot overflow a LONG, and while one of the sizes is still zero the point stays
// unscaled.
POINT CDvdMenuCanvas::WindowToPage(POINT point) const
{
    m_renderer.WindowToBackBuffer(&point);
    const LONGLONG pageW = m_renderer.m_designWidth, pageH = m_renderer.m_designHeight;
    const LONGLONG outW = m_renderer.m_outputWidth, outH = m_renderer.m_outputHeight;
    if (pageW != 0 && pageH != 0 && outW != 0 && outH != 0) {
        point.x = static_cast<LONG>(point.x * pageW / outW);
        point.y = static_cast<LONG>(point.y * pageH / outH);
    }
    return point;
}

// Searches in three passes: selected items, then hot ones, then whatever is selectable. Where
// items overlap, the one being worked on therefore wins over one that merely lies above it. Needs
// a document; the callers check that first.
int CDvdMenuCanvas::FindPreferredItem(POINT point, BOOL inner) const
{
    const RECT at = PointRect(point);
    for (const DWORD required : { MENU_ITEM_SELECTABLE | MENU_ITEM_SELECTED, MENU_ITEM_SELECTABLE | MENU_ITEM_HOT,
             MENU_ITEM_SELECTABLE }) {
        const int found = m_pDocument->FindTopItemAt(at, required, inner);
        if (found >= 0)
            return found;
    }
    return -1;
}

int CDvdMenuCanvas::HitTestHandle(const RECT& r, POINT p)
{
    const LONG midX = (r.left + r.right) / 2, midY = (r.top + r.bottom) / 2;
    const struct {
        int handle;
        LONG x, y;
    } points[] = { { 1, r.left, r.top }, { 2, midX, r.top }, { 3, r.right, r.top }, { 4, r.left, midY },
        { 6, r.right, midY }, { 7, r.left, r.bottom }, { 8, midX, r.bottom }, { 9, r.right, r.bottom } };
    // Handles are tested before the body, and the first match wins, so on an item so small that
    // the squares overlap the lower handle number is taken. For a rectangle from (100,100) to
    // (200,140), the point (103,98) is handle 1 although it lies outside the body.
    for (const auto& c : points) {
        if (p.x >= c.x - kHandleReach && p.x < c.x + kHandleReach + 1 && p.y >= c.y - kHandleReach
            && p.y < c.y + kHandleReach + 1)
            return c.handle;
    }
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom ? 5 : 0;
}

int CDvdMenuCanvas::HandleAt(POINT point) const
{
    const int found = FindPreferredItem(point, FALSE);
    return found >= 0 ? HitTestHandle(m_pDocument->GetItem(found)->GetRect(), point) : 0;
}

const CDvdMenuItem* CDvdMenuCanvas::GuideItem() const
{
    // A positive m_nGrid is a grid spacing, zero means no snapping, and a negative value is the
    // negated index of the guide item, so item 0 cannot be a guide. INT_MIN is excluded because
    // its negation overflows an int.
    return m_nGrid < 0 && m_nGrid > INT_MIN ? m_pDocument->GetItem(-m_nGrid) : nullptr;
}

int CDvdMenuCanvas::SnapToGuides(BOOL horizontal, int coordinate) const
{
    int best = kNoSnap;
    // One more than the snap distance, so that the strict comparison below still accepts a line
    // exactly 10 pixels away.
    LONGLONG bestDistance = kSnapDistance + 1;
    auto consider = [&](LONGLONG line) {
        const LONGLONG d = line - coordinate;
        if (std::llabs(d) < bestDistance) {
            bestDistance = std::llabs(d);
            best = static_cast<int>(d);
        }
    };
    if (m_nGrid > 0) {
        const SIZE page = m_pDocument->GetPageSize();
        const LONG limit = horizontal ? page.cx : page.cy;
        for (LONGLONG line = 0; line < limit; line += m_nGrid)
            consider(line);
    } else if (const CDvdMenuItem* guide = GuideItem(); guide != nullptr) {
        const RECT& r = guide->GetRect();
        consider(horizontal ? r.left : r.top);
        consider(horizontal ? r.right : r.bottom);
    }
    return best;
}

// One correction per axis serves the whole selection, so the items keep their distances from each
// other. With a grid of 20 and edges at 47 and 115 after the offset, the left edge offers -7 and
// the right edge +5; +5 wins and the right edge lands on 120.
POINT CDvdMenuCanvas::SnapSelection(POINT offset, int edges) const
{
    // Per axis the smallest snap wins; "no snap" never takes part.
    struct CAxis {
        // Needed because best starts at 0, which would otherwise beat every real snap in the
        // comparison.
        bool found { false };
        bool exact { false };
        int best { 0 };
        void Take(int snap)
        {
            // An edge already on a line settles the axis: later edges must not pull it away.
            if (snap == kNoSnap || exact)
                return;
            if (!found || std::abs(snap) < std::abs(best))
                best = snap;
            found = true;
            exact = snap == 0;
        }
    } x, y;
    for (int i = 0; i < m_pDocument->GetItemCount(); ++i) {
        const CDvdMenuItem* item = m_pDocument->GetItem(i);
        if (!Movable(*item))
            continue;
        const RECT& r = item->GetRect();
        // Only the edges that are being moved take part; in a resize the opposite edge stays put
        // and must not attract the offset.
        if (edges & 1)
            x.Take(SnapToGuides(TRUE, r.left + offset.x));
        if (edges & 2)
            x.Take(SnapToGuides(TRUE, r.right + offset.x));
        if (edges & 4)
            y.Take(SnapToGuides(FALSE, r.top + offset.y));
        if (edges & 8)
            y.Take(SnapToGuides(FALSE, r.bottom + offset.y));
    }
    return POINT { x.best, y.best };
}

void CDvdMenuCanvas::ClearDrag()
{
    m_bDragActive = FALSE;
    m_bBandMode = FALSE;
    m_bMoveMode = FALSE;
    m_nResizeHandle = 0;
    m_rcBand = {};
    m_ptLastOffset = {};
}

int CDvdMenuCanvas::OnLButtonDown(POINT point, BOOL itemPanelVisible)
{
    if (!Editable())
        return -1;
    CDvdMenuDocument& doc = *m_pDocument;
    const POINT p = WindowToPage(point);
    const RECT at = PointRect(p);
    const bool shift = KeyDown(VK_SHIFT);
    BOOL redraw = doc.ClearItemFlags(MENU_ITEM_HOT, -1);
    bool textEdit = false;
    const int found = FindPreferredItem(p, TRUE);
    // In-place typing starts only while the item panel is hidden, and only if the text item
    // accepts a caret at this point.
    if (found >= 0 && !itemPanelVisible) {
        m_nTextEditItem = -1;
        CDvdMenuItem* item = doc.GetItem(found);
        if (item->GetKind() == MENU_ITEM_TEXT && item->PlaceCaretAt(p.x, p.y)) {
            m_nTextEditItem = found;
            m_bCaretShown = TRUE;
            redraw = TRUE;
            textEdit = true;
        }
    }
    const int selected = doc.FindTopItemAt(at, MENU_ITEM_SELECTABLE | MENU_ITEM_SELECTED, FALSE);
    // Shift on a selected item takes it out of the selection and starts no drag.
    if (selected >= 0 && shift) {
        doc.SelectItem(selected, FALSE);
        Redraw();
        return 0;
    }
    // A press outside the selection replaces it, or with Shift adds to it. A press on a selected
    // item leaves the selection alone, so that several items can be dragged together.
    if (selected < 0) {
        if (!shift && doc.ClearItemFlags(MENU_ITEM_SELECTED, -1))
            redraw = TRUE;
        if (doc.SelectInRect(MENU_ITEM_SELECTED, at, FALSE, TRUE))
            redraw = TRUE;
    }
    if (redraw)
        Redraw();
    // Leaving before the drag state is set keeps mouse moves after placing the caret from dragging
    // the text item.
    if (textEdit)
        return 0;
    // Tested again because the selection may just have changed: an item selected by this press can
    // be dragged at once. If still nothing selected lies here, the press starts a band of zero
    // size.
    const int under = doc.FindTopItemAt(at, MENU_ITEM_SELECTABLE | MENU_ITEM_SELECTED, FALSE);
    m_bDragActive = TRUE;
    m_ptLastOffset = {};
    if (under < 0) {
        m_bBandMode = TRUE;
        m_rcBand = at;
        return 0;
    }
    const int handle = HandleAt(p);
    m_bMoveMode = handle == 0 || handle == 5;
    m_nResizeHandle = m_bMoveMode ? 0 : handle;
    m_ptStart = m_ptAnchor = p;
    m_nAnchorItem = under;
    // The saved rectangles are the base of the whole drag: OnMouseMove goes back to them at each
    // step, and a cancel restores them.
    doc.SaveItemRects();
    return 0;
}

void CDvdMenuCanvas::OnMouseMove(POINT point, BOOL redraw)
{
    if (!Editable())
        return;
    CDvdMenuDocument& doc = *m_pDocument;
    POINT p = WindowToPage(point);
    const bool shift = KeyDown(VK_SHIFT);
    // A guide that is itself selected moves with the drag. Snapping would then hold it at its own
    // starting edges, so it is switched off.
    const bool guideSelected = GuideItem() != nullptr && (GuideItem()->GetFlags() & MENU_ITEM_SELECTED) != 0;
    if (m_bDragActive && (m_bMoveMode || m_nResizeHandle != 0)) {
        // A move of less than 6 pixels on both axes counts as none, so (5,5) gives offset 0 while
        // (6,0) gives the full 6. Shift switches off both this dead zone and the snapping.
        if (m_bMoveMode && !shift && std::abs(p.x - m_ptAnchor.x) < kMoveDeadZone
            && std::abs(p.y - m_ptAnchor.y) < kMoveDeadZone)
            p = m_ptAnchor;
        if (!m_bMoveMode && p.x == m_ptAnchor.x && p.y == m_ptAnchor.y)
            return;
        POINT offset { p.x - m_ptAnchor.x, p.y - m_ptAnchor.y };
        // The offset is the total distance from the anchor, not from the last mouse move, so the
        // items must first return to their saved places or the offsets would add up.
        doc.RestoreItemRects();
        if (!shift && !guideSelected) {
            const POINT snap = SnapSelection(offset, m_bMoveMode ? 1 | 2 | 4 | 8 : HandleEdges(m_nResizeHandle));
            offset.x += snap.x;
            offset.y += snap.y;
        }
        if (m_bMoveMode)
            MoveSelection(offset);
        else
            ResizeSelection(m_nResizeHandle, offset);
        // Includes the snap; OnLButtonUp reads it to decide whether the drag changed anything
        // worth an undo snapshot.
        m_ptLastOffset = offset;
        return;
    }
    BOOL changed = FALSE;
    if (m_bDragActive && m_bBandMode && (p.x != m_rcBand.right || p.y != m_rcBand.bottom)) {
        // Left and top stay at the press point, so the band may run backwards; it is put in order
        // only for the search.
        m_rcBand.right = p.x;
        m_rcBand.bottom = p.y;
        changed = TRUE;
        if (doc.SelectInRect(MENU_ITEM_SELECTED, Normalised(m_rcBand), TRUE, FALSE))
            AnnounceSelection();
    }
    const RECT at = PointRect(p);
    // The selected item, then the one already hot, is preferred, so the highlight does not jump
    // between overlapping items.
    int hot = doc.FindTopItemAt(at, MENU_ITEM_SELECTABLE | MENU_ITEM_SELECTED, FALSE);
    if (hot < 0)
        hot = doc.FindTopItemAt(at, MENU_ITEM_SELECTABLE | MENU_ITEM_HOT, FALSE);
    if (doc.ClearItemFlags(MENU_ITEM_HOT, hot))
        changed = TRUE;
    if (CDvdMenuItem* item = doc.GetItem(hot); item != nullptr && (item->GetFlags() & MENU_ITEM_HOT) == 0) {
        item->SetFlags(item->GetFlags() | MENU_ITEM_HOT);
        changed = TRUE;
    }
    if (doc.SelectInRect(MENU_ITEM_HOT, at, FALSE, TRUE))
        changed = TRUE;
    if (changed && redraw)
        Redraw();
}

void CDvdMenuCanvas::OnLButtonUp(POINT point)
{
    if (!Editable())
        return;
    if (m_bDragActive) {
        const POINT p = WindowToPage(point);
        // Pressed and released on the same page point without Shift: a click, not a drag, so the
        // selection is cleared around the item under the pointer.
        if (m_bMoveMode && !KeyDown(VK_SHIFT) && p.x == m_ptStart.x && p.y == m_ptStart.y) {
            const int under = m_pDocument->FindTopItemAt(PointRect(p), MENU_ITEM_SELECTABLE | MENU_ITEM_SELECTED, FALSE);
            if (under >= 0)
                m_pDocument->ClearItemFlags(MENU_ITEM_SELECTED, under);
        }
        const bool changed = m_ptLastOffset.x != 0 || m_ptLastOffset.y != 0;
        if ((m_bMoveMode || m_nResizeHandle != 0) && changed && m_pOwner != nullptr)
            PostMessageW(m_pOwner->GetDialogWindow(), WM_DVDMENU_SNAPSHOT,
                m_bMoveMode ? MENU_SNAPSHOT_MOVED : MENU_SNAPSHOT_RESIZED, 0);
    }
    // The drag state must be cleared before OnMouseMove, which would otherwise apply the drag once
    // more; now it only refreshes the hot item. It is told not to redraw because a redraw follows
    // anyway.
    ClearDrag();
    OnMouseMove(point, FALSE);
    Redraw();
}

void CDvdMenuCanvas::OnRButtonDown(POINT point, BOOL select)
{
    if (!Editable())
        return;
    // Cancelling a move or resize puts the saved rectangles back and then recomputes the overlap
    // marks, which depend on them. Since ClearDrag ends the drag, the later button release posts
    // no snapshot.
    if (!select && m_bDragActive && (m_bMoveMode || m_nResizeHandle != 0)) {
        m_pDocument->RestoreItemRects();
        m_pDocument->MarkOverlappingButtons();
        Redraw();
    }
    ClearDrag();
    if (!select)
        return;
    const RECT at = PointRect(WindowToPage(point));
    // A right click on a selected item keeps the whole selection; elsewhere the selection is
    // replaced by what lies under the pointer.
    if (m_pDocument->FindTopItemAt(at, MENU_ITEM_SELECTABLE | MENU_ITEM_SELECTED, FALSE) < 0) {
        m_pDocument->ClearItemFlags(MENU_ITEM_SELECTED, -1);
        m_pDocument->SelectInRect(MENU_ITEM_SELECTED, at, FALSE, TRUE);
    }
    Redraw();
}

BOOL CDvdMenuCanvas::OnKeyDown(WPARAM key, LPARAM)
{
    if (!Editable())
        return FALSE;
    // While a text item has its caret, it gets every key except Tab, arrows included, and its
    // answer is returned. Tab still moves on to another item.
    if (key != VK_TAB && m_nTextEditItem >= 0) {
        if (CDvdMenuItem* item = m_pDocument->GetItem(m_nTextEditItem); item != nullptr && item->GetCaretIndex() >= 0) {
            const BOOL used = item->OnEditKey(key, FALSE);
            Redraw();
            return used;
        }
    }
    const bool shift = KeyDown(VK_SHIFT);
    const LONG step = KeyDown(VK_CONTROL) ? 10 : 1;
    POINT offset {};
    switch (key) {
    case VK_TAB:
        return CycleSelection(shift ? -1 : 1);
    case VK_LEFT: offset.x = -step; break;
    case VK_RIGHT: offset.x = step; break;
    case VK_UP: offset.y = -step; break;
    case VK_DOWN: offset.y = step; break;
    default: return FALSE;
    }
    // With Shift the arrows move the right edge (handle 6) or the bottom edge (handle 8).
    // Ctrl+Shift+Left thus makes the selection 10 pixels narrower. Keys do not snap.
    if (shift)
        ResizeSelection(offset.x != 0 ? 6 : 8, offset);
    else
        MoveSelection(offset);
    return TRUE;
}

BOOL CDvdMenuCanvas::OnSetCursor(POINT point, POINT* offset)
{
    if (!Editable() || (m_bDragActive && m_bBandMode))
        return FALSE;
    const POINT p = WindowToPage(point);
    if (m_pDocument->FindTopItemAt(PointRect(p), MENU_ITEM_SELECTABLE, FALSE) < 0)
        return FALSE;
    int cursor = kCursorMove;
    switch (HandleAt(p)) {
    case 1: case 9: cursor = kCursorSizeNWSE; break;
    case 3: case 7: cursor = kCursorSizeNESW; break;
    case 2: case 8: cursor = kCursorSizeNS; break;
    case 4: case 6: cursor = kCursorSizeWE; break;
    default: {
        // Nothing may be found here, hence the null check below.
        const CDvdMenuItem* item = m_pDocument->GetItem(FindPreferredItem(p, FALSE));
        const bool panelHidden = m_pOwner == nullptr || !m_pOwner->IsItemPanelVisible();
        if (panelHidden && item != nullptr && item->GetKind() == MENU_ITEM_TEXT) {
            const RECT& r = item->GetRect();
            if (p.x >= r.left + kTextInset && p.x < r.right - kTextInset && p.y >= r.top + kTextInset
                && p.y < r.bottom - kTextInset)
                cursor = kCursorText;
        }
    }
    }
    SetCursor(m_cursors[cursor]);
    m_nCursorShown = kCursorIds[cursor];
    if (offset != nullptr)
        *offset = cursor == kCursorText ? POINT { 0, -31 } : POINT { -16, -16 };
    return TRUE;
}

BOOL CDvdMenuCanvas::CycleSelection(int steps)
{
    if (m_pDocument == nullptr)
        return FALSE;
    CDvdMenuDocument& doc = *m_pDocument;
    const int count = doc.GetItemCount();
    if (count == 0)
        return FALSE;
    int index = 0;
    for (int i = 0; i < count; ++i) {
        if (doc.GetItem(i)->IsVisible() && (doc.GetItem(i)->GetFlags() & MENU_ITEM_SELECTED) != 0) {
            index = i;
            break;
        }
    }
    const int direction = steps < 0 ? -1 : 1;
    int wraps = 0;
    for (int remaining = std::abs(steps); remaining > 0;) {
        index += direction;
        if (index >= count || index < 0) {
            index = index < 0 ? count - 1 : 0;
            // The second wrap ends the search, which would otherwise never finish on a page
            // without a visible item. The selection has not been touched by then.
            if (++wraps > 1)
                return FALSE;
        }
        // Hidden items are stepped over without using up a step. With three visible items and item
        // 2 selected, one step forward wraps to item 0.
        if (doc.GetItem(index)->IsVisible())
            --remaining;
    }
    doc.ClearItemFlags(MENU_ITEM_SELECTED | MENU_ITEM_HOT, -1);
    doc.SelectItem(index, TRUE);
    AnnounceSingle(index);
    return TRUE;
}

// Makes the item the only selected one and tells the owner's panels. Only text and picture items
// become the owner's current item; for other kinds it keeps the previous one.
void CDvdMenuCanvas::AnnounceSingle(int index)
{
    CDvdMenuDocument& doc = *m_pDocument;
    doc.ClearItemFlags(MENU_ITEM_SELECTED | MENU_ITEM_HOT, -1);
    doc.SelectItem(index, TRUE);
    if (m_pOwner != nullptr) {
        m_pOwner->NotifyChange(MENU_CHANGE_SELECTION, index);
        const int kind = doc.GetItem(index)->GetKind();
        if (kind == MENU_ITEM_TEXT || kind == MENU_ITEM_PICTURE)
            m_pOwner->SetCurrentItemIndex(index);
        m_pOwner->StyleNotifyChange(MENU_CHANGE_PANELS, index);
        m_pOwner->ItemPanelNotifyChange(MENU_CHANGE_PANELS, index);
        m_pOwner->CommandNotifyChange(MENU_CHANGE_PANELS, index);
    }
    Redraw();
}

void CDvdMenuCanvas::AnnounceSelection()
{
    CDvdMenuDocument& doc = *m_pDocument;
    const int count = doc.CountSelectedItems();
    if (count == 1) {
        AnnounceSingle(doc.GetLastSelectedItem());
        return;
    }
    if (count == 0) {
        if (m_pOwner != nullptr) {
            doc.ClearItemFlags(MENU_ITEM_SELECTED | MENU_ITEM_HOT, -1);
            m_pOwner->NotifyChange(MENU_CHANGE_SELECTION, -1);
            m_pOwner->StyleNotifyChange(MENU_CHANGE_PANELS, -1);
            m_pOwner->ItemPanelNotifyChange(MENU_CHANGE_PANELS, -1);
            m_pOwner->CommandNotifyChange(MENU_CHANGE_PANELS, -1);
        }
        Redraw();
        return;
    }
    // The indices must be collected before the flags are cleared, since the flags are the only
    // source for them here.
    std::vector<int> selected;
    for (int i = 0; i < doc.GetItemCount(); ++i)
        if ((doc.GetItem(i)->GetFlags() & MENU_ITEM_SELECTED) != 0)
            selected.push_back(i);
    doc.ClearItemFlags(MENU_ITEM_SELECTED | MENU_ITEM_HOT, -1);
    for (const int i : selected)
        doc.SelectItem(i, TRUE);
    if (m_pOwner != nullptr) {
        m_pOwner->StyleNotifyChange(MENU_CHANGE_SELECTION_PANELS, 0);
        m_pOwner->EditViewNotifyChange(MENU_CHANGE_SELECTION_PANELS, 0);
    }
    Redraw();
}

// Adds the offset to the current rectangles. Arrow keys build up that way, while a drag must
// restore the saved rectangles first.
void CDvdMenuCanvas::MoveSelection(POINT offset)
{
    if (m_pDocument == nullptr)
        return;
    for (int i = 0; i < m_pDocument->GetItemCount(); ++i) {
        CDvdMenuItem* item = m_pDocument->GetItem(i);
        if (!Movable(*item))
            continue;
        RECT r = item->GetRect();
        r = RECT { r.left + offset.x, r.top + offset.y, r.right + offset.x, r.bottom + offset.y };
        item->SetRect(r);
    }
    AnnounceGeometry();
}

void CDvdMenuCanvas::ResizeSelection(int handle, POINT offset)
{
    if (m_pDocument == nullptr)
        return;
    const int edges = HandleEdges(handle);
    for (int i = 0; i < m_pDocument->GetItemCount(); ++i) {
        CDvdMenuItem* item = m_pDocument->GetItem(i);
        if (!Movable(*item))
            continue;
        RECT r = item->GetRect();
        if (edges & 1)
            r.left += offset.x;
        if (edges & 2)
            r.right += offset.x;
        if (edges & 4)
            r.top += offset.y;
        if (edges & 8)
            r.bottom += offset.y;
        // Dragging an edge past the opposite one turns the rectangle over: 100 to 140 with the
        // right edge moved by -60 becomes 80 to 100, not a negative width.
        r = Normalised(r);
        item->SetRect(r);
        // Read back in case the item did not keep exactly the rectangle it was given; what it kept
        // is then positioned relative to the requested one.
        RECT placed = item->GetRect();
        MoveRectInside(placed, r);
        item->SetRect(placed);
        // The composed picture of a framed item depends on its size, so it must be built again. A
        // plain move keeps the size and needs no such step.
        if (!item->GetFrameFile().IsEmpty())
            item->GetCachedImage(MENU_IMAGE_COMPOSED).SetDirty();
    }
    AnnounceGeometry();
}

// Common end of moving and resizing, by mouse or key. The overlap marks are brought up to date
// before the page is drawn, and the page is drawn even without an owner. The callers have checked
// the document.
void CDvdMenuCanvas::AnnounceGeometry()
{
    m_pDocument->MarkOverlappingButtons();
    Redraw();
    if (m_pOwner == nullptr)
        return;
    m_pOwner->StyleNotifyChange(MENU_CHANGE_GEOMETRY, m_nAnchorItem);
    m_pOwner->LoadTextBodyFromItem();
    m_pOwner->ItemPanelNotifyChange(MENU_CHANGE_GEOMETRY, m_nAnchorItem);
    m_pOwner->EditViewNotifyChange(MENU_CHANGE_GEOMETRY, m_nAnchorItem);
    m_pOwner->CommandNotifyChange(MENU_CHANGE_GEOMETRY, m_nAnchorItem);
}
