// The task queue: its operations, the output paths, the editor's download
// requests (made by the editor peer in its own process) and the worker.

#include "serverlink/engine/TaskMan.h"

#include "serverlink/app/common/tests/TestServerlinkApp.h"
#include "serverlink/engine/AppFolders.h"
#include "serverlink/engine/FileInfo.h"
#include "serverlink/engine/PathUtils.h"
#include "serverlink/engine/ResultCodes.h"
#include "serverlink/engine/tests/TaskWorkerFixture.h"

#include "peers/kavel/EditorPeer.h"
#include "platform/testing/IsolatedRuntime.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/WaitUntil.h"
#include "platform/ui/Focus.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/tests/WindowTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

// The text must be shorter than the field, because the terminator is written at
// field[text.size()].
template <size_t N> void SetText(WCHAR (&field)[N], std::u16string_view text)
{
    std::copy(text.begin(), text.end(), field);
    field[text.size()] = 0;
}

// Adds to the base fixture the output folders and the helpers that make tasks, read the queue's
// order and collect the messages posted to the three windows. The base's TearDown stops a worker
// that a test leaves running.
class TaskManTest : public TaskQueueTest {
protected:
    void SetUp() override
    {
        // The base creates m_main and m_list, so it has to run before they are registered.
        TaskQueueTest::SetUp();
        m_app.windows.Register(m_main);
        m_app.windows.Register(m_list);
        SetText(m_app.settings.DestDirForDL, m_dir.Wide("dl"));
        SetText(m_app.settings.DestDirForTC, m_dir.Wide("tc"));
    }

    // A local task whose conversion runs until it is aborted or released.
    boost::shared_ptr<TASKITEM> Held(DWORD id)
    {
        const std::string name = "held" + std::to_string(id) + ".gxf";
        // The length 6 is passed because the bytes start with zeros, at which a plain C string
        // would end. The file comes to 6 + 100 = 106 bytes.
        WriteWholeFile(m_dir.Path() / name, std::string("\x00\x00\x00\x00\x01\xBC", 6) + std::string(100, 'x'));
        boost::shared_ptr<TASKITEM> item = Item(id);
        item->kind = kTaskLocal;
        item->sourcePath = m_dir.Wide(name).c_str();
        item->name = GetPathFileName(item->sourcePath);
        item->outputPath = m_dir.Wide("out/held" + std::to_string(id) + ".mxf").c_str();
        // A reference into m_transfers, so that reset stores the new script there under the file's
        // name. A test can reach the same script later through task->name and set its release
        // event.
        auto& script = m_transfers[item->name];
        script.reset(new CCoConvScript);
        script->hold = true;
        return item;
    }

    // A bare task with only an ID and a state, with no source or output path. It is enough for
    // tests of the list itself, which never start the worker on it.
    static boost::shared_ptr<TASKITEM> Item(DWORD id, LONG state = kTaskWaiting)
    {
        boost::shared_ptr<TASKITEM> item(new TASKITEM);
        item->id = id;
        item->state = state;
        return item;
    }
    // The task IDs in queue order, so one comparison checks both which tasks are there and where
    // they stand.
    std::vector<DWORD> Ids()
    {
        std::vector<DWORD> ids;
        for (const auto& task : m_tasks.GetTasks())
            ids.push_back(task->id);
        return ids;
    }
    // Every posted message so far, as (window, message, wParam, lParam).
    std::vector<std::tuple<HWND, UINT, WPARAM, LPARAM>> Posted()
    {
        // The messages must be dispatched first, since the windows log them on arrival. Take then
        // empties the log, so each call returns only what came since the last one, and a call
        // whose result is dropped clears the log for the next check.
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
        std::vector<std::tuple<HWND, UINT, WPARAM, LPARAM>> out;
        for (const CLoggedMessage& m : m_windows.Take()) {
            // 0x400 is WM_USER. Messages below it belong to the window system and would make the
            // exact comparisons depend on it.
            if (m.message >= 0x400)
                out.emplace_back(m.hwnd, m.message, m.wParam, m.lParam);
        }
        return out;
    }
    // The name may hold folders, which are made first. The content is three bytes long, the size
    // that the local task test expects.
    std::u16string MakeFile(const std::string& name)
    {
        std::filesystem::create_directories((m_dir.Path() / name).parent_path());
        std::ofstream(m_dir.Path() / name) << "GXF";
        return m_dir.Wide(name);
    }

};

} // namespace

