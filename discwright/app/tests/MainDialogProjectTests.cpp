// The main dialog's change broadcast, undo and redo, and its project file
// commands, on the real dialog, document and model: movies made by ffmpeg,
// a shipped style, page doubles that write down what reaches them, the
// file dialogs answered inside their loops, and the editor peer for the
// closing check's hand-over.

#include "discwright/app/CDiscwrightApp.h"
#include "discwright/app/CDlgDVDMenu.h"
#include "discwright/app/IDvdMenuCommandPage.h"
#include "discwright/common/HostRecords.h"
#include "discwright/common/KeyHookState.h"
#include "discwright/app/item/CDlgDVDMenuItem.h"
#include "discwright/engine/CPinoDocModel.h"
#include "discwright/engine/HostLink.h"
#include "discwright/menu/CDvdMenuItem.h"
#include "discwright/menu/CDvdMenuStyleManager.h"
#include "discwright/menu/CDvdMenuTitleInfo.h"
#include "discwright/menu/tests/MenuModelFixture.h"
#include "peers/kavel/EditorPeer.h"
#include "platform/shell/DragDrop.h"
#include "platform/shell/ShellFolders.h"
#include "platform/ui/AppProfile.h"
#include "platform/ui/CFileDialog.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/MessageBus.h"
#include "platform/ui/Windows.h"
#include "platform/ui/tests/ModalAnswers.h"
#include "platform/ui/tests/UserInput.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

// Buffers of exactly this many bytes cannot be had while it is not 0: the
// snapshot buffers of the stream are the program's only such allocations.
std::atomic<std::size_t> g_failBuffersOf { 0 };

// Replaces the nothrow array form for the whole test program, so a test can make one chosen buffer
// size run out. Other requests go on to the ordinary operator new[], so the memory can be released
// by the ordinary array delete.
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept
{
    // The check for 0 matters while the switch is off: a request for 0 bytes would otherwise equal
    // the switch's 0 and be refused.
    if (bytes != 0 && bytes == g_failBuffersOf.load())
        return nullptr;
    // The ordinary form reports failure by throwing. This function is noexcept, so an exception
    // that left it would end the process; the catch turns it into the null that nothrow callers
    // test for.
    try {
        return ::operator new[](bytes);
    } catch (...) {
        return nullptr;
    }
}

namespace {

// One call of a page double's OnNotifyChange. The param is kept as the raw number: for host data
// it is a pointer, which the tests compare but do not follow.
struct CHeard {
    std::string page;
    int code;
    LPARAM param;
    bool operator==(const CHeard&) const = default;
};

// The running test's list, reached through a global because the dialog calls the doubles with
// nothing but a code and a param. It is null outside SetUp and TearDown, and the doubles then
// write nothing down.
std::vector<CHeard>* g_heard = nullptr;

// A page of the main dialog that writes down each change it hears.
class CPageDouble : public CVekGuiDialog, public IDvdMenuChangeTarget, public IDvdMenuCommandPage {
public:
    // The template id only satisfies the base class. The fixture does not call Create on a double,
    // so the tests use it as a receiver of calls and not as a window.
    explicit CPageDouble(std::string name)
        : CVekGuiDialog(IDD_DVD_MENU)
        , m_name(std::move(name))
    {
    }
    // Records are appended as the calls come in, so the order of the list is the order in which
    // the broadcast reached the pages.
    void OnNotifyChange(int code, LPARAM param) override
    {
        if (g_heard != nullptr)
            g_heard->push_back(CHeard { m_name, code, param });
    }
    void StoreChoices() override { ++stored; }

    // Counts the calls instead of storing anything; the Save As test expects exactly one on the
    // command page for a completed save.
    int stored { 0 };

private:
    std::string m_name;
};

std::string Narrow(const CString& text)
{
    std::string out;
    text.ToUtf8(out);
    return out;
}

// Tells a file dialog from other windows by its file name control. CModalAnswers takes this as its
// test for which window the steps are meant for.
bool IsFileDialog(HWND window) { return GetDlgItem(window, kFileDialogName) != nullptr; }
// The step keeps the pointer, not a copy of the text, and runs later inside the dialog's loop. The
// string must outlive the answers, which is why callers hold a converted path in a local named
// typed outside the block.
CModalAnswers::Step Type(LPCWSTR name)
{
    return [name](HWND d) { SetWindowTextW(GetDlgItem(d, kFileDialogName), name); };
}
// Clicks by a sent message, so the button's handler has run by the time the step returns. With
// IDOK or IDCANCEL it is the last step of a list, as the click ends the dialog.
CModalAnswers::Step Press(int id)
{
    return [id](HWND d) { SendMessageW(GetDlgItem(d, id), BM_CLICK, 0, 0); };
}

// Puts a real CDlgDVDMenu on a model with a known style and layout and swaps its four pages for
// doubles that share one list. A test acts on the dialog, by a call or by a sent message, then
// reads the list, the model, the undo history and the recorded message boxes.
class MainDialogProject : public CMenuModelFixture {
protected:
    void SetUp() override
    {
        CMenuModelFixture::SetUp();
        s_environment->UseOwnProfile();
        CAppProfile::Current().SetRegistryKey(u"ORVANE");
        ASSERT_TRUE(RegisterControlClasses());
        // The style manager is global and outlives a test, so the folder is scanned only while no
        // groups are loaded; later tests use the groups already there.
        if (g_DvdMenuStyleManager.m_groups.empty())
            g_DvdMenuStyleManager.ScanStyleFolder(u"" SHIPPED_STYLE_FOLDER);
        g_heard = &m_heard;
        // The dialog is created first and the doubles are put in afterwards, so they replace
        // whatever pages the members held by then. Assigning to the smart pointers frees those
        // earlier pages.
        m_dialog = std::make_unique<CDlgDVDMenu>();
        ASSERT_TRUE(m_dialog->Create(IDD_DVD_MENU, nullptr));
        ASSERT_FALSE(m_dialog->CanvasFailed());
        for (auto [member, name] : { std::pair { &m_dialog->m_pStylePage, "style" }, { &m_dialog->m_pFilePage, "movie" },
                 { &m_dialog->m_pEditPage, "edit" }, { &m_dialog->m_pCommandPage, "command" } })
            *member = std::make_unique<CPageDouble>(name);
        Doc().GetModel().SetStyle(Style(u"Ocean_Grid.style"), FALSE);
        // Two by three gives six buttons on a menu page. The menu page test counts on it: 8 titles
        // fill one page with 6 and put 2 on a second.
        ASSERT_TRUE(Doc().GetModel().SetButtonLayout(2, 3));
        // The order matters: pumping first lets messages posted during the setup run, and what
        // they cause is then thrown away with the boxes and the heard list. A test therefore
        // starts with both empty.
        Pump();
        CHeadlessMessageBoxes::Take();
        m_heard.clear();
    }
    void TearDown() override
    {
        // A global, cleared here as well because a test that stops at a failed assertion would
        // otherwise leave the next one with a dialog that refuses to work.
        g_bBurning = FALSE;
        // The dialog goes first, and g_heard is cleared only after the pump, so a change announced
        // while it closes still lands in a living list.
        m_dialog.reset();
        Pump();
        g_heard = nullptr;
    }

