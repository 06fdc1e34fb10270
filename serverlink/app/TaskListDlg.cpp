/*
 * Runs the task list window: a list of conversion tasks with buttons to run, stop, skip, resume,
 * delete and reorder them, and two ways to add files, a file dialog and drag and drop. Both ways
 * end in AddFiles, which queues each path with the task manager and, with automatic running on,
 * tells the main window, which starts the run. The task manager is shared: it gets this window's
 * handles when the dialog is made, and they are taken back when it is destroyed. Closing only
 * hides the window, whose placement is kept in the registry. Button states are worked out in one
 * function from a snapshot of queue and selection.
 */
#include "serverlink/app/TaskListDlg.h"

#include "serverlink/app/CServerlinkApp.h"
#include "serverlink/app/RegValues.h"
#include "serverlink/app/ServerlinkDlg.h"
#include "serverlink/app/TaskListView.h"
#include "serverlink/engine/TaskMan.h"
#include "serverlink/engine/WindowUtils.h"

#include "makerlibs/vekgui/VekGuiFileDialog.h"
#include "makerlibs/vekgui/VekGuiMessageBox.h"
#include "platform/com/ComPtr.h"
#include "platform/com/ComRuntime.h"
#include "platform/kernel/Files.h"
#include "platform/ui/Accelerators.h"
#include "platform/ui/AppProfile.h"
#include "platform/ui/CFileDialog.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Paint.h"
#include "platform/ui/ResourceHandle.h"
#include "platform/ui/Windows.h"
#include "platform/shell/ShellLink.h"
#include "skinlib/CVekGuiSkinSelector.h"

#include <vector>

namespace {

// {3BC62117-EF99-4D57-AED1-A5BA42F8BBEF}: what the file dialog keeps for
// this call site.
constexpr GUID kOpenFilesCallSite { 0x3BC62117, 0xEF99, 0x4D57, { 0xAE, 0xD1, 0xA5, 0xBA, 0x42, 0xF8, 0xBB, 0xEF } };

// Shortcuts are read into this many characters; a longer target is not cut
// but refused, so the shortcut is ignored.
constexpr int kShortcutTargetChars = 260;

void Show(HWND control, bool shown) { ::ShowWindow(control, shown ? SW_SHOW : SW_HIDE); }
void Enable(HWND control, bool enabled) { ::EnableWindow(control, enabled ? TRUE : FALSE); }

CString LoadText(UINT id)
{
    CString text;
    text.LoadString(id);
    return text;
}

} // namespace

// Depends on its inputs alone and touches no window, so the rules for the buttons stand in one
// place. Run and Abort are never shown together. With 5 rows, a selection from row 0 to row 2 can
// move down but not up, and one that includes row 4 cannot move down.
TaskListButtonStates TaskListButtons(const TaskListButtonInputs& in)
{
    TaskListButtonStates s {};
    s.abortShown = in.running;
    // A stop or skip already asked for disables Abort until it has been dealt with, so the request
    // is not made twice.
    s.abortEnabled = !in.abort && !in.skip;
    s.runShown = !in.running;
    s.runEnabled = in.waiting > 0;
    // Skip needs at least one waiting task, one the queue can go on to.
    s.skipEnabled = in.running && !in.abort && !in.skip && in.waiting >= 1;
    s.resumeEnabled = in.resumable;
    s.deleteEnabled = in.selected > 0;
    // The count is tested as well because first is -1 with nothing selected, which would pass as a
    // row other than 0.
    s.moveUpEnabled = in.selected > 0 && in.first != 0;
    s.moveDownEnabled = in.selected > 0 && in.last != in.rows - 1;
    return s;
}

// The extension is given with its dot. Only the last dot counts, and only if no separator follows
// it: in "/clips.gxf/readme" the dot is at 6 and the last slash at 10, so the name has no
// extension. "/media/A.GXF" matches ".gxf", while "a.gxf.tmp" does not.
bool HasExtensionNoCase(const CString& path, LPCWSTR extension)
{
    const int slash = std::max(path.ReverseFind(u'/'), path.ReverseFind(u'\\'));
    const int dot = path.ReverseFind(u'.');
    if (dot < 0 || dot < slash)
        return false;
    return path.Mid(dot).CompareNoCase(extension) == 0;
}

