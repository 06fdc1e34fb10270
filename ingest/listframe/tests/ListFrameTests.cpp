// The list frame headless with stand-in views in its three panes: the
// layout settings, the metadata pane after the tab, the focus ring, the
// accelerators, the update handlers of its pop-ups and the skin hook.
#include "ingest/listframe/ListFrame.h"
#include "ingest/listframe/SkinHook.h"
#include "ingest/listframe/tests/MainStandIn.h"
#include "makerlibs/vekgui/VekGuiMenu.h"
#include "platform/kernel/Modules.h"
#include "platform/ui/AppProfile.h"
#include "platform/ui/CDialog.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Windows.h"
#include "platform/ui/tests/UserInput.h"
#include "skinlib/tests/RegistryFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <span>
#include <vector>

// Runs CListFrame inside a small dialog whose panes hold three recording view classes, and checks
// what the frame does to them. The fixture gives each test a registry of its own, a new dialog and
// a new frame; the frame creates the views itself from the runtime classes in its config, so tests
// reach them afterwards through casts. Commands that arrive at a view go into the shared
// g_commands, which nothing resets between tests, so a test clears it before it looks. The dialog
// counts the update notices it gets; these are posted, so the queue has to be pumped before the
// count means anything.
std::span<const CEmbeddedScript> CardtakeResourceScripts();

namespace {

// Edit 1101 is the dialog's one control besides the frame, so focus that leaves the frame has a
// single place to land. The item ids of menu 146 must equal the frame's ID_LF_ values, because the
// pop-up test looks items up by command. Detail and List are both loaded as checked, a state the
// frame's handlers do not produce, so an item nobody updated can be told from an updated one.
constexpr char kScript[] = R"(
300 DIALOGEX 0, 0, 500, 400
STYLE WS_POPUP | WS_CAPTION | WS_VISIBLE
CAPTION "Ingest"
BEGIN
    EDITTEXT        1101, 4, 4, 60, 14, ES_AUTOHSCROLL
END

146 MENU
BEGIN
    POPUP "View"
    BEGIN
        MENUITEM "Detail",      32835, CHECKED
        MENUITEM "List",        32836, CHECKED
        MENUITEM "Metadata",    32837, GRAYED
        MENUITEM "Small icons", 32872
    END
END
)";

// The commands the stand-in views took, in order.
std::vector<UINT> g_commands;

// Gives a fixed path as the selected folder and keeps the last folder it was told to add. Its two
// commands come through the message map, so they are recorded only if the frame routes or forwards
// them to this view.
class CFolderStandIn : public CLFListView, public ILFFolderView {
    DECLARE_DYNCREATE(CFolderStandIn)
public:
    CString GetSelectedPath() const override { return u"/cards/one"; }
    void AddFolder(const CString& folder) override { added = folder; }
    void OnDeleteFolder() { g_commands.push_back(ID_LF_DELETE_FOLDER); }
    void OnRefreshDevices() { g_commands.push_back(ID_LF_REFRESH_DEVICES); }
    CString added;
    DECLARE_MESSAGE_MAP()
};
IMPLEMENT_DYNCREATE(CFolderStandIn, CLFListView)
BEGIN_MESSAGE_MAP(CFolderStandIn, CLFListView)
    ON_COMMAND(ID_LF_DELETE_FOLDER, &CFolderStandIn::OnDeleteFolder)
    ON_COMMAND(ID_LF_REFRESH_DEVICES, &CFolderStandIn::OnRefreshDevices)
END_MESSAGE_MAP()

