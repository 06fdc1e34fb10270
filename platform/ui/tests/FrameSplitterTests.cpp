// The framework's frames, views and static splitters headless: a child
// frame in a dialog with a 1 x 2 splitter of views made from their
// run-time classes, its column layout, and the bar dragged by the mouse.
#include "platform/kernel/Modules.h"
#include "platform/ui/CDialog.h"
#include "platform/ui/CListView.h"
#include "platform/ui/CSplitterWnd.h"
#include "platform/ui/CTreeView.h"
#include "platform/ui/Windows.h"
#include "platform/ui/tests/UserInput.h"

#include <gtest/gtest.h>

#include <memory>

// Derives from a creatable class without creation support of its own.
class CNotCreatable : public CListView {
    // Only the dynamic half is declared: the class has a name and answers IsKindOf, but gives its
    // run-time class no way to make objects. Were creation inherited, asking for a CNotCreatable
    // would quietly yield a CListView.
    DECLARE_DYNAMIC(CNotCreatable)
};
IMPLEMENT_DYNAMIC(CNotCreatable, CListView)

namespace {

// The dialog is only a visible parent for the frame, so it has no controls of its own. SetUp
// registers the text with its length less one, which leaves out the terminating null.
constexpr char kScript[] = R"(
300 DIALOGEX 0, 0, 320, 200
STYLE WS_POPUP | WS_CAPTION | WS_VISIBLE
CAPTION "Frame"
BEGIN
END
)";

class CPlainView : public CView {
    DECLARE_DYNCREATE(CPlainView)
public:
    // Keeps the pointer that came through the window's create parameters. It points at a local of
    // SetUp, so once SetUp has returned a test may compare it with null but must not read through
    // it.
    int OnCreate(LPCREATESTRUCT create)
    {
        context = static_cast<CCreateContext*>(create->lpCreateParams);
        return CView::OnCreate(create);
    }
    CCreateContext* context { nullptr };
    DECLARE_MESSAGE_MAP()
};
IMPLEMENT_DYNCREATE(CPlainView, CView)
BEGIN_MESSAGE_MAP(CPlainView, CView)
    ON_WM_CREATE()
END_MESSAGE_MAP()

// A tree view whose own map sees its WM_CREATE (the window is the
// control's class) and that refuses to be made when asked.
class CCreatedTreeView : public CTreeView {
    DECLARE_DYNCREATE(CCreatedTreeView)
public:
    // Counts before deciding, so a refused creation is counted too. Answering -1 to WM_CREATE
    // makes the window's creation fail, which CreateView then reports.
    int OnCreate(LPCREATESTRUCT create)
    {
        ++s_created;
        if (s_refuse)
            return -1;
        return CTreeView::OnCreate(create);
    }
    // Static because the splitter makes the view from its run-time class, so a test has no object
    // to set up beforehand. The values outlive a test, and whoever changes them has to put them
    // back.
    static inline int s_created = 0;
    static inline bool s_refuse = false;
    DECLARE_MESSAGE_MAP()
};
IMPLEMENT_DYNCREATE(CCreatedTreeView, CTreeView)
BEGIN_MESSAGE_MAP(CCreatedTreeView, CTreeView)
    ON_WM_CREATE()
END_MESSAGE_MAP()

class CSplitFrame : public CFrameWnd {
public:
    // The splitter must exist before its panes, and the && chain stops at the first failure, whose
    // FALSE makes the frame's own creation fail. The 256 is the wanted width of column 0; column 1
    // is last and takes what remains, whatever it asks for.
    BOOL OnCreateClient(LPCREATESTRUCT, CCreateContext* context) override
    {
        return splitter.CreateStatic(this, 1, 2, WS_CHILD | WS_VISIBLE, AFX_IDW_PANE_FIRST)
            && splitter.CreateView(0, 0, RUNTIME_CLASS(CListView), SIZE { 256, 0 }, context)
            && splitter.CreateView(0, 1, RUNTIME_CLASS(CPlainView), SIZE { 256, 0 }, context);
    }
    CSplitterWnd splitter;
};

