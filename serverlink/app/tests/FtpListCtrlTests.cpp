// The FTP document's list and its selection, headless, against the real
// FTP server on loopback: the shown folder's rows as the background task
// lists it and reads the sizes, the recording mark, double clicks, the
// order, the filter, the tasks queued from the selection and the rows'
// task-state pictures.
#include "serverlink/app/FtpDoc.h"

#include "serverlink/app/FtpConnMan.h"
#include "serverlink/app/ServerlinkDlg.h"
#include "serverlink/app/tests/FtpTestSupport.h"
#include "serverlink/engine/TaskMan.h"

#include "makerlibs/vekcore/VekCore.h"
#include "makerlibs/wrapkit/Wrapkit.h"
#include "platform/kernel/Modules.h"
#include "platform/testing/TestMedia.h"

#include "platform/net/WinInet.h"
#include "platform/net/tests/FtpTestServer.h"
#include "platform/net/tests/NetNamespace.h"
#include "platform/testing/IsolatedRuntime.h"
#include "platform/testing/TempDir.h"
#include "platform/ui/CWinApp.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Windows.h"
#include "platform/ui/tests/UserInput.h"
#include "platform/ui/tests/WindowTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Runs the list control of an FTP document against served files and reads back its rows, texts,
// pictures and sort order. Connect logs in before the list exists, ShowBin then asks for the bin's
// folder and pumps messages until the background task's listings and sizes have arrived, and the
// tests change files, settings or task states from there. Most results arrive through posted
// messages, so a test that pumps sees the new state and one that does not still sees the old;
// several tests depend on that difference. The constant is the limit in milliseconds for such
// waits, which end as soon as their condition holds.
constexpr DWORD kGenerousMs = 30000;

class CFtpListTestApp : public CFtpTestApp {
public:
    // Hands out the fixture's task manager, so tasks queued from the list land where the tests can
    // look at them. The pointer is not owned and is null until SetUp sets it.
    CTaskMan* GetTaskMan() override { return tasks; }
    CTaskMan* tasks { nullptr };
};

class FtpListCtrlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Points the user's settings store into the test's temporary folder, and does so before
        // the application's registry key is set.
        setenv("SUITE_USER_REGISTRY", m_dir.Narrow("user.db").c_str(), 1);
        m_winApp.SetRegistryKey(u"Orvane");
        ASSERT_TRUE(RegisterServerlinkResources());
        // Column state and search fields belong to the class, not to one list, so the sort order
        // one test chooses would otherwise reach the next.
        CFtpListCtrl::ClassColumns() = CListColumnState(kListLayoutFtp);
        CFtpListCtrl::ClassSearchFields().clear();
        RegisterControlClasses();
        INTERNET_CONNECTED_INFO online { INTERNET_STATE_CONNECTED, 0 };
        ASSERT_TRUE(InternetSetOptionW(nullptr, INTERNET_OPTION_CONNECTED_STATE, &online, sizeof online));
        services.tasks = &tasks;
        main = windows.Create(u"Main", WS_OVERLAPPED);
        services.mainWindow = main;
        services.windows.Register(main);
        // Windows of their own for the task manager, so that what it sends there is not mistaken
        // for messages to the main window.
        tasks.m_hView = windows.Create(u"view");
        tasks.m_hNotifyWnd = windows.Create(u"task list");
        parentWindow = windows.Create(u"Parent", WS_POPUP | WS_VISIBLE, nullptr, 0, RECT { 0, 0, 620, 400 });
        parent.SubclassWindow(parentWindow);
        AddConnDoc(&services.documents, m_doc, kConnDocFtp);
        ASSERT_TRUE(m_doc);
        doc = dynamic_cast<CFtpDoc*>(m_doc.get());
        ASSERT_NE(doc, nullptr);
        // Downloads go below the temporary folder and vanish with it.
        SetSettingText(services.settings.DestDirForDL, CString(m_dir.Wide("dl")).View());
    }
    void TearDown() override
    {
        // The worker is asked to stop and then waited for before the connection and the document
        // go away under it.
        tasks.StopWorker();
        tasks.WaitWorker();
        // Null when SetUp failed before the document was made; TearDown runs in that case too.
        if (doc != nullptr)
            doc->GetTypedConnMan()->Disconnect(TRUE);
        // The document is held both by this list and by m_doc, and both must let go. The raw
        // pointer doc must not be used after this.
        services.documents.docs.clear();
        m_doc.reset();
        parent.DestroyWindow();
        CWnd::DeleteTempMap();
        // Lets messages still queued by the teardown run while the fixture's members exist, then
        // drops any boxes left for the next test.
        user::Pump();
        CHeadlessMessageBoxes::Take();
    }

    CFtpDocConnMan& Manager() { return *doc->GetTypedConnMan(); }
    CFtpListCtrl& List() { return *doc->GetTypedListCtrl(); }
    // Ids come from paths relative to the bin: the empty folder path is the bin itself, and
    // clip1.gxf names the file /GXF/clip1.gxf.
    DWORD Top() const { return doc->GetPathId(u"", TRUE); }
    DWORD FileId(const char16_t* relative) const { return doc->GetPathId(relative, FALSE); }

    // Logs in to the bin /GXF with the list made afterwards: the task's
    // first listing met no list window, and the bin is not listed yet.
    void Connect(const CFtpTestServer& server)
    {
        auto& param = doc->GetTypedProp()->m_param;
        SetTestLogin(param, server);
        ASSERT_EQ(Manager().Connect(), S_OK);
        // An empty queue means the first listing has been taken up; only then is the list created,
        // so the order the tests rely on does not depend on timing.
        ASSERT_TRUE(user::PumpUntil([&] { return Manager().BGTask().GetQueuedItems().empty(); }, kGenerousMs));
        ASSERT_EQ(doc->CreateListCtrl(parentWindow, TRUE), S_OK);
    }
    // Shows the bin and waits for its rows and every size.
    void ShowBin(size_t rows)
    {
        // Expects S_OK, so the bin must not be on show yet: showing it again gives S_FALSE and
        // would fail here.
        ASSERT_EQ(List().ShowFolder(Top()), S_OK);
        ASSERT_TRUE(user::PumpUntil([&] {
            // Checks the count first and then the size column, where a dash stands for a size not
            // read yet. Both have to hold in the same round, since rows appear before their sizes.
            if (Rows().size() != rows)
                return false;
            for (int row = 0; row < List().GetItemCount(); ++row)
                if (Text(row, 2) == u"-")
                    return false;
            return true;
        }, kGenerousMs)) << Rows().size();
    }
    std::vector<DWORD> Rows()
    {
        std::vector<DWORD> rows;
        // The item data of a row is the path id of its file, which ties rows to FileId and to the
        // ids of tasks.
        for (int i = 0; i < List().GetItemCount(); ++i)
            rows.push_back(static_cast<DWORD>(List().GetItemData(i)));
        return rows;
    }
    std::vector<std::u16string> Names()
    {
        std::vector<std::u16string> names;
        for (int i = 0; i < List().GetItemCount(); ++i)
            names.push_back(Text(i, 0));
        return names;
    }
    std::u16string Text(int row, int column)
    {
        return std::u16string(List().GetItemText(row, column).View());
    }
    // Rows move when the list is sorted or filled, so tests look up the present index by id. The
    // result is -1 when the file has no row.
    int RowOf(DWORD id)
    {
        const std::vector<DWORD> rows = Rows();
        const auto found = std::find(rows.begin(), rows.end(), id);
        return found == rows.end() ? -1 : static_cast<int>(found - rows.begin());
    }
    // The row's image as the list asks for it alone.
    int RowImage(int row)
    {
        LVITEMW item {};
        item.mask = LVIF_IMAGE;
        item.iItem = row;
        EXPECT_TRUE(List().GetItem(&item));
        return item.iImage;
    }
    void SelectOnly(std::vector<int> rows)
    {
        // Index -1 addresses all items at once, so the old selection is cleared before the given
        // rows are added. An empty vector therefore leaves nothing selected.
        List().SetItemState(-1, 0, LVIS_SELECTED);
        for (const int row : rows)
            List().SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
    }
    std::vector<UINT> MainHeard()
    {
        std::vector<UINT> heard;
        // Keeps the three messages of interest and then only those sent to the main window. Taking
        // them empties the record, which is why tests also call this just to discard earlier ones.
        for (const auto& [hwnd, message] : windows.TakeOnly({ UM_FTPITEMOPEN, UM_LOCALITEMOPEN, UM_TASKSADDED }))
            if (hwnd == main)
                heard.push_back(message);
        return heard;
    }
    static fs::path Served(const CFtpTestServer& server, const std::string& relative)
    {
        // The path on disk behind a served file, for changing it without going through FTP.
        return server.Root() / "root" / fs::u8path(relative);
    }
    void DoubleClick(POINT screen)
    {
        // The clicks are 10 ms apart, which makes them a double click, and each pair starts 1000
        // ms after the last so that two pairs do not run together: 101000 and 101010, then 102000
        // and 102010.
        user::Click(screen, m_time += 1000);
        user::Click(screen, m_time + 10);
        user::Pump();
    }

    // Declared first and so destroyed last: the settings store and the downloads lie in this
    // folder.
    CTempDir m_dir;
    CIsolatedRuntime m_runtime;
    LANGID m_language { SetThreadUILanguage(0x0409) };
    CWinApp m_winApp { u"Serverlink" };
    CFtpListTestApp services;
    CRecordingClass windows;
    CTaskMan tasks;
    HWND main { nullptr };
    HWND parentWindow { nullptr };
    CWnd parent;
    boost::shared_ptr<CQ7ConnDoc> m_doc;
    CFtpDoc* doc { nullptr };
    DWORD m_time { 100000 };
};

