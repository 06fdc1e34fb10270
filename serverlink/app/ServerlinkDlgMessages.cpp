// The main dialog's private messages, the queue's start and end, the end
// of the run, and the session's end and the machine's sleep.
#include "serverlink/app/ServerlinkDlg.h"

#include "serverlink/app/CServerlinkApp.h"
#include "serverlink/app/ConnDocList.h"
#include "serverlink/app/Q7ConnConnMan.h"
#include "serverlink/app/Q7ConnListView.h"
#include "serverlink/app/Q7cMainFrame.h"
#include "serverlink/app/Q7cTreeView.h"
#include "serverlink/app/Q7cView.h"
#include "serverlink/app/SettingsStore.h"
#include "serverlink/app/TaskListDlg.h"
#include "serverlink/app/common/WaitLoop.h"
#include "serverlink/engine/TaskMan.h"
#include "serverlink/engine/WindowUtils.h"

#include "makerlibs/vekgui/VekGuiMessageBox.h"
#include "platform/base/CString.h"
#include "platform/ui/AppProfile.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Paint.h"
#include "platform/ui/SessionEnd.h"
#include "platform/ui/Windows.h"

#include <algorithm>

namespace {

// The string's question, Yes and No, under the program's title.
bool AskYes(HWND owner, UINT textId)
{
    CString text;
    text.LoadString(textId);
    const CString caption = CAppProfile::Current().GetAppName();
    return VekGuiMessageBox(text, MB_YESNO, 0, caption, nullptr, owner) == IDYES;
}

// A null object gives a null handle, so callers need one test for both a missing object and a
// window that was not made.
HWND Handle(const CWnd* wnd) { return wnd != nullptr ? wnd->GetSafeHwnd() : nullptr; }

// Takes a copy of the list under its lock and returns it with the lock released. Callers can then
// connect, disconnect or refresh, which may take long, without holding up others who need the
// list. The shared pointers keep each document alive for the loop even if it leaves the list
// meanwhile. No list gives an empty copy, so callers loop without a test.
std::vector<boost::shared_ptr<CQ7ConnDoc>> DocsOf(ConnDocList* list)
{
    if (list == nullptr)
        return {};
    const std::lock_guard lock(list->lock);
    return list->docs;
}

} // namespace

HWND CServerlinkDlg::TreeWindow() const { return Handle(GetTreeView()); }

// Does nothing for a document that is connected already, so a caller that wants a fresh connection
// has to disconnect first, as OnFtpItemOpen does. The folder is shown only after a successful
// connect, while the views are updated after a failed one too.
void CServerlinkDlg::ConnectSelected()
{
    const boost::shared_ptr<CQ7ConnDoc> doc = SelectedDoc();
    if (doc && doc->GetConnMan() && !doc->GetConnMan()->IsConnected()) {
        if (SUCCEEDED(doc->GetConnMan()->Connect()))
            ShowSelectedFolder(doc);
        UpdateBoth();
    }
}

void CServerlinkDlg::DisconnectSelected()
{
    const boost::shared_ptr<CQ7ConnDoc> doc = SelectedDoc();
    if (doc && doc->GetConnMan()) {
        doc->GetConnMan()->Disconnect(0);
        ShowSelectedFolder(doc);
        UpdateBoth();
    }
}

// Asks the connection for the folder selected in the tree. Without a tree, a selected document or
// its connection there is nothing to ask, and the caller gets E_FAIL.
HRESULT CServerlinkDlg::RefreshSelected()
{
    CQ7cTreeView* tree = GetTreeView();
    const boost::shared_ptr<CQ7ConnDoc> doc = SelectedDoc();
    if (tree == nullptr || !doc || !doc->GetConnMan())
        return E_FAIL;
    return doc->GetConnMan()->Refresh(tree->GetSelectedPathId(), 0);
}

