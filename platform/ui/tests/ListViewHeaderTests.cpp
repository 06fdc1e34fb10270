// The report list's header control and what the list gained with it: the
// columns kept in the header, header clicks reaching the list's parent,
// the sort arrows, check boxes, full-row select, one-click activation, the
// right click and LVN_KEYDOWN; driven through SendInput and read back with
// PrintWindow.

#include "platform/ui/CustomDraw.h"
#include "platform/ui/CListCtrl.h"
#include "platform/ui/Windows.h"
#include "platform/ui/tests/UserInput.h"
#include "platform/ui/tests/WindowPixels.h"
#include "platform/ui/tests/WindowTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

// Drives a report list and its header with simulated mouse and keyboard input and checks the
// notifications, item states and pixels that result. The parent's hook turns each notification
// except custom drawing into a CHeard entry in heard, and the tests filter that log with Only.
// SetUp empties the log once the list is filled, and tests empty it again between steps, so counts
// refer to the latest actions. The mouse helpers share m_time, which keeps separate clicks from
// joining into double clicks.
constexpr int kListId = 1703;

// One notification as the parent received it. Fields the code doesn't carry keep their defaults,
// so an item of -1 can mean either that no item was hit or that the notification has none
// recorded.
struct CHeard {
    UINT code { 0 };
    HWND from { nullptr };
    UINT_PTR id { 0 };
    int item { -1 };
    UINT newState { 0 };
    UINT oldState { 0 };
    WORD key { 0 };
};