    static void Pump() { user::PumpAsProgram(); }
    CDvdMenuDocument& Doc() { return m_dialog->m_Doc; }
    CDvdMenuModel& Model() { return Doc().GetModel(); }
    CUndoHistory& History() { return Doc().GetUndoHistory(); }
    // A name other than style, movie or edit gives the command page. The page must still be in
    // place: after a test has reset a member, asking for that page here would follow a null
    // pointer.
    CPageDouble& Page(const std::string& name)
    {
        CVekGuiDialog* page = name == "style" ? m_dialog->m_pStylePage.get()
            : name == "movie"                 ? m_dialog->m_pFilePage.get()
            : name == "edit"                  ? m_dialog->m_pEditPage.get()
                                              : m_dialog->m_pCommandPage.get();
        return *static_cast<CPageDouble*>(page);
    }
    // The pages that heard `code`, in order.
    std::vector<std::string> Heard(int code) const
    {
        // Keeps repeats: a page that heard the code twice is listed twice, so comparing the list
        // also checks that each page was told once.
        std::vector<std::string> pages;
        for (const CHeard& h : m_heard)
            if (h.code == code)
                pages.push_back(h.page);
        return pages;
    }
    // Whether `message` waits in the dialog's queue; the queue is emptied.
    bool Posted(UINT message)
    {
        // The message is only looked at, with PM_NOREMOVE, and the pump then delivers it. On
        // return its handler has run, so a test may check the effects next, and a second call
        // finds only messages posted since.
        MSG msg;
        const bool found = PeekMessageW(&msg, m_dialog->GetSafeHwnd(), message, message, PM_NOREMOVE) != FALSE;
        Pump();
        return found;
    }
    void AddMovies(int count) { AddTitles(Model(), count); }
    std::vector<BYTE> ModelBytes() const
    {
        // Saves the model as a snapshot and copies the bytes out, as the stream and its buffer end
        // with this function. Equal bytes are the tests' measure of an unchanged model, and they
        // are compared directly with the dialog's own snapshots.
        CBlobStream snapshot(TRUE);
        m_dialog->m_Doc.GetModel().SaveToBlob(&snapshot, TRUE);
        return std::vector<BYTE>(snapshot.GetData(), snapshot.GetData() + snapshot.GetSize());
    }
    static std::vector<BYTE> Bytes(const CBlobStream* snapshot)
    {
        return std::vector<BYTE>(snapshot->GetData(), snapshot->GetData() + snapshot->GetSize());
    }
    void Drop(const std::vector<std::filesystem::path>& files)
    {
        std::vector<std::u16string> paths;
        for (const auto& file : files)
            paths.push_back(WidePath(file).GetString());
        // The drop is sent, not posted, so its handler has finished before the pump runs what it
        // posted. The handle is not released here: by the WM_DROPFILES convention that is the
        // receiver's part.
        SendMessageW(m_dialog->GetSafeHwnd(), WM_DROPFILES,
            reinterpret_cast<WPARAM>(MakeFileDrop(paths, POINT { 10, 10 }, TRUE)), 0);
        Pump();
    }
    std::filesystem::path Folder() const { return s_environment->Folder(); }
    // A project of `titles` titles saved through the model.
    std::filesystem::path SavedProject(const std::string& name, int titles)
    {
        // Uses a document and model of its own, so writing the file leaves the dialog's model and
        // the heard list as they were. The burn test relies on this when it saves a project in the
        // middle of its checks.
        CDocumentDouble document;
        CDvdMenuModel model(&document);
        Build(model, titles);
        const std::filesystem::path path = Folder() / name;
        model.SaveProject(WidePath(path));
        return path;
    }

    // Declared before the dialog, so it is destroyed after it: the pages write into this list and
    // must not outlive it.
    std::vector<CHeard> m_heard;
    std::unique_ptr<CDlgDVDMenu> m_dialog;
};

// Sends each code with no sender and compares the pages that heard it, in order. The table fixes
// both the order (style, movie, edit, command) and which pages a code leaves out.
TEST_F(MainDialogProject, TheBroadcastReachesThePagesInOrderWithTheirFilters)
{
    struct Case {
        int code;
        std::vector<std::string> pages;
    };
    const Case cases[] = {
        { DVDMENU_CHANGE_SELECTION, { "style", "movie", "edit", "command" } },
        { DVDMENU_CHANGE_UNUSED_8, { "style", "movie" } },
        { DVDMENU_CHANGE_UNDO_HISTORY, { "style", "movie", "edit" } },
        { DVDMENU_CHANGE_SOURCES_ADDED, { "style", "movie" } },
        { DVDMENU_CHANGE_CHAPTER_LABELS, { "style", "movie" } },
        { 33, { "movie" } },
        { DVDMENU_CHANGE_ITEM_REMOVED, { "movie", "edit" } },
        { DVDMENU_CHANGE_KEYS_MOVED, { "style", "movie", "edit", "command" } },
    };
    for (const Case& c : cases) {
        m_heard.clear();
        m_dialog->NotifyChange(c.code, 5, static_cast<CWnd*>(nullptr));
        EXPECT_EQ(Heard(c.code), c.pages) << "code " << c.code;
        // Goes through the whole list and not only the records of this code, so a further change
        // broadcast with a param other than 5 would fail here too.
        for (const CHeard& h : m_heard)
            EXPECT_EQ(h.param, 5);
    }
    // The sender hears nothing of its own change; a missing page is skipped.
    m_heard.clear();
    // The Movie page is given as the sender, and the other three still hear the change in their
    // usual order.
    m_dialog->NotifyChange(DVDMENU_CHANGE_SELECTION, 2, &Page("movie"));
    EXPECT_EQ(Heard(DVDMENU_CHANGE_SELECTION), (std::vector<std::string> { "style", "edit", "command" }));
    m_dialog->m_pEditPage.reset();
    m_heard.clear();
    m_dialog->NotifyChange(DVDMENU_CHANGE_SELECTION, 2, static_cast<CWnd*>(nullptr));
    EXPECT_EQ(Heard(DVDMENU_CHANGE_SELECTION), (std::vector<std::string> { "style", "movie", "command" }));
}

TEST_F(MainDialogProject, TheDialogsOwnReactionsShowInItsState)
{
    // One title is enough for both halves: removing it leaves none, which turns Burn off and
    // brings the page back, and adding one again turns Burn on.
    AddMovies(1);
    // A title removed: back to the Movie page, the Burn button by the titles.
    m_dialog->m_nPage = m_dialog->m_nFurthestPage = DVDMENU_PAGE_WRITE;
    // Removing the title from the model does not stand in for the notice. The dialog is told
    // separately, and its reaction depends on the model already being without the title.
    Model().RemoveTitle(0);
    m_dialog->NotifyChange(DVDMENU_CHANGE_TITLE_REMOVED, 0, static_cast<CWnd*>(nullptr));
    EXPECT_EQ(m_dialog->m_nPage, DVDMENU_PAGE_MOVIE);
    // Both page numbers were set to the Write page above, so this shows that the furthest page is
    // drawn back too and not only the current one.
    EXPECT_EQ(m_dialog->m_nFurthestPage, DVDMENU_PAGE_MOVIE);
    EXPECT_FALSE(m_dialog->m_burn.IsWindowEnabled());
    EXPECT_TRUE(Posted(WM_DVDMENU_REFRESH));

    // A title added: the Burn button follows, every page is reachable.
    AddMovies(1);
    m_dialog->NotifyChange(DVDMENU_CHANGE_TITLE_ADDED, 0, static_cast<CWnd*>(nullptr));
    EXPECT_TRUE(m_dialog->m_burn.IsWindowEnabled());
    EXPECT_EQ(m_dialog->m_nFurthestPage, DVDMENU_PAGE_WRITE);
    EXPECT_TRUE(Posted(WM_DVDMENU_REFRESH));

    // The item dialog shown: the page buttons wait for it.
    m_dialog->NotifyChange(DVDMENU_CHANGE_ITEM_DIALOG_SHOWN, 1, static_cast<CWnd*>(nullptr));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(*m_dialog, IDC_DVDMENU_PAGE_STYLE)));
    m_dialog->NotifyChange(DVDMENU_CHANGE_ITEM_DIALOG_SHOWN, 0, static_cast<CWnd*>(nullptr));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(*m_dialog, IDC_DVDMENU_PAGE_STYLE)));

    // A restored model is laid out again, later.
    m_dialog->NotifyChange(DVDMENU_CHANGE_MODEL_RESTORED, 0, static_cast<CWnd*>(nullptr));
    EXPECT_TRUE(Posted(WM_DVDMENU_RELAYOUT));
}

