// The notification icon, headless: the icon's adds against each answer of
// the area, the main dialog's icon made again when the shell restarts, its
// clicks, its menu's texts, states and commands, and the blinking.
#include "serverlink/app/TaskTrayIcon.h"

#include "serverlink/app/ServerlinkDlg.h"
#include "serverlink/app/common/tests/TestServerlinkApp.h"
#include "serverlink/app/tests/TrayTestSupport.h"
#include "serverlink/engine/TaskMan.h"

#include "makerlibs/vekgui/VekGuiDialog.h"
#include "serverlink/app/CServerlinkApp.h"
#include "platform/base/WinError.h"
#include "platform/gdi/Icons.h"
#include "platform/kernel/SystemTime.h"
#include "platform/shell/ShellNotifyIcon.h"
#include "platform/testing/TempDir.h"
#include "platform/ui/Menu.h"
#include "platform/ui/RegisteredMessages.h"
#include "platform/ui/ResourceHandle.h"
#include "platform/ui/Timers.h"
#include "platform/ui/Windows.h"
#include "platform/ui/tests/UserInput.h"
#include "platform/ui/tests/WindowTestSupport.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Notes the waits instead of waiting.
class CQuickTrayIcon : public CTaskTrayIcon {
public:
    // One entry per wait in milliseconds, in call order, so a test can check both how often Add
    // paused and for how long.
    std::vector<DWORD> waits;

protected:
    // Overriding the pause keeps the retry cases quick: seven time-outs would otherwise cost seven
    // real seconds.
    void WaitBeforeCheck(DWORD milliseconds) override { waits.push_back(milliseconds); }
};

// Reduces each recorded call to its message and flags, so a whole sequence of adds and checks can
// be compared with one expected list, order included.
std::vector<std::pair<DWORD, UINT>> Actions(const std::vector<CNotifyIconCall>& calls)
{
    std::vector<std::pair<DWORD, UINT>> out;
    for (const CNotifyIconCall& call : calls)
        out.emplace_back(call.message, call.data.uFlags);
    return out;
}

// Drives a bare CTaskTrayIcon against the headless area, with a plain popup window as owner
// instead of the main dialog.
class TrayIconTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The area's state is static and outlives a test, so it is cleared here and again in
        // TearDown; a leftover icon or queued answer would change the next test's counts.
        CHeadlessNotifyArea::Reset();
        m_owner = m_class.Create(u"", WS_POPUP);
        ASSERT_NE(m_owner, nullptr);
    }
    void TearDown() override
    {
        DestroyWindow(m_owner);
        CHeadlessNotifyArea::Reset();
    }
    // Fills the fields that Add reads and leaves the icon not yet added. The owner window must
    // already exist, which SetUp sees to.
    void Prepare(CTaskTrayIcon& icon, const std::u16string& tip = u"Serverlink")
    {
        icon.m_hIcon = LoadIconW(nullptr, IDI_APPLICATION);
        icon.m_strTip = CString(tip.c_str());
        // Registering the same text again gives the same message number, so this matches the
        // number any other code gets for that text.
        icon.m_nCallbackMessage = RegisterWindowMessageW(u"WNDNOTIFY_SERVERLINK_FROM_TASKTRAY");
        icon.m_hWnd = m_owner;
    }
    CRecordingClass m_class;
    HWND m_owner { nullptr };
};

} // namespace

