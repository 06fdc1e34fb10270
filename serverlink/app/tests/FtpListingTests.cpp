// The FTP document's listings and sizes against the real FTP server on
// loopback, headless: a recording window stands for the list control and
// another for the main window. The test writes the folder the server
// serves and reads back the items, the change reports and the sizes the
// background task's own session asks for.
#include "serverlink/app/FtpConnMan.h"

#include "serverlink/app/ConnDocList.h"
#include "serverlink/app/FtpDoc.h"
#include "serverlink/app/ServerlinkDlg.h"
#include "serverlink/app/common/tests/TestServerlinkApp.h"
#include "serverlink/app/tests/FtpTestSupport.h"
#include "serverlink/engine/TaskMan.h"
#include "serverlink/engine/TextFormats.h"

#include "platform/net/WinInet.h"
#include "platform/net/tests/FtpTestServer.h"
#include "platform/net/tests/NetNamespace.h"
#include "platform/testing/IsolatedRuntime.h"
#include "platform/testing/ScopedTimeZone.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/WaitUntil.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Windows.h"
#include "platform/ui/tests/WindowTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Order and repeats are lost on purpose: a test that compares through this set accepts the reports
// in any order but would not notice one sent twice. Tests that care about repeats compare
// m_listChanges itself.
std::set<std::pair<DWORD, int>> AsSet(const std::vector<ItemChange>& changes)
{
    std::set<std::pair<DWORD, int>> out;
    for (const ItemChange& change : changes)
        out.insert({ change.id, change.reason });
    return out;
}

// Takes seconds since 1970 and gives 100-nanosecond ticks since 1601, split into two 32-bit
// halves. For 0 seconds the ticks are 116444736000000000, and for 1 second 116444736010000000.
FILETIME FileTimeOf(long long seconds)
{
    const ULONGLONG ticks = static_cast<ULONGLONG>(seconds) * 10000000ULL + 116444736000000000ULL;
    // The first cast keeps the low 32 bits and the shift brings down the high 32.
    return FILETIME { static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32) };
}

bool SameTime(const FILETIME& a, const FILETIME& b)
{
    return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

// A whole minute a while ago: listings show minutes for recent files.
long long RecentMinute(int minutesAgo)
{
    const long long now = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::system_clock::now().time_since_epoch()).count();
    // The integer division drops the seconds before the minutes are taken off. With now = 1000 and
    // minutesAgo = 3, 1000 / 60 is 16, and (16 - 3) * 60 gives 780, so the result lies three to
    // four minutes back.
    return (now / 60 - minutesAgo) * 60;
}