// The time goes into the low half of the FILETIME with the high half zero, so small numbers order
// as they are written.
tagFTPFILEDATA Named(const char16_t* name, ULONGLONG size = 0, DWORD time = 0)
{
    tagFTPFILEDATA record;
    record.name = name;
    record.size = size;
    record.lastWrite = FILETIME { time, 0 };
    return record;
}

} // namespace

TEST_F(FtpListCtrlTest, ShowingTheBinListsItThenTheSizesReplaceTheDashes)
{
    SUITE_NEEDS_ICMP();
    CFtpTestServer server;
    ASSERT_TRUE(server.Running());
    server.AddFile("GXF/clip1.gxf", std::string(1024, 'a'));
    server.AddFile("GXF/clip2.gxf", std::string(2048, 'b'));
    // A subfolder gets no row: two rows are expected below, for the two files.
    server.AddFolder("GXF/sub");
    Connect(server);

    // Not listed yet: the folder is queued and its listing brings the rows.
    ASSERT_EQ(List().ShowFolder(Top()), S_OK);
    EXPECT_EQ(List().ShownFolder(), Top());
    ASSERT_TRUE(user::PumpUntil([&] { return Rows().size() == 2; }, kGenerousMs));
    EXPECT_EQ(Names(), (std::vector<std::u16string> { u"clip1.gxf", u"clip2.gxf" }));
    // Waits for the second file only and then expects the first to be done, as its size is read
    // earlier.
    ASSERT_TRUE(user::PumpUntil([&] { return Text(RowOf(FileId(u"clip2.gxf")), 2) == u"2 KB"; }, kGenerousMs));
    EXPECT_EQ(Text(RowOf(FileId(u"clip1.gxf")), 2), u"1 KB");
    EXPECT_FALSE(Text(0, 1).empty());

    // Shown already: nothing changes.
    EXPECT_EQ(List().ShowFolder(Top()), S_FALSE);
    EXPECT_EQ(Rows().size(), 2u);

    // A size not known reads "-" and puts the file first in the queue.
    Manager().BGTask().Stop();
    {
        CQ7ConnManItem::Ptr item;
        Manager().GetItem(FileId(u"clip1.gxf"), item);
        // The item's data is shared with the background task, so it is changed under the lock, and
        // the scope ends before the list reads it.
        const auto lock = Manager().LockItems();
        FtpFileData(item.get())->size = kFtpSizeUnknown;
    }
    // Reading the cell is what queues the file, so this line has to come before the queue is
    // looked at.
    EXPECT_EQ(Text(RowOf(FileId(u"clip1.gxf")), 2), u"-");
    const auto queued = Manager().BGTask().GetQueuedItems();
    ASSERT_FALSE(queued.empty());
    EXPECT_EQ(queued.front(), FileId(u"clip1.gxf"));
    ASSERT_EQ(Manager().BGTask().Start(), S_OK);
    EXPECT_EQ(Text(RowOf(FileId(u"clip1.gxf")), 2), u"-") << "asked again, now of the running task";
    ASSERT_TRUE(user::PumpUntil([&] { return Text(RowOf(FileId(u"clip1.gxf")), 2) == u"1 KB"; }, kGenerousMs));

    // Disconnected: E_FAIL for another folder, and the list empties with
    // the disconnection's report, not with the refusal.
    Manager().Disconnect(TRUE);
    // The rows go when the posted report of the disconnection is handled, so the list is empty
    // only after this pump.
    user::Pump();
    EXPECT_TRUE(Rows().empty());
    EXPECT_EQ(List().ShowFolder(doc->GetPathId(u"sub", TRUE)), E_FAIL);
}

