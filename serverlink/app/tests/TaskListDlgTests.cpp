// The task list dialog, headless, over a real task manager and its view:
// the buttons for each state of the queue and the selection, the commands,
// the automatic start, GXF files added through the file dialog and by
// dropping them (shortcuts, folders and long paths among them), the
// placement in the application key, and hiding.
#include "serverlink/app/TaskListDlg.h"

#include "serverlink/app/CServerlinkApp.h"
#include "serverlink/app/RegValues.h"
#include "serverlink/app/ServerlinkDlg.h"
#include "serverlink/app/TaskListView.h"
#include "serverlink/engine/TaskMan.h"

#include "serverlink/app/common/tests/TestServerlinkApp.h"
#include "serverlink/app/tests/TaskListViewTestSupport.h"

#include "platform/com/ComRuntime.h"
#include "platform/kernel/Registry.h"
#include "platform/shell/DragDrop.h"
#include "platform/testing/IsolatedRuntime.h"
#include "platform/testing/TempDir.h"
#include "platform/ui/CWinApp.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/SystemParameters.h"
#include "platform/ui/Timers.h"
#include "platform/ui/Windows.h"
#include "platform/ui/tests/FileDialogDriver.h"
#include "platform/ui/tests/UserInput.h"
#include "platform/ui/tests/WindowTestSupport.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The dialog, counting its button updates.
class CCountingTaskListDlg : public CTaskListDlg {
public:
    using CTaskListDlg::CTaskListDlg;
    // The count goes up before the real update runs. The delay test sets it to zero and reads it
    // to tell one late update from several.
    void UpdateButtons() override
    {
        ++updates;
        CTaskListDlg::UpdateButtons();
    }
    int updates { 0 };
};

// Neither path is expected to exist, so a worker that takes such a task ends it as incomplete. The
// run test relies on that to see a task finish without real media.
boost::shared_ptr<TASKITEM> MakeTask(DWORD id, LONG state)
{
    auto task = boost::make_shared<TASKITEM>();
    task->id = id;
    task->name = u"clip.gxf";
    task->kind = kTaskLocal;
    task->state = state;
    task->sourcePath = u"/media/in/clip.gxf";
    task->outputPath = u"/media/out/clip.mxf";
    return task;
}

// Steps run one per tick of a thread timer, inside whatever modal loop is
// running (the file dialog's).
std::vector<std::function<void()>> g_steps;
size_t g_nextStep = 0;
// The index moves on before the step is called, so if a step handles messages itself and another
// tick gets in, that tick runs the following step and not the same one again. Ticks after the last
// step do nothing.
void RunStep(HWND, UINT, UINT_PTR, DWORD)
{
    if (g_nextStep < g_steps.size())
        g_steps[g_nextStep++]();
}

// Each step looks the window up when it runs, because the file dialog does not exist yet when the
// steps are put together.
HWND FileDialogWindow() { return FindWindowW(nullptr, u"Open"); }

