// The local-folder document against real folders: what a refresh reports
// as files come, change and go, the rows' path IDs and the tasks queued
// from them, the list's columns, order and task-state pictures, a clip of
// ffmpeg's converted by the worker, and the settings dialog headless.
#include "serverlink/app/LocalConfDlg.h"
#include "serverlink/app/LocalDoc.h"

#include "serverlink/app/ConnSettingsDlg.h"
#include "serverlink/app/Q7cView.h"
#include "serverlink/app/ServerlinkDlg.h"
#include "serverlink/app/common/tests/TestServerlinkApp.h"
#include "serverlink/app/tests/FolderPickerVisit.h"
#include "serverlink/engine/TaskMan.h"
#include "serverlink/engine/TextFormats.h"

#include "makerlibs/vekcore/VekCore.h"
#include "makerlibs/vekgui/VekGuiFolderDialog.h"
#include "makerlibs/wrapkit/Wrapkit.h"
#include "platform/kernel/Modules.h"
#include "platform/shell/FolderBrowser.h"
#include "platform/testing/IsolatedRuntime.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/TestMedia.h"
#include "platform/testing/WaitUntil.h"
#include "platform/ui/CWinApp.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/SystemMetrics.h"
#include "platform/ui/Windows.h"
#include "platform/ui/tests/TestBitmaps.h"
#include "platform/ui/tests/UserInput.h"
#include "platform/ui/tests/WindowTestSupport.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The application with a task manager of the test's.
class CLocalTestApp : public CTestServerlinkApp {
public:
    CTaskMan* GetTaskMan() override { return tasks; }
    // Null until the fixture's SetUp points it at its own manager. It is a borrowed pointer, so
    // the fixture must keep the manager for as long as the documents may ask for it.
    CTaskMan* tasks { nullptr };
};

// Widens one byte to one char16_t without decoding UTF-8, so the result is right for ASCII paths;
// the file names written in these tests keep to that.
std::u16string Wide(const fs::path& path)
{
    const std::string narrow = path.string();
    return std::u16string(narrow.begin(), narrow.end());
}

// Replaces a file that is already there, so writing it again changes its size. The stream is a
// temporary and closes at the end of the statement, so the next line can set the write time
// without a later flush moving it. The content is filler, enough for listing but not for
// converting.
void WriteFile(const fs::path& path, size_t bytes)
{
    std::ofstream(path, std::ios::binary) << std::string(bytes, 'x');
}

