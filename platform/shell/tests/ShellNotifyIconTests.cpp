// Shell_NotifyIconW against the headless notification area: the record's
// checks, the flags alone and together, clicks as callback messages and a
// restarted area's "TaskbarCreated".
#include "platform/shell/ShellNotifyIcon.h"

#include "platform/base/WinError.h"
#include "platform/gdi/Icons.h"
#include "platform/ui/RegisteredMessages.h"
#include "platform/ui/Windows.h"
#include "platform/ui/tests/UserInput.h"
#include "platform/ui/tests/WindowTestSupport.h"

#include <gtest/gtest.h>

namespace {

constexpr UINT kCallback = WM_APP + 7;

// Each test starts with an empty notification area and one top-level window, whose icon has the id
// 4 throughout.
class NotifyIconTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The area is reached through static functions, so its state outlives a fixture. Clearing
        // it at both ends keeps one test's icons away from the next.
        CHeadlessNotifyArea::Reset();
        m_window = m_class.Create(u"owner", WS_OVERLAPPED);
        ASSERT_NE(m_window, nullptr);
    }
    void TearDown() override { CHeadlessNotifyArea::Reset(); }
    // Fills every field whatever the flags say. A test can then see that a field without its flag
    // is ignored.
    NOTIFYICONDATAW Record(UINT flags, const char16_t* tip = u"tip") const
    {
        NOTIFYICONDATAW data {};
        data.cbSize = sizeof(data);
        data.hWnd = m_window;
        data.uID = 4;
        data.uFlags = flags;
        data.uCallbackMessage = kCallback;
        data.hIcon = m_icon;
        // copy writes no terminator. The record was zeroed and at most 127 characters go in, so
        // the last element of szTip stays zero.
        std::u16string(tip).copy(data.szTip, 127);
        return data;
    }
    // The call's result and its last error.
    std::pair<BOOL, DWORD> Call(DWORD message, NOTIFYICONDATAW data)
    {
        // Cleared first, so that a success reads as ERROR_SUCCESS and not as what an earlier call
        // left.
        SetLastError(0);
        const BOOL result = Shell_NotifyIconW(message, &data);
        return { result, GetLastError() };
    }

    CRecordingClass m_class;
    HWND m_window { nullptr };
    HICON m_icon { LoadIconW(nullptr, IDI_APPLICATION) };
};

} // namespace