// Tests set the state first, then call Open, since the dialog reads its setting and its stored
// placement while it is created. The dialog works on the fixture's own services, task manager and
// registry key, so these must outlive it.
class TaskListDlgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The path has to be in place before m_app opens its key, so that the placement values
        // land in this test's own user.db and start out missing.
        setenv("SUITE_USER_REGISTRY", m_dir.Narrow("user.db").c_str(), 1);
        ASSERT_TRUE(RegisterServerlinkResources());
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        m_app.SetRegistryKey(u"Orvane");
        m_key = m_app.GetAppRegistryKey();
        ASSERT_NE(m_key, nullptr);
        g_bQueueRunning = false;
        main = windows.Create(u"Main", WS_POPUP | WS_VISIBLE, nullptr, 0, RECT { 0, 0, 200, 100 });
        services.mainWindow = main;
        services.windows.Register(main);
        services.settings.AutoRunWhenTaskChanges = 0;
    }
    void TearDown() override
    {
        // The dialog goes first, while the registry key is still open, because it stores its
        // placement as it closes. The running flag is a global and would otherwise carry over into
        // the next test.
        Close();
        tasks.StopWorker();
        g_bQueueRunning = false;
        DestroyWindow(main);
        user::Pump();
        RegCloseKey(m_key);
        CoUninitialize();
        SetThreadUILanguage(m_language);
    }
    void Open()
    {
        dialog = std::make_unique<CCountingTaskListDlg>(services, tasks, m_key);
        ASSERT_TRUE(dialog->Create(IDD_SERVERLINK_TASKLIST, nullptr));
        user::Pump();
    }
    void Close()
    {
        // The window is destroyed before the object that serves it. Both checks let this run when
        // no dialog was opened or its window is already gone, so TearDown can call it after a test
        // that closed the dialog itself.
        if (dialog && dialog->GetSafeHwnd() != nullptr)
            dialog->DestroyWindow();
        dialog.reset();
        user::Pump();
    }
    HWND Dlg() const { return dialog->GetSafeHwnd(); }
    HWND Item(int id) const { return GetDlgItem(Dlg(), id); }
    bool Enabled(int id) const { return IsWindowEnabled(Item(id)) != FALSE; }
    // The style bit is read instead of calling IsWindowVisible, which is false for every child of
    // a hidden parent. The dialog stays hidden in most of these tests.
    bool Shown(int id) const { return (GetWindowLongPtrW(Item(id), GWL_STYLE) & WS_VISIBLE) != 0; }
    void Command(int id)
    {
        // The command goes straight to the dialog, so it arrives even when the button is disabled.
        // The resume test uses this to run a command that has nothing to do.
        SendMessageW(Dlg(), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
        user::Pump();
    }
    CListCtrl& List() { return dialog->GetView()->GetListCtrl(); }
    void Select(const std::set<int>& rows)
    {
        // Index -1 addresses all rows, so the old selection is cleared before the new one is set.
        // An empty set therefore means nothing selected.
        List().SetItemState(-1, 0, LVIS_SELECTED | LVIS_FOCUSED);
        for (const int row : rows)
            List().SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
    }
    // Tasks 1 ... in these states, queued as the application queues them.
    void Queue(const std::vector<LONG>& states)
    {
        // The queue is emptied directly in the manager's list, so the view has to be told by
        // message before new tasks come in. Ids start again at 1 on each call: states { C, I }
        // give task 1 complete and task 2 incomplete.
        tasks.m_tasks.clear();
        dialog->GetView()->SendMessage(UM_LISTUPDATEITEM, 0, 0);
        DWORD id = 0;
        for (const LONG state : states)
            ASSERT_EQ(tasks.AddTask(MakeTask(++id, state)), S_OK);
        user::Pump();
    }
    // How many of this message the main window got.
    int MainHeard(UINT message)
    {
        // Taking the log empties it, so each call counts just what came since the last one, and
        // messages of other kinds are dropped along with those counted. Tests call windows.Take()
        // beforehand to discard what their preparations caused.
        int count = 0;
        for (const CLoggedMessage& m : windows.Take())
            count += m.hwnd == main && m.message == message ? 1 : 0;
        return count;
    }
    std::vector<std::u16string> QueuedSources()
    {
        std::vector<std::u16string> sources;
        for (const auto& task : tasks.GetTasks())
            sources.emplace_back(task->sourcePath.GetString());
        return sources;
    }
    void Drop(const std::vector<std::u16string>& files)
    {
        SendMessageW(Dlg(), WM_DROPFILES, reinterpret_cast<WPARAM>(MakeFileDrop(files, POINT { 5, 5 }, TRUE)), 0);
        user::Pump();
    }
    void WriteDword(LPCWSTR name, DWORD value) { SetRegDword(m_key, name, value); }
    RECT WindowRect() const
    {
        RECT r {};
        GetWindowRect(Dlg(), &r);
        return r;
    }
    // Whether the window is centred on the work area as CenterWindowOnWorkArea
    // places it.
    bool Centred() const
    {
        // The integer division has to round as the dialog's own centring does. On a work area 1024
        // wide, a window 501 wide leaves 523, so its left edge is 261 from the area's left.
        RECT work {};
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
        const RECT r = WindowRect();
        return r.left == work.left + ((work.right - work.left) - (r.right - r.left)) / 2
            && r.top == work.top + ((work.bottom - work.top) - (r.bottom - r.top)) / 2;
    }

    CTempDir m_dir;
    CIsolatedRuntime m_runtime;
    LANGID m_language { SetThreadUILanguage(0x0409) };
    CWinApp m_app { u"Serverlink" };
    // Opened in SetUp and closed in TearDown. The dialog is handed this key and the tests read and
    // spoil its values through the same handle.
    HKEY m_key { nullptr };
    CTestServerlinkApp services;
    CRecordingClass windows;
    CTaskMan tasks;
    HWND main { nullptr };
    // Declared last, so that it would be destroyed before the services and the task manager it
    // refers to.
    std::unique_ptr<CCountingTaskListDlg> dialog;
};

} // namespace