TEST_F(FtpListCtrlTest, ADisconnectedDocumentsShowFolderLeavesTheRows)
{
    SUITE_NEEDS_ICMP();
    CFtpTestServer server;
    ASSERT_TRUE(server.Running());
    server.AddFile("GXF/clip1.gxf", "1");
    Connect(server);
    ShowBin(1);
    // The rows stand until the list hears of the disconnection.
    Manager().Disconnect(TRUE);
    // No pump since the disconnect, so the list does not know of it yet; the refusal must leave
    // its row in place.
    EXPECT_EQ(List().ShowFolder(doc->GetPathId(u"sub", TRUE)), E_FAIL);
    EXPECT_EQ(Rows().size(), 1u);
}

TEST_F(FtpListCtrlTest, AGrowingClipIsMarkedUntilItStops)
{
    SUITE_NEEDS_ICMP();
    CFtpTestServer server;
    ASSERT_TRUE(server.Running());
    server.AddFile("GXF/clip01.gxf", std::string(100, 'c'));
    Connect(server);
    ShowBin(1);
    EXPECT_EQ(Text(0, 0), u"clip01.gxf");

    // The main dialog's timer refreshes the folder; each refresh that finds
    // it grown asks its size again.
    for (int round = 0; round < 2; ++round) {
        // The stream is a temporary that closes at the end of the statement, so the 100 bytes are
        // on disk before the refresh lists the folder.
        std::ofstream(Served(server, "GXF/clip01.gxf"), std::ios::binary | std::ios::app) << std::string(100, 'x');
        ASSERT_TRUE(SUCCEEDED(Manager().Refresh(Top(), 0)));
        // The file starts with 100 bytes, so the rounds wait for 200 and then 300. Waiting for
        // each size keeps the two growths apart, so that they are not seen as one.
        const ULONGLONG expected = 200 + 100 * static_cast<ULONGLONG>(round);
        ASSERT_TRUE(user::PumpUntil([&] {
            tagFTPFILEDATA record;
            return Manager().CopyFileData(FileId(u"clip01.gxf"), record) && record.size == expected;
        }, kGenerousMs));
    }
    ASSERT_TRUE(user::PumpUntil([&] { return Text(0, 0) == u"clip01.gxf (Recording)"; }, kGenerousMs));
    // Unchanged at the next refresh: the mark goes.
    ASSERT_TRUE(SUCCEEDED(Manager().Refresh(Top(), 0)));
    ASSERT_TRUE(user::PumpUntil([&] { return Text(0, 0) == u"clip01.gxf"; }, kGenerousMs));
}

TEST_F(FtpListCtrlTest, DoubleClicksOpenTheDocumentOrTheSelection)
{
    SUITE_NEEDS_ICMP();
    CFtpTestServer server;
    ASSERT_TRUE(server.Running());
    server.AddFile("GXF/clip1.gxf", "1");
    Connect(server);
    ShowBin(1);
    // Drops what the login and the listing sent, so that the counts below belong to the clicks.
    MainHeard();
    RECT r {};
    ASSERT_TRUE(List().GetItemRect(0, &r, LVIR_LABEL));
    DoubleClick(user::OnScreen(List().m_hWnd, user::Centre(r)));
    std::vector<UINT> heard = MainHeard();
    // A double click on a row's label opens the selection, and must not also count as one on the
    // empty area.
    EXPECT_EQ(std::count(heard.begin(), heard.end(), UM_LOCALITEMOPEN), 1);
    EXPECT_EQ(std::count(heard.begin(), heard.end(), UM_FTPITEMOPEN), 0);
    RECT client {};
    List().GetClientRect(&client);
    // Ten pixels in from the bottom right corner lies below the single row, on the empty part of
    // the list.
    DoubleClick(user::OnScreen(List().m_hWnd, POINT { client.right - 10, client.bottom - 10 }));
    heard = MainHeard();
    EXPECT_EQ(std::count(heard.begin(), heard.end(), UM_FTPITEMOPEN), 1);
    EXPECT_EQ(std::count(heard.begin(), heard.end(), UM_LOCALITEMOPEN), 0);
}

