// The Edit view page inside the main dialog on the Edit tab: the real page
// over a real document (a shipped style, titles from movies made by
// ffmpeg, three items of the test's own), the other pages as doubles that
// write down what reaches them, clicks and keys through SendInput.

#include "discwright/app/CDlgDVDMenuEditView.h"
#include "discwright/app/tests/MainDialogCanvasFixture.h"
#include "discwright/menu/CDvdMenuTitleInfo.h"
#include "discwright/menu/CUndoHistory.h"
#include "platform/ui/ComboBox.h"
#include "platform/ui/ListView.h"

#include <algorithm>

namespace {

using namespace canvastest;

// Window text is UTF-16; the checks compare and print narrow strings, so it is converted once
// here. ToUtf8 fills the string it is given instead of returning one.
std::string Narrow(const CString& text)
{
    std::string out;
    text.ToUtf8(out);
    return out;
}

// The page under test sits in the dialog's own m_pEditPage, so notifications and commands travel
// the same way as in the program. The helpers ask the controls by window messages and keep nothing
// between calls: a result is what the user would see at that moment, and must be read again after
// a change.
class EditViewPage : public MainDialogCanvas {
protected:
    void SetUp() override
    {
        MainDialogCanvas::SetUp();
        // A fatal failure in the base SetUp returns only from that function. Without this check
        // the page would be created over a fixture that is half set up.
        if (HasFatalFailure())
            return;
        auto page = std::make_unique<CDlgDVDMenuEditView>(m_dialog.get());
        // Created before it is handed to the dialog: if this fails, the local pointer still owns
        // the page and destroys it on return.
        ASSERT_TRUE(page->Create());
        m_dialog->m_pEditPage = std::move(page);
        m_dialog->ShowPage(-1, TRUE);
        Pump();
        // Comes last, after the queue has been pumped, so that what the showing itself sent is not
        // counted as the work of a test.
        m_heard.clear();
    }

