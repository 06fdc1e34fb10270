// The main dialog's side of the notification icon: the icon made with the
// dialog, made again when the shell restarts, blinking while the queue runs,
// and its clicks and menu.
#include "serverlink/app/ServerlinkDlg.h"

#include "serverlink/app/CServerlinkApp.h"
#include "serverlink/app/Q7cMainFrame.h"
#include "serverlink/engine/TaskMan.h"

#include "makerlibs/vekgui/VekGuiMenu.h"
#include "platform/shell/ShellNotifyIcon.h"
#include "platform/ui/Input.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Windows.h"

namespace {

CString LoadText(UINT id)
{
    CString text;
    text.LoadString(id);
    return text;
}

} // namespace

// The fields are filled before Add, which hands them to the shell. Mouse events on the icon then
// come back to this window as m_nTrayMessage, which WindowProc picks out.
void CServerlinkDlg::AddTrayIcon()
{
    m_trayIcon.m_hIcon = m_hTrayIcon;
    m_trayIcon.m_strTip = LoadText(IDS_SERVERLINK_TITLE);
    m_trayIcon.m_nCallbackMessage = m_nTrayMessage;
    m_trayIcon.m_hWnd = GetSafeHwnd();
    m_trayIcon.Add();
}

// Phase 0 is the normal icon and every other value the alternate one. Between runs the phase is 0.
void CServerlinkDlg::ShowTrayPhase()
{
    m_trayIcon.m_hIcon = m_nTrayPhase == 0 ? m_hTrayIcon : m_hTrayIconAlt;
    m_trayIcon.Modify();
}

// A restarted shell has lost its icons. The old entry is dropped and the flag cleared before Add,
// which uses the fields AddTrayIcon filled.
void CServerlinkDlg::OnTaskbarCreated()
{
    if (m_trayIcon.m_bAdded)
        m_trayIcon.Remove();
    m_trayIcon.m_bAdded = false;
    m_trayIcon.Add();
}

LRESULT CServerlinkDlg::WindowProc(UINT message, WPARAM wp, LPARAM lp)
{
    // Both are registered in OnInitDialog: 0 until then, which no message is.
    if (message != 0 && message == m_nTrayMessage)
        OnTrayNotify(static_cast<UINT>(wp), static_cast<UINT>(lp));
    else if (message != 0 && message == m_nTaskbarCreated)
        OnTaskbarCreated();
    return CResizableDialog::WindowProc(message, wp, lp);
}

void CServerlinkDlg::OnTrayNotify(UINT, UINT mouseMessage)
{
    // A modal dialog of the program is open over the main window.
    if (!::IsWindowEnabled(GetSafeHwnd()))
        return;
    if (mouseMessage == WM_LBUTTONUP)
        ShowMainWindow();
    else if (mouseMessage == WM_RBUTTONUP)
        OnTrayCommand(ShowTrayMenu());
}

// Returns the chosen command, or 0 when the menu cannot be loaded or is dismissed; OnTrayCommand
// ignores 0. The texts are set anew each time from the current state.
UINT CServerlinkDlg::ShowTrayMenu()
{
    CVekGuiMenu menu;
    if (!menu.LoadMenu(IDR_SERVERLINK_MENU))
        return 0;
    CVekGuiMenu* popup = menu.GetSubMenu(0);
    if (popup == nullptr)
        return 0;
    const HWND self = GetSafeHwnd();
    const HWND taskList = m_pTaskListDlg != nullptr ? m_pTaskListDlg->GetSafeHwnd() : nullptr;
    // These two decide the run item. With a worker it reads as abort and is enabled; without one
    // it reads as run and is grayed unless a task waits.
    const bool worker = m_pTaskMan != nullptr && m_pTaskMan->m_pWorker != nullptr;
    const bool waiting = m_pTaskMan != nullptr && m_pTaskMan->CountWaitingTasks() > 0;
    // The item's id is passed twice, to find the item and as its new id, so the command stays the
    // same when the text changes.
    const auto set = [popup](UINT item, UINT text, bool grayed) {
        popup->ModifyMenu(item, MF_BYCOMMAND | MF_STRING | (grayed ? MF_GRAYED : MF_ENABLED), item, LoadText(text));
    };
    set(ID_SERVERLINK_TRAY_OPEN, ::IsWindowVisible(self) ? IDS_SERVERLINK_CLOSE : IDS_SERVERLINK_OPEN, false);
    set(ID_SERVERLINK_TRAY_TASKLIST,
        taskList != nullptr && ::IsWindowVisible(taskList) ? IDS_SERVERLINK_HIDE_TASKLIST : IDS_SERVERLINK_SHOW_TASKLIST,
        false);
    set(ID_SERVERLINK_TRAY_RUN, worker ? IDS_SERVERLINK_ABORT : IDS_SERVERLINK_RUN, !worker && !waiting);
    ::SetForegroundWindow(self);
    ::SetFocus(self);
    POINT cursor {};
    ::GetCursorPos(&cursor);
    // The window was made the foreground one first, because otherwise a click elsewhere would not
    // close the menu. TPM_RETURNCMD makes the choice the return value, so no WM_COMMAND is sent
    // for it.
    return popup->TrackPopupMenu(TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, cursor.x, cursor.y, this);
}

void CServerlinkDlg::OnTrayCommand(UINT command)
{
    switch (command) {
    case ID_SERVERLINK_TRAY_OPEN:
        if (::IsWindowVisible(GetSafeHwnd()))
            HideToTray();
        else
            ShowMainWindow();
        break;
    case ID_SERVERLINK_TRAY_TASKLIST:
        OnTaskList();
        break;
    case ID_SERVERLINK_TRAY_RUN:
        if (m_pTaskMan == nullptr)
            break;
        // One menu item serves both directions, and the worker's presence at this moment decides
        // which is meant.
        if (m_pTaskMan->m_pWorker != nullptr)
            m_pTaskMan->StopWorker();
        else
            m_pTaskMan->StartWorker();
        break;
    case ID_SERVERLINK_TRAY_SETTINGS:
        OnSettings();
        break;
    case ID_SERVERLINK_EXIT:
        ExitApplication();
        break;
    default:
        break;
    }
}
