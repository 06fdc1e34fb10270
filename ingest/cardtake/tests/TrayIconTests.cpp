// The notification icon headless: the records the area receives, and the
// icon's clicks (the tray menu recorded, the default item's command).
#include "ingest/cardtake/TrayIcon.h"

#include "platform/gdi/Icons.h"
#include "ingest/cardtake/tests/TrayTestSupport.h"
#include "platform/ui/CWnd.h"
#include "platform/ui/Menu.h"
#include "platform/ui/ResourceHandle.h"
#include "platform/ui/Windows.h"
#include "platform/ui/tests/UserInput.h"

#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <string>
#include <vector>

namespace {

// What the owner window was sent and posted.
std::vector<std::pair<UINT, WPARAM>> g_owner;
// Records just the two messages the tests ask about, in order of arrival, and still passes them on
// to the default handling.
LRESULT OwnerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COMMAND || message == WM_USER)
        g_owner.emplace_back(message, wParam);
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

class CardtakeTrayIconTest : public ::testing::Test {
protected:
    // The notify area, the popup menu records and g_owner are shared by all tests in the process,
    // so each is emptied here. That comes after the window and icons are made, so nothing from the
    // setup is counted.
    void SetUp() override
    {
        m_owner.Attach(MakeTrayOwner(OwnerProc));
        ASSERT_NE(m_owner.GetSafeHwnd(), nullptr);
        m_icon = LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDI_TRAY));
        m_iconAlt = LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDI_TRAY_ALT));
        // Both icons must load, or the comparisons of hIcon further down would compare null with
        // null and prove nothing.
        ASSERT_NE(m_icon, nullptr);
        ASSERT_NE(m_iconAlt, nullptr);
        CHeadlessNotifyArea::Reset();
        CHeadlessPopupMenus::Take();
        g_owner.clear();
    }
    void TearDown() override
    {
        // Detach hands the window over, so that m_owner no longer refers to it when it is
        // destroyed. The pump then clears messages still waiting, which would otherwise run during
        // the next test.
        DestroyWindow(m_owner.Detach());
        CHeadlessNotifyArea::Reset();
        user::Pump();
    }

    CWnd m_owner;
    HICON m_icon { nullptr };
    HICON m_iconAlt { nullptr };
};

TEST_F(CardtakeTrayIconTest, TheIconIsAddedChangedAndDeletedThroughOneRecord)
{
    {
        // The tray lives in this block so that its destructor runs before the last checks, which
        // expect the delete.
        CTrayIcon tray;
        ASSERT_TRUE(tray.Create(&m_owner, u"Cardtake", m_icon));
        EXPECT_TRUE(tray.IsAdded());
        EXPECT_FALSE(tray.AddFailed());
        // TakeCalls hands over the calls made since it was last asked, so each step below counts
        // its own: one add, four changes, one delete.
        std::vector<CNotifyIconCall> calls = CHeadlessNotifyArea::TakeCalls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].message, NIM_ADD);
        EXPECT_TRUE(calls[0].result);
        EXPECT_EQ(calls[0].data.cbSize, NOTIFYICONDATAW_SIZE);
        EXPECT_EQ(calls[0].data.hWnd, m_owner.GetSafeHwnd());
        // The area knows an icon by its window and this id. The delete must carry the same id, and
        // OnNotify is later called with it.
        EXPECT_EQ(calls[0].data.uID, 149u);
        EXPECT_EQ(calls[0].data.uFlags, NIF_MESSAGE | NIF_ICON | NIF_TIP);
        EXPECT_EQ(calls[0].data.uCallbackMessage, WM_APP + 11);
        EXPECT_EQ(calls[0].data.hIcon, m_icon);
        EXPECT_EQ(std::u16string(calls[0].data.szTip), u"Cardtake");

        // The blinking swaps the pictures; a long tip is cut, none clears it.
        tray.SetIcon(m_iconAlt);
        tray.SetIcon(m_icon);
        const std::u16string longTip(200, u'x');
        // The tip field holds 128 characters with the terminator, so 127 of the 200 remain.
        tray.SetTip(longTip.c_str());
        tray.SetTip(nullptr);
        calls = CHeadlessNotifyArea::TakeCalls();
        // Two pictures and two tips make four changes. Each sets just its own flag, so a new
        // picture leaves the tip alone and the other way round.
        ASSERT_EQ(calls.size(), 4u);
        EXPECT_EQ(calls[0].message, NIM_MODIFY);
        EXPECT_EQ(calls[0].data.uFlags, NIF_ICON);
        EXPECT_EQ(calls[0].data.hIcon, m_iconAlt);
        EXPECT_EQ(calls[1].data.hIcon, m_icon);
        EXPECT_EQ(calls[2].data.uFlags, NIF_TIP);
        EXPECT_EQ(std::u16string(calls[2].data.szTip), std::u16string(127, u'x'));
        EXPECT_EQ(std::u16string(calls[3].data.szTip), u"");
        const std::vector<CNotifyIconRecord> icons = CHeadlessNotifyArea::Icons();
        // Still one icon after four changes, and it shows the picture set last.
        ASSERT_EQ(icons.size(), 1u);
        EXPECT_EQ(icons[0].icon, m_icon);
    }
    const std::vector<CNotifyIconCall> calls = CHeadlessNotifyArea::TakeCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].message, NIM_DELETE);
    EXPECT_EQ(calls[0].data.uID, 149u);
    EXPECT_TRUE(CHeadlessNotifyArea::Icons().empty());
}

