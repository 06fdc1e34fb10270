/*
 * Tests a list control in its icon view, driven with raw messages and injected input, and two
 * report lists driven through CListCtrl. The parent's hook records notifications in heard and
 * frees an item's string when LVN_DELETEITEM arrives, so the data stays valid up to that moment.
 * Add builds an item from an image, a label and such a string, and needs the image list that SetUp
 * attaches first. A test acts, pumps messages where input was injected, then compares heard, item
 * states, rectangles or captured pixels. SetUp empties heard last, so tests see their own
 * notifications.
 */
#include "platform/ui/CustomDraw.h"
#include "platform/ui/CListCtrl.h"
#include "platform/ui/Windows.h"
#include "platform/ui/tests/TestBitmaps.h"
#include "platform/ui/tests/UserInput.h"
#include "platform/ui/tests/WindowPixels.h"
#include "platform/ui/tests/WindowTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

namespace {

// The hook records notifications from this id alone. A report list made with the same id is heard
// as well; the one made with 2 is not.
constexpr int kListId = 1424;

// What the parent heard: each notification's code, item and data.
struct CHeard {
    UINT code { 0 };
    int item { -1 };
    // The item's lParam. After LVN_DELETEITEM it points to a string already freed, so it may be
    // compared but not read.
    LPARAM data { 0 };
    UINT newState { 0 };
    UINT oldState { 0 };
};

// A style gallery: an icon list of 80 x 60 thumbnails whose items carry
// heap data the parent owns and frees on LVN_DELETEITEM.
class ListViewTest : public ::testing::Test {
protected:
    // Colours as 0x00RRGGBB, with red and blue the other way round from a COLORREF, so they must
    // be converted before they are compared with pixels.
    static constexpr std::uint32_t kColours[] { 0x00C00000, 0x0000A000, 0x000000E0, 0x00C0C000 };

