// The report list's features for long lists: texts asked as they are shown,
// columns the user widens and reorders on the header, many rows selected
// with Ctrl and Shift, rows found by their data, and the start of a drag;
// driven through SendInput, drawn rows read back with PrintWindow.

#include "platform/ui/CListCtrl.h"
#include "platform/ui/Windows.h"
#include "platform/ui/tests/TestBitmaps.h"
#include "platform/ui/tests/UserInput.h"
#include "platform/ui/tests/WindowPixels.h"
#include "platform/ui/tests/WindowTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kListId = 1705;

// One notification reduced to plain values. The structures behind lParam are good just while the
// message is handled, so the hook copies out what the tests need. An item or order of -1 means
// that the notification gave none or that the hook did not read it.
struct CHeard {
    UINT code { 0 };
    int item { -1 };
    UINT newState { 0 };
    UINT oldState { 0 };
    int order { -1 };
};

// The text expected in a cell, used both to fill the list and to check it. The sub-item picks the
// letter and the row follows as digits, so RowText(42, 2) is "Row C42"; the digits are ASCII and
// widen to char16_t one for one.
CString RowText(int item, int sub)
{
    const std::string number = std::to_string(item);
    return CString((std::u16string(u"Row ") + std::u16string(1, static_cast<char16_t>(u'A' + sub)) + std::u16string(number.begin(), number.end())).c_str());
}