    // The cast is unchecked and holds because SetUp put this very type into m_pEditPage.
    CDlgDVDMenuEditView& Page() { return *static_cast<CDlgDVDMenuEditView*>(m_dialog->m_pEditPage.get()); }
    HWND Item(int id) { return GetDlgItem(Page().GetSafeHwnd(), id); }
    HWND List() { return Item(IDC_EDITVIEW_ITEMS); }
    // Calls the page directly, not through the dialog's NotifyChange. A test that has edited the
    // model or the document behind the page's back needs this before it reads the controls.
    void Refresh()
    {
        Page().OnNotifyChange(0, 0);
        Pump();
    }
    static bool Enabled(HWND control) { return IsWindowEnabled(control) != FALSE; }
    // Reads the control's own style bit. IsWindowVisible would also ask the parents, and so answer
    // FALSE for a control that is switched on inside a hidden page.
    static bool Shown(HWND control) { return (GetWindowLongPtrW(control, GWL_STYLE) & WS_VISIBLE) != 0; }
    static bool Checked(HWND control) { return SendMessageW(control, BM_GETCHECK, 0, 0) == BST_CHECKED; }
    // At most 63 characters come back, a longer text is cut.
    static std::string TextOf(HWND control)
    {
        char16_t text[64] {};
        GetWindowTextW(control, text, 64);
        return Narrow(CString(text));
    }
    struct Entry {
        std::string text;
        LPARAM data;
        // Both members must agree, which is what std::find and EXPECT_EQ rely on: two entries may
        // share a text and differ only in their data.
        bool operator==(const Entry&) const = default;
    };
    std::vector<Entry> PageEntries()
    {
        std::vector<Entry> entries;
        const HWND combo = Item(IDC_EDITVIEW_PAGES);
        const int count = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) {
            // CB_GETLBTEXT is not told the size of the buffer, so an entry must fit into 63
            // characters and the terminator.
            char16_t text[64] {};
            SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
            entries.push_back(
                Entry { Narrow(CString(text)), static_cast<LPARAM>(SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(i), 0)) });
        }
        return entries;
    }
    // One line of the list as the control holds it; data is the number of the document item that
    // the row stands for.
    struct Row {
        std::string text;
        int image;
        LPARAM data;
        bool selected;
    };
    std::vector<Row> Rows()
    {
        std::vector<Row> rows;
        const int count = static_cast<int>(SendMessageW(List(), LVM_GETITEMCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) {
            char16_t text[64] {};
            LVITEMW item {};
            item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM | LVIF_STATE;
            item.iItem = i;
            // The list returns only the state bits asked for here. Without the mask every row
            // would read as not selected.
            item.stateMask = LVIS_SELECTED;
            item.pszText = text;
            item.cchTextMax = 64;
            SendMessageW(List(), LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
            rows.push_back(Row { Narrow(CString(text)), item.iImage, item.lParam, (item.state & LVIS_SELECTED) != 0 });
        }
        return rows;
    }
    // Searches by item number because row and item number part ways as soon as an item is hidden.
    // Gives -1 when the item has no row, so check that before using the result as an index into
    // Rows().
    int RowOf(int item)
    {
        const std::vector<Row> rows = Rows();
        for (size_t k = 0; k < rows.size(); ++k)
            if (rows[k].data == item)
                return static_cast<int>(k);
        return -1;
    }
    POINT RowPoint(int row)
    {
        RECT r {};
        // LVM_GETITEMRECT takes its question in the left member, which part of the row is wanted,
        // and then overwrites the whole rectangle with the answer.
        r.left = LVIR_BOUNDS;
        SendMessageW(List(), LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
        // Aims at the middle of the row's height: a row from 17 to 34 is hit at y = 25.
        return user::OnScreen(List(), POINT { 20, (r.top + r.bottom) / 2 });
    }
    void ClickRow(int row, std::vector<WORD> held = {})
    {
        // Held keys go down before the click and are released after it; one left down would change
        // the meaning of the input that follows.
        for (WORD key : held)
            user::Send(KeyInput(key, false));
        Click(RowPoint(row));
        for (WORD key : held)
            user::Send(KeyInput(key, true));
        Pump();
    }
    // Here the document leads and the list follows. ClickRow goes the other way, from the list to
    // the document.
    void SelectAndRefresh(std::vector<int> items)
    {
        Select(items);
        Refresh();
    }
    // Typed into the edit as a user does, one key at a time.
    void Type(HWND edit, const std::string& keys)
    {
        SetFocus(edit);
        // Selects the whole text so that the first key replaces it and does not add to it.
        SendMessageW(edit, EM_SETSEL, 0, -1);
        Pump();
        for (char key : keys) {
            if (key == '\b')
                user::Key(VK_BACK);
            else if (key == '+')
                Chord({ VK_SHIFT }, VK_OEM_PLUS);
            else
                user::Key(static_cast<WORD>(key));
            // Pumped after each key so that the page meets every text on the way: "12" arrives as
            // "1" and then as "12".
            Pump();
        }
    }
    // The counterpart to Type: the whole text arrives in one change, with no partial numbers
    // before it. The focus is set first because the page ignores a field that does not have it.
    void SetEditText(HWND edit, const char16_t* text)
    {
        SetFocus(edit);
        SetWindowTextW(edit, text);
        Pump();
    }
    // Only the bits in mask change, the others stay as they are. Row -1 addresses all rows at
    // once.
    void SetState(int row, UINT state, UINT mask)
    {
        LVITEMW item {};
        item.state = state;
        item.stateMask = mask;
        SendMessageW(List(), LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    }
    // Counts by code alone, whatever item the notification names.
    int CountHeard(int code)
    {
        return static_cast<int>(std::count_if(m_heard.begin(), m_heard.end(), [code](const CHeard& h) { return h.code == code; }));
    }
};

TEST_F(EditViewPage, ThePageListNamesEachPageWithItsData)
{
    // Title 1 gets a second chapter: only its chapter menu is listed while
    // "No Chapter Menu" is in force.
    CDvdMenuTitleInfo* second = Model().GetTitle(1);
    ASSERT_NE(second, nullptr);
    // Appends until there are two: a title with one chapter gets its second at index 1 with the
    // value 1 * 2 = 2. The chapter pages are rebuilt afterwards to match the new count.
    while (second->GetChapterCount() < 2)
        second->InsertChapter(second->GetChapterCount(), static_cast<DWORD>(second->GetChapterCount() * 2));
    second->RebuildChapterPages(TRUE, TRUE);
    // Brings the first title to exactly one chapter, whatever its movie came with. Its page would
    // be listed with data 0, which the loop below looks for.
    Model().GetTitle(0)->DeleteChapters();
    Model().GetTitle(0)->InsertChapter(0, 0);
    Model().GetTitle(0)->RebuildChapterPages(TRUE, TRUE);
    Model().m_bEnableTitleMenu = TRUE;
    Refresh();
    std::vector<Entry> entries = PageEntries();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries[0], (Entry { "Title Menu", -1 }));
    // An entry's data is title * 256 + page, both counted from 0, so page 0 of the title shown as
    // 2 is 1 * 256 + 0 = 256. The title menu has -1.
    EXPECT_NE(std::find(entries.begin(), entries.end(), Entry { "Chapter Menu(Title 2)", 256 }), entries.end());
    for (const Entry& e : entries)
        EXPECT_NE(e.data, 0) << e.text; // title 0's one-chapter menu is left out
    const int chapterEntry = static_cast<int>(
        std::find(entries.begin(), entries.end(), Entry { "Chapter Menu(Title 2)", 256 }) - entries.begin());

    // Choosing it moves there by the listed steps, through the main dialog.
    m_heard.clear();
    SendMessageW(Item(IDC_EDITVIEW_PAGES), CB_SETCURSEL, static_cast<WPARAM>(chapterEntry), 0);
    // CB_SETCURSEL does not notify the parent, so the message that a user's choice would cause is
    // sent by hand.
    SendMessageW(Page().GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(IDC_EDITVIEW_PAGES, CBN_SELCHANGE),
        reinterpret_cast<LPARAM>(Item(IDC_EDITVIEW_PAGES)));
    Pump();
    // Neither a valid index nor the -1 of the title menu, so a value that was never written fails
    // the checks.
    int title = -2, page = -2;
    ASSERT_TRUE(Doc().GetPageAt(-1, &title, &page));
    EXPECT_EQ(title, 1);
    EXPECT_EQ(page, 0);
    EXPECT_EQ(SendMessageW(Item(IDC_EDITVIEW_PAGES), CB_GETCURSEL, 0, 0), chapterEntry);

    // With the chapter menus on, every title's pages show.
    Model().m_bEnableChapterMenu = TRUE;
    Refresh();
    entries = PageEntries();
    EXPECT_NE(std::find(entries.begin(), entries.end(), Entry { "Chapter Menu(Title 1)", 0 }), entries.end());

    // With the menu off the list is empty.
    Model().m_bEnableMenu = FALSE;
    Refresh();
    EXPECT_TRUE(PageEntries().empty());
}

TEST_F(EditViewPage, TheItemListLabelsTheItemsAndMirrorsTheirSelection)
{
    struct Case {
        int index;
        int role;
        const char* label;
    };
    // One item is relabelled through all the cases. The index picks the group and the role the
    // name within it; index 5 reads "Title 3". A role without a name in its group still leaves the
    // single space that ends each label.
    const Case cases[] = {
        { 1, 0, "Custom Item " },
        { 1, 3, "Custom Item " },
        { 2, 0, "PageLabel " },
        { 2, 3, "Previous Page Button " },
        { 2, 6, "Title Menu Button " },
        { 2, 1, " " },
        { 5, 0, "Title 3  Label " },
        { 5, 1, "Title 3  Play Button " },
        { 5, 2, "Title 3  Chapter Button " },
        { 5, 3, " " },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CDvdMenuItem* item = Doc().GetItem(m_label);
        item->SetIndex(c.index);
        item->SetRole(c.role);
        Refresh();
        const int row = RowOf(m_label);
        ASSERT_GE(row, 0);
        EXPECT_EQ(Rows()[static_cast<size_t>(row)].text, c.label);
        EXPECT_EQ(Rows()[static_cast<size_t>(row)].image, c.role != 0 ? 2 : 0);
    }
    // The last case left index 5 and role 3. The checks below need the free text item again.
    Doc().GetItem(m_label)->SetIndex(1);
    Doc().GetItem(m_label)->SetRole(0);

    SelectAndRefresh({ m_picture });
    const std::vector<Row> rows = Rows();
    ASSERT_EQ(rows.size(), 4u); // the background and our three
    EXPECT_EQ(rows[0].text, "Back ");
    EXPECT_EQ(rows[static_cast<size_t>(RowOf(m_picture))].image, 1);
    EXPECT_EQ(rows[static_cast<size_t>(RowOf(m_button))].image, 2);
    for (const Row& row : rows)
        EXPECT_EQ(row.selected, row.data == m_picture);
    EXPECT_TRUE(Enabled(Item(IDC_EDITVIEW_SETTING)));
    EXPECT_EQ(Page().GetSelectedItem(), m_picture);
    SelectAndRefresh({ m_picture, m_label });
    // GetSelectedItem names an item only when exactly one is selected; with two it gives -1, and
    // the count has to be asked for separately.
    EXPECT_EQ(Page().GetSelectedCount(), 2);
    EXPECT_EQ(Page().GetSelectedItem(), -1);
    EXPECT_FALSE(Enabled(Item(IDC_EDITVIEW_SETTING)));
    SelectAndRefresh({});
    EXPECT_FALSE(Enabled(Item(IDC_EDITVIEW_SETTING)));

    // A hidden item has no row; the rows after it name their own items.
    Doc().GetItem(m_label)->SetVisible(FALSE);
    Refresh();
    EXPECT_EQ(Rows().size(), 3u);
    EXPECT_EQ(RowOf(m_label), -1);
    EXPECT_EQ(Rows()[static_cast<size_t>(RowOf(m_picture))].data, m_picture);
}

TEST_F(EditViewPage, EqualLabelsOfOtherItemsAreRewrittenWithTheirItems)
{
    // Two free items read "Custom Item" alike: after the first is removed,
    // the row that showed it must carry the second.
    Refresh();
    const int labelRow = RowOf(m_label);
    Doc().RemoveItem(m_label);
    Refresh();
    const std::vector<Row> rows = Rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[static_cast<size_t>(labelRow)].text, "Custom Item ");
    // The removal moved the later items down by one, while m_picture still holds the old number.
    EXPECT_EQ(rows[static_cast<size_t>(labelRow)].data, m_picture - 1);
}

TEST_F(EditViewPage, TypedGeometryChangesTheItemOnlyWhenItIsCleanAndOnThePage)
{
    SelectAndRefresh({ m_label });
    const HWND width = Item(IDC_EDITVIEW_WIDTH);
    EXPECT_EQ(TextOf(Item(IDC_EDITVIEW_LEFT)), "100");
    EXPECT_EQ(TextOf(Item(IDC_EDITVIEW_UP)), "100");
    EXPECT_EQ(TextOf(width), "120");
    EXPECT_EQ(TextOf(Item(IDC_EDITVIEW_HEIGHT)), "40");
    m_heard.clear();
    const int snapshots = History().GetCount();
    // The backspace empties the field, which changes nothing, and the 1 then makes the right edge
    // 100 + 1 = 101.
    Type(width, "\b1");
    EXPECT_EQ(RectOf(m_label).right, 101);
    Type(width, "12");
    EXPECT_EQ(RectOf(m_label).right, 112);
    Type(width, "120");
    EXPECT_EQ(RectOf(m_label).right, 220);
    // Each clean number reached the three other pages: 1; 1, 12; 1, 12, 120.
    EXPECT_EQ(Heard(DVDMENU_CHANGE_ITEM, m_label).size(), 6u * 3);
    // Typing changes the item at once but adds no step to the undo history.
    EXPECT_EQ(History().GetCount(), snapshots);

    const SIZE pageSize = Doc().GetPageSize();
    // The first two could be read as 12 and 5 but are not written as plain numbers. Zero and the
    // empty text give no width, and 99999 would put the right edge at 100099. After each the item
    // keeps its 220 and the other pages hear nothing.
    const char16_t* texts[] = { u"012", u"+5", u"0", u"", u"99999" };
    for (const char16_t* text : texts) {
        SCOPED_TRACE(Narrow(CString(text)));
        m_heard.clear();
        SetEditText(width, text);
        EXPECT_EQ(RectOf(m_label).right, 220);
        EXPECT_TRUE(m_heard.empty());
    }
    // A left that puts the item past the page's right edge.
    SetEditText(Item(IDC_EDITVIEW_WIDTH), u"120");
    CString far;
    // With the width of 120 the right edge would land 20 past the page: on a page 720 wide, 620 +
    // 120 = 740.
    far.Format(u"%d", static_cast<int>(pageSize.cx) - 100);
    SetEditText(Item(IDC_EDITVIEW_LEFT), far);
    EXPECT_EQ(RectOf(m_label).left, 100);

    // Without the focus in the fields nothing is taken.
    SetFocus(List());
    // Had it been taken, the right edge would now be 150.
    SetWindowTextW(width, u"50");
    Pump();
    EXPECT_EQ(RectOf(m_label).right, 220);
}

TEST_F(EditViewPage, TheFieldsFollowTheLockAndTheSelection)
{
    const int fields[] = { IDC_EDITVIEW_LEFT, IDC_EDITVIEW_UP, IDC_EDITVIEW_WIDTH, IDC_EDITVIEW_HEIGHT };
    SelectAndRefresh({ m_picture });
    for (int id : fields)
        EXPECT_TRUE(Enabled(Item(id)));
    EXPECT_TRUE(Shown(Item(IDC_EDITVIEW_KEEP_ASPECT)));
    EXPECT_TRUE(Shown(Item(IDC_EDITVIEW_ITEM_GRID)));
    // Keep aspect toggles the item's flag.
    const BOOL keep = Doc().GetItem(m_picture)->GetKeepAspect();
    Click(user::OnScreen(Item(IDC_EDITVIEW_KEEP_ASPECT), POINT { 5, 5 }));
    EXPECT_EQ(Doc().GetItem(m_picture)->GetKeepAspect(), !keep);
    EXPECT_EQ(Checked(Item(IDC_EDITVIEW_KEEP_ASPECT)), !keep);
    // One click is one change, heard once by each of the three other pages.
    EXPECT_EQ(Heard(DVDMENU_CHANGE_ITEM, m_picture).size(), 3u);

    // A text item has no keep-aspect switch.
    SelectAndRefresh({ m_label });
    EXPECT_FALSE(Shown(Item(IDC_EDITVIEW_KEEP_ASPECT)));

    // Locked: the fields stay filled but disabled.
    Doc().GetItem(m_picture)->SetFlags(Doc().GetItem(m_picture)->GetFlags() | MENU_ITEM_FIXED);
    SelectAndRefresh({ m_picture });
    for (int id : fields) {
        EXPECT_FALSE(Enabled(Item(id)));
        EXPECT_FALSE(TextOf(Item(id)).empty());
    }
    EXPECT_FALSE(Shown(Item(IDC_EDITVIEW_KEEP_ASPECT)));

    // With two items there is no single geometry to show, so the fields are emptied, unlike those
    // of a locked item.
    SelectAndRefresh({ m_picture, m_label });
    for (int id : fields) {
        EXPECT_FALSE(Enabled(Item(id)));
        EXPECT_EQ(TextOf(Item(id)), "");
    }
    EXPECT_FALSE(Shown(Item(IDC_EDITVIEW_KEEP_ASPECT)));
    EXPECT_FALSE(Shown(Item(IDC_EDITVIEW_ITEM_GRID)));
}

TEST_F(EditViewPage, TheViewAidsSetTheCanvas)
{
    const HWND grid = Item(IDC_EDITVIEW_SCREEN_GRID);
    // Four clicks make a full round, from no grid through three steps back to none. The parts
    // below count on starting from 0.
    std::vector<int> steps;
    for (int i = 0; i < 4; ++i) {
        Click(user::OnScreen(grid, POINT { 5, 5 }));
        steps.push_back(Canvas().m_nGrid);
    }
    EXPECT_EQ(steps, (std::vector<int> { 160, 80, 20, 0 }));

    // The item grid: guides through the item, off again; never item 0.
    SelectAndRefresh({ m_picture });
    const HWND itemGrid = Item(IDC_EDITVIEW_ITEM_GRID);
    Click(user::OnScreen(itemGrid, POINT { 5, 5 }));
    // One number carries both aids: a positive value is the step of the screen grid, a negative
    // one the item that has the guides, and 0 means neither. That is why item 0 cannot have
    // guides, as its negative would read as off.
    EXPECT_EQ(Canvas().m_nGrid, -m_picture);
    EXPECT_EQ(Page().GetItemGridItem(), m_picture);
    // The screen-grid click only takes the guides away.
    Click(user::OnScreen(grid, POINT { 5, 5 }));
    // From 0 this click would have given 160. With the guides on it stops at 0, and the screen
    // grid's own position has not moved either.
    EXPECT_EQ(Canvas().m_nGrid, 0);
    EXPECT_EQ(Page().GetScreenGridIndex(), 0);
    Click(user::OnScreen(itemGrid, POINT { 5, 5 }));
    Click(user::OnScreen(itemGrid, POINT { 5, 5 }));
    EXPECT_EQ(Canvas().m_nGrid, 0);
    SelectAndRefresh({ 0 });
    Click(user::OnScreen(itemGrid, POINT { 5, 5 }));
    EXPECT_EQ(Page().GetItemGridItem(), 0);
    EXPECT_EQ(Canvas().m_nGrid, 0);

    // TV view.
    m_heard.clear();
    Click(user::OnScreen(Item(IDC_EDITVIEW_TV_VIEW), POINT { 5, 5 }));
    EXPECT_TRUE(Canvas().m_bSafeAreaZoom);
    EXPECT_EQ(Heard(DVDMENU_CHANGE_PAGE_SHOWN, 0).size(), 3u);
    Click(user::OnScreen(Item(IDC_EDITVIEW_TV_VIEW), POINT { 5, 5 }));
    EXPECT_FALSE(Canvas().m_bSafeAreaZoom);

    // G and T on the canvas click the same buttons.
    FocusCanvas();
    // Both aids were left off above, so one key press must give the first grid step and one the TV
    // view.
    user::Key('G');
    Pump();
    Pump();
    EXPECT_EQ(Canvas().m_nGrid, 160);
    user::Key('T');
    Pump();
    Pump();
    EXPECT_TRUE(Canvas().m_bSafeAreaZoom);
}

TEST_F(EditViewPage, ListClicksReachTheDocumentAfterThePause)
{
    // Starts from an empty selection, so that the count of one further down can only come from the
    // click.
    SelectAndRefresh({});
    ClickRow(RowOf(m_label));
    // Not yet: the selection goes over 100 ms after the last change.
    EXPECT_EQ(Doc().CountSelectedItems(), 0);
    ASSERT_TRUE(PumpUntil([&] { return Doc().CountSelectedItems() == 1; }));
    EXPECT_TRUE((Doc().GetItem(m_label)->GetFlags() & MENU_ITEM_SELECTED) != 0);
    // A second row joins the selection (the list's own Ctrl-click does not
    // add to a selection yet).
    SetState(RowOf(m_picture), LVIS_SELECTED, LVIS_SELECTED);
    ASSERT_TRUE(PumpUntil([&] { return Doc().CountSelectedItems() == 2; }));
    // Code 29 has no sender: the Style and Movie doubles hear it.
    EXPECT_EQ(CountHeard(DVDMENU_CHANGE_ITEMS_CHOSEN), 2);
    EXPECT_EQ(Page().GetSelectedCount(), 2);

    // The item menu with the Edit page's rules: placement needs the
    // focused row as its reference.
    SetState(RowOf(m_label), LVIS_FOCUSED, LVIS_FOCUSED);
    EXPECT_EQ(Page().GetFocusedItem(), m_label);
    m_dialog->PostMessage(WM_DVDMENU_ITEMMENU, 1, 0);
    Pump();
    // Take also empties the record, so each later check finds just the one menu opened since.
    std::vector<CPopupMenuRecord> menus = CHeadlessPopupMenus::Take();
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_TRUE(menus[0].items[2].IsEnabled());
    // Clears the focus from all rows, which leaves the placement commands without a reference
    // item.
    SetState(-1, 0, LVIS_FOCUSED);
    EXPECT_EQ(Page().GetFocusedItem(), -1);
    m_dialog->PostMessage(WM_DVDMENU_ITEMMENU, 1, 0);
    Pump();
    menus = CHeadlessPopupMenus::Take();
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_FALSE(menus[0].items[2].IsEnabled());

    // A right click on a row hands the selection over before the menu.
    m_heard.clear();
    // Two other rows are still selected here. The right click must replace them with this one, and
    // the check follows without waiting for the pause, since the menu works on the document's
    // selection.
    MoveTo(RowPoint(RowOf(m_button)));
    Press(MOUSEEVENTF_RIGHTDOWN);
    Press(MOUSEEVENTF_RIGHTUP);
    Pump();
    menus = CHeadlessPopupMenus::Take();
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(menus[0].owner, m_dialog->GetSafeHwnd());
    EXPECT_EQ(Doc().CountSelectedItems(), 1);
    EXPECT_TRUE((Doc().GetItem(m_button)->GetFlags() & MENU_ITEM_SELECTED) != 0);
}

TEST_F(EditViewPage, DeleteInTheListAndOnTheCanvasRemovesTheFreeItems)
{
    SelectAndRefresh({ m_label, m_button });
    const int count = Doc().GetItemCount();
    SetFocus(List());
    Pump();
    user::Key(VK_DELETE);
    Pump();
    Pump();
    // Two items were selected but only the free one goes. The button is passed over and still
    // answers to its old number.
    EXPECT_EQ(Doc().GetItemCount(), count - 1);
    EXPECT_EQ(Doc().GetItem(m_button)->GetRole(), MENU_ROLE_BUTTON);
    Refresh();
    EXPECT_EQ(Rows().size(), 3u);

    // On the canvas through the command routing.
    SelectAndRefresh({ m_label }); // the picture has moved up
    FocusCanvas();
    user::Key(VK_DELETE);
    Pump();
    Pump();
    // The second one removed is the picture, which had taken over the label's number.
    EXPECT_EQ(Doc().GetItemCount(), count - 2);
}

TEST_F(EditViewPage, UndoAndRedoFollowTheHistory)
{
    // The history starts from the page with our items.
    m_dialog->ResetUndoHistory();
    Refresh();
    EXPECT_FALSE(Enabled(Item(IDC_EDITVIEW_UNDO)));
    EXPECT_FALSE(Enabled(Item(IDC_EDITVIEW_REDO)));
    const RECT before = RectOf(m_label);
    Doc().GetItem(m_label)->SetRect(RECT { 10, 10, 50, 50 });
    // The snapshot is taken after the change: entry 0 is the page from the reset and entry 1 the
    // page with the moved item. Sent before SetRect, it would record the old place twice.
    m_dialog->SendMessage(WM_DVDMENU_SNAPSHOT, UNDO_ITEM_MOVED);
    Pump();
    Refresh();
    EXPECT_TRUE(Enabled(Item(IDC_EDITVIEW_UNDO)));
    EXPECT_FALSE(Enabled(Item(IDC_EDITVIEW_REDO)));
    Click(user::OnScreen(Item(IDC_EDITVIEW_UNDO), POINT { 5, 5 }));
    Pump();
    EXPECT_EQ(History().GetCurrent(), 0);
    Refresh();
    EXPECT_FALSE(Enabled(Item(IDC_EDITVIEW_UNDO)));
    EXPECT_TRUE(Enabled(Item(IDC_EDITVIEW_REDO)));
    // Fetched again by number; a pointer from before the undo is not relied on to outlive it.
    ASSERT_NE(Doc().GetItem(m_label), nullptr);
    EXPECT_EQ(RectOf(m_label).left, before.left);
    Click(user::OnScreen(Item(IDC_EDITVIEW_REDO), POINT { 5, 5 }));
    Pump();
    EXPECT_EQ(History().GetCurrent(), 1);
}

} // namespace