// Restores only the SAN connections whose m_bConnectedAtExit is set, the flag ExitApplication
// writes for each document. One that was disconnected at the end of the run stays so. A failed
// Connect does not stop the loop.
LRESULT CServerlinkDlg::OnReconnectSan(WPARAM, LPARAM)
{
    for (const auto& doc : DocsOf(m_app.Documents()))
        if (doc->GetKind() == kConnDocSan && doc->m_bConnectedAtExit && doc->GetConnMan())
            doc->GetConnMan()->Connect();
    return 0;
}

LRESULT CServerlinkDlg::OnTaskQueueDoneMessage(WPARAM, LPARAM)
{
    OnTaskQueueDone();
    return 0;
}

LRESULT CServerlinkDlg::OnDocsChanged(WPARAM, LPARAM)
{
    SaveWindowPlacement(m_appKey);
    if (m_appKey != nullptr)
        SaveConnDocs(m_app.Documents(), m_appKey);
    return 0;
}

// Passed on with both parameters unchanged, and posted, so this handler returns without waiting
// for the tree to do its work.
LRESULT CServerlinkDlg::OnChildrenChanged(WPARAM wp, LPARAM lp)
{
    if (const HWND tree = TreeWindow())
        ::PostMessageW(tree, UM_TREEREFRESH, wp, lp);
    return 0;
}

LRESULT CServerlinkDlg::OnConnectState(WPARAM wp, LPARAM lp)
{
    if (const HWND tree = TreeWindow())
        ::PostMessageW(tree, UM_CONNECTSTATE, wp, lp);
    return 0;
}

LRESULT CServerlinkDlg::OnLocalItemOpen(WPARAM, LPARAM)
{
    OnTransfer();
    return 0;
}

// wp is the path id to refresh. lp is 0 for the selected document, else the address of one. That
// address is only compared with the listed documents and never read through, because the object
// behind it may be gone. With no match doc stays empty and nothing is refreshed.
LRESULT CServerlinkDlg::OnSanEvent(WPARAM wp, LPARAM lp)
{
    if (GetTreeView() == nullptr)
        return -1;
    // The document was named when the event was posted and may have left
    // the list since: only one still in it is used.
    boost::shared_ptr<CQ7ConnDoc> doc;
    if (lp == 0) {
        doc = SelectedDoc();
    } else {
        const auto* named = reinterpret_cast<const CQ7ConnDoc*>(lp);
        for (const auto& listed : DocsOf(m_app.Documents()))
            if (listed.get() == named)
                doc = listed;
    }
    if (doc && doc->GetConnMan())
        doc->GetConnMan()->Refresh(static_cast<DWORD>(wp), 0);
    return 0;
}

// Sent and not posted, unlike the two tree messages above: the tree has dealt with the state by
// the time this handler returns.
LRESULT CServerlinkDlg::OnNodeState(WPARAM wp, LPARAM lp)
{
    if (const HWND tree = TreeWindow())
        ::SendMessageW(tree, UM_TREENODESTATE, wp, lp);
    return 0;
}

LRESULT CServerlinkDlg::OnTaskStateChanged(WPARAM, LPARAM)
{
    UpdateBoth();
    return 1;
}

LRESULT CServerlinkDlg::OnHideMainWindow(WPARAM, LPARAM)
{
    HideToTray();
    return 0;
}

LRESULT CServerlinkDlg::OnDisconnectSelected(WPARAM, LPARAM)
{
    DisconnectSelected();
    return 0;
}

LRESULT CServerlinkDlg::OnRunTasks(WPARAM, LPARAM)
{
    RunTasks();
    return 0;
}

LRESULT CServerlinkDlg::OnActivateInstance(WPARAM, LPARAM)
{
    const HWND self = GetSafeHwnd();
    ForceForegroundWindow(self);
    ::SetActiveWindow(self);
    return 1;
}

// A wp other than 0 asks for a new connection. The disconnect must come first, since
// ConnectSelected leaves a live connection as it is.
LRESULT CServerlinkDlg::OnFtpItemOpen(WPARAM wp, LPARAM)
{
    if (wp != 0)
        DisconnectSelected();
    ConnectSelected();
    return 0;
}

