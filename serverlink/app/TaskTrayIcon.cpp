#include "serverlink/app/TaskTrayIcon.h"

#include "platform/base/WinError.h"
#include "platform/gdi/Icons.h"
#include "platform/kernel/Threads.h"
#include "platform/shell/ShellNotifyIcon.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Paint.h"
#include "platform/ui/WindowTree.h"

#include <algorithm>
#include <atomic>

namespace {

constexpr UINT kAddFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
constexpr UINT kChangeFlags = NIF_ICON | NIF_TIP;
constexpr int kAddAttempts = 7;
constexpr DWORD kTimeoutCheckWait = 1000;
constexpr UINT kRecordVersion = 3;

std::atomic<UINT> g_iconCount { 0 };

} // namespace

CTaskTrayIcon::CTaskTrayIcon() { ++g_iconCount; }

CTaskTrayIcon::~CTaskTrayIcon()
{
    if (m_bAdded)
        Remove();
    if (m_bOwnsIcon && m_hIcon != nullptr)
        DestroyIcon(m_hIcon);
}

UINT CTaskTrayIcon::CurrentId() { return g_iconCount.load(); }

bool CTaskTrayIcon::Notify(UINT flags, DWORD action)
{
    NOTIFYICONDATAW data {};
    data.cbSize = NOTIFYICONDATAW_SIZE;
    data.hWnd = m_hWnd;
    data.uID = CurrentId();
    data.uFlags = flags;
    data.uCallbackMessage = m_nCallbackMessage;
    data.hIcon = m_hIcon;
    const int length = std::min(m_strTip.GetLength(), static_cast<int>(std::size(data.szTip)) - 1);
    std::copy_n(m_strTip.GetString(), length, data.szTip);
    data.uVersion = kRecordVersion;
    return Shell_NotifyIconW(action, &data) != FALSE;
}

// 1. Already added: nothing to do. 2. Each attempt sweeps, then adds; an
// error other than a time-out ends at once. After a time-out the shell may
// hold the icon all the same: a modify a second later tells. 3. Seven
// attempts without it: not added.
bool CTaskTrayIcon::Add()
{
    if (m_bAdded)
        return true;
    for (int attempt = 0; attempt < kAddAttempts; ++attempt) {
        SweepDeadTrayIcons();
        if (Notify(kAddFlags, NIM_ADD)) {
            m_bAdded = true;
            return true;
        }
        if (GetLastError() != ERROR_TIMEOUT)
            return false;
        WaitBeforeCheck(kTimeoutCheckWait);
        if (Notify(kChangeFlags, NIM_MODIFY)) {
            m_bAdded = true;
            return true;
        }
    }
    m_bAdded = false;
    return false;
}

void CTaskTrayIcon::Modify() { Notify(kChangeFlags, NIM_MODIFY); }

void CTaskTrayIcon::Remove()
{
    Notify(kChangeFlags, NIM_DELETE);
    SweepDeadTrayIcons();
    m_bAdded = false;
}

// The shell's toolbar drops the icons whose windows are gone when the mouse
// moves over it: it is shown a movement twice. This desktop's trays have no
// such window and drop them themselves, so here nothing is found.
void CTaskTrayIcon::SweepDeadTrayIcons()
{
    const HWND tray = FindWindowW(u"Shell_TrayWnd", nullptr);
    const HWND notify = tray != nullptr ? FindWindowExW(tray, nullptr, u"TrayNotifyWnd", nullptr) : nullptr;
    if (notify == nullptr)
        return;
    HWND pager = FindWindowExW(notify, nullptr, u"SysPager", nullptr);
    if (pager == nullptr)
        pager = notify;
    const HWND toolbar = FindWindowExW(pager, nullptr, u"ToolbarWindow32", nullptr);
    if (toolbar == nullptr)
        return;
    for (int round = 0; round < 2; ++round) {
        for (const UINT message : { WM_SETCURSOR, WM_NCHITTEST, WM_PAINT, WM_MOUSEMOVE })
            PostMessageW(toolbar, message, 0, 0);
        Sleep(10);
        InvalidateRect(toolbar, nullptr, TRUE);
        UpdateWindow(toolbar);
    }
}

void CTaskTrayIcon::WaitBeforeCheck(DWORD milliseconds) { Sleep(milliseconds); }