// Each test runs the real manager against a server of its own. What the manager posts to the two
// windows passes through the hook into the recording vectors, which fill when the test pumps
// messages; a test therefore drains before it reads them and clears them before a step it wants to
// see alone.
class FtpListingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(RegisterServerlinkResources());
        INTERNET_CONNECTED_INFO online { INTERNET_STATE_CONNECTED, 0 };
        ASSERT_TRUE(InternetSetOptionW(nullptr, INTERNET_OPTION_CONNECTED_STATE, &online, sizeof online));
        CHeadlessMessageBoxes::Take();
        m_main = m_windows.Create(u"main", WS_OVERLAPPED | WS_VISIBLE, nullptr, 0, RECT { 100, 100, 700, 500 });
        m_list = m_windows.Create(u"list", WS_OVERLAPPED, nullptr, 0, RECT { 0, 0, 300, 200 });
        // The windows and the hook are in place before the document is made below, so no message
        // posted from then on is missed.
        m_app.mainWindow = m_main;
        m_app.windows.Register(m_main);
        // The hook records and then returns nullopt on each path, so it adds a record without
        // answering the message itself.
        m_windows.SetHook([this](HWND window, UINT message, WPARAM wp, LPARAM lp) -> std::optional<LRESULT> {
            if (window == m_main && (message == UM_NODESTATE || message == UM_CHILDRENCHANGED))
                m_mainPosted.push_back({ message, wp, lp });
            if (window != m_list)
                return std::nullopt;
            if (message == UM_LISTREFRESH) {
                // The message carries a vector of changes that the receiver must take over. The
                // refresh is recorded with zeros because wp differs from run to run and could not
                // be compared.
                auto changes = TakeItemChanges(wp);
                m_listChanges.insert(m_listChanges.end(), changes->begin(), changes->end());
                m_listPosted.push_back({ message, 0, 0 });
            } else if (message == UM_LISTUPDATEITEM || message == UM_LISTITEMSREADY) {
                m_listPosted.push_back({ message, wp, lp });
            } else if (message == WM_TIMER && wp == 10) {
                ++m_timers;
                // The timer would go on firing, so it is killed at its first tick; m_timers then
                // counts how often it was set and ran out, not how long the test pumped.
                KillTimer(m_list, 10);
            }
            return std::nullopt;
        });
        AddConnDoc(&m_app.documents, m_doc, kConnDocFtp);
        ASSERT_TRUE(m_doc);
        // A raw pointer that keeps nothing alive: it is good as long as m_doc holds its manager.
        m_man = dynamic_cast<CFtpDocConnMan*>(m_doc->GetConnMan().get());
        ASSERT_NE(m_man, nullptr);
    }
    void TearDown() override
    {
        // TearDown also runs when an ASSERT in SetUp failed, and then m_man may still be null.
        if (m_man != nullptr)
            m_man->Disconnect(TRUE);
        // Change reports still posted to the list are taken, not left in
        // the queue with the vectors they own.
        Drain();
        // The hook captures this and writes to the vectors, which are declared after m_windows and
        // so are destroyed before it. It must be gone by then, but not before the Drain above,
        // which needs it to take the change vectors.
        m_windows.SetHook(nullptr);
        m_app.documents.docs.clear();
    }

    // Logs in to the bin /GXF, with the task stopped and nothing posted
    // yet: the task's first listing met no list window and read nothing.
    void Connect(const CFtpTestServer& server)
    {
        // A reference into the document's own property, so the login set on the next line is what
        // Connect uses.
        auto& param = static_cast<CFtpProp*>(m_doc->GetProp().get())->m_param;
        SetTestLogin(param, server);
        ASSERT_EQ(m_man->Connect(), S_OK);
        // The task is stopped before the list window is set. In the other order its first listing
        // could find the window and fill the item map before the test looks.
        m_man->BGTask().Stop();
        m_man->SetListWindow(m_list);
        Drain();
        m_mainPosted.clear();
        m_listPosted.clear();
        m_listChanges.clear();
    }
    // Dispatches what is queued for this thread and returns when the queue is empty. The windows
    // belong to this thread, so the hook runs inside this call.
    void Drain()
    {
        for (MSG msg; PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE);)
            DispatchMessageW(&msg);
    }
    // Pumps until `condition` holds (bounded generously).
    template <class Condition>
    bool PumpUntil(Condition&& condition)
    {
        // The condition runs on this thread just after a drain, so it can read the recorded
        // vectors without a lock.
        return WaitUntil([&] {
            Drain();
            return condition();
        });
    }
    // The ID belongs to the path and not to a listed item: tests ask for it before the first
    // listing and after the file is gone, and get the same one.
    DWORD FileId(const char16_t* relative) const { return m_doc->GetPathId(relative, FALSE); }
    DWORD FolderId(const char16_t* relative) const { return m_doc->GetPathId(relative, TRUE); }
    // Returns a copy, so a record read before a step does not follow later changes. It is empty
    // when the item map has no file under this ID, which the tests use to prove a removal.
    std::optional<tagFTPFILEDATA> Record(DWORD id) const
    {
        tagFTPFILEDATA record;
        if (!m_man->CopyFileData(id, record))
            return std::nullopt;
        return record;
    }
    // Looks through all that was recorded since m_listPosted was last cleared. An old report would
    // satisfy it, so clear the vector before waiting for a new one.
    bool HasUpdate(DWORD id) const
    {
        return std::find(m_listPosted.begin(), m_listPosted.end(), Posted { UM_LISTUPDATEITEM, id, 1 })
            != m_listPosted.end();
    }
    static fs::path Served(const CFtpTestServer& server, const std::string& relative)
    {
        // The served tree lies in "root" below the server's folder; the server's own logs, which
        // Lines reads, lie beside that tree. The relative path is UTF-8.
        return server.Root() / "root" / fs::u8path(relative);
    }
    static void Append(const CFtpTestServer& server, const std::string& relative, size_t count)
    {
        // The stream is a temporary that closes at the end of the statement, so the bytes are in
        // the file before the next request reaches the server.
        std::ofstream(Served(server, relative), std::ios::binary | std::ios::app) << std::string(count, 'x');
    }
    // Starts the task (on an empty queue) and queues `ids` for it.
    void StartTask(const std::vector<unsigned long>& ids)
    {
        ASSERT_EQ(m_man->BGTask().Start(), S_OK);
        m_man->BGTask().AddItems(ids, FALSE, kAddAlways);
    }
    // One size check on this thread, with the task stopped: its own
    // session, opened on first need.
    void CheckSize(DWORD id, ULONGLONG expected)
    {
        CQ7ConnConnMan::ItemPtr item;
        m_man->GetItem(id, item);
        // A failed ASSERT here leaves this helper, not the test that called it.
        ASSERT_TRUE(item);
        EXPECT_EQ(m_man->BGTask().CheckFileSize(item), S_OK);
        EXPECT_EQ(Record(id)->size, expected);
        // Brings the report of this check into m_listPosted, so the caller can use HasUpdate
        // straight away.
        Drain();
    }
    static int Lines(const CFtpTestServer& server, const char* name)
    {
        // A log that does not exist yet reads as empty and counts as 0 lines, so a test may poll
        // for its first entry.
        std::ifstream in(server.Root() / name);
        return static_cast<int>(std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n'));
    }

    CIsolatedRuntime m_runtime;
    CTempDir m_dir;
    // Members are set up in the order they are declared, so the language is fixed after the
    // runtime exists and before the application object is built.
    LANGID m_language { SetThreadUILanguage(0x0409) };
    CFtpTestApp m_app;
    CRecordingClass m_windows;
    HWND m_main { nullptr };
    HWND m_list { nullptr };
    boost::shared_ptr<CQ7ConnDoc> m_doc;
    CFtpDocConnMan* m_man { nullptr };
    std::vector<Posted> m_mainPosted;
    std::vector<Posted> m_listPosted;
    std::vector<ItemChange> m_listChanges;
    int m_timers { 0 };
};

} // namespace