TEST(TaskItem, StartsZeroedAndKnowsItsActiveStates)
{
    TASKITEM item;
    EXPECT_EQ(item.progressTotal, 0u);
    EXPECT_EQ(item.progressDone, 0u);
    EXPECT_EQ(std::count(item.movieId, item.movieId + 16, 0), 16);
    EXPECT_EQ(item.ftp.server[0], 0);
    EXPECT_FALSE(item.request);
    // Indexed by the state's value: states 1, 2, 7 and 8 are active, the others are not.
    const bool active[] = { false, true, true, false, false, false, false, true, true };
    for (LONG state = 0; state < 9; ++state) {
        item.state = state;
        EXPECT_EQ(IsTaskActive(item), active[state]) << state;
    }
    EXPECT_EQ(TaskStateStringId(kTaskDownloading), 109u);
    EXPECT_EQ(TaskStateStringId(kTaskTerminating), 124u);
    EXPECT_TRUE(IsServerlinkResult(SL_E_SNIFF_TIMEOUT));
    EXPECT_FALSE(IsServerlinkResult(MakeHResult(0x8004F014)));
    EXPECT_FALSE(IsServerlinkResult(E_FAIL));
}

TEST_F(TaskManTest, AddReplacesInPlaceUnlessRunningOrComplete)
{
    for (DWORD id : { 1u, 2u, 3u })
        ASSERT_EQ(m_tasks.AddTask(Item(id)), S_OK);
    // Three messages for each of the three added tasks, one to each window.
    EXPECT_EQ(Posted().size(), 9u);

    struct Case {
        LONG queuedState;
        HRESULT expected;
    } cases[] = {
        { kTaskConverting, S_FALSE }, { kTaskDownloading, S_FALSE }, { kTaskInitializing, S_FALSE },
        { kTaskTerminating, S_FALSE }, { kTaskComplete, S_FALSE },
        { kTaskWaiting, S_OK }, { kTaskIncomplete, S_OK }, { kTaskAborted, S_OK },
    };
    for (const Case& c : cases) {
        // Sets the state directly, so no worker is needed to bring the queued task there.
        m_tasks.FindTask(2)->state = c.queuedState;
        const auto before = m_tasks.FindTask(2);
        const auto fresh = Item(2);
        EXPECT_EQ(m_tasks.AddTask(fresh), c.expected) << c.queuedState;
        EXPECT_EQ(Ids(), (std::vector<DWORD> { 1, 2, 3 }));
        // Compares pointers: on S_OK the new object stands in the queue, on S_FALSE the old one is
        // kept.
        EXPECT_EQ(m_tasks.FindTask(2), c.expected == S_OK ? fresh : before);
        const auto posted = Posted();
        if (c.expected == S_OK) {
            // A replacement is reported with the task's ID and lParam 2, to the view, the main
            // window and the task list in that order. A refused one posts nothing.
            EXPECT_EQ(posted, (std::vector<std::tuple<HWND, UINT, WPARAM, LPARAM>> {
                { m_view, UM_LISTUPDATEITEM, 2, 2 }, { m_main, UM_TASKLISTCHANGED, 2, 2 },
                { m_list, UM_TASKSTATECHANGED, 0, 0 } }));
        } else {
            EXPECT_TRUE(posted.empty());
        }
    }
    // The last case left a fresh waiting task 2 in the queue, so with task 1 aborted only 2 and 3
    // are counted.
    m_tasks.FindTask(1)->state = kTaskAborted;
    EXPECT_EQ(m_tasks.CountWaitingTasks(), 2);
}