class ListReportTest : public ::testing::Test {
protected:
    // The hook is in place before the list exists, so notifications sent while the list and its
    // columns are made go through it too. A failed ASSERT here skips the test body, but TearDown
    // still runs.
    void SetUp() override
    {
        RegisterControlClasses();
        parent = windows.Create(u"Parent", WS_POPUP | WS_VISIBLE, nullptr, 0, RECT { 40, 40, 560, 400 });
        windows.SetHook([this](HWND, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
            if (message != WM_NOTIFY)
                return std::nullopt;
            const auto* header = reinterpret_cast<const NMHDR*>(lParam);
            // Image requests are picked out first because the text branch below looks at the code
            // alone: an image request that got there would be answered with text written to
            // pszText.
            if (header->code == LVN_GETDISPINFOW && (reinterpret_cast<NMLVDISPINFOW*>(lParam)->item.mask & LVIF_IMAGE)) {
                auto* info = reinterpret_cast<NMLVDISPINFOW*>(lParam);
                askedImages.push_back(info->item.iItem);
                // The image is looked up by the row's data, not by its index, so the answer stays
                // with the row. Data missing from the map gets image 0.
                const auto given = images.find(info->item.lParam);
                info->item.iImage = given != images.end() ? given->second : 0;
                return 0;
            }
            if (header->code == LVN_GETDISPINFOW) {
                auto* info = reinterpret_cast<NMLVDISPINFOW*>(lParam);
                asked.push_back({ info->item.iItem, info->item.iSubItem });
                // The pointer and size are noted before the copy, so a test can tell whether the
                // caller's own buffer was handed to the parent.
                askedBuffers.push_back({ info->item.pszText, info->item.cchTextMax });
                const CString text = RowText(info->item.iItem, info->item.iSubItem);
                // One place is kept for the terminator: with cchTextMax 6 at most 5 characters are
                // copied, and "Row C42" arrives as "Row C".
                const int n = std::min(text.GetLength(), info->item.cchTextMax - 1);
                std::copy_n(text.GetString(), n, info->item.pszText);
                info->item.pszText[n] = u'\0';
                return 0;
            }
            // Whatever is not a display request is recorded, if only by its code. HDN_ITEMCLICKW
            // is such a case: its item stays -1, which is enough for tests that check that no
            // click came.
            CHeard h { header->code };
            if (header->code == HDN_ENDDRAG || header->code == HDN_BEGINDRAG || header->code == HDN_ITEMCHANGEDW
                || header->code == HDN_BEGINTRACKW || header->code == HDN_ENDTRACKW || header->code == HDN_DIVIDERDBLCLICKW
                || header->code == HDN_ITEMDBLCLICKW) {
                const auto* info = reinterpret_cast<const NMHEADERW*>(lParam);
                h.item = info->iItem;
                // pitem may be null, and iOrder holds a value only when the mask names it;
                // otherwise order stays -1.
                if (info->pitem != nullptr && (info->pitem->mask & HDI_ORDER))
                    h.order = info->pitem->iOrder;
            } else if (header->code == NM_CLICK || header->code == LVN_ITEMCHANGED || header->code == LVN_BEGINDRAG) {
                // NM_CLICK comes with an NMITEMACTIVATE, whose first fields up to uOldState lie as
                // in NMLISTVIEW, so one cast serves the three codes.
                const auto* info = reinterpret_cast<const NMLISTVIEW*>(lParam);
                h.item = info->iItem;
                h.newState = info->uNewState;
                h.oldState = info->uOldState;
            }
            heard.push_back(h);
            // Zero also lets things go on: for HDN_BEGINDRAG and HDN_ENDDRAG it leaves the move to
            // the header, and for HDN_BEGINTRACKW it allows the widening. A nonzero answer would
            // stop the drags the tests make.
            return 0;
        });
        // Without LVS_SINGLESEL the list takes many selected rows; the selection test adds that
        // style later to check the opposite.
        ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | WS_BORDER | LVS_REPORT | LVS_SHOWSELALWAYS, RECT { 10, 10, 470, 300 },
            CWnd::FromHandle(parent), kListId));
        // Appending at the current count keeps the order written here. The columns begin at 0,
        // 120, 180 and 260 and the last ends at 350, the numbers behind the positions the tests
        // expect.
        for (const auto& [name, width, format] : { std::tuple { u"Name", 120, LVCFMT_LEFT }, std::tuple { u"Status", 60, LVCFMT_LEFT },
                 std::tuple { u"Attribute", 80, LVCFMT_LEFT }, std::tuple { u"Length", 90, LVCFMT_RIGHT } })
            list.InsertColumn(list.GetHeaderCtrl()->GetItemCount(), name, format, width);
        // Injected keys go to the foreground window, so the parent must come forward before a test
        // types.
        SetForegroundWindow(parent);
        user::Pump();
    }
    void TearDown() override
    {
        // The list goes before its parent, and the temporary wrappers that FromHandle makes are
        // cleared once the windows are gone, so none is carried into the next test.
        list.DestroyWindow();
        DestroyWindow(parent);
        CWnd::DeleteTempMap();
        user::Pump();
    }

    // Row i gets the data 1000 + i. With onDemand its four cells store LPSTR_TEXTCALLBACKW and the
    // hook supplies RowText when asked; otherwise the same texts are stored. The records heard and
    // asked are emptied after the pump, so a test sees just what it causes itself; askedBuffers is
    // left as it is.
    void AddRows(int count, bool onDemand)
    {
        for (int i = 0; i < count; ++i) {
            const CString label = RowText(i, 0);
            const int row = list.InsertItem(LVIF_TEXT | LVIF_PARAM, i, onDemand ? LPSTR_TEXTCALLBACKW : label.GetString(), 0, 0, 0, 1000 + i);
            // InsertItem has already set sub-item 0, so this starts at 1.
            for (int sub = 1; sub < 4; ++sub) {
                const CString text = RowText(i, sub);
                list.SetItemText(row, sub, onDemand ? LPSTR_TEXTCALLBACKW : text.GetString());
            }
        }
        user::Pump();
        heard.clear();
        asked.clear();
    }
    // UpdateWindow sends WM_PAINT directly, so the requests a paint makes are recorded by the time
    // Draw returns.
    void Draw()
    {
        list.Invalidate();
        UpdateWindow(list.m_hWnd);
        user::Pump();
    }
    HWND Header() { return list.GetHeaderCtrl()->m_hWnd; }
    // The index names the column, not its place on the header: in the order 1, 2, 0, 3,
    // HeaderItem(0) is the third from the left. The check is an EXPECT because ASSERT does not
    // compile in a function that returns a value.
    RECT HeaderItem(int index)
    {
        RECT r {};
        EXPECT_TRUE(list.GetHeaderCtrl()->GetItemRect(index, &r));
        return r;
    }
    RECT Row(int index)
    {
        RECT r {};
        EXPECT_TRUE(list.GetItemRect(index, &r, LVIR_BOUNDS));
        return r;
    }
    // The clock moves 1000 ms per click, beyond the usual double click time of 500 ms, so two
    // clicks on one spot stay single. The held keys are let go afterwards so that they do not
    // change the next click.
    void ClickOn(HWND hwnd, POINT client, std::vector<WORD> held = {})
    {
        for (const WORD vk : held)
            user::Hold(vk, true);
        user::Click(user::OnScreen(hwnd, client), m_time += 1000);
        for (const WORD vk : held)
            user::Hold(vk, false);
        user::Pump();
    }
    void Press(WORD vk, bool shift = false)
    {
        if (shift)
            user::Hold(VK_SHIFT, true);
        user::Key(vk);
        if (shift)
            user::Hold(VK_SHIFT, false);
        user::Pump();
    }
    // A press at `from`, moves in steps to `to`, the release there.
    void Drag(HWND hwnd, POINT from, POINT to) { user::Drag(hwnd, from, to, m_time += 1000); }
    std::vector<CHeard> Only(UINT code)
    {
        std::vector<CHeard> out;
        for (const CHeard& h : heard)
            if (h.code == code)
                out.push_back(h);
        return out;
    }
    // GetNextItem looks after the index given, so -1 starts at row 0 and passing the last hit
    // moves on; getting -1 back ends the loop.
    std::set<int> Selected()
    {
        std::set<int> rows;
        for (int i = list.GetNextItem(-1, LVNI_SELECTED); i != -1; i = list.GetNextItem(i, LVNI_SELECTED))
            rows.insert(i);
        return rows;
    }
    // Entry p is the column shown at place p from the left: { 1, 2, 0, 3 } puts column 1 first.
    // Four entries are asked for, so this suits a list that still has the four columns of SetUp.
    std::vector<int> Order()
    {
        std::vector<int> order(4, -1);
        EXPECT_TRUE(list.GetColumnOrderArray(order.data()));
        return order;
    }
    // The rows that were asked for a text, each for which columns.
    std::set<int> AskedRows()
    {
        std::set<int> rows;
        for (const auto& [item, sub] : asked)
            rows.insert(item);
        return rows;
    }

    CRecordingClass windows;
    HWND parent { nullptr };
    CListCtrl list;
    std::vector<CHeard> heard;
    std::vector<std::pair<int, int>> asked;
    // Filled together with asked, so equal indexes belong to the same request as long as both are
    // cleared together. AddRows clears asked alone.
    std::vector<std::pair<LPWSTR, int>> askedBuffers;
    std::map<LPARAM, int> images; // the image the parent gives for a row's data
    std::vector<int> askedImages;
    // The time given to injected clicks and drags, moved on by 1000 for each; a test that wants a
    // double click adds a smaller step itself.
    DWORD m_time { 0 };
};

