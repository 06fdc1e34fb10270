/*
 * Checks how notifications from tab and list view controls find their handlers: a reflected entry
 * in the control's own class takes them first, otherwise the parent's entry for that code and
 * control id gets them. The fixture puts two tab controls and an icon list in one main window;
 * simulated clicks or direct calls set the notifications off, and the handlers leave records that
 * the tests read after pumping. The parent also owns a heap string behind each list item and frees
 * it when the item is deleted. The last test builds the same kinds of control from a dialog
 * template instead of the wrapper classes.
 */
#include "platform/ui/CListCtrl.h"
#include "platform/ui/CTabCtrl.h"
#include "platform/ui/Windows.h"
#include "platform/ui/tests/UserInput.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr UINT kCategoryTab = 1544;
constexpr UINT kOutputTab = 1556;
constexpr UINT kGallery = 1424;

// A tab that may refuse changes from its own message map.
class CGuardedTab : public CTabCtrl {
    DECLARE_MESSAGE_MAP()
public:
    // A nonzero result refuses the change. Having an entry here also takes the notification from
    // the parent, whichever result is set.
    void OnSelChanging(NMHDR*, LRESULT* result)
    {
        ++asked;
        *result = refuse ? 1 : 0;
    }
    bool refuse { false };
    int asked { 0 };
};

BEGIN_MESSAGE_MAP(CGuardedTab, CTabCtrl)
    ON_NOTIFY_REFLECT(TCN_SELCHANGING, &CGuardedTab::OnSelChanging)
END_MESSAGE_MAP()

// What a main dialog does with its tabs and its gallery of heap items.
class CMainWindow : public CWnd {
    DECLARE_MESSAGE_MAP()
public:
    void OnOutputTabChange(NMHDR* header, LRESULT* result)
    {
        // The header carries no tab index, so the sender is asked. TCN_SELCHANGE comes after the
        // change, so this is the new tab.
        outputChanges.push_back(static_cast<int>(::SendMessageW(header->hwndFrom, TCM_GETCURSEL, 0, 0)));
        *result = 0;
    }
    // Counts calls that should not come: the tab's reflected entry takes this notification first.
    void OnOutputTabChanging(NMHDR*, LRESULT*) { ++parentAskedOutput; }
    void OnCategoryChange(NMHDR*, LRESULT*) { ++categoryChanges; }
    void OnStyleListClick(NMHDR* header, LRESULT* result)
    {
        // iItem is -1 for a click that hits no item, and that is recorded too.
        clicks.push_back(reinterpret_cast<NMITEMACTIVATE*>(header)->iItem);
        *result = 0;
    }
    void OnStyleItemDeleted(NMHDR* header, LRESULT*)
    {
        // The item's lParam must be a string made with new, as every InsertItem call here passes
        // it. The item is going away, so this is the one place that frees it.
        delete reinterpret_cast<std::u16string*>(reinterpret_cast<NMLISTVIEW*>(header)->lParam);
        ++freed;
    }
    std::vector<int> outputChanges;
    std::vector<int> clicks;
    int parentAskedOutput { 0 };
    int categoryChanges { 0 };
    int freed { 0 };
};

BEGIN_MESSAGE_MAP(CMainWindow, CWnd)
    ON_NOTIFY(TCN_SELCHANGE, kOutputTab, &CMainWindow::OnOutputTabChange)
    ON_NOTIFY(TCN_SELCHANGING, kOutputTab, &CMainWindow::OnOutputTabChanging)
    ON_NOTIFY(TCN_SELCHANGE, kCategoryTab, &CMainWindow::OnCategoryChange)
    ON_NOTIFY(NM_CLICK, kGallery, &CMainWindow::OnStyleListClick)
    ON_NOTIFY(LVN_DELETEITEM, kGallery, &CMainWindow::OnStyleItemDeleted)
END_MESSAGE_MAP()

class NotifyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The parent comes first because the three controls are created as its children and notify
        // it by their ids.
        ASSERT_TRUE(main.CreateEx(0, nullptr, u"Main", WS_POPUP | WS_VISIBLE, 100, 100, 500, 400, nullptr, nullptr));
        ASSERT_TRUE(output.Create(WS_CHILD | WS_VISIBLE, RECT { 10, 10, 300, 100 }, &main, kOutputTab));
        ASSERT_TRUE(category.Create(WS_CHILD | WS_VISIBLE, RECT { 10, 110, 300, 140 }, &main, kCategoryTab));
        ASSERT_TRUE(gallery.Create(WS_CHILD | WS_VISIBLE | LVS_ICON, RECT { 10, 150, 480, 380 }, &main, kGallery));
        output.InsertItem(0, u"Output");
        output.InsertItem(1, u"Option");
        category.InsertItem(0, u"Basic");
        category.InsertItem(1, u"Seasons");
        // The count before each insert is the next free index, so the items land at 0, 1 and 2.
        // Each string belongs to the parent from then on.
        for (const char16_t* name : { u"Plain", u"Film", u"Snow" })
            gallery.InsertItem(LVIF_TEXT | LVIF_PARAM, gallery.GetItemCount(), name, 0, 0, 0,
                reinterpret_cast<LPARAM>(new std::u16string(name)));
        SetForegroundWindow(main);
        user::Pump();
    }
    void TearDown() override
    {
        // A test may have destroyed the window already, which leaves a null handle. Otherwise it
        // is destroyed here, while the object still lives, so that its map can free the strings of
        // the remaining items.
        if (main.GetSafeHwnd() != nullptr)
            main.DestroyWindow();
        // Drops the temporary wrappers made for bare handles; no MFC idle loop runs here to do it.
        CWnd::DeleteTempMap();
    }
    // The item's rectangle is in the tab's client coordinates, so its centre is turned into a
    // screen point for the mouse. Pumping then lets the handlers run before the test looks at
    // their records.
    void ClickTab(CTabCtrl& tab, int index)
    {
        RECT r {};
        tab.GetItemRect(index, &r);
        user::Click(user::OnScreen(tab, user::Centre(r)));
        user::Pump();
    }

    CMainWindow main;
    CGuardedTab output;
    CTabCtrl category;
    CListCtrl gallery;
};

