// Editing on the main dialog's canvas, headless, on the real dialog,
// document and canvas with a shipped style and movies made by ffmpeg: the
// mouse over control 1376 and the keys sent through SendInput (so that the
// keyboard hook and PreTranslateMessage see them), the item menu answered
// inside its loop, the input method fed as a back end feeds it, and the
// dialog's timers.

#include "discwright/app/tests/MainDialogCanvasFixture.h"

#include "platform/kernel/Modules.h"

namespace {

using namespace canvastest;

// A click and then a drag on the same item go through the real mouse path. The lists of listeners
// and undo actions are compared whole, so an extra notice or a second snapshot fails the test as
// surely as a missing one.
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
    // While the button is held the capture belongs to the dialog, although the focus was given to
    // the canvas control, so it is the dialog that must let go of it on release.
    EXPECT_EQ(GetCapture(), m_dialog->GetSafeHwnd());
    EXPECT_TRUE(m_dialog->m_bDragging);
    // Each step is counted from the centre saved in before, not from where the item has got to, so
    // the pointer ends exactly 40 to the right whatever the item has done meanwhile.
    for (LONG x = 10; x <= 40; x += 10)
        MoveTo(OnScreen(POINT { user::Centre(before).x + x, user::Centre(before).y }));
    Press(MOUSEEVENTF_LEFTUP);
    Pump();
    EXPECT_FALSE(m_dialog->m_bDragging);
    EXPECT_EQ(GetCapture(), nullptr);
    const RECT after = RectOf(m_picture);
    // The travel is only bounded from below, more than 20 of the 40 pixels, while the top and the
    // width must match exactly: a sideways pull may neither drift nor resize the item.
    EXPECT_GT(after.left, before.left + 20);
    EXPECT_EQ(after.top, before.top);
    EXPECT_EQ(after.right - after.left, before.right - before.left);
    // Four mouse moves leave a single UNDO_ITEM_MOVED, because the move is recorded once for the
    // whole drag.
    EXPECT_EQ(Actions(), (std::vector<int> { UNDO_ITEM_EDITED, UNDO_ITEM_MOVED }));
}

TEST_F(MainDialogCanvas, ARightClickDuringADragPutsTheItemsBackAndShowsNoMenu)
{
    Select({ m_picture });
    const RECT before = RectOf(m_picture);
    MoveTo(CentreOf(m_picture));
    Press(MOUSEEVENTF_LEFTDOWN);
    MoveTo(OnScreen(POINT { user::Centre(before).x + 50, user::Centre(before).y + 30 }));
    // Proves that the drag really moved the item. Without this, the checks that it came back would
    // also pass if it had never left.
    ASSERT_NE(RectOf(m_picture).left, before.left);
    // The left button is still down here. The press alone must restore the item and end the drag,
    // before either button is released.
    Press(MOUSEEVENTF_RIGHTDOWN);
    EXPECT_EQ(RectOf(m_picture).left, before.left);
    EXPECT_EQ(RectOf(m_picture).top, before.top);
    EXPECT_FALSE(Canvas().m_bDragActive);
    // Both releases still arrive after the cancelled drag. The right one must not open the menu
    // and the left one must not record a move.
    Press(MOUSEEVENTF_RIGHTUP);
    Press(MOUSEEVENTF_LEFTUP);
    Pump();
    EXPECT_TRUE(CHeadlessPopupMenus::Take().empty());
    EXPECT_EQ(RectOf(m_picture).left, before.left);
    // Other actions may be in the list, so only a move is ruled out.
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
    // Opening an item is told to two listeners only, while a change of selection reaches four.
    EXPECT_EQ(Heard(DVDMENU_CHANGE_OPEN_ITEM, m_picture), (std::vector<std::string> { "style", "command" }));
}