// Gives a test one task manager, a recording main window and a real parent window for the lists.
// MakeDoc builds a document with its list, Refresh or RefreshShown reads the folder again, and the
// small readers below turn the list's rows into values to compare.
class LocalDocTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes first, so that what the lines below read or write in the user registry lands in
        // this test's temporary folder.
        setenv("SUITE_USER_REGISTRY", m_dir.Narrow("user.db").c_str(), 1);
        m_winApp.SetRegistryKey(u"Orvane");
        ASSERT_TRUE(RegisterServerlinkResources());
        // The column state and the search fields belong to the class, not to one list, so they
        // would carry over from the test before. Both are reset before any list is created.
        CLocalListCtrl::ClassColumns() = CListColumnState(kListLayoutLocal);
        CLocalListCtrl::ClassSearchFields().clear();
        RegisterControlClasses();
        services.tasks = &tasks;
        // Made by the recording class, so what the document posts here can be read back through
        // MainHeard or TakeOnly once the queue is pumped.
        main = windows.Create(u"Main", WS_OVERLAPPED);
        services.mainWindow = main;
        tasks.m_hView = windows.Create(u"view");
        tasks.m_hNotifyWnd = windows.Create(u"task list");
        // The list gets its width from this parent; the 620 here is the number the column test's
        // fixed widths are worked out from.
        parentWindow = windows.Create(u"Parent", WS_POPUP | WS_VISIBLE, nullptr, 0, RECT { 0, 0, 620, 400 });
        // A framework window, so that the list's notifications come back to it.
        parent.SubclassWindow(parentWindow);
        folder = m_dir.Path() / "media" / "clips";
        fs::create_directories(folder);
    }
    void TearDown() override
    {
        // The worker is told to stop and is waited for before the documents and the parent window
        // go, so no conversion is still running while they are taken down.
        tasks.StopWorker();
        tasks.WaitWorker();
        docs.clear();
        parent.DestroyWindow();
        CWnd::DeleteTempMap();
        user::Pump();
        // Drops boxes a test left unread, so that they are not counted by the next one.
        CHeadlessMessageBoxes::Take();
    }

    // A local document on `path` whose list stands in the parent.
    CLocalDoc& MakeDoc(const fs::path& path)
    {
        // The document is held by the vector through a shared pointer, so the returned reference
        // stays good until TearDown even when a second document makes the vector grow.
        docs.push_back(boost::make_shared<CLocalDoc>());
        CLocalDoc& doc = *docs.back();
        SetSettingText(doc.GetTypedProp()->m_path, Wide(path));
        EXPECT_EQ(doc.CreateListCtrl(parentWindow, TRUE), S_OK);
        Changes(doc); // what showing it reported
        return doc;
    }
    // The pairs the manager posted to the list since the last call, taken
    // before the list sees them.
    static std::vector<ItemChange> Changes(CLocalDoc& doc)
    {
        std::vector<ItemChange> all;
        MSG msg {};
        // Only UM_LISTREFRESH is taken, and it is removed from the queue, so the list never acts
        // on these pairs. Other messages stay queued. A batch that is no longer there to take is
        // passed over.
        while (PeekMessageW(&msg, doc.GetTypedListCtrl()->m_hWnd, UM_LISTREFRESH, UM_LISTREFRESH, PM_REMOVE))
            if (auto batch = TakeItemChanges(msg.wParam))
                all.insert(all.end(), batch->begin(), batch->end());
        return all;
    }
    // For tests of what the manager reports. The list's rows stay as they were, because Changes
    // takes the messages away; a test that looks at rows needs RefreshShown.
    static std::vector<ItemChange> Refresh(CLocalDoc& doc)
    {
        EXPECT_EQ(doc.GetTypedConnMan()->Refresh(0, 0), S_OK);
        return Changes(doc);
    }
    // The refresh's pairs handed on to the list, as the message loop does.
    static void RefreshShown(CLocalDoc& doc)
    {
        EXPECT_EQ(doc.GetTypedConnMan()->Refresh(0, 0), S_OK);
        user::Pump();
    }
    // Null when the manager has no item of that ID. The local item pointer ends with the call, so
    // the data is good only while the manager keeps the item; ask again after a refresh instead of
    // holding on to it.
    static tagLOCALFILEITEM* File(CLocalDoc& doc, DWORD id)
    {
        CQ7ConnManItem::Ptr item;
        doc.GetTypedConnMan()->GetItem(id, item);
        return item ? item->GetData<tagLOCALFILEITEM>() : nullptr;
    }
    // A row's item data is its path ID, so reading from top to bottom gives the sort order as a
    // list of IDs.
    static std::vector<DWORD> Rows(CListCtrl& list)
    {
        std::vector<DWORD> rows;
        for (int i = 0; i < list.GetItemCount(); ++i)
            rows.push_back(static_cast<DWORD>(list.GetItemData(i)));
        return rows;
    }
    // Asks the list for the picture itself, so it gives the state at the moment of the call.
    static int RowImage(CListCtrl& list, int row)
    {
        LVITEMW item {};
        item.mask = LVIF_IMAGE;
        item.iItem = row;
        EXPECT_TRUE(list.GetItem(&item));
        return item.iImage;
    }
    // Keeps the order and any repeats, so comparing with a one-element vector also proves that the
    // message came just once. Posted messages must be pumped before this is called.
    std::vector<UINT> MainHeard()
    {
        std::vector<UINT> heard;
        for (const auto& [hwnd, message] : windows.TakeOnly({ UM_CONVERTFILES, UM_TASKSADDED }))
            if (hwnd == main)
                heard.push_back(message);
        return heard;
    }
    static void SelectOnly(CListCtrl& list, std::vector<int> rows)
    {
        // Row -1 stands for all rows in a list view, so this clears the old selection before the
        // new rows are set.
        list.SetItemState(-1, 0, LVIS_SELECTED);
        for (const int row : rows)
            list.SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
    }

    // Members are destroyed in reverse order: `docs` goes first and the runtime last, with the
    // temporary folder and the windows outliving the documents that use them.
    CIsolatedRuntime m_runtime;
    CTempDir m_dir;
    CWinApp m_winApp { u"Serverlink" };
    CLocalTestApp services;
    CRecordingClass windows;
    CTaskMan tasks;
    HWND main { nullptr };
    HWND parentWindow { nullptr };
    CWnd parent;
    fs::path folder;
    std::vector<boost::shared_ptr<CLocalDoc>> docs;
};