    void SetUp() override
    {
        RegisterControlClasses();
        parent = windows.Create(u"Parent", WS_POPUP | WS_VISIBLE, nullptr, 0, RECT { 50, 50, 650, 450 });
        windows.SetHook([this](HWND, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
            // Custom draw is kept out of heard, which would otherwise depend on how often the list
            // paints and spoil the checks that it is empty or holds an exact count.
            if (message != WM_NOTIFY || reinterpret_cast<const NMHDR*>(lParam)->idFrom != kListId
                || reinterpret_cast<const NMHDR*>(lParam)->code == NM_CUSTOMDRAW) // each paint's stages
                return std::nullopt;
            const auto* header = reinterpret_cast<const NMHDR*>(lParam);
            CHeard h { header->code };
            if (header->code == NM_CLICK || header->code == NM_DBLCLK) {
                const auto* info = reinterpret_cast<const NMITEMACTIVATE*>(lParam);
                h.item = info->iItem;
            } else if (header->code <= LVN_FIRST && header->code > LVN_FIRST - 10) {
                // List codes count down from LVN_FIRST, so the range tested is LVN_FIRST to
                // LVN_FIRST - 9. It takes in item changes, deletes and LVN_BEGINDRAG, which carry
                // an NMLISTVIEW. LVN_BEGINSCROLL lies outside it and is recorded by its code
                // alone.
                const auto* info = reinterpret_cast<const NMLISTVIEW*>(lParam);
                h = CHeard { header->code, info->iItem, info->lParam, info->uNewState, info->uOldState };
                // The string made in Add ends here, after its address was copied into the record.
                // An item whose data is 0 needs no test, as delete ignores a null pointer.
                if (header->code == LVN_DELETEITEM)
                    delete reinterpret_cast<std::u16string*>(info->lParam);
            }
            heard.push_back(h);
            return 0;
        });
        // LVS_SHAREIMAGELISTS is not set, so the list owns the image list it gets below and
        // destroys it with itself. That is why TearDown does not destroy it.
        list = CreateWindowExW(0, WC_LISTVIEWW, nullptr, WS_CHILD | WS_VISIBLE | LVS_ICON | LVS_SINGLESEL, 10, 10, 420, 300,
            parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kListId)), nullptr, nullptr);
        ASSERT_NE(list, nullptr);
        images = ImageList_Create(80, 60, ILC_COLOR24 | ILC_MASK, 0, 4);
        SendMessageW(list, LVM_SETIMAGELIST, LVSIL_NORMAL, reinterpret_cast<LPARAM>(images));
        for (const char16_t* name : { u"Red", u"Green", u"Blue", u"Yellow" })
            Add(name);
        SetForegroundWindow(parent);
        user::Pump();
        heard.clear();
    }
    void TearDown() override
    {
        // The list goes with its parent as a child window and still tells of its items on the way
        // out, so the hook frees the strings that are left.
        DestroyWindow(parent);
        user::Pump();
    }

    void Add(const char16_t* name)
    {
        const int n = Count();
        // The four colours go round, so item 4 is red again like item 0. The image index still
        // grows by one per item, as the bitmap is added anew.
        const HBITMAP bitmap = SolidBitmap(80, 60, kColours[n % 4]);
        LVITEMW item;
        item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
        item.iItem = n;
        item.pszText = const_cast<LPWSTR>(name);
        item.iImage = ImageList_Add(images, bitmap, nullptr);
        item.lParam = reinterpret_cast<LPARAM>(new std::u16string(name));
        // The image list holds its own copy of the pixels by now.
        DeleteObject(bitmap);
        ASSERT_EQ(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)), n);
    }
    int Count() { return static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)); }
    RECT Rect(int index, LONG part)
    {
        RECT r {};
        // LVM_GETITEMRECT reads the wanted part from left before it overwrites the rectangle.
        r.left = part;
        EXPECT_TRUE(SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r)));
        return r;
    }
    // Both bits are read together, so a test can compare the result with the two of them or with
    // 0.
    UINT State(int index) { return static_cast<UINT>(SendMessageW(list, LVM_GETITEMSTATE, static_cast<WPARAM>(index), LVIS_SELECTED | LVIS_FOCUSED)); }
    std::vector<CHeard> Only(UINT code)
    {
        std::vector<CHeard> out;
        for (const CHeard& h : heard)
            if (h.code == code)
                out.push_back(h);
        return out;
    }
    void ClickAt(POINT client)
    {
        user::Click(user::OnScreen(list, client));
        user::Pump();
    }

    CRecordingClass windows;
    HWND parent { nullptr };
    HWND list { nullptr };
    HIMAGELIST images { nullptr };
    std::vector<CHeard> heard;
};