TEST_F(TaskListDlgTest, InitialisationConnectsTheViewAndTheTaskManagerHidden)
{
    Open();
    ASSERT_NE(dialog->GetView(), nullptr);
    EXPECT_EQ(GetDlgItem(Dlg(), kTaskListViewId), dialog->GetView()->GetSafeHwnd());
    EXPECT_EQ(tasks.m_hView, dialog->GetView()->GetSafeHwnd());
    EXPECT_EQ(tasks.m_hNotifyWnd, Dlg());
    EXPECT_EQ(dialog->GetView()->m_pTaskMan, &tasks);
    // The test's registry holds no placement yet, and without one the dialog is created hidden.
    EXPECT_FALSE(IsWindowVisible(Dlg()));
    EXPECT_NE(GetWindowLongPtrW(Dlg(), GWL_STYLE) & WS_CLIPCHILDREN, 0);
    // Without this extended style the system would not offer the window any dropped files.
    EXPECT_NE(GetWindowLongPtrW(Dlg(), GWL_EXSTYLE) & WS_EX_ACCEPTFILES, 0);
    // The view takes the placeholder's place.
    EXPECT_EQ(ChildRectInClient(dialog->GetView()->GetSafeHwnd(), Dlg()).left,
        ChildRectInClient(Item(kTaskListPlace), Dlg()).left);
    // Registered with the application's windows: disabled with them.
    services.windows.Enable(nullptr, FALSE);
    EXPECT_FALSE(IsWindowEnabled(Dlg()));
    services.windows.Enable(nullptr, TRUE);
    EXPECT_TRUE(IsWindowEnabled(Dlg()));
}

TEST_F(TaskListDlgTest, ButtonsFollowTheQueueAndTheSelection)
{
    Open();
    struct CCase {
        const char* what;
        bool running, abort, skip;
        std::vector<LONG> states;
        std::set<int> selected;
        // Abort shown/enabled, Run shown/enabled, Skip, Resume, Delete, Up, Down.
        bool abortShown, abortEnabled, runShown, runEnabled, skipOn, resumeOn, deleteOn, upOn, downOn;
    };
    // Run is enabled whenever a task waits, even while it is hidden during a run. Skip needs a
    // running queue, a waiting task and neither request pending; either request also disables
    // Abort. Resume needs an incomplete or aborted task in the selection, not just in the list. Up
    // is off when the top row is selected and Down when the last one is: of three rows, { 1, 2 }
    // can move up only.
    const LONG W = kTaskWaiting, C = kTaskComplete, I = kTaskIncomplete, A = kTaskAborted, V = kTaskConverting;
    const CCase cases[] = {
        { "idle, empty", false, false, false, {}, {}, false, true, true, false, false, false, false, false, false },
        { "idle, waiting, none selected", false, false, false, { W, W }, {}, false, true, true, true, false, false, false, false, false },
        { "idle, first selected", false, false, false, { W, W, W }, { 0 }, false, true, true, true, false, false, true, false, true },
        { "idle, last and one above", false, false, false, { W, W, W }, { 1, 2 }, false, true, true, true, false, false, true, true, false },
        { "idle, middle", false, false, false, { C, W, C }, { 1 }, false, true, true, true, false, false, true, true, true },
        { "idle, all done", false, false, false, { C, C }, { 0, 1 }, false, true, true, false, false, false, true, false, false },
        { "incomplete selected", false, false, false, { C, I }, { 1 }, false, true, true, false, false, true, true, true, false },
        { "aborted selected", false, false, false, { A, C }, { 0 }, false, true, true, false, false, true, true, false, true },
        { "done but not selected", false, false, false, { A, C }, { 1 }, false, true, true, false, false, false, true, true, false },
        { "running, waiting", true, false, false, { V, W }, { 0 }, true, true, false, true, true, false, true, false, true },
        { "running, nothing waits", true, false, false, { V }, { 0 }, true, true, false, false, false, false, true, false, false },
        { "running, abort asked", true, true, false, { V, W }, {}, true, false, false, true, false, false, false, false, false },
        { "running, skip asked", true, false, true, { V, W }, {}, true, false, false, true, false, false, false, false, false },
        { "running, both asked", true, true, true, { V, W, W }, { 2 }, true, false, false, true, false, false, true, true, false },
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.what);
        Queue(c.states);
        Select(c.selected);
        // The flags are set by hand, with no worker behind them. The message is sent, not posted,
        // so the buttons are already up to date when the checks below read them, with no wait for
        // the delay that follows a selection change.
        g_bQueueRunning = c.running;
        tasks.m_bAbort = c.abort;
        tasks.m_bSkip = c.skip;
        SendMessageW(Dlg(), UM_TASKSTATECHANGED, 0, 0);
        EXPECT_EQ(Shown(kTaskListAbort), c.abortShown);
        EXPECT_EQ(Enabled(kTaskListAbort), c.abortEnabled);
        EXPECT_EQ(Shown(kTaskListRun), c.runShown);
        EXPECT_EQ(Enabled(kTaskListRun), c.runEnabled);
        EXPECT_EQ(Enabled(kTaskListSkip), c.skipOn);
        EXPECT_EQ(Enabled(kTaskListResume), c.resumeOn);
        EXPECT_EQ(Enabled(kTaskListDelete), c.deleteOn);
        EXPECT_EQ(Enabled(kTaskListMoveUp), c.upOn);
        EXPECT_EQ(Enabled(kTaskListMoveDown), c.downOn);
        EXPECT_TRUE(Enabled(IDCANCEL));
        EXPECT_TRUE(Enabled(kTaskListAutoRun));
    }
    // TearDown resets the global running flag but not these two members, and the last row leaves
    // both set.
    tasks.m_bAbort = false;
    tasks.m_bSkip = false;
}