TEST_F(LocalDocTest, ARefreshReportsTheFolderFilesThatComeChangeAndGo)
{
    // Two files match and two entries must not be listed: c.mxf has another extension, and x.gxf
    // has the right one but is a folder.
    WriteFile(folder / "a.gxf", 10);
    WriteFile(folder / "b.GXF", 20);
    WriteFile(folder / "c.mxf", 30);
    fs::create_directories(folder / "x.gxf");
    // Set back two hours so that the later rewrite gives a different time text, however coarsely
    // the text shows the time.
    fs::last_write_time(folder / "a.gxf", fs::file_time_type::clock::now() - std::chrono::hours(2));
    CLocalDoc& doc = MakeDoc(folder);
    const DWORD a = doc.GetPathId(u"a.gxf", FALSE);
    const DWORD b = doc.GetPathId(u"b.GXF", FALSE);

    // New: each file of the extension once, whatever its case (the list's
    // ShowFolder reads the folder).
    EXPECT_EQ(doc.GetTypedListCtrl()->ShowFolder(0), S_OK);
    std::vector<ItemChange> changes = Changes(doc);
    std::map<DWORD, int> reasons;
    for (const ItemChange& change : changes)
        reasons[change.id] = change.reason;
    // The map would hide an ID reported twice, so the number of pairs is checked as well.
    EXPECT_EQ(changes.size(), 2u);
    EXPECT_EQ(reasons, (std::map<DWORD, int> { { a, kItemAdded }, { b, kItemAdded } }));
    ASSERT_NE(File(doc, a), nullptr);
    EXPECT_EQ(File(doc, a)->size, 10u);
    EXPECT_EQ(File(doc, a)->path, CString(Wide(folder / "a.gxf").c_str()));
    const CString oldTime = File(doc, a)->timeText;
    // The second read finds the same two files with the same times and sizes and must report
    // nothing.
    EXPECT_TRUE(Refresh(doc).empty());

    // Touched: one change with the new time and size, then nothing.
    WriteFile(folder / "a.gxf", 15);
    fs::last_write_time(folder / "a.gxf", fs::file_time_type::clock::now());
    changes = Refresh(doc);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].id, a);
    EXPECT_EQ(changes[0].reason, kItemChanged);
    EXPECT_EQ(File(doc, a)->size, 15u);
    EXPECT_NE(File(doc, a)->timeText, oldTime);
    EXPECT_EQ(File(doc, a)->timeText, FormatFileTime(File(doc, a)->lastWrite));
    EXPECT_TRUE(Refresh(doc).empty());

    // A size that changed under the time set back is a change too.
    const auto stamp = fs::last_write_time(folder / "a.gxf");
    WriteFile(folder / "a.gxf", 40);
    // The size goes from 15 to 40 while the write time is again the one already read, so a refresh
    // that compared times alone would miss this.
    fs::last_write_time(folder / "a.gxf", stamp);
    changes = Refresh(doc);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].id, a);
    EXPECT_EQ(changes[0].reason, kItemChanged);
    EXPECT_EQ(File(doc, a)->size, 40u);

    // Deleted: removed, and out of the manager.
    fs::remove(folder / "b.GXF");
    changes = Refresh(doc);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].id, b);
    EXPECT_EQ(changes[0].reason, kItemRemoved);
    EXPECT_EQ(File(doc, b), nullptr);
    EXPECT_TRUE(doc.GetTypedConnMan()->Check());
    EXPECT_TRUE(doc.GetTypedConnMan()->IsConnected());

    // The folder gone: every file removed, and the document unusable.
    fs::remove_all(folder);
    changes = Refresh(doc);
    // b.GXF was reported as removed by the refresh before, so a.gxf is the one file left to
    // report.
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].id, a);
    EXPECT_EQ(changes[0].reason, kItemRemoved);
    EXPECT_FALSE(doc.GetTypedConnMan()->Check());
    EXPECT_FALSE(doc.GetTypedConnMan()->IsConnected());
}

// Without a folder nothing is listed, not even what the process's current
// folder holds, and the document counts as usable; without a list window
// a refresh reads nothing.
TEST_F(LocalDocTest, AnEmptyFolderListsNothingAndAHiddenManagerReadsNothing)
{
    WriteFile(folder / "a.gxf", 1);
    const fs::path before = fs::current_path();
    // The current folder is switched to one that does hold a .gxf file. If the empty path were
    // read as a relative one, a.gxf would turn up in the refresh.
    fs::current_path(folder);
    CLocalDoc& doc = MakeDoc(fs::path());
    EXPECT_TRUE(Refresh(doc).empty());
    EXPECT_TRUE(doc.GetTypedConnMan()->Check());
    // The current folder belongs to the whole process, so it is put back before anything else
    // runs.
    fs::current_path(before);

    // No list is created for this document, though its folder has a file. The refresh still
    // answers S_OK, and the manager stays without file items.
    CLocalDoc unshown;
    SetSettingText(unshown.GetTypedProp()->m_path, Wide(folder));
    EXPECT_EQ(unshown.GetTypedConnMan()->Refresh(0, 0), S_OK);
    EXPECT_TRUE(unshown.GetTypedConnMan()->GetItemsOfKind(kConnItemFile).empty());
}