// Gives the path a shortcut points to, or an empty string when any step fails, so the caller has a
// single case to test.
CString ResolveShortcut(const CString& path)
{
    RegisterShellLinkClass();
    CComPtr<IShellLinkW> link;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
            reinterpret_cast<void**>(&link.p))))
        return CString();
    CComPtr<IPersistFile> file;
    if (FAILED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file.p)))
        || FAILED(file->Load(path, STGM_READ)))
        return CString();
    WCHAR target[kShortcutTargetChars] {};
    // Compared with S_OK and not tested by SUCCEEDED, because S_FALSE is a success code that comes
    // without a path.
    if (link->GetPath(target, kShortcutTargetChars, nullptr, SLGP_UNCPRIORITY) != S_OK)
        return CString();
    return CString(target);
}

BEGIN_MESSAGE_MAP(CTaskListDlg, CResizableDialog)
    ON_COMMAND(kTaskListRun, &CTaskListDlg::OnRun)
    ON_COMMAND(kTaskListAbort, &CTaskListDlg::OnAbort)
    ON_COMMAND(kTaskListSkip, &CTaskListDlg::OnSkip)
    ON_COMMAND(kTaskListResume, &CTaskListDlg::OnResume)
    ON_COMMAND(kTaskListDelete, &CTaskListDlg::OnDelete)
    ON_COMMAND(kTaskListMoveUp, &CTaskListDlg::OnMoveUp)
    ON_COMMAND(kTaskListMoveDown, &CTaskListDlg::OnMoveDown)
    ON_COMMAND(kTaskListAutoRun, &CTaskListDlg::OnAutoRun)
    ON_COMMAND(ID_TASKLIST_OPEN_FILES, &CTaskListDlg::OnOpenFiles)
    ON_COMMAND(ID_SERVERLINK_SELECT_ALL, &CTaskListDlg::OnSelectAll)
    ON_COMMAND(IDCANCEL, &CTaskListDlg::OnCloseButton)
    ON_MESSAGE(UM_TASKSTATECHANGED, &CTaskListDlg::OnTaskStateChanged)
    ON_WM_DROPFILES()
    ON_WM_TIMER()
    ON_NOTIFY(LVN_ITEMCHANGED, kTaskListViewId, &CTaskListDlg::OnItemChanged)
    ON_MESSAGE(WM_ACTIVATE, &CTaskListDlg::OnActivate)
    ON_MESSAGE(WM_SYSCOMMAND, &CTaskListDlg::OnSysCommand)
    ON_WM_SYSCOLORCHANGE()
    ON_WM_DESTROY()
END_MESSAGE_MAP()

CTaskListDlg::CTaskListDlg(IServerlinkApp& app, CTaskMan& tasks, HKEY appKey, CVekGuiSkinSelector* skinSelector)
    : CResizableDialog(IDD_SERVERLINK_TASKLIST)
    , m_app(app)
    , m_tasks(tasks)
    , m_appKey(appKey)
    , m_pSkinSelector(skinSelector)
{
}

CTaskListDlg::~CTaskListDlg()
{
    if (m_hAccel != nullptr)
        DestroyAcceleratorTable(m_hAccel);
}

void CTaskListDlg::DoDataExchange(CDataExchange* dx)
{
    // Ties each button object to its control. UpdateButtons reaches the controls through these
    // objects, so it has to run after this exchange.
    DDX_Control(dx, kTaskListRun, m_btnRun);
    DDX_Control(dx, kTaskListAbort, m_btnAbort);
    DDX_Control(dx, kTaskListDelete, m_btnDelete);
    DDX_Control(dx, kTaskListSkip, m_btnSkip);
    DDX_Control(dx, kTaskListResume, m_btnResume);
    DDX_Control(dx, kTaskListMoveUp, m_btnMoveUp);
    DDX_Control(dx, kTaskListMoveDown, m_btnMoveDown);
    DDX_Control(dx, IDCANCEL, m_btnClose);
    DDX_Control(dx, kTaskListAutoRun, m_checkAutoRun);
}