TEST_F(TaskListDlgTest, SelectionChangesUpdateTheButtonsOnceAfterTheyStop)
{
    Open();
    Queue({ kTaskWaiting, kTaskWaiting, kTaskWaiting, kTaskWaiting });
    // This brings the buttons to a known state with nothing selected, so that Delete being enabled
    // later can only come from the delayed update.
    SendMessageW(Dlg(), UM_TASKSTATECHANGED, 0, 0);
    ASSERT_FALSE(Enabled(kTaskListDelete));
    dialog->updates = 0;
    // A run of changes, each well within the delay of the one before.
    for (int row = 0; row < 4; ++row) {
        Select({ row });
        user::Pump();
    }
    // Four selection changes have been handled and none has updated the buttons; the state on the
    // screen is still that of the empty selection.
    EXPECT_EQ(dialog->updates, 0);
    EXPECT_FALSE(Enabled(kTaskListDelete));
    ASSERT_TRUE(user::PumpUntil([&] { return dialog->updates > 0; }, 5000));
    // The last selection counts: row 3 is the last row.
    EXPECT_TRUE(Enabled(kTaskListDelete));
    EXPECT_TRUE(Enabled(kTaskListMoveUp));
    EXPECT_FALSE(Enabled(kTaskListMoveDown));
    // The timer is gone: no further update comes by itself.
    const DWORD until = GetTickCount() + 400;
    // A Win32 timer keeps firing until it is killed. Pumping messages for another 400 ms gives a
    // forgotten timer the chance to raise the count above 1.
    user::PumpUntil([&] { return GetTickCount() >= until; }, 2000);
    EXPECT_EQ(dialog->updates, 1);
}

TEST_F(TaskListDlgTest, RunAbortAndSkip)
{
    Open();
    // Abort without a worker records only the stop status.
    Queue({ kTaskWaiting, kTaskComplete });
    // The status is given a value that Abort does not write, so that S_FALSE afterwards proves the
    // command reached the manager. Queue, order and task states must stay as they were.
    tasks.m_hrStatus = E_FAIL;
    Command(kTaskListAbort);
    EXPECT_EQ(tasks.m_hrStatus, S_FALSE);
    EXPECT_FALSE(tasks.m_bAbort);
    EXPECT_FALSE(IsQueueRunning());
    EXPECT_EQ(QueueIds(tasks), (std::vector<DWORD> { 1, 2 }));
    EXPECT_EQ(tasks.FindTask(1)->state, kTaskWaiting);

    // Skip sets the flag once and leaves it set.
    Command(kTaskListSkip);
    EXPECT_TRUE(tasks.m_bSkip);
    Command(kTaskListSkip);
    EXPECT_TRUE(tasks.m_bSkip);
    // The flag stays set until something clears it, so it is cleared here before the real run
    // below.
    tasks.m_bSkip = false;

    // Run starts the worker, which takes the waiting task (its source does
    // not exist, so it ends incomplete).
    Command(kTaskListRun);
    EXPECT_TRUE(IsQueueRunning());
    EXPECT_NE(tasks.m_pWorker, nullptr);
    // The worker runs alongside this thread, so the test keeps handling messages while it waits
    // for the task's state to change, for 20 seconds at most.
    ASSERT_TRUE(user::PumpUntil([&] { return tasks.FindTask(1)->state == kTaskIncomplete; }, 20000));
    // A stop with a worker clears the running flag.
    Command(kTaskListAbort);
    EXPECT_FALSE(IsQueueRunning());
    EXPECT_EQ(tasks.m_pWorker, nullptr);
}

