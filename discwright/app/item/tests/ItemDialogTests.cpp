// The item setting dialog on a menu page of a shipped style, driven as a
// user drives it (clicks and keys through SendInput) and as the main dialog
// drives it (its broadcast, showing and hiding): the snapshot and Cancel,
// an added label kept or removed, the edit ended by other hands, the body
// tabs, the selection moving while it is open, its size and the key hook.

#include "discwright/app/item/tests/ItemDialogFixture.h"

#include "discwright/app/item/ItemDialogPages.h"
#include "platform/kernel/Paths.h"
#include "platform/ui/ComboBox.h"

#include <filesystem>

// The main dialog's, which these tests stand in for.
std::atomic<BOOL> g_bHookEnabled { TRUE };

namespace {

TEST_F(ItemDialogTest, CancelGivesTheItemBackAsItsSnapshotHoldsIt)
{
    const int index = StyleTextItem();
    ASSERT_GE(index, 0);
    CDvdMenuItem* item = m_doc.GetItem(index);
    item->SetFlags(item->GetFlags() | MENU_ITEM_SELECTED);
    const std::vector<BYTE> before = Bytes(index);
    const DWORD flags = item->GetFlags();
    Open(index);
    ASSERT_TRUE(m_dialog.IsWindowVisible());
    EXPECT_FALSE(g_bHookEnabled);
    EXPECT_EQ(GetFocus(), TextPage().TextBox().m_hWnd);
    Type(u"xy");
    ClickOn(TextControl(IDC_ITEM_BOLD));
    ClickOn(TextControl(IDC_ITEM_ALIGN_RIGHT));
    item->SetFlags(flags | MENU_ITEM_HOT);
    ASSERT_NE(Bytes(index), before);
    m_owner.calls.clear();
    m_snapshots.clear();

    ClickOn(GetDlgItem(m_dialog.m_hWnd, IDCANCEL));
    EXPECT_FALSE(m_dialog.IsWindowVisible());
    EXPECT_TRUE(g_bHookEnabled);
    EXPECT_EQ(Bytes(index), before);
    EXPECT_EQ(item->GetFlags(), flags);
    EXPECT_EQ(m_dialog.m_nCurrentItem, -1);
    // The canvas and the Style, Edit and Command pages follow.
    const std::string i = std::to_string(index);
    for (const std::string& call : { std::string("refresh"), "style 16 " + i, "edit 16 " + i, "command 16 " + i })
        EXPECT_EQ(m_owner.Count(call), 1) << call;
    EXPECT_EQ(m_snapshots, std::vector<WPARAM> { ITEM_UNDO_EDITED });
    EXPECT_EQ(m_owner.Count("change-from-dialog 18 0"), 1);
}

TEST_F(ItemDialogTest, AnAddedLabelIsKeptByOkAndRemovedByCancelOrWhenAnotherItemWasChosen)
{
    const int count = m_doc.GetItemCount();
    // OK: one snapshot, the item added and kept.
    int label = AddLabel();
    EXPECT_EQ(m_doc.GetItemCount(), count + 1);
    Type(u"New");
    m_snapshots.clear();
    ClickOn(GetDlgItem(m_dialog.m_hWnd, IDOK));
    EXPECT_FALSE(m_dialog.IsWindowVisible());
    EXPECT_EQ(m_snapshots, std::vector<WPARAM> { ITEM_UNDO_ADDED });
    EXPECT_EQ(m_doc.GetItemCount(), count + 1);
    EXPECT_EQ(m_doc.GetItemText(label), u"New");
    EXPECT_EQ(m_dialog.m_nAddedItem, -1);
    m_doc.RemoveItem(label);

    // Cancel: the item goes and nothing is recorded.
    label = AddLabel();
    m_snapshots.clear();
    m_owner.calls.clear();
    Press(VK_ESCAPE);
    EXPECT_FALSE(m_dialog.IsWindowVisible());
    EXPECT_EQ(m_doc.GetItemCount(), count);
    EXPECT_TRUE(m_snapshots.empty());
    EXPECT_EQ(m_owner.Count("edit 36 0"), 1);
    EXPECT_EQ(m_owner.Count("change 16 -1"), 1);
    EXPECT_GE(m_owner.Count("refresh"), 1);

    // OK after another item was chosen: the added item goes.
    label = AddLabel();
    const int other = StyleTextItem();
    m_owner.NotifyChange(ITEM_CHANGE_SELECTION, other, nullptr);
    Pump();
    m_snapshots.clear();
    m_owner.calls.clear();
    ClickOn(GetDlgItem(m_dialog.m_hWnd, IDOK));
    EXPECT_EQ(m_doc.GetItemCount(), count);
    EXPECT_EQ(m_owner.Count("change-from-dialog 36 0"), 1);
    EXPECT_EQ(m_owner.Count("refresh"), 1);
    EXPECT_TRUE(std::find(m_snapshots.begin(), m_snapshots.end(), ITEM_UNDO_ADDED) == m_snapshots.end());
}

// The edit of an added label ended by other hands than OK or Cancel: a
// later edit of another item leaves every item in place.
TEST_F(ItemDialogTest, AnEditEndedElsewhereForgetsTheAddedLabel)
{
    struct CCase {
        const char* name;
        bool undo; // code 24, else a plain hide (a page change)
        bool ok;
    };
    for (const CCase c : { CCase { "page change, OK", false, true }, CCase { "page change, Cancel", false, false },
             CCase { "undo, OK", true, true }, CCase { "undo, Cancel", true, false } }) {
        SCOPED_TRACE(c.name);
        const int label = AddLabel();
        Type(u"L");
        if (c.undo)
            m_owner.NotifyChange(ITEM_CHANGE_MODEL_RESTORED, 0, nullptr);
        else
            m_dialog.ShowWindow(SW_HIDE);
        Pump();
        EXPECT_FALSE(m_dialog.IsWindowVisible());
        EXPECT_EQ(m_dialog.m_nAddedItem, -1);
        EXPECT_EQ(m_dialog.m_nCurrentItem, -1);
        const int count = m_doc.GetItemCount();
        EXPECT_EQ(m_doc.GetItemText(label), u"L");

        const int other = StyleTextItem();
        const std::vector<BYTE> otherBefore = Bytes(other);
        Open(other);
        if (c.ok) {
            ClickOn(GetDlgItem(m_dialog.m_hWnd, IDOK));
        } else {
            Type(u"z");
            ClickOn(GetDlgItem(m_dialog.m_hWnd, IDCANCEL));
            EXPECT_EQ(Bytes(other), otherBefore);
        }
        EXPECT_EQ(m_doc.GetItemCount(), count);
        EXPECT_EQ(m_doc.GetItemText(label), u"L");
        m_doc.RemoveItem(label);
    }
}

TEST_F(ItemDialogTest, AProjectOpenedWhileTheDialogIsOpenStaysAsItsFileHoldsIt)
{
    // The project another start hands over: this model as its file holds it.
    const int index = StyleTextItem();
    const std::filesystem::path file = s_environment->Folder() / "Dropped.qmp";
    m_doc.GetModel().SaveProject(WidePath(file));

    for (const int code : { ITEM_CHANGE_PROJECT_OPENED, ITEM_CHANGE_MODEL_REPLACED, ITEM_CHANGE_MODEL_CLEARED }) {
        SCOPED_TRACE(code);
        // An edit under way: the snapshot differs from what the file holds.
        Open(index);
        Type(u"Being edited");
        ClickOn(TextControl(IDC_ITEM_BOLD));
        m_doc.GetModel().OpenProject(WidePath(file));
        ASSERT_TRUE(m_doc.MovePage(0, FALSE, TRUE, FALSE));
        const std::vector<BYTE> opened = ModelBytes();
        m_owner.NotifyChange(code, 0, nullptr);
        Pump();
        EXPECT_FALSE(m_dialog.IsWindowVisible());
        // Cancel, as the Escape or close box a user might still reach.
        m_dialog.SendMessage(WM_COMMAND, IDCANCEL, 0);
        Pump();
        EXPECT_EQ(ModelBytes(), opened);
    }
}

TEST_F(ItemDialogTest, TheBodyTabsMakeTheItemATextOrAPictureItem)
{
    const int index = StyleTextItem();
    Open(index);
    // Showing announces the picture page's empty preview; the tab's own
    // change is counted from here (the picture page's render follows it).
    m_owner.calls.clear();
    CVekGuiTabCtrl& tabs = m_dialog.GetBody()->Tabs();
    EXPECT_EQ(tabs.GetCurSel(), 0);
    EXPECT_TRUE(TextPage().IsWindowVisible());
    ClickTab(tabs, 1);
    EXPECT_EQ(tabs.GetCurSel(), 1);
    EXPECT_TRUE(m_doc.IsPictureItem(index));
    EXPECT_FALSE(TextPage().IsWindowVisible());
    EXPECT_GE(m_owner.Count("change-from-dialog 16 " + std::to_string(index)), 1);
    ClickTab(tabs, 0);
    EXPECT_EQ(m_doc.GetItem(index)->GetKind(), MENU_ITEM_TEXT);
    EXPECT_TRUE(TextPage().IsWindowVisible());

    // A picture item opens on the Picture tab.
    ClickOn(GetDlgItem(m_dialog.m_hWnd, IDOK));
    const int picture = PictureItem();
    ASSERT_GE(picture, 0);
    Open(picture);
    EXPECT_EQ(tabs.GetCurSel(), 1);
    EXPECT_TRUE(m_doc.IsPictureItem(picture));
}

TEST_F(ItemDialogTest, ChoosingAnotherItemRecordsThePreviousOneOnlyWhenItChanged)
{
    const int first = StyleTextItem();
    const int second = OtherItem(first);
    ASSERT_GE(second, 0);
    Open(first);
    m_snapshots.clear();
    // Unchanged: only the new edit's start is recorded.
    m_owner.NotifyChange(ITEM_CHANGE_SELECTION, second, nullptr);
    Pump();
    EXPECT_EQ(m_snapshots, std::vector<WPARAM> { ITEM_UNDO_EDITED });
    EXPECT_EQ(m_dialog.m_nCurrentItem, second);
    EXPECT_EQ(m_dialog.Tabs().GetCurSel(), 0);
    // Changed: the previous item is recorded too.
    m_owner.NotifyChange(ITEM_CHANGE_SELECTION, first, nullptr);
    Pump();
    m_snapshots.clear();
    SetFocus(TextPage().TextBox().m_hWnd);
    Type(u"+");
    m_owner.NotifyChange(ITEM_CHANGE_SELECTION, second, nullptr);
    Pump();
    EXPECT_EQ(m_snapshots, (std::vector<WPARAM> { ITEM_UNDO_EDITED, ITEM_UNDO_EDITED }));
    // The snapshot is the new item's now: Cancel leaves the first one edited.
    ClickOn(GetDlgItem(m_dialog.m_hWnd, IDCANCEL));
    EXPECT_TRUE(m_doc.GetItemText(first).Right(1) == u"+");
}

TEST_F(ItemDialogTest, TheDialogKeepsItsSmallestSizeAndThePagesFollowTheTabs)
{
    MINMAXINFO info {};
    m_dialog.SendMessage(WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    EXPECT_EQ(info.ptMinTrackSize.x, kItemDialogMinWidth);
    EXPECT_EQ(info.ptMinTrackSize.y, kItemDialogMinHeight);
    RECT window {};
    m_dialog.GetWindowRect(&window);
    EXPECT_GE(window.right - window.left, kItemDialogMinWidth);
    EXPECT_GE(window.bottom - window.top, kItemDialogMinHeight);

    Open(StyleTextItem());
    const auto sameRect = [](CWnd& page, CTabCtrl& tabs) {
        RECT r {};
        page.GetWindowRect(&r);
        POINT corner { r.left, r.top };
        ScreenToClient(::GetParent(page.m_hWnd), &corner);
        const RECT display = TabDisplayRect(tabs);
        return corner.x == display.left && corner.y == display.top && r.right - r.left == display.right - display.left
            && r.bottom - r.top == display.bottom - display.top;
    };
    RECT box {};
    ::GetWindowRect(TextPage().TextBox().m_hWnd, &box);
    for (const int grow : { 0, 120 }) {
        SCOPED_TRACE(grow);
        SetWindowPos(m_dialog.m_hWnd, nullptr, 0, 0, window.right - window.left + grow, window.bottom - window.top + grow,
            SWP_NOMOVE | SWP_NOZORDER);
        Pump();
        EXPECT_TRUE(sameRect(*m_dialog.GetBody(), m_dialog.Tabs()));
        EXPECT_TRUE(sameRect(TextPage(), m_dialog.GetBody()->Tabs()));
        RECT grown {};
        ::GetWindowRect(TextPage().TextBox().m_hWnd, &grown);
        EXPECT_EQ(grown.right - grown.left, box.right - box.left + grow);
        EXPECT_EQ(grown.bottom - grown.top, box.bottom - box.top + grow);
    }
    // OK and Cancel stay centred under the tabs.
    RECT ok {}, cancel {}, client {};
    ::GetWindowRect(GetDlgItem(m_dialog.m_hWnd, IDOK), &ok);
    ::GetWindowRect(GetDlgItem(m_dialog.m_hWnd, IDCANCEL), &cancel);
    m_dialog.GetClientRect(&client);
    POINT left { ok.left, ok.top };
    POINT right { cancel.right, cancel.bottom };
    ScreenToClient(m_dialog.m_hWnd, &left);
    ScreenToClient(m_dialog.m_hWnd, &right);
    EXPECT_NEAR(left.x, client.right - right.x, 4);
}

TEST_F(ItemDialogTest, TheKeyHookIsOffWhileTheDialogShowsAndTabRaisesThePages)
{
    Open(StyleTextItem());
    EXPECT_FALSE(g_bHookEnabled);
    m_owner.calls.clear();
    Press(VK_TAB);
    EXPECT_GE(m_owner.Count("raise"), 1);
    m_dialog.ShowWindow(SW_HIDE);
    EXPECT_TRUE(g_bHookEnabled);
    // Shown and hidden once more.
    Open(StyleTextItem());
    EXPECT_FALSE(g_bHookEnabled);
    Press(VK_ESCAPE);
    EXPECT_FALSE(m_dialog.IsWindowVisible());
    EXPECT_TRUE(g_bHookEnabled);
}

} // namespace