// A dialog-like parent holding a four-column report list with contents.
class ListHeaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterControlClasses();
        parent = windows.Create(u"Parent", WS_POPUP | WS_VISIBLE, nullptr, 0, RECT { 40, 40, 560, 400 });
        windows.SetHook([this](HWND, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
            // Each paint's custom drawing stages are not listened for here.
            if (message != WM_NOTIFY || reinterpret_cast<const NMHDR*>(lParam)->code == NM_CUSTOMDRAW)
                return std::nullopt;
            const auto* header = reinterpret_cast<const NMHDR*>(lParam);
            CHeard h { header->code, header->hwndFrom, header->idFrom };
            // The code tells which structure follows the NMHDR, so lParam may be cast further only
            // inside the matching branch.
            if (header->code == HDN_ITEMCLICKW || header->code == HDN_ITEMDBLCLICKW)
                h.item = reinterpret_cast<const NMHEADERW*>(lParam)->iItem;
            else if (header->code == LVN_KEYDOWN)
                h.key = reinterpret_cast<const NMLVKEYDOWN*>(lParam)->wVKey;
            else if (header->code == NM_CLICK || header->code == NM_RCLICK || header->code == LVN_ITEMACTIVATE
                || header->code == LVN_ITEMCHANGING || header->code == LVN_ITEMCHANGED) {
                const auto* info = reinterpret_cast<const NMLISTVIEW*>(lParam);
                h.item = info->iItem;
                h.newState = info->uNewState;
                h.oldState = info->uOldState;
            }
            heard.push_back(h);
            // A nonzero answer to LVN_ITEMCHANGING forbids the change; refuse lets a test switch
            // that on.
            return header->code == LVN_ITEMCHANGING && refuse ? 1 : 0;
        });
        ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | WS_BORDER | LVS_REPORT, RECT { 10, 10, 470, 300 }, CWnd::FromHandle(parent), kListId));
        for (const auto& [name, width] : { std::pair { u"Name", 120 }, std::pair { u"Status", 60 }, std::pair { u"Attribute", 80 },
                 std::pair { u"Length", 60 } })
            list.InsertColumn(list.GetHeaderCtrl()->GetItemCount(), name, LVCFMT_LEFT, width);
        for (const char16_t* name : { u"Seq 1", u"Seq 2", u"Seq 3" }) {
            const int row = list.InsertItem(list.GetItemCount(), name);
            list.SetItemText(row, 3, u" 0:01:30");
        }
        // Keyboard input goes to the foreground window, so the parent has to be in front before a
        // test presses keys.
        SetForegroundWindow(parent);
        user::Pump();
        // Runs after the pump, so notifications from building the list don't count in a test.
        heard.clear();
    }
    void TearDown() override
    {
        // The list goes before its parent, while its window still exists; DeleteTempMap then drops
        // the temporary CWnd that FromHandle made for the parent.
        list.DestroyWindow();
        DestroyWindow(parent);
        CWnd::DeleteTempMap();
        user::Pump();
    }

    HWND Header() { return list.GetHeaderCtrl()->m_hWnd; }
    RECT HeaderItem(int index)
    {
        RECT r {};
        EXPECT_TRUE(list.GetHeaderCtrl()->GetItemRect(index, &r));
        return r;
    }
    RECT Row(int index, LONG part = LVIR_BOUNDS)
    {
        RECT r {};
        EXPECT_TRUE(list.GetItemRect(index, &r, part));
        return r;
    }
    int Format(int index)
    {
        HDITEMW item;
        item.mask = HDI_FORMAT;
        EXPECT_TRUE(list.GetHeaderCtrl()->GetItem(index, &item));
        return item.fmt;
    }
    // Writes the whole format, so flags left out are cleared: passing HDF_STRING alone takes a
    // sort arrow away.
    void SetFormat(int index, int format)
    {
        HDITEMW item;
        item.mask = HDI_FORMAT;
        item.fmt = format;
        EXPECT_TRUE(list.GetHeaderCtrl()->SetItem(index, &item));
    }
    // A click (never taken for a double click) on a point of a window.
    void ClickOn(HWND hwnd, POINT client)
    {
        // Each click is stamped a second after the previous one, beyond the usual double-click
        // time.
        user::Click(user::OnScreen(hwnd, client), m_time += 1000);
        user::Pump();
    }
    void RightClickOn(HWND hwnd, POINT client)
    {
        user::MoveTo(user::OnScreen(hwnd, client));
        // The press moves the clock on and the release reuses the same stamp, so the pair counts
        // as one click.
        user::Button(MOUSEEVENTF_RIGHTDOWN, m_time += 1000);
        user::Button(MOUSEEVENTF_RIGHTUP, m_time);
        user::Pump();
    }
    void Press(WORD vk)
    {
        user::Key(vk);
        user::Pump();
    }
    // Returns copies in order of arrival, so a result stays usable after heard is emptied.
    std::vector<CHeard> Only(UINT code)
    {
        std::vector<CHeard> out;
        for (const CHeard& h : heard)
            if (h.code == code)
                out.push_back(h);
        return out;
    }

    CRecordingClass windows;
    HWND parent { nullptr };
    CListCtrl list;
    std::vector<CHeard> heard;
    bool refuse { false };
    // Time stamp of the latest simulated click. It has to keep growing, or two separate clicks
    // could be taken for a double click.
    DWORD m_time { 0 };
};

