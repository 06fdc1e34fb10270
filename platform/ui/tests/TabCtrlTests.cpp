/*
 * Drives a tab control through its window messages and through simulated mouse and keyboard input,
 * and checks selection, notifications, item bounds, geometry and painting. The fixture's parent
 * window hooks WM_NOTIFY, stores each code in a shared list and may refuse a change; tests act,
 * pump, then compare that list with the control's state. Painting is checked by counting pixels of
 * a given colour in parts of the window. The last test repeats the basic calls through the MFC
 * class on a second control under the same parent.
 */
#include "platform/ui/CTabCtrl.h"
#include "platform/ui/Windows.h"
#include "platform/ui/tests/TestBitmaps.h"
#include "platform/ui/tests/UserInput.h"
#include "platform/ui/tests/WindowPixels.h"
#include "platform/ui/tests/WindowTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr int kTabId = 1556;

// A dialog-like parent with a tab control of three tabs; the parent notes
// the notification codes and may refuse a change.
class TabCtrlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterControlClasses();
        parent = windows.Create(u"Parent", WS_POPUP | WS_VISIBLE, nullptr, 0, RECT { 100, 100, 520, 400 });
        windows.SetHook([this](HWND, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
            if (message != WM_NOTIFY)
                return std::nullopt;
            const auto* header = reinterpret_cast<const NMHDR*>(lParam);
            codes.push_back(header->code);
            EXPECT_EQ(header->hwndFrom, tab);
            EXPECT_EQ(header->idFrom, static_cast<UINT_PTR>(kTabId));
            // The change is not made yet while the parent is asked.
            if (header->code == TCN_SELCHANGING)
                selectionWhenAsked = static_cast<int>(SendMessageW(tab, TCM_GETCURSEL, 0, 0));
            // The condition is grouped before the ?:, so 1, a refusal, goes back only for
            // TCN_SELCHANGING while `refuse` is set; every other notification gets 0.
            return header->code == TCN_SELCHANGING && refuse ? 1 : 0;
        });
        tab = CreateWindowExW(0, WC_TABCONTROLW, nullptr, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 10, 10, 380, 250, parent,
            reinterpret_cast<HMENU>(static_cast<INT_PTR>(kTabId)), nullptr, nullptr);
        ASSERT_NE(tab, nullptr);
        for (LPCWSTR text : { u"Output", u"Option", u"Third tab" }) {
            TCITEMW item;
            item.mask = TCIF_TEXT | TCIF_PARAM;
            item.pszText = const_cast<LPWSTR>(text);
            // Gives the tabs the values 100, 101 and 102, so that a value read back shows which
            // tab it came from.
            item.lParam = 100 + Count();
            ASSERT_EQ(SendMessageW(tab, TCM_INSERTITEMW, static_cast<WPARAM>(Count()), reinterpret_cast<LPARAM>(&item)), Count());
        }
        SetForegroundWindow(parent);
        user::Pump();
        // Forgets what creation and activation sent, so that a test sees only its own
        // notifications.
        codes.clear();
    }
    // The tab control is a child and goes with its parent.
    void TearDown() override { DestroyWindow(parent); }

    int Count() { return static_cast<int>(SendMessageW(tab, TCM_GETITEMCOUNT, 0, 0)); }
    int Current() { return static_cast<int>(SendMessageW(tab, TCM_GETCURSEL, 0, 0)); }
    RECT ItemRect(int index)
    {
        RECT r {};
        EXPECT_TRUE(SendMessageW(tab, TCM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r)));
        return r;
    }
    void ClickTab(int index)
    {
        user::Click(user::OnScreen(tab, user::Centre(ItemRect(index))));
        user::Pump();
    }
    // Keeps the order of the asking and telling codes and leaves out the rest, such as NM_CLICK,
    // which also arrive with a click.
    std::vector<UINT> Changes()
    {
        std::vector<UINT> out;
        for (UINT code : codes)
            if (code == TCN_SELCHANGING || code == TCN_SELCHANGE)
                out.push_back(code);
        return out;
    }

    CRecordingClass windows;
    HWND parent { nullptr };
    HWND tab { nullptr };
    std::vector<UINT> codes;
    bool refuse { false };
    // Neither an index nor the -1 of no selection, so it shows when the parent was never asked.
    int selectionWhenAsked { -2 };
};