class CContentsStandIn : public CLFTabListView, public ILFContentsView {
    DECLARE_DYNCREATE(CContentsStandIn)
public:
    // The base call has to come first, because it makes the tab control that the loop fills. Tab 1
    // is selected so that each new frame starts with the metadata pane showing; the tab tests
    // assert this before they switch.
    int OnCreate(LPCREATESTRUCT create)
    {
        if (CLFTabListView::OnCreate(create) == -1)
            return -1;
        for (const char16_t* name : { u"Playlists", u"Clips", u"Others" })
            m_tabs.InsertItem(m_tabs.GetItemCount(), name);
        m_tabs.SetCurSel(1);
        return 0;
    }
    void LoadFolder(const CString& folder) override { loaded = folder; }
    // The message map below has no entry for ID_LF_REFRESH, so this id in g_commands shows that
    // the command was turned into a Reload call, not merely passed along.
    void Reload() override { g_commands.push_back(ID_LF_REFRESH); }
    void SetReportView(bool report) override
    {
        // The view type is a small number inside the style, not a flag, so the old type must be
        // masked out before the new one is put in. LVS_ICON is 0, so without the mask a switch
        // from report to icon would change nothing.
        const LONG_PTR style = GetWindowLongPtrW(m_list.GetSafeHwnd(), GWL_STYLE) & ~LONG_PTR(LVS_TYPEMASK);
        SetWindowLongPtrW(m_list.GetSafeHwnd(), GWL_STYLE, style | (report ? LVS_REPORT : LVS_ICON));
    }
    void ToggleThumbnailSize() override { small = !small; }
    bool SmallThumbnails() const override { return small; }
    // With no selection the result is false and item is set to 0. That 0 is no valid item, so
    // callers must go by the return value.
    bool SingleSelectedItem(LPARAM& item) const override
    {
        item = selected.value_or(0);
        return selected.has_value();
    }
    void OnSelectAll() { g_commands.push_back(ID_LF_SELECT_ALL); }
    void OnPlay() { g_commands.push_back(ID_LF_PLAY); }
    // Runs when the state of the play command is asked for; with canPlay false the command is
    // disabled, and its accelerator must then do nothing.
    void OnUpdatePlay(CCmdUI* cmd) { cmd->Enable(canPlay); }
    CString loaded;
    bool small { false };
    bool canPlay { true };
    std::optional<LPARAM> selected;
    DECLARE_MESSAGE_MAP()
};
IMPLEMENT_DYNCREATE(CContentsStandIn, CLFTabListView)
BEGIN_MESSAGE_MAP(CContentsStandIn, CLFTabListView)
    ON_WM_CREATE()
    ON_COMMAND(ID_LF_SELECT_ALL, &CContentsStandIn::OnSelectAll)
    ON_COMMAND(ID_LF_PLAY, &CContentsStandIn::OnPlay)
    ON_UPDATE_COMMAND_UI(ID_LF_PLAY, &CContentsStandIn::OnUpdatePlay)
END_MESSAGE_MAP()

class CMetadataStandIn : public CLFListView, public ILFMetadataView {
    DECLARE_DYNCREATE(CMetadataStandIn)
public:
    void LoadColumnWidths() override { ++columnLoads; }
    void SetItem(LPARAM item, bool none) override { shown = none ? std::nullopt : std::optional<LPARAM>(item); }
    int columnLoads { 0 };
    // Starts at -1, not empty, so that a SetItem call with none set, which empties it, differs
    // from no call at all.
    std::optional<LPARAM> shown { -1 };
};
IMPLEMENT_DYNCREATE(CMetadataStandIn, CLFListView)


CListFrameConfig StandIns()
{
    CListFrameConfig config;
    config.folderView = RUNTIME_CLASS(CFolderStandIn);
    config.contentsView = RUNTIME_CLASS(CContentsStandIn);
    config.metadataView = RUNTIME_CLASS(CMetadataStandIn);
    // Answers at once with a fixed path in place of a folder dialog, which would wait for a user.
    // The true result stands for a confirmed choice.
    config.pickFolder = [](CWnd*, CString& folder) {
        folder = u"/home/user/GF";
        return true;
    };
    return config;
}

int WidthOf(HWND hwnd)
{
    RECT r {};
    GetWindowRect(hwnd, &r);
    return r.right - r.left;
}

int HeightOf(HWND hwnd)
{
    RECT r {};
    GetWindowRect(hwnd, &r);
    return r.bottom - r.top;
}

// Size of the frame under test, from which the layout limits follow: the defaults are 400 / 4 =
// 100 wide for the folder pane and 300 / 3 = 100 high for the metadata pane, the upper limits 350
// and 250.
constexpr int kWidth = 400, kHeight = 300;