TEST_F(LocalDocTest, ConnectReadsTheFolderAndTellsTheMainWindowDisconnectDropsTheItems)
{
    WriteFile(folder / "a.gxf", 1);
    CLocalDoc& doc = MakeDoc(folder);
    // Forgets what setting up the windows and the document recorded, so that the comparison below
    // sees the messages of Connect alone.
    windows.Take();
    ASSERT_EQ(doc.GetTypedConnMan()->Connect(), S_OK);
    EXPECT_EQ(Changes(doc).size(), 1u);
    user::Pump();
    std::vector<std::pair<HWND, UINT>> heard = windows.TakeOnly({ UM_CHILDRENCHANGED, UM_CONNECTSTATE });
    // The order counts: the main window hears of the changed children first and of the connection
    // state after that.
    EXPECT_EQ(heard, (std::vector<std::pair<HWND, UINT>> { { main, UM_CHILDRENCHANGED }, { main, UM_CONNECTSTATE } }));
    ASSERT_EQ(doc.GetTypedConnMan()->Disconnect(0), S_OK);
    EXPECT_TRUE(doc.GetTypedConnMan()->GetItemsOfKind(kConnItemFile).empty());
    MSG msg {};
    // PM_NOREMOVE only looks, so the message is still in the queue for the pump that follows to
    // deliver to the list.
    EXPECT_TRUE(PeekMessageW(&msg, doc.GetTypedListCtrl()->m_hWnd, UM_LISTUPDATEITEM, UM_LISTUPDATEITEM, PM_NOREMOVE));
    user::Pump();
    EXPECT_EQ(doc.GetTypedListCtrl()->GetItemCount(), 0);
    boost::shared_ptr<CQ7ConnEnumHierarchy> walk;
    doc.GetTypedConnMan()->CreateEnumerator(walk);
    ASSERT_TRUE(walk);
    // A walk over a manager without items ends at once, and 0 is how Next tells the end.
    EXPECT_EQ(walk->Next(), 0u);
}

// A file's row has the ID the task manager gives its full path, so a task
// queued from the task list shows on the row.
TEST_F(LocalDocTest, ARowsPathIdIsTheTaskIdOfItsFullPath)
{
    WriteFile(folder / "a.gxf", 5);
    CLocalDoc& doc = MakeDoc(folder);
    RefreshShown(doc);
    CLocalListCtrl& list = *doc.GetTypedListCtrl();
    ASSERT_EQ(list.GetItemCount(), 1);
    const DWORD row = static_cast<DWORD>(list.GetItemData(0));
    const std::u16string full = Wide(folder / "a.gxf");
    ASSERT_EQ(tasks.AddLocalTask(full.c_str(), 0), S_OK);
    // The row's ID came from the document and the task's from the manager, worked out separately.
    // They must agree, since the ID is what ties a row to its task.
    EXPECT_EQ(tasks.GetTasks().back()->id, row);
    CString text;
    doc.ParseVirtualPath(text, row);
    // The full path starts with a slash, so the text reads like "*LOCAL/.../media/clips/a.gxf",
    // with nothing put between the prefix and the path.
    EXPECT_EQ(text, CString((u"*LOCAL" + full).c_str()));
    // Neither a refresh nor a pump comes between queuing the task and this read, so the row must
    // show the new state at once.
    EXPECT_EQ(RowImage(list, 0), 1); // waiting
}

