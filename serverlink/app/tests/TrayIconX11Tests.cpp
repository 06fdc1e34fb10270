// The notification icon on a real system tray: trayer on an Xvfb display of
// the test's own. The icon docks once and shows its picture, a click shows
// the hidden main window, a right click opens the skinned menu whose Exit
// ends the dialog's run; a tray started again brings the icon back once, and
// without a tray the program runs without one.
#include "serverlink/app/ServerlinkDlg.h"

#include <gtest/gtest.h>

#include "serverlink/app/CServerlinkApp.h"
#include "serverlink/app/common/tests/TestServerlinkApp.h"
#include "serverlink/app/tests/TrayTestSupport.h"
#include "serverlink/engine/TaskMan.h"

#include "makerlibs/vekgui/VekGuiDialog.h"
#include "platform/gdi/Icons.h"
#include "platform/shell/ShellNotifyIcon.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/XvfbServer.h"
#include "platform/ui/DisplayBackend.h"
#include "platform/ui/DisplayBackendX11.h"
#include "platform/ui/Menu.h"
#include "platform/ui/ResourceHandle.h"
#include "platform/ui/Timers.h"
#include "platform/ui/Windows.h"
#include "platform/ui/tests/UserInput.h"
// Last: Xlib's macros must not meet the window layer's names.
#include "platform/testing/SystemTray.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

CXvfbServer* g_server = nullptr;

// Steps run one per tick of a thread timer, inside whatever modal loop runs
// (the dialog's, the menu's): each waits for its condition, then acts.
struct CStep {
    std::function<bool()> ready;
    std::function<void()> act;
};
std::vector<CStep> g_steps;
size_t g_nextStep = 0;
// The run a step never came for is ended after two minutes.
CServerlinkDlg* g_modal = nullptr;
DWORD g_modalStart = 0;
void RunStep(HWND, UINT, UINT_PTR, DWORD)
{
    if (g_nextStep < g_steps.size() && g_steps[g_nextStep].ready()) {
        const size_t step = g_nextStep++;
        g_steps[step].act();
    }
}

class TrayX11Test : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        g_server = new CXvfbServer(640, 480);
        ASSERT_TRUE(g_server->Started()) << g_server->Failure();
        setenv("DISPLAY", g_server->Name().c_str(), 1);
        setenv("SUITE_DISPLAY", "x11", 1);
    }
    void SetUp() override
    {
        ASSERT_NE(DisplayBackend(), nullptr);
        ASSERT_TRUE(UseTestFolderForServerlink(m_dir, m_settings));
        m_watch = std::make_unique<CTrayWatch>(g_server->Name());
        ASSERT_TRUE(m_watch->Connected());
        m_hands = std::make_unique<CXTestClient>(g_server->Name());
        ASSERT_TRUE(m_hands->Connected());
        ASSERT_TRUE(m_taskList.Create(IDD_SERVERLINK_TASKLIST));
        m_dialog = std::make_unique<CServerlinkDlg>(m_app, m_settings, nullptr);
        m_dialog->SetTaskListDialog(&m_taskList);
        m_dialog->SetTaskManager(&m_tasks);
    }
    void TearDown() override
    {
        if (m_dialog && m_dialog->GetSafeHwnd() != nullptr)
            m_dialog->DestroyWindow();
        m_dialog.reset();
        if (m_taskList.GetSafeHwnd() != nullptr)
            m_taskList.DestroyWindow();
        user::Pump();
        m_trayer.reset();
        LeaveTestFolder();
    }
    void StartTray()
    {
        m_trayer = std::make_unique<CTrayer>(g_server->Name());
        ASSERT_TRUE(user::PumpUntil([&] { return m_watch->Owner() != None; }, 30000)) << "trayer took no tray";
    }
    // The icon's picture (alpha at least half) found at the docked place:
    // how many of its opaque pixels the screen shows as they are.
    std::pair<int, int> PictureShown(const RECT& place)
    {
        const HICON icon = LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDI_SERVERLINK_TRAY));
        LONG width = 0, height = 0;
        std::vector<std::uint32_t> argb;
        if (!IconArgb(icon, width, height, argb))
            return { 0, 1 };
        const int cx = place.right - place.left;
        const int cy = place.bottom - place.top;
        const CScreenImage shot = m_hands->Capture(place.left, place.top, cx, cy);
        const int left = place.left + (cx - std::min<int>(width, cx)) / 2;
        const int top = place.top + (cy - std::min<int>(height, cy)) / 2;
        int opaque = 0, shown = 0;
        for (int y = 0; y < std::min<int>(height, cy); ++y) {
            for (int x = 0; x < std::min<int>(width, cx); ++x) {
                const std::uint32_t pixel = argb[static_cast<size_t>(y) * width + x];
                if ((pixel >> 24) < 0x80)
                    continue;
                ++opaque;
                shown += shot.At(left + x, top + y) == (pixel & 0xFFFFFF) ? 1 : 0;
            }
        }
        return { shown, opaque };
    }
    static POINT Centre(const RECT& r) { return POINT { (r.left + r.right) / 2, (r.top + r.bottom) / 2 }; }

    CTempDir m_dir;
    CTestServerlinkApp m_app;
    CSharedSettings m_settings;
    CTaskMan m_tasks;
    CVekGuiDialog m_taskList { IDD_SERVERLINK_TASKLIST, nullptr, 5 };
    std::unique_ptr<CServerlinkDlg> m_dialog;
    std::unique_ptr<CTrayWatch> m_watch;
    std::unique_ptr<CXTestClient> m_hands;
    std::unique_ptr<CTrayer> m_trayer;
};

} // namespace

