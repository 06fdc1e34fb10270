// The resizable dialog base, headless: each anchor mode on both axes as the
// dialog grows and shrinks, the modes outside the table, controls that are
// missing, the minimum size before and after initialisation, and one
// repaint per relayout.
#include "skinlib/CResizableDialog.h"

#include "platform/kernel/Modules.h"
#include "platform/ui/Windows.h"
#include "platform/ui/tests/UserInput.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The positions are in dialog units, which become pixels only when the dialog is created. The
// tests therefore compare with rectangles measured after opening, not with these numbers.
constexpr const char* kScript = R"(
300 DIALOGEX 0, 0, 200, 120
STYLE DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME
CAPTION "Resizable"
FONT 8, "Tahoma"
BEGIN
    PUSHBUTTON "A", 1001, 10, 10, 40, 14
    PUSHBUTTON "B", 1002, 60, 10, 40, 14
    LTEXT      "C", 1003, 10, 40, 60, 20
END
)";

// Every test's SetUp comes through here, but the static initialiser registers the script only once
// per process. Its result is kept, so a failed registration fails the later tests as well.
void RegisterScript()
{
    static const bool registered = [] {
        const CEmbeddedScript scripts[] = { { "resizable", kScript, std::char_traits<char>::length(kScript) } };
        std::string error;
        const bool ok = RegisterProgramResources(scripts, error);
        EXPECT_TRUE(ok) << error;
        return ok;
    }();
    ASSERT_TRUE(registered);
}

// Anchors registered as a derived dialog does: after the base's
// initialisation. Counts its paints.
class CTestDialog : public CResizableDialog {
public:
    CTestDialog() : CResizableDialog(300) { }
    BOOL OnInitDialog() override
    {
        CResizableDialog::OnInitDialog();
        for (const auto& [id, v, h] : anchors)
            AddAnchor(id, v, h);
        return TRUE;
    }
    LRESULT WindowProc(UINT message, WPARAM wp, LPARAM lp) override
    {
        if (message == WM_PAINT)
            ++paints;
        // The base still has to get WM_PAINT, because a window that is never validated keeps being
        // asked to paint.
        return CResizableDialog::WindowProc(message, wp, lp);
    }
    struct Anchor {
        int id, v, h;
    };
    // Has to be filled before the dialog is created, since OnInitDialog reads it.
    std::vector<Anchor> anchors;
    int paints { 0 };
};

class ResizableDialogTest : public ::testing::Test {
protected:
    void SetUp() override { RegisterScript(); }
    // The handle check covers a test in which the dialog was never created. The last pump handles
    // what destruction left in the queue, so that the next test does not receive it.
    void TearDown() override
    {
        if (IsWindow(m_dialog.GetSafeHwnd()))
            m_dialog.DestroyWindow();
        user::Pump();
    }
    void Open()
    {
        ASSERT_TRUE(m_dialog.Create(300));
        m_dialog.ShowWindow(SW_SHOW);
        // Handles the messages of creation and showing now, so that the first paint is over before
        // a test measures or counts.
        user::Pump();
    }
    // Resizes the window so its client area changes by (dx, dy).
    void Grow(int dx, int dy)
    {
        RECT w {};
        GetWindowRect(m_dialog, &w);
        // The frame keeps its size, so changing the window by (dx, dy) changes the client area by
        // the same amount. SWP_NOMOVE makes the two zeros for the position irrelevant. The
        // dialog's minimum size still applies to a shrink.
        SetWindowPos(m_dialog, nullptr, 0, 0, w.right - w.left + dx, w.bottom - w.top + dy, SWP_NOMOVE | SWP_NOZORDER);
    }
    HWND Item(int id) { return GetDlgItem(m_dialog, id); }

    CTestDialog m_dialog;
};

} // namespace