TEST_F(TrayIconTest, AddFollowsEachAnswerOfTheArea)
{
    // The flags are sums: 7 is NIF_MESSAGE 1 + NIF_ICON 2 + NIF_TIP 4, and 6 leaves out the
    // message. An add therefore sets the callback, while the check after a time-out touches icon
    // and tip only.
    constexpr std::pair<DWORD, UINT> add { NIM_ADD, 7 };
    constexpr std::pair<DWORD, UINT> check { NIM_MODIFY, 6 };
    struct Case {
        const char* what;
        // One pair per expected NIM_ADD, used up in order. The second value tells whether the area
        // kept the icon although it reported an error, which is what the following NIM_MODIFY
        // finds out.
        std::vector<std::pair<DWORD, bool>> answers; // error, icon taken
        bool added;
        std::vector<std::pair<DWORD, UINT>> calls;
    };
    // Only a time-out leads to a check and another try. With two time-outs that took nothing, the
    // calls are add, check, add, check, add, and the third add succeeds. Another error stops after
    // one add. After seven time-outs there are seven adds and seven checks, and Add gives up with
    // false.
    const std::vector<Case> cases {
        { "accepted at once", { { 0, false } }, true, { add } },
        { "a time-out with the icon taken", { { ERROR_TIMEOUT, true } }, true, { add, check } },
        { "two time-outs, then accepted", { { ERROR_TIMEOUT, false }, { ERROR_TIMEOUT, false }, { 0, false } }, true,
            { add, check, add, check, add } },
        { "refused outright", { { ERROR_ACCESS_DENIED, false } }, false, { add } },
        { "seven time-outs", std::vector<std::pair<DWORD, bool>>(7, { ERROR_TIMEOUT, false }), false,
            { add, check, add, check, add, check, add, check, add, check, add, check, add, check } },
    };
    for (const Case& c : cases) {
        CHeadlessNotifyArea::Reset();
        for (const auto& [error, taken] : c.answers)
            CHeadlessNotifyArea::QueueAddAnswer(error, taken);
        // A fresh icon for each case, because m_bAdded from the case before would make Add return
        // without asking the area.
        CQuickTrayIcon icon;
        Prepare(icon);
        EXPECT_EQ(icon.Add(), c.added) << c.what;
        EXPECT_EQ(icon.m_bAdded, c.added) << c.what;
        EXPECT_EQ(Actions(CHeadlessNotifyArea::TakeCalls()), c.calls) << c.what;
        // Each check comes after one pause, so the number of checks gives the number of 1000 ms
        // waits: none for an outright refusal, two for two time-outs, seven for seven.
        const size_t checks = static_cast<size_t>(std::count(c.calls.begin(), c.calls.end(), check));
        EXPECT_EQ(icon.waits, std::vector<DWORD>(checks, 1000)) << c.what;
        EXPECT_EQ(CHeadlessNotifyArea::Icons().size(), c.added ? 1u : 0u) << c.what;
        // Once added, a further Add asks nothing.
        if (c.added) {
            EXPECT_TRUE(icon.Add());
            EXPECT_TRUE(CHeadlessNotifyArea::TakeCalls().empty());
        }
        // Called after failed adds too, so Remove must also cope with an icon that was never
        // added.
        icon.Remove();
        EXPECT_TRUE(CHeadlessNotifyArea::Icons().empty()) << c.what;
    }
}

TEST_F(TrayIconTest, ATimedOutAddThatTookTheIconCountsAsAddedAfterASecond)
{
    CHeadlessNotifyArea::QueueAddAnswer(ERROR_TIMEOUT, true);
    // The plain class, not the quick one: this test measures the real wait that the other cases
    // only record.
    CTaskTrayIcon icon;
    Prepare(icon);
    const DWORD start = timeGetTime();
    EXPECT_TRUE(icon.Add());
    // Unsigned subtraction gives the right elapsed time even if the millisecond counter wraps
    // between the two readings.
    EXPECT_GE(timeGetTime() - start, 1000u);
}

TEST_F(TrayIconTest, TheRecordCarriesTheFieldsTheTipCutAndVersionThree)
{
    CTaskTrayIcon icon;
    // 200 characters are more than szTip holds. It has room for 128 units including the closing
    // zero, so 127 must remain.
    Prepare(icon, std::u16string(200, u'x'));
    ASSERT_TRUE(icon.Add());
    const std::vector<CNotifyIconCall> calls = CHeadlessNotifyArea::TakeCalls();
    ASSERT_EQ(calls.size(), 1u);
    const NOTIFYICONDATAW& data = calls[0].data;
    EXPECT_EQ(data.cbSize, sizeof(NOTIFYICONDATAW));
    EXPECT_EQ(data.hWnd, m_owner);
    EXPECT_EQ(data.uID, CTaskTrayIcon::CurrentId());
    EXPECT_EQ(data.uFlags, NIF_MESSAGE | NIF_ICON | NIF_TIP);
    EXPECT_EQ(data.uCallbackMessage, icon.m_nCallbackMessage);
    EXPECT_EQ(data.hIcon, icon.m_hIcon);
    EXPECT_EQ(std::u16string(data.szTip), std::u16string(127, u'x'));
    // The version travels in the add's own record; the single call counted above shows that no
    // separate call sets it.
    EXPECT_EQ(data.uVersion, 3u);
    EXPECT_EQ(data.dwState, 0u);
    EXPECT_EQ(data.szInfo[0], u'\0');
    EXPECT_EQ(data.dwInfoFlags, 0u);

    // A modify carries the icon and the tip only.
    const HICON other = LoadIconW(nullptr, IDI_WARNING);
    // Changing the field alone leaves the area's picture as it was; Modify has to send it.
    icon.m_hIcon = other;
    icon.Modify();
    const std::vector<CNotifyIconCall> modify = CHeadlessNotifyArea::TakeCalls();
    ASSERT_EQ(modify.size(), 1u);
    EXPECT_EQ(modify[0].message, NIM_MODIFY);
    // Without NIF_MESSAGE the callback given at the add stays in force.
    EXPECT_EQ(modify[0].data.uFlags, NIF_ICON | NIF_TIP);
    ASSERT_EQ(CHeadlessNotifyArea::Icons().size(), 1u);
    EXPECT_EQ(CHeadlessNotifyArea::Icons()[0].icon, other);
}

