// The folder view over cards the card peer declares as volumes from a
// process of its own and folders kept in the profile: the rows and the
// selection, what is saved, the shell's volume notices, Del and the
// context menu.
#include "ingest/listframe/tests/ViewFixture.h"

#include "platform/base/TextConv.h"
#include "platform/shell/ShellChangeNotify.h"
#include "platform/shell/ShellFolders.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/TestMedia.h"
#include "platform/ui/ContextMenu.h"
#include "platform/ui/Menu.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using namespace views_test;
namespace fs = std::filesystem;

// The peer and the file system use UTF-8, the list's texts are UTF-16.
CString Wide(const std::string& text)
{
    std::u16string wide;
    Utf8ToUtf16(text, wide);
    return CString(wide);
}

// Gives the folder view real folders as cards and lets a separate process announce them as
// volumes, so that the view learns of them as it would of a card put in by the user.
class FolderViewTest : public ViewFixture {
protected:
    void SetUp() override
    {
        ViewFixture::SetUp();
        // Points to a volume list in the test's own directory. It is set before a frame or a peer
        // starts, and the peer inherits it as a child process, so both sides use the same list.
        setenv("SUITE_VOLUMES", m_dir.Narrow("volumes.ini").c_str(), 1);
        // The folder BIN0001 and the two XML files are what makes E, G and H cards; "plain" below
        // gets none of them.
        for (const char* card : { "E", "G", "H" }) {
            fs::create_directories(m_dir.Path() / card / "BIN0001");
            WriteWholeFile(m_dir.Path() / card / "GFPAKINF.XML", "<?xml version=\"1.0\"?><GFPackageInfo/>");
            WriteWholeFile(m_dir.Path() / card / "BINLIST.XML", "<?xml version=\"1.0\"?><BinList/>");
        }
        fs::create_directories(m_dir.Path() / "plain");
    }
    void TearDown() override
    {
        // Done while the view's window still exists, before the base fixture takes the frame down.
        // The value 0 means that the test registered nothing.
        if (m_notices != 0)
            SHChangeNotifyDeregister(m_notices);
        ViewFixture::TearDown();
        unsetenv("SUITE_VOLUMES");
    }

    // The card peer, in a process of its own, declares or withdraws a folder.
    void Peer(const std::vector<std::string>& arguments)
    {
        // The program's path comes first, then the arguments. Tests make the frame right after a
        // declaration, so they count on the peer having finished when this returns.
        std::vector<std::string> run { GFCARD_PEER_PATH };
        run.insert(run.end(), arguments.begin(), arguments.end());
        RunTestProgram(run, m_dir.Path() / "peer.log");
    }
    void Declare(const std::string& name, const std::string& label) { Peer({ "--declare", m_dir.Narrow(name), label, "FAT32" }); }
    void Withdraw(const std::string& name) { Peer({ "--withdraw", m_dir.Narrow(name) }); }
    // A device's path ends in a slash, unlike the stored user folders.
    CString Root(const std::string& name) const { return Wide(m_dir.Narrow(name) + "/"); }
    CString DeviceRow(const std::string& name, const std::string& label) const
    {
        // The text of a device row is the path, a space and the label in brackets, so for E it
        // ends in "E/ [CARD_E]". It is not a path that could be loaded.
        return Root(name) + u" [" + Wide(label) + u"]";
    }