// Gives a window's outer rectangle in its parent's client coordinates. GetWindowRect answers in
// screen coordinates, so each corner is converted separately, and the results do not depend on
// where the dialog stands.
RECT ParentRectOf(HWND child)
{
    RECT r {};
    GetWindowRect(child, &r);
    POINT corners[2] { { r.left, r.top }, { r.right, r.bottom } };
    ScreenToClient(GetParent(child), &corners[0]);
    ScreenToClient(GetParent(child), &corners[1]);
    r = RECT { corners[0].x, corners[0].y, corners[1].x, corners[1].y };
    return r;
}

class FrameSplitterTest : public ::testing::Test {
protected:
    // The order matters: the script is registered before dialog 300 is made from it, and the
    // dialog is there before the frame becomes its child. The final pump handles messages left
    // over from creation.
    void SetUp() override
    {
        const CEmbeddedScript scripts[] = { { "frame", kScript, sizeof kScript - 1 } };
        std::string error;
        ASSERT_TRUE(RegisterProgramResources(scripts, error)) << error;
        ASSERT_TRUE(m_dialog.Create(300));
        m_frame = new CSplitFrame;
        CCreateContext context;
        // The frame is 400 x 200 outside. Its client edge takes 2 pixels on each side, which
        // leaves the 396 x 196 the tests reckon with.
        ASSERT_TRUE(m_frame->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, RECT { 4, 4, 404, 204 }, &m_dialog,
            nullptr, 0, &context));
        user::Pump();
    }
    // Destroying the dialog destroys the child frame's window, and the frame object deletes itself
    // with it. Deleting m_frame here as well would free it twice.
    void TearDown() override { m_dialog.DestroyWindow(); }

    // Answers the width from the last layout, not the one last asked for. The -1 would show up in
    // a comparison if GetColumnInfo left its output unwritten.
    int Column(int col) const
    {
        int current = -1, minimum = -1;
        m_frame->splitter.GetColumnInfo(col, current, minimum);
        return current;
    }

    CDialog m_dialog { 300 };
    CSplitFrame* m_frame { nullptr }; // deletes itself with its window
};

} // namespace

TEST(RuntimeClassTest, CreatesOnlyClassesWithCreationSupport)
{
    // CreateObject hands over a new object that the caller must delete, hence the unique_ptr,
    // which does so through the base class.
    std::unique_ptr<CObject> list(RUNTIME_CLASS(CListView)->CreateObject());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetRuntimeClass(), RUNTIME_CLASS(CListView));
    EXPECT_TRUE(list->IsKindOf(RUNTIME_CLASS(CView)));
    std::unique_ptr<CObject> frame(RUNTIME_CLASS(CFrameWnd)->CreateObject());
    EXPECT_NE(dynamic_cast<CFrameWnd*>(frame.get()), nullptr);
    // Never an object of a base class in place of one it cannot make.
    EXPECT_EQ(RUNTIME_CLASS(CNotCreatable)->CreateObject(), nullptr);
    EXPECT_EQ(RUNTIME_CLASS(CView)->CreateObject(), nullptr);
    EXPECT_EQ(RUNTIME_CLASS(CWnd)->CreateObject(), nullptr);
    EXPECT_EQ(RUNTIME_CLASS(CSplitterWnd)->CreateObject(), nullptr);
}