TEST_F(TrayIconTest, TheDestructorRemovesAnIconStillAdded)
{
    {
        CTaskTrayIcon icon;
        Prepare(icon);
        ASSERT_TRUE(icon.Add());
        ASSERT_EQ(CHeadlessNotifyArea::Icons().size(), 1u);
    }
    EXPECT_TRUE(CHeadlessNotifyArea::Icons().empty());
}

namespace {

// Builds a local task in the waiting state, which the queue can take and run. The id is the
// caller's choice, and the menu test later removes its task by that id.
boost::shared_ptr<TASKITEM> WaitingTask(DWORD id)
{
    auto task = boost::make_shared<TASKITEM>();
    task->id = id;
    task->name = u"clip.gxf";
    task->kind = kTaskLocal;
    task->state = kTaskWaiting;
    task->sourcePath = u"/media/in/clip.gxf";
    task->outputPath = u"/media/out/clip.mxf";
    return task;
}

// The settings dialog the menu opens: closed by the first tick that finds it.
HWND g_settingsSeen = nullptr;
// A timer callback gets no pointer of the caller's, so the main dialog's handle has to reach
// CloseSettings through a global.
HWND g_mainDialog = nullptr;
// Ticks inside the settings dialog's modal loop. While no window or only the main dialog is active
// it does nothing and waits for the next tick. The cancel is posted, not sent, so the callback
// returns before the dialog handles it.
void CloseSettings(HWND, UINT, UINT_PTR, DWORD)
{
    const HWND active = GetActiveWindow();
    if (active == nullptr || active == g_mainDialog)
        return;
    g_settingsSeen = active;
    PostMessageW(active, WM_COMMAND, IDCANCEL, 0);
}

// Runs the real main dialog, task list and task manager on the headless area. The dialog is
// created modeless and hidden, so a test drives it by clicks and pumping.
class TrayDlgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes first because it points the registry and home at the test's folder and registers
        // the resources that the dialogs and icons below are loaded from.
        ASSERT_TRUE(UseTestFolderForServerlink(m_dir, m_settings));
        CHeadlessNotifyArea::Reset();
        CHeadlessPopupMenus::Take();
        ASSERT_TRUE(m_taskList.Create(IDD_SERVERLINK_TASKLIST));
        m_dialog = std::make_unique<CServerlinkDlg>(m_app, m_settings, nullptr);
        // The task list and the manager are handed over before Create, so the dialog has both from
        // its first message on.
        m_dialog->SetTaskListDialog(&m_taskList);
        m_dialog->SetTaskManager(&m_tasks);
        ASSERT_TRUE(m_dialog->Create(IDD_SERVERLINK_MAIN));
        g_mainDialog = Dlg();
        user::Pump();
        m_trayMessage = RegisterWindowMessageW(u"WNDNOTIFY_SERVERLINK_FROM_TASKTRAY");
        m_icon157 = LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDI_SERVERLINK_TRAY));
        m_icon158 = LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDI_SERVERLINK_TRAY_ALT));
    }
    void TearDown() override
    {
        // The worker is stopped before the windows go, so no queue is still running while the
        // dialog is taken down.
        m_tasks.StopWorker();
        // A test may have destroyed the window itself, as the restart test does, so the handle is
        // checked first.
        if (m_dialog->GetSafeHwnd() != nullptr)
            m_dialog->DestroyWindow();
        m_dialog.reset();
        m_taskList.DestroyWindow();
        user::Pump();
        CHeadlessNotifyArea::Reset();
        LeaveTestFolder();
    }
    HWND Dlg() const { return m_dialog->GetSafeHwnd(); }
    std::vector<CNotifyIconRecord> Icons() const { return CHeadlessNotifyArea::Icons(); }
    // The user clicks the icon; what the click does is done when this returns.
    void Click(UINT mouseMessage)
    {
        // A failed ASSERT leaves only this helper, not the test that called it; Menu therefore
        // still has to cope with a click that showed nothing.
        ASSERT_EQ(Icons().size(), 1u);
        ASSERT_TRUE(CHeadlessNotifyArea::Click(Dlg(), Icons()[0].id, mouseMessage));
        user::Pump();
    }
    // The tray menu as the right click showed it, with `command` chosen.
    CPopupMenuRecord Menu(UINT command = 0)
    {
        // The answer is queued before the click, because the menu opens and ends while Click
        // pumps. Command 0 stands for dismissing the menu, which lets a test read its items
        // without running one.
        if (command != 0)
            CHeadlessPopupMenus::QueueChoice(command);
        else
            CHeadlessPopupMenus::QueueDismissal();
        Click(WM_RBUTTONUP);
        const std::vector<CPopupMenuRecord> menus = CHeadlessPopupMenus::Take();
        EXPECT_EQ(menus.size(), 1u);
        // The EXPECT above does not stop the function, so an empty list must not be indexed.
        return menus.empty() ? CPopupMenuRecord {} : menus[0];
    }

    CTempDir m_dir;
    CTestServerlinkApp m_app;
    CSharedSettings m_settings;
    CTaskMan m_tasks;
    CVekGuiDialog m_taskList { IDD_SERVERLINK_TASKLIST, nullptr, 5 };
    // Declared after the settings, manager and task list it was given, so it is destroyed before
    // them even if TearDown did not reset it.
    std::unique_ptr<CServerlinkDlg> m_dialog;
    UINT m_trayMessage { 0 };
    HICON m_icon157 { nullptr };
    HICON m_icon158 { nullptr };
};

} // namespace