    void StoreFolders(const std::vector<const char16_t*>& folders, const char16_t* select)
    {
        CAppProfile& profile = CAppProfile::Current();
        // Count includes empty entries: A, an empty text and B are stored as Folder0 to Folder2
        // with a count of 3. Entries of an earlier, longer list are not removed.
        profile.WriteProfileInt(u"FolderList", u"Count", static_cast<int>(folders.size()));
        for (size_t i = 0; i < folders.size(); ++i) {
            CString entry;
            entry.Format(u"Folder%d", static_cast<int>(i));
            profile.WriteProfileString(u"FolderList", entry.GetString(), folders[i]);
        }
        profile.WriteProfileString(u"FolderList", u"Select", select);
    }
    // The view's window hears of volumes as the main dialog registers it.
    void RegisterNotices()
    {
        ITEMIDLIST* desktop = nullptr;
        ASSERT_EQ(SHGetSpecialFolderLocation(nullptr, CSIDL_DESKTOP, &desktop), S_OK);
        // The desktop is the root of the shell's namespace, and TRUE includes everything below it,
        // so one entry covers all volumes.
        const SHChangeNotifyEntry entry { desktop, TRUE };
        m_notices = SHChangeNotifyRegister(Folders().GetSafeHwnd(), SHCNRF_ShellLevel,
            SHCNE_MEDIAINSERTED | SHCNE_MEDIAREMOVED | SHCNE_DRIVEREMOVED | SHCNE_DRIVEADD, WM_SHELL_CHANGE, 1, &entry);
        // The id list is the caller's to free. This comes before the check, so a failed
        // registration does not leak it.
        ILFree(desktop);
        ASSERT_NE(m_notices, 0u);
    }
    // Asks for a row that is both focused and selected; a row with just one of the two states does
    // not count.
    CString SelectedText() const
    {
        CListCtrl& list = Folders().List();
        for (int i = 0; i < list.GetItemCount(); ++i) {
            if (list.GetItemState(i, LVIS_FOCUSED | LVIS_SELECTED) == (LVIS_FOCUSED | LVIS_SELECTED))
                return list.GetItemText(i, 0);
        }
        return u"<none>";
    }
    // Changes nothing if no row has this text. The pumping lets the frame hear of the selection
    // and load the folder before the test goes on.
    void Select(const CString& text)
    {
        CListCtrl& list = Folders().List();
        for (int i = 0; i < list.GetItemCount(); ++i) {
            if (list.GetItemText(i, 0) == text)
                list.SetItemState(i, LVIS_FOCUSED | LVIS_SELECTED, LVIS_FOCUSED | LVIS_SELECTED);
        }
        user::Pump();
    }
    // Del with the folder list focused, through the frame's keys.
    void PressDelete()
    {
        // The view has to be active for the frame to route the command to it, and the list has to
        // have the focus to get the key.
        m_frame->SetActiveView(&Folders());
        SetFocus(Folders().List().GetSafeHwnd());
        user::Key(VK_DELETE);
        user::PumpAsProgram();
        user::Pump();
    }

    ULONG m_notices { 0 };
};