TEST_F(TabCtrlTest, AClickSelectsTheTabAskingFirstThenTelling)
{
    EXPECT_EQ(Current(), 0); // the first tab inserted is selected
    ClickTab(2);
    EXPECT_EQ(Changes(), (std::vector<UINT> { TCN_SELCHANGING, TCN_SELCHANGE }));
    EXPECT_EQ(selectionWhenAsked, 0);
    EXPECT_EQ(Current(), 2);
    // The click also moves the keyboard focus to the control.
    EXPECT_EQ(GetFocus(), tab);
    EXPECT_NE(std::find(codes.begin(), codes.end(), NM_CLICK), codes.end());

    // A click on the selected tab changes nothing.
    codes.clear();
    ClickTab(2);
    EXPECT_TRUE(Changes().empty());
}

TEST_F(TabCtrlTest, ARefusedChangeKeepsTheOldTab)
{
    refuse = true;
    ClickTab(1);
    EXPECT_EQ(Changes(), (std::vector<UINT> { TCN_SELCHANGING }));
    EXPECT_EQ(Current(), 0);
    // The refusal holds for the keyboard as well: the arrow key leaves the first tab selected just
    // as the click did.
    user::Key(VK_RIGHT);
    user::Pump();
    EXPECT_EQ(Current(), 0);
}

TEST_F(TabCtrlTest, ArrowKeysMoveTheSelectionWithinTheTabs)
{
    SetFocus(tab);
    user::Key(VK_LEFT); // already the first
    user::Pump();
    EXPECT_TRUE(Changes().empty());
    user::Key(VK_RIGHT);
    user::Key(VK_RIGHT);
    user::Key(VK_RIGHT); // past the last: stays
    user::Pump();
    EXPECT_EQ(Current(), 2);
    // Only two keys moved the selection, from 0 to 1 and from 1 to 2. Each move asks once and
    // tells once, which makes 4.
    EXPECT_EQ(Changes().size(), 4u);
}

TEST_F(TabCtrlTest, SetCurSelIsSilentAndChecksItsIndex)
{
    // The result is the index selected before, here 0; the two bad indexes below give -1 and leave
    // tab 1 selected.
    EXPECT_EQ(SendMessageW(tab, TCM_SETCURSEL, 1, 0), 0);
    EXPECT_EQ(SendMessageW(tab, TCM_SETCURSEL, 3, 0), -1);
    EXPECT_EQ(SendMessageW(tab, TCM_SETCURSEL, static_cast<WPARAM>(-1), 0), -1);
    EXPECT_EQ(Current(), 1);
    EXPECT_TRUE(codes.empty());
}