TEST_F(ListReportTest, TenThousandRowsOnDemandAreAskedOnlyForTheCellsShown)
{
    AddRows(10000, true);
    EXPECT_TRUE(asked.empty()); // inserting asks nothing
    // Checks the requests since the last clear, then clears them for the next step. Both sides
    // matter: no row outside the view was asked for, and no cell of a whole row in view was left
    // out.
    auto expectOnlyThePage = [&] {
        const int top = list.GetTopIndex();
        const int page = list.GetCountPerPage();
        ASSERT_FALSE(asked.empty());
        const std::set<int> rows = AskedRows();
        EXPECT_GE(*rows.begin(), top);
        // GetCountPerPage counts whole rows, so row top + page may still show in part at the
        // bottom and be asked for.
        EXPECT_LE(*rows.rbegin(), top + page);
        for (int i = top; i < top + page; ++i)
            for (int sub = 0; sub < 4; ++sub)
                EXPECT_NE(std::find(asked.begin(), asked.end(), std::pair { i, sub }), asked.end()) << i << "," << sub;
        asked.clear();
    };
    Draw();
    expectOnlyThePage();

    // Scrolled by the wheel, by keys and by the program.
    list.SetFocus();
    // Keys go to the focused window, and the wheel to that one or to the window under the pointer,
    // depending on a system setting. With the focus set here and the pointer moved over a row
    // below, both mean the list.
    ASSERT_EQ(GetFocus(), list.m_hWnd);
    INPUT wheel;
    wheel.type = INPUT_MOUSE;
    wheel.mi.dwFlags = MOUSEEVENTF_WHEEL;
    // Five notches towards the user. At the usual three lines a notch that is 15 rows, the top
    // index expected below.
    wheel.mi.mouseData = static_cast<DWORD>(-120 * 5);
    user::MoveTo(user::OnScreen(list.m_hWnd, user::Centre(Row(3))));
    user::Send(wheel);
    user::Pump();
    UpdateWindow(list.m_hWnd);
    EXPECT_EQ(list.GetTopIndex(), 15);
    expectOnlyThePage();
    list.SetItemState(20, LVIS_FOCUSED, LVIS_FOCUSED);
    UpdateWindow(list.m_hWnd);
    // Requests made while the new focus was painted are dropped, so what follows holds those of
    // the End key alone.
    asked.clear();
    Press(VK_END);
    UpdateWindow(list.m_hWnd);
    EXPECT_EQ(list.GetNextItem(-1, LVNI_FOCUSED), 9999);
    EXPECT_GT(list.GetTopIndex(), 9000);
    expectOnlyThePage();
    list.EnsureVisible(5000, FALSE);
    UpdateWindow(list.m_hWnd);
    expectOnlyThePage();

    // Drawn again: only the rows named, and asked again.
    const int top = list.GetTopIndex();
    // Both ends of the range are included, and UpdateWindow paints them before the check.
    EXPECT_TRUE(list.RedrawItems(top + 2, top + 3));
    UpdateWindow(list.m_hWnd);
    EXPECT_EQ(AskedRows(), (std::set<int> { top + 2, top + 3 }));
    asked.clear();
    EXPECT_TRUE(list.Update(top + 1));
    UpdateWindow(list.m_hWnd);
    EXPECT_EQ(AskedRows(), (std::set<int> { top + 1 }));
    // The last row is 9999, so an end of 10000 is refused rather than cut down to fit.
    EXPECT_FALSE(list.RedrawItems(5, 10000));
    EXPECT_FALSE(list.Update(-1));

    // Reading a text asks with the caller's buffer and its size.
    asked.clear();
    askedBuffers.clear();
    // Room for five characters and the terminator. RowText(42, 2) has seven, so this also checks
    // the cut: "Row C" comes back and the message returns 5.
    char16_t buffer[6] {};
    LVITEMW item;
    // LVM_GETITEMTEXTW takes the row from wParam and uses just these three fields of the item, so
    // no mask or iItem is set.
    item.iSubItem = 2;
    item.pszText = buffer;
    item.cchTextMax = 6;
    EXPECT_EQ(SendMessageW(list.m_hWnd, LVM_GETITEMTEXTW, 42, reinterpret_cast<LPARAM>(&item)), 5);
    ASSERT_EQ(asked.size(), 1U);
    EXPECT_EQ(asked[0], (std::pair { 42, 2 }));
    EXPECT_EQ(askedBuffers[0], (std::pair<LPWSTR, int> { buffer, 6 }));
    EXPECT_EQ(CString(buffer), CString(u"Row C"));
    EXPECT_EQ(list.GetItemText(77, 3), RowText(77, 3));
}