TEST_F(FolderViewTest, DevicesComeFirstThenTheStoredFoldersAndTheStoredSelection)
{
    // G is declared before E, yet E is expected in row 0, so the devices do not simply follow the
    // order of declaration.
    Declare("G", "CARD_G");
    Declare("E", "CARD_E");
    Declare("plain", "PLAIN"); // a volume, but no card
    struct CCase {
        const char* name;
        std::vector<const char16_t*> folders;
        CString select;
        CString selected;
    };
    const CString rowE = DeviceRow("E", "CARD_E");
    // In the third case the stored selection is G's row, which does exist, and still E is
    // selected: a device is not restored as a selection. In the fourth the text differs from
    // /work/B in case alone and so matches nothing.
    const CCase cases[] = {
        { "the stored folder", { u"/work/A", u"/work/B" }, u"/work/B", u"/work/B" },
        { "an empty entry is skipped", { u"/work/A", u"", u"/work/B" }, u"/work/B", u"/work/B" },
        { "a device row gives way to row 0", { u"/work/A" }, DeviceRow("G", "CARD_G"), rowE },
        { "another case is another folder", { u"/work/A", u"/work/B" }, u"/WORK/b", rowE },
        { "nothing stored", {}, u"", rowE },
    };
    for (const CCase& c : cases) {
        // Closing saves the folder list, so it comes before the key is deleted; the other way
        // round the old list would be written back.
        CloseFrame();
        RegDeleteKeyW(HKEY_CURRENT_USER, u"Software\\Orvane\\Cardtake\\FolderList");
        StoreFolders(c.folders, c.select.GetString());
        MakeFrame();
        std::vector<CString> want { rowE, DeviceRow("G", "CARD_G") };
        for (const char16_t* folder : c.folders) {
            if (*folder != 0)
                want.push_back(folder);
        }
        EXPECT_EQ(Rows(Folders().List()), want) << c.name;
        EXPECT_EQ(SelectedText(), c.selected) << c.name;
        // The frame heard of the selection and the contents loaded its path.
        ASSERT_FALSE(Contents().loaded.empty()) << c.name;
        // For a device the contents view gets the root path and not the row's text; for a user
        // folder the two are the same.
        EXPECT_EQ(Contents().loaded.back(), c.selected == rowE ? Root("E") : c.selected) << c.name;
        EXPECT_EQ(Folders().GetSelectedPath(), Contents().loaded.back()) << c.name;
        // A device row carries its device index, so row 1 holds 1, and a user folder carries -1.
        // The cast makes the unsigned item data comparable with -1. Without user folders the last
        // row is device 1.
        EXPECT_EQ(static_cast<INT_PTR>(Folders().List().GetItemData(1)), 1) << c.name;
        EXPECT_EQ(static_cast<INT_PTR>(Folders().List().GetItemData(Folders().List().GetItemCount() - 1)),
            c.folders.empty() ? 1 : -1)
            << c.name;
    }
}

TEST_F(FolderViewTest, SavingWritesTheFoldersInOrderTheCountAndTheSelection)
{
    // Three stored with an empty one between: two come back.
    StoreFolders({ u"/work/A", u"", u"/work/B" }, u"/work/A");
    MakeFrame();
    // The saved entries close up: the empty Folder1 is dropped, /work/B moves from Folder2 to
    // Folder1, and the count goes from 3 to 2.
    Folders().SaveFolderList();
    EXPECT_EQ(Stored(u"FolderList", u"Folder0"), CString(u"/work/A"));
    EXPECT_EQ(Stored(u"FolderList", u"Folder1"), CString(u"/work/B"));
    EXPECT_EQ(StoredInt(u"FolderList", u"Count"), 2);
    EXPECT_EQ(Stored(u"FolderList", u"Select"), CString(u"/work/A"));

    // Added as the frame's Add does; closing the frame saves.
    Folders().AddFolder(u"/work/C");
    // The frame hears of the new selection through messages, so they are handled before the load
    // is checked.
    user::Pump();
    EXPECT_EQ(Contents().loaded.back(), CString(u"/work/C"));
    CloseFrame();
    EXPECT_EQ(Stored(u"FolderList", u"Folder2"), CString(u"/work/C"));
    EXPECT_EQ(StoredInt(u"FolderList", u"Count"), 3);
    // Adding a folder selects it, and so the selection saved on closing is the new folder.
    EXPECT_EQ(Stored(u"FolderList", u"Select"), CString(u"/work/C"));
}

TEST_F(FolderViewTest, AFrameThatGoesBeforeItIsFilledLeavesTheProfileAsItWas)
{
    StoreFolders({ u"/work/A", u"/work/B" }, u"/work/B");
    CAppProfile::Current().WriteProfileInt(u"MetadataList", u"ColumnWidth0", 150);
    CAppProfile::Current().WriteProfileInt(u"MetadataList", u"ColumnWidth1", 250);
    // False leaves the views unfilled. Their empty list and default column widths must not be
    // saved over the stored ones when the frame closes.
    MakeFrame(false);
    CloseFrame();
    EXPECT_EQ(StoredInt(u"FolderList", u"Count"), 2);
    EXPECT_EQ(Stored(u"FolderList", u"Folder1"), CString(u"/work/B"));
    EXPECT_EQ(Stored(u"FolderList", u"Select"), CString(u"/work/B"));
    EXPECT_EQ(StoredInt(u"MetadataList", u"ColumnWidth0"), 150);
    EXPECT_EQ(StoredInt(u"MetadataList", u"ColumnWidth1"), 250);
}

