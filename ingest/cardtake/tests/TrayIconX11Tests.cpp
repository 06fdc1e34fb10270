// The notification icon on a real system tray: trayer on an Xvfb display of
// the test's own. The icon docks and a click on it reaches OnNotify; with
// no tray the add is recorded as failed.
#include "ingest/cardtake/TrayIcon.h"

// Before X11's headers, whose macros its names would meet.
#include <gtest/gtest.h>

#include "ingest/cardtake/tests/TrayTestSupport.h"
#include "platform/testing/SystemTray.h"
#include "platform/testing/XvfbServer.h"
#include "platform/ui/CWnd.h"
#include "platform/ui/DisplayBackend.h"
#include "platform/ui/ResourceHandle.h"
#include "platform/ui/Windows.h"
#include "platform/ui/tests/UserInput.h"

#include <memory>
#include <span>
#include <string>
#include <vector>

namespace {

// Lives as long as the process: the display back end stays connected to it.
CXvfbServer* g_server = nullptr;

// The icon with a note of every callback it is handed.
class CNotedTrayIcon : public CTrayIcon {
public:
    LRESULT OnNotify(UINT id, UINT mouseMessage) override
    {
        notes.emplace_back(id, mouseMessage);
        return 1;
    }
    std::vector<std::pair<UINT, UINT>> notes;
};
CNotedTrayIcon* g_tray = nullptr;

LRESULT OwnerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_TRAY_NOTIFY && g_tray != nullptr)
        return g_tray->OnNotify(static_cast<UINT>(wParam), static_cast<UINT>(lParam));
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

class CardtakeTrayX11Test : public ::testing::Test {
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
        m_watch = std::make_unique<CTrayWatch>(g_server->Name());
        ASSERT_TRUE(m_watch->Connected());
        m_owner.Attach(MakeTrayOwner(OwnerProc));
        ASSERT_NE(m_owner.GetSafeHwnd(), nullptr);
        m_icon = LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDI_TRAY));
        g_tray = &m_tray;
    }
    void TearDown() override
    {
        g_tray = nullptr;
        DestroyWindow(m_owner.Detach());
        user::Pump();
        m_trayer.reset();
    }

    std::unique_ptr<CTrayWatch> m_watch;
    std::unique_ptr<CTrayer> m_trayer;
    CWnd m_owner;
    HICON m_icon { nullptr };
    CNotedTrayIcon m_tray;
};

} // namespace

TEST_F(CardtakeTrayX11Test, TheIconDocksAndAClickOnItReachesOnNotify)
{
    m_trayer = std::make_unique<CTrayer>(g_server->Name());
    ASSERT_TRUE(user::PumpUntil([&] { return m_watch->Owner() != None; }, 30000)) << "trayer took no tray";
    ASSERT_TRUE(m_tray.Create(&m_owner, u"Cardtake", m_icon));
    ASSERT_TRUE(user::PumpUntil([&] { return m_watch->Docked().size() == 1; }, 30000));
    CXTestClient hands(g_server->Name());
    ASSERT_TRUE(hands.Connected());
    const auto clicked = [&] {
        for (const auto& [id, mouse] : m_tray.notes)
            if (id == 149 && mouse == WM_LBUTTONUP)
                return true;
        return false;
    };
    // The tray may still be placing the icon it just docked: a click that
    // lands beside it is made again where the icon is now.
    const DWORD start = GetTickCount();
    while (!clicked() && GetTickCount() - start < 60000) {
        const std::vector<CTrayWatch::CPlace> docked = m_watch->Docked();
        ASSERT_EQ(docked.size(), 1u);
        hands.Click((docked[0].left + docked[0].right) / 2, (docked[0].top + docked[0].bottom) / 2);
        user::PumpUntil(clicked, 2000);
    }
    EXPECT_TRUE(clicked());
}

TEST_F(CardtakeTrayX11Test, WithoutATrayTheAddIsRecordedAsFailed)
{
    // A tray an earlier test started is gone once the server has seen it go.
    ASSERT_TRUE(user::PumpUntil([&] { return m_watch->Owner() == None; }, 30000));
    CHeadlessNotifyArea::TakeCalls();
    EXPECT_FALSE(m_tray.Create(&m_owner, u"Cardtake", m_icon));
    EXPECT_TRUE(m_tray.AddFailed());
    EXPECT_FALSE(m_tray.IsAdded());
    const std::vector<CNotifyIconCall> calls = CHeadlessNotifyArea::TakeCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].message, NIM_ADD);
    EXPECT_FALSE(calls[0].result);
    EXPECT_TRUE(CHeadlessNotifyArea::Icons().empty());
}
