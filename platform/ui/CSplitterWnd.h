#pragma once
// MFC's splitter window as a static splitter: a grid of panes (views made
// from their run-time class) with bars between the rows and columns that
// the user drags. Each column (and row) has an ideal and a minimum size:
//
// - RecalcLayout gives every column but the last its ideal width (none when
//   the ideal is below the minimum), the last the rest; a column that would
//   get less than its minimum is hidden and its room goes to the one before.
//   GetColumnInfo reads the width laid out and the minimum.
// - Bars are kSplitterBar pixels wide; panes fill their cells.
// - Dragging a bar moves the boundary with the pointer, held so that the
//   panes on either side keep their minimum sizes, and lays the panes out
//   again as it moves.
//
// The splitter hands the notifications and commands its panes send it on
// to its parent (the frame), once the panes' own reflection had them.

#include "platform/ui/CFrameWnd.h"

#include <vector>

class CSplitterWnd : public CWnd {
    DECLARE_DYNAMIC(CSplitterWnd)
public:
    static constexpr int kSplitterBar = 7;
    static constexpr int kMaxPanes = 16;

    enum ESplitType { splitBar = 0, splitBox = 1, splitBorder = 2 };

    CSplitterWnd() = default;

    // 1..16 rows and columns; the panes are made next with CreateView.
    virtual BOOL CreateStatic(CWnd* parent, int rows, int cols, DWORD style = WS_CHILD | WS_VISIBLE,
        UINT id = AFX_IDW_PANE_FIRST);
    // A view of `viewClass` (a CView) as the pane, its row and column given
    // `initSize` as their ideal sizes. FALSE when the class cannot be made
    // or the window cannot be created (nothing is left behind then).
    virtual BOOL CreateView(int row, int col, const CRuntimeClass* viewClass, SIZE initSize, CCreateContext* context);

    int GetRowCount() const { return static_cast<int>(m_rows.size()); }
    int GetColumnCount() const { return static_cast<int>(m_cols.size()); }
    CWnd* GetPane(int row, int col) const;
    int IdFromRowCol(int row, int col) const { return static_cast<int>(AFX_IDW_PANE_FIRST) + row * kMaxPanes + col; }

    void SetColumnInfo(int col, int ideal, int minimum);
    void GetColumnInfo(int col, int& current, int& minimum) const;
    void SetRowInfo(int row, int ideal, int minimum);
    void GetRowInfo(int row, int& current, int& minimum) const;
    virtual void RecalcLayout();
    // A drag of the bar after `row` (`column`) to a size of `y` (`x`) for
    // it, already held within the two panes' minimums: the row's ideal size
    // follows (0 below its minimum) and, unless the next row is the last,
    // the next one's ideal is what is left of the two.
    virtual void TrackRowSize(int y, int row);
    virtual void TrackColumnSize(int x, int column);

    // The rows CreateStatic made; a derived splitter may show fewer.
    int GetMaxRowCount() const { return m_nMaxRows; }
    // The frame's active view when it is one of the panes (its row and
    // column given), else null; SetActivePane makes a pane the frame's
    // active view and gives it the focus.
    CWnd* GetActivePane(int* row = nullptr, int* col = nullptr) const;
    void SetActivePane(int row, int col);

    // Draws a bar (client coordinates); the classic look is a raised face.
    virtual void OnDrawSplitter(CDC* dc, ESplitType type, const RECT& rect);

    void OnPaint();
    void OnSize(UINT type, int cx, int cy);
    void OnLButtonDown(UINT flags, CPoint point);
    void OnMouseMove(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    DECLARE_MESSAGE_MAP()

protected:
    struct CRowColInfo {
        int nMinSize { 0 };
        int nIdealSize { 0 };
        int nCurSize { 0 };
        int nPos { 0 };        // laid out: where the cell starts
        bool bBarAfter { false };
    };
    // The bar under a client point: which axis (0 columns, 1 rows) and
    // which bar (after that column or row); false for none.
    bool HitBar(CPoint point, int& axis, int& index) const;
    // The bars' rectangles as laid out.
    std::vector<RECT> BarRects() const;
    // Moves every pane to its cell as laid out, in one deferred batch.
    void MovePanes();
    // The frame the splitter lies in (through other splitters), or null.
    CFrameWnd* ParentFrame() const;

    std::vector<CRowColInfo> m_cols;
    std::vector<CRowColInfo> m_rows;
    int m_nMaxRows { 0 };

private:
    static void LayOutAxis(std::vector<CRowColInfo>& cells, int size);
    static void TrackSize(std::vector<CRowColInfo>& cells, int size, int index);
    void DragTo(CPoint point);

    bool m_bTracking { false };
    int m_trackAxis { 0 };
    int m_trackIndex { 0 };
    int m_trackOffset { 0 }; // the pointer's distance from the bar's start
};