// Registered edges N = 10, F = 50 on an axis, changes of +3, -3, +8, -9.
TEST(AnchorAxis, EachModeFollowsItsRuleWithTruncatingHalvesAndQuarters)
{
    const AnchorEdges reg { 10, 50 };
    // Differs from the registered edges on purpose: a mode that starts from the wrong pair gives a
    // wrong number, and modes outside 0 to 9 must return exactly this pair.
    const AnchorEdges now { 12, 30 }; // moved by someone since
    struct Case {
        // Halves are delta - delta / 2 and three quarters are delta - delta / 4, with division
        // truncating towards zero. For -9 that is -9 + 4 = -5 and -9 + 2 = -7, so mode 5 gives 10
        // - 5 = 5 and 50 - 5 = 45, and mode 6 moves the near edge to 10 - 7 = 3. Modes 3 to 5 work
        // with halves, 6 to 9 with three quarters; in modes 3 and 6 the far edge takes the whole
        // change.
        int mode, delta;
        AnchorEdges expected;
    } cases[] = {
        { 0, 3, { 10, 50 } }, { 0, -9, { 10, 50 } },
        { 1, 3, { 10, 53 } }, { 1, -9, { 10, 41 } },
        { 2, 3, { 53 - 18, 53 } }, { 2, -9, { 41 - 18, 41 } }, // the size given, here the current one
        { 3, 3, { 12, 53 } }, { 3, -3, { 8, 47 } }, { 3, 8, { 14, 58 } },
        { 4, 3, { 10, 52 } }, { 4, -3, { 10, 48 } },
        { 5, 3, { 12, 52 } }, { 5, -3, { 8, 48 } }, { 5, -9, { 5, 45 } },
        { 6, 3, { 13, 53 } }, { 6, 8, { 16, 58 } }, { 6, -9, { 3, 41 } },
        { 7, 3, { 10, 53 } }, { 7, 8, { 10, 56 } }, { 7, -9, { 10, 43 } },
        { 8, 8, { 16, 56 } }, { 8, -9, { 3, 43 } },
        { 9, 8, { 10, 56 } }, { 9, -9, { 10, 43 } },
        { 10, 8, { 12, 30 } }, { -1, 8, { 12, 30 } }, { 1000, -9, { 12, 30 } },
    };
    for (const Case& c : cases) {
        // The last argument is the current size, 30 - 12 = 18. Mode 2 moves the far edge first and
        // subtracts this size from it, so +3 gives 53 and 53 - 18 = 35.
        const AnchorEdges got = AnchorAxis(c.mode, c.delta, reg, now, 18);
        EXPECT_EQ(got.nearEdge, c.expected.nearEdge) << "mode " << c.mode << " delta " << c.delta;
        EXPECT_EQ(got.farEdge, c.expected.farEdge) << "mode " << c.mode << " delta " << c.delta;
    }
}

TEST_F(ResizableDialogTest, ControlsFollowTheirModesOnBothAxesGrowingAndShrinking)
{
    // An entry is the id, the vertical mode and the horizontal mode. Control 1003 thus follows the
    // whole change downwards and three quarters of it across.
    m_dialog.anchors = { { 1001, 5, 5 }, { 1002, 2, 2 }, { 1003, 1, 9 } };
    Open();
    ASSERT_EQ(m_dialog.AnchorCount(), 3u);
    const RECT a = ChildRectInClient(Item(1001), m_dialog);
    const RECT b = ChildRectInClient(Item(1002), m_dialog);
    const RECT c = ChildRectInClient(Item(1003), m_dialog);

    // Mode 2 horizontally keeps the width the control has at the resize.
    SetWindowPos(Item(1002), nullptr, b.left, b.top, 30, 50, SWP_NOZORDER);
    Grow(3, 3);
    // Half of 3 is 3 - 3 / 2 = 2. Both edges move by it, so the size stays the same.
    EXPECT_EQ(ChildRectInClient(Item(1001), m_dialog).left, a.left + 2);
    EXPECT_EQ(ChildRectInClient(Item(1001), m_dialog).top, a.top + 2);
    EXPECT_EQ(ChildRectInClient(Item(1001), m_dialog).right - ChildRectInClient(Item(1001), m_dialog).left, a.right - a.left);
    const RECT b2 = ChildRectInClient(Item(1002), m_dialog);
    EXPECT_EQ(b2.right, b.right + 3);
    EXPECT_EQ(b2.right - b2.left, 30);
    EXPECT_EQ(b2.bottom, b.bottom + 3);
    EXPECT_EQ(b2.bottom - b2.top, b.bottom - b.top); // vertically the registered height
    EXPECT_EQ(ChildRectInClient(Item(1003), m_dialog).bottom, c.bottom + 3);
    // 3 / 4 is 0 in integers, so with so small a change the three quarters come to the whole 3.
    EXPECT_EQ(ChildRectInClient(Item(1003), m_dialog).right, c.right + 3 - 3 / 4);

    // Growing first is what makes this shrink possible, since the dialog does not go below the
    // size it was first shown with. The total change is now zero, and the edges have to match the
    // first ones exactly, with no rounding left over.
    Grow(-3, -3);
    EXPECT_EQ(ChildRectInClient(Item(1001), m_dialog).left, a.left);
    EXPECT_EQ(ChildRectInClient(Item(1001), m_dialog).top, a.top);
    const RECT c3 = ChildRectInClient(Item(1003), m_dialog);
    EXPECT_EQ(c3.left, c.left);
    EXPECT_EQ(c3.right, c.right);
    EXPECT_EQ(c3.bottom, c.bottom);
}