TEST_F(TrayX11Test, TheIconDocksOnceShowsItsPictureAndItsClicksAndMenuWork)
{
    StartTray();
    RECT place {};
    bool pictureShown = false;
    bool visibleAfterClick = false;
    bool menuOpened = false;
    const DWORD start = GetTickCount();
    const auto late = [start] { return GetTickCount() - start > 60000; };
    g_nextStep = 0;
    g_steps = {
        // Docked once, with its picture.
        { [&] {
             const std::vector<RECT> docked = DockedAs<RECT>(*m_watch);
             if (docked.size() != 1)
                 return late();
             place = docked[0];
             const auto [shown, opaque] = PictureShown(place);
             pictureShown = opaque > 0 && shown * 10 >= opaque * 9;
             return pictureShown || late();
         },
            [&] {
                EXPECT_EQ(m_watch->Docked().size(), 1u);
                const POINT c = Centre(place);
                m_hands->Click(c.x, c.y);
            } },
        // The click showed the hidden window; hidden again, a right click.
        { [&] { return IsWindowVisible(m_dialog->GetSafeHwnd()) || late(); },
            [&] {
                visibleAfterClick = IsWindowVisible(m_dialog->GetSafeHwnd()) != FALSE;
                m_dialog->HideToTray();
                const POINT c = Centre(place);
                m_hands->MoveTo(c.x, c.y);
                m_hands->Button(3, true);
                m_hands->Button(3, false);
            } },
        // The menu is up: a click on its last item, Exit.
        { [&] { return !CHeadlessPopupMenus::OpenWindows().empty() || late(); },
            [&] {
                const std::vector<HWND> open = CHeadlessPopupMenus::OpenWindows();
                menuOpened = !open.empty();
                if (!menuOpened)
                    return;
                RECT menu {};
                GetWindowRect(open[0], &menu);
                m_hands->Click((menu.left + menu.right) / 2, menu.bottom - 8);
            } },
    };
    // What ends the loop when a step never comes.
    const UINT_PTR timer = SetTimer(nullptr, 0, 50, &RunStep);
    g_modal = m_dialog.get();
    g_modalStart = GetTickCount();
    const UINT_PTR guard = SetTimer(nullptr, 0, 1000, [](HWND, UINT, UINT_PTR, DWORD) {
        if (GetTickCount() - g_modalStart > 120000 && g_modal != nullptr && g_modal->GetSafeHwnd() != nullptr)
            g_modal->EndDialog(-1);
    });
    // The dialog runs as the program runs it; Exit ends the run with 0.
    const INT_PTR result = m_dialog->DoModal();
    KillTimer(nullptr, timer);
    KillTimer(nullptr, guard);
    g_modal = nullptr;
    EXPECT_TRUE(pictureShown) << "the icon's picture was not seen at its docked place";
    EXPECT_TRUE(visibleAfterClick);
    EXPECT_TRUE(menuOpened);
    EXPECT_EQ(g_nextStep, g_steps.size());
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(m_dialog->IsExiting());
    // The program's end takes the icon out of the tray.
    m_dialog.reset();
    EXPECT_TRUE(user::PumpUntil([&] { return m_watch->Docked().empty(); }, 30000));
    EXPECT_TRUE(CHeadlessNotifyArea::Icons().empty());
}

TEST_F(TrayX11Test, WithoutATrayThereIsNoIconAndEachNewTrayGetsItOnce)
{
    ASSERT_TRUE(m_dialog->Create(IDD_SERVERLINK_MAIN));
    user::Pump();
    EXPECT_FALSE(m_dialog->GetTrayIcon().m_bAdded);
    EXPECT_TRUE(m_watch->Docked().empty());

    for (int round = 0; round < 2; ++round) {
        StartTray();
        EXPECT_TRUE(user::PumpUntil(
            [&] { return m_dialog->GetTrayIcon().m_bAdded && m_watch->Docked().size() == 1; }, 30000))
            << round;
        user::Pump();
        EXPECT_EQ(m_watch->Docked().size(), 1u) << round;
        EXPECT_EQ(CHeadlessNotifyArea::Icons().size(), 1u) << round;
        m_trayer.reset();
        EXPECT_TRUE(user::PumpUntil([&] { return m_watch->Docked().empty(); }, 30000)) << round;
    }
}