class ListFrameTest : public CRegistryFixture {
protected:
    // The order matters: the registry fixture and the profile names come before anything that
    // reads or writes settings, the resources before the dialog built from template 300, and the
    // dialog before the frame, which is its child.
    void SetUp() override
    {
        CRegistryFixture::SetUp();
        CAppProfile::Current().SetAppName(u"Cardtake");
        CAppProfile::Current().SetRegistryKey(u"Orvane");
        // Cardtake's scripts bring the frame's keys (table 145).
        std::vector<CEmbeddedScript> scripts(CardtakeResourceScripts().begin(), CardtakeResourceScripts().end());
        // The size leaves out the terminating null character of the string literal.
        scripts.push_back(CEmbeddedScript { "frame", kScript, sizeof kScript - 1 });
        std::string error;
        ASSERT_TRUE(RegisterProgramResources(scripts, error)) << error;
        ASSERT_TRUE(m_main.Create(300));
        MakeFrame(StandIns());
    }
    void TearDown() override
    {
        // The frame goes down with its parent and saves its layout on the way, so this must happen
        // while the fixture's registry is still in place.
        m_main.DestroyWindow();
        CRegistryFixture::TearDown();
    }

    // A frame in place of the one there (which saves its layout as it goes).
    void MakeFrame(CListFrameConfig config)
    {
        // The old frame deletes itself here, so m_frame and any view reference taken from it are
        // dead until the next line sets the pointer anew. Its save also decides what the new frame
        // loads, as the registry is kept within a test.
        if (m_frame != nullptr)
            m_frame->DestroyWindow();
        m_frame = new CListFrame(std::move(config));
        ASSERT_TRUE(m_frame->Create(RECT { 80, 20, 80 + kWidth, 20 + kHeight }, &m_main));
        m_frame->ShowWindow(SW_SHOW);
        m_main.frame = m_frame->GetSafeHwnd();
        m_frame->LoadLayout();
        // Notices posted while the frame was being set up are delivered first and the counter is
        // cleared after, so a test counts only what it causes itself.
        user::Pump();
        m_main.updates = 0;
    }
    CContentsStandIn& Contents() { return *static_cast<CContentsStandIn*>(m_frame->ContentsView()); }
    CMetadataStandIn& Metadata() { return *static_cast<CMetadataStandIn*>(m_frame->MetadataView()); }
    // IsWindowVisible also looks at the parents, so this is true only while the dialog, the frame
    // and the splitters are shown as well.
    bool MetadataShown() const { return IsWindowVisible(m_frame->MetadataView()->GetSafeHwnd()) != FALSE; }
    // Setting the selection from code sends no change notification, so the relayout message is
    // sent by hand. The pump then delivers any notice the frame posted to the dialog.
    void SelectTab(int tab)
    {
        Contents().Tabs().SetCurSel(tab);
        m_frame->SendMessage(WM_RELAYOUT_VIEWS, 0, 0);
        user::Pump();
    }
    void Command(UINT id) { m_frame->SendMessage(WM_COMMAND, id, 0); }
    // The largest int serves as the default, so a missing entry comes back as nullopt while a
    // stored 0, as for a hidden pane, stays a real value.
    static std::optional<int> Stored(const char16_t* entry)
    {
        const UINT missing = 0x7FFFFFFF;
        const UINT value = CAppProfile::Current().GetProfileInt(u"Profiles", entry, static_cast<int>(missing));
        return value == missing ? std::nullopt : std::optional<int>(static_cast<int>(value));
    }
    // Without a value nothing is written and an older entry stays, so a caller that wants it
    // missing must delete the key first.
    static void Store(const char16_t* entry, std::optional<int> value)
    {
        if (value)
            CAppProfile::Current().WriteProfileInt(u"Profiles", entry, *value);
    }

    CMainStandIn m_main;
    CListFrame* m_frame { nullptr }; // deletes itself with its window
};