TEST_F(TaskManTest, MovesSwapsAndRemovals)
{
    for (DWORD id : { 10u, 11u, 12u, 13u, 14u })
        m_tasks.AddTask(Item(id));
    Posted();
    // Positions 1 and 3 to position 4: they stand at 2 and 3, in the given order.
    EXPECT_EQ(m_tasks.MoveTasks({ 13, 11 }, 4), S_OK);
    // Both moved tasks stood before position 4. Once they are taken out, 10, 12 and 14 remain, the
    // target drops from 4 to 4 - 2 = 2, and 13 and 11 go in before 14.
    EXPECT_EQ(Ids(), (std::vector<DWORD> { 10, 12, 13, 11, 14 }));
    // A move posts one message to the view, with 0 in place of a task ID, however many tasks it
    // moved.
    EXPECT_EQ(Posted(), (std::vector<std::tuple<HWND, UINT, WPARAM, LPARAM>> { { m_view, UM_LISTUPDATEITEM, 0, 1 } }));
    // Beyond the end is the end; absent and repeated IDs are skipped.
    EXPECT_EQ(m_tasks.MoveTasks({ 10, 99, 12, 10 }, 50), S_OK);
    // 10 and 12 leave the front and are appended in the order given; 99 is not in the queue and
    // the second 10 has already been moved.
    EXPECT_EQ(Ids(), (std::vector<DWORD> { 13, 11, 14, 10, 12 }));
    EXPECT_EQ(m_tasks.MoveTasks({ 14 }, 0), S_OK);
    EXPECT_EQ(Ids(), (std::vector<DWORD> { 14, 13, 11, 10, 12 }));

    EXPECT_EQ(m_tasks.SwapTasks(14, 12), S_OK);
    EXPECT_EQ(Ids(), (std::vector<DWORD> { 12, 13, 11, 10, 14 }));
    // One unknown ID is enough to fail the swap, and the order stays as it was.
    EXPECT_EQ(m_tasks.SwapTasks(14, 99), E_FAIL);
    EXPECT_EQ(Ids(), (std::vector<DWORD> { 12, 13, 11, 10, 14 }));
    Posted();

    EXPECT_EQ(m_tasks.RemoveTask(13), S_OK);
    EXPECT_EQ(m_tasks.RemoveTask(13), E_FAIL);
    // Only the first removal shows here; the failed second one posted nothing.
    EXPECT_EQ(Posted(), (std::vector<std::tuple<HWND, UINT, WPARAM, LPARAM>> {
        { m_view, UM_LISTUPDATEITEM, 13, 3 }, { m_main, UM_TASKLISTCHANGED, 13, 3 },
        { m_list, UM_TASKSTATECHANGED, 0, 0 } }));
    // The results are combined with OR, so the unknown task 77 makes the whole call fail, yet it
    // does not stop the removal of task 10 after it.
    const HRESULT combined = m_tasks.RemoveTasks({ m_tasks.FindTask(12), Item(77), m_tasks.FindTask(10) });
    EXPECT_EQ(combined, E_FAIL); // S_OK | E_FAIL | S_OK
    EXPECT_EQ(Ids(), (std::vector<DWORD> { 11, 14 }));
    // One set of messages for the whole batch, with 0 in place of a task ID, where a single
    // removal gives the ID.
    EXPECT_EQ(Posted(), (std::vector<std::tuple<HWND, UINT, WPARAM, LPARAM>> {
        { m_view, UM_LISTUPDATEITEM, 0, 3 }, { m_main, UM_TASKLISTCHANGED, 0, 3 },
        { m_list, UM_TASKSTATECHANGED, 0, 0 } }));
}

TEST_F(TaskManTest, RemovingAnActiveTaskAsksFirst)
{
    m_tasks.AddTask(Held(1));
    m_tasks.AddTask(Item(2));
    ASSERT_EQ(m_tasks.StartWorker(), S_OK);
    // RemoveTask asks only about an active task, so the test has to wait until the worker has
    // begun to convert this one.
    ASSERT_TRUE(PumpUntil([&] { return m_tasks.FindTask(1)->state == kTaskConverting; }));
    // Drops earlier boxes, so that the count at the end covers the two questions alone.
    CHeadlessMessageBoxes::Take();

    // The answer is queued before the call because the box is shown and answered inside
    // RemoveTask. On No the task stays and the worker goes on.
    CHeadlessMessageBoxes::QueueAnswer(IDNO);
    EXPECT_EQ(m_tasks.RemoveTask(1), E_FAIL);
    EXPECT_EQ(Ids(), (std::vector<DWORD> { 1, 2 }));
    EXPECT_TRUE(m_tasks.m_pWorker != nullptr && m_tasks.m_pWorker->IsRunning());
    EXPECT_TRUE(IsQueueRunning());

    CHeadlessMessageBoxes::QueueAnswer(IDYES);
    EXPECT_EQ(m_tasks.RemoveTask(1), S_OK);
    EXPECT_EQ(Ids(), (std::vector<DWORD> { 2 }));
    // On Yes the worker is stopped and collected before the task goes. It is not started again for
    // task 2, which is still in the queue.
    EXPECT_EQ(m_tasks.m_pWorker, nullptr);
    EXPECT_FALSE(IsQueueRunning());

    const auto boxes = CHeadlessMessageBoxes::Take();
    ASSERT_EQ(boxes.size(), 2u);
    for (const auto& box : boxes) {
        EXPECT_EQ(box.kind, MessageBoxKind::Skinned);
        EXPECT_EQ(box.text, u"Still processing now.\nDo you want to stop processing and remove it from the list?");
        EXPECT_EQ(box.caption, u"Serverlink");
        EXPECT_EQ(box.flags, MB_YESNO);
        EXPECT_EQ(box.owner, m_main);
    }
}