TEST_F(TrayDlgTest, TheDialogAddsItsIconAndTheShellsRestartLeavesOne)
{
    std::vector<CNotifyIconRecord> icons = Icons();
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0].window, Dlg());
    EXPECT_EQ(icons[0].id, CTaskTrayIcon::CurrentId());
    EXPECT_EQ(icons[0].callbackMessage, m_trayMessage);
    // Without this, a picture that failed to load would let the next comparison pass as null
    // against null.
    EXPECT_NE(m_icon157, nullptr);
    EXPECT_EQ(icons[0].icon, m_icon157);
    EXPECT_EQ(icons[0].tip, u"Serverlink");
    EXPECT_TRUE(m_dialog->GetTrayIcon().m_bAdded);

    // The shell restarted: the icon comes back once.
    CHeadlessNotifyArea::Restart();
    user::Pump();
    EXPECT_EQ(Icons().size(), 1u);
    // "TaskbarCreated" while the icon is still held removes it first.
    CHeadlessNotifyArea::TakeCalls();
    // Sent, not posted, so the handler has finished on return. The delete has to come first: Add
    // does nothing while m_bAdded is set, so the icon would not be made again.
    SendMessageW(Dlg(), RegisterWindowMessageW(u"TaskbarCreated"), 0, 0);
    EXPECT_EQ(Icons().size(), 1u);
    const std::vector<CNotifyIconCall> calls = CHeadlessNotifyArea::TakeCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].message, NIM_DELETE);
    EXPECT_EQ(calls[1].message, NIM_ADD);

    // A restart whose add is refused leaves the program without an icon.
    CHeadlessNotifyArea::QueueAddAnswer(ERROR_ACCESS_DENIED, false);
    CHeadlessNotifyArea::Restart();
    user::Pump();
    EXPECT_TRUE(Icons().empty());
    EXPECT_FALSE(m_dialog->GetTrayIcon().m_bAdded);
    // The dialog's end removes its icon.
    CHeadlessNotifyArea::Restart();
    user::Pump();
    ASSERT_EQ(Icons().size(), 1u);
    m_dialog->DestroyWindow();
    EXPECT_TRUE(Icons().empty());
}