// The param of this change is a step from the current menu page. 0 only asks for a redraw and
// keeps page and selection; 1 goes from page 0 to 1, and -1 goes back to 0.
TEST_F(MainDialogProject, AMenuPageChangeMovesOnlyForAStep)
{
    AddMovies(8); // two title-menu pages of six buttons
    m_dialog->m_nPage = DVDMENU_PAGE_EDIT;
    Doc().MovePage(0, FALSE, TRUE, FALSE);
    ASSERT_EQ(Doc().GetPageCount(), 2);
    // An item is selected first so that the step has something to drop; otherwise the check for -1
    // below could hold without the dialog doing anything.
    Doc().SelectItem(0, TRUE);
    m_heard.clear();
    m_dialog->NotifyChange(DVDMENU_CHANGE_MENU_PAGE, 0, static_cast<CWnd*>(nullptr));
    EXPECT_EQ(Doc().GetCurrentPageIndex(), 0);
    EXPECT_EQ(Heard(DVDMENU_CHANGE_SELECTION), std::vector<std::string> {});
    EXPECT_TRUE(Posted(WM_DVDMENU_REFRESH));

    m_dialog->NotifyChange(DVDMENU_CHANGE_MENU_PAGE, 1, static_cast<CWnd*>(nullptr));
    EXPECT_EQ(Doc().GetCurrentPageIndex(), 1);
    EXPECT_EQ(Doc().GetLastSelectedItem(), -1);
    // The pages hear that no item is chosen any more.
    bool toldNone = false;
    // Several pages may hear it and other selection changes may come with it, so one record with
    // param -1 is enough.
    for (const CHeard& h : m_heard)
        toldNone |= h.code == DVDMENU_CHANGE_SELECTION && h.param == -1;
    EXPECT_TRUE(toldNone);
    EXPECT_TRUE(Posted(WM_DVDMENU_REFRESH));
    m_dialog->NotifyChange(DVDMENU_CHANGE_MENU_PAGE, -1, static_cast<CWnd*>(nullptr));
    EXPECT_EQ(Doc().GetCurrentPageIndex(), 0);
}

// Follows a history of two snapshots: index 0 with one title, index 1 with two. Undo must give
// back the first bytes exactly and redo the second, and at either end the command must do nothing.
TEST_F(MainDialogProject, UndoAndRedoRestoreTheModelsSnapshots)
{
    AddMovies(1);
    m_dialog->ResetUndoHistory();
    const std::vector<BYTE> first = ModelBytes();
    AddMovies(1);
    m_heard.clear();
    // The action travels in wParam and is stored with the snapshot; a result of 0 means no
    // failure. The reset left one entry, so this one becomes index 1 of 2.
    EXPECT_EQ(SendMessageW(*m_dialog, WM_DVDMENU_SNAPSHOT, UNDO_TITLES_CHANGED, 0), 0);
    EXPECT_EQ(Heard(DVDMENU_CHANGE_UNDO_HISTORY), (std::vector<std::string> { "style", "edit" }));
    const std::vector<BYTE> second = ModelBytes();
    ASSERT_EQ(History().GetCount(), 2);
    EXPECT_EQ(History().GetAction(1), UNDO_TITLES_CHANGED);

    // The same model again: nothing recorded, still announced.
    m_heard.clear();
    // The action differs but the model does not, so it is the model's content that decides whether
    // an entry is added. The two announcements are those of the Style and Edit pages.
    SendMessageW(*m_dialog, WM_DVDMENU_SNAPSHOT, UNDO_MENU_CHANGED, 0);
    EXPECT_EQ(History().GetCount(), 2);
    EXPECT_EQ(Heard(DVDMENU_CHANGE_UNDO_HISTORY).size(), 2u);

    m_heard.clear();
    SendMessageW(*m_dialog, WM_DVDMENU_UNDO, 0, 0);
    EXPECT_EQ(Model().GetTitleCount(), 1);
    // Byte equality says more than the title count: everything the snapshot saves has come back.
    EXPECT_EQ(ModelBytes(), first);
    EXPECT_EQ(Heard(DVDMENU_CHANGE_MODEL_RESTORED), (std::vector<std::string> { "style", "movie", "edit", "command" }));
    EXPECT_TRUE(Posted(WM_DVDMENU_RELAYOUT)); // and it ran: change 25 to the Style page
    // This needs the Posted call above, whose pump delivered the relayout message; before it the
    // Style page would not have heard the change.
    EXPECT_EQ(Heard(DVDMENU_CHANGE_RELAYOUT), (std::vector<std::string> { "style" }));

    // At the first snapshot undo does nothing; redo comes back.
    m_heard.clear();
    SendMessageW(*m_dialog, WM_DVDMENU_UNDO, 0, 0);
    EXPECT_TRUE(m_heard.empty());
    SendMessageW(*m_dialog, WM_DVDMENU_REDO, 0, 0);
    EXPECT_EQ(Model().GetTitleCount(), 2);
    EXPECT_EQ(ModelBytes(), second);
    m_heard.clear();
    // The history is at its last entry, index 1 of 2, so a second redo has nowhere to go: no page
    // hears anything and the position stays.
    SendMessageW(*m_dialog, WM_DVDMENU_REDO, 0, 0);
    EXPECT_TRUE(m_heard.empty());
    EXPECT_EQ(History().GetCurrent(), 1);
}

// While the item dialog is up, the two canvas actions add no entry but an item edit does. Once it
// is hidden, a move is recorded again, so the count goes 1, 1, 2, 3.
TEST_F(MainDialogProject, ACanvasMoveWhileTheItemDialogShowsRecordsNothing)
{
    AddMovies(1);
    m_dialog->ResetUndoHistory();
    // The model is made to differ from the last snapshot. An unchanged model is not recorded in
    // any case, and the count would then stay at 1 for the wrong reason.
    Model().m_nFirstPlay = 1;
    ASSERT_NE(m_dialog->GetItemDialog(), nullptr);
    m_dialog->GetItemDialog()->ShowWindow(SW_SHOW);
    for (WPARAM action : { UNDO_ITEM_MOVED, UNDO_ITEM_RESIZED })
        SendMessageW(*m_dialog, WM_DVDMENU_SNAPSHOT, action, 0);
    EXPECT_EQ(History().GetCount(), 1);
    SendMessageW(*m_dialog, WM_DVDMENU_SNAPSHOT, UNDO_ITEM_EDITED, 0);
    EXPECT_EQ(History().GetCount(), 2);
    m_dialog->GetItemDialog()->ShowWindow(SW_HIDE);
    // Set back so that the model differs from the entry just recorded with 1; without this the
    // move would be skipped as a repeat.
    Model().m_nFirstPlay = 0;
    SendMessageW(*m_dialog, WM_DVDMENU_SNAPSHOT, UNDO_ITEM_MOVED, 0);
    EXPECT_EQ(History().GetCount(), 3);
}

TEST_F(MainDialogProject, ASnapshotWithoutMemoryIsNotRecorded)
{
    AddMovies(1);
    m_dialog->ResetUndoHistory();
    Model().m_nFirstPlay = 1;
    // The size is taken from the model as it is now, after the change, because the snapshot asks
    // for a buffer of that many bytes. It is worked out before the switch is set, so this save
    // itself is not refused.
    g_failBuffersOf = ModelBytes().size();
    m_heard.clear();
    const LRESULT result = SendMessageW(*m_dialog, WM_DVDMENU_SNAPSHOT, UNDO_MENU_CHANGED, 0);
    // Switched off before the checks, so that a failing check or a later save does not run with
    // the refusal still on.
    g_failBuffersOf = 0;
    // The result is cut back to 32 bits before comparing, as E_OUTOFMEMORY is a negative HRESULT
    // and LRESULT may be wider.
    EXPECT_EQ(static_cast<HRESULT>(result), E_OUTOFMEMORY);
    EXPECT_EQ(History().GetCount(), 1);
    EXPECT_TRUE(m_heard.empty());
    // The failed attempt left the history as it was, so the same change still counts as new and is
    // recorded once memory is there.
    EXPECT_EQ(SendMessageW(*m_dialog, WM_DVDMENU_SNAPSHOT, UNDO_MENU_CHANGED, 0), 0);
    EXPECT_EQ(History().GetCount(), 2);
}

// A project that arrives with its menu off gets one entry when the menu is first switched on. The
// history goes from 1 to 2 and stays at 2 through a further off and on.
TEST_F(MainDialogProject, SwitchingOnAMenuLoadedOffAddsOneSnapshot)
{
    AddMovies(2);
    Model().m_bEnableMenu = FALSE;
    // This notice starts the history again from the model as it stands, with the menu off, which
    // is what makes the later switch count as the first.
    m_dialog->NotifyChange(DVDMENU_CHANGE_MODEL_REPLACED, 0, static_cast<CWnd*>(nullptr));
    ASSERT_EQ(History().GetCount(), 1);
    EXPECT_EQ(m_dialog->m_nPage, DVDMENU_PAGE_STYLE);
    EXPECT_EQ(m_dialog->m_nFurthestPage, DVDMENU_PAGE_WRITE);
    Model().m_bEnableMenu = TRUE;
    m_dialog->NotifyChange(DVDMENU_CHANGE_MENU_SWITCHED, 0, static_cast<CWnd*>(nullptr));
    ASSERT_EQ(History().GetCount(), 2);
    EXPECT_EQ(History().GetAction(1), UNDO_MENU_CHANGED);
    // Once only.
    Model().m_bEnableMenu = FALSE;
    // The menu is off here and the model differs from the last entry, so the unchanged count shows
    // that this notice does not record by itself.
    m_dialog->NotifyChange(DVDMENU_CHANGE_MENU_SWITCHED, 0, static_cast<CWnd*>(nullptr));
    Model().m_bEnableMenu = TRUE;
    m_dialog->NotifyChange(DVDMENU_CHANGE_MENU_SWITCHED, 0, static_cast<CWnd*>(nullptr));
    EXPECT_EQ(History().GetCount(), 2);
}