TEST_F(FolderViewTest, AddingSelectsTheRowOfThatTextAndKeepsFoldersThatDifferInCase)
{
    StoreFolders({ u"/work/Cards", u"/work/Other" }, u"/work/Other");
    MakeFrame();
    // Loads made while the frame was filled are left out of the count below.
    const size_t loads = Contents().loaded.size();

    // The folder is in the list already, so this only moves the selection to it, which causes one
    // load.
    Folders().AddFolder(u"/work/Cards");
    user::Pump();
    EXPECT_EQ(Rows(Folders().List()).size(), 2u) << "no second row of that text";
    EXPECT_EQ(SelectedText(), CString(u"/work/Cards"));
    EXPECT_EQ(Contents().loaded.size(), loads + 1);

    Folders().AddFolder(u"/work/cards");
    user::Pump();
    EXPECT_EQ(Rows(Folders().List()), (std::vector<CString> { u"/work/Cards", u"/work/Other", u"/work/cards" }));
    EXPECT_EQ(SelectedText(), CString(u"/work/cards"));
    EXPECT_EQ(Contents().loaded.back(), CString(u"/work/cards"));

    // Both are kept across a save and a fresh fill, and the selection with them.
    CloseFrame();
    // The list is read back from the profile, so this also shows that two entries differing in
    // case alone are not merged on the way.
    MakeFrame();
    EXPECT_EQ(Rows(Folders().List()), (std::vector<CString> { u"/work/Cards", u"/work/Other", u"/work/cards" }));
    EXPECT_EQ(SelectedText(), CString(u"/work/cards"));
}

TEST_F(FolderViewTest, CardsDeclaredOrWithdrawnElsewhereUpdateTheRowsThroughTheNotices)
{
    Declare("E", "CARD_E");
    // A folder inside card E that is also kept as a user folder: its row must outlive the card's.
    const CString inCard = Root("E") + u"BIN0001";
    StoreFolders({ u"/work/A", inCard.GetString() }, u"/work/A");
    MakeFrame();
    // Needs the view's window, so it comes after MakeFrame, and before the next declaration, or
    // that notice would be lost.
    RegisterNotices();
    ASSERT_EQ(Rows(Folders().List()).size(), 3u);

    // A new card: its row joins the devices, the selection keeps its text.
    const size_t loads = Contents().loaded.size();
    Declare("G", "CARD_G");
    // The notice comes from another process at a time of its own, so the test pumps until the row
    // appears, for 30 seconds at most.
    EXPECT_TRUE(user::PumpUntil([&] { return Folders().List().GetItemCount() == 4; }, 30000));
    EXPECT_EQ(Rows(Folders().List()),
        (std::vector<CString> { DeviceRow("E", "CARD_E"), DeviceRow("G", "CARD_G"), u"/work/A", inCard }));
    EXPECT_EQ(SelectedText(), CString(u"/work/A"));
    EXPECT_EQ(Contents().loaded.size(), loads) << "the selection did not change";

    // A folder that is no card adds no row.
    Declare("plain", "PLAIN");
    // Declared after "plain" so that there is something to wait for: with H's row in place the
    // count is 5, and "plain" has added none.
    Declare("H", "CARD_H");
    EXPECT_TRUE(user::PumpUntil([&] { return Folders().List().GetItemCount() == 5; }, 30000));
    EXPECT_EQ(Folders().List().GetItemText(2, 0), DeviceRow("H", "CARD_H"));

    // The card holding the selected folder goes: the rows follow and the
    // frame loads the folder again.
    Select(inCard);
    // Taken after Select has pumped, so the load caused by the selection itself is not mistaken
    // for the reload.
    const size_t before = Contents().loaded.size();
    Withdraw("E");
    // Waits for the load and not for the rows, since the selected text stays the same and a reload
    // is what has to happen.
    EXPECT_TRUE(user::PumpUntil([&] { return Contents().loaded.size() > before; }, 30000));
    EXPECT_EQ(Rows(Folders().List()),
        (std::vector<CString> { DeviceRow("G", "CARD_G"), DeviceRow("H", "CARD_H"), u"/work/A", inCard }));
    EXPECT_EQ(SelectedText(), inCard);
    EXPECT_EQ(Contents().loaded.back(), inCard);

    // A selected card that goes leaves the selection on row 0.
    Select(DeviceRow("H", "CARD_H"));
    Withdraw("H");
    EXPECT_TRUE(user::PumpUntil([&] { return Folders().List().GetItemCount() == 3; }, 30000));
    EXPECT_EQ(SelectedText(), DeviceRow("G", "CARD_G"));
    // The load can follow the change of the rows, so it gets a wait of its own.
    EXPECT_TRUE(user::PumpUntil([&] { return Contents().loaded.back() == Root("G"); }, 30000));
}