TEST_F(CardtakeTrayIconTest, AFailedAddOrNoWindowLeavesTheAreaAlone)
{
    {
        CTrayIcon tray;
        // Neither a null owner nor a CWnd without a window may reach the area: the call list stays
        // empty, not even holding a failed add.
        EXPECT_FALSE(tray.Create(nullptr, u"Cardtake", m_icon));
        CWnd gone;
        EXPECT_FALSE(tray.Create(&gone, u"Cardtake", m_icon));
        EXPECT_TRUE(CHeadlessNotifyArea::TakeCalls().empty());
    }
    {
        // Answers the next add with a failure. It must be queued before Create, which makes that
        // add at once.
        CHeadlessNotifyArea::QueueAddAnswer(ERROR_FILE_NOT_FOUND, false);
        CTrayIcon tray;
        EXPECT_FALSE(tray.Create(&m_owner, u"Cardtake", m_icon));
        EXPECT_FALSE(tray.IsAdded());
        EXPECT_TRUE(tray.AddFailed());
        // An icon that was not added has nothing to change, so these two calls must send nothing.
        // The single call found below is the failed add.
        tray.SetIcon(m_iconAlt);
        tray.SetTip(u"copying");
        const std::vector<CNotifyIconCall> calls = CHeadlessNotifyArea::TakeCalls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].message, NIM_ADD);
        EXPECT_FALSE(calls[0].result);
    }
    // The tray is gone by now; its destructor must not send a delete for an icon the area never
    // took.
    EXPECT_TRUE(CHeadlessNotifyArea::TakeCalls().empty()) << "nothing to delete";
}

TEST_F(CardtakeTrayIconTest, ARightClickShowsTheTrayMenuAndADoubleClickOpens)
{
    CTrayIcon tray;
    ASSERT_TRUE(tray.Create(&m_owner, u"Cardtake", m_icon));
    // The result tells whether the notice was for this icon: 0 for the foreign id 150, 1 for 149
    // even when the mouse message, such as a move, leads to nothing.
    EXPECT_EQ(tray.OnNotify(150, WM_RBUTTONUP), 0) << "another icon";
    EXPECT_EQ(tray.OnNotify(149, WM_MOUSEMOVE), 1);
    EXPECT_TRUE(CHeadlessPopupMenus::Take().empty());

    // There is no user to pick an item, so the choice is queued before the click that opens the
    // menu.
    CHeadlessPopupMenus::QueueChoice(ID_TRAY_STOP_ALL);
    EXPECT_EQ(tray.OnNotify(149, WM_RBUTTONUP), 1);
    const std::vector<CPopupMenuRecord> menus = CHeadlessPopupMenus::Take();
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(menus[0].owner, m_owner.GetSafeHwnd());
    std::vector<UINT> ids;
    for (const CPopupMenuItemRecord& item : menus[0].items)
        ids.push_back(item.id);
    // The order matters as well as the set: the checks below reach items by position, such as
    // index 6, the seventh entry, for the pause text.
    EXPECT_EQ(ids, (std::vector<UINT> { 32889, 32898, 0, 32892, 32896, 32902, 32905, 0, 32887 }));
    ASSERT_FALSE(menus[0].items.empty());
    EXPECT_NE(menus[0].items[0].flags & MF_DEFAULT, 0u) << "Open is the default item";
    // A menu has one default item, so no other entry may carry the flag.
    for (size_t i = 1; i < menus[0].items.size(); ++i)
        EXPECT_EQ(menus[0].items[i].flags & MF_DEFAULT, 0u) << i;
    EXPECT_EQ(menus[0].items[6].text, CString(u"Pa&use during playback"));
    // The choice reaches the owner as a command, then WM_USER closes the menu.
    user::Pump();
    ASSERT_EQ(g_owner.size(), 2u);
    EXPECT_EQ(g_owner[0], std::make_pair(UINT { WM_COMMAND }, WPARAM { ID_TRAY_STOP_ALL }));
    EXPECT_EQ(g_owner[1], std::make_pair(UINT { WM_USER }, WPARAM { 0 }));

    g_owner.clear();
    EXPECT_EQ(tray.OnNotify(149, WM_LBUTTONDBLCLK), 1);
    // Read without pumping first, so the command must have reached the owner before OnNotify
    // returned.
    ASSERT_EQ(g_owner.size(), 1u);
    EXPECT_EQ(g_owner[0], std::make_pair(UINT { WM_COMMAND }, WPARAM { ID_TRAY_OPEN }));
    EXPECT_TRUE(CHeadlessPopupMenus::Take().empty()) << "no menu for a double click";
}

} // namespace