TEST_F(MainDialogProject, ANewProjectEmptiesTheModelAndItsHistory)
{
    AddMovies(3);
    m_dialog->ResetUndoHistory();
    Model().m_nFirstPlay = 1;
    SendMessageW(*m_dialog, WM_DVDMENU_SNAPSHOT, UNDO_MENU_CHANGED, 0);
    m_dialog->NewProject();
    EXPECT_EQ(Model().GetTitleCount(), 0);
    EXPECT_EQ(History().GetCount(), 1);
    EXPECT_EQ(History().GetAction(0), UNDO_INITIAL);
    // The new history's first entry, the resume state and the model must all be the same bytes.
    // The closing check at the end depends on it: a difference would make it ask.
    EXPECT_EQ(Bytes(History().GetSnapshot(0)), ModelBytes());
    EXPECT_EQ(Bytes(&m_dialog->m_ResumeBlob), ModelBytes());
    EXPECT_EQ(m_dialog->m_nPage, DVDMENU_PAGE_MOVIE); // no title: the Movie page
    EXPECT_FALSE(m_dialog->m_burn.IsWindowEnabled());
    EXPECT_EQ(Heard(DVDMENU_CHANGE_MODEL_CLEARED), (std::vector<std::string> { "style", "movie", "command" }));
    // Nothing changed since: closing asks nothing.
    EXPECT_TRUE(m_dialog->QueryClose());
    EXPECT_TRUE(CHeadlessMessageBoxes::Take().empty());
}

// Two ways of opening nothing. A cancelled dialog leaves no trace at all; a damaged file also
// keeps the model, but it shows a box, tells the pages and restarts the history.
TEST_F(MainDialogProject, OpenCancelledOrOfADamagedProjectChangesNothingAndTheDamageIsReported)
{
    AddMovies(2);
    const std::vector<BYTE> before = ModelBytes();
    {
        // The answers are held in a block of their own so that they cover just this one dialog.
        // Done counts the steps played, and 1 proves that the dialog came up.
        const CModalAnswers answers(&IsFileDialog, { Press(IDCANCEL) });
        m_dialog->OnOpenProject();
        EXPECT_EQ(CModalAnswers::Done(), 1u);
    }
    EXPECT_EQ(ModelBytes(), before);
    EXPECT_TRUE(m_heard.empty());

    const std::filesystem::path damaged = Folder() / "damaged.qmp";
    // The stream is a temporary, closed at the end of the statement, so the text is in the file
    // before the project is opened.
    std::ofstream(damaged) << "[OTHER]\nA=1\n";
    m_heard.clear();
    // Cleared first, so that the 1 found below can only have been set by this open.
    m_dialog->m_bResumeDirty = 0;
    // TRUE does not mean that the project was loaded. The damage is reported by the message box,
    // and a caller that needs to know must look at the model.
    EXPECT_TRUE(m_dialog->OpenProject(WidePath(damaged)));
    const std::vector<CMessageBoxRecord> boxes = CHeadlessMessageBoxes::Take();
    ASSERT_EQ(boxes.size(), 1u);
    // The box names the file; the project that was open stays.
    EXPECT_EQ(boxes[0].text, u"\"" + WidePath(damaged) + u"\"\nThis is not DVD Menu Project File.");
    EXPECT_EQ(boxes[0].flags & MB_ICONMASK, static_cast<UINT>(MB_ICONERROR));
    EXPECT_EQ(Model().GetTitleCount(), 2);
    EXPECT_EQ(Heard(DVDMENU_CHANGE_PROJECT_OPENED), (std::vector<std::string> { "style", "movie", "command" }));
    EXPECT_EQ(m_dialog->m_bResumeDirty, 1);
    EXPECT_EQ(History().GetCount(), 1);
}

TEST_F(MainDialogProject, OpenThroughTheDialogLoadsTheProject)
{
    const std::filesystem::path project = SavedProject("trip.qmp", 3);
    // The last project's path decides the folder the dialog starts in. The first step reads that
    // folder, and the bare name typed next is resolved against it.
    CAppProfile::Current().WriteProfileString(u"Profiles", u"LastDvdProjectFile", WidePath(project));
    CString shownFolder;
    const auto look = [&](HWND d) { CWnd::FromHandle(GetDlgItem(d, kFileDialogFolder))->GetWindowText(shownFolder); };
    {
        // The steps run in this order inside the dialog's loop: read the folder, type the name,
        // press OK. The locals they write to by reference are declared outside the block and
        // outlive them.
        const CModalAnswers answers(&IsFileDialog, { look, Type(u"trip.qmp"), Press(IDOK) });
        m_dialog->OnOpenProject();
    }
    EXPECT_EQ(Narrow(shownFolder), Folder().string());
    EXPECT_EQ(Model().GetTitleCount(), 3);
    EXPECT_EQ(Doc().GetProjectPath(), WidePath(project));
    EXPECT_EQ(m_dialog->m_nPage, DVDMENU_PAGE_EDIT);
    EXPECT_TRUE(m_dialog->m_burn.IsWindowEnabled());
    EXPECT_EQ(Bytes(History().GetSnapshot(0)), ModelBytes());
}

// A title whose movie is gone is left out and said: the box lists it with
// its source, and the project counts as changed (saving it drops the title).
TEST_F(MainDialogProject, TitlesLeftOutOfAnOpenedProjectAreListedAndTheProjectIsChanged)
{
    // Written by hand, as the model could not save a title without its movie. Titles are numbered
    // from 0 in the file, so the missing one is DVDTITLE1, and the box lists it counted from 1 as
    // "2: ".
    const std::filesystem::path project = Folder() / "gap.qmp";
    const std::string gone = (Folder() / "gone" / "second.mpg").string();
    std::ofstream(project) << "[DVD_PROJECT]\nMAJORVERSION=2\nMINORVERSION=5\nSTYLE=Ocean_Grid.style\nTITLECOUNT=3\n"
                           << "[DVDTITLE0]\nPROJECT_FILENAME=" << s_movie->string() << "\n"
                           << "[DVDTITLE1]\nPROJECT_FILENAME=" << gone << "\n"
                           << "[DVDTITLE2]\nPROJECT_FILENAME=" << s_movie->string() << "\n";
    // Opening shows two boxes. The first is a question, answered No here; the second is the list
    // of what was left out, which is why boxes[1] is read below.
    CHeadlessMessageBoxes::QueueAnswer(IDNO); // not looked for
    EXPECT_TRUE(m_dialog->OpenProject(WidePath(project)));
    EXPECT_EQ(Model().GetTitleCount(), 2);
    EXPECT_TRUE(Model().IsModified());
    const std::vector<CMessageBoxRecord> boxes = CHeadlessMessageBoxes::Take();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_NE(Narrow(boxes[1].text).find("left out"), std::string::npos) << Narrow(boxes[1].text);
    EXPECT_NE(Narrow(boxes[1].text).find("2: " + gone), std::string::npos) << Narrow(boxes[1].text);
}

