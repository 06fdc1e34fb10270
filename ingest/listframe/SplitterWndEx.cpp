/*
 * Lays out splitter panes from the last cell back to the first, and takes the second row out of
 * the layout and puts it back. Hiding and showing work by renumbering the panes' child ids and by
 * moving the row's entry between m_rows and m_keptRow, then laying out again. Dragging a bar in
 * the reversed layout is turned into an ideal size for the cell after the bar, since the first
 * cell's ideal size is not used there.
 */
#include "ingest/listframe/SplitterWndEx.h"

#include "platform/ui/Windows.h"

#include <algorithm>
#include <climits>

IMPLEMENT_DYNAMIC(CSplitterWndEx, CVekGuiSplitterWnd)

namespace {

// Panes fill their cells: nothing of a cell is border.
constexpr int kPaneBorder = 0;

} // namespace

// With ideal sizes 50 and 100 for the last two of three cells, 400 pixels and a gap of 4, the last
// gets 100, the middle 50 and the first 242; the two bars take the other 8.
void LayOutSizesBackwards(std::vector<CSplitSizes>& cells, int space, int gap)
{
    const int n = static_cast<int>(cells.size());
    if (n == 0)
        return;
    for (int k = n - 1; k >= 1; --k) {
        CSplitSizes& cell = cells[static_cast<size_t>(k)];
        // A cell wanted smaller than its minimum collapses to nothing. LayOutReversed copies the
        // zero back as the ideal size, so the cell stays collapsed at the next layout.
        if (cell.nIdealSize < cell.nMinSize)
            cell.nIdealSize = 0;
        cell.nCurSize = cell.nIdealSize;
    }
    // The largest int makes the first cell take all the room that remains when its turn comes.
    cells[0].nCurSize = INT_MAX;
    int left = std::max(space, 0);
    for (int k = n - 1; k >= 0; --k) {
        CSplitSizes& cell = cells[static_cast<size_t>(k)];
        cell.bBarAfter = false;
        if (left == 0) {
            cell.nCurSize = 0;
            continue;
        }
        // The last cell is exempt because no cell follows to take the rest; it may end up below
        // its minimum.
        if (left < cell.nMinSize && k != n - 1) {
            // Too little room for this one: the one after it takes the rest.
            cell.nCurSize = 0;
            cells[static_cast<size_t>(k) + 1].nCurSize += left + kPaneBorder;
            left = 0;
            continue;
        }
        if (cell.nCurSize > left) {
            cell.nCurSize = left;
            left = 0;
        } else {
            left -= cell.nCurSize;
        }
        // The bar between two cells is charged to the earlier one, so the last cell pays for none.
        if (k == n - 1)
            continue;
        if (left > gap) {
            left -= gap;
            cell.bBarAfter = true;
        } else {
            // The leftover cannot hold a bar, so the cell absorbs it and gives up the bar's width
            // itself: size 50 with 3 left and a gap of 4 becomes 49 plus a bar. Cells before it
            // get nothing.
            cell.nCurSize += left;
            if (cell.nCurSize > gap) {
                cell.nCurSize -= gap;
                cell.bBarAfter = true;
            }
            left = 0;
        }
    }
}

bool CSplitterWndEx::Reversed() const
{
    return m_hWnd != nullptr && (::GetWindowLongPtrW(m_hWnd, GWL_STYLE) & kSplitReversed) != 0;
}

void CSplitterWndEx::LayOutReversed(std::vector<CRowColInfo>& cells, int size)
{
    std::vector<CSplitSizes> sizes;
    sizes.reserve(cells.size());
    for (const CRowColInfo& cell : cells)
        sizes.push_back(CSplitSizes { cell.nMinSize, cell.nIdealSize, 0, false });
    LayOutSizesBackwards(sizes, size, kSplitterBar);
    // Sizes were given backwards, but positions run forwards: cells of 296 and 100 with a bar of 4
    // start at 0 and 300.
    int position = 0;
    for (size_t i = 0; i < cells.size(); ++i) {
        cells[i].nIdealSize = sizes[i].nIdealSize;
        cells[i].nCurSize = sizes[i].nCurSize;
        cells[i].bBarAfter = sizes[i].bBarAfter;
        cells[i].nPos = position;
        position += sizes[i].nCurSize + (sizes[i].bBarAfter ? kSplitterBar : 0);
    }
}

