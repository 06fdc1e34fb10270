/*
 * Divides a window into a grid of panes with draggable bars between them. CreateStatic sets the
 * grid, CreateView fills its cells, and a pane is found again by its child window id, which
 * encodes row and column. Layout runs from the ideal and minimum sizes in m_cols and m_rows to the
 * current sizes and positions, one axis at a time, and MovePanes applies them to the windows. A
 * drag changes ideal sizes and then lays out again, so painting and hit testing, which read the
 * computed values, stay in step with the panes.
 */
#include "platform/ui/CSplitterWnd.h"

#include "platform/ui/CView.h"
#include "platform/ui/DeferWindowPos.h"
#include "platform/ui/Windows.h"

#include <algorithm>

IMPLEMENT_DYNAMIC(CSplitterWnd, CWnd)

BEGIN_MESSAGE_MAP(CSplitterWnd, CWnd)
    ON_WM_PAINT()
    ON_WM_SIZE()
    ON_WM_LBUTTONDOWN()
    ON_WM_MOUSEMOVE()
    ON_WM_LBUTTONUP()
    ON_WM_SETCURSOR()
END_MESSAGE_MAP()

BOOL CSplitterWnd::CreateStatic(CWnd* parent, int rows, int cols, DWORD style, UINT id)
{
    // A splitter can be created once, and neither axis may exceed kMaxPanes, because pane ids are
    // decoded by dividing by that number.
    if (parent == nullptr || m_hWnd != nullptr || rows < 1 || cols < 1 || rows > kMaxPanes || cols > kMaxPanes)
        return FALSE;
    m_rows.assign(static_cast<size_t>(rows), CRowColInfo {});
    m_cols.assign(static_cast<size_t>(cols), CRowColInfo {});
    m_nMaxRows = rows;
    // WS_CLIPCHILDREN keeps the splitter's own painting off the panes. The window starts with no
    // size; OnSize lays it out once it is given one.
    return CreateEx(0, AfxFrameOrViewClassName(), nullptr, style | WS_CLIPCHILDREN, 0, 0, 0, 0, parent->GetSafeHwnd(),
        reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)));
}

BOOL CSplitterWnd::CreateView(int row, int col, const CRuntimeClass* viewClass, SIZE initSize, CCreateContext* context)
{
    if (m_hWnd == nullptr || row < 0 || col < 0 || row >= GetRowCount() || col >= GetColumnCount()
        || GetPane(row, col) != nullptr)
        return FALSE;
    // The id given here is the only link between the view and its cell; GetPane and MovePanes
    // search by it.
    if (AfxCreateView(viewClass, this, static_cast<UINT>(IdFromRowCol(row, col)), context) == nullptr)
        return FALSE;
    // Sizes belong to whole columns and rows, so the view created last in a column or row decides
    // the ideal size for all its panes.
    m_cols[static_cast<size_t>(col)].nIdealSize = initSize.cx;
    m_rows[static_cast<size_t>(row)].nIdealSize = initSize.cy;
    RecalcLayout();
    return TRUE;
}

CWnd* CSplitterWnd::GetPane(int row, int col) const
{
    if (row < 0 || col < 0 || row >= GetRowCount() || col >= GetColumnCount())
        return nullptr;
    return CWnd::FromHandle(::GetDlgItem(m_hWnd, IdFromRowCol(row, col)));
}

// This stores the sizes only; nothing moves until RecalcLayout runs.
void CSplitterWnd::SetColumnInfo(int col, int ideal, int minimum)
{
    if (col < 0 || col >= GetColumnCount())
        return;
    m_cols[static_cast<size_t>(col)].nIdealSize = ideal;
    m_cols[static_cast<size_t>(col)].nMinSize = minimum;
}

void CSplitterWnd::GetColumnInfo(int col, int& current, int& minimum) const
{
    // An index out of range leaves both outputs as the caller had them.
    if (col < 0 || col >= GetColumnCount())
        return;
    current = m_cols[static_cast<size_t>(col)].nCurSize;
    minimum = m_cols[static_cast<size_t>(col)].nMinSize;
}

void CSplitterWnd::SetRowInfo(int row, int ideal, int minimum)
{
    if (row < 0 || row >= GetRowCount())
        return;
    m_rows[static_cast<size_t>(row)].nIdealSize = ideal;
    m_rows[static_cast<size_t>(row)].nMinSize = minimum;
}