TEST_F(TaskManTest, WorkerStartsRunsAndStops)
{
    EXPECT_EQ(m_tasks.StopWorker(), S_FALSE);
    EXPECT_EQ(m_tasks.WaitWorker(), S_FALSE);
    // Nothing waits: the worker ends by itself and the next start collects it.
    ASSERT_EQ(m_tasks.StartWorker(), S_OK);
    // The thread has ended but m_pWorker still points to it. StartWorker below must collect it and
    // not take it for a running worker.
    while (m_tasks.m_pWorker->IsRunning())
        std::this_thread::yield();
    m_tasks.AddTask(Held(5));
    ASSERT_EQ(m_tasks.StartWorker(), S_OK);
    // The held task keeps the worker running, so a second start is refused with S_FALSE.
    EXPECT_EQ(m_tasks.StartWorker(), S_FALSE);
    EXPECT_TRUE(IsQueueRunning());
    // With a wait of zero Join returns at once with E_FAIL, and the thread goes on.
    EXPECT_EQ(m_tasks.m_pWorker->Join(0, FALSE), E_FAIL);
    EXPECT_TRUE(m_tasks.m_pWorker->IsRunning());
    Posted();

    EXPECT_EQ(m_tasks.StopWorker(), S_OK);
    EXPECT_EQ(m_tasks.m_hrStatus, S_OK);
    EXPECT_EQ(m_tasks.StopWorker(), S_FALSE);
    // m_hrStatus follows the result of the latest stop, so the second call replaces S_OK with
    // S_FALSE.
    EXPECT_EQ(m_tasks.m_hrStatus, S_FALSE);
    EXPECT_FALSE(IsQueueRunning());
    EXPECT_FALSE(m_tasks.m_bAbort);
    EXPECT_EQ(m_tasks.FindTask(5)->state, kTaskAborted);
    const auto posted = Posted();
    // Guards the end() - 3 below. Only the last three messages are compared, since the worker may
    // post others for the task before them.
    ASSERT_GE(posted.size(), 3u);
    EXPECT_EQ(std::vector(posted.end() - 3, posted.end()), (std::vector<std::tuple<HWND, UINT, WPARAM, LPARAM>> {
        { m_main, UM_TASKQUEUEDONE, 0, 0 }, { m_list, UM_TASKSTATECHANGED, 0, 0 },
        { m_list, UM_TASKSTATECHANGED, 0, 0 } }));
}