// Builds the window in an order that matters: the view must exist before its handle goes to the
// task manager, and the window is hidden before LoadPlacement decides whether to show it. The
// buttons come after both, since they depend on the view's selection.
BOOL CTaskListDlg::OnInitDialog()
{
    // 1.
    CResizableDialog::OnInitDialog();
    const HWND self = GetSafeHwnd();
    // 2.
    m_app.Windows().Register(self);
    // 3.
    m_hAccel = LoadAcceleratorsW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDR_SERVERLINK_ACCEL));
    // 4.
    AddAnchor(kTaskListAbort, ANCHOR_KEEP, ANCHOR_KEEP);
    AddAnchor(kTaskListDelete, ANCHOR_KEEP, ANCHOR_KEEP);
    AddAnchor(kTaskListRun, ANCHOR_KEEP, ANCHOR_KEEP);
    AddAnchor(kTaskListResume, ANCHOR_KEEP, ANCHOR_KEEP);
    AddAnchor(kTaskListSkip, ANCHOR_KEEP, ANCHOR_KEEP);
    AddAnchor(kTaskListAutoRun, ANCHOR_FAR, ANCHOR_KEEP);
    AddAnchor(kTaskListMoveUp, ANCHOR_KEEP, ANCHOR_FAR);
    AddAnchor(kTaskListMoveDown, ANCHOR_KEEP, ANCHOR_FAR);
    AddAnchor(IDCANCEL, ANCHOR_FAR, ANCHOR_FAR);
    // 5.
    m_pView = dynamic_cast<CTaskListView*>(RUNTIME_CLASS(CTaskListView)->CreateObject());
    // The template holds a placeholder control, and the list view is created over its rectangle.
    const RECT place = ChildRectInClient(::GetDlgItem(self, kTaskListPlace), self);
    if (m_pView == nullptr || !m_pView->Create(nullptr, nullptr, kTaskListViewStyle, place, this, kTaskListViewId)) {
        // Not deleted here: a window that was made and refused its creation
        // has freed its object already.
        m_pView = nullptr;
        // Without the view the dialog is of no use. It ends here, before the task manager is given
        // any handle.
        EndDialog(0);
        return FALSE;
    }
    // 6.
    m_tasks.m_hView = m_pView->GetSafeHwnd();
    // From here the task manager can reach both windows. OnDestroy must take the handles back,
    // since the task manager is not owned by this dialog.
    m_tasks.m_hNotifyWnd = self;
    m_pView->m_pTaskMan = &m_tasks;
    // 7.
    AddAnchor(m_pView);
    // 8.
    DragAcceptFiles(self, TRUE);
    ShowWindow(SW_HIDE);
    // 9.
    LoadPlacement(m_appKey);
    // 10.
    CheckDlgButton(self, kTaskListAutoRun, AutoRun() ? BST_CHECKED : BST_UNCHECKED);
    UpdateButtons();
    // 11.
    SetWindowLongPtrW(self, GWL_STYLE, GetWindowLongPtrW(self, GWL_STYLE) | WS_CLIPCHILDREN);
    // FALSE keeps the dialog manager from setting the focus itself.
    return FALSE;
}

// The accelerators get each key message before the dialog's own keyboard handling does. A key they
// translate is used up and goes no further.
BOOL CTaskListDlg::PreTranslateMessage(MSG* msg)
{
    if (GetSafeHwnd() != nullptr && m_hAccel != nullptr && msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST
        && TranslateAcceleratorW(GetSafeHwnd(), m_hAccel, msg))
        return TRUE;
    return CResizableDialog::PreTranslateMessage(msg);
}