TEST_F(ListHeaderTest, TheColumnsLiveInTheHeaderAndLayTheCellsOut)
{
    ASSERT_NE(Header(), nullptr);
    EXPECT_EQ(GetParent(Header()), list.m_hWnd);
    EXPECT_EQ(GetDlgCtrlID(Header()), 0);
    ASSERT_EQ(list.GetHeaderCtrl()->GetItemCount(), 4);
    char16_t text[32] {};
    HDITEMW item;
    item.mask = HDI_TEXT | HDI_WIDTH;
    item.pszText = text;
    item.cchTextMax = 32;
    ASSERT_TRUE(list.GetHeaderCtrl()->GetItem(2, &item));
    EXPECT_EQ(CString(text), CString(u"Attribute"));
    EXPECT_EQ(item.cxy, 80);
    // Column 1 starts where column 0 ends, at its width of 120.
    EXPECT_EQ(HeaderItem(1).left, 120);
    EXPECT_EQ(Row(0).right - Row(0).left, 320);
    EXPECT_GE(Row(0).top, HeaderItem(0).bottom);

    // LVM_SETCOLUMN and LVM_SETCOLUMNWIDTH change the header's items and
    // with them the rows; a format keeps the header's sort arrow.
    SetFormat(1, HDF_STRING | HDF_SORTUP);
    LVCOLUMNW column;
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
    column.pszText = const_cast<LPWSTR>(u"State");
    column.cx = 90;
    column.fmt = LVCFMT_RIGHT;
    EXPECT_TRUE(list.SetColumn(1, &column));
    EXPECT_EQ(Format(1), HDF_STRING | HDF_SORTUP | HDF_RIGHT);
    EXPECT_TRUE(list.SetColumnWidth(0, 150));
    EXPECT_EQ(list.GetColumnWidth(0), 150);
    EXPECT_EQ(HeaderItem(1).left, 150);
    // Only the first two widths changed, from 120 to 150 and from 60 to 90, so the row grows from
    // 320 to 380.
    EXPECT_EQ(Row(0).right - Row(0).left, 150 + 90 + 80 + 60);
    LVCOLUMNW back;
    back.mask = LVCF_TEXT | LVCF_WIDTH;
    back.pszText = text;
    back.cchTextMax = 32;
    ASSERT_TRUE(list.GetColumn(1, &back));
    EXPECT_EQ(CString(text), CString(u"State"));
    EXPECT_EQ(back.cx, 90);
    // Valid columns are 0 to 3, so 4 is the first index past the end.
    EXPECT_FALSE(list.SetColumn(4, &column));
    EXPECT_FALSE(list.SetColumnWidth(7, 10));
    // The header follows the list's width.
    SetWindowPos(list.m_hWnd, nullptr, 0, 0, 300, 200, SWP_NOMOVE | SWP_NOZORDER);
    RECT header {}, client {};
    GetClientRect(Header(), &header);
    list.GetClientRect(&client);
    // Compared with the list's client width and not with 300, because the window size includes the
    // border.
    EXPECT_EQ(header.right, client.right);
}

TEST_F(ListHeaderTest, HeaderClicksReachTheListsParentFromTheHeader)
{
    // Clicked out of order, so the reported index can't be confused with the order of the clicks.
    ClickOn(Header(), user::Centre(HeaderItem(3)));
    ClickOn(Header(), user::Centre(HeaderItem(0)));
    auto clicks = Only(HDN_ITEMCLICKW);
    ASSERT_EQ(clicks.size(), 2u);
    EXPECT_EQ(clicks[0].item, 3);
    EXPECT_EQ(clicks[1].item, 0);
    // The notification names the header as its sender, not the list, and carries the header's
    // control ID of 0.
    EXPECT_EQ(clicks[0].from, Header());
    EXPECT_EQ(clicks[0].id, 0u);

    // A press taken off its item before the release clicks nothing.
    heard.clear();
    user::MoveTo(user::OnScreen(Header(), user::Centre(HeaderItem(1))));
    user::Button(MOUSEEVENTF_LEFTDOWN, m_time += 1000);
    user::MoveTo(user::OnScreen(Header(), user::Centre(HeaderItem(2))));
    user::Button(MOUSEEVENTF_LEFTUP, m_time);
    user::Pump();
    EXPECT_TRUE(Only(HDN_ITEMCLICKW).empty());

    // A quick second press is a double click.
    heard.clear();
    const POINT at = user::OnScreen(Header(), user::Centre(HeaderItem(2)));
    user::Click(at, m_time += 1000);
    // Stamped 10 after the first press without moving m_time on, so it falls within the
    // double-click time. The first press gives the click and the second the double click, one of
    // each.
    user::Click(at, m_time + 10);
    user::Pump();
    ASSERT_EQ(Only(HDN_ITEMCLICKW).size(), 1u);
    ASSERT_EQ(Only(HDN_ITEMDBLCLICKW).size(), 1u);
    EXPECT_EQ(Only(HDN_ITEMDBLCLICKW)[0].item, 2);
}