TEST_F(ListReportTest, CtrlAndShiftSelectManyRowsEachChangeTold)
{
    AddRows(12, false);
    auto row = [&](int i) { return user::Centre(Row(i)); };
    ClickOn(list.m_hWnd, row(1));
    EXPECT_EQ(Selected(), (std::set<int> { 1 }));
    heard.clear();
    ClickOn(list.m_hWnd, row(3), { VK_CONTROL });
    EXPECT_EQ(Selected(), (std::set<int> { 1, 3 }));
    // Row 3 became selected and focused, row 1 lost only the focus.
    const auto changed = Only(LVN_ITEMCHANGED);
    ASSERT_EQ(changed.size(), 2U);
    EXPECT_EQ(changed[0].item, 3);
    EXPECT_EQ(changed[0].newState & (LVIS_SELECTED | LVIS_FOCUSED), LVIS_SELECTED | LVIS_FOCUSED);
    EXPECT_EQ(changed[1].item, 1);
    // Exactly LVIS_SELECTED: the focus bit is gone and the selection stays.
    EXPECT_EQ(changed[1].newState, LVIS_SELECTED);
    // This Ctrl click switches row 1 off yet makes it the anchor, which is why the Shift click on
    // 6 below takes 1 to 6.
    ClickOn(list.m_hWnd, row(1), { VK_CONTROL });
    EXPECT_EQ(Selected(), (std::set<int> { 3 }));
    ClickOn(list.m_hWnd, row(6), { VK_SHIFT });
    EXPECT_EQ(Selected(), (std::set<int> { 1, 2, 3, 4, 5, 6 })); // from the anchor, the last Ctrl click
    ClickOn(list.m_hWnd, row(9), { VK_CONTROL });
    // Shift alone replaces the selection; together with Ctrl it adds the range from the anchor,
    // here 9 to 11, and leaves 1 to 6 as they were.
    ClickOn(list.m_hWnd, row(11), { VK_CONTROL, VK_SHIFT });
    EXPECT_EQ(Selected(), (std::set<int> { 1, 2, 3, 4, 5, 6, 9, 10, 11 }));
    ClickOn(list.m_hWnd, row(4));
    EXPECT_EQ(Selected(), (std::set<int> { 4 }));

    // Shift with the arrows, Home and End extends from the anchor.
    heard.clear();
    Press(VK_DOWN, true);
    Press(VK_DOWN, true);
    EXPECT_EQ(Selected(), (std::set<int> { 4, 5, 6 }));
    EXPECT_EQ(list.GetNextItem(-1, LVNI_FOCUSED), 6);
    Press(VK_UP, true);
    EXPECT_EQ(Selected(), (std::set<int> { 4, 5 }));
    // The range runs from anchor 4 to the focus, so Home turns it over: 5 drops out and 0 to 3
    // come in.
    Press(VK_HOME, true);
    EXPECT_EQ(Selected(), (std::set<int> { 0, 1, 2, 3, 4 }));
    Press(VK_END, true);
    EXPECT_EQ(Selected(), (std::set<int> { 4, 5, 6, 7, 8, 9, 10, 11 }));
    int selections = 0;
    // Changes of focus alone are notified as well; the exclusive or counts just those where the
    // selected bit flipped.
    for (const CHeard& h : Only(LVN_ITEMCHANGED))
        selections += ((h.newState ^ h.oldState) & LVIS_SELECTED) ? 1 : 0;
    // Each row's change once: 5 and 6 on, 6 off, 0 to 3 on and 5 off, 0
    // to 3 off and 5 to 11 on.
    EXPECT_EQ(selections, 2 + 1 + 5 + 11);
    // Row 11 is the last of twelve, so the focus has nowhere to go. Without Shift the key still
    // shrinks the selection to that row and makes it the anchor.
    Press(VK_DOWN);
    EXPECT_EQ(Selected(), (std::set<int> { 11 }));
    // The anchor stays on its row when rows come and go before it.
    list.InsertItem(0, u"New");
    list.DeleteItem(1);
    list.InsertItem(0, u"New");
    // The anchor was row 11: the first insert moves it to 12, the delete back to 11, the second
    // insert to 12 again. Shift to 9 thus takes 9 to 12.
    ClickOn(list.m_hWnd, row(9), { VK_SHIFT });
    EXPECT_EQ(Selected(), (std::set<int> { 9, 10, 11, 12 }));

    // A single-selection list takes neither.
    SetWindowLongW(list.m_hWnd, GWL_STYLE, static_cast<LONG>(GetWindowLongW(list.m_hWnd, GWL_STYLE) | LVS_SINGLESEL));
    ClickOn(list.m_hWnd, row(2));
    // The Shift click selects 5 alone instead of 2 to 5, and Shift with Down then moves on to 6
    // alone.
    ClickOn(list.m_hWnd, row(5), { VK_SHIFT });
    Press(VK_DOWN, true);
    EXPECT_EQ(Selected(), (std::set<int> { 6 }));
}

