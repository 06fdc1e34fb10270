// Cardtake's main dialog headless, in the test's process: Close with and
// without a notification icon, Exit from the system menu, the editor's
// pause command, and the settings written at the end and read at the start.
#include "ingest/cardtake/CardtakeApp.h"
#include "ingest/cardtake/CardtakeDlg.h"

#include "platform/kernel/Modules.h"
#include "platform/kernel/Waits.h"
#include "platform/shell/ShellNotifyIcon.h"
#include "platform/ui/AppProfile.h"
#include "platform/ui/Menu.h"
#include "platform/ui/RegisteredMessages.h"
#include "platform/ui/Timers.h"
#include "platform/ui/WindowPlacement.h"
#include "platform/ui/WindowProperties.h"
#include "platform/ui/Windows.h"
#include "platform/ui/tests/UserInput.h"
#include "skinlib/tests/RegistryFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <span>
#include <string>

std::span<const CEmbeddedScript> CardtakeResourceScripts();

namespace {

// Runs the real dialog modally with its home, documents and card folders inside the fixture's
// temporary folder. Each test hands its steps to RunDialog, since DoModal does not return until
// the dialog ends.
class CardtakeDlgTest : public CRegistryFixture {
protected:
    void SetUp() override
    {
        CRegistryFixture::SetUp();
        setenv("HOME", m_dir.Narrow("").c_str(), 1);
        // The default work folder is derived from the documents folder, so the last test can
        // expect it at Documents/GF below the temporary folder.
        setenv("XDG_DOCUMENTS_DIR", m_dir.Narrow("Documents").c_str(), 1);
        std::filesystem::create_directories(m_dir.Path() / "Documents");
        std::filesystem::create_directories(m_dir.Path() / "card");
        // The name and key decide where profile values are stored, so they are set before the
        // first write below.
        CAppProfile::Current().SetAppName(u"Cardtake");
        CAppProfile::Current().SetRegistryKey(u"Orvane");
        std::string error;
        ASSERT_TRUE(RegisterProgramResources(CardtakeResourceScripts(), error)) << error;
        // A folder chosen before: the start opens no folder picker.
        CAppProfile& profile = CAppProfile::Current();
        profile.WriteProfileInt(u"FolderList", u"Count", 1);
        profile.WriteProfileString(u"FolderList", u"Folder0", m_dir.Wide("card").c_str());
        profile.WriteProfileString(u"FolderList", u"Select", m_dir.Wide("card").c_str());
        // The headless notification area is shared by the whole process; icons or queued answers
        // from another test would upset the checks.
        CHeadlessNotifyArea::Reset();
    }
    void TearDown() override
    {
        user::Pump();
        CHeadlessNotifyArea::Reset();
        unsetenv("XDG_DOCUMENTS_DIR");
        CRegistryFixture::TearDown();
    }
    // The dialog made as the program makes it, shown; then `act` once it is
    // up and not held by a modal window. The run's result.
    static INT_PTR RunDialog(CCardtakeDlg& dialog, std::function<void(CCardtakeDlg&)> act)
    {
        // The timer callback is a plain function pointer and can capture nothing, so what it needs
        // is kept in statics. Only one RunDialog can be active at a time.
        static CCardtakeDlg* running = nullptr;
        static std::function<void(CCardtakeDlg&)> step;
        static DWORD started = 0;
        running = &dialog;
        step = std::move(act);
        started = GetTickCount();
        // Thread timers are delivered by the modal loop inside DoModal, so the callback runs on
        // the dialog's own thread every 20 ms.
        const UINT_PTR timer = SetTimer(nullptr, 0, 20, [](HWND, UINT, UINT_PTR, DWORD) {
            const HWND window = running->GetSafeHwnd();
            if (window == nullptr)
                return;
            // A disabled window means that a modal box is holding the dialog, and the property
            // shows that it is up. Until both conditions hold, the step waits for a later tick.
            if (step && IsWindowEnabled(window) && GetPropW(window, kCardtakeDialogProperty) != nullptr) {
                // The step is moved out and cleared before it runs, because it may handle messages
                // itself and a nested timer tick must not start it again.
                auto now = std::move(step);
                step = nullptr;
                // The step has to end the dialog itself, usually by posting Exit; if it does not,
                // the time limit below ends the run.
                now(*running);
            } else if (GetTickCount() - started > 60000) {
                running->EndDialog(-1); // a step that never came
            }
        });
        const INT_PTR result = dialog.DoModal();
        KillTimer(nullptr, timer);
        running = nullptr;
        return result;
    }
    static bool SystemMenuHasExit(HWND window)
    {
        // GetMenuState returns all bits set for an item that does not exist. FALSE asks for the
        // window's current system menu instead of resetting it to the default.
        return GetMenuState(GetSystemMenu(window, FALSE), ID_TRAY_EXIT, MF_BYCOMMAND) != static_cast<UINT>(-1);
    }
};

TEST_F(CardtakeDlgTest, CloseHidesToTheIconAndExitEndsTheRun)
{
    // Both flags start at the opposite of the expected result, so a step that never ran fails the
    // test.
    bool hidden = false;
    bool exitInSystemMenu = true;
    INT_PTR result = 0;
    {
        // The inner scope destroys the dialog before the notification area is checked, since the
        // icon is removed with its object.
        CCardtakeDlg dialog;
        result = RunDialog(dialog, [&](CCardtakeDlg& d) {
            EXPECT_TRUE(d.TrayIcon().IsAdded());
            EXPECT_EQ(CHeadlessNotifyArea::Icons().size(), 1u);
            WCHAR title[32] {};
            GetWindowTextW(d.GetSafeHwnd(), title, 32);
            EXPECT_EQ(std::u16string(title), u"Cardtake");
            // Sent, not posted, so that Close has been carried out when the window's state is read
            // on the next line.
            d.SendMessage(WM_COMMAND, IDCANCEL, 0);
            hidden = !IsWindowVisible(d.GetSafeHwnd()) && !IsIconic(d.GetSafeHwnd());
            exitInSystemMenu = SystemMenuHasExit(d.GetSafeHwnd());
            // The tray menu's Exit, with nothing copying.
            d.PostMessage(WM_COMMAND, ID_TRAY_EXIT, 0);
        });
    }
    EXPECT_EQ(result, IDOK);
    EXPECT_TRUE(hidden);
    EXPECT_FALSE(exitInSystemMenu);
    EXPECT_TRUE(CHeadlessNotifyArea::Icons().empty()) << "the icon goes with the dialog";
}

TEST_F(CardtakeDlgTest, WithoutAnIconCloseMinimisesAndTheSystemMenuEndsTheRun)
{
    // Makes the next attempt to add an icon fail, so the dialog starts with AddFailed() true and
    // has no icon to hide to.
    CHeadlessNotifyArea::QueueAddAnswer(ERROR_FILE_NOT_FOUND, false);
    CCardtakeDlg dialog;
    bool minimised = false;
    bool exitInSystemMenu = false;
    const INT_PTR result = RunDialog(dialog, [&](CCardtakeDlg& d) {
        EXPECT_TRUE(d.TrayIcon().AddFailed());
        d.SendMessage(WM_COMMAND, IDCANCEL, 0);
        minimised = IsIconic(d.GetSafeHwnd()) != FALSE;
        exitInSystemMenu = SystemMenuHasExit(d.GetSafeHwnd());
        // Exit arrives as a system command here, the way a choice from the system menu does, and
        // not as WM_COMMAND.
        d.PostMessage(WM_SYSCOMMAND, ID_TRAY_EXIT, 0);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_TRUE(minimised);
    EXPECT_TRUE(exitInSystemMenu);
}

TEST_F(CardtakeDlgTest, ThePauseCommandActsOnlyWhilePauseDuringPlaybackIsOn)
{
    const UINT command = RegisterWindowMessageW(kEditorCommandMessage);
    // The worker runs while this event is signalled. A wait of 0 ms only looks at it, so a timeout
    // means paused.
    const auto paused = [](CCardtakeDlg& d) { return WaitForSingleObject(d.Worker().RunEvent(), 0) != WAIT_OBJECT_0; };
    {
        CCardtakeDlg dialog;
        RunDialog(dialog, [&](CCardtakeDlg& d) {
            EXPECT_TRUE(d.EnablePauseCommand());
            // A first parameter of 0 pauses the worker and 1 lets it run again.
            d.SendMessage(command, 0, 0);
            EXPECT_TRUE(paused(d));
            d.SendMessage(command, 1, 0);
            EXPECT_FALSE(paused(d));
            // Off through the tray menu's item: the editor's command does nothing.
            d.SendMessage(WM_COMMAND, ID_TRAY_PAUSE_DURING_PLAYBACK, 0);
            // The worker was running before this command, so finding it still running shows that
            // the pause was ignored.
            d.SendMessage(command, 0, 0);
            EXPECT_FALSE(paused(d));
            d.PostMessage(WM_COMMAND, ID_TRAY_EXIT, 0);
        });
    }
    // The choice is kept for the next start.
    EXPECT_EQ(CAppProfile::Current().GetProfileInt(kProfilesSection, u"EnablePauseCommand", 1), 0u);
    // A new dialog reads the stored choice, so it must start with the command off without the menu
    // item being used again.
    CCardtakeDlg again;
    RunDialog(again, [&](CCardtakeDlg& d) {
        EXPECT_FALSE(d.EnablePauseCommand());
        d.SendMessage(command, 0, 0);
        EXPECT_FALSE(paused(d));
        d.PostMessage(WM_COMMAND, ID_TRAY_EXIT, 0);
    });
}

TEST_F(CardtakeDlgTest, TheWindowAndTheWorkFolderAreWrittenAtTheEndAndReadAtTheStart)
{
    {
        // The settings are written as this dialog ends, so the profile is read only after the run
        // is over.
        CCardtakeDlg dialog;
        RunDialog(dialog, [&](CCardtakeDlg& d) {
            WCHAR folder[260] {};
            GetDlgItemTextW(d.GetSafeHwnd(), IDC_WORK_FOLDER, folder, 260);
            EXPECT_EQ(std::filesystem::path(std::u16string(folder)), m_dir.Path() / "Documents" / "GF");
            // Left 40 and width 900 give the right edge 940 that the profile must hold.
            MoveWindow(d.GetSafeHwnd(), 40, 30, 900, 600, TRUE);
            SetDlgItemTextW(d.GetSafeHwnd(), IDC_WORK_FOLDER, m_dir.Wide("work").c_str());
            d.PostMessage(WM_COMMAND, ID_TRAY_EXIT, 0);
        });
    }
    const CAppProfile& profile = CAppProfile::Current();
    // The default of -1 matches none of the expected numbers, so a value that was not written
    // cannot pass as one that was.
    EXPECT_EQ(profile.GetProfileInt(kProfilesSection, u"WndLeft", -1), 40u);
    EXPECT_EQ(profile.GetProfileInt(kProfilesSection, u"WndRight", -1), 940u);
    EXPECT_EQ(profile.GetProfileInt(kProfilesSection, u"WndMaximized", -1), 0u);
    EXPECT_EQ(profile.GetProfileString(kProfilesSection, u"WorkFolder", u""), m_dir.Wide("work"));
    EXPECT_EQ(profile.GetProfileInt(kProfilesSection, u"UseProjectFolder", -1), 0u);

    CCardtakeDlg again;
    RunDialog(again, [&](CCardtakeDlg& d) {
        RECT rect {};
        GetWindowRect(d.GetSafeHwnd(), &rect);
        EXPECT_EQ(rect.left, 40);
        // Left and width together show that the position was restored and that fitting to the work
        // area left the rectangle unchanged horizontally.
        EXPECT_EQ(rect.right - rect.left, 900);
        WCHAR folder[260] {};
        GetDlgItemTextW(d.GetSafeHwnd(), IDC_WORK_FOLDER, folder, 260);
        EXPECT_EQ(std::u16string(folder), m_dir.Wide("work"));
        // No editor: the project-folder box cannot be checked.
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d.GetSafeHwnd(), IDC_USE_PROJECT_FOLDER)));
        // Without this the dialog would stay open until the time limit in RunDialog.
        d.PostMessage(WM_COMMAND, ID_TRAY_EXIT, 0);
    });
}

} // namespace