TEST_F(NotifyIconTest, TheRecordAndTheIconAreChecked)
{
    NOTIFYICONDATAW small = Record(NIF_ICON);
    small.cbSize = 952 - 4;
    EXPECT_EQ(Call(NIM_ADD, small), std::make_pair(FALSE, ERROR_INVALID_PARAMETER));
    EXPECT_EQ(Shell_NotifyIconW(NIM_ADD, nullptr), FALSE);
    // The first of the seven noted calls: this one, the unknown window, the early modify and
    // delete, the two adds and the last delete. The short record and the null one before it do not
    // count.
    EXPECT_EQ(Call(3, Record(NIF_ICON)), std::make_pair(FALSE, ERROR_INVALID_PARAMETER));
    NOTIFYICONDATAW gone = Record(NIF_ICON);
    // Only the handle differs from a good record, so the other error code must come from the check
    // of the window.
    gone.hWnd = reinterpret_cast<HWND>(static_cast<INT_PTR>(0x7777));
    EXPECT_EQ(Call(NIM_ADD, gone), std::make_pair(FALSE, ERROR_INVALID_WINDOW_HANDLE));
    // Modify and delete need the icon; a second add refuses.
    EXPECT_EQ(Call(NIM_MODIFY, Record(NIF_TIP)), std::make_pair(FALSE, ERROR_INVALID_PARAMETER));
    EXPECT_EQ(Call(NIM_DELETE, Record(0)), std::make_pair(FALSE, ERROR_INVALID_PARAMETER));
    EXPECT_EQ(Call(NIM_ADD, Record(NIF_MESSAGE | NIF_ICON | NIF_TIP)), std::make_pair(TRUE, ERROR_SUCCESS));
    // Same window and same id as the icon just added, which makes it a duplicate although the
    // flags differ.
    EXPECT_EQ(Call(NIM_ADD, Record(NIF_ICON)), std::make_pair(FALSE, ERROR_INVALID_PARAMETER));
    EXPECT_EQ(CHeadlessNotifyArea::Icons().size(), 1u);
    EXPECT_EQ(Call(NIM_DELETE, Record(0)), std::make_pair(TRUE, ERROR_SUCCESS));
    EXPECT_TRUE(CHeadlessNotifyArea::Icons().empty());
    // Every call with a record of the right size is noted, refused or not.
    EXPECT_EQ(CHeadlessNotifyArea::TakeCalls().size(), 7u);

    // The icon of a window that went is still removed by its owner.
    ASSERT_TRUE(Call(NIM_ADD, Record(NIF_ICON)).first);
    const NOTIFYICONDATAW late = Record(0);
    DestroyWindow(m_window);
    // Both calls name the destroyed window. Modify fails on it, while delete still finds the icon
    // by the old handle and id.
    EXPECT_EQ(Call(NIM_MODIFY, late), std::make_pair(FALSE, ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_EQ(Call(NIM_DELETE, late), std::make_pair(TRUE, ERROR_SUCCESS));
    EXPECT_TRUE(CHeadlessNotifyArea::Icons().empty());
}

TEST_F(NotifyIconTest, EachFlagTakesItsFieldAloneOrTogether)
{
    // The record also carries kCallback and "tip", but only NIF_ICON is set, so the message stays
    // 0 and the tip empty.
    ASSERT_TRUE(Call(NIM_ADD, Record(NIF_ICON)).first);
    // This is a copy, so it has to be fetched again after the modifies below.
    CNotifyIconRecord icon = CHeadlessNotifyArea::Icons().at(0);
    EXPECT_EQ(icon.icon, m_icon);
    EXPECT_EQ(icon.callbackMessage, 0u);
    EXPECT_EQ(icon.tip, u"");

    ASSERT_TRUE(Call(NIM_MODIFY, Record(NIF_TIP, u"second")).first);
    ASSERT_TRUE(Call(NIM_MODIFY, Record(NIF_MESSAGE)).first);
    // The null icon is taken because its flag is set. The zero message is not, so kCallback from
    // the modify before stays.
    NOTIFYICONDATAW other = Record(NIF_ICON | NIF_TIP, u"third");
    other.hIcon = nullptr;
    other.uCallbackMessage = 0;
    ASSERT_TRUE(Call(NIM_MODIFY, other).first);
    icon = CHeadlessNotifyArea::Icons().at(0);
    EXPECT_EQ(icon.icon, nullptr);
    EXPECT_EQ(icon.callbackMessage, kCallback) << "NIF_MESSAGE was not given";
    EXPECT_EQ(icon.tip, u"third");

    // The queued answers: a time-out with the icon taken holds it.
    CHeadlessNotifyArea::Reset();
    CHeadlessNotifyArea::QueueAddAnswer(ERROR_TIMEOUT, true);
    EXPECT_EQ(Call(NIM_ADD, Record(NIF_ICON)), std::make_pair(FALSE, ERROR_TIMEOUT));
    // The add reported a failure, so a modify that succeeds is the proof that the icon is there
    // all the same.
    EXPECT_EQ(Call(NIM_MODIFY, Record(NIF_ICON)), std::make_pair(TRUE, ERROR_SUCCESS));
    CHeadlessNotifyArea::Reset();
    CHeadlessNotifyArea::QueueAddAnswer(ERROR_TIMEOUT, false);
    EXPECT_EQ(Call(NIM_ADD, Record(NIF_ICON)), std::make_pair(FALSE, ERROR_TIMEOUT));
    EXPECT_FALSE(Call(NIM_MODIFY, Record(NIF_ICON)).first);
}

TEST_F(NotifyIconTest, AClickIsTheCallbackMessageAndARestartIsTaskbarCreated)
{
    ASSERT_TRUE(Call(NIM_ADD, Record(NIF_MESSAGE | NIF_ICON)).first);
    // This window has no icon, yet it is top-level and is told of the restart too.
    const HWND second = m_class.Create(u"second", WS_OVERLAPPED);
    m_class.Take();
    // The icon's id is 4, so a click on 5 finds nothing and must send no message.
    EXPECT_FALSE(CHeadlessNotifyArea::Click(m_window, 5, WM_LBUTTONUP));
    ASSERT_TRUE(CHeadlessNotifyArea::Click(m_window, 4, WM_RBUTTONUP));
    // The click is handled before the restart, which puts it first in the log.
    user::Pump();
    // Registering the same string again gives the same number, so this is the message the area
    // sends.
    const UINT created = RegisterWindowMessageW(u"TaskbarCreated");
    CHeadlessNotifyArea::Restart();
    EXPECT_TRUE(CHeadlessNotifyArea::Icons().empty());
    user::Pump();
    std::vector<CLoggedMessage> seen;
    for (const CLoggedMessage& m : m_class.Take())
        if (m.message == kCallback || m.message == created)
            seen.push_back(m);
    // One callback for the click, then "TaskbarCreated" once for each of the two windows.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].hwnd, m_window);
    EXPECT_EQ(seen[0].message, kCallback);
    // wParam carries the icon's id and lParam the mouse message.
    EXPECT_EQ(seen[0].wParam, 4u);
    EXPECT_EQ(seen[0].lParam, static_cast<LPARAM>(WM_RBUTTONUP));
    EXPECT_EQ(seen[1].message, created);
    EXPECT_EQ(seen[2].message, created);
    // Which window hears of the restart first is left open; only that both do is checked.
    EXPECT_NE(seen[1].hwnd, seen[2].hwnd);
    DestroyWindow(second);
}