TEST(FtpListOrder, NamesByTheirNumbersSizesUnknownFirstAndTimes)
{
    // Runs of digits compare as numbers: clip2 comes before clip10, and 10a after 9b. Letter case
    // and leading zeros do not count, so clip01 and clip1 are equal.
    struct Case {
        const char16_t* a;
        const char16_t* b;
        int order;
    } names[] = {
        { u"clip2", u"clip10", -1 }, { u"Clip10", u"clip10", 0 }, { u"clip01", u"clip1", 0 }, { u"a10", u"b2", -1 },
        { u"10a", u"9b", 1 }, { u"x.gxf", u"y.gxf", -1 },
    };
    for (const Case& c : names) {
        // The result must be exactly -1, 0 or 1, not just have the right sign. The message shows
        // the first three characters, which each of these names has.
        EXPECT_EQ(CompareFtpRecords(Named(c.a), Named(c.b), 0), c.order) << std::string(c.a, c.a + 3);
        // Swapping the two must flip the sign, or a sort would depend on the order it meets the
        // rows in.
        EXPECT_EQ(CompareFtpRecords(Named(c.b), Named(c.a), 0), -c.order);
    }
    // The last argument is the column: 2 compares sizes, 1 times and 0 names. An unknown size
    // comes even before a known size of 0.
    EXPECT_EQ(CompareFtpRecords(Named(u"a", kFtpSizeUnknown), Named(u"b", 0), 2), -1) << "unknown before every size";
    EXPECT_EQ(CompareFtpRecords(Named(u"a", 5), Named(u"b", 4), 2), 1);
    EXPECT_EQ(CompareFtpRecords(Named(u"a", 0, 7), Named(u"b", 0, 9), 1), -1);
    // Column 3 has no order of its own, so even different names compare as equal.
    EXPECT_EQ(CompareFtpRecords(Named(u"a"), Named(u"b"), 3), 0);
}

TEST_F(FtpListCtrlTest, RowsSortByNameSizeAndTimeAndTheFilterKeepsMatchingNames)
{
    SUITE_NEEDS_ICMP();
    CFtpTestServer server;
    ASSERT_TRUE(server.Running());
    server.AddFile("GXF/clip10.gxf", std::string(10, 'x'));
    server.AddFile("GXF/clip2.gxf", std::string(30, 'x'));
    server.AddFile("GXF/CLIP01.gxf", std::string(20, 'x'));
    server.AddFile("GXF/other.gxf", std::string(5, 'x'));
    // Times are chosen so that name, size and time each give a different order; a click that
    // sorted by the wrong column would show.
    server.SetTime("GXF/clip10.gxf", 1700000000);
    server.SetTime("GXF/clip2.gxf", 1700003600);
    server.SetTime("GXF/CLIP01.gxf", 1700007200);
    server.SetTime("GXF/other.gxf", 1690000000);
    Connect(server);
    ShowBin(4);
    EXPECT_EQ(Names(), (std::vector<std::u16string> { u"CLIP01.gxf", u"clip2.gxf", u"clip10.gxf", u"other.gxf" }));

    const auto header = [&](int column) {
        // The header reports a click to its parent, the list, through WM_NOTIFY, so sending that
        // message does what a user's click would.
        NMHEADERW click {};
        click.hdr.hwndFrom = List().GetHeaderCtrl()->m_hWnd;
        click.hdr.idFrom = 0;
        click.hdr.code = HDN_ITEMCLICKW;
        click.iItem = column;
        List().SendMessage(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&click));
    };
    // Sizes 5, 10, 20 and 30 belong to other, clip10, CLIP01 and clip2.
    header(2); // size, ascending
    EXPECT_EQ(Names(), (std::vector<std::u16string> { u"other.gxf", u"clip10.gxf", u"CLIP01.gxf", u"clip2.gxf" }));
    header(1); // time, ascending
    EXPECT_EQ(Names(), (std::vector<std::u16string> { u"other.gxf", u"clip10.gxf", u"clip2.gxf", u"CLIP01.gxf" }));

    services.settings.Search.MetadataID = 10;
    // Only CLIP01 contains 01; clip10 has the digits the other way round.
    SetSettingText(services.settings.FilterText, u"01");
    // Changing the settings does not touch the rows; this message makes the list apply the filter.
    List().SendMessage(UM_LISTUPDATEITEM, 0, 0);
    EXPECT_EQ(Names(), (std::vector<std::u16string> { u"CLIP01.gxf" }));
    SetSettingText(services.settings.FilterText, u"Clip");
    List().SendMessage(UM_LISTUPDATEITEM, 0, kFilterTextChanged);
    EXPECT_EQ(Names().size(), 3u) << "case ignored";
}