TEST_F(FtpListingTest, ListingsReportAddedChangedAndRemovedItems)
{
    SUITE_NEEDS_ICMP();
    CFtpTestServer server;
    ASSERT_TRUE(server.Running());
    server.AddFile("GXF/a.gxf", "aaaa");
    server.AddFile("GXF/b.gxf", "bb");
    server.AddFolder("GXF/sub");
    Connect(server);
    // The IDs are taken before anything is listed; the reports below must carry the same ones.
    const DWORD a = FileId(u"a.gxf");
    const DWORD b = FileId(u"b.gxf");
    const DWORD sub = FolderId(u"sub");
    const DWORD top = FolderId(u"");

    EXPECT_TRUE(SUCCEEDED(m_man->Refresh(0, 0)));
    Drain();
    // Reason 2 is a new file. The folder is missing from this set because folders are reported to
    // the main window and not to the list.
    EXPECT_EQ(AsSet(m_listChanges), (std::set<std::pair<DWORD, int>> { { a, 2 }, { b, 2 } }));
    EXPECT_EQ(m_listPosted.back(), (Posted { UM_LISTITEMSREADY, 0, 0 }));
    auto queued = m_man->BGTask().GetQueuedItems();
    // The order of the queue is not part of the test, so it is sorted and compared with the
    // smaller ID first. The folder is not queued for a size.
    std::sort(queued.begin(), queued.end());
    EXPECT_EQ(queued, (std::vector<unsigned long> { std::min(a, b), std::max(a, b) }));
    // Compared whole and in order, so one message too many fails as well as one missing.
    EXPECT_EQ(m_mainPosted, (std::vector<Posted> { { UM_NODESTATE, 0, 0 }, { UM_NODESTATE, top, 1 },
                                { UM_NODESTATE, top, 1 }, { UM_CHILDRENCHANGED, top, 0 } }));
    const auto record = Record(a);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->name, CString(u"a.gxf"));
    EXPECT_EQ(record->serverPath, CString(u"/GXF/a.gxf"));
    EXPECT_EQ(record->listedLength, 4u);
    EXPECT_EQ(record->size, kFtpSizeUnknown) << "the exact size comes from the task";
    CQ7ConnConnMan::ItemPtr folder;
    m_man->GetItem(sub, folder);
    ASSERT_TRUE(folder);
    EXPECT_EQ(FtpFolderData(folder.get())->relativePath, CString(u"sub"));

    // Nothing changed: nothing at all is posted.
    m_listPosted.clear();
    m_listChanges.clear();
    m_mainPosted.clear();
    // The first listing queued both files. With the queue emptied, the check below shows that an
    // unchanged listing queues nothing.
    m_man->BGTask().ClearItems();
    EXPECT_TRUE(SUCCEEDED(m_man->Refresh(0, 0)));
    Drain();
    EXPECT_TRUE(m_listPosted.empty());
    EXPECT_TRUE(m_mainPosted.empty());
    EXPECT_TRUE(m_man->BGTask().GetQueuedItems().empty());

    // The row's cached text, which a changed listing drops.
    {
        CQ7ConnConnMan::ItemPtr item;
        m_man->GetItem(a, item);
        // The record is shared with the manager, so its cache is filled under the item lock. The
        // block ends before Record is called, which releases the lock first.
        const auto lock = m_man->LockItems();
        GetFtpCellText(*FtpFileData(item.get()), 1);
    }
    EXPECT_EQ(Record(a)->cachedId, 1);

    // A grown file is one change and is queued again; a deleted file and a
    // deleted folder are removed.
    Append(server, "GXF/a.gxf", 10);
    fs::remove(Served(server, "GXF/b.gxf"));
    // fs::remove deletes a folder only when it is empty, as this one is.
    fs::remove(Served(server, "GXF/sub"));
    EXPECT_TRUE(SUCCEEDED(m_man->Refresh(0, 0)));
    Drain();
    // Reason 1 is a changed file and 3 a removed one. The file had 4 bytes and got 10 more, hence
    // the listed length of 14 below.
    EXPECT_EQ(AsSet(m_listChanges), (std::set<std::pair<DWORD, int>> { { a, 1 }, { b, 3 } }));
    EXPECT_EQ(m_man->BGTask().GetQueuedItems(), (std::vector<unsigned long> { a }));
    EXPECT_EQ(m_mainPosted, (std::vector<Posted> { { UM_NODESTATE, sub, 3 } }));
    EXPECT_FALSE(Record(b)) << "the deleted file left the item map";
    m_man->GetItem(sub, folder);
    EXPECT_FALSE(folder);
    EXPECT_EQ(Record(a)->listedLength, 14u);
    EXPECT_EQ(Record(a)->cachedId, 0);
}