// With wp other than 0 the request counts only while a local document is selected; with wp 0 it is
// carried out whatever the selection.
LRESULT CServerlinkDlg::OnConvertFiles(WPARAM wp, LPARAM)
{
    if (wp != 0 && SelectedKind() != kConnDocLocal)
        return 0;
    OpenFilesToConvert();
    return 0;
}

void CServerlinkDlg::OpenFilesToConvert()
{
    const HWND taskList = Handle(m_pTaskListDlg);
    if (auto* dialog = dynamic_cast<CTaskListDlg*>(m_pTaskListDlg); dialog != nullptr && taskList != nullptr)
        dialog->OpenFiles(dialog);
    if (taskList != nullptr && !::IsWindowVisible(taskList))
        ::ShowWindow(taskList, SW_SHOW);
}

void CServerlinkDlg::SaveTaskListState(HKEY key)
{
    if (auto* dialog = dynamic_cast<CTaskListDlg*>(m_pTaskListDlg); dialog != nullptr && dialog->GetSafeHwnd() != nullptr)
        dialog->SavePlacement(key);
}

// The flag joins a run of additions into one UM_RUNTASKS. If ten UM_TASKSADDED are handled in a
// row, the first posts the run and the other nine find the flag set. RunTasks clears it, so an
// addition after that asks again.
LRESULT CServerlinkDlg::OnTasksAdded(WPARAM, LPARAM)
{
    if (m_settings.Copy().AutoRunWhenTaskChanges != 0 && !m_bRunPosted) {
        ::PostMessageW(GetSafeHwnd(), UM_RUNTASKS, 0, 0);
        m_bRunPosted = true;
    }
    return 0;
}

// wp is a task id, for which one row is updated, or 0, for which the whole list is repainted. This
// is the list of the selected document, not the one in the task list dialog.
LRESULT CServerlinkDlg::OnTaskListChanged(WPARAM wp, LPARAM)
{
    const boost::shared_ptr<CQ7ConnDoc> doc = SelectedDoc();
    const HWND list = doc ? Handle(doc->GetListCtrl().get()) : nullptr;
    if (list == nullptr)
        return 0;
    if (wp != 0)
        ::PostMessageW(list, UM_LISTUPDATEITEM, wp, 1);
    else
        ::InvalidateRect(list, nullptr, TRUE);
    return 0;
}

// Starts the worker if none is there, brings up the task list and starts the blinking icon.
// m_bRunPosted has to be cleared on each path that gives up or finishes the request; left set, it
// would make OnTasksAdded ignore later additions.
void CServerlinkDlg::RunTasks()
{
    const HWND self = GetSafeHwnd();
    if (m_bExiting) {
        m_bRunPosted = false;
        return;
    }
    if (m_pTaskMan != nullptr && m_pTaskMan->IsWaiting()) {
        // A stop is under way and its old worker still ends: the run comes
        // once the wait is over (the flag stays set until then, so further
        // additions ask for nothing more).
        PostWhenWaitsEnd(self, UM_RUNTASKS, 0, 0);
        return;
    }
    // With a worker already there no second one is started, but the rest still runs, so the list
    // and the timer are brought up to date.
    if (m_pTaskMan != nullptr && m_pTaskMan->m_pWorker == nullptr)
        m_pTaskMan->StartWorker();
    const HWND taskList = Handle(m_pTaskListDlg);
    // A hidden main window (a silent start, the tray) may still be the
    // active one: the list comes forward only with a window on the screen.
    if (taskList != nullptr && GetForegroundWindow() == self && ::IsWindowVisible(self)) {
        if (!::IsWindowVisible(taskList))
            ::ShowWindow(taskList, SW_SHOW);
        else
            ForceForegroundWindow(taskList);
    }
    m_nTrayPhase = 0;
    SetTimer(kTrayTimer, 500, nullptr);
    m_bRunPosted = false;
    UpdateCommandStates();
}