TEST_F(TabCtrlTest, ItemsAreCheckedAgainstTheCount)
{
    // Room for three characters and the terminating null.
    WCHAR text[4] {};
    TCITEMW item;
    item.mask = TCIF_TEXT | TCIF_PARAM;
    item.pszText = text;
    item.cchTextMax = 4;
    EXPECT_TRUE(SendMessageW(tab, TCM_GETITEMW, 2, reinterpret_cast<LPARAM>(&item)));
    EXPECT_EQ(std::u16string(text), u"Thi"); // cut to the buffer
    EXPECT_EQ(item.lParam, 102);
    // One below the range, the first index past the three tabs, and one far out. As a WPARAM, -1
    // turns into a huge unsigned number, so the control has to reject that as well.
    for (const int bad : { -1, 3, 1000 }) {
        RECT r {};
        EXPECT_FALSE(SendMessageW(tab, TCM_GETITEMW, static_cast<WPARAM>(bad), reinterpret_cast<LPARAM>(&item))) << bad;
        EXPECT_FALSE(SendMessageW(tab, TCM_SETITEMW, static_cast<WPARAM>(bad), reinterpret_cast<LPARAM>(&item))) << bad;
        EXPECT_FALSE(SendMessageW(tab, TCM_GETITEMRECT, static_cast<WPARAM>(bad), reinterpret_cast<LPARAM>(&r))) << bad;
        EXPECT_FALSE(SendMessageW(tab, TCM_DELETEITEM, static_cast<WPARAM>(bad), 0)) << bad;
    }
    EXPECT_EQ(Count(), 3);

    // Past the end appends; deleting before the selection keeps the same
    // tab selected, deleting the selected one leaves none.
    item.mask = TCIF_TEXT;
    item.pszText = const_cast<LPWSTR>(u"Last");
    // The result is the index really given, 3, not the 99 asked for.
    EXPECT_EQ(SendMessageW(tab, TCM_INSERTITEMW, 99, reinterpret_cast<LPARAM>(&item)), 3);
    // With four tabs and 2 selected, deleting tab 0 moves the selected one to index 1; deleting
    // index 1 then removes it and leaves -1.
    SendMessageW(tab, TCM_SETCURSEL, 2, 0);
    EXPECT_TRUE(SendMessageW(tab, TCM_DELETEITEM, 0, 0));
    EXPECT_EQ(Current(), 1);
    EXPECT_TRUE(SendMessageW(tab, TCM_DELETEITEM, 1, 0));
    EXPECT_EQ(Current(), -1);
    EXPECT_TRUE(SendMessageW(tab, TCM_DELETEALLITEMS, 0, 0));
    EXPECT_EQ(Count(), 0);
}

TEST_F(TabCtrlTest, AdjustRectRoundTripsBetweenWindowAndDisplayArea)
{
    const RECT row = ItemRect(0);
    // The rectangles differ in origin and size, one starting above zero and one being small, so
    // the way back must be exact wherever the rectangle lies.
    for (const RECT window : { RECT { 0, 0, 380, 250 }, RECT { 13, -7, 500, 91 }, RECT { 0, 0, 40, 30 } }) {
        RECT display = window;
        SendMessageW(tab, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&display));
        EXPECT_GT(display.left, window.left);
        EXPECT_GT(display.top, window.top + row.bottom); // below the tabs
        EXPECT_LT(display.right, window.right);
        EXPECT_LT(display.bottom, window.bottom);
        RECT back = display;
        // TRUE goes the other way, from the display area to the window around it.
        SendMessageW(tab, TCM_ADJUSTRECT, TRUE, reinterpret_cast<LPARAM>(&back));
        EXPECT_EQ(back.left, window.left);
        EXPECT_EQ(back.top, window.top);
        EXPECT_EQ(back.right, window.right);
        EXPECT_EQ(back.bottom, window.bottom);
    }
}

TEST_F(TabCtrlTest, HitTestFindsTheTabUnderAPoint)
{
    TCHITTESTINFO hit;
    // These tabs have no image, so the centre of one falls on its label.
    hit.pt = user::Centre(ItemRect(1));
    EXPECT_EQ(SendMessageW(tab, TCM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), 1);
    EXPECT_EQ(hit.flags, TCHT_ONITEMLABEL);
    hit.pt = POINT { 100, 200 }; // the display area
    EXPECT_EQ(SendMessageW(tab, TCM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), -1);
    EXPECT_EQ(hit.flags, TCHT_NOWHERE);
}

TEST_F(TabCtrlTest, TheSelectedTabIsRaisedAndTheFocusedOneFramed)
{
    SendMessageW(tab, TCM_SETCURSEL, 1, 0);
    const RECT first = ItemRect(0), second = ItemRect(1);
    // The background colour: pixels that differ from it are edges or text.
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    {
        CWindowPixels pixels(tab, PW_CLIENTONLY);
        ASSERT_TRUE(pixels.Ok());
        // The selected tab rises above the row; the others start lower.
        EXPECT_GT(pixels.CountOther(RECT { second.left + 4, 0, second.right - 4, 1 }, face), 0);
        EXPECT_EQ(pixels.CountOther(RECT { first.left + 4, 0, first.right - 4, 1 }, face), 0);
        EXPECT_GT(pixels.CountOther(RECT { first.left + 4, first.top, first.right - 4, first.top + 1 }, face), 0);
        // Each label's ink lies inside its tab.
        EXPECT_GT(pixels.CountOther(RECT { first.left + 4, first.top + 3, first.right - 4, first.bottom - 2 }, face), 0);
    }
    // Declared outside the block because it is compared with a second picture, taken after the
    // focus has moved.
    int unfocused = 0;
    {
        CWindowPixels pixels(tab, PW_CLIENTONLY);
        unfocused = pixels.Count(second, face);
    }
    SetFocus(tab);
    CWindowPixels pixels(tab, PW_CLIENTONLY);
    // The frame's dots cover background pixels, so fewer of them are left.
    EXPECT_LT(pixels.Count(second, face), unfocused); // the dotted frame
}