TEST_F(ListViewTest, EachItemShowsItsImageAndLabelAtItsPlace)
{
    CWindowPixels pixels(list, PW_CLIENTONLY);
    ASSERT_TRUE(pixels.Ok());
    const COLORREF back = GetSysColor(COLOR_WINDOW);
    RECT previous {};
    for (int i = 0; i < Count(); ++i) {
        const RECT icon = Rect(i, LVIR_ICON);
        const RECT label = Rect(i, LVIR_LABEL);
        EXPECT_EQ(icon.right - icon.left, 80);
        EXPECT_EQ(icon.bottom - icon.top, 60);
        const std::uint32_t c = kColours[i];
        // Takes the bytes apart and puts them in COLORREF order: 0x0000A000 becomes RGB(0, 0xA0,
        // 0).
        const COLORREF colour = RGB((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);
        // Nothing is selected yet, so the image is drawn unblended and its colour fills the whole
        // 80 x 60 = 4800 pixels.
        EXPECT_EQ(pixels.Count(icon, colour), 80 * 60) << i;
        EXPECT_GE(label.top, icon.bottom);
        EXPECT_GT(pixels.CountOther(label, back), 0) << i; // the label's ink
        // Cells run left to right and do not overlap.
        if (i > 0 && icon.top == previous.top) {
            EXPECT_GE(icon.left, previous.right);
        }
        previous = icon;
    }
    // Only the images' colours, the labels and the background: nothing between cells.
    const RECT gap { Rect(0, LVIR_BOUNDS).right - 2, 0, Rect(1, LVIR_BOUNDS).left + 2, 60 };
    EXPECT_EQ(pixels.CountOther(gap, back), 0);
}

TEST_F(ListViewTest, AClickSelectsTheItemThenReportsIt)
{
    ClickAt(user::Centre(Rect(1, LVIR_ICON)));
    EXPECT_EQ(State(1), LVIS_SELECTED | LVIS_FOCUSED);
    EXPECT_EQ(GetFocus(), list);
    const auto changed = Only(LVN_ITEMCHANGED);
    // Selection and focus arrive together, in one notification rather than two.
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0].item, 1);
    // The string can be read here because the item still exists.
    EXPECT_EQ(*reinterpret_cast<std::u16string*>(changed[0].data), u"Green");
    EXPECT_EQ(changed[0].newState & LVIS_SELECTED, LVIS_SELECTED);
    ASSERT_EQ(Only(NM_CLICK).size(), 1u);
    EXPECT_EQ(Only(NM_CLICK)[0].item, 1);
    // The change is told before the click.
    EXPECT_EQ(heard.back().code, NM_CLICK);
    {
        // Drawn selected: the image blended with the highlight, the label on it.
        CWindowPixels pixels(list, PW_CLIENTONLY);
        EXPECT_EQ(pixels.Count(Rect(1, LVIR_ICON), RGB(0, 0xA0, 0)), 0);
        EXPECT_GT(pixels.Count(Rect(1, LVIR_LABEL), GetSysColor(COLOR_HIGHLIGHT)), 0);
        EXPECT_EQ(pixels.Count(Rect(2, LVIR_LABEL), GetSysColor(COLOR_HIGHLIGHT)), 0);
    }

    // Another item: the first loses its selection and focus.
    heard.clear();
    ClickAt(user::Centre(Rect(2, LVIR_LABEL)));
    EXPECT_EQ(State(1), 0u);
    EXPECT_EQ(State(2), LVIS_SELECTED | LVIS_FOCUSED);
    EXPECT_EQ(SendMessageW(list, LVM_GETSELECTEDCOUNT, 0, 0), 1);
    EXPECT_EQ(Only(NM_CLICK)[0].item, 2);

    // Empty space: the selection goes, and the click names no item.
    heard.clear();
    // Near the lower right corner of the 420 x 300 list, clear of the four items.
    ClickAt(POINT { 410, 290 });
    EXPECT_EQ(SendMessageW(list, LVM_GETSELECTEDCOUNT, 0, 0), 0);
    ASSERT_EQ(Only(NM_CLICK).size(), 1u);
    EXPECT_EQ(Only(NM_CLICK)[0].item, -1);
}

TEST_F(ListViewTest, ADoubleClickNamesTheItemHit)
{
    const POINT at = user::OnScreen(list, user::Centre(Rect(3, LVIR_ICON)));
    // The two clicks are 100 ms apart, within the usual double click time of 500 ms.
    user::Click(at, 1000);
    user::Click(at, 1100);
    user::Pump();
    ASSERT_EQ(Only(NM_DBLCLK).size(), 1u);
    EXPECT_EQ(Only(NM_DBLCLK)[0].item, 3);
}

TEST_F(ListViewTest, ArrowKeysMoveTheSelectionOnTheGrid)
{
    SetFocus(list);
    // Home gives a known start at item 0, so Right must land on 1.
    user::Key(VK_HOME);
    user::Key(VK_RIGHT);
    user::Pump();
    EXPECT_EQ(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 1);
    EXPECT_EQ(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED), 1);
    user::Key(VK_END);
    user::Pump();
    EXPECT_EQ(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 3);
}