void CSplitterWnd::GetRowInfo(int row, int& current, int& minimum) const
{
    if (row < 0 || row >= GetRowCount())
        return;
    current = m_rows[static_cast<size_t>(row)].nCurSize;
    minimum = m_rows[static_cast<size_t>(row)].nMinSize;
}

// Hands out the space from first to last, so that cells and bars together fill size exactly. With
// size 300 and two cells of ideal 100, the first gets 100 and a bar, and the last takes the other
// 200 less the bar.
void CSplitterWnd::LayOutAxis(std::vector<CRowColInfo>& cells, int size)
{
    int remaining = std::max(size, 0);
    int position = 0;
    for (size_t i = 0; i < cells.size(); ++i) {
        CRowColInfo& cell = cells[i];
        const bool last = i + 1 == cells.size();
        cell.nPos = position;
        cell.bBarAfter = false;
        if (remaining == 0) {
            cell.nCurSize = 0;
            continue;
        }
        // The first cell has no neighbour to give its room to, so it is exempt. If 20 pixels are
        // left and this cell needs 50, the one before grows by 20 plus the width of the bar
        // removed.
        if (i > 0 && remaining < cell.nMinSize) {
            // Too little room for this one: hidden, and the one before takes
            // the room and the bar between them.
            cell.nCurSize = 0;
            CRowColInfo& before = cells[i - 1];
            if (before.bBarAfter) {
                before.bBarAfter = false;
                remaining += kSplitterBar;
            }
            before.nCurSize += remaining;
            cell.nPos = position = before.nPos + before.nCurSize;
            remaining = 0;
            continue;
        }
        // The last cell takes what is left, whatever its ideal size. An ideal size below the
        // minimum collapses the cell to 0, though it can still have a bar after it by which to
        // pull it open.
        const int wanted = last ? remaining : (cell.nIdealSize < cell.nMinSize ? 0 : std::max(cell.nIdealSize, 0));
        cell.nCurSize = std::min(wanted, remaining);
        remaining -= cell.nCurSize;
        position += cell.nCurSize;
        if (!last) {
            // The comparison is strict so that at least one pixel remains for the next cell once
            // the bar is taken.
            if (remaining > kSplitterBar) {
                cell.bBarAfter = true;
                remaining -= kSplitterBar;
                position += kSplitterBar;
            } else {
                cell.nCurSize += remaining; // no room for a bar and another pane
                position += remaining;
                remaining = 0;
            }
        }
    }
}

void CSplitterWnd::RecalcLayout()
{
    if (m_hWnd == nullptr)
        return;
    RECT client {};
    ::GetClientRect(m_hWnd, &client);
    LayOutAxis(m_cols, client.right - client.left);
    LayOutAxis(m_rows, client.bottom - client.top);
    MovePanes();
}