TEST_F(MainDialogProject, SaveAsWritesTheProjectAndRemembersIt)
{
    AddMovies(2);
    // The last project's folder is gone: the dialog starts in the documents folder.
    CAppProfile::Current().WriteProfileString(u"Profiles", u"LastDvdProjectFile", u"/nowhere/at/all.qmp");
    const std::filesystem::path documentsFolder = Folder() / "documents";
    std::filesystem::create_directories(documentsFolder);
    // Points the documents folder into the test's own folder. It must be set before the dialog
    // opens and stay set until the expected folder has been looked up below.
    setenv("XDG_DOCUMENTS_DIR", documentsFolder.c_str(), 1);
    const std::filesystem::path folder = Folder() / "projects";
    std::filesystem::create_directories(folder);
    const std::filesystem::path path = folder / "summer.qmp";
    CString shownFolder, shownName;
    const auto look = [&](HWND d) {
        CWnd::FromHandle(GetDlgItem(d, kFileDialogFolder))->GetWindowText(shownFolder);
        CWnd::FromHandle(GetDlgItem(d, kFileDialogName))->GetWindowText(shownName);
    };
    // Typed without an extension; the file that must exist afterwards is summer.qmp, so the dialog
    // or the save adds it.
    const CString typed = WidePath(folder / "summer");
    BOOL saved = FALSE;
    {
        const CModalAnswers answers(&IsFileDialog, { look, Type(typed), Press(IDOK) });
        saved = m_dialog->SaveProjectAs();
    }
    EXPECT_TRUE(saved);
    EXPECT_EQ(shownName, CString(u"Untitled.qmp"));
    WCHAR documents[MAX_PATH] {};
    // The expected folder is asked for in the same way the program can ask, instead of being
    // assumed to be spelled like the path set above.
    ASSERT_TRUE(SHGetFolderFromShellName(kDocumentsShellName, documents));
    EXPECT_EQ(shownFolder, CString(documents)) << Narrow(shownFolder);
    unsetenv("XDG_DOCUMENTS_DIR");
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(CAppProfile::Current().GetProfileString(u"Profiles", u"LastDvdProjectFile"), WidePath(path));
    EXPECT_EQ(Page("command").stored, 1);
    EXPECT_TRUE(m_heard.empty());
    // The file reads back as the project.
    CDocumentDouble document;
    // A second model with its own document reads the file, so the count of 2 comes from what was
    // written and not from what the dialog still holds.
    CDvdMenuModel reread(&document);
    reread.OpenProject(WidePath(path));
    EXPECT_EQ(reread.GetTitleCount(), 2);

    // A project with a path is offered under it; cancelled, nothing is written.
    std::filesystem::remove(path);
    {
        const CModalAnswers answers(&IsFileDialog, { look, Press(IDCANCEL) });
        EXPECT_FALSE(m_dialog->SaveProjectAs());
    }
    EXPECT_EQ(shownName, CString(u"summer.qmp"));
    EXPECT_EQ(Narrow(shownFolder), folder.string());
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(MainDialogProject, DropsOpenAFirstProjectAndAddTheRestAsTitles)
{
    // The extension is in capitals on purpose: the drop must know a project whatever the case of
    // its extension.
    const std::filesystem::path project = SavedProject("HOLIDAY.QMP", 2);
    // The first file decides. A project in front is opened with its 2 titles and the movie after
    // it is not added, otherwise the count would be 3.
    Drop({ project, *s_movie });
    EXPECT_EQ(Model().GetTitleCount(), 2) << "the project alone was opened";
    EXPECT_EQ(Heard(DVDMENU_CHANGE_PROJECT_OPENED).size(), 3u);
    EXPECT_TRUE(Heard(DVDMENU_CHANGE_TITLE_ADDED).empty());

    // A project after a movie is offered as a title source like any file.
    m_dialog->NewProject();
    m_heard.clear();
    CHeadlessMessageBoxes::Take();
    // With a movie in front, each file is tried as a title source. The movie gives the one title,
    // the project fails with a box, and no project is opened.
    Drop({ *s_movie, project });
    ASSERT_EQ(Model().GetTitleCount(), 1);
    std::vector<CString> files;
    Doc().GetSourceFiles(files);
    EXPECT_EQ(files.front(), WidePath(*s_movie));
    EXPECT_EQ(Heard(DVDMENU_CHANGE_TITLE_ADDED), (std::vector<std::string> { "style", "movie" }));
    EXPECT_TRUE(Heard(DVDMENU_CHANGE_PROJECT_OPENED).empty());
    // A menu project is no movie source: its own error box.
    const std::vector<CMessageBoxRecord> boxes = CHeadlessMessageBoxes::Take();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].flags & MB_ICONMASK, static_cast<UINT>(MB_ICONERROR)) << Narrow(boxes[0].text);
}

TEST_F(MainDialogProject, DropsBeyondNinetyNineTitlesAreReportedOneByOne)
{
    AddMovies(98);
    // Of the three, the first fills place 99 and the other two are refused, each with a box of its
    // own: 98 + 3 - 99 = 2.
    Drop({ *s_movie, *s_movie, *s_movie });
    EXPECT_EQ(Model().GetTitleCount(), 99);
    const std::vector<CMessageBoxRecord> boxes = CHeadlessMessageBoxes::Take();
    ASSERT_EQ(boxes.size(), 2u);
    for (const CMessageBoxRecord& box : boxes) {
        EXPECT_EQ(box.text, CString(u"Too many titles. (Max 99)"));
        EXPECT_EQ(box.flags & MB_ICONMASK, static_cast<UINT>(MB_ICONERROR));
    }
}

TEST_F(MainDialogProject, ALongDroppedPathArrivesWhole)
{
    std::filesystem::path folder = Folder();
    // Grows the folder by parts of 60 characters, as file systems limit the length of a single
    // name. It stops at 580 or more, and the file name with its separator adds 29, which gives at
    // least 609, well beyond MAX_PATH.
    while (folder.string().size() < 580)
        folder /= std::string(60, 'd');
    std::filesystem::create_directories(folder);
    const std::filesystem::path movie = folder / "a-movie-with-a-long-name.mpg";
    std::filesystem::copy_file(*s_movie, movie);
    ASSERT_GT(movie.string().size(), 600u);
    Drop({ movie });
    ASSERT_EQ(Model().GetTitleCount(), 1);
    std::vector<CString> files;
    Doc().GetSourceFiles(files);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0], WidePath(movie));
    EXPECT_TRUE(CHeadlessMessageBoxes::Take().empty());
}

TEST_F(MainDialogProject, WhileTheBurnSequenceRunsTheModelIsLeftAlone)
{
    AddMovies(1);
    const std::vector<BYTE> before = ModelBytes();
    // From here to the end the dialog must refuse a drop, a new project, an open, a save and three
    // keys, with the model's bytes, the heard list and the boxes unchanged.
    g_bBurning = TRUE;
    Drop({ *s_movie });
    m_dialog->NewProject();
    // Returns TRUE although nothing is loaded, as with a damaged file; the refusal shows in the
    // model's bytes, which are compared at the end.
    EXPECT_TRUE(m_dialog->OpenProject(WidePath(SavedProject("other.qmp", 2))));
    EXPECT_FALSE(m_dialog->SaveProjectAs());
    // The keys are refused too; no dialog comes up.
    SetForegroundWindow(*m_dialog);
    SetFocus(*m_dialog);
    for (WORD key : { WORD('N'), WORD('O'), WORD('S') }) {
        // Ready in case a file dialog does come up: it would be cancelled and counted, so the test
        // fails at the check of 0 steps instead of waiting in the dialog's loop.
        const CModalAnswers answers(&IsFileDialog, { Press(IDCANCEL) });
        MSG msg { m_dialog->GetSafeHwnd(), WM_KEYDOWN, key, 0, 0, {} };
        INPUT ctrl {};
        ctrl.type = INPUT_KEYBOARD;
        ctrl.ki.wVk = VK_CONTROL;
        // Ctrl is pressed as real input because the key message built above carries only the
        // letter. It must be pumped before PreTranslateMessage is called, and it is released again
        // so that the next letter starts with the key up.
        user::Send(ctrl);
        Pump();
        // TRUE means the key was taken: it is swallowed during the burn and not passed on.
        EXPECT_TRUE(m_dialog->PreTranslateMessage(&msg));
        ctrl.ki.dwFlags = KEYEVENTF_KEYUP;
        user::Send(ctrl);
        Pump();
        EXPECT_EQ(CModalAnswers::Done(), 0u);
    }
    EXPECT_EQ(ModelBytes(), before);
    EXPECT_TRUE(m_heard.empty());
    EXPECT_TRUE(CHeadlessMessageBoxes::Take().empty());
}