TEST_F(TaskManTest, WaitShowsTheDialogLateKeepsWindowsDisabledAndRefusesReentry)
{
    const auto task = Held(5);
    m_tasks.AddTask(task);
    ASSERT_EQ(m_tasks.StartWorker(), S_OK);
    CWinThreadEx* worker = m_tasks.m_pWorker;

    // Dispatched during the wait: what the user's clicks would do.
    constexpr UINT kPoke = 0x8001;
    std::vector<HRESULT> answers;
    std::atomic<int> poked { 0 };
    bool disabled = true;
    // Returning no value leaves the message to its usual handling; a value answers it here.
    m_windows.SetHook([&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message != kPoke)
            return std::nullopt;
        // Collected over both messages: one window found enabled in either of them makes it false
        // for good.
        disabled = disabled && !IsWindowEnabled(m_main) && !IsWindowEnabled(m_list);
        // These run on the thread that is already inside WaitWorker. Each must return S_FALSE
        // without touching the worker being waited for; two messages with three calls make the six
        // answers checked below.
        answers.push_back(m_tasks.StartWorker());
        answers.push_back(m_tasks.StopWorker());
        answers.push_back(m_tasks.WaitWorker());
        ++poked;
        return 0;
    });
    // The worker is let go only once both clicks were handled during the
    // wait and the wait's window has shown, however long that takes.
    std::thread finisher([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        PostMessageW(m_main, kPoke, 0, 0);
        // The second message is posted only after the first has been handled, so each is answered
        // on its own.
        WaitUntil([&] { return poked.load() == 1; });
        PostMessageW(m_list, kPoke, 0, 0);
        WaitUntil([&] { return poked.load() == 2 && m_app.waitLog.shownAt.load() != 0; });
        m_transfers[task->name]->release.SetEvent(); // nothing waits: the worker ends
    });
    EXPECT_EQ(m_tasks.WaitWorker(), S_OK);
    finisher.join();
    // The hook refers to local variables of this test and must be gone before they are, since
    // windows may still receive messages during TearDown.
    m_windows.SetHook(nullptr);

    EXPECT_EQ(answers, (std::vector<HRESULT> { S_FALSE, S_FALSE, S_FALSE, S_FALSE, S_FALSE, S_FALSE }));
    EXPECT_TRUE(disabled);
    EXPECT_TRUE(IsWindowEnabled(m_main) && IsWindowEnabled(m_list));
    EXPECT_EQ(m_tasks.m_pWorker, nullptr);
    EXPECT_NE(worker, nullptr);
    EXPECT_EQ(m_app.waitLog.made, 1);
    EXPECT_EQ(m_app.waitLog.destroyed, 1);
    EXPECT_EQ(m_app.waitLog.centreOn, m_list);
    ASSERT_NE(m_app.waitLog.shownAt, 0u);
    // The dialog is made early but shown only after a delay, so a short wait would not flash a
    // window.
    EXPECT_GE(m_app.waitLog.shownAt - m_app.waitLog.madeAt, 200u);
}

TEST_F(TaskManTest, LocalTaskOutputPaths)
{
    const std::u16string source = MakeFile("in/clip.gxf");
    std::filesystem::create_directories(m_dir.Path() / "tc");
    // SameDir puts the output beside the source, otherwise it goes to DestDirForTC; MXF chooses
    // between the .mxf and .avi extensions.
    struct Case {
        BYTE sameDir;
        DWORD mxf;
        std::string expected;
    } cases[] = {
        { 1, 1, "in/clip.mxf" },
        { 1, 0, "in/clip.avi" },
        { 0, 1, "tc/clip.mxf" },
        { 0, 0, "tc/clip.avi" },
    };
    for (const Case& c : cases) {
        m_app.settings.SameDir = c.sameDir;
        m_app.settings.MXF = c.mxf;
        // With ID 0 the task's ID is derived from the source path. Each pass therefore gives the
        // same ID and replaces the waiting task of the pass before.
        ASSERT_EQ(m_tasks.AddLocalTask(source.c_str(), 0), S_OK);
        const auto task = m_tasks.GetTasks().back();
        EXPECT_EQ(task->outputPath, CString(m_dir.Wide(c.expected)));
        EXPECT_EQ(task->kind, kTaskLocal);
        EXPECT_EQ(task->state, kTaskWaiting);
        EXPECT_EQ(task->progressTotal, 0xFFFFFFFFu);
        EXPECT_EQ(task->size, 3u);
        EXPECT_EQ(task->name, CString(u"clip.gxf"));
    }
    // The same file each time: one task, its ID from a local document.
    EXPECT_EQ(m_tasks.GetTasks().size(), 1u);
    EXPECT_EQ(m_tasks.GetTasks()[0]->id, CTestConnDoc(kConnDocLocal).GetPathId(source.c_str(), 0));
    // The time is the file's own, unconverted.
    FILETIME written {};
    ASSERT_EQ(GetFileWriteTime(source.c_str(), &written), S_OK);
    const FILETIME kept = m_tasks.GetTasks()[0]->sourceTime;
    EXPECT_EQ(std::memcmp(&kept, &written, sizeof kept), 0);

    EXPECT_EQ(m_tasks.AddLocalTask(m_dir.Wide("missing.gxf").c_str(), 0), E_FAIL);
    // With documents failing, ID 0 cannot be turned into a real ID and the call fails. The
    // explicit 9 below needs no document and succeeds.
    m_app.failDocs = true;
    EXPECT_EQ(m_tasks.AddLocalTask(source.c_str(), 0), E_FAIL);
    EXPECT_EQ(m_tasks.AddLocalTask(source.c_str(), 9), S_OK);
    EXPECT_EQ(Ids().back(), 9u);

    // A folder that cannot be made: the default output folder.
    MakeFile("blocker");
    // "blocker" is an ordinary file, so no folder can be made beneath it.
    SetText(m_app.settings.DestDirForTC, m_dir.Wide("blocker/sub"));
    m_app.settings.SameDir = 0;
    ASSERT_EQ(m_tasks.AddLocalTask(source.c_str(), 10), S_OK);
    // Ends in .avi because the last case above left MXF at 0.
    EXPECT_EQ(m_tasks.FindTask(10)->outputPath, JoinPathWithSeparator(GetDefaultOutputFolder(), u"clip.avi", u'\\'));
}