TEST_F(ResizableDialogTest, ModeZeroReturnsToItsPlaceAndUnknownModesKeepWhereTheControlIs)
{
    // 42 and -1 both lie outside the table, one on each side.
    m_dialog.anchors = { { 1001, 0, 0 }, { 1002, 42, -1 } };
    Open();
    const RECT a = ChildRectInClient(Item(1001), m_dialog);
    SetWindowPos(Item(1001), nullptr, 70, 70, 5, 5, SWP_NOZORDER);
    SetWindowPos(Item(1002), nullptr, 90, 60, 11, 12, SWP_NOZORDER);
    Grow(20, 10);
    const RECT a2 = ChildRectInClient(Item(1001), m_dialog);
    EXPECT_EQ(a2.left, a.left);
    EXPECT_EQ(a2.top, a.top);
    EXPECT_EQ(a2.right, a.right);
    EXPECT_EQ(a2.bottom, a.bottom);
    const RECT b2 = ChildRectInClient(Item(1002), m_dialog);
    EXPECT_EQ(b2.left, 90);
    EXPECT_EQ(b2.top, 60);
    // The edges follow from the move above: 90 + 11 = 101 and 60 + 12 = 72.
    EXPECT_EQ(b2.right, 101);
    EXPECT_EQ(b2.bottom, 72);
}

TEST_F(ResizableDialogTest, AMissingControlRecordsNothingAndOneDestroyedLaterIsSkipped)
{
    m_dialog.anchors = { { 4242, 1, 1 }, { 1001, 1, 1 }, { 1003, 1, 1 } };
    Open();
    // No control 4242 exists in the template, so only two of the three entries are recorded.
    EXPECT_EQ(m_dialog.AnchorCount(), 2u);
    const RECT c = ChildRectInClient(Item(1003), m_dialog);
    // This control comes before 1003 in the list, so the relayout has to step over the dead window
    // and go on, not stop there.
    DestroyWindow(Item(1001));
    Grow(6, 4);
    EXPECT_EQ(ChildRectInClient(Item(1003), m_dialog).right, c.right + 6);
    EXPECT_EQ(ChildRectInClient(Item(1003), m_dialog).bottom, c.bottom + 4);

    m_dialog.AddAnchor(nullptr);
    EXPECT_EQ(m_dialog.AnchorCount(), 2u);
}

TEST_F(ResizableDialogTest, AWindowAnchorStretchesBothWays)
{
    Open();
    CWnd child;
    // The right and bottom edges start at 20 + 50 = 70 and 30 + 40 = 70, and growing by 9 and 7
    // takes them to 79 and 77.
    ASSERT_TRUE(child.CreateEx(0, u"Static", nullptr, WS_CHILD | WS_VISIBLE, 20, 30, 50, 40, m_dialog.GetSafeHwnd(), nullptr));
    m_dialog.AddAnchor(&child);
    Grow(9, 7);
    const RECT r = ChildRectInClient(child.GetSafeHwnd(), m_dialog);
    EXPECT_EQ(r.left, 20);
    EXPECT_EQ(r.top, 30);
    EXPECT_EQ(r.right, 79);
    EXPECT_EQ(r.bottom, 77);
    child.DestroyWindow();
}

TEST_F(ResizableDialogTest, TheMinimumSizeIsTheFirstShownSizeAndOnlyAfterInitialisation)
{
    // Before initialisation the default minimum stays.
    EXPECT_EQ(m_dialog.GetMinWidth(), 0);
    MINMAXINFO before {};
    // Arbitrary numbers that must come back untouched, as no window exists yet and no minimum has
    // been recorded.
    before.ptMinTrackSize = POINT { 7, 8 };
    m_dialog.OnGetMinMaxInfo(&before);
    EXPECT_EQ(before.ptMinTrackSize.x, 7);
    EXPECT_EQ(before.ptMinTrackSize.y, 8);

    Open();
    RECT w {};
    GetWindowRect(m_dialog, &w);
    // The minimum is the size of the whole window, frame included, not that of the client area.
    EXPECT_EQ(m_dialog.GetMinWidth(), w.right - w.left);
    EXPECT_EQ(m_dialog.GetMinHeight(), w.bottom - w.top);
    const MINMAXINFO info = QueryMinMaxInfo(m_dialog);
    EXPECT_EQ(info.ptMinTrackSize.x, w.right - w.left);
    EXPECT_EQ(info.ptMinTrackSize.y, w.bottom - w.top);
    // The request is held at the minimum, so neither direction shrinks at all.
    Grow(-50, -50);
    RECT after {};
    GetWindowRect(m_dialog, &after);
    EXPECT_EQ(after.right - after.left, w.right - w.left);
    EXPECT_EQ(after.bottom - after.top, w.bottom - w.top);
}

TEST_F(ResizableDialogTest, ARelayoutRepaintsTheDialogOnce)
{
    m_dialog.anchors = { { 1001, 2, 2 }, { 1002, 1, 1 }, { 1003, 5, 5 } };
    Open();
    // Discards the paints of opening, so that only those caused by the resize are counted.
    m_dialog.paints = 0;
    Grow(30, 20);
    // The paint is delivered when the queue is pumped. Three controls have moved by then, yet the
    // dialog may paint only once.
    user::Pump();
    EXPECT_EQ(m_dialog.paints, 1);
}
