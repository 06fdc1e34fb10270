// The notification icon, headless: the icon's adds against each answer of
// the area, the main dialog's icon made again when the shell restarts, its
// clicks, its menu's texts, states and commands, and the blinking.
#include "serverlink/app/TaskTrayIcon.h"

#include "serverlink/app/ServerlinkDlg.h"
#include "serverlink/app/common/tests/TestServerlinkApp.h"
#include "serverlink/engine/TaskMan.h"

#include "makerlibs/vekgui/VekGuiDialog.h"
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
    std::vector<DWORD> waits;

protected:
    void WaitBeforeCheck(DWORD milliseconds) override { waits.push_back(milliseconds); }
};

std::vector<std::pair<DWORD, UINT>> Actions(const std::vector<CNotifyIconCall>& calls)
{
    std::vector<std::pair<DWORD, UINT>> out;
    for (const CNotifyIconCall& call : calls)
        out.emplace_back(call.message, call.data.uFlags);
    return out;
}

class TrayIconTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CHeadlessNotifyArea::Reset();
        m_owner = m_class.Create(u"", WS_POPUP);
        ASSERT_NE(m_owner, nullptr);
    }
    void TearDown() override
    {
        DestroyWindow(m_owner);
        CHeadlessNotifyArea::Reset();
    }
    void Prepare(CTaskTrayIcon& icon, const std::u16string& tip = u"Serverlink")
    {
        icon.m_hIcon = LoadIconW(nullptr, IDI_APPLICATION);
        icon.m_strTip = CString(tip.c_str());
        icon.m_nCallbackMessage = RegisterWindowMessageW(u"WNDNOTIFY_SERVERLINK_FROM_TASKTRAY");
        icon.m_hWnd = m_owner;
    }
    CRecordingClass m_class;
    HWND m_owner { nullptr };
};

} // namespace

TEST_F(TrayIconTest, AddFollowsEachAnswerOfTheArea)
{
    constexpr std::pair<DWORD, UINT> add { NIM_ADD, 7 };
    constexpr std::pair<DWORD, UINT> check { NIM_MODIFY, 6 };
    struct Case {
        const char* what;
        std::vector<std::pair<DWORD, bool>> answers; // error, icon taken
        bool added;
        std::vector<std::pair<DWORD, UINT>> calls;
    };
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
        CQuickTrayIcon icon;
        Prepare(icon);
        EXPECT_EQ(icon.Add(), c.added) << c.what;
        EXPECT_EQ(icon.m_bAdded, c.added) << c.what;
        EXPECT_EQ(Actions(CHeadlessNotifyArea::TakeCalls()), c.calls) << c.what;
        const size_t checks = static_cast<size_t>(std::count(c.calls.begin(), c.calls.end(), check));
        EXPECT_EQ(icon.waits, std::vector<DWORD>(checks, 1000)) << c.what;
        EXPECT_EQ(CHeadlessNotifyArea::Icons().size(), c.added ? 1u : 0u) << c.what;
        // Once added, a further Add asks nothing.
        if (c.added) {
            EXPECT_TRUE(icon.Add());
            EXPECT_TRUE(CHeadlessNotifyArea::TakeCalls().empty());
        }
        icon.Remove();
        EXPECT_TRUE(CHeadlessNotifyArea::Icons().empty()) << c.what;
    }
}

TEST_F(TrayIconTest, ATimedOutAddThatTookTheIconCountsAsAddedAfterASecond)
{
    CHeadlessNotifyArea::QueueAddAnswer(ERROR_TIMEOUT, true);
    CTaskTrayIcon icon;
    Prepare(icon);
    const DWORD start = timeGetTime();
    EXPECT_TRUE(icon.Add());
    EXPECT_GE(timeGetTime() - start, 1000u);
}

TEST_F(TrayIconTest, TheRecordCarriesTheFieldsTheTipCutAndVersionThree)
{
    CTaskTrayIcon icon;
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
    EXPECT_EQ(data.uVersion, 3u);
    EXPECT_EQ(data.dwState, 0u);
    EXPECT_EQ(data.szInfo[0], u'\0');
    EXPECT_EQ(data.dwInfoFlags, 0u);

    // A modify carries the icon and the tip only.
    const HICON other = LoadIconW(nullptr, IDI_WARNING);
    icon.m_hIcon = other;
    icon.Modify();
    const std::vector<CNotifyIconCall> modify = CHeadlessNotifyArea::TakeCalls();
    ASSERT_EQ(modify.size(), 1u);
    EXPECT_EQ(modify[0].message, NIM_MODIFY);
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