// Each row sets up a selection, posts the menu message and compares the entries' states. Setting
// needs exactly one item, Placement two and a reference, Remove Item at least one free item, and
// the Add entries an empty selection. The item dialog being up grays all of them.
TEST_F(MainDialogCanvas, TheItemMenuGraysWhatCannotBeDone)
{
    struct Case {
        const char* name;
        std::vector<int> selected;
        WPARAM fromEditPage;
        // Handed to the Edit page as it is, without the mapping used for the selection; -1 means
        // no row.
        int focusedRow;
        bool dialogShown;
        bool setting, placement, remove, add;
    };
    // The two Edit page rows differ only in the focused row: with -1 there is nothing to line up
    // on and Placement is gray, with 1 it is enabled. The same selection with fromEditPage 0 needs
    // no row.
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
        // Posted, so the menu opens inside Pump and its record is there to be taken afterwards.
        m_dialog->PostMessage(WM_DVDMENU_ITEMMENU, c.fromEditPage, 0);
        Pump();
        // Hidden again before the checks, since a failed ASSERT leaves the function at once.
        if (c.dialogShown)
            ItemDialog().ShowWindow(SW_HIDE);
        // The count of one in each round relies on Take leaving no records behind for the next.
        const std::vector<CPopupMenuRecord> menus = CHeadlessPopupMenus::Take();
        ASSERT_EQ(menus.size(), 1u);
        const std::vector<CPopupMenuItemRecord>& entries = menus[0].items;
        ASSERT_EQ(entries.size(), 8u);
        EXPECT_EQ(Enabled(entries, u"&Setting"), c.setting);
        // Placement is found by its position, not its text, so a change in the order of the menu
        // must be followed here and in the other tests that read entry 2.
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

TEST_F(MainDialogCanvas, TheJapaneseMenuAlsoCentresTheSelection)
{
    // The language belongs to the thread and would outlast the test. It is set back right after
    // the menu has run and before the first ASSERT, which could otherwise return with Japanese
    // still on.
    SetThreadUILanguage(LANG_JAPANESE_JP);
    Select({ m_label, m_picture });
    // With 1 as the message's first parameter the Edit page's focused row is the reference, here
    // the picture, so the label is the one that moves.
    EditPage().focused = m_picture;
    // Queued before the message is posted, because the menu is answered within its own loop during
    // Pump.
    CHeadlessPopupMenus::QueueChoice(ID_ITEM_PLACE_VCENTRE);
    m_dialog->PostMessage(WM_DVDMENU_ITEMMENU, 1, 0);
    Pump();
    SetThreadUILanguage(LANG_ENGLISH_US);
    const std::vector<CPopupMenuRecord> menus = CHeadlessPopupMenus::Take();
    ASSERT_EQ(menus.size(), 1u);
    ASSERT_EQ(menus[0].items.size(), 8u);
    std::vector<UINT> placement;
    for (const CPopupMenuItemRecord& entry : menus[0].items[2].items)
        placement.push_back(entry.id);
    EXPECT_EQ(placement, (std::vector<UINT> { ID_ITEM_PLACE_TOP, ID_ITEM_PLACE_BOTTOM, ID_ITEM_PLACE_LEFT,
                             ID_ITEM_PLACE_RIGHT, ID_ITEM_PLACE_HCENTRE, ID_ITEM_PLACE_VCENTRE }));
    // The label (40 high) centred on the picture's rows 100 to 180.
    EXPECT_EQ(menus[0].chosen, ID_ITEM_PLACE_VCENTRE);
    Pump();
    // The middle of rows 100 to 180 is 140; half of the label's 40 rows on either side gives 120
    // to 160.
    EXPECT_EQ(RectOf(m_label).top, 120);
    EXPECT_EQ(RectOf(m_label).bottom, 160);
    EXPECT_EQ(RectOf(m_picture).top, 100);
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
    // Only this one bit is compared, which leaves the menu's other flags free.
    EXPECT_EQ(menus[0].flags & TPM_RIGHTBUTTON, static_cast<UINT>(TPM_RIGHTBUTTON));
    EXPECT_EQ(menus[0].chosen, ID_ITEM_REMOVE);
    ASSERT_EQ(Doc().GetItemCount(), count - 1);
    EXPECT_EQ(Doc().GetItem(m_button)->GetRole(), MENU_ROLE_BUTTON);
    // Removal closes the gap in the item list, so the index kept in m_label now finds the picture.
    // From here on the test uses only m_button.
    EXPECT_EQ(Doc().GetItem(m_label)->GetKind(), MENU_ITEM_PICTURE); // the picture moved up
    EXPECT_EQ(Doc().CountSelectedItems(), 0);
    // The index -1 reports that nothing is selected any more, and all four listeners hear it.
    EXPECT_EQ(Heard(DVDMENU_CHANGE_SELECTION, -1).size(), 4u);
    EXPECT_EQ(Actions().back(), UNDO_ITEMS_REMOVED);
    const size_t recorded = Actions().size();

    // Nothing free selected: nothing removed, nothing recorded.
    Select({ m_button });
    // Sent straight to the dialog, past the grayed menu entry, so the command itself has to refuse
    // a selection of title buttons.
    m_dialog->SendMessage(WM_COMMAND, ID_ITEM_REMOVE);
    EXPECT_EQ(Doc().GetItemCount(), count - 1);
    EXPECT_EQ(Actions().size(), recorded);
}

// The reference is looked for in order: the hot item first, then the Edit page's focused row, and
// without either the command does nothing.
TEST_F(MainDialogCanvas, PlacementLinesTheSelectionUpOnTheReferenceItem)
{
    // The reference is the hot item; it is selected too and stays put.
    Select({ m_label, m_picture, m_button });
    // The flag is added to those already set; writing MENU_ITEM_HOT alone would wipe the item's
    // others, its selection among them if that is kept there.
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
    // Two items were lined up, yet one UNDO_MENU_CHANGED covers the whole command.
    EXPECT_EQ(Actions(), (std::vector<int> { UNDO_MENU_CHANGED }));
    EXPECT_EQ(Heard(DVDMENU_CHANGE_UNDO_HISTORY, 0), (std::vector<std::string> { "style", "edit" }));

    // Centred on the Edit page's row when no item is hot; nothing moves,
    // nothing is recorded, when it is already there.
    Doc().ClearItemFlags(MENU_ITEM_HOT, -1);
    EditPage().focused = m_button;
    const RECT button = RectOf(m_button);
    m_dialog->SendMessage(WM_COMMAND, ID_ITEM_PLACE_HCENTRE);
    const RECT centred = RectOf(m_label);
    // The sum of the button's edges is twice its centre. For a button from 100 to 200 and a label
    // 60 wide, (300 - 60) / 2 gives 120, so the label spans 120 to 180 about the centre 150.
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
    // Item 0 spans the page, so its rectangle gives the width and height the new item's place is
    // worked out from.
    const RECT background = RectOf(0);
    const LONG w = background.right - background.left;
    const LONG h = background.bottom - background.top;
    struct Case {
        UINT command;
        int kind;
    };
    for (const Case c : { Case { ID_ITEM_ADD_LABEL, MENU_ITEM_TEXT }, Case { ID_ITEM_ADD_PICTURE, MENU_ITEM_PICTURE } }) {
        SCOPED_TRACE(c.command);
        // Emptied in each round, so that the listener counts below belong to this add alone.
        m_heard.clear();
        Select({});
        const int index = Doc().GetItemCount();
        m_dialog->SendMessage(WM_COMMAND, c.command);
        ASSERT_EQ(Doc().GetItemCount(), index + 1);
        const RECT r = RectOf(index);
        // The new item is a quarter of the page wide and half of it high, in the middle. On a page
        // of 720 by 480 that is 270 to 450 across and 120 to 360 down. The divisions come last, as
        // in 720 * 3 / 8, to lose nothing to rounding early.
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
        // The dialog has to be closed before the next round, because an add is refused while it is
        // up.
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
    // All four pages must have been reached, or the round of Ctrl+Tab below would not find each
    // page button enabled.
    ASSERT_EQ(m_dialog->m_nFurthestPage, DVDMENU_PAGE_WRITE);
    std::vector<int> visited;
    for (int i = 0; i < 4; ++i) {
        Chord({ VK_CONTROL }, VK_TAB);
        Pump();
        visited.push_back(m_dialog->m_nPage);
    }
    // Starting on Movie, the fourth step passes the end of the row and comes back to Movie.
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
        // With the hook off the chord changes nothing. That is why the page message is then sent
        // directly, to reach the search itself.
        Chord({ VK_CONTROL }, VK_TAB);
        Pump();
        EXPECT_EQ(m_dialog->m_nPage, DVDMENU_PAGE_EDIT);
        m_dialog->SendMessage(WM_DVDMENU_NEXTPAGE, static_cast<WPARAM>(direction));
        Pump();
        EXPECT_EQ(m_dialog->m_nPage, expected) << direction;
        // Changing the page closes the item dialog and turns the hook on again.
        EXPECT_FALSE(ItemDialog().IsWindowVisible());
        EXPECT_TRUE(g_bHookEnabled);
    }
}

TEST_F(MainDialogCanvas, CtrlZAndCtrlYUndoFromAnyPageButNotUnderAModalDialog)
{
    Select({ m_picture });
    const RECT before = RectOf(m_picture);
    // Makes the label the reference for the placement, so that the selected picture is what moves.
    Doc().GetItem(m_label)->SetFlags(Doc().GetItem(m_label)->GetFlags() | MENU_ITEM_HOT);
    m_dialog->SendMessage(WM_COMMAND, ID_ITEM_PLACE_BOTTOM);
    // Position 0 is the state before the placement and 1 the state after it; the keys below step
    // between the two.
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
    // The keys, then a few ticks of the dialog's loop for them to pass.
    std::vector<CModalAnswers::Step> steps { [&](HWND) { Chord({ VK_CONTROL }, 'Z'); sent = true; } };
    steps.insert(steps.end(), 20, [](HWND) { });
    steps.push_back([](HWND w) { PostMessageW(w, WM_COMMAND, IDCANCEL, 0); });
    // The steps answer any window but the main dialog, which leaves the modal one.
    const CModalAnswers answers([&](HWND w) { return w != m_dialog->GetSafeHwnd(); }, steps);
    modal.DoModal();
    // If the keys had never been sent, the history would stand at 1 as well and the last check
    // would prove nothing.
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
    // Cancel takes the new item out again, so the picture added next gets the same index, count.
    ItemDialog().SendMessage(WM_COMMAND, IDCANCEL);
    Pump();
    EXPECT_EQ(Doc().GetItemCount(), count);
    // The item dialog has been up in between, so the focus is put back on the canvas before the
    // next chord.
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
        // In place before the chord, since the file dialog runs its own loop inside Pump and would
        // otherwise wait there for an answer.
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
    // The text edit is started by setting the canvas's field directly, with no mouse; the next
    // line checks that the document sees the same item.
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
    // One attribute for each of the two characters of the composition.
    const BYTE attributes[] = { ATTR_INPUT, ATTR_INPUT };
    ASSERT_TRUE(CInputMethodFeed::SetComposition(context, u"かん", attributes));
    Pump();
    EXPECT_EQ(label.GetCompositionLength(), 2);
    EXPECT_EQ(label.GetText(), CString(u"ab"));
    ASSERT_TRUE(CInputMethodFeed::SetResult(context, u"漢"));
    Pump();
    // The result is added after the typed text and takes the composition's place, so the two
    // uncommitted characters leave nothing behind.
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
    // With no item being edited any more, the letter must not reach the label.
    user::Key('C');
    Pump();
    EXPECT_EQ(label.GetText(), CString(u"ab"));
}

TEST_F(MainDialogCanvas, TheTimersRecreateTheCanvasEndTheSyncAndFollowTheWritePage)
{
    // A canvas that cannot draw is made again half a second later.
    TakeDeviceCreationAttempts();
    // The device is released and its creation made to fail, so the resize cannot repair the canvas
    // by itself and has to leave that to the timer.
    Canvas().m_renderer.ReleaseDevice();
    SetDeviceCreationFailure(E_FAIL);
    m_dialog->ResizeCanvas();
    // Creation works again before any message is pumped, and the attempts so far are then
    // discarded, so the next attempt seen must come from the timer.
    SetDeviceCreationFailure(S_OK);
    TakeDeviceCreationAttempts();
    // The 60000 is only an upper limit for a slow machine; the wait ends as soon as the condition
    // holds.
    EXPECT_TRUE(PumpUntil([] { return !TakeDeviceCreationAttempts().empty(); }, 60000));
    Pump();
    EXPECT_TRUE(Canvas().Redraw());

    // A resync holds the frame requests for 300 ms.
    CBlobStream snapshot(TRUE);
    // The model is given back its own snapshot, so the resync starts without changing what is in
    // it.
    Model().SaveToBlob(&snapshot, TRUE);
    m_dialog->ResyncModel(&snapshot);
    // Checked before pumping, while the timer has had no chance to clear the flag.
    EXPECT_TRUE(g_bHostSyncPending);
    EXPECT_TRUE(PumpUntil([] { return !g_bHostSyncPending; }, 60000));

    // Timer 0 keeps Burn as the Write page can start writing.
    m_dialog->m_nPage = DVDMENU_PAGE_WRITE;
    m_dialog->ShowPage(-1, TRUE);
    const BOOL can = m_dialog->GetWritePage()->CanStartWrite();
    // Burn is put in the wrong state on purpose; if it were already right, the wait would succeed
    // without the timer doing anything.
    m_dialog->m_burn.EnableWindow(!can);
    EXPECT_TRUE(PumpUntil([&] { return m_dialog->m_burn.IsWindowEnabled() == can; }, 60000));
}

} // namespace