TEST_F(ListFrameTest, TheFrameIsATabStopChildWithoutEdgeInTheSkinControlClass)
{
    const HWND frame = m_frame->GetSafeHwnd();
    EXPECT_NE(GetWindowLongPtrW(frame, GWL_STYLE) & WS_TABSTOP, 0);
    EXPECT_EQ(GetWindowLongPtrW(frame, GWL_EXSTYLE) & WS_EX_CLIENTEDGE, 0);
    char16_t name[64] {};
    GetClassNameW(frame, name, 64);
    EXPECT_EQ(CString(name), CString(u"VekGuiClass.Control"));
    // The inner splitter must carry the id of row 0, column 1 of the outer one, since a splitter
    // finds its panes by these ids.
    EXPECT_EQ(GetDlgCtrlID(m_frame->InnerSplitter().GetSafeHwnd()), m_frame->OuterSplitter().IdFromRowCol(0, 1));
    EXPECT_EQ(Metadata().columnLoads, 1);
    EXPECT_EQ(m_frame->MetadataView()->List().GetDlgCtrlID(), static_cast<int>(CLFListView::kListId));
    EXPECT_EQ(Contents().Tabs().GetDlgCtrlID(), static_cast<int>(CLFTabListView::kTabId));
    // The tab strip over the list, the list below it.
    RECT tab {}, list {};
    GetWindowRect(Contents().Tabs().GetSafeHwnd(), &tab);
    GetWindowRect(Contents().List().GetSafeHwnd(), &list);
    RECT first {};
    ASSERT_TRUE(Contents().Tabs().GetItemRect(0, &first));
    EXPECT_EQ(tab.bottom - tab.top, first.bottom - first.top + 2);
    EXPECT_EQ(list.top, tab.bottom);
    EXPECT_EQ(WidthOf(Contents().Tabs().GetSafeHwnd()), WidthOf(Contents().GetSafeHwnd()));
    EXPECT_EQ(GetListFrame(), nullptr) << "no application's main window here";
}

TEST_F(ListFrameTest, StoredSizesAreClampedAndWrittenBackWithTheFlagAsItWas)
{
    struct CCase {
        std::optional<int> folder, metadata;
        int wantFolder, wantMetadata;
    };
    const CCase cases[] = {
        { {}, {}, kWidth / 4, kHeight / 3 }, // the defaults
        { 10, 10, 50, 50 },                  // raised to 50
        { 180, 120, 180, 120 },
        { 5000, 5000, kWidth - 50, kHeight - 50 }, // 50 left beside them
    };
    for (const CCase& c : cases) {
        // Starts every case from an empty key; otherwise the saved or stored sizes of an earlier
        // run would replace the defaults expected in the first case.
        RegDeleteKeyW(HKEY_CURRENT_USER, u"Software\\Orvane\\Cardtake\\Profiles");
        Store(u"FolderViewWidth", c.folder);
        Store(u"MetadataViewWidth", c.metadata);
        m_frame->LoadLayout();
        EXPECT_EQ(WidthOf(m_frame->FolderView()->GetSafeHwnd()), c.wantFolder) << c.wantFolder;
        EXPECT_EQ(HeightOf(m_frame->MetadataView()->GetSafeHwnd()), c.wantMetadata) << c.wantMetadata;
    }

    // Hidden by the user: the stored flag is 0, the size the pane's, and
    // the pane stays hidden, after the save and at the next start.
    Store(u"MetadataViewWidth", 90);
    m_frame->LoadLayout();
    Command(ID_LF_HIDE_METADATA_VIEW);
    ASSERT_FALSE(MetadataShown());
    m_frame->SaveLayout();
    EXPECT_EQ(Stored(u"MetadataViewVisible"), 0);
    EXPECT_EQ(Stored(u"MetadataViewWidth"), 90);
    // The last case stored 5000 and the load cut it to 350. The save writes the pane's real width,
    // so the entry now holds 350.
    EXPECT_EQ(Stored(u"FolderViewWidth"), kWidth - 50);
    EXPECT_FALSE(MetadataShown());
    EXPECT_FALSE(m_frame->MetadataVisible());
    MakeFrame(StandIns()); // the old frame saves as it goes
    EXPECT_FALSE(m_frame->MetadataVisible());
    EXPECT_FALSE(MetadataShown());
    // Sizes loaded while the pane is hidden are the ones it shows with.
    Store(u"MetadataViewWidth", 70);
    m_frame->LoadLayout();
    EXPECT_FALSE(MetadataShown());
    Command(ID_LF_METADATA_VIEW);
    EXPECT_TRUE(MetadataShown());
    EXPECT_EQ(HeightOf(m_frame->MetadataView()->GetSafeHwnd()), 70);
    m_frame->SaveLayout();
    EXPECT_EQ(Stored(u"MetadataViewVisible"), 1);
}