TEST_F(TaskListDlgTest, ResumeWaitsOnlyFinishedIncompleteAndAbortedTasks)
{
    Open();
    for (const bool autoRun : { false, true }) {
        SCOPED_TRACE(autoRun ? "automatic start" : "no automatic start");
        services.settings.AutoRunWhenTaskChanges = autoRun ? 1 : 0;
        Queue({ kTaskWaiting, kTaskComplete, kTaskIncomplete, kTaskAborted, kTaskIncomplete });
        // Task 5 is incomplete too but is left out of the selection, so it must stay incomplete.
        // Of the four selected, only tasks 3 and 4 change; the waiting and the complete one keep
        // their states.
        Select({ 0, 1, 2, 3 });
        windows.Take();
        Command(kTaskListResume);
        std::vector<LONG> states;
        for (const auto& task : tasks.GetTasks())
            states.push_back(task->state);
        EXPECT_EQ(states, (std::vector<LONG> { kTaskWaiting, kTaskComplete, kTaskWaiting, kTaskWaiting, kTaskIncomplete }));
        // One message covers the whole command although two tasks were resumed. Dropped files
        // differ: there the main window hears one message for each task added.
        EXPECT_EQ(MainHeard(UM_TASKSADDED), autoRun ? 1 : 0);
        EXPECT_FALSE(Enabled(kTaskListResume));
        // Nothing to resume: nothing changes and the queue is not started.
        Command(kTaskListResume);
        EXPECT_EQ(MainHeard(UM_TASKSADDED), 0);
    }
}

TEST_F(TaskListDlgTest, DeleteMovesAndSelectAllReachTheView)
{
    Open();
    Queue({ kTaskWaiting, kTaskWaiting, kTaskWaiting, kTaskWaiting });
    // Row 1 is task 2, so moving it up gives 2, 1, 3, 4. Row 0 is then task 2 again, and two moves
    // down give 1, 2, 3, 4 and then 1, 3, 2, 4. The second move works without selecting again
    // because the selection travels with the task. Rows 1 and 3 are then tasks 3 and 4, and
    // deleting them leaves 1, 2.
    Select({ 1 });
    Command(kTaskListMoveUp);
    EXPECT_EQ(QueueIds(tasks), (std::vector<DWORD> { 2, 1, 3, 4 }));
    EXPECT_EQ(RowIds(List()), QueueIds(tasks));
    Select({ 0 });
    Command(kTaskListMoveDown);
    Command(kTaskListMoveDown);
    EXPECT_EQ(QueueIds(tasks), (std::vector<DWORD> { 1, 3, 2, 4 }));
    Select({ 1, 3 });
    Command(kTaskListDelete);
    EXPECT_EQ(QueueIds(tasks), (std::vector<DWORD> { 1, 2 }));
    EXPECT_EQ(RowIds(List()), QueueIds(tasks));
    // Ctrl+A's command selects all rows of the list that has the focus.
    Select({});
    // The command acts on the focused list, so the focus has to be on the view before it is sent.
    SetFocus(dialog->GetView()->GetSafeHwnd());
    Command(ID_SERVERLINK_SELECT_ALL);
    EXPECT_EQ(List().GetSelectedCount(), 2u);
}

TEST_F(TaskListDlgTest, TheCheckBoxAndTheSettingFollowEachOther)
{
    services.settings.AutoRunWhenTaskChanges = 1;
    Open();
    EXPECT_EQ(IsDlgButtonChecked(Dlg(), kTaskListAutoRun), BST_CHECKED);
    // BM_CLICK toggles the box and notifies the dialog as a real click would, and the setting
    // follows at once. In the other direction a changed setting reaches the box with the next
    // UM_TASKSTATECHANGED.
    SendMessageW(Item(kTaskListAutoRun), BM_CLICK, 0, 0);
    EXPECT_EQ(services.settings.AutoRunWhenTaskChanges, 0u);
    SendMessageW(Item(kTaskListAutoRun), BM_CLICK, 0, 0);
    EXPECT_EQ(services.settings.AutoRunWhenTaskChanges, 1u);
    services.settings.AutoRunWhenTaskChanges = 0;
    SendMessageW(Dlg(), UM_TASKSTATECHANGED, 0, 0);
    EXPECT_EQ(IsDlgButtonChecked(Dlg(), kTaskListAutoRun), BST_UNCHECKED);
}