TEST_F(ListViewTest, DeletingAllItemsTellsTheParentOfEachSoItFreesTheirData)
{
    ASSERT_TRUE(SendMessageW(list, LVM_DELETEALLITEMS, 0, 0));
    EXPECT_EQ(Count(), 0);
    // The hook answers 0 to LVN_DELETEALLITEMS, which asks for a notification per item. A nonzero
    // answer would hold those back, and the strings would not be freed.
    ASSERT_EQ(Only(LVN_DELETEALLITEMS).size(), 1u);
    const auto deleted = Only(LVN_DELETEITEM);
    ASSERT_EQ(deleted.size(), 4u);
    // The strings are gone by now, so the set compares their addresses as numbers. Four different
    // ones mean that no item was told of twice in place of another.
    std::set<LPARAM> data;
    for (const CHeard& h : deleted)
        data.insert(h.data);
    EXPECT_EQ(data.size(), 4u); // each item's own data, once
    EXPECT_EQ(heard.front().code, LVN_DELETEALLITEMS);
}

TEST_F(ListViewTest, DestroyingTheListTellsTheParentOfEachItem)
{
    Add(u"Fifth");
    DestroyWindow(list);
    // Four items from SetUp and the one added here.
    EXPECT_EQ(Only(LVN_DELETEITEM).size(), 5u);
    // The list took its image list with it (it was not shared).
    EXPECT_FALSE(ImageList_Destroy(images));
}

TEST_F(ListViewTest, OneItemDeletedIsToldBeforeItGoes)
{
    ASSERT_TRUE(SendMessageW(list, LVM_DELETEITEM, 1, 0));
    ASSERT_EQ(Only(LVN_DELETEITEM).size(), 1u);
    EXPECT_EQ(Only(LVN_DELETEITEM)[0].item, 1);
    EXPECT_EQ(Count(), 3);
    // Item 2 has moved down to index 1, so its text is the one read there.
    WCHAR text[16] {};
    LVITEMW item;
    item.mask = LVIF_TEXT;
    item.iItem = 1;
    item.pszText = text;
    item.cchTextMax = 16;
    ASSERT_TRUE(SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)));
    EXPECT_EQ(std::u16string(text), u"Blue");
}

TEST_F(ListViewTest, IndexesOutOfRangeFailAndTouchNothing)
{
    // Just before the first item, just past the last of four, and far beyond.
    for (const int bad : { -1, 4, 1000 }) {
        LVITEMW item;
        item.mask = LVIF_TEXT | LVIF_PARAM | LVIF_STATE;
        item.iItem = bad;
        item.stateMask = LVIS_SELECTED;
        item.state = LVIS_SELECTED;
        RECT r {};
        EXPECT_FALSE(SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item))) << bad;
        EXPECT_FALSE(SendMessageW(list, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item))) << bad;
        EXPECT_FALSE(SendMessageW(list, LVM_DELETEITEM, static_cast<WPARAM>(bad), 0)) << bad;
        EXPECT_FALSE(SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(bad), reinterpret_cast<LPARAM>(&r))) << bad;
        EXPECT_FALSE(SendMessageW(list, LVM_ENSUREVISIBLE, static_cast<WPARAM>(bad), 0)) << bad;
        EXPECT_EQ(SendMessageW(list, LVM_GETITEMSTATE, static_cast<WPARAM>(bad), LVIS_SELECTED), 0) << bad;
        if (bad != -1) { // -1 is every item
            EXPECT_FALSE(SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(bad), reinterpret_cast<LPARAM>(&item))) << bad;
        }
    }
    LVITEMW item;
    item.iItem = -1;
    EXPECT_EQ(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)), -1);
    EXPECT_EQ(Count(), 4);
    // A refused call must not tell the parent of anything, not even the insert at -1.
    EXPECT_TRUE(heard.empty());
}