TEST_F(ListFrameTest, TheMetadataPaneFollowsTheTabAndTheControlsHearOfChangesOnly)
{
    struct CCase {
        const char* program;
        std::function<bool(int)> rule;
        int tab;
        bool shown;
    };
    // An empty rule leaves the config's default in force, under which only tab 0 of the three
    // hides the pane. The last two rows swap in a rule of their own, so tab 2 changes from shown
    // to hidden.
    const CCase cases[] = {
        { "first tab hides", {}, 0, false },
        { "first tab hides", {}, 1, true },
        { "first tab hides", {}, 2, true },
        { "only tab 1 shows", [](int tab) { return tab == 1; }, 2, false },
        { "only tab 1 shows", [](int tab) { return tab == 1; }, 1, true },
    };
    for (const CCase& c : cases) {
        CListFrameConfig config = StandIns();
        if (c.rule)
            config.metadataOnTab = c.rule;
        MakeFrame(config);
        // The first case leaves its frame on tab 0 with the pane hidden, and that frame saves as
        // it is replaced. The pane showing again here proves that hiding by tab is not stored as
        // the user's choice.
        ASSERT_TRUE(MetadataShown()) << "tab 1 is selected at the start";
        SelectTab(c.tab);
        EXPECT_EQ(MetadataShown(), c.shown) << c.program << ", tab " << c.tab;
        // The pane starts out shown, so a tab that shows it changes nothing and gives 0 notices,
        // while one that hides it gives exactly 1.
        EXPECT_EQ(m_main.updates, c.shown ? 0 : 1) << c.program << ", tab " << c.tab;
        SelectTab(c.tab); // no change: nothing posted
        EXPECT_EQ(m_main.updates, c.shown ? 0 : 1) << c.program << ", tab " << c.tab;
    }

    // With the pane switched off no tab shows it.
    MakeFrame(StandIns());
    Command(ID_LF_METADATA_VIEW);
    EXPECT_FALSE(MetadataShown());
    SelectTab(2);
    EXPECT_FALSE(MetadataShown());
    user::Pump();
    // The one notice comes from switching the pane off. Going to tab 2, which would otherwise show
    // it, adds none because the pane stays hidden.
    EXPECT_EQ(m_main.updates, 1);
}

TEST_F(ListFrameTest, TheFramesMessagesAndCommandsReachTheViews)
{
    auto& folders = *static_cast<CFolderStandIn*>(m_frame->FolderView());
    EXPECT_EQ(m_frame->SendMessage(WM_FOLDER_SELECTED, 0, 0), 1);
    EXPECT_EQ(Contents().loaded, CString(u"/cards/one"));

    Contents().selected = 42;
    EXPECT_EQ(m_frame->SendMessage(WM_CONTENTS_CHANGED, 0, 0), 1);
    EXPECT_EQ(Metadata().shown, std::optional<LPARAM>(42));
    Contents().selected.reset(); // none or several: the metadata view shows nothing
    m_frame->SendMessage(WM_CONTENTS_CHANGED, 0, 0);
    EXPECT_EQ(Metadata().shown, std::nullopt);

    Command(ID_LF_ADD_FOLDER);
    EXPECT_EQ(folders.added, CString(u"/home/user/GF"));
    g_commands.clear();
    Command(ID_LF_REFRESH_DEVICES);
    // The command is posted on, not sent, so g_commands is still empty until the queue is pumped.
    user::Pump();
    EXPECT_EQ(g_commands, std::vector<UINT> { ID_LF_REFRESH_DEVICES }) << "posted to the folder view";

    const auto report = [&] {
        return (GetWindowLongPtrW(Contents().List().GetSafeHwnd(), GWL_STYLE) & LVS_TYPEMASK) == LVS_REPORT;
    };
    Command(ID_LF_DETAIL_VIEW);
    EXPECT_TRUE(report());
    Command(ID_LF_LIST_VIEW);
    EXPECT_FALSE(report());
    user::Pump();
    EXPECT_EQ(m_main.updates, 2) << "each view change tells the dialog's controls";
    Command(ID_LF_ICON_SIZE);
    EXPECT_TRUE(Contents().small);
}