TEST_F(MainDialogProject, CtrlSSavesThroughTheSaveDialog)
{
    AddMovies(1);
    SetForegroundWindow(*m_dialog);
    SetFocus(*m_dialog);
    Pump();
    const std::filesystem::path path = Folder() / "keys.qmp";
    const CString typed = WidePath(path);
    {
        const CModalAnswers answers(&IsFileDialog, { Type(typed), Press(IDOK) });
        // Ctrl down, S down, S up, Ctrl up, sent in one go. The pump then delivers them, and the
        // file dialog opens and is answered inside that pump, so both steps are done when it
        // returns.
        INPUT in[4] {};
        for (INPUT& i : in)
            i.type = INPUT_KEYBOARD;
        in[0].ki.wVk = VK_CONTROL;
        in[1].ki.wVk = 'S';
        in[2].ki.wVk = 'S';
        in[2].ki.dwFlags = KEYEVENTF_KEYUP;
        in[3].ki.wVk = VK_CONTROL;
        in[3].ki.dwFlags = KEYEVENTF_KEYUP;
        SendInput(4, in, sizeof(INPUT));
        Pump();
        EXPECT_EQ(CModalAnswers::Done(), 2u);
    }
    EXPECT_TRUE(std::filesystem::exists(path));
}

// Walks through the cases in turn on one dialog: unchanged, changed, continued, Lumen mode, item
// dialog up and image only. The state carries over from case to case, so their order matters.
TEST_F(MainDialogProject, TheClosingCheckAsksOnlyAfterAChange)
{
    AddMovies(1);
    // Makes the present model the one that later states are compared with. Without it the title
    // just added would count as a change.
    m_dialog->NotifyChange(DVDMENU_CHANGE_MODEL_REPLACED, 0, static_cast<CWnd*>(nullptr));
    CHeadlessMessageBoxes::Take();
    EXPECT_TRUE(m_dialog->QueryClose());
    EXPECT_TRUE(CHeadlessMessageBoxes::Take().empty());

    // After a change: No closes, Cancel stays.
    Model().m_nFirstPlay = 1;
    CHeadlessMessageBoxes::QueueAnswer(IDNO);
    EXPECT_TRUE(m_dialog->QueryClose());
    CHeadlessMessageBoxes::QueueAnswer(IDCANCEL);
    EXPECT_FALSE(m_dialog->QueryClose());
    std::vector<CMessageBoxRecord> boxes = CHeadlessMessageBoxes::Take();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, CString(u"Do you want to return to Kavel with SAVE?"));
    EXPECT_EQ(boxes[0].flags, static_cast<UINT>(MB_YESNOCANCEL | MB_ICONEXCLAMATION));
    EXPECT_TRUE(g_bHookEnabled.load());

    // A resume that reported a change asks even for an unchanged model.
    Model().m_nFirstPlay = 0;
    // The model is back to its kept state, so only this flag can make the check ask. It stays set
    // for the rest of the test, which is why the Lumen case below asks as well.
    m_dialog->m_bContinued = 1;
    CHeadlessMessageBoxes::QueueAnswer(IDNO);
    EXPECT_TRUE(m_dialog->QueryClose());
    EXPECT_EQ(CHeadlessMessageBoxes::Take().size(), 1u);
    // Lumen mode names the Lumen editor.
    Doc().SetChapterMenuMode(TRUE);
    CHeadlessMessageBoxes::QueueAnswer(IDNO);
    m_dialog->QueryClose();
    boxes = CHeadlessMessageBoxes::Take();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, CString(u"Do you want to return to Kavel Lumen with SAVE?"));
    Doc().SetChapterMenuMode(FALSE);

    // With the item dialog up the window stays; with -dvdimage it closes.
    m_dialog->GetItemDialog()->ShowWindow(SW_SHOW);
    EXPECT_FALSE(m_dialog->QueryClose());
    m_dialog->GetItemDialog()->ShowWindow(SW_HIDE);
    // The continued flag is still 1, yet there is no question: image only goes before the reasons
    // for asking. The empty list below covers this call and the refused one before it.
    Doc().SetImageOnly(TRUE);
    EXPECT_TRUE(m_dialog->QueryClose());
    EXPECT_TRUE(CHeadlessMessageBoxes::Take().empty());
}

TEST_F(MainDialogProject, YesHandsTheModelToTheEditor)
{
    CEditorPeer peer;
    ASSERT_TRUE(peer.Start());
    ASSERT_TRUE(peer.WaitReady());
    // The link is made while messages are pumped, so the wait has to pump too. Without a
    // connection the Yes answer would have no editor to hand the model to.
    ASSERT_TRUE(user::PumpUntil([] { return IsHostLinkConnected(); }, 60000)) << peer.Transcript();
    AddMovies(1);
    m_dialog->NotifyChange(DVDMENU_CHANGE_MODEL_REPLACED, 0, static_cast<CWnd*>(nullptr));
    Model().m_nFirstPlay = 1;
    // Taken before the check runs, as this is the state the editor must receive. The peer prints
    // what it got in hex, and the whole line is compared.
    const std::vector<BYTE> bytes = ModelBytes();
    CHeadlessMessageBoxes::QueueAnswer(IDYES);
    EXPECT_TRUE(m_dialog->QueryClose());
    const std::optional<std::string> line = peer.WaitLine("saved-resume ");
    ASSERT_TRUE(line.has_value()) << peer.Transcript();
    EXPECT_EQ(*line, "saved-resume " + PeerHex(bytes));
}

// The editor link's side of the dialog, against the editor peer.
class MainDialogHost : public MainDialogProject {
protected:
    void SetUp() override
    {
        MainDialogProject::SetUp();
        ASSERT_TRUE(m_peer.Start());
        ASSERT_TRUE(m_peer.WaitReady());
        ASSERT_TRUE(user::PumpUntil([] { return IsHostLinkConnected(); }, 60000)) << m_peer.Transcript();
        // The program may have the pipe before the editor has taken the
        // connection: what the editor sends before then reaches nobody.
        ASSERT_TRUE(m_peer.WaitLine("connected", 60000).has_value()) << m_peer.Transcript();
    }
    void TearDown() override
    {
        // A global count, set by hand in some tests; cleared so that a test which stopped early
        // does not leave pending answers to the next one.
        g_nPendingHostData = 0;
        MainDialogProject::TearDown();
    }
    // The editor's content `id` (one digit) as a title with these chapters.
    CDvdMenuTitleInfo* AddContent(int id, const std::vector<DWORD>& chapters)
    {
        return Model().AddTitle(Doc().AddTitleFromFile(Record(id, chapters)));
    }
    // Builds the text form in which the editor describes a content, with one Chapter entry for
    // each frame. The number must be a single digit so that the ID keeps its length.
    static CString Record(int id, const std::vector<DWORD>& chapters)
    {
        CString record = CString(u"Dummy: ContentName=\"Trip\" Width=720 Height=480 fps=29.97 frame=900 inframe=0 "
                                 u"outframe=899");
        for (DWORD frame : chapters) {
            CString number;
            CString::FromUtf8(std::to_string(frame), number);
            record += CString(u" Chapter=") + number;
        }
        CString digit;
        CString::FromUtf8(std::to_string(id), digit);
        record += CString(u" ID=\"0000000") + digit + u"000000000000000000000000\" FileName=\"HEX:0061\"";
        return record;
    }
    // The content's identity as the link carries it.
    static std::string PeerId(int id)
    {
        // Lets the program's own parser read the ID from a record and writes its words in memory
        // order, so the peer and the dialog mean the same content. Chapters play no part in it.
        const HostContentId contentId = CHostContent(Record(id, {})).m_info.m_id;
        const auto* bytes = reinterpret_cast<const BYTE*>(contentId.words);
        return PeerHex(std::vector<BYTE>(bytes, bytes + sizeof contentId.words));
    }
    static std::vector<DWORD> Chapters(const CDvdMenuTitleInfo* title)
    {
        std::vector<DWORD> frames;
        for (int i = 0; i < title->GetChapterCount(); ++i)
            frames.push_back(title->GetChapter(i)->m_dwFrame);
        return frames;
    }
    LRESULT Send(UINT message, WPARAM wParam, void* record)
    {
        return SendMessageW(m_dialog->GetSafeHwnd(), message, wParam, reinterpret_cast<LPARAM>(record));
    }
    // Whether the peer saw a request of `type` (given the time to arrive).
    bool PeerGot(DWORD type)
    {
        // Waits first, then searches all lines received so far. A test that expects no request
        // therefore spends the whole wait before it gets its false.
        if (m_peer.WaitRequest(type, 1000).has_value())
            return true;
        for (const std::string& line : m_peer.Lines())
            if (line.rfind("request " + std::to_string(type) + " ", 0) == 0)
                return true;
        return false;
    }