TEST_F(LocalDocTest, ProcessSelectionQueuesTheSelectedFilesInRowOrder)
{
    for (const char* name : { "clip1.gxf", "clip2.gxf", "clip3.gxf", "clip4.gxf" })
        WriteFile(folder / name, 3);
    CLocalDoc& doc = MakeDoc(folder);
    RefreshShown(doc);
    CLocalListCtrl& list = *doc.GetTypedListCtrl();
    ASSERT_EQ(list.GetItemCount(), 4);
    windows.Take();

    // Nothing selected: the main window is asked for files.
    SelectOnly(list, {});
    EXPECT_EQ(doc.ProcessSelection(), 0);
    user::Pump();
    EXPECT_EQ(MainHeard(), (std::vector<UINT> { UM_CONVERTFILES }));
    EXPECT_TRUE(tasks.GetTasks().empty());

    // Three rows and one whose item is gone: three tasks, in row order,
    // with the rows' IDs, then one report.
    const std::vector<DWORD> rows = Rows(list);
    // Goes in at row 1 and pushes the later files down: row 0 is rows[0], row 2 is rows[1], row 3
    // is rows[2] and row 4 is rows[3]. Selecting 0, 1, 2 and 4 therefore picks three files and the
    // row without an item, and leaves rows[2] out.
    list.InsertItem(LVIF_PARAM | LVIF_TEXT, 1, u"gone", 0, 0, 0, static_cast<LPARAM>(0x7FFF0001));
    SelectOnly(list, { 0, 1, 2, 4 });
    EXPECT_EQ(doc.ProcessSelection(), 0);
    user::Pump();
    // One message for the whole selection, not one for each file, and no UM_CONVERTFILES, since
    // something was selected.
    EXPECT_EQ(MainHeard(), (std::vector<UINT> { UM_TASKSADDED }));
    std::vector<DWORD> queued;
    for (const auto& task : tasks.GetTasks())
        queued.push_back(task->id);
    EXPECT_EQ(queued, (std::vector<DWORD> { rows[0], rows[1], rows[3] }));
    EXPECT_EQ(tasks.GetTasks().front()->sourcePath, CString(File(doc, rows[0])->path));
}

TEST_F(LocalDocTest, NamesCompareByTheirNumbersWhenThePartsBeforeMatch)
{
    // `order` is the exact return value, -1, 0 or 1, not just its sign. For clip2 and clip10 the
    // parts before are both "clip", so 2 against 10 gives -1, where plain text would put clip10
    // first. For A10 and b9 the parts differ, so the text decides and the numbers are not looked
    // at.
    struct Case {
        const char16_t* a;
        const char16_t* b;
        int order;
    } cases[] = {
        { u"clip2.gxf", u"clip10.gxf", -1 },
        { u"CLIP10.gxf", u"clip2.gxf", 1 },   // the parts before match ignoring case
        { u"A10", u"b9", -1 },                // the parts differ: by text
        { u"7.gxf", u"12.gxf", -1 },          // a digit first
        { u"clip01.gxf", u"clip1.gxf", 0 },
        { u"clip1a.gxf", u"clip1b.gxf", 0 },  // whatever follows the number
        { u"abc.gxf", u"ABD.gxf", -1 },
        { u"clip.gxf", u"clip.gxf", 0 },
        { u"x99999999999999999999.gxf", u"x1.gxf", 1 }, // held at the largest number
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CompareLocalNames(c.a, c.b), c.order) << std::string(c.a, c.a + std::char_traits<char16_t>::length(c.a));
        // Swapping the names must turn the sign round; a sort needs this to give a steady order.
        EXPECT_EQ(CompareLocalNames(c.b, c.a), -c.order);
    }
}