TEST_F(ListFrameTest, TabAndShiftTabCycleTheRingAndLeaveItAtItsEnds)
{
    // The order Tab walks through: folder list, tab strip, contents list, metadata list. The tab
    // strip and the contents list share one view, so the active view stays the same between steps
    // 1 and 2.
    const HWND ring[] = { m_frame->FolderView()->List().GetSafeHwnd(), Contents().Tabs().GetSafeHwnd(),
        Contents().List().GetSafeHwnd(), Metadata().List().GetSafeHwnd() };
    const HWND edit = GetDlgItem(m_main.GetSafeHwnd(), 1101);
    const auto press = [](bool shift) {
        if (shift)
            user::Hold(VK_SHIFT, true);
        user::Key(VK_TAB);
        if (shift)
            user::Hold(VK_SHIFT, false);
        user::PumpAsProgram();
    };
    SetFocus(m_frame->GetSafeHwnd()); // into the frame: its first window
    ASSERT_EQ(GetFocus(), ring[0]);
    for (int i = 1; i < 4; ++i) {
        press(false);
        EXPECT_EQ(GetFocus(), ring[i]) << i;
        EXPECT_EQ(m_frame->GetActiveView()->GetSafeHwnd(), GetParent(ring[i])) << i;
    }
    press(false);
    EXPECT_EQ(GetFocus(), edit) << "Tab from the metadata list leaves the frame";
    SetFocus(ring[2]);
    press(true);
    EXPECT_EQ(GetFocus(), ring[1]);
    press(true);
    ASSERT_EQ(GetFocus(), ring[0]);
    press(true);
    EXPECT_EQ(GetFocus(), edit) << "Shift+Tab from the folder list leaves the frame";

    // Shift held as the focus comes in: the last window takes it.
    user::Hold(VK_SHIFT, true);
    // SetFocus acts at once, so the held Shift has to be taken from the queue first; otherwise the
    // frame would see a plain entry and choose its first window.
    user::PumpAsProgram();
    SetFocus(m_frame->GetSafeHwnd());
    user::Hold(VK_SHIFT, false);
    user::PumpAsProgram();
    EXPECT_EQ(GetFocus(), ring[3]);
    // A focus outside the ring: the commands do nothing.
    SetFocus(edit);
    Command(ID_LF_NEXT_VIEW);
    user::Pump();
    EXPECT_EQ(GetFocus(), edit);
}

TEST_F(ListFrameTest, EachAcceleratorReachesItsCommandAndADisabledOneIsDropped)
{
    struct CCase {
        WORD key;
        bool control;
        CView* active;
        UINT command;
    };
    // The letters are virtual key codes and the keys come from the registered accelerator table.
    // Each row makes the view that handles the command active and gives its list the focus, since
    // the command is routed by way of the active view.
    const CCase cases[] = {
        { 'A', true, m_frame->ContentsView(), ID_LF_SELECT_ALL },
        { 'R', true, m_frame->ContentsView(), ID_LF_REFRESH },
        { 'P', true, m_frame->ContentsView(), ID_LF_PLAY },
        { VK_DELETE, false, m_frame->FolderView(), ID_LF_DELETE_FOLDER },
    };
    for (const CCase& c : cases) {
        g_commands.clear();
        m_frame->SetActiveView(c.active);
        SetFocus(static_cast<CLFListView*>(c.active)->List().GetSafeHwnd());
        if (c.control)
            user::Hold(VK_CONTROL, true);
        user::Key(c.key);
        if (c.control)
            user::Hold(VK_CONTROL, false);
        user::PumpAsProgram();
        EXPECT_EQ(g_commands, std::vector<UINT> { c.command }) << c.command;
    }
    g_commands.clear();
    Contents().canPlay = false;
    user::Hold(VK_CONTROL, true);
    user::Key('P');
    user::Hold(VK_CONTROL, false);
    user::PumpAsProgram();
    // Same key and focus rules as in the table above, where Ctrl+P did reach the view; only
    // canPlay differs, so the empty list is the work of the update handler.
    EXPECT_TRUE(g_commands.empty()) << "the update handler disabled it";
}