TEST_F(ListHeaderTest, ANoSortHeaderIsNoButton)
{
    CListCtrl plain;
    // Placed below the fixture's list, which ends at 300, and under the same parent, so the same
    // hook would hear a header click.
    ASSERT_TRUE(plain.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_NOSORTHEADER, RECT { 10, 310, 300, 350 }, CWnd::FromHandle(parent), 5));
    plain.InsertColumn(0, u"Name", LVCFMT_LEFT, 100);
    user::Pump();
    RECT r {};
    plain.GetHeaderCtrl()->GetItemRect(0, &r);
    ClickOn(plain.GetHeaderCtrl()->m_hWnd, user::Centre(r));
    EXPECT_TRUE(Only(HDN_ITEMCLICKW).empty());
    plain.DestroyWindow();
}

TEST_F(ListHeaderTest, TheSortArrowPointsItsWayRightOfTheText)
{
    // What an arrow adds to the plain header: its rows' widths, and where.
    auto arrow = [&](int index, int format) {
        SetFormat(index, HDF_STRING);
        const RECT item = HeaderItem(index);
        CWindowPixels plain(list.m_hWnd, PW_CLIENTONLY);
        SetFormat(index, format);
        CWindowPixels marked(list.m_hWnd, PW_CLIENTONLY);
        SetFormat(index, HDF_STRING);
        std::vector<int> widths;
        LONG left = item.right;
        for (LONG y = item.top; y < item.bottom; ++y) {
            int n = 0;
            // Scans past the item's own edges, so a pixel drawn outside to the right is caught by
            // the check against item.right.
            for (LONG x = 0; x < 470; ++x)
                if (plain.At(x, y) != marked.At(x, y)) {
                    ++n;
                    left = std::min(left, x);
                    EXPECT_EQ(marked.At(x, y), GetSysColor(COLOR_BTNSHADOW));
                    EXPECT_LT(x, item.right);
                }
            if (n > 0)
                widths.push_back(n);
        }
        return std::pair { widths, left - item.left };
    };
    const auto [up, upAt] = arrow(0, HDF_STRING | HDF_SORTUP);
    // Four rows, the top one narrower than the bottom one: the arrow points up. The down arrow
    // below has it the other way round.
    ASSERT_EQ(up.size(), 4u);
    EXPECT_LT(up.front(), up.back());
    EXPECT_GT(upAt, 30) << "right of \"Name\"";
    const auto [down, downAt] = arrow(3, HDF_STRING | HDF_SORTDOWN);
    ASSERT_EQ(down.size(), 4u);
    EXPECT_GT(down.front(), down.back());
    // With no arrow asked for, both captures must be identical, which shows that the differences
    // above come from the arrow alone.
    EXPECT_EQ(arrow(2, HDF_STRING).first.size(), 0u);
}

