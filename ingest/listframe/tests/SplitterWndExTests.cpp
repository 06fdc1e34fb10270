// The list frame's splitter: the reversed layout step alone over a table,
// then on windows a reversed two-row splitter in a child frame: resizing,
// hiding and showing the second row, and dragging the bar headless.
#include "ingest/listframe/SplitterWndEx.h"
#include "platform/kernel/Modules.h"
#include "platform/ui/CDialog.h"
#include "platform/ui/Windows.h"
#include "platform/ui/tests/UserInput.h"

#include <gtest/gtest.h>

namespace {

constexpr int kGap = CSplitterWnd::kSplitterBar;

// Each case gives the space, the cells, and the sizes and bars expected. The last cell is served
// first with its ideal size, and what remains passes towards the first.
TEST(ReversedLayoutTest, TheLastKeepsItsSizeAndTheFirstTakesWhatIsLeft)
{
    struct CCase {
        const char* what;
        int space;
        std::vector<CSplitSizes> cells; // minimum and ideal
        std::vector<int> sizes;
        std::vector<bool> bars;
    };
    // In the seventh case the last cell takes 100 of 200. Giving the middle its ideal 50 would
    // leave the first less than its minimum of 100, so the first gets 0 and the middle takes all
    // that is left after one bar. In the sixth, 105 - 100 leaves 5, too little for a bar, so the
    // first cell keeps the 5 and no bar is drawn.
    const CCase cases[] = {
        { "room for both", 300, { { 0, 200 }, { 0, 100 } }, { 300 - 100 - kGap, 100 }, { true, false } },
        { "100 more goes to the first", 400, { { 0, 200 }, { 0, 100 } }, { 400 - 100 - kGap, 100 }, { true, false } },
        { "lower than the last: it takes all", 80, { { 0, 200 }, { 0, 100 } }, { 0, 80 }, { false, false } },
        { "no room at all", -20, { { 0, 200 }, { 0, 100 } }, { 0, 0 }, { false, false } },
        { "the last below its minimum gets none", 300, { { 0, 0 }, { 50, 40 } }, { 300 - kGap, 0 }, { true, false } },
        { "less than a gap left: the first keeps it", 105, { { 0, 0 }, { 0, 100 } }, { 5, 100 }, { false, false } },
        { "the first below its minimum: the next takes the rest", 200, { { 100, 0 }, { 0, 50 }, { 0, 100 } },
            { 0, 200 - 100 - kGap, 100 }, { false, true, false } },
        { "three that fit", 400, { { 0, 0 }, { 0, 50 }, { 0, 100 } }, { 400 - 150 - 2 * kGap, 50, 100 },
            { true, true, false } },
    };
    for (const CCase& c : cases) {
        // The layout writes its results into the cells, so it works on a copy of the constant
        // case.
        std::vector<CSplitSizes> cells = c.cells;
        LayOutSizesBackwards(cells, c.space, kGap);
        int total = 0;
        for (size_t i = 0; i < cells.size(); ++i) {
            EXPECT_EQ(cells[i].nCurSize, c.sizes[i]) << c.what << ", cell " << i;
            EXPECT_EQ(cells[i].bBarAfter, c.bars[i]) << c.what << ", cell " << i;
            total += cells[i].nCurSize + (cells[i].bBarAfter ? kGap : 0);
        }
        // A bar counts only where bBarAfter is set. A negative space counts as 0, so at -20 both
        // cells are 0 and the sum still holds.
        EXPECT_EQ(total, std::max(c.space, 0)) << c.what << ": the cells and bars fill the space";
    }
}

constexpr char kScript[] = R"(
300 DIALOGEX 0, 0, 400, 300
STYLE WS_POPUP | WS_CAPTION | WS_VISIBLE
CAPTION "Splitter"
BEGIN
END
)";

class CPaneView : public CView {
    DECLARE_DYNCREATE(CPaneView)
};
IMPLEMENT_DYNCREATE(CPaneView, CView)