namespace {

TEST_F(EditViewPage, InLumenModeEveryEntryGoesToThePageItNames)
{
    // Title 0 with one chapter is left out under "No Chapter Menu"; titles
    // 1 and 2 have two chapters each.
    Doc().SetChapterMenuMode(TRUE);
    Model().m_bEnableChapterMenu = FALSE;
    AddTitles(Model(), 1);
    for (int t = 0; t < 3; ++t) {
        CDvdMenuTitleInfo* title = Model().GetTitle(t);
        title->DeleteChapters();
        // One chapter for the first title and two for each of the others.
        for (int c = 0; c < (t == 0 ? 1 : 2); ++c)
            title->InsertChapter(c, static_cast<DWORD>(c * 2));
        title->RebuildChapterPages(TRUE, TRUE);
    }
    // Lumen mode's sequence has no title menu: the first listed page is
    // title 1's.
    ASSERT_TRUE(Doc().MovePage(1, FALSE, TRUE, TRUE));
    // An ASSERT inside leaves only the lambda, which therefore has to return nothing; the test
    // itself goes on after the call.
    const auto check = [this] {
        Refresh();
        // A copy taken before the first move. The loop changes pages as it goes, and its positions
        // stand for the list as it was read here.
        const std::vector<Entry> entries = PageEntries();
        ASSERT_FALSE(entries.empty());
        for (size_t k = 0; k < entries.size(); ++k) {
            const Entry& e = entries[k];
            SCOPED_TRACE(e.text);
            if (e.data < 0)
                continue;
            // The text counts pages within a title, so 256 and 512 both read "Page 1" and 257
            // reads "Page 2". Only the data tells the titles apart, which is why each entry is
            // chosen and the page reached is compared.
            EXPECT_EQ(e.text, "Page " + std::to_string(e.data % 256 + 1));
            SendMessageW(Item(IDC_EDITVIEW_PAGES), CB_SETCURSEL, k, 0);
            SendMessageW(Page().GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(IDC_EDITVIEW_PAGES, CBN_SELCHANGE),
                reinterpret_cast<LPARAM>(Item(IDC_EDITVIEW_PAGES)));
            Pump();
            int title = -2, page = -2;
            ASSERT_TRUE(Doc().GetPageAt(-1, &title, &page));
            EXPECT_EQ(title * 256 + page, e.data);
        }
    };
    check();
    EXPECT_EQ(PageEntries()[0], (Entry { "Page 1", 256 }));
    // Title 0 goes: "Page 1" at the top now stands for the new title 0.
    Model().RemoveTitle(0);
    m_dialog->NotifyChange(DVDMENU_CHANGE_TITLE_REMOVED, 0, static_cast<CWnd*>(nullptr));
    Pump();
    check();
}

TEST_F(EditViewPage, TheIconsAndTooltipsAreThere)
{
    const HIMAGELIST images = reinterpret_cast<HIMAGELIST>(SendMessageW(List(), LVM_GETIMAGELIST, LVSIL_SMALL, 0));
    ASSERT_NE(images, nullptr);
    // One for each image number that the rows use: 0, 1 and 2.
    EXPECT_EQ(ImageList_GetImageCount(images), 3);
    for (int id : { IDC_EDITVIEW_PREVIOUS, IDC_EDITVIEW_NEXT, IDC_EDITVIEW_UNDO, IDC_EDITVIEW_REDO,
             IDC_EDITVIEW_SCREEN_GRID, IDC_EDITVIEW_TV_VIEW, IDC_EDITVIEW_ITEM_GRID, IDC_EDITVIEW_KEEP_ASPECT })
        EXPECT_NE(SendMessageW(Item(id), BM_GETIMAGE, IMAGE_ICON, 0), 0) << id;

    // Read before the page is hidden and shown again, so the measured time covers the whole wait.
    // The unsigned difference stays right even if the tick count wraps.
    const DWORD shown = GetTickCount();
    Page().ShowWindow(SW_HIDE);
    Page().ShowWindow(SW_SHOW);
    // The tooltips come some time after the page is shown, so the test pumps until they exist. The
    // long limit matters only when they never come.
    ASSERT_TRUE(PumpUntil([&] { return Page().HasToolTips(); }, 60000));
    EXPECT_GE(GetTickCount() - shown, 950u);
    EXPECT_EQ(Page().ToolTips().GetToolCount(), 15);
    const std::pair<int, const char*> texts[] = {
        { IDC_EDITVIEW_ITEMS, "The list of items in this page" },
        { IDC_EDITVIEW_HEIGHT, "The height in this item" },
        { IDC_EDITVIEW_ITEM_GRID, "Item Grid" },
    };
    for (const auto& [id, want] : texts) {
        CString text;
        Page().ToolTips().GetText(text, Page().GetDlgItem(id));
        EXPECT_EQ(Narrow(text), want) << id;
    }
}

} // namespace