TEST_F(FtpListCtrlTest, TheSelectionQueuesOneTaskARowInRowOrder)
{
    SUITE_NEEDS_ICMP();
    CFtpTestServer server;
    ASSERT_TRUE(server.Running());
    for (const char* name : { "GXF/clip1.gxf", "GXF/clip2.gxf", "GXF/clip3.gxf", "GXF/clip4.gxf" })
        server.AddFile(name, "12345");
    Connect(server);
    ShowBin(4);
    MainHeard();

    SelectOnly({});
    // With nothing selected the call succeeds without doing anything: S_FALSE, no message and no
    // task.
    EXPECT_EQ(doc->ProcessSelection(), S_FALSE);
    user::Pump();
    EXPECT_TRUE(MainHeard().empty());
    EXPECT_TRUE(tasks.GetTasks().empty());

    // Three rows, and one whose file went from the server: its listing
    // removed the item, and the list has not heard yet.
    const std::vector<DWORD> rows = Rows();
    fs::remove(Served(server, "GXF/clip3.gxf"));
    // From here to ProcessSelection there must be no pump: the manager has dropped clip3, but the
    // list still shows and selects its row.
    ASSERT_TRUE(SUCCEEDED(Manager().Refresh(Top(), 0)));
    SelectOnly({ 0, 1, 2, 3 });
    EXPECT_EQ(doc->ProcessSelection(), S_OK);
    user::Pump();
    // One message for the whole selection, not one for each task.
    EXPECT_EQ(MainHeard(), (std::vector<UINT> { UM_TASKSADDED }));
    std::vector<DWORD> queued;
    for (const auto& task : tasks.GetTasks())
        queued.push_back(task->id);
    // The third row is passed over without failing the rest, and the others keep their row order.
    EXPECT_EQ(queued, (std::vector<DWORD> { rows[0], rows[1], rows[3] }));
    ASSERT_FALSE(tasks.GetTasks().empty());
    const auto first = tasks.GetTasks().front();
    // The task carries its own copy of the connection settings, compared byte by byte.
    EXPECT_EQ(memcmp(&first->ftp, &doc->GetTypedProp()->m_param, sizeof first->ftp), 0) << "the whole parameter block";
    EXPECT_EQ(first->sourcePath, CString(u"/GXF/clip1.gxf"));
    EXPECT_EQ(first->size.load(), 5u);
}

TEST_F(FtpListCtrlTest, ARowsPictureFollowsItsTasksState)
{
    SUITE_NEEDS_ICMP();
    CFtpTestServer server;
    ASSERT_TRUE(server.Running());
    server.AddFile("GXF/clip1.gxf", "1");
    Connect(server);
    ShowBin(1);
    // Picture 0 stands for a file without a task; the task states use 1 to 4, which makes the five
    // pictures counted at the end.
    EXPECT_EQ(RowImage(0), 0) << "no task";
    ASSERT_EQ(tasks.AddFtpTask(doc->GetTypedProp()->m_param, Manager(), FileId(u"clip1.gxf")), S_OK);
    const auto task = tasks.FindTask(FileId(u"clip1.gxf"));
    ASSERT_TRUE(task);
    struct Case {
        LONG state;
        int image;
    } cases[] = { { kTaskWaiting, 1 }, { kTaskDownloading, 2 }, { kTaskComplete, 3 }, { kTaskIncomplete, 4 },
        { kTaskAborted, 4 } };
    for (const Case& c : cases) {
        // The state is set by hand with no worker running, and nothing is pumped: the picture is
        // worked out when the list asks for it, not stored with the row.
        task->state = c.state;
        EXPECT_EQ(RowImage(0), c.image) << c.state;
    }
    ASSERT_NE(List().GetImageList(LVSIL_SMALL), nullptr);
    // The list uses the very image list that RowImages returns, so the pixels drawn from it in the
    // download test are those the rows show.
    EXPECT_EQ(List().GetImageList(LVSIL_SMALL)->GetSafeHandle(), List().RowImages().GetSafeHandle());
    EXPECT_EQ(List().RowImages().GetImageCount(), 5);
}