TEST_F(FtpListingTest, AnEmptyFolderDropsItsChildrenAndARefusedListingKeepsThem)
{
    SUITE_NEEDS_ICMP();
    CFtpTestServer server;
    ASSERT_TRUE(server.Running());
    server.AddFile("GXF/empty/x.gxf", "x");
    server.AddFile("GXF/kept/y.gxf", "y");
    Connect(server);
    const DWORD empty = FolderId(u"empty");
    const DWORD kept = FolderId(u"kept");
    const DWORD x = FileId(u"empty/x.gxf");
    const DWORD y = FileId(u"kept/y.gxf");
    // A listing reads one level, so the parent comes first to make the two folders known, and each
    // folder is then listed for its own file.
    ASSERT_TRUE(SUCCEEDED(m_man->Refresh(0, 0)));
    ASSERT_TRUE(SUCCEEDED(m_man->Refresh(empty, 0)));
    ASSERT_TRUE(SUCCEEDED(m_man->Refresh(kept, 0)));
    ASSERT_TRUE(Record(x));
    ASSERT_TRUE(Record(y));
    EXPECT_EQ(Record(y)->serverPath, CString(u"/GXF/kept/y.gxf"));
    Drain();
    m_listChanges.clear();

    fs::remove(Served(server, "GXF/empty/x.gxf"));
    EXPECT_TRUE(SUCCEEDED(m_man->Refresh(empty, 0)));
    Drain();
    // Compared as a vector, so the removal must be reported exactly once.
    EXPECT_EQ(m_listChanges, (std::vector<ItemChange> { { x, kItemRemoved } }));
    EXPECT_FALSE(Record(x));

    // The server refuses the listing of this folder from now on.
    server.AddFile("GXF/kept/nolist", "");
    m_listChanges.clear();
    m_listPosted.clear();
    // Refresh succeeds here although the server refused. An empty answer removes the children, as
    // above, while a refusal must leave them and post nothing, not even UM_LISTITEMSREADY.
    EXPECT_TRUE(SUCCEEDED(m_man->Refresh(kept, 0)));
    Drain();
    EXPECT_TRUE(m_listPosted.empty());
    EXPECT_TRUE(Record(y)) << "a listing that failed says nothing of the children";
    EXPECT_TRUE(m_man->Check()) << "the session goes on";
}

TEST_F(FtpListingTest, NamesWithBlanksAndNonAsciiAreListedAndAliasingNamesAreNot)
{
    SUITE_NEEDS_ICMP();
    CFtpTestServer server;
    ASSERT_TRUE(server.Running());
    server.AddFile("GXF/with blank.gxf", "1");
    // The bytes are UTF-8: E3 82 AF is U+30AF, the first letter of the name expected below.
    server.AddFile("GXF/\xE3\x82\xAF\xE3\x83\xAA\xE3\x83\x83\xE3\x83\x97.gxf", "22");
    server.AddFile("GXF/back\\slash.gxf", "3");
    server.AddFile("GXF/control\x01.gxf", "4");
    server.AddFile("GXF/tab\t.gxf", "5");
    Connect(server);
    ASSERT_TRUE(SUCCEEDED(m_man->Refresh(0, 0)));
    std::set<std::u16string> names;
    for (const auto& item : m_man->GetItemsOfKind(kConnItemFile)) {
        // The lock is held while the name is copied out of the record and is released before the
        // next item.
        const auto lock = m_man->LockItems();
        names.insert(std::u16string(FtpFileData(item.get())->name.View()));
    }
    // Five files are served and two are listed: the names with a backslash, a control character
    // and a tab are left out.
    EXPECT_EQ(names, (std::set<std::u16string> { u"with blank.gxf", u"\u30AF\u30EA\u30C3\u30D7.gxf" }));
}