TEST_F(ListFrameTest, PopupItemsAreUpdatedBeforeTheyShowUnlessNotNotified)
{
    const UINT ids[] = { ID_LF_DETAIL_VIEW, ID_LF_LIST_VIEW, ID_LF_METADATA_VIEW, ID_LF_ICON_SIZE };
    // Loaded as: Detail and List checked, Metadata grayed, Small icons clear.
    std::vector<std::unique_ptr<CVekGuiMenu>> menus;
    const auto makePopup = [&] {
        // A submenu is destroyed along with the menu that holds it, so the loaded menus are kept
        // until the test ends and the returned handles stay usable.
        menus.push_back(std::make_unique<CVekGuiMenu>());
        EXPECT_TRUE(menus.back()->LoadMenu(146));
        return menus.back()->GetSubMenu(0)->GetSafeHmenu();
    };
    SelectTab(0); // the Metadata View command is disabled on the first tab
    Contents().SetReportView(false);
    const auto state = [](HMENU popup, UINT id) { return GetMenuState(popup, id, MF_BYCOMMAND) & (MF_CHECKED | MF_GRAYED); };

    const HMENU plain = makePopup();
    TrackPopupMenu(plain, TPM_RETURNCMD, 10, 10, 0, m_frame->GetSafeHwnd(), nullptr);
    EXPECT_EQ(state(plain, ID_LF_DETAIL_VIEW), 0u);
    EXPECT_EQ(state(plain, ID_LF_LIST_VIEW), MF_CHECKED);
    // Check and gray are separate: the check follows the user's switch, still on, while the gray
    // follows tab 0, on which the pane cannot be shown.
    EXPECT_EQ(state(plain, ID_LF_METADATA_VIEW), MF_CHECKED | MF_GRAYED);
    EXPECT_EQ(state(plain, ID_LF_ICON_SIZE), 0u);

    // The skinned menu, on another tab and in report view.
    SelectTab(1);
    Contents().SetReportView(true);
    // Tab, view type and icon size are now all the reverse of the first pop-up, so Detail, List,
    // Metadata and Small icons must each come out different from before.
    Command(ID_LF_ICON_SIZE);
    CVekGuiMenu menu;
    ASSERT_TRUE(menu.LoadMenu(146));
    CVekGuiMenu* skinned = menu.GetSubMenu(0);
    ASSERT_NE(skinned, nullptr);
    skinned->TrackPopupMenu(TPM_RETURNCMD, 10, 10, m_frame);
    const HMENU view = skinned->GetSafeHmenu();
    EXPECT_EQ(state(view, ID_LF_DETAIL_VIEW), MF_CHECKED);
    EXPECT_EQ(state(view, ID_LF_LIST_VIEW), 0u);
    EXPECT_EQ(state(view, ID_LF_METADATA_VIEW), MF_CHECKED);
    EXPECT_EQ(state(view, ID_LF_ICON_SIZE), MF_CHECKED);

    const HMENU quiet = makePopup();
    // TPM_NONOTIFY keeps the owner from being told that the menu opens, so no update handler runs
    // and the items keep the states from the script, listed below in the order of ids.
    TrackPopupMenu(quiet, TPM_RETURNCMD | TPM_NONOTIFY, 10, 10, 0, m_frame->GetSafeHwnd(), nullptr);
    const UINT loaded[] = { MF_CHECKED, MF_CHECKED, MF_GRAYED, 0 };
    for (size_t i = 0; i < std::size(ids); ++i)
        EXPECT_EQ(state(quiet, ids[i]), loaded[i]) << "no handler ran for " << ids[i];
}

TEST(SkinHookTest, TheClassNamePrefixChoosesTheKind)
{
    struct CCase {
        const char16_t* name;
        LONG kind;
    };
    // The match is on the beginning of the name and needs the part after the dot: a longer name
    // such as VekGuiClass.Control.List still gives 15, while the same text further in, or the bare
    // VekGuiClass, gives 0.
    const CCase cases[] = {
        { u"VekGuiClass.Control", 15 },
        { u"VekGuiClass.Control.List", 15 },
        { u"VekGuiClass.Window", 5 },
        { u"VekGuiClass.FrameMain", 6 },
        { u"My.VekGuiClass.Control", 0 },
        { u"VekGuiClass", 0 },
        { u"AfxFrameOrView", 0 },
        { u"", 0 },
    };
    for (const CCase& c : cases)
        EXPECT_EQ(SkinKindForClassName(CString(c.name)), c.kind) << CString(c.name).GetLength();
    // No skin in this process: the attach is refused whatever the class.
    CVekGuiDrawSkin skin;
    ASSERT_EQ(skin.Skin(), nullptr);
    const LPCWSTR className = RegisterSkinControlClass();
    ASSERT_NE(className, nullptr);
    EXPECT_EQ(RegisterSkinControlClass(), className) << "registered once";
    const HWND window = CreateWindowExW(0, className, nullptr, WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    // The class alone would give kind 15, so the error can only come from the lack of a skin, and
    // the window must be left with no kind attached.
    EXPECT_EQ(ApplySkinByClassName(skin, window), E_POINTER);
    EXPECT_EQ(CVekGuiDrawSkin::AttachedKind(window), 0);
    DestroyWindow(window);
}

} // namespace