TEST_F(ListReportTest, HeaderItemsDragToReorderAndDividersToWiden)
{
    AddRows(3, false);
    // Without the style a drag over the header reorders nothing.
    Drag(Header(), user::Centre(HeaderItem(0)), user::Centre(HeaderItem(2)));
    EXPECT_EQ(Order(), (std::vector<int> { 0, 1, 2, 3 }));
    EXPECT_TRUE(Only(HDN_BEGINDRAG).empty());

    list.SetExtendedStyle(LVS_EX_HEADERDRAGDROP);
    heard.clear();
    // The drop is on the middle of item 2, the third place. Columns 1 and 2 close up to 0 and 60,
    // and column 0 starts at 60 + 80 = 140 and ends at 260, the bounds checked below for the row's
    // label as well.
    Drag(Header(), user::Centre(HeaderItem(0)), user::Centre(HeaderItem(2)));
    ASSERT_EQ(Only(HDN_BEGINDRAG).size(), 1U);
    ASSERT_EQ(Only(HDN_ENDDRAG).size(), 1U);
    EXPECT_EQ(Only(HDN_ENDDRAG)[0].item, 0);
    EXPECT_EQ(Only(HDN_ENDDRAG)[0].order, 2);
    EXPECT_TRUE(Only(HDN_ITEMCLICKW).empty());
    EXPECT_EQ(Order(), (std::vector<int> { 1, 2, 0, 3 }));
    EXPECT_EQ(HeaderItem(1).left, 0);
    EXPECT_EQ(HeaderItem(0).left, 140);
    RECT label {};
    ASSERT_TRUE(list.GetItemRect(0, &label, LVIR_LABEL));
    EXPECT_GE(label.left, 140);
    EXPECT_LE(label.right, 260);

    // Orders from settings: only permutations of the columns are taken.
    for (std::vector<int> bad : { std::vector<int> { 0, 0, 1, 2 }, std::vector<int> { 0, 1, 2, 4 }, std::vector<int> { -1, 1, 2, 3 },
             std::vector<int> { 2, 1, 0 } })
        EXPECT_FALSE(list.SetColumnOrderArray(static_cast<int>(bad.size()), bad.data()));
    EXPECT_FALSE(list.SetColumnOrderArray(4, nullptr));
    // The refused orders left the last good one in place. The four lists failed for a repeated 0,
    // an index past 3, a negative index and a missing column.
    EXPECT_EQ(Order(), (std::vector<int> { 1, 2, 0, 3 }));
    std::vector<int> good { 3, 2, 1, 0 };
    EXPECT_TRUE(list.SetColumnOrderArray(4, good.data()));
    EXPECT_EQ(Order(), good);

    // The divider right of "Length" (now first, 90 wide) dragged 50 right.
    heard.clear();
    const RECT length = HeaderItem(3);
    const LONG rowWidth = Row(0).right - Row(0).left;
    // The press is on the last pixel of item 3, x 89, and the release at 139, so the width goes
    // from 90 to 90 + 50 = 140. The row is as wide as its columns together and must grow by the
    // same 50, hence the width taken before the drag.
    Drag(Header(), POINT { length.right - 1, (length.top + length.bottom) / 2 }, POINT { length.right + 49, (length.top + length.bottom) / 2 });
    EXPECT_EQ(list.GetColumnWidth(3), 140);
    EXPECT_EQ(HeaderItem(2).left, 140);
    EXPECT_EQ(Row(0).right - Row(0).left, rowWidth + 50);
    EXPECT_EQ(Only(HDN_BEGINTRACKW).size(), 1U);
    EXPECT_EQ(Only(HDN_ENDTRACKW).size(), 1U);
    ASSERT_FALSE(Only(HDN_ITEMCHANGEDW).empty());
    EXPECT_EQ(Only(HDN_ITEMCHANGEDW).back().item, 3);
    EXPECT_TRUE(Only(HDN_ITEMCLICKW).empty());
}

// Each column's texts are drawn under its own header item, wherever it
// stands, and texts on demand draw as stored ones do.
TEST_F(ListReportTest, CellsAreDrawnUnderTheirHeaderItemsInAnyOrder)
{
    // Columns 1 and 2 get no text in either row, so they must come out blank below.
    const int stored = list.InsertItem(0, u"Ab");
    list.SetItemText(stored, 3, u"Wide text");
    const int onDemand = list.InsertItem(LVIF_TEXT, 1, LPSTR_TEXTCALLBACKW, 0, 0, 0, 0);
    list.SetItemText(onDemand, 3, LPSTR_TEXTCALLBACKW);
    windows.SetHook([](HWND, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
        if (message != WM_NOTIFY || reinterpret_cast<const NMHDR*>(lParam)->code != LVN_GETDISPINFOW)
            return std::nullopt;
        auto* info = reinterpret_cast<NMLVDISPINFOW*>(lParam);
        // This hook answers in the other allowed way: it points pszText at its own text rather
        // than filling the buffer given. The arrays are static because the list reads them after
        // the hook has returned.
        static char16_t label[] = u"Ab";
        static char16_t length[] = u"Wide text";
        info->item.pszText = info->item.iSubItem == 0 ? label : info->item.iSubItem == 3 ? length : nullptr; // the parent's own texts
        return 0;
    });
    const COLORREF paper = GetSysColor(COLOR_WINDOW);
    // Counts the pixels that differ from the window colour where the row crosses the column, in a
    // fresh capture per call. The x range comes from the header and the y range from the list,
    // which works because 350 pixels of columns fit the list and nothing is scrolled sideways.
    auto inkUnder = [&](int row, int column) {
        CWindowPixels pixels(list.m_hWnd, PW_CLIENTONLY);
        const RECT r = Row(row);
        const RECT h = HeaderItem(column);
        return pixels.CountOther(RECT { h.left, r.top, h.right, r.bottom }, paper);
    };
    // In this order column 3 spans 0 to 90, column 1 goes on to 150, column 0 to 270 and column 2
    // to 350.
    std::vector<int> order { 3, 1, 0, 2 };
    ASSERT_TRUE(list.SetColumnOrderArray(4, order.data()));
    for (const int row : { stored, onDemand }) {
        EXPECT_GT(inkUnder(row, 3), 20) << row;
        EXPECT_GT(inkUnder(row, 0), 5) << row;
        EXPECT_EQ(inkUnder(row, 1), 0) << row;
        EXPECT_EQ(inkUnder(row, 2), 0) << row;
    }
    EXPECT_EQ(inkUnder(stored, 3), inkUnder(onDemand, 3));
    EXPECT_EQ(inkUnder(stored, 0), inkUnder(onDemand, 0));
    // Right-aligned: the ink keeps to the right of its column.
    CWindowPixels pixels(list.m_hWnd, PW_CLIENTONLY);
    const RECT r = Row(stored);
    const RECT h = HeaderItem(3);
    // Left-aligned text would leave ink in these first 20 pixels.
    EXPECT_EQ(pixels.CountOther(RECT { h.left, r.top, h.left + 20, r.bottom }, paper), 0);
    EXPECT_GT(pixels.CountOther(RECT { h.right - 30, r.top, h.right, r.bottom }, paper), 5);
}