TEST_F(FtpListingTest, RefreshOfAFileReadsItsEntryAlone)
{
    SUITE_NEEDS_ICMP();
    CFtpTestServer server;
    ASSERT_TRUE(server.Running());
    server.AddFile("GXF/clip one.gxf", "1234");
    server.AddFile("GXF/other.gxf", "1");
    server.SetTime("GXF/clip one.gxf", RecentMinute(30));
    Connect(server);
    ASSERT_TRUE(SUCCEEDED(m_man->Refresh(0, 0)));
    const DWORD clip = FileId(u"clip one.gxf");
    Drain();
    m_listChanges.clear();
    // Empties the queue after the first listing, so that the last check sees only what refreshing
    // the one file adds.
    m_man->BGTask().ClearItems();

    EXPECT_TRUE(SUCCEEDED(m_man->Refresh(clip, 0)));
    Drain();
    EXPECT_TRUE(m_listChanges.empty()) << "unchanged";

    // A different minute from the first time, and a whole one, since a listing that shows minutes
    // could not give back seconds.
    const long long later = RecentMinute(3);
    Append(server, "GXF/clip one.gxf", 6);
    // The time is set after the append, because writing to the file moves its time to now.
    server.SetTime("GXF/clip one.gxf", later);
    fs::remove(Served(server, "GXF/other.gxf"));
    EXPECT_TRUE(SUCCEEDED(m_man->Refresh(clip, 0)));
    Drain();
    EXPECT_EQ(m_listChanges, (std::vector<ItemChange> { { clip, kItemChanged } })) << "the other file is not read";
    EXPECT_EQ(Record(clip)->listedLength, 10u);
    EXPECT_TRUE(SameTime(Record(clip)->lastWrite, FileTimeOf(later)));
    // The file is gone from the server, yet its record stays: refreshing another file must not
    // touch it.
    EXPECT_TRUE(Record(FileId(u"other.gxf")));
    EXPECT_EQ(m_man->BGTask().GetQueuedItems(), (std::vector<unsigned long> { clip }));
}

TEST_F(FtpListingTest, ARecordsTimeIsTheServedFilesTimeInAnyZone)
{
    SUITE_NEEDS_ICMP();
    // The server lists in its local time, which is the zone set here.
    const CScopedTimeZone zone("Asia/Tokyo");
    {
        CFtpTestServer server;
        ASSERT_TRUE(server.Running());
        const long long when = RecentMinute(90);
        server.AddFile("GXF/clip.gxf", "1");
        server.SetTime("GXF/clip.gxf", when);
        Connect(server);
        ASSERT_TRUE(SUCCEEDED(m_man->Refresh(0, 0)));
        const auto record = Record(FileId(u"clip.gxf"));
        ASSERT_TRUE(record);
        EXPECT_TRUE(SameTime(record->lastWrite, FileTimeOf(when)));
        // Disconnects while the zone and the server are still there. TearDown disconnects once
        // more, so a second call has to be possible.
        m_man->Disconnect(TRUE);
    }
}

TEST_F(FtpListingTest, SizesReplaceUnknownAndFollowTheGrowingRule)
{
    SUITE_NEEDS_ICMP();
    CFtpTestServer server;
    ASSERT_TRUE(server.Running());
    server.AddFile("GXF/rising.gxf", std::string(100, 'r'));
    server.AddFile("GXF/ending.gxf", std::string(100, 'e'));
    Connect(server);
    ASSERT_TRUE(SUCCEEDED(m_man->Refresh(0, 0)));
    const DWORD rising = FileId(u"rising.gxf");
    const DWORD ending = FileId(u"ending.gxf");
    Drain();
    // Clears the messages of the listing, so that HasUpdate sees the task's answers.
    m_listPosted.clear();

    // The first answers replace "unknown" and are reported.
    StartTask({ rising, ending });
    ASSERT_TRUE(PumpUntil([&] { return HasUpdate(rising) && HasUpdate(ending); }));
    EXPECT_EQ(Record(rising)->size, 100u);
    // Going from unknown to 100 is not growth: the flag needs an earlier known size to compare
    // with.
    EXPECT_FALSE(Record(rising)->growing);
    {
        auto record = *Record(rising);
        // Nothing in this test has asked for the cell text, yet the record must already hold the
        // row's text with the new size.
        EXPECT_EQ(record.cachedText, FormatFtpCellText(record, 1, FALSE));
    }
    // The queue ran idle after updates: timer 10 on the list.
    ASSERT_TRUE(PumpUntil([&] { return m_timers > 0; }));
    // The checks below call the task's code on this thread, so its own thread must not run beside
    // them.
    m_man->BGTask().Stop();

    // 100, 200, 300: set by the second answer, still set after the third.
    Append(server, "GXF/rising.gxf", 100);
    // 200 is more than the 100 known before, which sets the flag.
    CheckSize(rising, 200);
    EXPECT_TRUE(Record(rising)->growing);
    Append(server, "GXF/rising.gxf", 100);
    CheckSize(rising, 300);
    EXPECT_TRUE(Record(rising)->growing);

    // 100, 200, 200, 200: set by the second, cleared by the fourth, which
    // is reported although the size stayed.
    Append(server, "GXF/ending.gxf", 100);
    CheckSize(ending, 200);
    EXPECT_TRUE(Record(ending)->growing);
    // The first answer without growth leaves the flag set; it takes a second one in a row to clear
    // it.
    CheckSize(ending, 200);
    EXPECT_TRUE(Record(ending)->growing);
    // Cleared so that the report checked below can only come from the next answer.
    m_listPosted.clear();
    CheckSize(ending, 200);
    EXPECT_FALSE(Record(ending)->growing);
    EXPECT_TRUE(HasUpdate(ending)) << "the row must show that the recording ended";
    m_listPosted.clear();
    CheckSize(ending, 200);
    EXPECT_FALSE(HasUpdate(ending)) << "nothing changed";

    // A listing that finds a growing file unchanged clears the flag too.
    ASSERT_TRUE(SUCCEEDED(m_man->Refresh(0, 0))) << "the appended bytes";
    ASSERT_TRUE(Record(rising)->growing);
    Drain();
    m_listChanges.clear();
    // Now the listed length is 300 as before, so the flag is cleared and the file reported. The
    // other file's flag was already clear, so it brings no report.
    ASSERT_TRUE(SUCCEEDED(m_man->Refresh(0, 0)));
    Drain();
    EXPECT_FALSE(Record(rising)->growing);
    EXPECT_EQ(m_listChanges, (std::vector<ItemChange> { { rising, kItemChanged } }));
}