TEST_F(ListViewTest, StateChangesNotifyAndASingleSelectionListKeepsOne)
{
    LVITEMW item;
    // stateMask names the bits to change and state gives their new values; the focus bit is
    // outside the mask.
    item.stateMask = LVIS_SELECTED;
    item.state = LVIS_SELECTED;
    EXPECT_TRUE(SendMessageW(list, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&item)));
    EXPECT_TRUE(SendMessageW(list, LVM_SETITEMSTATE, 2, reinterpret_cast<LPARAM>(&item)));
    EXPECT_EQ(SendMessageW(list, LVM_GETSELECTEDCOUNT, 0, 0), 1);
    EXPECT_EQ(State(0), 0u);
    // Each change once: 0 on, 2 on, 0 off (the order of the last two is free).
    EXPECT_EQ(Only(LVN_ITEMCHANGED).size(), 3u);
    // Setting a state it already has says nothing.
    heard.clear();
    // The call succeeds even though there is nothing to change.
    EXPECT_TRUE(SendMessageW(list, LVM_SETITEMSTATE, 2, reinterpret_cast<LPARAM>(&item)));
    EXPECT_TRUE(heard.empty());
}

TEST_F(ListViewTest, ANewFontGivesTheCellsItsLines)
{
    const RECT before = Rect(0, LVIR_BOUNDS);
    LOGFONTW description {};
    // A negative lfHeight asks for characters 30 pixels high, not counting the font's internal
    // leading.
    description.lfHeight = -30;
    // Six characters are the five letters and the terminator.
    std::copy_n(u"Arial", 6, description.lfFaceName);
    const HFONT font = CreateFontIndirectW(&description);
    SendMessageW(list, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    const RECT after = Rect(0, LVIR_BOUNDS);
    EXPECT_GT(after.bottom - after.top, before.bottom - before.top + 20);
    // The list lets go of the font before it is deleted; otherwise it would hold a dead handle
    // until the window goes.
    SendMessageW(list, WM_SETFONT, 0, FALSE);
    DeleteObject(font);
}

TEST_F(ListViewTest, ColoursAreTheListsOwn)
{
    SendMessageW(list, LVM_SETBKCOLOR, 0, RGB(10, 20, 30));
    SendMessageW(list, LVM_SETTEXTBKCOLOR, 0, RGB(200, 0, 100));
    EXPECT_EQ(SendMessageW(list, LVM_GETBKCOLOR, 0, 0), RGB(10, 20, 30));
    EXPECT_EQ(SendMessageW(list, LVM_GETTEXTBKCOLOR, 0, 0), RGB(200, 0, 100));
    CWindowPixels pixels(list, PW_CLIENTONLY);
    // This point is close to the lower right corner, away from the items, so it shows the list's
    // background and not that of a label.
    EXPECT_EQ(pixels.At(415, 295), RGB(10, 20, 30));
    EXPECT_GT(pixels.Count(Rect(0, LVIR_LABEL), RGB(200, 0, 100)), 0);
}

// A gallery one row high lays its items out in columns and scrolls sideways.
TEST_F(ListViewTest, ASidewaysGalleryScrollsToTheItemItShows)
{
    // LVS_ALIGNLEFT fills a column from the top before it moves right. The height of 116 set next
    // leaves room for one cell, so the ten items end up side by side.
    SetWindowLongPtrW(list, GWL_STYLE, GetWindowLongPtrW(list, GWL_STYLE) | LVS_ALIGNLEFT);
    SetWindowPos(list, nullptr, 0, 0, 300, 116, SWP_NOMOVE | SWP_NOZORDER);
    for (const char16_t* name : { u"5", u"6", u"7", u"8", u"9", u"10" })
        Add(name);
    EXPECT_EQ(Rect(1, LVIR_BOUNDS).top, Rect(0, LVIR_BOUNDS).top);
    RECT client {};
    GetClientRect(list, &client);
    EXPECT_GT(Rect(9, LVIR_BOUNDS).left, client.right);

    // FALSE asks for the whole item and not just a part of it, hence the check of both edges
    // below.
    EXPECT_TRUE(SendMessageW(list, LVM_ENSUREVISIBLE, 9, FALSE));
    POINT origin {};
    EXPECT_TRUE(SendMessageW(list, LVM_GETORIGIN, 0, reinterpret_cast<LPARAM>(&origin)));
    EXPECT_GT(origin.x, 0);
    EXPECT_EQ(origin.y, 0);
    const RECT last = Rect(9, LVIR_BOUNDS);
    EXPECT_GE(last.left, 0);
    EXPECT_LE(last.right, client.right);

    // Back to the start, and not beyond it.
    EXPECT_TRUE(SendMessageW(list, LVM_SCROLL, static_cast<WPARAM>(-100000), 0));
    SendMessageW(list, LVM_GETORIGIN, 0, reinterpret_cast<LPARAM>(&origin));
    // The distance asked for is far more than there is to go back, and the origin stops at 0.
    EXPECT_EQ(origin.x, 0);
    // The wheel scrolls the same way.
    SendMessageW(list, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)), 0);
    SendMessageW(list, LVM_GETORIGIN, 0, reinterpret_cast<LPARAM>(&origin));
    // One notch towards the user moves the list to the right.
    EXPECT_GT(origin.x, 0);
}