TEST_F(FolderViewTest, TheSelectedFolderBelowARemovedPathReloadsExactly)
{
    // Two folders that differ in case alone, the first one selected. A removed path counts if the
    // selection lies below it, with or without a closing slash; /media/e contains just the other
    // one, and an empty path contains nothing.
    StoreFolders({ u"/media/E/Backup", u"/media/e/backup" }, u"/media/E/Backup");
    MakeFrame();
    struct CCase {
        const char16_t* path;
        bool reloads;
    };
    const CCase cases[] = {
        { u"/media/E", true },
        { u"/media/E/", true },
        { u"/media/e", false }, // another folder here
        { u"/media/F", false },
        { u"", false },
    };
    for (const CCase& c : cases) {
        // Lets loads still under way finish, so that they are not counted for the next case.
        user::Pump();
        const size_t before = Contents().loaded.size();
        Folders().CheckSelectionRemoved(c.path);
        user::Pump();
        EXPECT_EQ(Contents().loaded.size(), before + (c.reloads ? 1 : 0)) << CString(c.path).GetLength();
    }
}

TEST_F(FolderViewTest, DelDeletesUserFoldersOnlyAndTheLastOneLeavesNoSelection)
{
    Declare("E", "CARD_E");
    StoreFolders({ u"/work/A" }, u"");
    MakeFrame();
    ASSERT_EQ(SelectedText(), DeviceRow("E", "CARD_E"));
    // With a device row selected the key must do nothing, so both rows remain.
    PressDelete();
    EXPECT_EQ(Rows(Folders().List()).size(), 2u) << "a device row stays";

    Select(u"/work/A");
    const size_t before = Contents().loaded.size();
    PressDelete();
    EXPECT_EQ(Rows(Folders().List()), (std::vector<CString> { DeviceRow("E", "CARD_E") }));
    // The selection does not move on to the device row; the frame is told instead that nothing is
    // selected, with a single load of an empty path.
    EXPECT_EQ(SelectedText(), CString(u"<none>"));
    EXPECT_EQ(Contents().loaded.size(), before + 1);
    EXPECT_EQ(Contents().loaded.back(), CString()) << "nothing selected: an empty path";

    // With no devices, deleting the last row empties the list; "Select" is
    // saved empty.
    Withdraw("E");
    // Closed before the folders are stored, as closing would overwrite them with the list on
    // screen.
    CloseFrame();
    StoreFolders({ u"/work/A" }, u"/work/A");
    MakeFrame();
    ASSERT_EQ(SelectedText(), CString(u"/work/A"));
    PressDelete();
    EXPECT_EQ(Folders().List().GetItemCount(), 0);
    CloseFrame();
    // Saving an empty list must also replace the old selection, which was /work/A.
    EXPECT_EQ(Stored(u"FolderList", u"Select"), CString());
    EXPECT_EQ(StoredInt(u"FolderList", u"Count"), 0);
}