TEST_F(TaskListDlgTest, DroppedGxfFilesAndShortcutsToThemBecomeTasksInDropOrder)
{
    services.settings.AutoRunWhenTaskChanges = 1;
    Open();
    const fs::path root = m_dir.Path();
    for (const char* name : { "a.GXF", "b.gxf", "c.Gxf", "d.gxf", "notes.txt" })
        WriteWholeFile(root / name, "gxf");
    // A folder whose name ends in .gxf: the extension alone must not make it a task.
    fs::create_directory(root / "x.gxf");
    // Two kinds of shortcut are covered: a symbolic link named .lnk, and a desktop entry of type
    // Link with a file URL. In both cases the queue must hold the path of the target, not of the
    // shortcut, and the target's own extension decides.
    fs::create_symlink(root / "c.Gxf", root / "clip.lnk");
    fs::create_symlink("gone.gxf", root / "dangling.lnk");
    WriteWholeFile(root / "clip.desktop", "[Desktop Entry]\nType=Link\nURL=file://" + (root / "d.gxf").string() + "\n");
    WriteWholeFile(root / "text.desktop", "[Desktop Entry]\nType=Link\nURL=file://" + (root / "notes.txt").string() + "\n");
    // A GXF file whose path is longer than 260 characters.
    fs::path deep = root;
    // Six nested folders of 50 characters each, with their separators, add 306 characters to the
    // root, so the path passes 260 however short the root is.
    for (int i = 0; i < 6; ++i)
        deep /= std::string(50, static_cast<char>('k' + i));
    fs::create_directories(deep);
    WriteWholeFile(deep / "long.gxf", "gxf");
    const std::u16string longPath = m_dir.Wide(fs::relative(deep / "long.gxf", root).string());
    ASSERT_GT(longPath.size(), 260u);
    // The same path cut at 260 characters names another file that exists.
    windows.Take();

    Drop({ m_dir.Wide("notes.txt"), m_dir.Wide("b.gxf"), m_dir.Wide("x.gxf"), m_dir.Wide("clip.lnk"),
        m_dir.Wide("dangling.lnk"), longPath, m_dir.Wide("clip.desktop"), m_dir.Wide("text.desktop"),
        m_dir.Wide("a.GXF"), m_dir.Wide("missing.gxf") });
    // Of the ten dropped paths five remain, in drop order: b.gxf, the target of clip.lnk, the long
    // path, the target of clip.desktop and a.GXF. The text file, the folder, the dangling link,
    // the shortcut to a text file and the missing file fall out without stopping the rest.
    EXPECT_EQ(QueuedSources(), (std::vector<std::u16string> { m_dir.Wide("b.gxf"), m_dir.Wide("c.Gxf"), longPath,
                                   m_dir.Wide("d.gxf"), m_dir.Wide("a.GXF") }));
    EXPECT_EQ(MainHeard(UM_TASKSADDED), 5);
    EXPECT_EQ(RowIds(List()).size(), 5u);

    // Without the automatic start the tasks only wait.
    services.settings.AutoRunWhenTaskChanges = 0;
    WriteWholeFile(root / "e.gxf", "gxf");
    Drop({ m_dir.Wide("e.gxf") });
    // The sixth task joins the five from the first drop, but the main window is not told.
    EXPECT_EQ(tasks.GetTasks().size(), 6u);
    EXPECT_EQ(MainHeard(UM_TASKSADDED), 0);
}

TEST_F(TaskListDlgTest, OpenFilesAddsTheChosenFilesInTheDialogsOrder)
{
    services.settings.AutoRunWhenTaskChanges = 1;
    Open();
    const fs::path folder = m_dir.Path() / "clips";
    fs::create_directory(folder);
    for (const char* name : { "one.gxf", "three.gxf", "two.gxf" })
        WriteWholeFile(folder / name, "gxf");
    windows.Take();
    bool othersDisabled = false;
    // The index and the steps are globals, so both are set anew before the timer starts; an index
    // left by another test would skip steps.
    g_nextStep = 0;
    g_steps = {
        [&] {
            // This can only be seen from inside the file dialog's modal loop, so the first step
            // notes it and the test checks it after OpenFiles has returned.
            othersDisabled = !IsWindowEnabled(main) && !IsWindowEnabled(Dlg());
            TypeFileName(FileDialogWindow(), m_dir.Wide("clips").c_str());
            PressFileDialogButton(FileDialogWindow(), IDOK);
        },
        [&] { ClickFileDialogEntry(FileDialogWindow(), u"one.gxf", {}, 1000); },
        [&] { ClickFileDialogEntry(FileDialogWindow(), u"two.gxf", { VK_SHIFT }, 2000); },
        [&] { PressFileDialogButton(FileDialogWindow(), IDOK); },
    };
    // A timer without a window belongs to the thread and fires only while messages are handled, so
    // the steps start once OpenFiles has entered its modal loop. The returned id is needed to stop
    // it, and it must be stopped before the test returns, because the steps hold references to
    // local variables.
    const UINT_PTR timer = SetTimer(nullptr, 0, 20, &RunStep);
    EXPECT_EQ(dialog->OpenFiles(dialog.get()), S_OK);
    KillTimer(nullptr, timer);
    EXPECT_EQ(CommDlgExtendedError(), 0u);
    EXPECT_TRUE(othersDisabled);
    // The list is sorted by name, so the shift-click from one.gxf to two.gxf takes in three.gxf
    // between them.
    EXPECT_EQ(QueuedSources(), (std::vector<std::u16string> { m_dir.Wide("clips/one.gxf"), m_dir.Wide("clips/three.gxf"),
                                   m_dir.Wide("clips/two.gxf") }));
    user::Pump();
    EXPECT_EQ(MainHeard(UM_TASKSADDED), 3);
    EXPECT_TRUE(IsWindowEnabled(main));
    EXPECT_TRUE(IsWindowEnabled(Dlg()));
}