// Undoes what RunTasks set up. The timer is stopped before the phase returns to 0, so the icon is
// left showing its normal picture. If the window is hidden and the program was started with the
// auto-close switch, a timer of 10 seconds is set.
void CServerlinkDlg::OnTaskQueueDone()
{
    if (m_pTaskMan != nullptr)
        m_pTaskMan->StopWorker();
    UpdateCommandStates();
    KillTimer(kTrayTimer);
    m_nTrayPhase = 0;
    ShowTrayPhase();
    if (!::IsWindowVisible(GetSafeHwnd()) && IsCommandLineSwitch(kAutoCloseSwitch))
        SetTimer(kAutoCloseTimer, 10000, nullptr);
}

// Ends the run in a fixed order: the queue, the connections, the task list, then the frame and
// this dialog. Only the question about a running queue can still stop it; a No returns before
// anything has been changed.
void CServerlinkDlg::ExitApplication()
{
    if (m_bExiting)
        return;
    const HWND self = GetSafeHwnd();
    // 1.
    if (IsQueueRunning()) {
        if (!::IsWindowVisible(self))
            ShowMainWindow();
        if (!AskYes(self, IDS_SERVERLINK_EXIT_BUSY))
            return;
        if (m_pTaskMan != nullptr)
            m_pTaskMan->StopWorker();
    }
    // Set only after the question, so that a No leaves the program usable. From here on a second
    // call returns at once and RunTasks starts no worker.
    m_bExiting = true;
    // 2.
    for (const auto& doc : DocsOf(m_app.Documents())) {
        const auto& man = doc->GetConnMan();
        if (man && man->IsConnected()) {
            // Recorded before the disconnect, since afterwards the connection could no longer tell
            // that it had been up.
            doc->m_bConnectedAtExit = TRUE;
            man->Disconnect(0);
        } else {
            doc->m_bConnectedAtExit = FALSE;
        }
    }
    // 3.
    SaveTaskListState(m_appKey);
    // The placement is read from the live window, so it is saved before the window is destroyed.
    if (m_pTaskListDlg != nullptr && m_pTaskListDlg->GetSafeHwnd() != nullptr)
        m_pTaskListDlg->DestroyWindow();
    // 4.
    KillTimer(kEditorTimer);
    SaveWindowPlacement(m_appKey);
    // The pointer is cleared with the window, so nothing that runs later reaches the destroyed
    // frame through it.
    if (m_pFrame != nullptr) {
        m_pFrame->DestroyWindow();
        m_pFrame = nullptr;
    }
    EndDialog(0);
}

LRESULT CServerlinkDlg::OnQueryEndSession(WPARAM, LPARAM)
{
    // A refusal by the default handling stands and is passed on before anything is saved.
    if (!Default())
        return FALSE;
    const HWND self = GetSafeHwnd();
    // A running queue refuses the end of the session without a question. The window is brought
    // forward so that the user sees what is holding it up.
    if (IsQueueRunning()) {
        ShowMainWindow();
        ForceForegroundWindow(self);
        return FALSE;
    }
    SaveSettings(m_settings, m_appKey);
    SaveWindowPlacement(m_appKey);
    return TRUE;
}

LRESULT CServerlinkDlg::OnPowerBroadcast(WPARAM wp, LPARAM)
{
    // Only a query may be denied; every other event is a notice, and a
    // notice of a resume or a low battery must not stop the queue.
    if (wp == PBT_APMQUERYSUSPEND && IsQueueRunning()) {
        if (!AskYes(GetSafeHwnd(), IDS_SERVERLINK_SLEEP_BUSY))
            return BROADCAST_QUERY_DENY;
        if (m_pTaskMan != nullptr)
            m_pTaskMan->StopWorker();
    }
    // Reached by each power event except a denied query, so the settings are also on record before
    // the machine sleeps.
    SaveSettings(m_settings, m_appKey);
    SaveWindowPlacement(m_appKey);
    return 0;
}