TEST_F(TrayDlgTest, ALeftClickShowsTheWindowAndNothingActsWhileItIsDisabled)
{
    ASSERT_FALSE(IsWindowVisible(Dlg()));
    // A modal dialog of the program is open: nothing.
    EnableWindow(Dlg(), FALSE);
    Click(WM_LBUTTONUP);
    Click(WM_RBUTTONUP);
    EXPECT_TRUE(CHeadlessPopupMenus::Take().empty());
    EXPECT_FALSE(IsWindowVisible(Dlg()));
    EnableWindow(Dlg(), TRUE);

    // Other mouse messages do nothing.
    for (const UINT other : { WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_LBUTTONDBLCLK })
        Click(other);
    EXPECT_FALSE(IsWindowVisible(Dlg()));
    EXPECT_TRUE(CHeadlessPopupMenus::Take().empty());

    Click(WM_LBUTTONUP);
    EXPECT_TRUE(IsWindowVisible(Dlg()));
    EXPECT_EQ(GetForegroundWindow(), Dlg());
    CHeadlessPopupMenus::Take();
}

TEST_F(TrayDlgTest, TheMenuTextsAndGreyStateFollowTheWindowsAndTheQueue)
{
    // The four flags set up the state before the menu opens; the texts and runGrayed are what it
    // must then show. Run is grey only with nothing waiting and no worker running.
    struct Case {
        const char* what;
        bool visible;
        bool taskList;
        bool waiting;
        bool worker;
        std::u16string open, list, run;
        bool runGrayed;
    };
    const Case cases[] {
        { "hidden, idle and empty", false, false, false, false, u"&Open Serverlink", u"Show the &task list", u"&Run",
            true },
        { "shown with the task list, a task waits", true, true, true, false, u"&Close Serverlink",
            u"Hide the &task list", u"&Run", false },
        { "hidden, the queue runs", false, false, false, true, u"&Open Serverlink", u"Show the &task list",
            u"&Abort", false },
    };
    for (const Case& c : cases) {
        // The worker stops before its task is removed. Nothing is checked here, since the first
        // case has no task to remove.
        m_tasks.StopWorker();
        m_tasks.RemoveTask(1);
        // The running case needs a task too: in the third case waiting is false but worker is
        // true, so task 1 is added and then started.
        if (c.waiting || c.worker) {
            ASSERT_EQ(m_tasks.AddTask(WaitingTask(1)), S_OK);
        }
        if (c.worker) {
            ASSERT_EQ(m_tasks.StartWorker(), S_OK);
        }
        // Both windows are set in each case, because the case before may have left them shown.
        ShowWindow(Dlg(), c.visible ? SW_SHOW : SW_HIDE);
        ShowWindow(m_taskList.GetSafeHwnd(), c.taskList ? SW_SHOW : SW_HIDE);
        const CPopupMenuRecord menu = Menu();
        EXPECT_EQ(menu.owner, Dlg()) << c.what;
        // With TPM_RETURNCMD and TPM_NONOTIFY the choice comes back as the call's result and the
        // owner gets no command message, so the dialog has to act on the result itself.
        EXPECT_EQ(menu.flags, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON) << c.what;
        ASSERT_EQ(menu.items.size(), 7u) << c.what;
        // The zeros at 2 and 4 are entries without a command, which is why the text and state
        // checks below skip them.
        const std::vector<UINT> ids { 32781, 32789, 0, 32777, 0, 32780, 32778 };
        for (size_t i = 0; i < ids.size(); ++i)
            EXPECT_EQ(menu.items[i].id, ids[i]) << c.what << " item " << i;
        EXPECT_EQ(std::u16string(menu.items[0].text.GetString()), c.open) << c.what;
        EXPECT_EQ(std::u16string(menu.items[1].text.GetString()), c.list) << c.what;
        EXPECT_EQ(std::u16string(menu.items[3].text.GetString()), c.run) << c.what;
        EXPECT_EQ(!menu.items[3].IsEnabled(), c.runGrayed) << c.what;
        EXPECT_TRUE(menu.items[0].IsEnabled() && menu.items[1].IsEnabled() && menu.items[5].IsEnabled()
            && menu.items[6].IsEnabled())
            << c.what;
        EXPECT_EQ(std::u16string(menu.items[6].text.GetString()), u"E&xit Serverlink") << c.what;
    }
}

