/*
 * Checks how dialog controls follow a change of their dialog's size, using real windows instead of
 * computed rectangles. Each test adds controls to the fixture's dialog, hands Record a table of
 * ids and anchor flags closed by a zero entry, changes the dialog's size or border and calls Move.
 * The results are read back from the windows in client coordinates, the same ones the controls
 * were created with. Record has to come before the change, because Move works out each place from
 * the recorded state and not from the last one.
 */
#include "discwright/common/CMoveDlgItem.h"

#include "platform/ui/CWnd.h"
#include "platform/ui/SystemMetrics.h"
#include "platform/ui/Windows.h"

#include <gtest/gtest.h>

namespace {

// A resizable dialog of 300x200 with a control a row for each anchor.
class MoveDlgItemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WNDCLASSW wc {};
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = u"MoveDlgItemTest";
        RegisterClassW(&wc);
        m_dialog = CreateWindowExW(0, u"MoveDlgItemTest", u"Dialog", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 300, 200,
            nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(m_dialog, nullptr);
        m_wnd.Attach(m_dialog);
    }
    void TearDown() override
    {
        // The wrapper lets go of the handle while the window still exists, so it is not left
        // attached to a destroyed one.
        m_wnd.Detach();
        DestroyWindow(m_dialog);
    }

    HWND AddControl(int id, RECT rect)
    {
        return CreateWindowExW(0, u"MoveDlgItemTest", u"", WS_CHILD | WS_VISIBLE, rect.left, rect.top,
            rect.right - rect.left, rect.bottom - rect.top, m_dialog, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
            nullptr, nullptr);
    }
    // GetWindowRect answers in screen coordinates. Both corners are converted to the dialog's
    // client area, so the result compares directly with the rectangle given to AddControl.
    RECT Where(int id) const
    {
        const HWND control = GetDlgItem(m_dialog, id);
        RECT rect {};
        GetWindowRect(control, &rect);
        POINT corners[2] = { { rect.left, rect.top }, { rect.right, rect.bottom } };
        ScreenToClient(m_dialog, &corners[0]);
        ScreenToClient(m_dialog, &corners[1]);
        return RECT { corners[0].x, corners[0].y, corners[1].x, corners[1].y };
    }
    void Resize(int width, int height) { SetWindowPos(m_dialog, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER); }

    HWND m_dialog { nullptr };
    CWnd m_wnd;
};

bool Same(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Each anchor of the dialogs, with the shares of a change of +101 x +7 and of
// -5 x -5 (divisions truncated toward zero, each share on its own).
TEST_F(MoveDlgItemTest, AnchorsMoveAndSizeByTheirShares)
{
    const RECT start { 20, 20, 60, 40 };
    // The low four bits give the whole change to the right (0x1), left (0x2), top (0x4) and bottom
    // (0x8) edge, and the next hex digits repeat them for a half, a quarter and an eighth. For
    // 0x1110 the right edge gets 50 + 25 + 12 = 87 of 101, where seven eighths taken at once would
    // be 88.
    const struct {
        DWORD flags;
        RECT grown; // left, top, right, bottom deltas at +101 x +7
        RECT shrunk; // at -5 x -5
    } cases[] = {
        { 0x1, { 0, 0, 101, 0 }, { 0, 0, -5, 0 } },
        { 0x3, { 101, 0, 101, 0 }, { -5, 0, -5, 0 } },
        { 0x9, { 0, 0, 101, 7 }, { 0, 0, -5, -5 } },
        { 0xB, { 101, 0, 101, 7 }, { -5, 0, -5, -5 } },
        { 0xC, { 0, 7, 0, 7 }, { 0, -5, 0, -5 } },
        { 0xD, { 0, 7, 101, 7 }, { 0, -5, -5, -5 } },
        { 0xF, { 101, 7, 101, 7 }, { -5, -5, -5, -5 } },
        { 0x10, { 0, 0, 50, 0 }, { 0, 0, -2, 0 } },
        { 0x21, { 50, 0, 101, 0 }, { -2, 0, -5, 0 } },
        { 0x30, { 50, 0, 50, 0 }, { -2, 0, -2, 0 } },
        { 0x3C, { 50, 7, 50, 7 }, { -2, -5, -2, -5 } },
        { 0x1110, { 0, 0, 50 + 25 + 12, 0 }, { 0, 0, -2 - 1 - 0, 0 } }, // half, quarter and eighth
        { 0xC0C0, { 0, 3 + 0, 0, 3 + 0 }, { 0, -2 - 0, 0, -2 - 0 } },
    };
    std::vector<DLGITEMANCHOR> table;
    int id = 100;
    for (const auto& c : cases) {
        ASSERT_NE(AddControl(id, start), nullptr);
        table.push_back({ static_cast<UINT>(id++), c.flags });
    }
    table.push_back({ 0, 0 });

    CMoveDlgItem mover;
    EXPECT_FALSE(mover.Move(TRUE)); // nothing recorded
    mover.Record(&m_wnd, table.data());
    ASSERT_EQ(mover.Records().size(), std::size(cases));

    // The dialog starts at 300x200, so 401x207 is +101 x +7 and 295x195 is -5 x -5. The second
    // call comes straight from the grown size, yet its deltas still count from start, which shows
    // that moves do not add up.
    auto check = [&](int width, int height, bool grown) {
        Resize(width, height);
        EXPECT_TRUE(mover.Move(TRUE));
        // Ids were given out in the order of cases, so both run in step from 100.
        id = 100;
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << std::hex << c.flags << (grown ? " grown" : " shrunk"));
            const RECT& d = grown ? c.grown : c.shrunk;
            const RECT expected { start.left + d.left, start.top + d.top, start.right + d.right, start.bottom + d.bottom };
            EXPECT_TRUE(Same(Where(id++), expected));
        }
    };
    check(401, 207, true);
    check(295, 195, false);
    // Wider by 200 and back: every control stands where it was recorded.
    Resize(500, 200);
    EXPECT_TRUE(mover.Move(FALSE));
    Resize(300, 200);
    EXPECT_TRUE(mover.Move(FALSE));
    // The last check left id at 113, one past the last of the 13 controls.
    for (int i = 100; i < id; ++i)
        EXPECT_TRUE(Same(Where(i), start));
}

