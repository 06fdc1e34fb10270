// Editing on the main dialog's canvas, headless, on the real dialog,
// document and canvas with a shipped style and movies made by ffmpeg: the
// mouse over control 1376 and the keys sent through SendInput (so that the
// keyboard hook and PreTranslateMessage see them), the item menu answered
// inside its loop, the input method fed as a back end feeds it, and the
// dialog's timers.

#include "discwright/app/CDlgDVDMenu.h"
#include "discwright/app/IDvdMenuCommandPage.h"
#include "discwright/app/IDvdMenuEditViewPage.h"
#include "discwright/app/common/KeyHookState.h"
#include "discwright/app/item/CDlgDVDMenuItem.h"
#include "discwright/engine/CDVDMenuWritePage.h"
#include "discwright/engine/CPinoDocModel.h"
#include "discwright/engine/HostLink.h"
#include "discwright/menu/CDvdMenuCanvas.h"
#include "discwright/menu/CDvdMenuItem.h"
#include "discwright/menu/CDvdMenuStyleManager.h"
#include "discwright/menu/tests/MenuModelFixture.h"
#include "platform/d3d9/D3D9Testing.h"
#include "platform/ui/AppProfile.h"
#include "platform/ui/CFileDialog.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Imm.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Windows.h"
#include "platform/ui/tests/ModalAnswers.h"
#include "platform/ui/tests/UserInput.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct CHeard {
    std::string page;
    int code;
    LPARAM param;
};

std::vector<CHeard>* g_heard = nullptr;

// A page of the main dialog that writes down what it hears; as the Edit
// page it also answers for its focused list row.
class CPageDouble : public CVekGuiDialog,
                    public IDvdMenuChangeTarget,
                    public IDvdMenuCommandPage,
                    public IDvdMenuEditViewPage {
public:
    explicit CPageDouble(std::string name)
        : CVekGuiDialog(IDD_DVD_MENU)
        , m_name(std::move(name))
    {
    }
    void OnNotifyChange(int code, LPARAM param) override
    {
        if (g_heard != nullptr)
            g_heard->push_back(CHeard { m_name, code, param });
    }
    void StoreChoices() override { }
    int GetFocusedItem() const override { return focused; }

    int focused { -1 };

private:
    std::string m_name;
};

bool IsFileDialog(HWND window) { return GetDlgItem(window, kFileDialogName) != nullptr; }

INPUT KeyInput(WORD key, bool up)
{
    INPUT in {};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = key;
    in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    return in;
}

// The key with the modifiers held, all sent as one input.
void Chord(std::vector<WORD> modifiers, WORD key)
{
    std::vector<INPUT> in;
    for (WORD modifier : modifiers)
        in.push_back(KeyInput(modifier, false));
    in.push_back(KeyInput(key, false));
    in.push_back(KeyInput(key, true));
    for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it)
        in.push_back(KeyInput(*it, true));
    SendInput(static_cast<UINT>(in.size()), in.data(), sizeof(INPUT));
}

bool Enabled(const std::vector<CPopupMenuItemRecord>& items, const std::u16string& text)
{
    for (const CPopupMenuItemRecord& item : items)
        if (item.text == CString(text.c_str()))
            return item.IsEnabled();
    ADD_FAILURE() << "no entry";
    return false;
}