TEST_F(FrameSplitterTest, TheFramesClientIsTheSplitterWithPanesOfTheirClassesAtTheirSizes)
{
    const HWND frame = m_frame->GetSafeHwnd();
    EXPECT_NE(GetWindowLongPtrW(frame, GWL_EXSTYLE) & WS_EX_CLIENTEDGE, 0);
    RECT client {};
    GetClientRect(frame, &client);
    ASSERT_EQ(client.right, 396);
    ASSERT_EQ(client.bottom, 196);
    const HWND splitter = m_frame->splitter.GetSafeHwnd();
    EXPECT_EQ(GetDlgItem(frame, static_cast<int>(AFX_IDW_PANE_FIRST)), splitter);
    EXPECT_EQ(ParentRectOf(splitter), client);

    CWnd* left = m_frame->splitter.GetPane(0, 0);
    CWnd* right = m_frame->splitter.GetPane(0, 1);
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, nullptr);
    EXPECT_TRUE(left->IsKindOf(RUNTIME_CLASS(CListView)));
    EXPECT_TRUE(right->IsKindOf(RUNTIME_CLASS(CPlainView)));
    EXPECT_EQ(GetDlgCtrlID(left->GetSafeHwnd()), static_cast<int>(AFX_IDW_PANE_FIRST));
    EXPECT_EQ(GetDlgCtrlID(right->GetSafeHwnd()), static_cast<int>(AFX_IDW_PANE_FIRST) + 1);
    EXPECT_NE(static_cast<CPlainView*>(right)->context, nullptr) << "the frame's context reaches the view";
    // The grid has a single row, so row 1 lies outside it and has no pane.
    EXPECT_EQ(m_frame->splitter.GetPane(1, 0), nullptr);

    EXPECT_EQ(ParentRectOf(left->GetSafeHwnd()), (RECT { 0, 0, 256, 196 }));
    // The bar is 7 pixels wide: the left pane ends at 256, the right one starts at 256 + 7 = 263
    // and runs to the client's edge at 396.
    EXPECT_EQ(ParentRectOf(right->GetSafeHwnd()), (RECT { 263, 0, 396, 196 }));
    // The list view's window is the control.
    CListCtrl& list = static_cast<CListView*>(left)->GetListCtrl();
    EXPECT_EQ(list.GetSafeHwnd(), left->GetSafeHwnd());
    EXPECT_EQ(list.InsertColumn(0, u"Name", LVCFMT_LEFT, 80), 0);
    EXPECT_EQ(list.InsertItem(0, u"one"), 0);
    EXPECT_EQ(list.GetItemText(0, 0), CString(u"one"));

    // Sizing the frame lays the panes out again.
    SetWindowPos(frame, nullptr, 0, 0, 504, 204, SWP_NOMOVE | SWP_NOZORDER);
    // An outer size of 504 x 204 less the edges leaves 500 x 200. Column 0 keeps its 256, so only
    // the right pane grows in width, while the new height goes to the whole row.
    EXPECT_EQ(ParentRectOf(right->GetSafeHwnd()), (RECT { 263, 0, 500, 200 }));
}

TEST_F(FrameSplitterTest, ColumnInfoIsTheLaidOutWidthAndTheMinimum)
{
    CSplitterWnd& splitter = m_frame->splitter;
    // Both start at values other than the expected 256 and 0, so a call that writes nothing fails
    // the test.
    int current = 0, minimum = -1;
    splitter.GetColumnInfo(0, current, minimum);
    EXPECT_EQ(current, 256);
    EXPECT_EQ(minimum, 0);

    struct CCase {
        int ideal0, min0, min1;
        int want0, want1;
    };
    // The width to share is 396, of which the bar takes 7. Ideal 100 leaves 396 - 100 - 7 = 289; a
    // hidden first column still leaves the bar, so 389. With 300 the last would get 89, under its
    // minimum of 200, and 390 + 7 already exceeds 396, so in both the first column takes
    // everything and the bar goes too.
    const CCase cases[] = {
        { 100, 50, 0, 100, 289 },  // the ideal, the rest after the bar
        { 30, 50, 0, 0, 389 },     // below its minimum: not shown
        { 300, 50, 200, 396, 0 },  // the last gets less than its minimum: the first takes all
        { 500, 0, 0, 396, 0 },     // wider than the splitter
        { 390, 0, 0, 396, 0 },     // no room for the bar and a pane: the first takes it
    };
    for (const CCase& c : cases) {
        // Both columns are set anew on each round, so no case inherits a minimum from the one
        // before. Column 1's ideal stays 0 to show that the last column's width comes from the
        // remainder.
        splitter.SetColumnInfo(0, c.ideal0, c.min0);
        splitter.SetColumnInfo(1, 0, c.min1);
        splitter.GetColumnInfo(0, current, minimum);
        EXPECT_EQ(minimum, c.min0);
        splitter.RecalcLayout();
        EXPECT_EQ(Column(0), c.want0) << c.ideal0;
        EXPECT_EQ(Column(1), c.want1) << c.ideal0;
        // Checks the pane's window as well as the number the splitter reports, since the two could
        // drift apart.
        const RECT left = ParentRectOf(splitter.GetPane(0, 0)->GetSafeHwnd());
        EXPECT_EQ(left.right - left.left, c.want0) << c.ideal0;
    }
    // Before the layout GetColumnInfo still reads the width laid out last.
    splitter.SetColumnInfo(0, 120, 10);
    splitter.GetColumnInfo(0, current, minimum);
    EXPECT_EQ(current, 396);
    EXPECT_EQ(minimum, 10);
}

