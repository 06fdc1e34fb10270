#pragma once
// The list frame's splitter: VekGui's skinned static splitter that can hide
// its second row without destroying the row's panes, and that, with the
// style bit kSplitReversed, keeps the size of its last row or column while
// the window grows or shrinks, the first taking whatever is left.
//
// A hidden row's panes stay children of the splitter, hidden, under spare
// ids past the visible rows (AFX_IDW_PANE_FIRST + 16 × (row count) + column),
// and the row's size is kept until ShowRow puts them back.

#include "makerlibs/vekgui/VekGuiViews.h"

#include <vector>

// One row or column for the reversed layout: the sizes it wants and the
// size it gets, and whether a bar follows it.
struct CSplitSizes {
    int nMinSize { 0 };
    int nIdealSize { 0 };
    int nCurSize { 0 };
    bool bBarAfter { false };
};

// The reversed layout of `cells` in `space` pixels with `gap` pixels per
// bar: sizes are given from the last cell back to the first, the last
// keeping its ideal size and the first taking what is left less one gap.
// A cell (not the last) that finds less room than its minimum gets none
// and the cell after it takes the rest.
void LayOutSizesBackwards(std::vector<CSplitSizes>& cells, int space, int gap);

class CSplitterWndEx : public CVekGuiSplitterWnd {
    DECLARE_DYNAMIC(CSplitterWndEx)
public:
    // The splitter's own style bit for the reversed layout.
    static constexpr DWORD kSplitReversed = 0x40;

    CSplitterWndEx() = default;

    // Hides row 1 and keeps its size; nothing with one row or a row hidden.
    void HideRow();
    // Shows the hidden row again where it was, at its old size; nothing
    // when no row is hidden or every row is shown.
    void ShowRow();
    int HiddenRow() const { return hiddenRow; }

    void RecalcLayout() override;
    void TrackRowSize(int y, int row) override;
    void TrackColumnSize(int x, int column) override;

private:
    bool Reversed() const;
    static void LayOutReversed(std::vector<CRowColInfo>& cells, int size);

    int hiddenRow { -1 };
    // The hidden row's size while it is hidden.
    CRowColInfo m_keptRow;
};