TEST_F(ListViewTest, AReportViewShowsColumnsWithTheSmallImages)
{
    CListCtrl report;
    ASSERT_TRUE(report.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT, RECT { 0, 320, 400, 400 }, CWnd::FromHandle(parent), 2));
    CImageList small;
    ASSERT_TRUE(small.Create(16, 16, ILC_COLOR24 | ILC_MASK, 3, 1));
    CBitmap bitmap;
    bitmap.Attach(SolidBitmap(16, 16, 0x0000A000));
    small.Add(&bitmap, nullptr);
    report.SetImageList(&small, LVSIL_SMALL);
    EXPECT_EQ(report.InsertColumn(0, u"Name", LVCFMT_LEFT, 150), 0);
    EXPECT_EQ(report.InsertColumn(1, u"Size", LVCFMT_RIGHT, 100), 1);
    EXPECT_EQ(report.InsertItem(0, u"movie.mpg", 0), 0);
    EXPECT_TRUE(report.SetItemText(0, 1, u"12 MB"));
    EXPECT_EQ(report.GetItemText(0, 1), CString(u"12 MB"));
    EXPECT_EQ(report.GetItemText(0, 0), CString(u"movie.mpg"));
    EXPECT_TRUE(report.SetItemData(0, 42));
    EXPECT_EQ(report.GetItemData(0), 42u);

    CWindowPixels pixels(report, PW_CLIENTONLY);
    RECT icon {};
    ASSERT_TRUE(report.GetItemRect(0, &icon, LVIR_ICON));
    EXPECT_EQ(pixels.Count(icon, RGB(0, 0xA0, 0)), 16 * 16);
    RECT row {};
    report.GetItemRect(0, &row, LVIR_BOUNDS);
    EXPECT_GT(row.top, 0); // below the header
    const COLORREF back = GetSysColor(COLOR_WINDOW);
    // The size column spans 150 to 250; starting at 160 keeps away from the edge it shares with
    // the name column.
    EXPECT_GT(pixels.CountOther(RECT { 160, row.top, 250, row.bottom }, back), 0); // the size column's text
    report.SetImageList(nullptr, LVSIL_SMALL); // the list must not take the object's image list with it
    report.DestroyWindow();
    // The image is still there after the control is gone, so the object kept its image list.
    EXPECT_EQ(small.GetImageCount(), 1);
    CWnd::DeleteTempMap();
}