TEST_F(ListReportTest, FindItemFindsARowByItsData)
{
    AddRows(20, false);
    LVFINDINFOW find;
    find.flags = LVFI_PARAM;
    // AddRows gave row i the data 1000 + i, so 1007 stands at row 7.
    find.lParam = 1007;
    EXPECT_EQ(list.FindItem(&find), 7);
    EXPECT_EQ(list.FindItem(&find, 6), 7);
    EXPECT_EQ(list.FindItem(&find, 7), -1); // after the start only
    find.flags = LVFI_PARAM | LVFI_WRAP;
    // With LVFI_WRAP the search goes on from row 0 after the end, so starting after 7 it comes
    // back round to 7 itself.
    EXPECT_EQ(list.FindItem(&find, 7), 7);
    EXPECT_EQ(list.FindItem(&find, 12), 7);
    find.lParam = 5;
    EXPECT_EQ(list.FindItem(&find), -1);
    find.lParam = 1000;
    // Data 1000 is at row 0 and LVFI_WRAP is still set, so a search from 20 would find it if that
    // start were accepted. The rows end at 19, and -1 is the negative start that means from the
    // beginning.
    EXPECT_EQ(list.FindItem(&find, 20), -1); // a start out of range
    EXPECT_EQ(list.FindItem(&find, -2), -1);
    EXPECT_EQ(list.FindItem(nullptr), -1);
}

TEST_F(ListReportTest, ADragPastTheDistanceStartsOnceAndClicksNothing)
{
    AddRows(6, false);
    // Rows 1 to 3 are selected and the drag begins on 2, inside them. The press must not cut the
    // selection down, since the three rows may be dragged together; that waits for a release
    // without a drag, as the second part checks.
    ClickOn(list.m_hWnd, user::Centre(Row(1)));
    ClickOn(list.m_hWnd, user::Centre(Row(3)), { VK_SHIFT });
    heard.clear();
    const POINT from = user::Centre(Row(2));
    Drag(list.m_hWnd, from, POINT { from.x + 40, from.y + 60 });
    ASSERT_EQ(Only(LVN_BEGINDRAG).size(), 1U);
    EXPECT_EQ(Only(LVN_BEGINDRAG)[0].item, 2);
    EXPECT_TRUE(Only(NM_CLICK).empty());
    // A capture still held after the drag would go on sending mouse input to the list.
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(Selected(), (std::set<int> { 1, 2, 3 })); // the dragged rows stay selected

    // A press that moves within the distance clicks, and the row pressed
    // becomes the selection.
    heard.clear();
    // 3 and 2 pixels stay inside the usual drag distance of 4.
    Drag(list.m_hWnd, from, POINT { from.x + 3, from.y + 2 });
    EXPECT_TRUE(Only(LVN_BEGINDRAG).empty());
    ASSERT_EQ(Only(NM_CLICK).size(), 1U);
    EXPECT_EQ(Only(NM_CLICK)[0].item, 2);
    EXPECT_EQ(Selected(), (std::set<int> { 2 }));
    // Empty space starts no drag.
    heard.clear();
    // The columns end at x 350, so a press at 400 is beside the rows whatever their height.
    Drag(list.m_hWnd, POINT { 400, 250 }, POINT { 300, 200 });
    EXPECT_TRUE(Only(LVN_BEGINDRAG).empty());
}