// The pixels of picture `index` of the row images drawn over grey.
static std::vector<COLORREF> Drawn(CImageList& images, int index)
{
    const HDC dc = CreateCompatibleDC(nullptr);
    const HBITMAP canvas = CreateCompatibleBitmap(dc, 16, 16);
    const HGDIOBJ old = SelectObject(dc, canvas);
    const HBRUSH grey = CreateSolidBrush(RGB(128, 128, 128));
    const RECT all { 0, 0, 16, 16 };
    // Grey does not come from the pictures' transparent colour, so a pixel that stays grey is one
    // the picture left uncovered.
    FillRect(dc, &all, grey);
    ImageList_Draw(images.GetSafeHandle(), index, dc, 0, 0, ILD_NORMAL);
    std::vector<COLORREF> pixels;
    // Goes row by row from the top, so the first entry is the top left corner and there are 16
    // times 16, or 256, entries.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            pixels.push_back(GetPixel(dc, x, y));
    // A bitmap cannot be deleted while it is selected into a device context, so the old one goes
    // back first.
    SelectObject(dc, old);
    DeleteObject(grey);
    DeleteObject(canvas);
    DeleteDC(dc);
    return pixels;
}

// ffmpeg's MXF clip on the server, queued from its row and run by the
// worker: the same bytes in the destination folder, and the row's picture
// goes from waiting to done.
TEST_F(FtpListCtrlTest, AnMxfClipQueuedFromTheListIsDownloadedWhole)
{
    SUITE_NEEDS_ICMP();
    RegisterVekCoreModule();
    const HMODULE wrapkit = RegisterWrapkitModule();
    CFtpTestServer server;
    ASSERT_TRUE(server.Running());
    services.settings.MXF = 1;
    services.settings.SameDir = 0;
    services.settings.Timeout = 2000;
    TestClipOptions options;
    options.frames = 6;
    options.audioTracks = 1;
    const fs::path made = MakeMxfTestMedia(m_dir.Path(), "made.mxf", options);
    std::ifstream in(made, std::ios::binary);
    // The extra parentheses keep this from being read as the declaration of a function.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(bytes.empty());
    server.AddFile("GXF/clip.mxf", bytes);
    Connect(server);
    ShowBin(1);

    SelectOnly({ 0 });
    // Selecting a row does not change its picture; only the task queued next does.
    EXPECT_EQ(RowImage(0), 0);
    ASSERT_EQ(doc->ProcessSelection(), S_OK);
    ASSERT_EQ(tasks.GetTasks().size(), 1u);
    EXPECT_EQ(RowImage(0), 1) << "waiting";
    // Drawn before the worker starts, while the row still has its waiting picture, to compare with
    // the finished one.
    const std::vector<COLORREF> waiting = Drawn(List().RowImages(), RowImage(0));
    ASSERT_EQ(tasks.StartWorker(), S_OK);
    // Pumps instead of blocking, so that messages sent to this thread's windows during the
    // download are handled. The limit is two minutes.
    EXPECT_TRUE(user::PumpUntil([&] { return !tasks.m_pWorker->IsRunning(); }, 120000));
    // Waits for the worker to be completely finished before its result and the output file are
    // read.
    tasks.WaitWorker();
    const auto task = tasks.GetTasks()[0];
    EXPECT_EQ(task->state.load(), kTaskComplete) << std::hex << task->result.load();
    std::string output;
    ASSERT_TRUE(task->outputPath.ToUtf8(output));
    std::ifstream out(output, std::ios::binary);
    const std::string copied((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
    // Compared inside EXPECT_TRUE so that a failure prints the two lengths and not the whole
    // binary contents.
    EXPECT_TRUE(copied == bytes) << copied.size() << " of " << bytes.size();
    EXPECT_EQ(RowImage(0), 3) << "done";
    const std::vector<COLORREF> done = Drawn(List().RowImages(), RowImage(0));
    EXPECT_NE(done, waiting);
    // 256 grey pixels would be the untouched canvas, so any other count means that something was
    // painted.
    EXPECT_NE(std::count(done.begin(), done.end(), RGB(128, 128, 128)), 256) << "a picture is drawn";
    EXPECT_EQ(done.front(), RGB(128, 128, 128)) << "its magenta corner is transparent";
    UnregisterModule(wrapkit);
}