TEST_F(FrameSplitterTest, DraggingTheBarMovesTheBoundaryAndStopsAtTheMinimums)
{
    CSplitterWnd& splitter = m_frame->splitter;
    // With these minimums the left column can range from 50 to 396 - 7 - 100 = 289.
    splitter.SetColumnInfo(0, 100, 50);
    splitter.SetColumnInfo(1, 0, 100);
    splitter.RecalcLayout();
    const HWND bar = splitter.GetSafeHwnd();
    // Takes x positions in the splitter's client area and turns them into screen points for the
    // simulated mouse. Each step is pumped before the next, so the press is handled before the
    // move and the move before the release.
    const auto drag = [&](int fromX, int toX) {
        user::MoveTo(user::OnScreen(bar, POINT { fromX, 50 }));
        user::Button(MOUSEEVENTF_LEFTDOWN);
        user::Pump();
        user::MoveTo(user::OnScreen(bar, POINT { toX, 60 }));
        user::Pump();
        user::Button(MOUSEEVENTF_LEFTUP);
        user::Pump();
    };
    // The bar covers 100 to 106, so the press lands 3 pixels into it. That offset is kept while
    // dragging: the boundary goes to 163 - 3 = 160, not 163.
    drag(103, 163);
    EXPECT_EQ(Column(0), 160);
    EXPECT_EQ(Column(1), 396 - 160 - CSplitterWnd::kSplitterBar);
    EXPECT_EQ(ParentRectOf(splitter.GetPane(0, 1)->GetSafeHwnd()).left, 167);
    // The capture has to be given up on release, or later mouse input would still go to the
    // splitter.
    EXPECT_EQ(GetCapture(), nullptr);
    drag(163, 10);
    EXPECT_EQ(Column(0), 50) << "the left pane's minimum";
    // The bar now starts at 50, so 53 again grabs it 3 pixels in. The target of 387 is past the
    // limit and stops at 289, which leaves the right pane its 100.
    drag(53, 390);
    EXPECT_EQ(Column(1), 100) << "the right pane's minimum";
    EXPECT_EQ(Column(0), 396 - 100 - CSplitterWnd::kSplitterBar);
    // A press beside the bar drags nothing.
    drag(20, 200);
    EXPECT_EQ(Column(0), 289);
}