TEST_F(NotifyTest, TheControlsOwnMapAnswersFirstThenTheParentsEntryForThatId)
{
    output.refuse = true;
    ClickTab(output, 1);
    EXPECT_EQ(output.asked, 1);
    EXPECT_EQ(main.parentAskedOutput, 0); // taken by the reflected entry
    EXPECT_EQ(output.GetCurSel(), 0);
    EXPECT_TRUE(main.outputChanges.empty());

    output.refuse = false;
    // The same click now goes through, and the parent reads index 1 because the selection has
    // already moved.
    ClickTab(output, 1);
    EXPECT_EQ(main.outputChanges, (std::vector<int> { 1 }));
    EXPECT_EQ(main.categoryChanges, 0); // another id's entry

    ClickTab(category, 1);
    EXPECT_EQ(main.categoryChanges, 1);
    EXPECT_EQ(main.outputChanges.size(), 1u);
}

TEST_F(NotifyTest, AClickOnTheGalleryReachesTheParentsEntry)
{
    RECT icon {};
    // Item 2 is the last one inserted. LVIR_ICON limits the rectangle to the picture, so its
    // centre is sure to hit the item.
    gallery.GetItemRect(2, &icon, LVIR_ICON);
    user::Click(user::OnScreen(gallery, user::Centre(icon)));
    RECT client {};
    gallery.GetClientRect(&client);
    // The bottom right corner is clear of the three icons, so this click reports -1 and also
    // removes the selection that the first click made.
    user::Click(user::OnScreen(gallery, POINT { client.right - 5, client.bottom - 5 }));
    user::Pump();
    EXPECT_EQ(main.clicks, (std::vector<int> { 2, -1 }));
    EXPECT_EQ(gallery.GetNextItem(-1, LVNI_SELECTED), -1);
}

// The parent owns each item's data: deleting all items, and then the
// window going with its parent, free every one (the sanitizer build checks
// that nothing is left).
TEST_F(NotifyTest, TheParentFreesEveryItemsDataWhereverTheItemsGo)
{
    // One notification comes for each of the three items, hence 3.
    EXPECT_TRUE(gallery.DeleteAllItems());
    EXPECT_EQ(main.freed, 3);
    gallery.InsertItem(LVIF_TEXT | LVIF_PARAM, 0, u"Again", 0, 0, 0, reinterpret_cast<LPARAM>(new std::u16string(u"Again")));
    gallery.InsertItem(LVIF_TEXT | LVIF_PARAM, 1, u"More", 0, 0, 0, reinterpret_cast<LPARAM>(new std::u16string(u"More")));
    // The gallery goes as a child of the main window, and its two new items are still reported to
    // the parent: 3 + 2 = 5.
    main.DestroyWindow();
    EXPECT_EQ(main.freed, 5);
}

} // namespace

namespace {

// The ids are written as numbers because the script is plain text: 329 is the dialog, 1556 and
// 1424 are the controls looked up below.
constexpr char kScript[] = R"(#define IDD_GALLERY 329
IDD_GALLERY DIALOGEX 0, 0, 300, 200
STYLE DS_SETFONT | WS_POPUP | WS_CAPTION
CAPTION "Gallery"
FONT 8, "MS Shell Dlg", 400, 0, 0x1
BEGIN
    CONTROL         "", 1556, "SysTabControl32", WS_TABSTOP, 7, 7, 200, 60
    CONTROL         "", 1424, "SysListView32", LVS_ICON | LVS_ALIGNLEFT | LVS_SINGLESEL | LVS_SHAREIMAGELISTS | WS_BORDER | WS_TABSTOP, 7, 80, 280, 71
END
)";

// TRUE for WM_INITDIALOG lets the system set the first focus; zero for the rest leaves them to the
// dialog's default handling.
INT_PTR DialogProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

// Dialog templates hold the controls with their own styles.
TEST(NotifyTemplates, ADialogTemplateHoldsTabsAndAListView)
{
    // The script has to be an array, not a pointer, for sizeof to give its length; the 1 taken off
    // is the terminating null.
    const CEmbeddedScript scripts[] = { { "gallery", kScript, sizeof kScript - 1 } };
    std::string error;
    ASSERT_TRUE(RegisterProgramResources(scripts, error)) << error;
    const HWND dialog = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(329), nullptr, &DialogProc, 0);
    ASSERT_NE(dialog, nullptr);
    const HWND tab = GetDlgItem(dialog, 1556);
    const HWND list = GetDlgItem(dialog, 1424);
    WCHAR name[32] {};
    GetClassNameW(tab, name, 32);
    EXPECT_EQ(std::u16string(name), WC_TABCONTROLW);
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(list, GWL_STYLE));
    // Masking with the three bits ignores the other styles, and comparing with all of them fails
    // if even one was lost.
    EXPECT_EQ(style & (LVS_ALIGNLEFT | LVS_SINGLESEL | LVS_SHAREIMAGELISTS), LVS_ALIGNLEFT | LVS_SINGLESEL | LVS_SHAREIMAGELISTS);
    EXPECT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 0);
    // The template creates the control without tabs, so nothing is selected.
    EXPECT_EQ(SendMessageW(tab, TCM_GETCURSEL, 0, 0), -1);
    DestroyWindow(dialog);
}

} // namespace