TEST_F(LocalDocTest, TheListHasItsColumnsWidthsSearchFieldsAndSortOrders)
{
    WriteFile(folder / "clip10.gxf", 300);
    WriteFile(folder / "clip2.gxf", 100);
    WriteFile(folder / "clip3.gxf", 200);
    CLocalDoc& doc = MakeDoc(folder);
    CLocalListCtrl& list = *doc.GetTypedListCtrl();
    // The defaults: shares of the client width less a scroll bar.
    RECT client {};
    list.GetClientRect(&client);
    // With a client width of 620 and a scroll bar of 20 the room is 600: half of it is 300 and 35
    // percent is 210. The shares add up to 120 percent, so the columns are together wider than the
    // list.
    const int room = static_cast<int>(client.right) - GetSystemMetrics(SM_CXVSCROLL);
    EXPECT_EQ(list.GetColumnWidth(0), room * 50 / 100);
    EXPECT_EQ(list.GetColumnWidth(1), room * 35 / 100);
    EXPECT_EQ(list.GetColumnWidth(2), room * 35 / 100);
    // The fixed numbers hold for these two measures only; with others the shares above are still
    // checked.
    if (client.right == 620 && GetSystemMetrics(SM_CXVSCROLL) == 20) {
        EXPECT_EQ((std::vector<int> { list.GetColumnWidth(0), list.GetColumnWidth(1), list.GetColumnWidth(2) }),
            (std::vector<int> { 300, 210, 210 }));
    }
    HDITEMW heading {};
    char16_t text[64] {};
    heading.mask = HDI_TEXT;
    heading.pszText = text;
    heading.cchTextMax = 64;
    list.GetHeaderCtrl()->GetItem(1, &heading);
    EXPECT_EQ(std::u16string(text), u"Date and Time");
    const std::vector<SearchField>& fields = doc.GetSearchFields();
    ASSERT_EQ(fields.size(), 4u);
    EXPECT_EQ(fields[0].metadataId, 1);
    EXPECT_EQ(fields[0].caption, CString(u"All"));
    EXPECT_EQ(fields[3].metadataId, 23);
    EXPECT_EQ(fields[3].caption, CString(u"Size"));
    EXPECT_EQ(list.GetExtendedStyle() & 0x30u, 0x30u);

    RefreshShown(doc);
    const DWORD c2 = doc.GetPathId(u"clip2.gxf", FALSE);
    const DWORD c3 = doc.GetPathId(u"clip3.gxf", FALSE);
    const DWORD c10 = doc.GetPathId(u"clip10.gxf", FALSE);
    // Sent once the rows are in. The order expected after it is that of the numbers in the names,
    // 2, 3, 10, and not that of the text, which would put clip10 first.
    list.SendMessage(UM_LISTITEMSREADY, 0, 0);
    EXPECT_EQ(Rows(list), (std::vector<DWORD> { c2, c3, c10 }));
    // Texts for the search fields; "All" joins the three.
    CQ7ConnManItem::Ptr item;
    doc.GetTypedConnMan()->GetItem(c2, item);
    ASSERT_TRUE(item);
    const CString all = LocalItemText(*item, 1);
    // Each of the three texts is followed by a line break, the last one too. The IDs are those of
    // the search fields: 10 is the name, 12 the time and 23 the size.
    EXPECT_EQ(all, LocalItemText(*item, 10) + u"\n" + LocalItemText(*item, 12) + u"\n" + LocalItemText(*item, 23) + u"\n");
    EXPECT_EQ(LocalItemText(*item, 10), CString(u"clip2.gxf"));
    EXPECT_EQ(LocalItemText(*item, 12), FormatFileTime(item->GetData<tagLOCALFILEITEM>()->lastWrite));
    EXPECT_EQ(LocalItemText(*item, 23), CString(u"100 Bytes"));
    // An ID that is not a field gives an empty text.
    EXPECT_TRUE(LocalItemText(*item, 99).IsEmpty());
    EXPECT_EQ(list.GetItemText(0, 2), CString(u"100 Bytes"));

    // The "Size" header: smallest first, then largest first.
    auto clickHeader = [&](int column) {
        NMHEADERW click {};
        click.hdr.hwndFrom = list.GetHeaderCtrl()->m_hWnd;
        click.hdr.code = HDN_ITEMCLICKW;
        click.iItem = column;
        list.SendMessage(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&click));
    };
    // Until now the sizes 100, 200 and 300 ran in the same order as the names, and a click that
    // sorted nothing would pass. With clip2 at 500 the order by size is clip3 (200), clip10 (300),
    // clip2 (500).
    WriteFile(folder / "clip2.gxf", 500);
    RefreshShown(doc);
    clickHeader(2);
    EXPECT_EQ(Rows(list), (std::vector<DWORD> { c3, c10, c2 }));
    clickHeader(2);
    EXPECT_EQ(Rows(list), (std::vector<DWORD> { c2, c10, c3 }));
}