// Images on demand: asked each time a row is drawn, only for the rows in
// view, and drawn with the index given.
TEST_F(ListReportTest, ImagesOnDemandAreAskedAsDrawnAndNotKept)
{
    const HIMAGELIST small = ImageList_Create(16, 16, ILC_COLOR32, 0, 3);
    const std::uint32_t colours[] = { 0xFFFF0000, 0xFF00FF00, 0xFF0000FF };
    for (const std::uint32_t colour : colours) {
        // ImageList_Add copies the pixels, so the bitmap can be deleted at once.
        const HBITMAP bitmap = SolidBitmap(16, 16, colour);
        ImageList_Add(small, bitmap, nullptr);
        DeleteObject(bitmap);
    }
    list.SetImageList(CImageList::FromHandle(small), LVSIL_SMALL);
    for (int i = 0; i < 200; ++i) {
        list.InsertItem(LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM, i, u"Row", 0, 0, I_IMAGECALLBACK, 1000 + i);
        // Even rows get image 0, red, and odd rows image 1, green; image 2, blue, is kept back for
        // the change below.
        images[1000 + i] = i % 2;
    }
    auto iconColour = [&](int row) {
        RECT icon {};
        EXPECT_TRUE(list.GetItemRect(row, &icon, LVIR_ICON));
        CWindowPixels pixels(list.m_hWnd, PW_CLIENTONLY);
        return pixels.At((icon.left + icon.right) / 2, (icon.top + icon.bottom) / 2);
    };
    Draw();
    // The bitmap colour has red above green and blue, while RGB puts red lowest: 0xFFFF0000 is
    // RGB(255, 0, 0).
    EXPECT_EQ(iconColour(0), RGB(255, 0, 0));
    EXPECT_EQ(iconColour(1), RGB(0, 255, 0));
    // Only the page was asked for.
    const int top = list.GetTopIndex();
    const int page = list.GetCountPerPage();
    ASSERT_FALSE(askedImages.empty());
    for (const int row : askedImages) {
        EXPECT_GE(row, top);
        EXPECT_LE(row, top + page);
    }
    // A new image shows at the row's next paint; nothing of it was kept.
    images[1000] = 2;
    Draw();
    EXPECT_EQ(iconColour(0), RGB(0, 0, 255));
    askedImages.clear();
    LVITEMW item;
    item.mask = LVIF_IMAGE;
    // Row 150 is far out of view, so the request comes from GetItem itself and not from a paint.
    // Its image is 150 % 2 = 0.
    item.iItem = 150;
    ASSERT_TRUE(list.GetItem(&item));
    EXPECT_EQ(item.iImage, 0);
    EXPECT_EQ(askedImages, (std::vector<int> { 150 }));
    // A stored image is not asked.
    list.SetItem(&item);
    // SetItem wrote the fetched index 0 back in place of I_IMAGECALLBACK, so row 150 no longer
    // asks.
    askedImages.clear();
    ASSERT_TRUE(list.GetItem(&item));
    EXPECT_TRUE(askedImages.empty());
    // A list destroys the image lists it still holds when it goes, so this one is taken off before
    // the test destroys it itself.
    list.SetImageList(nullptr, LVSIL_SMALL);
    ImageList_Destroy(small);
}

// The comparison for SortItems, which hands it the data of two rows and the caller's value. Here
// the value is the address of an int that counts the calls. Larger data comes first: 1004 against
// 1000 gives -1.
int ByDataDescending(LPARAM first, LPARAM second, LPARAM value)
{
    *reinterpret_cast<int*>(value) += 1;
    return first > second ? -1 : first < second ? 1 : 0;
}

TEST_F(ListReportTest, SortItemsOrdersByTheCallersComparisonAndKeepsStates)
{
    AddRows(5, false);
    list.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
    int calls = 0;
    EXPECT_TRUE(list.SortItems(&ByDataDescending, reinterpret_cast<DWORD_PTR>(&calls)));
    EXPECT_GT(calls, 0);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(list.GetItemData(i), static_cast<DWORD_PTR>(1004 - i));
        EXPECT_EQ(list.GetItemText(i, 2), RowText(4 - i, 2)); // the texts go with their rows
    }
    EXPECT_EQ(Selected(), (std::set<int> { 3 })); // row 1 now stands at 3
    EXPECT_FALSE(list.SortItems(nullptr, 0));
}

// The style's type bits move the list between its views at once; back in
// the report view its columns are as they were.
TEST_F(ListReportTest, TheStylesTypeBitsSwitchViewsAtOnce)
{
    AddRows(60, false);
    // Order, width and scroll position are moved off their starting values, so the return to the
    // report view shows what is kept: the first two are, while the scroll position goes back to 0.
    std::vector<int> order { 2, 0, 1, 3 };
    ASSERT_TRUE(list.SetColumnOrderArray(4, order.data()));
    list.SetColumnWidth(1, 77);
    list.EnsureVisible(50, FALSE);
    ASSERT_GT(list.GetTopIndex(), 0);
    ASSERT_TRUE(IsWindowVisible(Header()));
    const LONG_PTR report = GetWindowLongPtrW(list.m_hWnd, GWL_STYLE);
    // With the type bits cleared the type is LVS_ICON, whose value is 0.
    SetWindowLongPtrW(list.m_hWnd, GWL_STYLE, report & ~static_cast<LONG_PTR>(LVS_TYPEMASK));
    EXPECT_FALSE(IsWindowVisible(Header()));
    RECT cell {};
    ASSERT_TRUE(list.GetItemRect(0, &cell, LVIR_BOUNDS));
    EXPECT_EQ(cell.top, 0); // from the start, in cells
    EXPECT_EQ(cell.left, 0);
    EXPECT_GE(cell.right - cell.left, 75);
    SCROLLINFO info;
    info.fMask = SIF_RANGE | SIF_PAGE;
    ASSERT_TRUE(GetScrollInfo(list.m_hWnd, SB_VERT, &info));
    RECT client {};
    list.GetClientRect(&client);
    EXPECT_EQ(static_cast<LONG>(info.nPage), client.bottom); // pixels now, not rows
    EXPECT_GT(info.nMax, client.bottom);

    SetWindowLongPtrW(list.m_hWnd, GWL_STYLE, report);
    EXPECT_TRUE(IsWindowVisible(Header()));
    EXPECT_EQ(Order(), order);
    EXPECT_EQ(list.GetColumnWidth(1), 77);
    EXPECT_EQ(list.GetTopIndex(), 0);
    ASSERT_TRUE(list.GetItemRect(0, &cell, LVIR_BOUNDS));
    EXPECT_EQ(cell.top, HeaderItem(0).bottom);
    ASSERT_TRUE(GetScrollInfo(list.m_hWnd, SB_VERT, &info));
    // The range counts rows again: 60 of them, from 0 to 59.
    EXPECT_EQ(info.nMax, 59);
}