TEST_F(TaskManTest, FtpTaskTakesItsListingAndRefusesHostileNames)
{
    tagFTPPARAM connection {};
    SetText(connection.server, u"srv");
    SetText(connection.user, u"me");
    CTestFtpRecords records;
    // Stores a listing record and returns its ID, so that it can stand as the ID argument of
    // AddFtpTask: the record is in place before the call begins.
    const auto item = [&records](DWORD id, std::u16string name, std::u16string path) {
        tagFTPFILEDATA data;
        data.name = name;
        data.serverPath = path;
        data.size = 0;
        data.listedLength = 77;
        data.lastWrite = FILETIME { 5, 6 };
        records.Set(id, data);
        return id;
    };
    ASSERT_EQ(m_tasks.AddFtpTask(connection, records, item(3, u"a.gxf", u"/GXF/a.gxf")), S_OK);
    EXPECT_EQ(m_tasks.AddFtpTask(connection, records, 99), E_FAIL) << "no file item of that ID";
    const auto task = m_tasks.FindTask(3);
    // The server and the remote folder become folders below the download folder. For MXF output
    // the folder GXF turns into MXF and the extension follows, so /GXF/a.gxf on srv gives
    // srv/MXF/a.mxf.
    EXPECT_EQ(task->outputPath, CString(m_dir.Wide("dl/srv/MXF/a.mxf")));
    EXPECT_EQ(task->sourcePath, CString(u"/GXF/a.gxf"));
    EXPECT_EQ(task->kind, kTaskFtp);
    EXPECT_EQ(task->size, ~0ULL);
    // The total for the progress comes from the listed length of 77, while the size above is all
    // ones.
    EXPECT_EQ(task->progressTotal, 77u);
    EXPECT_EQ(std::u16string(task->ftp.user), u"me");
    // The output folder is made when the task is added, before any worker runs.
    EXPECT_TRUE(std::filesystem::is_directory(m_dir.Path() / "dl/srv/MXF"));

    // The local output path is built from these parts. Parts that are dots, that hold separators,
    // wildcards or control characters, or that are empty would lead elsewhere or give no usable
    // file name, so the whole task is refused.
    const std::pair<std::u16string, std::u16string> hostile[] = {
        { u"..", u"/GXF/.." }, { u"a.gxf", u"/../a.gxf" }, { u"a\\b.gxf", u"/GXF/a\\b.gxf" },
        { u"a:b.gxf", u"/a:b.gxf" }, { u"a?.gxf", u"/a?.gxf" }, { u"a*.gxf", u"/x/a*.gxf" },
        { u"a\nb.gxf", u"/a\nb.gxf" }, { u"", u"/GXF/" }, { u"a.gxf", u"/x//a.gxf" }, { u"a.gxf", u"/./a.gxf" },
    };
    DWORD id = 100;
    for (const auto& [name, path] : hostile)
        EXPECT_EQ(m_tasks.AddFtpTask(connection, records, item(id++, name, path)), E_FAIL) << std::string(path.begin(), path.end());
    // The server's name becomes a folder as well, so the same rule applies to it.
    SetText(connection.server, u"..");
    EXPECT_EQ(m_tasks.AddFtpTask(connection, records, item(id++, u"a.gxf", u"/a.gxf")), E_FAIL);
    EXPECT_EQ(Ids(), (std::vector<DWORD> { 3 }));
}