TEST_F(FrameSplitterTest, AFrameWhoseClientFailsOrWhoseMenuIsMissingIsNotMade)
{
    struct CFailingFrame : public CFrameWnd {
        explicit CFailingFrame(bool& gone) : m_gone(gone) {}
        ~CFailingFrame() override { m_gone = true; }
        BOOL OnCreateClient(LPCREATESTRUCT, CCreateContext*) override { return FALSE; }
        bool& m_gone;
    };
    bool gone = false;
    // The result of new is not kept because the failed Create deletes the frame. The destructor
    // reports this through the reference, which must therefore refer to something that outlives
    // the object.
    EXPECT_FALSE((new CFailingFrame(gone))->Create(nullptr, nullptr, WS_CHILD, RECT { 0, 0, 50, 50 }, &m_dialog));
    EXPECT_TRUE(gone) << "the refused window took its frame";
    gone = false;
    EXPECT_FALSE((new CFailingFrame(gone))->Create(nullptr, nullptr, WS_CHILD, RECT { 0, 0, 50, 50 }, &m_dialog,
        MAKEINTRESOURCEW(999)));
    EXPECT_TRUE(gone) << "no menu 999: no frame";
}

TEST_F(FrameSplitterTest, AViewOfAControlClassSeesItsCreationAndARefusedOneLeavesNothing)
{
    CSplitterWnd splitter;
    ASSERT_TRUE(splitter.CreateStatic(m_frame, 1, 2, WS_CHILD, 0xE950));
    CCreatedTreeView::s_created = 0;
    // A tree control's window procedure belongs to the control's class, so a count of exactly 1
    // shows that the view's message map was attached in time for WM_CREATE and saw it once.
    ASSERT_TRUE(splitter.CreateView(0, 0, RUNTIME_CLASS(CCreatedTreeView), SIZE { 50, 0 }, nullptr));
    EXPECT_EQ(CCreatedTreeView::s_created, 1);
    auto* tree = dynamic_cast<CCreatedTreeView*>(splitter.GetPane(0, 0));
    ASSERT_NE(tree, nullptr);
    const HTREEITEM root = tree->GetTreeCtrl().InsertItem(u"root");
    EXPECT_EQ(tree->GetTreeCtrl().GetItemText(root), CString(u"root"));
    // The tree's colours: the system's until set, each set answering the one before.
    EXPECT_EQ(tree->GetTreeCtrl().GetBkColor(), static_cast<COLORREF>(-1));
    EXPECT_EQ(tree->GetTreeCtrl().SetBkColor(RGB(1, 2, 3)), static_cast<COLORREF>(-1));
    EXPECT_EQ(tree->GetTreeCtrl().SetBkColor(RGB(4, 5, 6)), RGB(1, 2, 3));
    EXPECT_EQ(tree->GetTreeCtrl().SetTextColor(RGB(7, 8, 9)), static_cast<COLORREF>(-1));
    EXPECT_EQ(tree->GetTreeCtrl().GetTextColor(), RGB(7, 8, 9));
    EXPECT_FALSE(splitter.CreateView(0, 0, RUNTIME_CLASS(CPlainView), SIZE { 50, 0 }, nullptr)) << "taken";

    // Raised for one call only and lowered straight after, so that the flag cannot be the reason
    // for the refusals further down.
    CCreatedTreeView::s_refuse = true;
    EXPECT_FALSE(splitter.CreateView(0, 1, RUNTIME_CLASS(CCreatedTreeView), SIZE { 50, 0 }, nullptr));
    CCreatedTreeView::s_refuse = false;
    EXPECT_EQ(splitter.GetPane(0, 1), nullptr);
    // Neither class can make an object from its run-time class, so CreateView fails before there
    // is a window, and the pane stays empty.
    EXPECT_FALSE(splitter.CreateView(0, 1, RUNTIME_CLASS(CNotCreatable), SIZE { 50, 0 }, nullptr));
    EXPECT_FALSE(splitter.CreateView(0, 1, RUNTIME_CLASS(CSplitterWnd), SIZE { 50, 0 }, nullptr));
    EXPECT_EQ(splitter.GetPane(0, 1), nullptr);
    // The splitter is a local whose window is a child of the longer-lived frame, so the window is
    // destroyed here, before the object goes out of scope.
    splitter.DestroyWindow();
}