// A double click on a divider fits the column to its widest text, asked
// texts included, and the parent hears of it.
TEST_F(ListReportTest, ADividerDoubleClickFitsTheColumnToItsWidestText)
{
    AddRows(30, true); // "Row D29" is the widest of column 3
    heard.clear();
    const RECT length = HeaderItem(3);
    // Turned into screen coordinates once, before the first click, so both clicks hit the same
    // spot.
    const POINT divider = user::OnScreen(Header(), POINT { length.right - 1, (length.top + length.bottom) / 2 });
    user::Click(divider, m_time += 1000);
    // 10 ms after the first click, which makes the pair a double click.
    user::Click(divider, m_time + 10);
    user::Pump();
    ASSERT_EQ(Only(HDN_DIVIDERDBLCLICKW).size(), 1U);
    EXPECT_EQ(Only(HDN_DIVIDERDBLCLICKW)[0].item, 3);
    EXPECT_TRUE(Only(HDN_ITEMDBLCLICKW).empty());
    const HDC dc = GetDC(list.m_hWnd);
    // The list's font, or the one a window without its own draws with.
    const auto font = reinterpret_cast<HFONT>(list.SendMessage(WM_GETFONT));
    const HGDIOBJ old = SelectObject(dc, font != nullptr ? font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)));
    LONG widest = 0;
    // The expected width is measured with the font the list draws with, so it does not hang on the
    // fonts of the machine.
    for (int i = 0; i < 30; ++i) {
        const CString text = RowText(i, 3);
        SIZE extent {};
        GetTextExtentPoint32W(dc, text.GetString(), text.GetLength(), &extent);
        widest = std::max(widest, extent.cx);
    }
    SelectObject(dc, old);
    ReleaseDC(list.m_hWnd, dc);
    EXPECT_EQ(list.GetColumnWidth(3), widest + 4);
    // 90 is the width from SetUp, so the fit must really have changed the column.
    EXPECT_NE(list.GetColumnWidth(3), 90);
    // The same by the program; a column that is not there fails.
    list.SetColumnWidth(3, 10);
    // The column was set to 10 first, so a call that did nothing could not pass.
    EXPECT_TRUE(list.SetColumnWidth(3, LVSCW_AUTOSIZE));
    EXPECT_EQ(list.GetColumnWidth(3), widest + 4);
    EXPECT_FALSE(list.SetColumnWidth(9, LVSCW_AUTOSIZE));
}

} // namespace

namespace {

// A column shows the texts of its own sub-item, wherever it sits among the
// columns; the selection mark is where Shift selects from.
TEST_F(ListReportTest, ColumnsKeepTheirSubItemsAndTheSelectionMarkIsTheAnchor)
{
    AddRows(5, true);
    auto subItems = [&] {
        std::vector<int> subs;
        for (int i = 0; i < list.GetHeaderCtrl()->GetItemCount(); ++i) {
            LVCOLUMNW column;
            column.mask = LVCF_SUBITEM;
            EXPECT_TRUE(list.GetColumn(i, &column));
            subs.push_back(column.iSubItem);
        }
        return subs;
    };
    // The rows are on demand, so the sub-items that a paint asks for are those the columns show.
    auto drawnSubItems = [&] {
        asked.clear();
        Draw();
        std::set<int> subs;
        for (const auto& [item, sub] : asked)
            subs.insert(sub);
        return subs;
    };
    EXPECT_EQ(subItems(), (std::vector<int> { 0, 1, 2, 3 }));
    // Deleting a column does not renumber the others: they go on showing sub-items 0, 2 and 3.
    ASSERT_TRUE(list.DeleteColumn(1));
    EXPECT_EQ(subItems(), (std::vector<int> { 0, 2, 3 }));
    EXPECT_EQ(drawnSubItems(), (std::set<int> { 0, 2, 3 }));
    // The last argument is the sub-item the new column shows; without it, the place of the column
    // would not say which texts belong there.
    EXPECT_EQ(list.InsertColumn(1, u"Status", LVCFMT_LEFT, 60, 1), 1);
    EXPECT_EQ(subItems(), (std::vector<int> { 0, 1, 2, 3 }));
    LVCOLUMNW change;
    change.mask = LVCF_SUBITEM;
    change.iSubItem = 1;
    // Columns 1 and 3 now both show sub-item 1, so the four columns ask for three different
    // sub-items.
    ASSERT_TRUE(list.SetColumn(3, &change));
    EXPECT_EQ(subItems(), (std::vector<int> { 0, 1, 2, 1 }));
    EXPECT_EQ(drawnSubItems(), (std::set<int> { 0, 1, 2 })); // 3 is asked no more

    EXPECT_EQ(list.GetSelectionMark(), -1);
    ClickOn(list.m_hWnd, user::Centre(Row(3)));
    EXPECT_EQ(list.GetSelectionMark(), 3);
    // Setting the mark returns the one before, 3. The Shift click on 4 then runs from 1, not from
    // the row last clicked.
    EXPECT_EQ(list.SetSelectionMark(1), 3);
    ClickOn(list.m_hWnd, user::Centre(Row(4)), { VK_SHIFT });
    EXPECT_EQ(Selected(), (std::set<int> { 1, 2, 3, 4 }));
    // There are five rows, so 99 names none: the call still returns the old mark, 1, and leaves
    // the list without one.
    EXPECT_EQ(list.SetSelectionMark(99), 1);
    EXPECT_EQ(list.GetSelectionMark(), -1);
}

} // namespace