class MainDialogCanvas : public CMenuModelFixture {
protected:
    void SetUp() override
    {
        CMenuModelFixture::SetUp();
        s_environment->UseOwnProfile();
        CAppProfile::Current().SetRegistryKey(u"ORVANE");
        ASSERT_TRUE(RegisterControlClasses());
        if (g_DvdMenuStyleManager.m_groups.empty())
            g_DvdMenuStyleManager.ScanStyleFolder(u"" SHIPPED_STYLE_FOLDER);
        g_heard = &m_heard;
        m_dialog = std::make_unique<CDlgDVDMenu>();
        ASSERT_TRUE(m_dialog->Create(IDD_DVD_MENU, nullptr));
        ASSERT_FALSE(m_dialog->CanvasFailed());
        for (auto [member, name] : { std::pair { &m_dialog->m_pStylePage, "style" }, { &m_dialog->m_pFilePage, "movie" },
                 { &m_dialog->m_pEditPage, "edit" }, { &m_dialog->m_pCommandPage, "command" } })
            *member = std::make_unique<CPageDouble>(name);
        Model().SetStyle(Style(u"Ocean_Grid.style"), FALSE);
        AddTitles(Model(), 2);
        ASSERT_TRUE(Doc().MovePage(0, FALSE, TRUE, TRUE));
        m_dialog->ResetUndoHistory();
        m_dialog->m_nPage = DVDMENU_PAGE_EDIT;
        m_dialog->ShowPage(-1, TRUE);
        ASSERT_EQ(m_dialog->m_nPage, DVDMENU_PAGE_EDIT);
        ASSERT_TRUE(Doc().IsEditingAllowed());
        SetForegroundWindow(*m_dialog);
        Pump();
        // Our own items over the background: a free label and a picture,
        // and a title button.
        for (int i = 1; i < Doc().GetItemCount(); ++i)
            Doc().GetItem(i)->SetVisible(FALSE);
        m_button = Add({ 100, 300, 200, 360 }, MENU_ROLE_BUTTON, MENU_ITEM_PICTURE);
        m_label = Add({ 100, 100, 220, 140 }, MENU_ROLE_FREE, MENU_ITEM_TEXT);
        m_picture = Add({ 400, 100, 500, 180 }, MENU_ROLE_FREE, MENU_ITEM_PICTURE);
        Doc().GetItem(m_label)->SetText(u"Label");
        m_dialog->RefreshCanvas();
        Pump();
        m_heard.clear();
        CHeadlessPopupMenus::Take();
        CHeadlessMessageBoxes::Take();
    }
    void TearDown() override
    {
        for (WORD key : { VK_CONTROL, VK_SHIFT })
            user::Send(KeyInput(key, true));
        m_dialog.reset();
        Pump();
        g_heard = nullptr;
        g_bHookEnabled = FALSE;
    }

    static void Pump() { user::PumpAsProgram(); }
    template <class F>
    static bool PumpUntil(F done, DWORD milliseconds = 5000)
    {
        const DWORD start = GetTickCount();
        while (!done()) {
            if (GetTickCount() - start > milliseconds)
                return false;
            Pump();
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        }
        return true;
    }
    CDvdMenuDocument& Doc() { return m_dialog->m_Doc; }
    CDvdMenuModel& Model() { return Doc().GetModel(); }
    CDvdMenuCanvas& Canvas() { return *Doc().GetCanvas(); }
    CUndoHistory& History() { return Doc().GetUndoHistory(); }
    CPageDouble& EditPage() { return *static_cast<CPageDouble*>(m_dialog->m_pEditPage.get()); }
    CDlgDVDMenuItem& ItemDialog() { return *m_dialog->GetItemDialog(); }

    int Add(const RECT& rect, int role, int kind)
    {
        int index = -1;
        CDvdMenuItem* item = Doc().AddItem(&index);
        item->SetRole(role);
        item->SetIndex(role == MENU_ROLE_FREE ? MENU_INDEX_FREE : MENU_INDEX_FIRST);
        item->SetKind(kind);
        item->SetRect(rect);
        item->SetFlags(MENU_ITEM_NEW_FLAGS);
        return index;
    }
    RECT RectOf(int item) { return Doc().GetItem(item)->GetRect(); }
    void Select(std::vector<int> items)
    {
        Doc().ClearItemFlags(MENU_ITEM_SELECTED | MENU_ITEM_HOT, -1);
        for (int item : items)
            Doc().SelectItem(item, TRUE);
    }
    // The screen point that the canvas takes for the page point.
    POINT OnScreen(POINT page)
    {
        RECT window {};
        GetWindowRect(m_dialog->m_canvasStatic.GetSafeHwnd(), &window);
        POINT at {};
        const LONG width = window.right - window.left;
        const LONG height = window.bottom - window.top;
        while (at.x < width - 1 && Canvas().WindowToPage(POINT { at.x, 0 }).x < page.x)
            ++at.x;
        while (at.y < height - 1 && Canvas().WindowToPage(POINT { 0, at.y }).y < page.y)
            ++at.y;
        return POINT { window.left + at.x, window.top + at.y };
    }
    POINT CentreOf(int item) { return OnScreen(user::Centre(RectOf(item))); }
    void Press(DWORD flags)
    {
        m_time += 10;
        user::Button(flags, m_time);
        Pump();
    }
    void MoveTo(POINT screen)
    {
        user::MoveTo(screen);
        Pump();
    }
    // A click far enough from the last in time that it is no double click.
    void Click(POINT screen)
    {
        m_time += 2000;
        MoveTo(screen);
        Press(MOUSEEVENTF_LEFTDOWN);
        Press(MOUSEEVENTF_LEFTUP);
    }
    std::vector<std::string> Heard(int code, LPARAM param) const
    {
        std::vector<std::string> pages;
        for (const CHeard& h : m_heard)
            if (h.code == code && h.param == param)
                pages.push_back(h.page);
        return pages;
    }
    // The undo history's actions after the initial snapshot.
    std::vector<int> Actions()
    {
        std::vector<int> actions;
        for (int i = 1; i < History().GetCount(); ++i)
            actions.push_back(History().GetAction(i));
        return actions;
    }
    void FocusCanvas()
    {
        m_dialog->m_canvasStatic.SetFocus();
        Pump();
    }