TEST_F(FolderViewTest, TheContextMenuShowsItsItemsAndSendsTheChoiceToTheFrame)
{
    Declare("E", "CARD_E");
    StoreFolders({ u"/work/A", u"/work/B" }, u"/work/A");
    MakeFrame();
    // Drops records left from before, so the menus counted below are this test's own.
    CHeadlessPopupMenus::Take();

    // A right click on the device row selects it; Delete is grayed there.
    CListCtrl& list = Folders().List();
    RECT device {};
    ASSERT_TRUE(list.GetItemRect(0, &device, LVIR_BOUNDS));
    const POINT at = user::OnScreen(list.GetSafeHwnd(), user::Centre(device));
    RightClick(at);
    std::vector<CPopupMenuRecord> menus = CHeadlessPopupMenus::Take();
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(menus[0].owner, m_frame->GetSafeHwnd());
    EXPECT_EQ(menus[0].point.x, at.x);
    EXPECT_EQ(menus[0].point.y, at.y);
    // With this flag the menu returns the chosen command instead of posting it, and TrackViewMenu
    // then sends it to the frame itself.
    EXPECT_NE(menus[0].flags & TPM_RETURNCMD, 0u);
    ASSERT_EQ(menus[0].items.size(), 4u);
    const struct {
        const char16_t* text;
        UINT id;
    } items[] = { { u"&Add...", ID_LF_ADD_FOLDER }, { u"&Delete\tDel", ID_LF_DELETE_FOLDER }, { u"", 0 },
        { u"&Refresh device list", ID_LF_REFRESH_DEVICES } };
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(menus[0].items[i].text, CString(items[i].text)) << i;
        EXPECT_EQ(menus[0].items[i].id, items[i].id) << i;
    }
    EXPECT_TRUE(menus[0].items[2].IsSeparator());
    EXPECT_FALSE(menus[0].items[1].IsEnabled()) << "a device row";
    EXPECT_TRUE(menus[0].items[0].IsEnabled());
    EXPECT_EQ(SelectedText(), DeviceRow("E", "CARD_E"));

    // From the keyboard on a user folder: at the view's corner, and the
    // chosen Delete reaches the view through the frame.
    Select(u"/work/B");
    SetFocus(list.GetSafeHwnd());
    // Queued before the key is pressed, because the choice is taken while the menu is being
    // tracked.
    CHeadlessPopupMenus::QueueChoice(ID_LF_DELETE_FOLDER);
    user::Key(VK_APPS);
    user::Pump();
    menus = CHeadlessPopupMenus::Take();
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(menus[0].chosen, ID_LF_DELETE_FOLDER);
    // A keyboard request carries the point (-1, -1), which TrackViewMenu turns into the view's
    // client origin on the screen.
    const POINT corner = user::OnScreen(Folders().GetSafeHwnd(), POINT { 0, 0 });
    EXPECT_EQ(menus[0].point.x, corner.x);
    EXPECT_EQ(menus[0].point.y, corner.y);
    EXPECT_TRUE(menus[0].items[1].IsEnabled());
    // The choice has gone from the menu to the frame and on to the active view, which removed
    // /work/B.
    EXPECT_EQ(Rows(list), (std::vector<CString> { DeviceRow("E", "CARD_E"), u"/work/A" }));

    // Refresh goes to the frame, which hands it to the view.
    Declare("G", "CARD_G");
    // No notices are registered in this test, so the new card's row can only come from the refresh
    // command.
    CHeadlessPopupMenus::QueueChoice(ID_LF_REFRESH_DEVICES);
    Folders().SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(list.GetSafeHwnd()), kContextMenuFromKeyboard);
    user::Pump();
    EXPECT_EQ(Rows(list), (std::vector<CString> { DeviceRow("E", "CARD_E"), DeviceRow("G", "CARD_G"), u"/work/A" }));
}

} // namespace