TEST_F(TabCtrlTest, ATabShowsItsImageBeforeItsText)
{
    const HIMAGELIST images = ImageList_Create(12, 12, ILC_COLOR24 | ILC_MASK, 1, 1);
    // The colour is given as red, green, blue from the high byte down, the reverse of a COLORREF;
    // the count below looks for it as RGB(0xE0, 0x20, 0x20).
    const HBITMAP bitmap = SolidBitmap(12, 12, 0x00E02020);
    ImageList_Add(images, bitmap, nullptr);
    // The image list holds its own copy, so the bitmap can go at once.
    DeleteObject(bitmap);
    SendMessageW(tab, TCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(images));
    const RECT before = ItemRect(1);
    TCITEMW item;
    item.mask = TCIF_IMAGE;
    item.iImage = 0;
    SendMessageW(tab, TCM_SETITEMW, 1, reinterpret_cast<LPARAM>(&item));
    const RECT r = ItemRect(1);
    // The tab grows by the image's 12 pixels and 3 more.
    EXPECT_EQ(r.right - r.left, before.right - before.left + 12 + 3);
    CWindowPixels pixels(tab, PW_CLIENTONLY);
    // All 144 pixels must be there, so the image is neither clipped, scaled nor covered by the
    // text.
    EXPECT_EQ(pixels.Count(r, RGB(0xE0, 0x20, 0x20)), 12 * 12);
    EXPECT_EQ(pixels.Count(ItemRect(0), RGB(0xE0, 0x20, 0x20)), 0);
    TCHITTESTINFO hit;
    // 8 pixels in from the left edge lies on the image, so the flag names the icon and not the
    // label.
    hit.pt = POINT { r.left + 8, (r.top + r.bottom) / 2 };
    EXPECT_EQ(SendMessageW(tab, TCM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), 1);
    EXPECT_EQ(hit.flags, TCHT_ONITEMICON);
    // The control is made to let go of the list before it is destroyed; the test owns the list,
    // not the control.
    SendMessageW(tab, TCM_SETIMAGELIST, 0, 0);
    ImageList_Destroy(images);
}

// The MFC class drives the same control.
TEST_F(TabCtrlTest, CTabCtrlWrapsTheControl)
{
    CTabCtrl control;
    // The fixture's hook still expects every notification to come from the first tab control with
    // its id, so the calls on this second one must send the parent none.
    ASSERT_TRUE(control.Create(WS_CHILD | WS_VISIBLE, RECT { 0, 260, 300, 290 }, CWnd::FromHandle(parent), 1544));
    EXPECT_EQ(control.InsertItem(0, u"Style A"), 0);
    EXPECT_EQ(control.InsertItem(1, u"Style B"), 1);
    EXPECT_EQ(control.GetItemCount(), 2);
    // Gives the index selected before, which is 0 because the first tab inserted was selected.
    EXPECT_EQ(control.SetCurSel(1), 0);
    EXPECT_EQ(control.GetCurSel(), 1);
    RECT r { 0, 0, 300, 200 };
    control.AdjustRect(FALSE, &r);
    control.AdjustRect(TRUE, &r);
    // The two adjustments cancel out, so the bottom edge is back at 200.
    EXPECT_EQ(r.bottom, 200);
    EXPECT_TRUE(control.DeleteAllItems());
    EXPECT_EQ(control.GetCurSel(), -1);
    // Removes the temporary wrapper that FromHandle made for the parent.
    CWnd::DeleteTempMap();
}

} // namespace