TEST_F(FtpListingTest, ARefusedSizeFailsWithoutLoggingInAgain)
{
    SUITE_NEEDS_ICMP();
    CFtpTestServer server;
    ASSERT_TRUE(server.Running());
    server.AddFile("GXF/gone.gxf", "g");
    server.AddFile("GXF/fine.gxf", std::string(7, 'f'));
    Connect(server);
    ASSERT_TRUE(SUCCEEDED(m_man->Refresh(0, 0)));
    const DWORD gone = FileId(u"gone.gxf");
    const DWORD fine = FileId(u"fine.gxf");
    // No listing follows, so the item stays in the map and the task still asks for its size.
    fs::remove(Served(server, "GXF/gone.gxf"));

    // SIZE of a missing file is 550 while NOOP still answers.
    CQ7ConnConnMan::ItemPtr item;
    m_man->GetItem(gone, item);
    EXPECT_EQ(m_man->BGTask().CheckFileSize(item), E_FAIL);
    // Starts at 0 to show that the call writes "unknown" to its output even when it fails.
    ULONGLONG size = 0;
    EXPECT_EQ(m_man->BGTask().QueryRemoteSize(u"/GXF/gone.gxf", size), E_FAIL);
    EXPECT_EQ(size, kFtpSizeUnknown);
    EXPECT_EQ(Record(gone)->size, kFtpSizeUnknown) << "the record is not touched";
    // This check uses the session on which the refusal just came, which must still work.
    CheckSize(fine, 7);
    EXPECT_FALSE(HasUpdate(gone));
    EXPECT_TRUE(HasUpdate(fine));
    EXPECT_EQ(Lines(server, "logins"), 2) << "the manager's and the task's logins alone";

    // Through the running task: the failure is quiet, the next file goes on.
    m_listPosted.clear();
    // Makes the size 7 + 3 = 10, a change that the running task has to report.
    Append(server, "GXF/fine.gxf", 3);
    StartTask({ gone, fine });
    ASSERT_TRUE(PumpUntil([&] { return HasUpdate(fine); }));
    EXPECT_EQ(Record(fine)->size, 10u);
    EXPECT_FALSE(HasUpdate(gone));
}

TEST_F(FtpListingTest, StopDuringAnUnansweredSizeReturnsPromptly)
{
    SUITE_NEEDS_ICMP();
    CFtpTestServer server;
    ASSERT_TRUE(server.Running());
    server.AddFile("GXF/nosize.gxf", "n");
    Connect(server);
    ASSERT_TRUE(SUCCEEDED(m_man->Refresh(0, 0)));
    StartTask({ FileId(u"nosize.gxf") });
    // Waits for the server's mark that the question has arrived. Without it the task might be
    // stopped before it asks, and the test would pass without having interrupted anything.
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(Served(server, "GXF/nosize.gxf.asked")); }));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(m_man->Disconnect(FALSE), S_OK);
    // Far less than the receive time-out the SIZE would otherwise wait out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kFtpReceiveTimeoutMs));
    // Disconnect must not return while the task's thread is still at work.
    EXPECT_FALSE(m_man->BGTask().IsRunning());
}