// Adds the editor peer, which creates the request blocks in its own process. This side opens them
// by name and passes them to AddRequestedTask, then asks the peer to read back what the block
// holds.
class RequestTest : public TaskManTest {
protected:
    void SetUp() override
    {
        TaskManTest::SetUp();
        ASSERT_TRUE(m_peer.Start());
        ASSERT_TRUE(m_peer.WaitReady()) << m_peer.Transcript(300);
        tagFTPPARAM param {};
        // Written in capitals while the requests say srv; the task is expected to keep the
        // request's spelling.
        SetText(param.server, u"SRV");
        SetText(param.user, u"editor");
        SetText(param.password, u"secret");
        tagFTPPARAM other = param;
        SetText(other.server, u"other");
        m_app.documents.docs.push_back(boost::shared_ptr<CQ7ConnDoc>(new CTestConnDoc(kConnDocFtp, u"ftp:other", &other)));
        m_app.documents.docs.push_back(boost::shared_ptr<CQ7ConnDoc>(new CTestConnDoc(kConnDocFtp, u"ftp:SRV", &param)));
    }
    void TearDown() override
    {
        // The worker is stopped first, while the editor peer is still there.
        TaskManTest::TearDown();
        m_peer.Stop();
    }
    boost::shared_ptr<CSharedMem> Block(const std::string& name, const std::string& remote)
    {
        // After the name and the remote path come the file time, the size and the progress total,
        // which the request test finds again in the task.
        m_peer.Send("request-block " + name + " " + remote + " 133497216000000000 4096 500");
        // The block has to exist before it is opened below. CSharedMem makes a block that it does
        // not find, and the test would then work on an empty one of its own.
        EXPECT_TRUE(m_peer.WaitLine("request-block " + name)) << m_peer.Transcript(300);
        std::u16string wide(name.begin(), name.end());
        auto block = boost::shared_ptr<CSharedMem>(new CSharedMem(wide.c_str(), DownloadRequest::kDataBytes, 0));
        EXPECT_NE(block->GetData(), nullptr);
        return block;
    }
    std::string State()
    {
        // The block is read in the editor's process, so this shows what the editor sees and not
        // this side's copy. Without an answer the result is "none".
        m_peer.Send("request-read");
        return m_peer.WaitLine("request-state ").value_or("none");
    }

    CEditorPeer m_peer;
};