TEST_F(TaskListDlgTest, ASelectionTooLongForTheBufferAddsNothingAndLeavesTheWindowsEnabled)
{
    Open();
    const fs::path folder = m_dir.Path() / "many";
    fs::create_directory(folder);
    // 30 names of 100 characters: more than the 2600 the buffer holds.
    for (int i = 0; i < 30; ++i)
        WriteWholeFile(folder / (std::string(92, 'a') + std::to_string(1000 + i) + ".gxf"), "gxf");
    // Discards boxes recorded earlier, so that the single one expected below is from this
    // selection.
    CHeadlessMessageBoxes::Take();
    g_nextStep = 0;
    g_steps = {
        [&] {
            TypeFileName(FileDialogWindow(), m_dir.Wide("many").c_str());
            PressFileDialogButton(FileDialogWindow(), IDOK);
        },
        [&] {
            // All 30 chosen at once, as a shift-click would.
            const HWND list = GetDlgItem(FileDialogWindow(), kFileDialogList);
            const auto at = [&](const char16_t* number) {
                // 92 letters, four digits and ".gxf" make 100 characters, so the 30 names alone
                // come to 3000. Numbering from 1000 keeps the digits at four, which makes the
                // names sort by number and the rows from 1000 to 1029 lie next to each other.
                const std::u16string name = std::u16string(92, u'a') + number + u".gxf";
                return static_cast<WORD>(
                    SendMessageW(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(name.c_str())));
            };
            for (WORD i = at(u"1000"); i <= at(u"1029"); ++i)
                SendMessageW(list, LB_SETSEL, TRUE, i);
            // A list box sends no LBN_SELCHANGE for a selection made with LB_SETSEL, so the dialog
            // is notified by hand; otherwise it would not learn of the chosen rows.
            SendMessageW(FileDialogWindow(), WM_COMMAND, MAKEWPARAM(kFileDialogList, LBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
        },
        [&] { PressFileDialogButton(FileDialogWindow(), IDOK); },
        [&] { PressFileDialogButton(FileDialogWindow(), IDCANCEL); },
    };
    const UINT_PTR timer = SetTimer(nullptr, 0, 20, &RunStep);
    EXPECT_EQ(dialog->OpenFiles(dialog.get()), S_OK);
    KillTimer(nullptr, timer);
    // All four steps ran, so OK did not end the file dialog: it showed its message and stayed open
    // until Cancel. OpenFiles still returns S_OK.
    EXPECT_EQ(g_nextStep, g_steps.size());
    const auto boxes = CHeadlessMessageBoxes::Take();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.Find(u"The selection is too long."), -1);
    // The dialog ended by Cancel: no error, so message 136 is not shown.
    EXPECT_EQ(CommDlgExtendedError(), 0u);
    EXPECT_TRUE(tasks.GetTasks().empty());
    EXPECT_TRUE(IsWindowEnabled(main));
    EXPECT_TRUE(IsWindowEnabled(Dlg()));
}

TEST_F(TaskListDlgTest, ThePlacementRoundTripsAndBadValuesCentreTheWindow)
{
    Open();
    EXPECT_TRUE(Centred());
    // Left 30 and top 40 with a size of 500 by 300 give right 530 and bottom 340, the values
    // expected in every round below.
    MoveWindow(Dlg(), 30, 40, 500, 300, TRUE);
    struct CCase {
        const char* what;
        int show;          // applied before the dialog goes
        bool visible;      // when it comes back
        bool maximized;
    };
    const CCase cases[] = {
        { "hidden", SW_HIDE, false, false },
        { "visible", SW_SHOW, true, false },
        { "maximised", SW_SHOWMAXIMIZED, true, true },
        { "maximised and hidden", -1, true, true },
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.what);
        // -1 is this table's own mark, not a ShowWindow command: the window is maximised and then
        // hidden, which takes two calls.
        if (c.show == -1) {
            ShowWindow(Dlg(), SW_SHOWMAXIMIZED);
            ShowWindow(Dlg(), SW_HIDE);
        } else {
            ShowWindow(Dlg(), c.show);
        }
        Close();
        // Closing writes the placement. The stored edges are those of the normal position even
        // when the window was maximised as it went, so restoring it later gives the old size back.
        EXPECT_EQ(QueryRegDword(m_key, kTaskListLeft, 0), 30u);
        EXPECT_EQ(QueryRegDword(m_key, kTaskListBottom, 0), 340u);
        Open();
        EXPECT_EQ(IsWindowVisible(Dlg()) != FALSE, c.visible);
        EXPECT_EQ(IsZoomed(Dlg()) != FALSE, c.maximized);
        WINDOWPLACEMENT placement {};
        // GetWindowPlacement requires the length to be filled in before the call.
        placement.length = sizeof placement;
        GetWindowPlacement(Dlg(), &placement);
        EXPECT_EQ(placement.rcNormalPosition.left, 30);
        EXPECT_EQ(placement.rcNormalPosition.top, 40);
        EXPECT_EQ(placement.rcNormalPosition.right, 530);
        EXPECT_EQ(placement.rcNormalPosition.bottom, 340);
        // Leaves the maximised state, so that the next case starts from the normal size.
        ShowWindow(Dlg(), SW_RESTORE);
    }

    // Missing, short, empty or inverted values centre the window.
    const std::vector<std::function<void()>> spoils = {
        [&] { RegDeleteValueW(m_key, kTaskListTop); },
        [&] {
            // Two bytes stored under the type REG_DWORD: the type is right, but the value is too
            // short to be read as one.
            const WORD two = 40;
            RegSetValueExW(m_key, kTaskListTop, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&two), sizeof two);
        },
        [&] { WriteDword(kTaskListRight, 30); },
        [&] { WriteDword(kTaskListBottom, 10); },
    };
    for (size_t i = 0; i < spoils.size(); ++i) {
        SCOPED_TRACE(i);
        ShowWindow(Dlg(), SW_HIDE);
        Close();
        // The value is spoilt between Close and Open because closing writes all the edges and
        // would repair it. Right 30 equals the left edge and gives an empty width; bottom 10 lies
        // above top 40 and gives an inverted height.
        spoils[i]();
        Open();
        EXPECT_TRUE(Centred());
        // Puts a valid position back, so that the next Close stores a complete placement and each
        // round has one bad value only.
        MoveWindow(Dlg(), 30, 40, 500, 300, TRUE);
    }
}