    std::vector<CHeard> m_heard;
    std::unique_ptr<CDlgDVDMenu> m_dialog;
    int m_label { -1 };
    int m_picture { -1 };
    int m_button { -1 };
    DWORD m_time { 100000 };
};

TEST_F(MainDialogCanvas, AClickSelectsAndADragRecordsOneMove)
{
    Click(CentreOf(m_picture));
    EXPECT_EQ(Doc().GetLastSelectedItem(), m_picture);
    EXPECT_EQ(Heard(DVDMENU_CHANGE_SELECTION, m_picture),
        (std::vector<std::string> { "style", "movie", "edit", "command" }));
    EXPECT_EQ(m_dialog->m_nItemDialogItem, m_picture);
    EXPECT_EQ(GetFocus(), m_dialog->m_canvasStatic.GetSafeHwnd());
    EXPECT_EQ(GetCapture(), nullptr);
    // The item dialog begins an edit of the newly selected item.
    EXPECT_EQ(Actions(), (std::vector<int> { UNDO_ITEM_EDITED }));

    // A drag of 40 page pixels to the right.
    const RECT before = RectOf(m_picture);
    const POINT start = CentreOf(m_picture);
    MoveTo(start);
    Press(MOUSEEVENTF_LEFTDOWN);
    EXPECT_EQ(GetCapture(), m_dialog->GetSafeHwnd());
    EXPECT_TRUE(m_dialog->m_bDragging);
    for (LONG x = 10; x <= 40; x += 10)
        MoveTo(OnScreen(POINT { user::Centre(before).x + x, user::Centre(before).y }));
    Press(MOUSEEVENTF_LEFTUP);
    Pump();
    EXPECT_FALSE(m_dialog->m_bDragging);
    EXPECT_EQ(GetCapture(), nullptr);
    const RECT after = RectOf(m_picture);
    EXPECT_GT(after.left, before.left + 20);
    EXPECT_EQ(after.top, before.top);
    EXPECT_EQ(after.right - after.left, before.right - before.left);
    EXPECT_EQ(Actions(), (std::vector<int> { UNDO_ITEM_EDITED, UNDO_ITEM_MOVED }));
}

TEST_F(MainDialogCanvas, ARightClickDuringADragPutsTheItemsBackAndShowsNoMenu)
{
    Select({ m_picture });
    const RECT before = RectOf(m_picture);
    MoveTo(CentreOf(m_picture));
    Press(MOUSEEVENTF_LEFTDOWN);
    MoveTo(OnScreen(POINT { user::Centre(before).x + 50, user::Centre(before).y + 30 }));
    ASSERT_NE(RectOf(m_picture).left, before.left);
    Press(MOUSEEVENTF_RIGHTDOWN);
    EXPECT_EQ(RectOf(m_picture).left, before.left);
    EXPECT_EQ(RectOf(m_picture).top, before.top);
    EXPECT_FALSE(Canvas().m_bDragActive);
    Press(MOUSEEVENTF_RIGHTUP);
    Press(MOUSEEVENTF_LEFTUP);
    Pump();
    EXPECT_TRUE(CHeadlessPopupMenus::Take().empty());
    EXPECT_EQ(RectOf(m_picture).left, before.left);
    for (int action : Actions())
        EXPECT_NE(action, UNDO_ITEM_MOVED);
    EXPECT_FALSE(m_dialog->m_bRightButton);
}