class CRowsFrame : public CFrameWnd {
public:
    // Two rows in one column. Row 1, made 100 high, is the one whose height is kept; row 0's 200
    // gives way to the space left. The first call that fails ends the chain and makes the result
    // false.
    BOOL OnCreateClient(LPCREATESTRUCT, CCreateContext* context) override
    {
        return splitter.CreateStatic(this, 2, 1, WS_CHILD | WS_VISIBLE | CSplitterWndEx::kSplitReversed)
            && splitter.CreateView(0, 0, RUNTIME_CLASS(CPaneView), SIZE { 200, 200 }, context)
            && splitter.CreateView(1, 0, RUNTIME_CLASS(CPaneView), SIZE { 200, 100 }, context);
    }
    CSplitterWndEx splitter;
};

// The outer height, borders included, and 0 for a row squeezed out.
int HeightOf(HWND hwnd)
{
    RECT r {};
    GetWindowRect(hwnd, &r);
    return r.bottom - r.top;
}

// A fresh dialog, frame and splitter for each test, starting with a client area 300 high.
class SplitterWndExTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The size leaves out the literal's terminating null.
        const CEmbeddedScript scripts[] = { { "splitter", kScript, sizeof kScript - 1 } };
        std::string error;
        ASSERT_TRUE(RegisterProgramResources(scripts, error)) << error;
        ASSERT_TRUE(m_dialog.Create(300));
        m_frame = new CRowsFrame;
        CCreateContext context;
        // An outer size of 304 leaves a client area of 300; SizeTo adds the same 4.
        ASSERT_TRUE(m_frame->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, RECT { 0, 0, 304, 304 }, &m_dialog,
            nullptr, 0, &context));
        // The handles are taken while both rows are shown, since GetPane gives null for a hidden
        // row.
        m_top = m_frame->splitter.GetPane(0, 0)->GetSafeHwnd();
        m_bottom = m_frame->splitter.GetPane(1, 0)->GetSafeHwnd();
        user::Pump();
    }
    // The frame is a child of the dialog, so its window and the splitter's go with the dialog's.
    void TearDown() override { m_dialog.DestroyWindow(); }

    // The frame's client area (the splitter's) made `height` high.
    void SizeTo(int height)
    {
        // SWP_NOMOVE makes the two zeros for the position count for nothing; the width stays 304.
        SetWindowPos(m_frame->GetSafeHwnd(), nullptr, 0, 0, 304, height + 4, SWP_NOMOVE | SWP_NOZORDER);
    }

    CDialog m_dialog { 300 };
    CRowsFrame* m_frame { nullptr };
    HWND m_top { nullptr };
    HWND m_bottom { nullptr };
};

// Squeezing a row changes its current height, not its ideal one: at 60 the second row is cut to
// 60, and at 300 it is back at 100.
TEST_F(SplitterWndExTest, ResizingMovesOnlyTheFirstRow)
{
    ASSERT_EQ(HeightOf(m_bottom), 100);
    EXPECT_EQ(HeightOf(m_top), 300 - 100 - kGap);
    SizeTo(400);
    EXPECT_EQ(HeightOf(m_bottom), 100);
    EXPECT_EQ(HeightOf(m_top), 400 - 100 - kGap);
    SizeTo(60); // lower than the kept row: it takes the whole height
    EXPECT_EQ(HeightOf(m_bottom), 60);
    EXPECT_EQ(HeightOf(m_top), 0);
    SizeTo(300);
    EXPECT_EQ(HeightOf(m_bottom), 100) << "the ideal height is kept while the frame is low";
}