TEST_F(MoveDlgItemTest, KeepSizeMovesAndRaises)
{
    ASSERT_NE(AddControl(1, { 10, 10, 50, 30 }), nullptr);
    ASSERT_NE(AddControl(2, { 10, 40, 50, 60 }), nullptr);
    // The low bits carry the control along with the corner, here by +40 x +20 from (10, 10) to
    // (50, 30). The added 0x10000 also brings it to the top of the Z order.
    const DLGITEMANCHOR table[] = { { 1, 0x10000 | 0xF }, { 0, 0 } };
    CMoveDlgItem mover;
    mover.Record(&m_wnd, table);
    // Control 1 must not be on top yet, or the last expectation would prove nothing.
    ASSERT_NE(GetTopWindow(m_dialog), GetDlgItem(m_dialog, 1));
    Resize(340, 220);
    EXPECT_TRUE(mover.Move(FALSE));
    EXPECT_TRUE(Same(Where(1), RECT { 50, 30, 90, 50 }));
    EXPECT_EQ(GetTopWindow(m_dialog), GetDlgItem(m_dialog, 1));
}

TEST_F(MoveDlgItemTest, RecordSkipsMissingControlsAndMoveStopsAtADestroyedOne)
{
    ASSERT_NE(AddControl(1, { 10, 10, 50, 30 }), nullptr);
    ASSERT_NE(AddControl(2, { 10, 40, 50, 60 }), nullptr);
    ASSERT_NE(AddControl(3, { 10, 70, 50, 90 }), nullptr);
    const DLGITEMANCHOR table[] = { { 1, 0x3 }, { 77, 0x3 }, { 2, 0x3 }, { 3, 0x3 }, { 0, 0 } };
    CMoveDlgItem mover;
    mover.Record(&m_wnd, table);
    ASSERT_EQ(mover.Records().size(), 3u);
    // Id 77 has no control and leaves no gap: the entry after it takes the second place.
    EXPECT_EQ(mover.Records()[1].id, 2u);

    // The control goes after it was recorded, so Move meets a record without a window. It answers
    // FALSE there, with control 1 already moved by 10 and control 3 not reached.
    DestroyWindow(GetDlgItem(m_dialog, 2));
    Resize(310, 200);
    EXPECT_FALSE(mover.Move(TRUE));
    EXPECT_TRUE(Same(Where(1), RECT { 20, 10, 60, 30 })); // placed before the gap
    EXPECT_TRUE(Same(Where(3), RECT { 10, 70, 50, 90 })); // left where it stood

    // Recording again starts over.
    mover.Record(&m_wnd, table);
    // Only controls 1 and 3 still exist, and with the stale record gone Move succeeds again.
    EXPECT_EQ(mover.Records().size(), 2u);
    EXPECT_TRUE(mover.Move(FALSE));
}

// The frame's correction when WS_BORDER came or went at the same window size.
TEST_F(MoveDlgItemTest, BorderChangeIsCorrected)
{
    ASSERT_NE(AddControl(1, { 10, 10, 50, 30 }), nullptr);
    ASSERT_NE(AddControl(2, { 10, 40, 50, 60 }), nullptr);
    const DLGITEMANCHOR table[] = { { 1, 0x3 }, { 2, 0xC }, { 0, 0 } };
    const int fx = GetSystemMetrics(SM_CXFRAME);
    const int fy = GetSystemMetrics(SM_CYFRAME);
    const LONG style = GetWindowLongW(m_dialog, GWL_STYLE);
    ASSERT_NE(style & static_cast<LONG>(WS_BORDER), 0);

    CMoveDlgItem mover;
    mover.Record(&m_wnd, table);
    // Only the style changes and the window keeps its size, so the shifts expected below come from
    // the border alone: 2 * fx to the right for control 1 and 2 * fy - 1 down for control 2.
    SetWindowLongW(m_dialog, GWL_STYLE, style & ~static_cast<LONG>(WS_BORDER));
    EXPECT_TRUE(mover.Move(FALSE));
    EXPECT_TRUE(Same(Where(1), RECT { 10 + 2 * fx, 10, 50 + 2 * fx, 30 }));
    EXPECT_TRUE(Same(Where(2), RECT { 10, 40 + 2 * fy - 1, 50, 60 + 2 * fy - 1 }));

    // Recorded without a border, which then comes.
    SetWindowPos(GetDlgItem(m_dialog, 1), nullptr, 10, 10, 40, 20, SWP_NOZORDER);
    // Both controls are put back by hand before the second Record, so the opposite shifts count
    // from the same places.
    SetWindowPos(GetDlgItem(m_dialog, 2), nullptr, 10, 40, 40, 20, SWP_NOZORDER);
    mover.Record(&m_wnd, table);
    SetWindowLongW(m_dialog, GWL_STYLE, style);
    EXPECT_TRUE(mover.Move(FALSE));
    EXPECT_TRUE(Same(Where(1), RECT { 10 - 2 * fx, 10, 50 - 2 * fx, 30 }));
    EXPECT_TRUE(Same(Where(2), RECT { 10, 40 + 1 - 2 * fy, 50, 60 + 1 - 2 * fy }));
}

} // namespace