TEST_F(MainDialogCanvas, ADoubleClickOpensTheItemDialogWithChange20)
{
    const POINT at = CentreOf(m_picture);
    MoveTo(at);
    m_time += 2000;
    for (int i = 0; i < 2; ++i) {
        Press(MOUSEEVENTF_LEFTDOWN);
        Press(MOUSEEVENTF_LEFTUP);
    }
    Pump();
    EXPECT_TRUE(ItemDialog().IsWindowVisible());
    EXPECT_EQ(ItemDialog().m_nCurrentItem, m_picture);
    EXPECT_EQ(m_dialog->m_nItemDialogItem, m_picture);
    EXPECT_EQ(Heard(DVDMENU_CHANGE_OPEN_ITEM, m_picture), (std::vector<std::string> { "style", "command" }));
}

TEST_F(MainDialogCanvas, TheItemMenuGraysWhatCannotBeDone)
{
    struct Case {
        const char* name;
        std::vector<int> selected;
        WPARAM fromEditPage;
        int focusedRow;
        bool dialogShown;
        bool setting, placement, remove, add;
    };
    const Case cases[] = {
        { "nothing selected", {}, 0, -1, false, false, false, false, true },
        { "a free item", { 1 }, 0, -1, false, true, false, true, false },
        { "a title button", { 3 }, 0, -1, false, true, false, false, false },
        { "two items", { 1, 2 }, 0, -1, false, false, true, true, false },
        { "two items, the Edit page without a row", { 1, 2 }, 1, -1, false, false, false, true, false },
        { "two items, the Edit page with a row", { 1, 2 }, 1, 1, false, false, true, true, false },
        { "the item dialog up", { 1 }, 0, -1, true, false, false, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> items;
        for (int which : c.selected)
            items.push_back(which == 1 ? m_label : which == 2 ? m_picture : m_button);
        Select(items);
        EditPage().focused = c.focusedRow;
        if (c.dialogShown)
            ItemDialog().ShowWindow(SW_SHOW);
        m_dialog->PostMessage(WM_DVDMENU_ITEMMENU, c.fromEditPage, 0);
        Pump();
        if (c.dialogShown)
            ItemDialog().ShowWindow(SW_HIDE);
        const std::vector<CPopupMenuRecord> menus = CHeadlessPopupMenus::Take();
        ASSERT_EQ(menus.size(), 1u);
        const std::vector<CPopupMenuItemRecord>& entries = menus[0].items;
        ASSERT_EQ(entries.size(), 8u);
        EXPECT_EQ(Enabled(entries, u"&Setting"), c.setting);
        EXPECT_EQ(entries[2].IsEnabled(), c.placement);
        EXPECT_EQ(Enabled(entries, u"&Remove Item"), c.remove);
        EXPECT_EQ(Enabled(entries, u"Add &Label"), c.add);
        EXPECT_EQ(Enabled(entries, u"Add &Picture"), c.add);
        // The Placement popup of the English menu has no centring.
        ASSERT_EQ(entries[2].items.size(), 4u);
        EXPECT_EQ(entries[2].items[0].id, ID_ITEM_PLACE_TOP);
    }
    EXPECT_FALSE(m_dialog->m_bRightButton);
}

TEST_F(MainDialogCanvas, ARightClickShowsTheMenuAtThePointerAndRemovesOnlyFreeItems)
{
    // A free item and a title button selected; the right click keeps the
    // selection, Remove Item takes the free item alone.
    Select({ m_label, m_button });
    const int count = Doc().GetItemCount();
    CHeadlessPopupMenus::QueueChoice(ID_ITEM_REMOVE);
    const POINT at = CentreOf(m_button);
    MoveTo(at);
    Press(MOUSEEVENTF_RIGHTDOWN);
    Press(MOUSEEVENTF_RIGHTUP);
    Pump();
    const std::vector<CPopupMenuRecord> menus = CHeadlessPopupMenus::Take();
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(menus[0].owner, m_dialog->GetSafeHwnd());
    EXPECT_EQ(menus[0].point.x, at.x);
    EXPECT_EQ(menus[0].point.y, at.y);
    EXPECT_EQ(menus[0].flags & TPM_RIGHTBUTTON, static_cast<UINT>(TPM_RIGHTBUTTON));
    EXPECT_EQ(menus[0].chosen, ID_ITEM_REMOVE);
    ASSERT_EQ(Doc().GetItemCount(), count - 1);
    EXPECT_EQ(Doc().GetItem(m_button)->GetRole(), MENU_ROLE_BUTTON);
    EXPECT_EQ(Doc().GetItem(m_label)->GetKind(), MENU_ITEM_PICTURE); // the picture moved up
    EXPECT_EQ(Doc().CountSelectedItems(), 0);
    EXPECT_EQ(Heard(DVDMENU_CHANGE_SELECTION, -1).size(), 4u);
    EXPECT_EQ(Actions().back(), UNDO_ITEMS_REMOVED);
    const size_t recorded = Actions().size();

    // Nothing free selected: nothing removed, nothing recorded.
    Select({ m_button });
    m_dialog->SendMessage(WM_COMMAND, ID_ITEM_REMOVE);
    EXPECT_EQ(Doc().GetItemCount(), count - 1);
    EXPECT_EQ(Actions().size(), recorded);
}

TEST_F(MainDialogCanvas, PlacementLinesTheSelectionUpOnTheReferenceItem)
{
    // The reference is the hot item; it is selected too and stays put.
    Select({ m_label, m_picture, m_button });
    Doc().GetItem(m_picture)->SetFlags(Doc().GetItem(m_picture)->GetFlags() | MENU_ITEM_HOT);
    const RECT reference = RectOf(m_picture);
    const RECT label = RectOf(m_label);
    m_dialog->SendMessage(WM_COMMAND, ID_ITEM_PLACE_TOP);
    EXPECT_EQ(RectOf(m_picture).top, reference.top);
    EXPECT_EQ(RectOf(m_picture).left, reference.left);
    EXPECT_EQ(RectOf(m_label).top, reference.top);
    EXPECT_EQ(RectOf(m_label).bottom - RectOf(m_label).top, label.bottom - label.top);
    EXPECT_EQ(RectOf(m_label).left, label.left);
    EXPECT_EQ(RectOf(m_button).top, reference.top);
    EXPECT_EQ(Actions(), (std::vector<int> { UNDO_MENU_CHANGED }));
    EXPECT_EQ(Heard(DVDMENU_CHANGE_UNDO_HISTORY, 0), (std::vector<std::string> { "style", "edit" }));

    // Centred on the Edit page's row when no item is hot; nothing moves,
    // nothing is recorded, when it is already there.
    Doc().ClearItemFlags(MENU_ITEM_HOT, -1);
    EditPage().focused = m_button;
    const RECT button = RectOf(m_button);
    m_dialog->SendMessage(WM_COMMAND, ID_ITEM_PLACE_HCENTRE);
    const RECT centred = RectOf(m_label);
    EXPECT_EQ(centred.left, (button.left + button.right - (label.right - label.left)) / 2);
    EXPECT_EQ(Actions().size(), 2u);
    m_dialog->SendMessage(WM_COMMAND, ID_ITEM_PLACE_HCENTRE);
    EXPECT_EQ(Actions().size(), 2u);
    // No reference at all: nothing.
    EditPage().focused = -1;
    m_dialog->SendMessage(WM_COMMAND, ID_ITEM_PLACE_BOTTOM);
    EXPECT_EQ(RectOf(m_label).top, centred.top);
    EXPECT_EQ(Actions().size(), 2u);
}

TEST_F(MainDialogCanvas, AddLabelAndAddPictureOpenANewItemInTheMiddle)
{
    const RECT background = RectOf(0);
    const LONG w = background.right - background.left;
    const LONG h = background.bottom - background.top;
    struct Case {
        UINT command;
        int kind;
    };
    for (const Case c : { Case { ID_ITEM_ADD_LABEL, MENU_ITEM_TEXT }, Case { ID_ITEM_ADD_PICTURE, MENU_ITEM_PICTURE } }) {
        SCOPED_TRACE(c.command);
        m_heard.clear();
        Select({});
        const int index = Doc().GetItemCount();
        m_dialog->SendMessage(WM_COMMAND, c.command);
        ASSERT_EQ(Doc().GetItemCount(), index + 1);
        const RECT r = RectOf(index);
        EXPECT_EQ(r.left, w * 3 / 8);
        EXPECT_EQ(r.top, h / 4);
        EXPECT_EQ(r.right, w * 5 / 8);
        EXPECT_EQ(r.bottom, h * 3 / 4);
        EXPECT_EQ(Doc().GetItem(index)->GetKind(), c.kind);
        EXPECT_EQ(Doc().GetItem(index)->GetIndex(), MENU_INDEX_FREE);
        EXPECT_EQ(Doc().GetLastSelectedItem(), index);
        EXPECT_EQ(Doc().CountSelectedItems(), 1);
        EXPECT_TRUE(ItemDialog().IsWindowVisible());
        EXPECT_EQ(ItemDialog().m_nAddedItem, index);
        EXPECT_EQ(m_dialog->m_nItemDialogItem, index);
        EXPECT_EQ(Heard(DVDMENU_CHANGE_SELECTION, index).size(), 4u);
        EXPECT_EQ(Heard(DVDMENU_CHANGE_OPEN_ITEM, index), (std::vector<std::string> { "style", "command" }));
        // With the dialog up a second add is refused.
        m_dialog->SendMessage(WM_COMMAND, c.command);
        EXPECT_EQ(Doc().GetItemCount(), index + 1);
        ItemDialog().SendMessage(WM_COMMAND, IDOK);
        Pump();
        EXPECT_FALSE(ItemDialog().IsWindowVisible());
    }
    // OK kept both: one snapshot each.
    EXPECT_EQ(Actions(), (std::vector<int> { UNDO_ITEM_ADDED, UNDO_ITEM_ADDED }));
}

TEST_F(MainDialogCanvas, CtrlTabVisitsTheEnabledPagesAndWrapsOnce)
{
    m_dialog->m_nPage = DVDMENU_PAGE_MOVIE;
    m_dialog->ShowPage(-1, TRUE);
    Pump();
    ASSERT_EQ(m_dialog->m_nFurthestPage, DVDMENU_PAGE_WRITE);
    std::vector<int> visited;
    for (int i = 0; i < 4; ++i) {
        Chord({ VK_CONTROL }, VK_TAB);
        Pump();
        visited.push_back(m_dialog->m_nPage);
    }
    EXPECT_EQ(visited, (std::vector<int> { DVDMENU_PAGE_STYLE, DVDMENU_PAGE_EDIT, DVDMENU_PAGE_WRITE, DVDMENU_PAGE_MOVIE }));
    Chord({ VK_CONTROL, VK_SHIFT }, VK_TAB);
    Pump();
    EXPECT_EQ(m_dialog->m_nPage, DVDMENU_PAGE_WRITE);
    EXPECT_EQ(GetFocus(), m_dialog->PageButton(DVDMENU_PAGE_WRITE).GetSafeHwnd());
    // The page left behind stops its drive polling as with a page button.
    EXPECT_TRUE(m_dialog->GetWritePage()->m_bDriveTimerRunning);
    Chord({ VK_CONTROL }, VK_TAB);
    Pump();
    EXPECT_FALSE(m_dialog->GetWritePage()->m_bDriveTimerRunning);

    // With the item dialog up no page button is enabled (and the dialog
    // has cleared the hook): one way round, ending on the wrap point.
    for (const auto& [direction, expected] : { std::pair { 1, DVDMENU_PAGE_WRITE }, { -1, DVDMENU_PAGE_MOVIE } }) {
        m_dialog->m_nPage = DVDMENU_PAGE_EDIT;
        m_dialog->ShowPage(-1, TRUE);
        ItemDialog().ShowWindow(SW_SHOW);
        Pump();
        ASSERT_FALSE(m_dialog->PageButton(DVDMENU_PAGE_STYLE).IsWindowEnabled());
        EXPECT_FALSE(g_bHookEnabled);
        Chord({ VK_CONTROL }, VK_TAB);
        Pump();
        EXPECT_EQ(m_dialog->m_nPage, DVDMENU_PAGE_EDIT);
        m_dialog->SendMessage(WM_DVDMENU_NEXTPAGE, static_cast<WPARAM>(direction));
        Pump();
        EXPECT_EQ(m_dialog->m_nPage, expected) << direction;
        EXPECT_FALSE(ItemDialog().IsWindowVisible());
        EXPECT_TRUE(g_bHookEnabled);
    }
}

TEST_F(MainDialogCanvas, CtrlZAndCtrlYUndoFromAnyPageButNotUnderAModalDialog)
{
    Select({ m_picture });
    const RECT before = RectOf(m_picture);
    Doc().GetItem(m_label)->SetFlags(Doc().GetItem(m_label)->GetFlags() | MENU_ITEM_HOT);
    m_dialog->SendMessage(WM_COMMAND, ID_ITEM_PLACE_BOTTOM);
    ASSERT_EQ(History().GetCurrent(), 1);
    ASSERT_NE(RectOf(m_picture).top, before.top);

    for (int page : { DVDMENU_PAGE_MOVIE, DVDMENU_PAGE_WRITE }) {
        m_dialog->m_nPage = page;
        m_dialog->ShowPage(-1, TRUE);
        Pump();
        Chord({ VK_CONTROL }, 'Z');
        Pump();
        EXPECT_EQ(History().GetCurrent(), 0) << page;
        Chord({ VK_CONTROL }, 'Y');
        Pump();
        EXPECT_EQ(History().GetCurrent(), 1) << page;
    }

    // A modal dialog's loop dispatches what the hook would post: the keys
    // are left alone there.
    CDialog modal(211, m_dialog.get());
    bool sent = false;
    const CModalAnswers answers([&](HWND w) { return w != m_dialog->GetSafeHwnd(); },
        { [&](HWND) { Chord({ VK_CONTROL }, 'Z'); sent = true; }, [](HWND) { },
            [](HWND w) { PostMessageW(w, WM_COMMAND, IDCANCEL, 0); } });
    modal.DoModal();
    EXPECT_TRUE(sent);
    Pump();
    EXPECT_EQ(History().GetCurrent(), 1);
}

TEST_F(MainDialogCanvas, TheCanvasKeysAddItemsOpenSettingsAndLeaveTheProjectKeysAlone)
{
    FocusCanvas();
    const int count = Doc().GetItemCount();
    // L and P with other modifiers are swallowed.
    Chord({ VK_CONTROL, VK_SHIFT }, 'L');
    Chord({ VK_SHIFT }, 'P');
    Pump();
    EXPECT_EQ(Doc().GetItemCount(), count);
    Chord({ VK_CONTROL }, 'L');
    Pump();
    ASSERT_EQ(Doc().GetItemCount(), count + 1);
    EXPECT_EQ(Doc().GetItem(count)->GetKind(), MENU_ITEM_TEXT);
    EXPECT_TRUE(ItemDialog().IsWindowVisible());
    ItemDialog().SendMessage(WM_COMMAND, IDCANCEL);
    Pump();
    EXPECT_EQ(Doc().GetItemCount(), count);
    FocusCanvas();
    Chord({ VK_CONTROL }, 'P');
    Pump();
    ASSERT_EQ(Doc().GetItemCount(), count + 1);
    EXPECT_EQ(Doc().GetItem(count)->GetKind(), MENU_ITEM_PICTURE);
    ItemDialog().SendMessage(WM_COMMAND, IDCANCEL);
    Pump();

    // Enter and Space open the selected item's settings.
    for (WORD key : { WORD(VK_RETURN), WORD(VK_SPACE) }) {
        Select({ m_picture });
        FocusCanvas();
        m_heard.clear();
        user::Key(key);
        Pump();
        EXPECT_TRUE(ItemDialog().IsWindowVisible()) << key;
        EXPECT_EQ(ItemDialog().m_nCurrentItem, m_picture);
        EXPECT_EQ(Heard(DVDMENU_CHANGE_OPEN_ITEM, m_picture).size(), 2u);
        ItemDialog().SendMessage(WM_COMMAND, IDCANCEL);
        Pump();
    }
    // An arrow key moves the selection through the canvas.
    Select({ m_picture });
    FocusCanvas();
    const RECT before = RectOf(m_picture);
    user::Key(VK_RIGHT);
    Pump();
    EXPECT_EQ(RectOf(m_picture).left, before.left + 1);

    // Ctrl+S on the canvas still opens the save.
    FocusCanvas();
    {
        const CModalAnswers answers(&IsFileDialog, { [](HWND w) { PostMessageW(w, WM_COMMAND, IDCANCEL, 0); } });
        Chord({ VK_CONTROL }, 'S');
        Pump();
        EXPECT_EQ(CModalAnswers::Done(), 1u);
    }
}

TEST_F(MainDialogCanvas, TypedAndComposedTextReachesTheItemBeingEdited)
{
    CDvdMenuItem& label = *Doc().GetItem(m_label);
    label.SetText(u"");
    label.SetCaret(0, FALSE);
    Canvas().m_nTextEditItem = m_label;
    ASSERT_EQ(Doc().GetTextEditItem(), m_label);
    SetFocus(*m_dialog);
    Pump();
    for (WORD key : { WORD('A'), WORD('B') })
        user::Key(key);
    Pump();
    EXPECT_EQ(label.GetText(), CString(u"ab"));

    // A composition shows uncommitted; its result is committed and the
    // composition gone.
    const HIMC context = ImmGetContext(*m_dialog);
    ASSERT_NE(context, nullptr);
    const BYTE attributes[] = { ATTR_INPUT, ATTR_INPUT };
    ASSERT_TRUE(CInputMethodFeed::SetComposition(context, u"かん", attributes));
    Pump();
    EXPECT_EQ(label.GetCompositionLength(), 2);
    EXPECT_EQ(label.GetText(), CString(u"ab"));
    ASSERT_TRUE(CInputMethodFeed::SetResult(context, u"漢"));
    Pump();
    EXPECT_EQ(label.GetText(), CString(u"ab漢"));
    EXPECT_EQ(label.GetCompositionLength(), 0);
    ImmReleaseContext(*m_dialog, context);

    // Backspace goes to the item; Tab ends the edit.
    user::Key(VK_BACK);
    Pump();
    EXPECT_EQ(label.GetText(), CString(u"ab"));
    user::Key(VK_TAB);
    Pump();
    EXPECT_EQ(Doc().GetTextEditItem(), -1);
    user::Key('C');
    Pump();
    EXPECT_EQ(label.GetText(), CString(u"ab"));
}

TEST_F(MainDialogCanvas, TheTimersRecreateTheCanvasEndTheSyncAndFollowTheWritePage)
{
    // A canvas that cannot draw is made again half a second later.
    TakeDeviceCreationAttempts();
    Canvas().m_renderer.ReleaseDevice();
    SetDeviceCreationFailure(E_FAIL);
    m_dialog->ResizeCanvas();
    SetDeviceCreationFailure(S_OK);
    TakeDeviceCreationAttempts();
    EXPECT_TRUE(PumpUntil([] { return !TakeDeviceCreationAttempts().empty(); }, 3000));
    Pump();
    EXPECT_TRUE(Canvas().Redraw());

    // A resync holds the frame requests for 300 ms.
    CBlobStream snapshot(TRUE);
    Model().SaveToBlob(&snapshot, TRUE);
    m_dialog->ResyncModel(&snapshot);
    EXPECT_TRUE(g_bHostSyncPending);
    EXPECT_TRUE(PumpUntil([] { return !g_bHostSyncPending; }, 3000));

    // Timer 0 keeps Burn as the Write page can start writing.
    m_dialog->m_nPage = DVDMENU_PAGE_WRITE;
    m_dialog->ShowPage(-1, TRUE);
    const BOOL can = m_dialog->GetWritePage()->CanStartWrite();
    m_dialog->m_burn.EnableWindow(!can);
    EXPECT_TRUE(PumpUntil([&] { return m_dialog->m_burn.IsWindowEnabled() == can; }, 3000));
}

} // namespace