TEST_F(SplitterWndExTest, HidingAndShowingTheRowKeepsItsPaneIdAndHeight)
{
    CSplitterWndEx& splitter = m_frame->splitter;
    // A height other than the 100 it was made with, so that finding 120 again after hiding shows
    // that the set height was kept.
    splitter.SetRowInfo(1, 120, 0);
    splitter.RecalcLayout();
    ASSERT_EQ(HeightOf(m_bottom), 120);

    splitter.ShowRow(); // nothing hidden: nothing happens
    EXPECT_EQ(splitter.GetRowCount(), 2);
    splitter.HideRow();
    // A second call must not hide the remaining row as well, so the count stays at 1.
    splitter.HideRow(); // only once
    EXPECT_EQ(splitter.GetRowCount(), 1);
    EXPECT_EQ(splitter.HiddenRow(), 1);
    EXPECT_FALSE(IsWindowVisible(m_bottom));
    EXPECT_EQ(splitter.GetPane(1, 0), nullptr);
    EXPECT_EQ(splitter.GetPane(0, 0)->GetSafeHwnd(), m_top);
    EXPECT_EQ(HeightOf(m_top), 300) << "the first row takes the whole height";

    // The new height reaches only the first row for now. When the second returns it takes its 120,
    // and the first gives up that much and a bar.
    SizeTo(350); // resized while hidden
    splitter.ShowRow();
    EXPECT_EQ(splitter.GetRowCount(), 2);
    EXPECT_EQ(splitter.HiddenRow(), -1);
    ASSERT_NE(splitter.GetPane(1, 0), nullptr);
    EXPECT_EQ(splitter.GetPane(1, 0)->GetSafeHwnd(), m_bottom);
    // The returning pane must carry the control id of row 1, column 0 again, the id that belongs
    // to its place in the splitter.
    EXPECT_EQ(GetDlgCtrlID(m_bottom), splitter.IdFromRowCol(1, 0));
    EXPECT_TRUE(IsWindowVisible(m_bottom));
    EXPECT_EQ(HeightOf(m_bottom), 120);
    EXPECT_EQ(HeightOf(m_top), 350 - 120 - kGap);
}

// A hidden pane must not stay active, so both the splitter and the frame have to name the first
// row's view afterwards.
TEST_F(SplitterWndExTest, HidingTheActivePaneMakesTheOtherRowActive)
{
    CSplitterWndEx& splitter = m_frame->splitter;
    splitter.SetActivePane(1, 0);
    int row = -1, col = -1;
    ASSERT_EQ(splitter.GetActivePane(&row, &col), splitter.GetPane(1, 0));
    EXPECT_EQ(row, 1);
    splitter.HideRow();
    EXPECT_EQ(splitter.GetActivePane(&row, &col), splitter.GetPane(0, 0));
    EXPECT_EQ(row, 0);
    EXPECT_EQ(m_frame->GetActiveView()->GetSafeHwnd(), m_top);
}

TEST_F(SplitterWndExTest, DraggingTheBarResizesTheKeptRow)
{
    const HWND splitter = m_frame->splitter.GetSafeHwnd();
    // The bar begins where the first row ends, at 300 - 100 - kGap; 2 more puts the pointer inside
    // it.
    const int barY = 300 - 100 - kGap + 2;
    user::MoveTo(user::OnScreen(splitter, POINT { 50, barY }));
    user::Button(MOUSEEVENTF_LEFTDOWN);
    user::Pump();
    // Moving up by 40 takes 40 from the first row and gives it to the second: 100 + 40 = 140. The
    // pump before it lets the splitter handle the press first.
    user::MoveTo(user::OnScreen(splitter, POINT { 50, barY - 40 }));
    user::Pump();
    user::Button(MOUSEEVENTF_LEFTUP);
    user::Pump();
    EXPECT_EQ(HeightOf(m_bottom), 140);
    EXPECT_EQ(HeightOf(m_top), 300 - 140 - kGap);
    // The drag must let go of the mouse when the button comes up.
    EXPECT_EQ(GetCapture(), nullptr);
    SizeTo(400); // the dragged height is the one kept
    EXPECT_EQ(HeightOf(m_bottom), 140);
}

} // namespace