TEST_F(TaskListDlgTest, CloseEscAndTheSystemCloseHideAndAClickActivationPutsTheMainWindowBehind)
{
    Open();
    const std::vector<std::function<void()>> closes = {
        [&] { SendMessageW(Item(IDCANCEL), BM_CLICK, 0, 0); },
        [&] { SendMessageW(Dlg(), WM_COMMAND, IDCANCEL, 0); },
        [&] { SendMessageW(Dlg(), WM_SYSCOMMAND, SC_CLOSE, 0); },
    };
    for (size_t i = 0; i < closes.size(); ++i) {
        SCOPED_TRACE(i);
        ShowWindow(Dlg(), SW_SHOW);
        closes[i]();
        user::Pump();
        EXPECT_FALSE(IsWindowVisible(Dlg()));
        // Closing must leave the window in existence, since the task manager holds its handle and
        // the view's and goes on using them while the list is hidden.
        EXPECT_TRUE(IsWindow(Dlg()));
    }
    ShowWindow(Dlg(), SW_SHOW);
    // Raising the main window first and the dialog second gives the order dialog, main. Placing
    // the other window directly after the dialog then makes it dialog, other, main.
    SetWindowPos(main, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    SetWindowPos(Dlg(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    // Another window between them; an activation by keys leaves it there.
    const HWND other = windows.Create(u"Other", WS_POPUP | WS_VISIBLE, nullptr, 0, RECT { 0, 0, 50, 50 });
    SetWindowPos(other, Dlg(), 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    SendMessageW(Dlg(), WM_ACTIVATE, WA_ACTIVE, 0);
    EXPECT_EQ(GetWindow(Dlg(), GW_HWNDNEXT), other);
    // Activation by a click moves the main window up to directly behind the dialog, ahead of the
    // other window; WA_ACTIVE above left the order alone.
    SendMessageW(Dlg(), WM_ACTIVATE, WA_CLICKACTIVE, 0);
    EXPECT_EQ(GetWindow(Dlg(), GW_HWNDNEXT), main);
    DestroyWindow(other);
}

TEST_F(TaskListDlgTest, TheStringsInBothLanguages)
{
    for (const LANGID language : { LANGID(0x0409), LANGID(0x0411) }) {
        // The string is picked by the thread's language when it is loaded, so the switch comes
        // before both loads.
        SetThreadUILanguage(language);
        CString tooMany;
        CString filter;
        ASSERT_TRUE(tooMany.LoadString(IDS_TASKLIST_TOO_MANY_FILES));
        ASSERT_TRUE(filter.LoadString(IDS_TASKLIST_GXF_FILTER));
        // The filter is the same in both languages. It consists of pairs of a label and a pattern
        // separated by bars, with a double bar as the end.
        EXPECT_EQ(filter, CString(u"GXF File (*.gxf)|*.gxf|All files|*.*||"));
        EXPECT_EQ(tooMany, CString(language == 0x0409 ? u"Too many files are selected." : u"選択されたファイルが多すぎます。"));
    }
}