TEST_F(TrayDlgTest, EachMenuCommandActs)
{
    // Open, then Close.
    Menu(ID_SERVERLINK_TRAY_OPEN);
    EXPECT_TRUE(IsWindowVisible(Dlg()));
    // The list is opened by hand first; otherwise its being hidden after Close would prove
    // nothing.
    ShowWindow(m_taskList.GetSafeHwnd(), SW_SHOW);
    Menu(ID_SERVERLINK_TRAY_OPEN);
    EXPECT_FALSE(IsWindowVisible(Dlg()));
    EXPECT_FALSE(IsWindowVisible(m_taskList.GetSafeHwnd())) << "hidden with the main window";

    // The task list, shown and hidden.
    Menu(ID_SERVERLINK_TRAY_TASKLIST);
    EXPECT_TRUE(IsWindowVisible(m_taskList.GetSafeHwnd()));
    Menu(ID_SERVERLINK_TRAY_TASKLIST);
    EXPECT_FALSE(IsWindowVisible(m_taskList.GetSafeHwnd()));

    // Run starts the worker, Abort stops it.
    ASSERT_EQ(m_tasks.AddTask(WaitingTask(1)), S_OK);
    Menu(ID_SERVERLINK_TRAY_RUN);
    EXPECT_NE(m_tasks.m_pWorker, nullptr);
    // The same command id serves both ways: with a worker present it aborts, and the pointer is
    // null again once the menu call returns.
    Menu(ID_SERVERLINK_TRAY_RUN);
    EXPECT_EQ(m_tasks.m_pWorker, nullptr);

    // Settings runs the settings dialog with the main window disabled.
    g_settingsSeen = nullptr;
    // Started before the menu command, which does not return until the settings dialog closes. A
    // timer without a window gets its id from the system, so the returned value is the one to
    // kill.
    const UINT_PTR timer = SetTimer(nullptr, 0, 20, &CloseSettings);
    Menu(ID_SERVERLINK_TRAY_SETTINGS);
    KillTimer(nullptr, timer);
    EXPECT_NE(g_settingsSeen, nullptr);
    // The main window must be usable again afterwards, since a disabled one ignores clicks on the
    // icon.
    EXPECT_TRUE(IsWindowEnabled(Dlg()));

    // Exit ends the run.
    EXPECT_FALSE(m_dialog->IsExiting());
    Menu(ID_SERVERLINK_EXIT);
    EXPECT_TRUE(m_dialog->IsExiting());
}

TEST_F(TrayDlgTest, TheIconBlinksOnTimerSevenWhileTheQueueRunsAndIsTheFirstAgainAfter)
{
    // Gives null when there is no icon, which matches neither picture, so a lost icon fails the
    // waits instead of crashing.
    const auto icon = [this] { return Icons().empty() ? nullptr : Icons()[0].icon; };
    // With no manager attached, the end of the queue comes when the test calls OnTaskQueueDone,
    // not when a worker finishes.
    m_dialog->SetTaskManager(nullptr);
    m_dialog->RunTasks();
    // The timer's ticks switch between the two, more than once.
    for (int round = 0; round < 2; ++round) {
        const bool alternate = user::PumpUntil([&] { return icon() == m_icon158; }, 10000);
        EXPECT_TRUE(alternate) << round;
        const bool first = user::PumpUntil([&] { return icon() == m_icon157; }, 10000);
        EXPECT_TRUE(first) << round;
    }
    // Stops on the second picture on purpose: ending on the first would let the check below pass
    // even if nothing were put back.
    EXPECT_TRUE(user::PumpUntil([&] { return icon() == m_icon158; }, 10000));
    m_dialog->OnTaskQueueDone();
    // Read without pumping, so the first picture must be back by the time OnTaskQueueDone returns,
    // not at a later tick.
    EXPECT_EQ(icon(), m_icon157);
    EXPECT_EQ(m_dialog->GetTrayPhase(), 0);
    EXPECT_EQ(Icons().size(), 1u);
}