TEST_F(FtpListingTest, ASessionTheServerDroppedIsReopenedOnce)
{
    SUITE_NEEDS_ICMP();
    // This server closes a control connection idle for a second.
    CFtpTestServer server("idle1");
    ASSERT_TRUE(server.Running());
    server.AddFile("GXF/clip.gxf", std::string(50, 'c'));
    Connect(server);
    ASSERT_TRUE(SUCCEEDED(m_man->Refresh(0, 0)));
    const DWORD clip = FileId(u"clip.gxf");
    StartTask({ clip });
    ASSERT_TRUE(PumpUntil([&] { return HasUpdate(clip); }));
    // Read after the first size has come back, so both the manager's and the task's logins are in
    // the count.
    const int logins = Lines(server, "logins");

    // The task's session idles out (the manager's, whose last command was a
    // listing, is not timed by this server).
    ASSERT_TRUE(WaitUntil([&] { return Lines(server, "idled") >= 1; }));
    Append(server, "GXF/clip.gxf", 25);
    // The first update must go, or the wait below would end at once on the old report.
    m_listPosted.clear();
    m_man->BGTask().AddItem(clip, FALSE, kAddAlways);
    ASSERT_TRUE(PumpUntil([&] { return HasUpdate(clip); }));
    // The 50 bytes first served and the 25 appended.
    EXPECT_EQ(Record(clip)->size, 75u);
    EXPECT_EQ(Lines(server, "logins"), logins + 1) << "the task's session was opened once more";
}

TEST_F(FtpListingTest, TheEnumeratorWalksFoldersOnly)
{
    SUITE_NEEDS_ICMP();
    CFtpTestServer server;
    ASSERT_TRUE(server.Running());
    server.AddFile("GXF/a.gxf", "a");
    server.AddFile("GXF/d1/d2/b.gxf", "b");
    server.AddFile("GXF/d1/c.gxf", "c");
    Connect(server);
    ASSERT_TRUE(SUCCEEDED(m_man->Refresh(0, 0)));
    // Lists d1 but not d2: d2 is then a known folder whose own content has not been read.
    ASSERT_TRUE(SUCCEEDED(m_man->Refresh(FolderId(u"d1"), 0)));

    boost::shared_ptr<CQ7ConnEnumHierarchy> walk;
    m_man->CreateEnumerator(walk);
    ASSERT_TRUE(walk);
    EXPECT_EQ(walk->Next(), FolderId(u"d1"));
    boost::shared_ptr<CQ7ConnEnumHierarchy> below;
    // Current gives an enumerator for the children of the folder that Next returned last; Next
    // returns 0 at the end.
    walk->Current(below);
    ASSERT_TRUE(below);
    EXPECT_EQ(below->Next(), FolderId(u"d1/d2"));
    boost::shared_ptr<CQ7ConnEnumHierarchy> deepest;
    below->Current(deepest);
    ASSERT_TRUE(deepest);
    EXPECT_EQ(deepest->Next(), 0u) << "d2 has not been listed: no children";
    EXPECT_EQ(below->Next(), 0u) << "c.gxf is passed over";
    EXPECT_EQ(walk->Next(), 0u) << "a.gxf is passed over";
    // A folder of files alone.
    ASSERT_TRUE(SUCCEEDED(m_man->Refresh(FolderId(u"d1/d2"), 0)));
    ASSERT_TRUE(Record(FileId(u"d1/d2/b.gxf")));
    // Starts the level over, since it had already run to its end.
    below->Reset();
    EXPECT_EQ(below->Next(), FolderId(u"d1/d2"));
    below->Current(deepest);
    ASSERT_TRUE(deepest);
    EXPECT_EQ(deepest->Next(), 0u) << "b.gxf is passed over";

    // A walk while the task's listings add and remove folders.
    std::atomic<bool> done { false };
    std::thread lister([&] {
        for (int round = 0; round < 20; ++round) {
            // Even rounds delete d1 with all below it and odd rounds build it again, so round 0
            // removes and round 19 restores.
            if (round % 2 == 0)
                fs::remove_all(Served(server, "GXF/d1"));
            else
                server.AddFile("GXF/d1/d2/b.gxf", "b");
            // A folder's ID in the queue makes the task list that folder. The ID is asked for here
            // on the second thread while the first one walks.
            m_man->BGTask().AddItem(FolderId(u""), FALSE, kAddAlways);
            WaitUntil([&] { return m_man->BGTask().GetQueuedItems().empty(); });
        }
        done = true;
    });
    ASSERT_EQ(m_man->BGTask().Start(), S_OK);
    int walks = 0;
    while (!done) {
        boost::shared_ptr<CQ7ConnEnumHierarchy> top;
        m_man->CreateEnumerator(top);
        ASSERT_TRUE(top);
        for (DWORD id; (id = top->Next()) != 0;) {
            boost::shared_ptr<CQ7ConnEnumHierarchy> inner;
            top->Current(inner);
            // The folder may be removed between Next and Current, so inner can be empty.
            while (inner && inner->Next() != 0) { }
        }
        ++walks;
        // Takes the change vectors the listings keep posting, which would otherwise pile up in the
        // queue.
        Drain();
    }
    // The thread uses done and server by reference, so it has to end before they go out of scope.
    lister.join();
    EXPECT_GT(walks, 0);
}