void CSplitterWndEx::RecalcLayout()
{
    if (!Reversed()) {
        CVekGuiSplitterWnd::RecalcLayout();
        return;
    }
    RECT client {};
    ::GetClientRect(m_hWnd, &client);
    LayOutReversed(m_cols, client.right - client.left);
    LayOutReversed(m_rows, client.bottom - client.top);
    MovePanes();
}

void CSplitterWndEx::TrackRowSize(int y, int row)
{
    // What this row gains the next one loses, so their sum is kept: rows of 296 and 100 with y at
    // 250 give the next row 146. The last row has no next one to adjust.
    if (Reversed() && row >= 0 && row + 1 < GetRowCount()) {
        CRowColInfo& next = m_rows[static_cast<size_t>(row) + 1];
        next.nIdealSize = next.nCurSize + m_rows[static_cast<size_t>(row)].nCurSize - y;
    }
    CVekGuiSplitterWnd::TrackRowSize(y, row);
}

void CSplitterWndEx::TrackColumnSize(int x, int column)
{
    if (Reversed() && column >= 0 && column + 1 < GetColumnCount()) {
        CRowColInfo& next = m_cols[static_cast<size_t>(column) + 1];
        next.nIdealSize = next.nCurSize + m_cols[static_cast<size_t>(column)].nCurSize - x;
    }
    CVekGuiSplitterWnd::TrackColumnSize(x, column);
}

void CSplitterWndEx::HideRow()
{
    if (m_hWnd == nullptr || GetRowCount() <= 1 || hiddenRow != -1)
        return;
    const int rows = GetRowCount();
    int activeRow = -1, activeCol = -1;
    // The active pane must leave row 1 while the ids still match the rows, going to row 2 if there
    // is one and otherwise to row 0.
    if (GetActivePane(&activeRow, &activeCol) != nullptr && activeRow == 1)
        SetActivePane(rows > 2 ? 2 : 0, activeCol);
    for (int c = 0; c < GetColumnCount(); ++c) {
        // The spare id is that of a row past the visible ones, which no
        // visible pane of any column can have.
        const HWND pane = ::GetDlgItem(m_hWnd, IdFromRowCol(1, c));
        if (pane != nullptr) {
            ::ShowWindow(pane, SW_HIDE);
            ::SetWindowLongPtrW(pane, GWLP_ID, IdFromRowCol(rows, c));
        }
        // Going upwards from row 2, each pane takes an id that has just been vacated, so no two
        // panes share one.
        for (int r = 2; r < rows; ++r) {
            if (const HWND below = ::GetDlgItem(m_hWnd, IdFromRowCol(r, c)))
                ::SetWindowLongPtrW(below, GWLP_ID, IdFromRowCol(r - 1, c));
        }
    }
    m_keptRow = m_rows[1];
    m_rows.erase(m_rows.begin() + 1);
    hiddenRow = 1;
    RecalcLayout();
}

void CSplitterWndEx::ShowRow()
{
    if (m_hWnd == nullptr || hiddenRow == -1 || GetRowCount() >= GetMaxRowCount())
        return;
    const int shown = hiddenRow;
    hiddenRow = -1;
    const CRowColInfo kept = m_keptRow;
    m_rows.insert(m_rows.begin() + shown, kept);
    const int rows = GetRowCount();
    // The row is already back in m_rows, so the count equals the one HideRow used for the spare
    // id.
    for (int c = 0; c < GetColumnCount(); ++c) {
        // HideRow gave it the id of the row past the visible ones.
        const HWND pane = ::GetDlgItem(m_hWnd, IdFromRowCol(rows, c));
        // Ids shift from the last row down, so that each target is free; the loop ends with the
        // shown row's own id vacated for the hidden pane.
        for (int r = rows - 1; r > shown; --r) {
            if (const HWND moved = ::GetDlgItem(m_hWnd, IdFromRowCol(r - 1, c)))
                ::SetWindowLongPtrW(moved, GWLP_ID, IdFromRowCol(r, c));
        }
        if (pane != nullptr) {
            ::SetWindowLongPtrW(pane, GWLP_ID, IdFromRowCol(shown, c));
            ::ShowWindow(pane, SW_SHOWNA);
        }
    }
    for (int r = shown + 1; r < rows; ++r)
        m_rows[static_cast<size_t>(r)].nIdealSize = m_rows[static_cast<size_t>(r) - 1].nCurSize;
    // The reversed layout works from ideal sizes, so the row's actual size when hidden is made its
    // ideal one.
    m_rows[static_cast<size_t>(shown)].nIdealSize = kept.nCurSize;
    RecalcLayout();
}