    CEditorPeer m_peer;
};

TEST_F(MainDialogHost, ChapterChangesFromTheEditorReachTheTitlesOfThatContent)
{
    CDvdMenuTitleInfo* first = AddContent(1, { 0, 100, 200 });
    CDvdMenuTitleInfo* other = AddContent(2, { 0, 100, 200 });
    ASSERT_NE(first, nullptr);
    ASSERT_NE(other, nullptr);
    // Two changes in one message, both for content 1: frame 100 moves to 150 and frame 200 is
    // removed, so { 0, 100, 200 } becomes { 0, 150 }.
    m_peer.Send("chapters " + PeerId(1) + " 100 150 " + PeerId(1) + " 200 removed");
    ASSERT_TRUE(m_peer.Sync());
    EXPECT_TRUE(user::PumpUntil([&] { return Chapters(first) == std::vector<DWORD> { 0, 150 }; }, 60000))
        << testing::PrintToString(Chapters(first)) << m_peer.Transcript();
    // The second title had the same frames but another ID, so it shows that titles are matched by
    // content and not by frame number.
    EXPECT_EQ(Chapters(other), (std::vector<DWORD> { 0, 100, 200 }));

    // A null record is refused and nothing else happens.
    EXPECT_EQ(Send(WM_DVDMENU_HOSTRECORD, 0, nullptr), static_cast<LRESULT>(E_FAIL));
    EXPECT_EQ(Chapters(first), (std::vector<DWORD> { 0, 150 }));
}

TEST_F(MainDialogHost, AFrameAnswerReachesThePagesAndIsUncounted)
{
    // The editor answers no frame requests of its own meanwhile: the link
    // would count those answers too.
    m_peer.Send("mute 1");
    ASSERT_TRUE(m_peer.Sync());
    AddContent(1, { 0, 100 });
    Pump();
    m_heard.clear();
    g_nPendingHostData = 1;
    // Allocated here and handed over with the message; the test does not delete it. Afterwards it
    // uses the pointer only as a number to compare, since the record may be gone.
    auto* record = new HostFrameRequest;
    record->id.words[0] = 1;
    record->frame = 60;
    EXPECT_EQ(Send(WM_DVDMENU_HOSTDATA, 60, record), 0);
    EXPECT_EQ(g_nPendingHostData.load(), 0);
    EXPECT_EQ(Heard(DVDMENU_CHANGE_HOST_DATA), (std::vector<std::string> { "style", "movie" }));
    for (const CHeard& heard : m_heard) {
        if (heard.code == DVDMENU_CHANGE_HOST_DATA) {
            EXPECT_EQ(heard.param, reinterpret_cast<LPARAM>(record));
        }
    }
    // The count never goes below 0.
    EXPECT_EQ(Send(WM_DVDMENU_HOSTDATA, 60, new HostFrameRequest), 0);
    EXPECT_EQ(g_nPendingHostData.load(), 0);
}

TEST_F(MainDialogHost, ResumeTakesTheEditorsState)
{
    AddMovies(2);
    const std::vector<BYTE> bytes = ModelBytes();
    // Emptied so that the two titles found below can only have come from the editor's answer.
    Model().Clear();
    // The editor answers {0x1234, length, bytes}.
    m_peer.Send("resume " + PeerHex(bytes));
    ASSERT_TRUE(m_peer.Sync());
    m_dialog->ResumeFromHost();
    EXPECT_TRUE(PeerGot(11));
    EXPECT_EQ(Model().GetTitleCount(), 2);
    // After a resume the kept state equals the model, so closing straight away has nothing to ask
    // about.
    EXPECT_EQ(Bytes(&m_dialog->m_ResumeBlob), ModelBytes());

}

// The kept state has chapters at 0, 100 and 200, while the editor now reports 0 and 150. The
// editor's version wins, and the flag records that the project no longer matches what was kept, so
// the closing check asks.
TEST_F(MainDialogHost, AResumeTheEditorChangedSetsTheContinuedFlag)
{
    AddContent(1, { 0, 100, 200 });
    const std::vector<BYTE> bytes = ModelBytes();
    Model().Clear();
    // The editor's content moved on since the state was kept.
    m_peer.Send("content 1 " + Narrow(Record(1, { 0, 150 })));
    m_peer.Send("resume " + PeerHex(bytes));
    ASSERT_TRUE(m_peer.Sync());
    m_dialog->ResumeFromHost();
    ASSERT_EQ(Model().GetTitleCount(), 1);
    EXPECT_EQ(Chapters(Model().GetTitle(0)), (std::vector<DWORD> { 0, 150 }));
    EXPECT_EQ(m_dialog->m_bContinued, 1);
}

// The peer is given no state to answer with. The two titles must still go, as the resume replaces
// the model and does not add to it.
TEST_F(MainDialogHost, AnEmptyResumeStateGivesAnEmptyProject)
{
    AddMovies(2);
    m_dialog->ResumeFromHost();
    EXPECT_TRUE(PeerGot(11));
    EXPECT_EQ(Model().GetTitleCount(), 0);
    EXPECT_EQ(m_dialog->m_bContinued, 0);
}

TEST_F(MainDialogHost, ReturnInLumenModeSavesOnlyAChangedModel)
{
    Doc().SetChapterMenuMode(TRUE);
    m_dialog->m_ResumeBlob.Free();
    // Makes the kept state equal to the model by hand, so the first return finds no change:
    // request 6 goes out, but not 12.
    Model().SaveToBlob(&m_dialog->m_ResumeBlob, TRUE);
    m_dialog->OnReturn();
    EXPECT_TRUE(PeerGot(6));
    EXPECT_FALSE(PeerGot(12));
    EXPECT_TRUE(CHeadlessMessageBoxes::Take().empty());

    // Now the model differs from the kept state, and the second return hands it over without a
    // question.
    AddMovies(1);
    const std::vector<BYTE> bytes = ModelBytes();
    m_dialog->OnReturn();
    const std::optional<std::string> line = m_peer.WaitLine("saved-resume ");
    ASSERT_TRUE(line.has_value()) << m_peer.Transcript();
    EXPECT_EQ(*line, "saved-resume " + PeerHex(bytes));
    EXPECT_TRUE(CHeadlessMessageBoxes::Take().empty());
    Doc().SetChapterMenuMode(FALSE);
}

TEST_F(MainDialogHost, ReturnOutsideLumenModeAsksTheClosingCheck)
{
    AddMovies(1);
    m_dialog->NotifyChange(DVDMENU_CHANGE_MODEL_REPLACED, 0, static_cast<CWnd*>(nullptr));
    Model().m_nFirstPlay = 1;
    // Cancel stops the return at the question, so request 6, which the completed returns and
    // closings send, must not reach the editor.
    CHeadlessMessageBoxes::QueueAnswer(IDCANCEL);
    m_dialog->OnReturn();
    EXPECT_EQ(CHeadlessMessageBoxes::Take().size(), 1u);
    EXPECT_FALSE(PeerGot(6));
}

TEST_F(MainDialogHost, ClosingFreesTheQueuedFrameAnswers)
{
    Doc().SetImageOnly(TRUE);
    g_nPendingHostData = 3;
    // A queued message carries only a pointer to its record, and emptying a queue does not free
    // what the pointers lead to. Closing has to take the three messages out itself and bring the
    // count from 3 to 0.
    for (int i = 0; i < 3; ++i) {
        auto* record = new HostFrameRequest;
        record->text = CString(u"a text long enough to live on the heap, not in the string itself");
        ASSERT_TRUE(PostMessageW(m_dialog->GetSafeHwnd(), WM_DVDMENU_HOSTDATA, 0, reinterpret_cast<LPARAM>(record)));
    }
    m_dialog->OnCancel();
    MSG msg;
    EXPECT_FALSE(PeekMessageW(&msg, m_dialog->GetSafeHwnd(), WM_DVDMENU_HOSTDATA, WM_DVDMENU_HOSTDATA, PM_NOREMOVE));
    EXPECT_EQ(g_nPendingHostData.load(), 0);
    EXPECT_TRUE(PeerGot(6));
}