TEST_F(LocalDocTest, TaskStatesGiveTheRowPicturesWithTheKeyTransparent)
{
    // Several states share a picture, and a state that is not known, 42 here, gets picture 0 like
    // a new task. A row without a task, the null below, gets 0 as well.
    struct Case {
        LONG state;
        int image;
    } cases[] = {
        { kTaskNew, 0 }, { kTaskWaiting, 1 }, { kTaskConverting, 2 }, { kTaskDownloading, 2 }, { kTaskInitializing, 2 },
        { kTaskTerminating, 2 }, { kTaskComplete, 3 }, { kTaskIncomplete, 4 }, { kTaskAborted, 4 }, { 42, 0 },
    };
    EXPECT_EQ(LocalTaskImage(nullptr), 0);
    for (const Case& c : cases) {
        TASKITEM task;
        task.state = c.state;
        EXPECT_EQ(LocalTaskImage(&task), c.image) << c.state;
    }

    CLocalDoc& doc = MakeDoc(folder);
    CImageList& images = doc.GetTypedListCtrl()->RowImages();
    ASSERT_EQ(images.GetImageCount(), 5);
    // Each picture over grey: the corners (magenta in the bitmap) stay grey,
    // the centre is drawn, and no pixel is magenta.
    const HDC dc = CreateCompatibleDC(nullptr);
    // Five cells of 16 by 16 in a row, one for each picture, so picture i starts at x = 16 * i.
    const HBITMAP canvas = MakeBitmap(16 * 5, 16, [](int, int) { return 0x00808080u; });
    SelectObject(dc, canvas);
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(ImageList_Draw(images.GetSafeHandle(), i, dc, 16 * i, 0, ILD_NORMAL));
    std::vector<std::vector<COLORREF>> drawn(5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(GetPixel(dc, 16 * i, 0), RGB(128, 128, 128)) << i;
        EXPECT_EQ(GetPixel(dc, 16 * i + 15, 15), RGB(128, 128, 128)) << i;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                // The pixels are kept in the same order for each picture, so that two whole
                // pictures can be compared as vectors further down.
                drawn[static_cast<size_t>(i)].push_back(GetPixel(dc, 16 * i + x, y));
                ASSERT_NE(drawn[static_cast<size_t>(i)].back(), RGB(255, 0, 255)) << i << " " << x << "," << y;
            }
        // A cell has 16 * 16 = 256 pixels; if all of them were still grey, nothing would have been
        // drawn.
        EXPECT_NE(std::count(drawn[static_cast<size_t>(i)].begin(), drawn[static_cast<size_t>(i)].end(), RGB(128, 128, 128)), 256) << i;
    }
    // The five are five pictures.
    for (size_t i = 0; i < 5; ++i)
        for (size_t j = i + 1; j < 5; ++j)
            EXPECT_NE(drawn[i], drawn[j]) << i << " " << j;
    // The device context goes first, because a bitmap cannot be deleted while it is selected into
    // one.
    DeleteDC(dc);
    DeleteObject(canvas);
}