TEST_F(RequestTest, RequestTakesTheLoginAndWritesOnlyTheOutputPath)
{
    struct Case {
        // With MXF output the folder GXF becomes MXF; with AVI output it keeps its name and only
        // the extension changes.
        DWORD mxf;
        std::string expected;
    } cases[] = { { 1, "dl/srv/MXF/a.mxf" }, { 0, "dl/srv/GXF/a.avi" } };
    int serial = 0;
    for (const Case& c : cases) {
        m_app.settings.MXF = c.mxf;
        // A new name for each case, so that no case can open the block of the one before.
        const std::string name = "Request" + std::to_string(serial++);
        const auto block = Block(name, "/srv/GXF/a.gxf");
        ASSERT_EQ(m_tasks.AddRequestedTask(block), S_OK);
        const auto task = m_tasks.GetTasks().back();
        EXPECT_EQ(task->outputPath, CString(m_dir.Wide(c.expected)));
        EXPECT_EQ(std::u16string(task->ftp.server), u"srv");
        // The remote path /srv/GXF/a.gxf is split: the first part is the server, /GXF the folder
        // and a.gxf the name, while the source path is the rest after the server.
        EXPECT_EQ(std::u16string(task->ftp.folder), u"/GXF");
        EXPECT_EQ(std::u16string(task->ftp.user), u"editor");
        EXPECT_EQ(std::u16string(task->ftp.password), u"secret");
        EXPECT_EQ(task->sourcePath, CString(u"/GXF/a.gxf"));
        EXPECT_EQ(task->name, CString(u"a.gxf"));
        EXPECT_EQ(task->size, 4096u);
        EXPECT_EQ(task->progressTotal, 500u);
        const FILETIME time = task->sourceTime;
        EXPECT_EQ((static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime, 133497216000000000u);
        // The task holds the block itself, through which its later state reaches the editor.
        EXPECT_EQ(task->request, block);
        EXPECT_EQ(State(), "request-state 0 0x00000000 00000000000000000000000000000000 unchanged "
            + m_dir.Narrow(c.expected));
        m_tasks.RemoveTask(task->id); // the next case makes the same task
        // Removing the task moves the editor's view of the request from state 0 to 2 with result
        // 0x8004f000; the output path stays written.
        EXPECT_EQ(State(), "request-state 2 0x8004f000 00000000000000000000000000000000 unchanged "
            + m_dir.Narrow(c.expected));
    }
}

TEST_F(RequestTest, MalformedAndHostileRequestsMakeNoTask)
{
    // These lack a file or a server, have dots as a part, hold characters that a file name cannot
    // have, or have parts that are too long.
    const std::string refused[] = {
        "/srv", "/", "//", "/srv/", "/../GXF/a.gxf", "/srv/../a.gxf", "/srv/GXF/..", "/srv/G:X/a.gxf",
        "/srv/GXF/a*.gxf", "/" + std::string(256, 's') + "/a.gxf", "/srv/" + std::string(300, 'f') + "/a.gxf",
        "/srv/GXF/" + std::string(250, 'n') + ".gxf",
    };
    int serial = 0;
    for (const std::string& remote : refused) {
        // Cut to 259 characters, which changes the long ones: the 256-character server is followed
        // by just "/a", the 300-character folder becomes a file name of 254, and the 250-character
        // name loses its extension.
        const auto block = Block("Bad" + std::to_string(serial++), remote.substr(0, 259));
        EXPECT_EQ(m_tasks.AddRequestedTask(block), E_FAIL) << remote;
        // A refused request must leave the editor's block as the editor wrote it.
        EXPECT_NE(State().find(" unchanged "), std::string::npos);
    }
    // No terminator within the field.
    const auto block = Block("Unterminated", "/srv/GXF/a.gxf");
    auto* data = static_cast<BYTE*>(block->GetData());
    // Fills the whole path field, terminator included, so a reader that looked for the end would
    // run past the field.
    for (DWORD i = 0; i < DownloadRequest::kPathUnits; ++i) {
        const char16_t unit = u'a';
        std::memcpy(data + DownloadRequest::kRemotePath + 2 * i, &unit, 2);
    }
    EXPECT_EQ(m_tasks.AddRequestedTask(block), E_FAIL);
    m_app.failDocs = true;
    // The path is one that is accepted elsewhere, so only the failing document can be the cause
    // here.
    EXPECT_EQ(m_tasks.AddRequestedTask(Block("NoDoc", "/srv/GXF/a.gxf")), E_FAIL);
    EXPECT_TRUE(m_tasks.GetTasks().empty());
}

TEST_F(RequestTest, ProjectFolderWhenTheEditorAnswers)
{
    const std::u16string source = MakeFile("in/clip.gxf");
    std::filesystem::create_directories(m_dir.Path() / "project");
    m_app.settings.UsePrjDir = 1;
    // No editor window: the settings apply.
    ASSERT_EQ(m_tasks.AddLocalTask(source.c_str(), 1001), S_OK);
    // The editor's process runs but has no window yet, so UsePrjDir has no effect and the output
    // goes beside the source.
    EXPECT_EQ(m_tasks.FindTask(1001)->outputPath, CString(m_dir.Wide("in/clip.mxf")));

    m_peer.Send("window");
    ASSERT_TRUE(m_peer.WaitLine("window ")) << m_peer.Transcript(300);
    m_peer.Send("getdata text " + m_dir.Narrow("project"));
    // Makes sure that the peer has taken in the reply text before AddLocalTask asks for the
    // folder.
    ASSERT_TRUE(m_peer.Sync());
    ASSERT_EQ(m_tasks.AddLocalTask(source.c_str(), 1002), S_OK);
    // The editor's folder now takes the place of the source's own. The new ID 1002 makes this a
    // second task and not a replacement of 1001.
    EXPECT_EQ(m_tasks.FindTask(1002)->outputPath, CString(m_dir.Wide("project/clip.mxf")));
    ASSERT_EQ(m_tasks.AddRequestedTask(Block("Project", "/srv/GXF/a.gxf")), S_OK);
    // For a requested file the project folder replaces only the download folder; the server and
    // remote folder are still added below it.
    EXPECT_EQ(m_tasks.GetTasks().back()->outputPath, CString(m_dir.Wide("project/srv/MXF/a.mxf")));
}