TEST_F(FtpListingTest, ATaskMadeFromAFileItemTakesItsRecordAndPathId)
{
    SUITE_NEEDS_ICMP();
    CFtpTestServer server;
    ASSERT_TRUE(server.Running());
    const long long when = RecentMinute(20);
    server.AddFile("GXF/clip.gxf", std::string(300, 'c'));
    server.SetTime("GXF/clip.gxf", when);
    Connect(server);
    ASSERT_TRUE(SUCCEEDED(m_man->Refresh(0, 0)));
    const DWORD clip = FileId(u"clip.gxf");
    // The listing alone leaves the exact size unknown; this check puts 300 into the record, from
    // which the new task takes both its size and its progress total.
    CheckSize(clip, 300);
    m_app.settings.SameDir = 0;
    // Points the download folder into the test's temporary directory.
    SetSettingText(m_app.settings.DestDirForDL, CString(m_dir.Wide("dl")).View());

    CTaskMan tasks;
    const tagFTPPARAM& param = *m_doc->GetFtpParam();
    ASSERT_EQ(tasks.AddFtpTask(param, *m_man, clip), S_OK);
    const auto task = tasks.FindTask(clip);
    ASSERT_TRUE(task) << "the task's ID is the item's path ID";
    EXPECT_EQ(task->name, CString(u"clip.gxf"));
    EXPECT_EQ(task->sourcePath, CString(u"/GXF/clip.gxf"));
    EXPECT_EQ(task->size.load(), 300u);
    EXPECT_EQ(task->progressTotal.load(), 300u);
    EXPECT_TRUE(SameTime(task->sourceTime.load(), FileTimeOf(when)));
    EXPECT_EQ(std::u16string(task->ftp.server), u"127.0.0.1");
    // The engine finds the record through the document by that ID.
    tagFTPFILEDATA seen;
    ASSERT_TRUE(m_doc->m_connMan);
    EXPECT_TRUE(m_doc->m_connMan->CopyFileData(task->id, seen));
    EXPECT_EQ(seen.serverPath, CString(u"/GXF/clip.gxf"));
    // The top folder has an ID too, but no file record stands behind it.
    EXPECT_EQ(tasks.AddFtpTask(param, *m_man, FolderId(u"")), E_FAIL) << "a folder is no file";
}

TEST(FtpCellTexts, KnownAndUnknownSizesAndTheCache)
{
    CIsolatedRuntime runtime;
    ASSERT_TRUE(RegisterServerlinkResources());
    SetThreadUILanguage(0x0409);
    tagFTPFILEDATA record;
    record.name = u"clip.gxf";
    // A fixed time, so the row has a time to show; the expected text comes from the same formatter
    // and holds in any zone.
    record.lastWrite = FileTimeOf(1700000000);
    const CString time = FormatFileTime(record.lastWrite);
    ASSERT_FALSE(time.IsEmpty());

    // A new record starts with its size unknown, which shows as empty text, not as zero.
    EXPECT_EQ(GetFtpCellText(record, 23), CString()) << "unknown size";
    // The row is name, time and size, each followed by a line break, so an unknown size leaves two
    // breaks together.
    EXPECT_EQ(GetFtpCellText(record, 1), CString(u"clip.gxf\n") + time + u"\n\n");
    EXPECT_EQ(record.cachedId, 1);
    EXPECT_EQ(GetFtpCellText(record, 10), CString(u"clip.gxf"));
    EXPECT_EQ(record.cachedId, 1) << "only the text of ID 1 is kept";
    EXPECT_EQ(GetFtpCellText(record, 99), CString());

    // The cache answers until it is dropped.
    record.size = 2048;
    // The size is now known but the old text comes back: whoever changes a record must also set
    // cachedId to 0.
    EXPECT_EQ(GetFtpCellText(record, 1), CString(u"clip.gxf\n") + time + u"\n\n");
    record.cachedId = 0;
    // 2048 / 1024 gives 2. With the cache dropped, the row below is built again with this size in
    // it.
    EXPECT_EQ(GetFtpCellText(record, 23), CString(u"2 KB"));
    EXPECT_EQ(GetFtpCellText(record, 1), CString(u"clip.gxf\n") + time + u"\n2 KB\n");
}