// ffmpeg's GXF clip in the folder, queued from its row and run by the
// worker: an MXF beside it that ffprobe reads, and the row shows done.
TEST_F(LocalDocTest, AClipQueuedFromTheListBecomesMxfAndItsRowShowsDone)
{
    RegisterVekCoreModule();
    const HMODULE wrapkit = RegisterWrapkitModule();
    // These two settings decide the file looked for below: an MXF, written into the folder of its
    // source, so clip.gxf gives clip.mxf.
    services.settings.MXF = 1;
    services.settings.SameDir = 1;
    TestClipOptions options;
    options.frames = 4;
    options.audioTracks = 1;
    MakeGxfTestMedia(folder, "clip.gxf", options);
    CLocalDoc& doc = MakeDoc(folder);
    RefreshShown(doc);
    CLocalListCtrl& list = *doc.GetTypedListCtrl();
    ASSERT_EQ(list.GetItemCount(), 1);
    SelectOnly(list, { 0 });
    // The row's picture follows the task through the test: 0 with no task, 1 once it is queued,
    // and 3 when it is complete.
    EXPECT_EQ(RowImage(list, 0), 0);
    ASSERT_EQ(doc.ProcessSelection(), 0);
    ASSERT_EQ(tasks.GetTasks().size(), 1u);
    EXPECT_EQ(RowImage(list, 0), 1);
    ASSERT_EQ(tasks.StartWorker(), S_OK);
    // Keeps this thread's messages moving while the worker runs, for two minutes at most, instead
    // of blocking on it.
    EXPECT_TRUE(user::PumpUntil([&] { return !tasks.m_pWorker->IsRunning(); }, 120000));
    tasks.WaitWorker();
    EXPECT_EQ(tasks.GetTasks()[0]->state, kTaskComplete);
    const fs::path output = folder / "clip.mxf";
    ASSERT_TRUE(fs::exists(output));
    // Lists the type of each stream, one to a line. Errors go to the same file, so the failure
    // message below can show what ffprobe said. The quotes keep a path with spaces in one piece.
    const std::string probe = "ffprobe -v error -show_entries stream=codec_type -of csv=p=0 '" + output.string() + "' > '"
        + m_dir.Narrow("probe.txt") + "' 2>&1";
    EXPECT_EQ(std::system(probe.c_str()), 0);
    std::ifstream in(m_dir.Path() / "probe.txt");
    const std::string streams((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(streams.find("video"), std::string::npos) << streams;
    EXPECT_EQ(RowImage(list, 0), 3);
    UnregisterModule(wrapkit);
}

// Adds the settings dialog, without a parent, to the documents and folders of the base fixture.
// Open shows it on a document's properties, and Click presses its buttons.
class LocalConfDlgTest : public LocalDocTest {
protected:
    void TearDown() override
    {
        // A dialog that has closed itself has no window left and is just freed. This comes before
        // the base's TearDown, which takes the rest down and pumps the queue.
        if (m_dialog && m_dialog->GetSafeHwnd() != nullptr)
            m_dialog->DestroyWindow();
        m_dialog.reset();
        LocalDocTest::TearDown();
    }
    HWND Open(CLocalProp* prop)
    {
        m_dialog = std::make_unique<CLocalConfDlg>();
        // Set before Create, because the folder edit is filled from the properties while the
        // dialog is being created.
        m_dialog->m_pProp = prop;
        EXPECT_TRUE(m_dialog->Create(IDD_LOCAL_CONF, nullptr));
        return m_dialog->GetSafeHwnd();
    }
    // SendMessage comes back after the button's handler is done, so the boxes and the properties
    // can be checked on the next line.
    static void Click(HWND dialog, int id) { SendMessageW(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

    std::unique_ptr<CLocalConfDlg> m_dialog;
};

TEST_F(LocalConfDlgTest, OkTakesOnlyAnExistingFolderNoOtherDocumentShows)
{
    CLocalDoc edited;
    SetSettingText(edited.GetTypedProp()->m_path, u"/old/place");
    const HWND dialog = Open(edited.GetTypedProp());
    EXPECT_EQ(DialogItemText(dialog, IDC_LOCAL_CONF_FOLDER), u"/old/place");

    // A folder that does not exist.
    SetDlgItemTextW(dialog, IDC_LOCAL_CONF_FOLDER, Wide(m_dir.Path() / "missing").c_str());
    Click(dialog, IDOK);
    std::vector<CMessageBoxRecord> boxes = CHeadlessMessageBoxes::Take();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, CString(u"Target folder is not found.\nPlease select an accesible folder."));
    // This box has no owner, while the one for a folder already in use, further down, is owned by
    // the dialog.
    EXPECT_EQ(boxes[0].owner, nullptr);
    EXPECT_TRUE(IsWindow(dialog));
    // A refused OK leaves both the dialog open and the properties untouched.
    EXPECT_EQ(CString(edited.GetTypedProp()->m_path), CString(u"/old/place"));

    // Another local document's folder.
    auto other = boost::make_shared<CLocalDoc>();
    SetSettingText(other->GetTypedProp()->m_path, Wide(folder));
    // The dialog looks for other connections in the application's documents, so `other` has to be
    // listed there. The edited document is not in that list.
    services.documents.docs.push_back(other);
    SetDlgItemTextW(dialog, IDC_LOCAL_CONF_FOLDER, Wide(folder).c_str());
    Click(dialog, IDOK);
    boxes = CHeadlessMessageBoxes::Take();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, CString(u"There is already a connection with the same setting."));
    EXPECT_EQ(boxes[0].owner, dialog);
    EXPECT_EQ(CString(edited.GetTypedProp()->m_path), CString(u"/old/place"));

    // A folder of its own: copied into the properties.
    fs::create_directories(m_dir.Path() / "other");
    SetDlgItemTextW(dialog, IDC_LOCAL_CONF_FOLDER, Wide(m_dir.Path() / "other").c_str());
    Click(dialog, IDOK);
    EXPECT_TRUE(CHeadlessMessageBoxes::Take().empty());
    EXPECT_EQ(CString(edited.GetTypedProp()->m_path), CString(Wide(m_dir.Path() / "other").c_str()));
    // Lets go of `other`, which the application would otherwise hold on to after the test body.
    services.documents.docs.clear();
}

TEST_F(LocalConfDlgTest, BrowseTakesThePickersFolderIntoTheEdit)
{
    CLocalDoc edited;
    SetSettingText(edited.GetTypedProp()->m_path, Wide(folder));
    const HWND dialog = Open(edited.GetTypedProp());
    fs::create_directories(m_dir.Path() / "picked");
    // The visit is a global shared with the timer's callback, so it is cleared first; `seen` can
    // then only come from this run.
    g_visit = CPickerVisit();
    g_visit.pick = Wide(m_dir.Path() / "picked");
    // Has to run before the click: the click does not return while the picker is open, and the
    // callback is what picks the folder and closes it from inside the picker's loop.
    SetTimer(dialog, 7, 10, &VisitPicker);
    Click(dialog, IDC_LOCAL_CONF_LOCATION);
    EXPECT_TRUE(g_visit.seen);
    EXPECT_EQ(g_visit.title, u"Choose a target folder");
    // The picker opens at the folder the edit shows, which came from the document's properties.
    EXPECT_EQ(g_visit.folder, Wide(folder));
    EXPECT_EQ(g_visit.flags, 0x69u);
    EXPECT_TRUE(g_visit.identifier == kLocalConfFolderDialogId);
    EXPECT_EQ(DialogItemText(dialog, IDC_LOCAL_CONF_FOLDER), Wide(m_dir.Path() / "picked"));
}

} // namespace