// Puts the window where it was at the last save, or in the middle of the work area when there is
// no key or no usable rectangle. Without a key it also stays hidden, because nothing says that it
// was visible.
void CTaskListDlg::LoadPlacement(HKEY key)
{
    const HWND self = GetSafeHwnd();
    m_dwPlacementSaved = 0;
    if (key == nullptr) {
        CenterWindowOnWorkArea(self);
        return;
    }
    const DWORD maximized = QueryRegDword(key, kTaskListIsMaximized, 0);
    const DWORD visible = QueryRegDword(key, kTaskListVisible, 0);
    RECT r {};
    ::GetWindowRect(self, &r);
    DWORD top = 0, left = 0, bottom = 0, right = 0;
    bool all = TryQueryRegDword(key, kTaskListTop, top);
    // The query stands before "&& all" so that it is made even after an earlier value was missing.
    // One missing edge makes the whole rectangle unusable.
    all = TryQueryRegDword(key, kTaskListLeft, left) && all;
    all = TryQueryRegDword(key, kTaskListBottom, bottom) && all;
    all = TryQueryRegDword(key, kTaskListRight, right) && all;
    // The edges were stored as unsigned values, and the cast back restores the sign. A left edge
    // of -100, on a monitor left of the main one, is stored as 0xFFFFFF9C and read as -100 again.
    r = RECT { static_cast<LONG>(left), static_cast<LONG>(top), static_cast<LONG>(right), static_cast<LONG>(bottom) };
    // The stored rectangle is outside input: an empty or inverted one counts
    // as missing.
    if (all && r.right > r.left && r.bottom > r.top) {
        // The monitors may have changed since the save, so the rectangle is fitted to one that is
        // there now.
        ClampRectToMonitor(&r);
        ::MoveWindow(self, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
    } else {
        CenterWindowOnWorkArea(self);
    }
    if (maximized != 0)
        ::ShowWindow(self, SW_SHOWMAXIMIZED);
    // A silent start shows no window: the list waits for the main window.
    if (visible != 0 && IsCommandLineSwitch(kSilentSwitch))
        m_bHeldBack = true;
    else if (visible != 0)
        ::ShowWindow(self, SW_SHOW);
}

// Returns 1 if an earlier call had already written the placement since it was loaded, else 0.
// Without a key or a window nothing is written and the flag stays as it was.
int CTaskListDlg::SavePlacement(HKEY key)
{
    // Every save point writes what is current; the flag only tells that one
    // has.
    const int had = m_dwPlacementSaved != 0 ? 1 : 0;
    const HWND self = GetSafeHwnd();
    if (key == nullptr || self == nullptr)
        return had;
    WINDOWPLACEMENT placement {};
    placement.length = sizeof placement;
    ::GetWindowPlacement(self, &placement);
    // This is the rectangle of the restored window even while it is maximized, so the maximized
    // state is stored as a value of its own.
    const RECT& r = placement.rcNormalPosition;
    SetRegDword(key, kTaskListIsMaximized, ::IsZoomed(self) ? 1 : 0);
    SetRegDword(key, kTaskListVisible, ::IsWindowVisible(self) ? 1 : 0);
    SetRegDword(key, kTaskListTop, static_cast<DWORD>(r.top));
    SetRegDword(key, kTaskListLeft, static_cast<DWORD>(r.left));
    SetRegDword(key, kTaskListBottom, static_cast<DWORD>(r.bottom));
    SetRegDword(key, kTaskListRight, static_cast<DWORD>(r.right));
    m_dwPlacementSaved = 1;
    return had;
}

bool CTaskListDlg::AutoRun() const { return m_app.Settings().AutoRunWhenTaskChanges != 0; }

// Collects the state of the queue and the selection, lets TaskListButtons decide and applies the
// result to the controls. It can be called at any time: without a window it does nothing, and
// without a view it counts as nothing selected.
void CTaskListDlg::UpdateButtons()
{
    const HWND self = GetSafeHwnd();
    if (self == nullptr)
        return;
    TaskListButtonInputs in {};
    in.running = IsQueueRunning();
    in.abort = m_tasks.m_bAbort;
    in.skip = m_tasks.m_bSkip;
    in.waiting = m_tasks.CountWaitingTasks();
    in.first = -1;
    in.last = -1;
    if (m_pView != nullptr && m_pView->GetSafeHwnd() != nullptr) {
        CListCtrl& list = m_pView->GetListCtrl();
        in.rows = list.GetItemCount();
        // The search goes down the list, so the first row found is the topmost of the selection
        // and the last one found the lowest.
        for (int row = list.GetNextItem(-1, LVNI_SELECTED); row != -1; row = list.GetNextItem(row, LVNI_SELECTED)) {
            if (in.first < 0)
                in.first = row;
            in.last = row;
            ++in.selected;
            // One task that can be resumed is enough, so the lookup stops after the first.
            if (!in.resumable) {
                // A row carries the id of its task, not a pointer. A task that is no longer found
                // simply does not count.
                const auto task = m_tasks.FindTask(static_cast<DWORD>(list.GetItemData(row)));
                in.resumable = task && (task->state == kTaskIncomplete || task->state == kTaskAborted);
            }
        }
    }
    const TaskListButtonStates s = TaskListButtons(in);
    Show(m_btnAbort.GetSafeHwnd(), s.abortShown);
    Enable(m_btnAbort.GetSafeHwnd(), s.abortEnabled);
    Show(m_btnRun.GetSafeHwnd(), s.runShown);
    Enable(m_btnRun.GetSafeHwnd(), s.runEnabled);
    Enable(m_btnSkip.GetSafeHwnd(), s.skipEnabled);
    Enable(m_btnResume.GetSafeHwnd(), s.resumeEnabled);
    Enable(m_btnDelete.GetSafeHwnd(), s.deleteEnabled);
    Enable(m_btnMoveUp.GetSafeHwnd(), s.moveUpEnabled);
    Enable(m_btnMoveDown.GetSafeHwnd(), s.moveDownEnabled);
}

void CTaskListDlg::OnRun() { m_tasks.StartWorker(); }

void CTaskListDlg::OnAbort() { m_tasks.StopWorker(); }

// Only raises the flag and does not wait for the current task to end. While it is set,
// TaskListButtons keeps both Skip and Abort disabled.
void CTaskListDlg::OnSkip()
{
    if (!m_tasks.m_bSkip)
        m_tasks.m_bSkip = true;
}

// Puts the selected tasks that ended incomplete or were aborted back to waiting and leaves the
// others alone, so a mixed selection is fine. It starts no worker itself; with automatic running
// on, it takes the same way through the main window as newly added files.
void CTaskListDlg::OnResume()
{
    if (m_pView == nullptr)
        return;
    CListCtrl& list = m_pView->GetListCtrl();
    const HWND view = m_pView->GetSafeHwnd();
    bool changed = false;
    for (int row = list.GetNextItem(-1, LVNI_SELECTED); row != -1; row = list.GetNextItem(row, LVNI_SELECTED)) {
        const auto task = m_tasks.FindTask(static_cast<DWORD>(list.GetItemData(row)));
        if (!task || (task->state != kTaskIncomplete && task->state != kTaskAborted))
            continue;
        task->state = kTaskWaiting;
        ::PostMessageW(view, UM_LISTUPDATEITEM, task->id, 1);
        changed = true;
    }
    // With nothing changed there is no repaint and no request to run.
    if (!changed)
        return;
    ::RedrawWindow(view, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    UpdateButtons();
    if (AutoRun())
        PostTasksAdded();
}

void CTaskListDlg::OnDelete()
{
    // The view does the removing when it handles the message, after this command has returned.
    // Moving up and down works the same way.
    if (m_pView != nullptr)
        ::PostMessageW(m_pView->GetSafeHwnd(), UM_REMOVETASKS, 0, 0);
}

void CTaskListDlg::OnMoveUp()
{
    if (m_pView != nullptr)
        ::PostMessageW(m_pView->GetSafeHwnd(), UM_TASKMOVEUP, 0, 0);
}

void CTaskListDlg::OnMoveDown()
{
    if (m_pView != nullptr)
        ::PostMessageW(m_pView->GetSafeHwnd(), UM_TASKMOVEDOWN, 0, 0);
}

void CTaskListDlg::OnAutoRun()
{
    // The box has already changed when the command arrives, so its present state is the new
    // setting. OnTaskStateChanged goes the other way and sets the box from the setting.
    const DWORD on = IsDlgButtonChecked(GetSafeHwnd(), kTaskListAutoRun) == BST_CHECKED ? 1 : 0;
    m_app.ChangeSettings([on](AppSettings& s) { s.AutoRunWhenTaskChanges = on; });
}

void CTaskListDlg::OnSelectAll()
{
    // The message goes to the window that has the focus, whichever that is, and not always to this
    // dialog's list.
    if (const HWND focus = GetFocus())
        ::PostMessageW(focus, UM_LISTSELECTALL, 0, 0);
}

LRESULT CTaskListDlg::OnTaskStateChanged(WPARAM, LPARAM)
{
    CheckDlgButton(GetSafeHwnd(), kTaskListAutoRun, AutoRun() ? BST_CHECKED : BST_UNCHECKED);
    UpdateButtons();
    return 0;
}

void CTaskListDlg::OnTimer(UINT_PTR id)
{
    // A Windows timer repeats until it is killed. Stopping it here makes it fire once for each run
    // of selection changes.
    if (id == kTaskListButtonTimer) {
        UpdateButtons();
        KillTimer(kTaskListButtonTimer);
        return;
    }
    Default();
}

void CTaskListDlg::OnItemChanged(NMHDR*, LRESULT* result)
{
    // Every change restarts the timer: a run of changes updates once.
    SetTimer(kTaskListButtonTimer, kTaskListButtonDelayMs, nullptr);
    *result = 0;
}

LRESULT CTaskListDlg::OnActivate(WPARAM wp, LPARAM)
{
    const LRESULT result = Default();
    // A click on this window also brings the main window up, directly behind it. SWP_NOACTIVATE
    // leaves the activation with the window that was clicked.
    if (LOWORD(wp) == WA_CLICKACTIVE) {
        const HWND main = m_app.GetMainWindow();
        if (main != nullptr && main != GetSafeHwnd())
            ::SetWindowPos(main, GetSafeHwnd(), 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
    return result;
}

LRESULT CTaskListDlg::OnSysCommand(WPARAM wp, LPARAM)
{
    // The system uses the low four bits of wp for itself, so they are masked off: 0xF063 still
    // counts as SC_CLOSE, 0xF060. Closing hides the window and keeps the list and its tasks.
    if ((wp & 0xFFF0) == SC_CLOSE) {
        ShowWindow(SW_HIDE);
        return 0;
    }
    return Default();
}

void CTaskListDlg::OnSysColorChange()
{
    Default();
    if (m_pSkinSelector != nullptr)
        m_pSkinSelector->RefreshSkinColor();
}

BOOL CTaskListDlg::DestroyWindow()
{
    // Saved while the window is still in its real state. This also sets m_dwPlacementSaved, so
    // OnDestroy does not write over it with a hidden window.
    if (GetSafeHwnd() != nullptr)
        SavePlacement(m_appKey);
    return CResizableDialog::DestroyWindow();
}

void CTaskListDlg::OnDestroy()
{
    // A window being destroyed is hidden already, so this save point writes
    // only when no other has: it would record a visible window as hidden.
    if (m_dwPlacementSaved == 0)
        SavePlacement(m_appKey);
    const HWND self = GetSafeHwnd();
    m_app.Windows().Unregister(self);
    // Each handle is cleared only if it is still this dialog's own, so one set by another window
    // meanwhile is kept.
    if (m_tasks.m_hNotifyWnd == self)
        m_tasks.m_hNotifyWnd = nullptr;
    if (m_pView != nullptr && m_tasks.m_hView == m_pView->GetSafeHwnd())
        m_tasks.m_hView = nullptr;
    m_pView = nullptr;
    Default();
}

void CTaskListDlg::PostTasksAdded()
{
    if (const HWND main = m_app.GetMainWindow())
        ::PostMessageW(main, UM_TASKSADDED, 0, 0);
}

// Posts one message for each file added, and the main window joins them into a single run. The
// setting is read anew for every file.
void CTaskListDlg::AddFiles(const std::vector<CString>& paths)
{
    for (const CString& path : paths) {
        // A file that cannot be added is skipped; the next one is tried.
        if (SUCCEEDED(m_tasks.AddLocalTask(path, 0)) && AutoRun())
            PostTasksAdded();
    }
}

// Shows the file dialog with the program's other windows disabled and queues what was chosen. It
// fails only when the choice did not fit the buffer or a file name was invalid; a cancel gives
// S_OK, as does a chosen file that could not be added.
HRESULT CTaskListDlg::OpenFiles(CWnd* owner)
{
    // 1.
    EnableAppWindows(&m_app, nullptr, FALSE);
    HRESULT hr = S_OK;
    {
        // 2.
        CVekGuiFileDialog dialog(TRUE, u"gxf", u"*.gxf",
            OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY | OFN_ENABLESIZING,
            LoadText(IDS_TASKLIST_GXF_FILTER), nullptr, kOpenFilesCallSite);
        std::vector<WCHAR> buffer(kTaskListFileBufferChars, 0);
        const CString initial(u"*.gxf");
        // Copies the five characters without a terminator; the zeros the buffer was filled with
        // end the text.
        std::copy(initial.GetString(), initial.GetString() + initial.GetLength(), buffer.begin());
        // The dialog writes the names into this buffer and GetNextPathName reads them from it, so
        // it has to live until the paths have been collected.
        dialog.m_ofn.lpstrFile = buffer.data();
        dialog.m_ofn.nMaxFile = kTaskListFileBufferChars;
        if (dialog.DoModal() == IDOK) {
            // 3.
            std::vector<CString> paths;
            for (POSITION at = dialog.GetStartPosition(); at != nullptr;)
                paths.push_back(dialog.GetNextPathName(at));
            // 4.
            AddFiles(paths);
        } else {
            // 5.
            const DWORD error = CommDlgExtendedError();
            // A plain cancel leaves the error at 0 and passes silently. These two mean that the
            // user did choose files but the choice could not be returned.
            if (error == FNERR_BUFFERTOOSMALL || error == FNERR_INVALIDFILENAME) {
                VekGuiMessageBox(LoadText(IDS_TASKLIST_TOO_MANY_FILES), MB_OK, 0,
                    CAppProfile::Current().GetAppName(), nullptr, owner != nullptr ? owner->GetSafeHwnd() : nullptr);
                hr = E_FAIL;
            }
        }
    }
    // 6. On every path, so no window of the program stays disabled.
    EnableAppWindows(&m_app, nullptr, TRUE);
    return hr;
}

// Collects the usable paths first and queues them afterwards. Shortcuts are followed to their
// targets, and only .gxf files are taken; an entry that does not qualify is passed over without a
// message. It releases the drop handle, so the caller must not use it again.
void CTaskListDlg::AddDroppedFiles(HDROP drop)
{
    std::vector<CString> paths;
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        // 1. Each path at its own length: a long one is never cut into
        // another name.
        const UINT length = DragQueryFileW(drop, i, nullptr, 0);
        // The reported length leaves out the terminator, hence the extra character.
        std::vector<WCHAR> buffer(length + 1, 0);
        if (length == 0 || DragQueryFileW(drop, i, buffer.data(), length + 1) != length)
            continue;
        CString path(buffer.data(), static_cast<int>(length));
        if (HasExtensionNoCase(path, u".lnk") || HasExtensionNoCase(path, u".desktop"))
            path = ResolveShortcut(path);
        // 2.
        if (path.IsEmpty() || !HasExtensionNoCase(path, u".gxf"))
            continue;
        // Only a path known to be a folder is refused here. One whose attributes cannot be read
        // goes on to the task manager, which decides whether it can be added.
        const DWORD attributes = GetFileAttributesW(path);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            continue;
        paths.push_back(path);
    }
    // 3.
    AddFiles(paths);
    // 4.
    DragFinish(drop);
}

void CTaskListDlg::OnDropFiles(HDROP drop)
{
    AddDroppedFiles(drop);
    Default();
}