// A second start's record: the count, then each text and its 0.
std::vector<BYTE> CommandLineBytes(const std::vector<std::u16string>& texts, DWORD count)
{
    // The count is passed apart from the texts so that a test can state a wrong one. It is written
    // as four bytes in the machine's own order.
    const auto* head = reinterpret_cast<const BYTE*>(&count);
    std::vector<BYTE> bytes(head, head + 4);
    for (const std::u16string& text : texts) {
        const auto* units = reinterpret_cast<const BYTE*>(text.c_str());
        // Two bytes for each unit plus the ending 0, which c_str guarantees: "a.dmp" takes 2 * (5
        // + 1) = 12 bytes.
        bytes.insert(bytes.end(), units, units + 2 * (text.size() + 1));
    }
    return bytes;
}

std::vector<std::string> Texts(const std::vector<BYTE>& bytes)
{
    std::vector<std::string> texts;
    for (const CString& text : ReadCommandLineRecord(bytes.data(), static_cast<DWORD>(bytes.size())))
        texts.push_back(Narrow(text));
    return texts;
}

TEST(CommandLineRecordReading, StopsAtTheEndOfTheData)
{
    // 4 bytes of count, 12 for the first text and 20 for the second make 36. The cut below drops
    // the last text's ending 0 and leaves 34, and the added byte makes 35; in both cases only the
    // first text is whole.
    const std::vector<BYTE> whole = CommandLineBytes({ u"a.dmp", u"-dvdimage" }, 2);
    EXPECT_EQ(Texts(whole), (std::vector<std::string> { "a.dmp", "-dvdimage" }));
    // A count beyond the texts present.
    EXPECT_EQ(Texts(CommandLineBytes({ u"a.dmp" }, 7)), (std::vector<std::string> { "a.dmp" }));
    // The last text without its 0, and an odd length.
    std::vector<BYTE> cut(whole.begin(), whole.end() - 2);
    EXPECT_EQ(Texts(cut), (std::vector<std::string> { "a.dmp" }));
    cut.push_back('x');
    EXPECT_EQ(Texts(cut), (std::vector<std::string> { "a.dmp" }));
    // Shorter than the count.
    EXPECT_TRUE(Texts(std::vector<BYTE> { 1, 0 }).empty());
    // A null pointer gives an empty list whatever length is stated, so the count is not read from
    // it.
    EXPECT_TRUE(ReadCommandLineRecord(nullptr, 40).empty());
}

class MainDialogForwarded : public MainDialogProject {
protected:
    BOOL Forward(const std::vector<std::u16string>& texts)
    {
        m_record = CommandLineBytes(texts, static_cast<DWORD>(texts.size()));
        COPYDATASTRUCT data { COPYDATA_COMMAND_LINE, static_cast<DWORD>(m_record.size()), m_record.data() };
        return static_cast<BOOL>(
            SendMessageW(m_dialog->GetSafeHwnd(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)));
    }
    std::u16string Path(const std::filesystem::path& path) { return WidePath(path).GetString(); }

    // Holds the bytes of the last record sent; the next Forward replaces them.
    std::vector<BYTE> m_record;
};

TEST_F(MainDialogForwarded, ProjectsOpenInOrderAndOptionsChangeOnlyWhatTheyName)
{
    const std::filesystem::path one = SavedProject("one.dmp", 1);
    const std::filesystem::path two = SavedProject("two.dmp", 2);
    // The record is answered at once, and the work done after the answer:
    // a box the work shows keeps no second start waiting.
    EXPECT_TRUE(Forward({ Path(one), u"", u"  \"" + Path(two) + u"\"  " }));
    // Still 0 although the message was accepted: the projects are opened only when messages are
    // pumped.
    EXPECT_EQ(Model().GetTitleCount(), 0);
    // Both projects are opened, the second replacing the first, so the count ends at 2 and not 3.
    // The empty text is passed over, and the quotes and blanks around the second path are removed.
    EXPECT_TRUE(user::PumpUntil([&] { return Model().GetTitleCount() == 2; }, 60000));
    EXPECT_TRUE(CHeadlessMessageBoxes::Take().empty());

    const int page = m_dialog->m_nPage;
    EXPECT_TRUE(Forward({ u"-Mode=Lumen", u"-dvdimage" }));
    // The options are also applied later. Once the image option shows, the record has been worked
    // through, and the mode and page can be checked for having stayed the same.
    EXPECT_TRUE(user::PumpUntil([&] { return Doc().IsImageOnly() != FALSE; }, 60000));
    EXPECT_FALSE(Doc().IsLumenMode());
    EXPECT_EQ(m_dialog->m_nPage, page);

    // Another record kind takes the default handling.
    COPYDATASTRUCT other { 7, 0, nullptr };
    EXPECT_FALSE(SendMessageW(m_dialog->GetSafeHwnd(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&other)));
}

TEST_F(MainDialogForwarded, ACutRecordOpensOnlyTheWholeTexts)
{
    const std::filesystem::path one = SavedProject("one.dmp", 1);
    const std::filesystem::path two = SavedProject("two.dmp", 2);
    std::vector<BYTE> bytes = CommandLineBytes({ Path(one), Path(two) }, 2);
    // Three bytes take away the ending 0 and half of the last character, so the second path is
    // incomplete and the length is odd as well.
    bytes.erase(bytes.end() - 3, bytes.end());
    COPYDATASTRUCT data { COPYDATA_COMMAND_LINE, static_cast<DWORD>(bytes.size()), bytes.data() };
    EXPECT_TRUE(SendMessageW(m_dialog->GetSafeHwnd(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)));
    EXPECT_TRUE(user::PumpUntil([&] { return Model().GetTitleCount() == 1; }, 60000));
    // The wait ends as soon as the first project is there. This further pump gives an opening of
    // the second a chance to show before the count is checked again.
    Pump();
    EXPECT_EQ(Model().GetTitleCount(), 1);
}

TEST_F(MainDialogForwarded, ARecordWaitsWhileTheDialogIsDisabled)
{
    const std::filesystem::path two = SavedProject("two.dmp", 2);
    m_dialog->EnableWindow(FALSE);
    EXPECT_TRUE(Forward({ Path(two) }));
    // The record was accepted, but pumping does not start the work while the window is disabled;
    // it is kept and carried out after the window is enabled again.
    Pump();
    EXPECT_EQ(Model().GetTitleCount(), 0);
    m_dialog->EnableWindow(TRUE);
    EXPECT_TRUE(user::PumpUntil([&] { return Model().GetTitleCount() == 2; }, 60000));
}

TEST_F(MainDialogProject, AddedSourcesGoOnPastABadOneAndStopAtNinetyNine)
{
    // The missing file is in the middle, so two titles and one box show that the failure was
    // reported and the source after it was still tried.
    const std::vector<CString> sources { WidePath(*s_movie), WidePath(Folder() / "missing.mpg"), WidePath(*s_movie) };
    EXPECT_EQ(SendMessageW(m_dialog->GetSafeHwnd(), WM_DVDMENU_ADDSOURCES, 3, reinterpret_cast<LPARAM>(&sources)), 0);
    EXPECT_EQ(Model().GetTitleCount(), 2);
    EXPECT_EQ(CHeadlessMessageBoxes::Take().size(), 1u);
    MSG msg;
    // Looked at without removing it, so the pump below still delivers it. One snapshot is asked
    // for after the sources are in.
    ASSERT_TRUE(PeekMessageW(&msg, m_dialog->GetSafeHwnd(), WM_DVDMENU_SNAPSHOT, WM_DVDMENU_SNAPSHOT, PM_NOREMOVE));
    EXPECT_EQ(msg.wParam, 9u);
    Pump();

    // The 2 titles from above and these 97 make 99, so the single source that follows is one too
    // many and must end in the box.
    AddMovies(97);
    ASSERT_EQ(Model().GetTitleCount(), 99);
    const std::vector<CString> more { WidePath(*s_movie) };
    SendMessageW(m_dialog->GetSafeHwnd(), WM_DVDMENU_ADDSOURCES, 0, reinterpret_cast<LPARAM>(&more));
    EXPECT_EQ(Model().GetTitleCount(), 99);
    const std::vector<CMessageBoxRecord> boxes = CHeadlessMessageBoxes::Take();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, CString(u"Too many titles. (Max 99)"));
}

} // namespace