TEST_F(ListViewTest, AReportFindsItsCellsAndTellsOfEachScroll)
{
    CListCtrl report;
    ASSERT_TRUE(report.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT, RECT { 0, 0, 400, 200 }, CWnd::FromHandle(parent), kListId));
    report.InsertColumn(0, u"Name", LVCFMT_LEFT, 150);
    report.InsertColumn(1, u"Size", LVCFMT_RIGHT, 100);
    report.InsertColumn(2, u"Kind", LVCFMT_LEFT, 80);
    // Thirty rows do not fit into 200 pixels, so the list has something to scroll.
    for (int i = 0; i < 30; ++i)
        report.InsertItem(i, u"row");
    RECT row {};
    ASSERT_TRUE(report.GetItemRect(2, &row, LVIR_BOUNDS));

    // Each column's cell, and the cell under a point, also once the header
    // shows the columns in another order.
    struct Case {
        std::vector<int> order;
        int column;
        LONG left;
        LONG right;
    };
    // The columns are 150, 100 and 80 wide. In the order 0, 2, 1, column 2 spans 150 to 230 and
    // column 1 spans 230 to 330.
    for (const Case& c : { Case { { 0, 1, 2 }, 1, 150, 250 }, Case { { 0, 1, 2 }, 2, 250, 330 },
             Case { { 0, 2, 1 }, 1, 230, 330 }, Case { { 0, 2, 1 }, 2, 150, 230 } }) {
        std::vector<int> order = c.order;
        ASSERT_TRUE(report.SetColumnOrderArray(3, order.data()));
        RECT cell {};
        ASSERT_TRUE(report.GetSubItemRect(2, c.column, LVIR_LABEL, cell));
        EXPECT_EQ(cell.left, c.left) << c.column;
        EXPECT_EQ(cell.right, c.right) << c.column;
        EXPECT_EQ(cell.top, row.top);
        EXPECT_EQ(cell.bottom, row.bottom);
        LVHITTESTINFO hit;
        // Five pixels in from the cell's left edge and halfway down row 2. The call returns the
        // row and leaves the column, not its place on the header, in iSubItem.
        hit.pt = POINT { c.left + 5, (row.top + row.bottom) / 2 };
        EXPECT_EQ(report.SubItemHitTest(&hit), 2);
        EXPECT_EQ(hit.iSubItem, c.column);
        EXPECT_TRUE(hit.flags & LVHT_ONITEM);
    }
    RECT cell {};
    EXPECT_FALSE(report.GetSubItemRect(2, 7, LVIR_LABEL, cell));
    LVHITTESTINFO below;
    below.pt = POINT { 10, 10000 };
    EXPECT_EQ(report.SubItemHitTest(&below), -1);

    // A scroll that moves is told before and after; one that cannot is not.
    user::Pump();
    heard.clear();
    // Scroll takes pixels, while the top index counts rows, so distances are given in row heights:
    // three of them bring row 3 to the top.
    const LONG height = row.bottom - row.top;
    EXPECT_TRUE(report.Scroll(CSize(0, 3 * height)));
    EXPECT_EQ(Only(LVN_BEGINSCROLL).size(), 1u);
    EXPECT_EQ(Only(LVN_ENDSCROLL).size(), 1u);
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].code, LVN_BEGINSCROLL);
    EXPECT_EQ(report.GetTopIndex(), 3);
    heard.clear();
    // From row 3 the first call asks for ten rows back and stops at 0, which is a move. The second
    // starts at 0 and cannot move, so the two calls give one LVN_BEGINSCROLL.
    report.Scroll(CSize(0, -10 * height));
    report.Scroll(CSize(0, -height));
    EXPECT_EQ(Only(LVN_BEGINSCROLL).size(), 1u);
    // The report is destroyed here, while its parent and the hook are still there to hear of its
    // rows.
    report.DestroyWindow();
    CWnd::DeleteTempMap();
}

} // namespace