void CSplitterWnd::MovePanes()
{
    // Batching moves the panes together instead of one after another.
    HDWP batch = ::BeginDeferWindowPos(GetRowCount() * GetColumnCount());
    for (int row = 0; row < GetRowCount(); ++row) {
        for (int col = 0; col < GetColumnCount(); ++col) {
            const HWND pane = ::GetDlgItem(m_hWnd, IdFromRowCol(row, col));
            // Cells without a view are skipped. A failed DeferWindowPos returns null, after which
            // the loop adds nothing more and the batch must not be ended.
            if (pane == nullptr || batch == nullptr)
                continue;
            const CRowColInfo& c = m_cols[static_cast<size_t>(col)];
            const CRowColInfo& r = m_rows[static_cast<size_t>(row)];
            batch = ::DeferWindowPos(batch, pane, nullptr, c.nPos, r.nPos, c.nCurSize, r.nCurSize,
                SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
    if (batch != nullptr)
        ::EndDeferWindowPos(batch);
    ::InvalidateRect(m_hWnd, nullptr, TRUE);
}

CFrameWnd* CSplitterWnd::ParentFrame() const
{
    // Climbing past the direct parent finds the frame even when this splitter is nested in
    // another.
    for (HWND up = ::GetParent(m_hWnd); up != nullptr; up = ::GetParent(up)) {
        if (auto* frame = dynamic_cast<CFrameWnd*>(CWnd::FromHandlePermanent(up)))
            return frame;
    }
    return nullptr;
}

CWnd* CSplitterWnd::GetActivePane(int* row, int* col) const
{
    CFrameWnd* frame = ParentFrame();
    CView* view = frame != nullptr ? frame->GetActiveView() : nullptr;
    // The frame's active view may lie outside this splitter or inside a nested one; only a direct
    // child counts as a pane here.
    if (view == nullptr || ::GetParent(view->GetSafeHwnd()) != m_hWnd)
        return nullptr;
    const int id = ::GetDlgCtrlID(view->GetSafeHwnd()) - static_cast<int>(AFX_IDW_PANE_FIRST);
    // Undoes the id scheme: an offset of 2 * kMaxPanes + 1 is row 2, column 1. A negative offset
    // is rejected by the next test before the outputs are written.
    const int r = id / kMaxPanes, c = id % kMaxPanes;
    if (id < 0 || r >= GetRowCount() || c >= GetColumnCount())
        return nullptr;
    if (row != nullptr)
        *row = r;
    if (col != nullptr)
        *col = c;
    return view;
}

void CSplitterWnd::SetActivePane(int row, int col)
{
    CWnd* pane = GetPane(row, col);
    if (pane == nullptr)
        return;
    // The frame learns of the new active view before the focus moves. A pane that is not a CView
    // is passed as null.
    if (CFrameWnd* frame = ParentFrame())
        frame->SetActiveView(dynamic_cast<CView*>(pane));
    ::SetFocus(pane->GetSafeHwnd());
}

std::vector<RECT> CSplitterWnd::BarRects() const
{
    RECT client {};
    ::GetClientRect(m_hWnd, &client);
    std::vector<RECT> bars;
    for (const CRowColInfo& c : m_cols) {
        if (c.bBarAfter)
            bars.push_back(RECT { c.nPos + c.nCurSize, 0, c.nPos + c.nCurSize + kSplitterBar, client.bottom });
    }
    for (const CRowColInfo& r : m_rows) {
        if (r.bBarAfter)
            bars.push_back(RECT { 0, r.nPos + r.nCurSize, client.right, r.nPos + r.nCurSize + kSplitterBar });
    }
    return bars;
}

// Columns are tested before rows, so a point where two bars cross takes hold of the column bar.
// The outputs are set only on a hit.
bool CSplitterWnd::HitBar(CPoint point, int& axis, int& index) const
{
    for (int a = 0; a < 2; ++a) {
        const std::vector<CRowColInfo>& cells = a == 0 ? m_cols : m_rows;
        const int at = a == 0 ? point.x : point.y;
        for (size_t i = 0; i < cells.size(); ++i) {
            const int start = cells[i].nPos + cells[i].nCurSize;
            if (cells[i].bBarAfter && at >= start && at < start + kSplitterBar) {
                axis = a;
                index = static_cast<int>(i);
                return true;
            }
        }
    }
    return false;
}

void CSplitterWnd::OnDrawSplitter(CDC* dc, ESplitType, const RECT& rect)
{
    // DrawEdge takes a rectangle it may write to, so it works on a copy.
    RECT r = rect;
    ::FillRect(dc->GetSafeHdc(), &r, GetSysColorBrush(COLOR_BTNFACE));
    ::DrawEdge(dc->GetSafeHdc(), &r, EDGE_RAISED, BF_RECT);
}

void CSplitterWnd::OnPaint()
{
    CPaintDC dc(this);
    for (const RECT& bar : BarRects())
        OnDrawSplitter(&dc, splitBar, bar);
}

void CSplitterWnd::OnSize(UINT type, int cx, int cy)
{
    CWnd::OnSize(type, cx, cy);
    // Minimizing keeps the last layout instead of squeezing the panes into an area that is not
    // their real one.
    if (type != SIZE_MINIMIZED)
        RecalcLayout();
}

void CSplitterWnd::OnLButtonDown(UINT flags, CPoint point)
{
    int axis = 0, index = 0;
    if (!HitBar(point, axis, index)) {
        CWnd::OnLButtonDown(flags, point);
        return;
    }
    const CRowColInfo& cell = (axis == 0 ? m_cols : m_rows)[static_cast<size_t>(index)];
    m_bTracking = true;
    m_trackAxis = axis;
    m_trackIndex = index;
    // Remembers how far into the bar the press fell, so the bar does not jump. Pressed at 102 on a
    // bar starting at 100, the offset is 2, and moving to 152 puts the bar at 150.
    m_trackOffset = (axis == 0 ? point.x : point.y) - (cell.nPos + cell.nCurSize);
    ::SetCapture(m_hWnd);
}

void CSplitterWnd::DragTo(CPoint point)
{
    std::vector<CRowColInfo>& cells = m_trackAxis == 0 ? m_cols : m_rows;
    CRowColInfo& cell = cells[static_cast<size_t>(m_trackIndex)];
    // A next cell exists because LayOutAxis never puts a bar after the last one.
    CRowColInfo& next = cells[static_cast<size_t>(m_trackIndex) + 1];
    // The two panes share their room; each keeps at least its minimum.
    const int shared = cell.nCurSize + next.nCurSize;
    const int wanted = (m_trackAxis == 0 ? point.x : point.y) - m_trackOffset - cell.nPos;
    // With 300 shared, a next minimum of 50 and 280 wanted, the result is 250. The cell's own
    // minimum is applied last and wins when both cannot be met.
    const int width = std::max(std::min(wanted, shared - next.nMinSize), cell.nMinSize);
    if (width == cell.nCurSize)
        return;
    if (m_trackAxis == 0)
        TrackColumnSize(width, m_trackIndex);
    else
        TrackRowSize(width, m_trackIndex);
    RecalcLayout();
    ::UpdateWindow(m_hWnd);
}

void CSplitterWnd::TrackSize(std::vector<CRowColInfo>& cells, int size, int index)
{
    if (index < 0 || static_cast<size_t>(index) + 1 >= cells.size())
        return;
    CRowColInfo& cell = cells[static_cast<size_t>(index)];
    CRowColInfo& next = cells[static_cast<size_t>(index) + 1];
    const int shared = cell.nCurSize + next.nCurSize;
    // Only ideal sizes change here; the caller's RecalcLayout turns them into current ones. A size
    // under the minimum is stored as 0, which collapses the cell.
    cell.nIdealSize = size < cell.nMinSize ? 0 : size;
    // The neighbour gets the rest of the shared room, 180 of 300 when size is 120, so cells beyond
    // it stay put. A last cell is skipped, since layout gives it the remainder anyway.
    if (static_cast<size_t>(index) + 2 < cells.size())
        next.nIdealSize = std::max(shared - size, 0);
}

void CSplitterWnd::TrackRowSize(int y, int row) { TrackSize(m_rows, y, row); }

void CSplitterWnd::TrackColumnSize(int x, int column) { TrackSize(m_cols, x, column); }

void CSplitterWnd::OnMouseMove(UINT flags, CPoint point)
{
    // Requiring the capture stops the drag from following the mouse once another window has taken
    // it.
    if (m_bTracking && ::GetCapture() == m_hWnd)
        DragTo(point);
    else
        CWnd::OnMouseMove(flags, point);
}

void CSplitterWnd::OnLButtonUp(UINT flags, CPoint point)
{
    if (!m_bTracking) {
        CWnd::OnLButtonUp(flags, point);
        return;
    }
    // The release point counts as a last move, so the bar ends where the button came up.
    DragTo(point);
    m_bTracking = false;
    if (::GetCapture() == m_hWnd)
        ::ReleaseCapture();
}

BOOL CSplitterWnd::OnSetCursor(CWnd* wnd, UINT hitTest, UINT message)
{
    POINT at {};
    ::GetCursorPos(&at);
    ::ScreenToClient(m_hWnd, &at);
    int axis = 0, index = 0;
    // During a drag the tracked axis picks the cursor, even if the pointer has left the bar.
    if (hitTest == HTCLIENT && (m_bTracking || HitBar(CPoint(at.x, at.y), axis, index))) {
        ::SetCursor(::LoadCursorW(nullptr, (m_bTracking ? m_trackAxis : axis) == 0 ? IDC_SIZEWE : IDC_SIZENS));
        return TRUE;
    }
    return CWnd::OnSetCursor(wnd, hitTest, message);
}

BOOL CSplitterWnd::OnCommand(WPARAM wParam, LPARAM lParam)
{
    // The splitter's own handlers come first; otherwise the command goes to the parent, as the
    // panes' controls report to this window and not to the frame. It then counts as handled,
    // whatever the parent answered.
    if (CWnd::OnCommand(wParam, lParam))
        return TRUE;
    const HWND parent = ::GetParent(m_hWnd);
    if (parent == nullptr)
        return FALSE;
    ::SendMessageW(parent, WM_COMMAND, wParam, lParam);
    return TRUE;
}

BOOL CSplitterWnd::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    // Follows the same route as OnCommand, but the parent's answer is passed back through result,
    // because senders of notifications act on it.
    if (CWnd::OnNotify(wParam, lParam, result))
        return TRUE;
    const HWND parent = ::GetParent(m_hWnd);
    if (parent == nullptr)
        return FALSE;
    *result = ::SendMessageW(parent, WM_NOTIFY, wParam, lParam);
    return TRUE;
}