TEST_F(ListHeaderTest, CheckBoxesComeWithTheExtendedStyleAndTurnOverByClickOrSpace)
{
    EXPECT_EQ(list.GetCheck(0), -1); // no box yet
    // A zero mask sets every bit; a mask only its own.
    EXPECT_EQ(list.SetExtendedStyle(LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT | LVS_EX_ONECLICKACTIVATE), 0u);
    // Here the mask names one bit and the new value is 0, so only one-click activation is cleared.
    // The message returns the style from before the change, which still has all three bits.
    EXPECT_EQ(SendMessageW(list.m_hWnd, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_ONECLICKACTIVATE, 0),
        static_cast<LRESULT>(LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT | LVS_EX_ONECLICKACTIVATE));
    EXPECT_EQ(list.GetExtendedStyle(), LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
    EXPECT_EQ(list.GetCheck(0), FALSE);
    EXPECT_EQ(list.GetCheck(list.InsertItem(3, u"Seq 4")), FALSE);
    EXPECT_TRUE(list.SetCheck(1));
    EXPECT_EQ(ListView_GetCheckState(list.m_hWnd, 1), TRUE);
    const auto changed = Only(LVN_ITEMCHANGED);
    // The log hasn't been emptied since SetUp, so a single entry also means that adding the boxes
    // and inserting the fourth item sent no LVN_ITEMCHANGED.
    ASSERT_EQ(changed.size(), 1u);
    // The check is kept as a state image index: 1 is the clear box and 2 the ticked one.
    EXPECT_EQ(changed[0].newState & LVIS_STATEIMAGEMASK, INDEXTOSTATEIMAGEMASK(2));
    EXPECT_EQ(changed[0].oldState & LVIS_STATEIMAGEMASK, INDEXTOSTATEIMAGEMASK(1));

    // The box is drawn: the ticked one has the mark's pixels, the clear one none.
    CWindowPixels pixels(list.m_hWnd, PW_CLIENTONLY);
    RECT box0 = Row(0), box1 = Row(1);
    // The box lies within the first 18 pixels of the row; the strip is narrowed to leave most of
    // the label out.
    box0.right = box0.left + 18;
    box1.right = box1.left + 18;
    const COLORREF ink = GetSysColor(COLOR_WINDOWTEXT);
    // Compares the two strips instead of expecting an exact count, so ink common to both rows
    // cancels out.
    EXPECT_GT(pixels.Count(box1, ink), pixels.Count(box0, ink) + 15) << "the tick";
    EXPECT_GT(pixels.Count(box0, GetSysColor(COLOR_BTNSHADOW)), 10) << "the box's frame";

    // A click on the box turns it over; a click on the label does not.
    heard.clear();
    // Nine pixels in is the middle of the 18-pixel strip that holds the box.
    ClickOn(list.m_hWnd, POINT { Row(0).left + 9, user::Centre(Row(0)).y });
    EXPECT_EQ(list.GetCheck(0), TRUE);
    // Leaves the check alone but gives item 0 the focus, which the Space key below depends on.
    ClickOn(list.m_hWnd, user::Centre(Row(0, LVIR_LABEL)));
    EXPECT_EQ(list.GetCheck(0), TRUE);
    // Space turns over the focused item's box.
    Press(VK_SPACE);
    EXPECT_EQ(list.GetCheck(0), FALSE);
    // The parent may refuse.
    refuse = true;
    Press(VK_SPACE);
    EXPECT_EQ(list.GetCheck(0), FALSE);
    // A refused change is reported to the caller as failure, for a change made by code as well as
    // by a key.
    EXPECT_FALSE(list.SetCheck(2));
    refuse = false;
    // Without the style the boxes go.
    list.SetExtendedStyle(0);
    // Item 1 was ticked above; with the style gone it reports -1, no box, and not its old check.
    EXPECT_EQ(list.GetCheck(1), -1);
}

TEST_F(ListHeaderTest, FullRowSelectHighlightsEveryColumn)
{
    // Selects row 1 and counts highlight pixels from x 200 to 320. The first two columns end at
    // 120 + 60 = 180, so the strip holds only the last two columns, away from the label. The list
    // takes the focus first, since a selection may be drawn in another colour without it.
    auto highlighted = [&] {
        list.SetFocus();
        list.SetItemState(1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        CWindowPixels pixels(list.m_hWnd, PW_CLIENTONLY);
        const RECT row = Row(1);
        return pixels.Count(RECT { 200, row.top + 1, 320, row.bottom - 1 }, GetSysColor(COLOR_HIGHLIGHT));
    };
    EXPECT_EQ(highlighted(), 0);
    list.SetExtendedStyle(LVS_EX_FULLROWSELECT);
    EXPECT_GT(highlighted(), 100);
}

TEST_F(ListHeaderTest, OneClickActivationSendsItemActivateAndTracksTheHotItem)
{
    list.SetExtendedStyle(LVS_EX_ONECLICKACTIVATE);
    ClickOn(list.m_hWnd, user::Centre(Row(2, LVIR_LABEL)));
    ASSERT_EQ(Only(LVN_ITEMACTIVATE).size(), 1u);
    EXPECT_EQ(Only(LVN_ITEMACTIVATE)[0].item, 2);
    // The item under the pointer shows in the hot colour.
    user::MoveTo(user::OnScreen(list.m_hWnd, user::Centre(Row(0, LVIR_LABEL))));
    user::Pump();
    CWindowPixels pixels(list.m_hWnd, PW_CLIENTONLY);
    // Counts pixels whose blue exceeds their red by more than 80. Black, white and grey have equal
    // channels and never count, so what remains is coloured text.
    auto bluish = [&](const RECT& r) {
        int n = 0;
        for (LONG y = r.top; y < r.bottom; ++y)
            for (LONG x = r.left; x < r.right; ++x)
                n += GetBValue(pixels.At(x, y)) > GetRValue(pixels.At(x, y)) + 80 ? 1 : 0;
        return n;
    };
    EXPECT_GT(bluish(Row(0, LVIR_LABEL)), 5);
    EXPECT_EQ(bluish(Row(1, LVIR_LABEL)), 0);
    // A click on empty space activates nothing.
    heard.clear();
    // To the right of the columns, which end at 320, and below the last row, so the point hits no
    // item.
    ClickOn(list.m_hWnd, POINT { 400, Row(2).bottom + 30 });
    EXPECT_TRUE(Only(LVN_ITEMACTIVATE).empty());
}

TEST_F(ListHeaderTest, ARightClickSelectsTheItemAndTellsTheParent)
{
    RightClickOn(list.m_hWnd, user::Centre(Row(1, LVIR_LABEL)));
    ASSERT_EQ(Only(NM_RCLICK).size(), 1u);
    EXPECT_EQ(Only(NM_RCLICK)[0].item, 1);
    EXPECT_EQ(list.GetItemState(1, LVIS_SELECTED | LVIS_FOCUSED), LVIS_SELECTED | LVIS_FOCUSED);
    EXPECT_EQ(GetFocus(), list.m_hWnd);
    heard.clear();
    // A right click on empty space is still told to the parent, with item -1, and it clears the
    // selection the first one made.
    RightClickOn(list.m_hWnd, POINT { 400, Row(2).bottom + 30 });
    ASSERT_EQ(Only(NM_RCLICK).size(), 1u);
    EXPECT_EQ(Only(NM_RCLICK)[0].item, -1);
    EXPECT_EQ(list.GetSelectedCount(), 0u);
}

TEST_F(ListHeaderTest, EveryKeyIsToldBeforeTheListMoves)
{
    list.SetFocus();
    // The starting selection is made before the log is emptied, so its own change notifications
    // don't come ahead of the keys.
    list.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    heard.clear();
    Press(VK_DELETE);
    Press(VK_DOWN);
    // Delete moves nothing, so the Down key's LVN_KEYDOWN must be the second entry. Had the list
    // moved first, an item change would stand there instead.
    ASSERT_GE(heard.size(), 2u);
    EXPECT_EQ(heard[0].code, LVN_KEYDOWN);
    EXPECT_EQ(heard[0].key, VK_DELETE);
    EXPECT_EQ(heard[1].code, LVN_KEYDOWN);
    EXPECT_EQ(heard[1].key, VK_DOWN);
    EXPECT_EQ(Only(LVN_ITEMCHANGED).size() >= 1, true);
    // Down took the selection from item 0 to item 1.
    EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 1);
    EXPECT_EQ(Only(LVN_KEYDOWN).size(), 2u);
}

} // namespace
