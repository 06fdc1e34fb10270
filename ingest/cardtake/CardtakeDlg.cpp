/*
 * Runs the main window: the list frame for browsing cards, the destination folder, and the two
 * background threads that register and copy clips. OnInitDialog builds the frame first, restores
 * the saved state and starts the threads last. Register and Transfer turn the selected items into
 * a request; Transfer adds copy commands for the worker, whose status comes back as window
 * messages that drive the tray icon. Closing only hides or minimises the window; OnExit stops the
 * threads and then ends the dialog. Pausing goes through the worker's run event, which the tray
 * menu sets and reads.
 */
#include "ingest/cardtake/CardtakeDlg.h"

#include "ingest/cardtake/AboutDlg.h"
#include "ingest/cardtake/CardtakeApp.h"
#include "ingest/cardtake/CardtakeEdition.h"
#include "ingest/cardtake/FolderDialog.h"
#include "ingest/cardtake/WorkArea.h"
#include "ingest/framework/CopyCommand.h"
#include "ingest/framework/CopyDialogs.h"
#include "ingest/framework/EditorProjectFolder.h"
#include "ingest/framework/PathFunctions.h"
#include "ingest/framework/ShotRequests.h"
#include "ingest/listframe/ContentsView.h"
#include "ingest/listframe/FolderView.h"
#include "ingest/listframe/ListFrame.h"
#include "ingest/listframe/MetadataView.h"

#include "makerlibs/vekgui/VekGuiFolderDialog.h"
#include "makerlibs/vekgui/VekGuiMenu.h"
#include "platform/kernel/Waits.h"
#include "platform/shell/FolderBrowser.h"
#include "platform/shell/ShellChangeNotify.h"
#include "platform/shell/ShellFolders.h"
#include "platform/ui/AppProfile.h"
#include "platform/ui/Button.h"
#include "platform/ui/CException.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Focus.h"
#include "platform/ui/ListView.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Messages.h"
#include "platform/ui/RegisteredMessages.h"
#include "platform/ui/ResourceHandle.h"
#include "platform/ui/SessionEnd.h"
#include "platform/ui/Timers.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowPlacement.h"
#include "platform/ui/WindowProperties.h"
#include "platform/ui/WindowTree.h"

namespace {

constexpr UINT kBlinkMs = 500;
constexpr UINT kEditorMs = 1000;
// The work folder picker's call site (the dialog library keeps its place).
constexpr GUID kWorkFolderPickerId { 0x2F4B1C60, 0x5A8E, 0x4C1D, { 0x9B, 0x31, 0x6E, 0x0C, 0x52, 0x7A, 0x18, 0xD4 } };

CString LoadText(UINT id)
{
    CString text;
    text.LoadString(id);
    return text;
}

// On cancel `folder` is left untouched and the result is false.
bool PickCardFolder(CWnd* owner, CString& folder)
{
    CFolderDialog dialog(LoadText(IDS_SELECT_GF_FOLDER), owner);
    if (dialog.DoModal() != IDOK)
        return false;
    folder = dialog.GetFolderPath();
    return true;
}

} // namespace

// The folder used until a WorkFolder setting has been saved: GF below the user's documents.
CString DefaultWorkFolder()
{
    WCHAR documents[MAX_PATH] {};
    SHGetSpecialFolderPathW(nullptr, documents, CSIDL_PERSONAL, FALSE);
    return FileLib::AppendToFolder(CString(documents), CString(u"GF"));
}

BEGIN_MESSAGE_MAP(CCardtakeDlg, CResizableDialog)
    ON_WM_DESTROY()
    ON_WM_TIMER()
    ON_WM_QUERYDRAGICON()
    ON_WM_SYSCOLORCHANGE()
    ON_MESSAGE(WM_SYSCOMMAND, &CCardtakeDlg::OnSysCommand)
    ON_MESSAGE(WM_ACTIVATE, &CCardtakeDlg::OnActivate)
    ON_MESSAGE(WM_INITMENUPOPUP, &CCardtakeDlg::OnInitMenuPopup)
    ON_MESSAGE(WM_GET_LIST_FRAME, &CCardtakeDlg::OnGetListFrame)
    ON_MESSAGE(WM_UPDATE_CONTROLS, &CCardtakeDlg::OnUpdateControls)
    ON_MESSAGE(WM_TRAY_NOTIFY, &CCardtakeDlg::OnTrayNotify)
    ON_MESSAGE(WM_COPY_STATUS, &CCardtakeDlg::OnCopyStatus)
    ON_MESSAGE(WM_COPY_QUEUE_EMPTY, &CCardtakeDlg::OnCopyQueueEmpty)
    ON_MESSAGE(WM_QUERYENDSESSION, &CCardtakeDlg::OnQueryEndSession)
    ON_MESSAGE(WM_ENDSESSION, &CCardtakeDlg::OnEndSession)
    ON_COMMAND(IDC_ADD_FOLDER, &CCardtakeDlg::OnAddFolder)
    ON_COMMAND(IDC_LIST_VIEW, &CCardtakeDlg::OnListView)
    ON_COMMAND(IDC_DETAIL_VIEW, &CCardtakeDlg::OnDetailView)
    ON_COMMAND(IDC_ICON_SIZE, &CCardtakeDlg::OnIconSize)
    ON_COMMAND(IDC_METADATA, &CCardtakeDlg::OnMetadata)
    ON_COMMAND(IDC_SELECT_WORK_FOLDER, &CCardtakeDlg::OnSelectWorkFolder)
    ON_COMMAND(IDC_USE_PROJECT_FOLDER, &CCardtakeDlg::OnUseProjectFolder)
    ON_COMMAND(IDC_REGISTER, &CCardtakeDlg::OnRegister)
    ON_COMMAND(IDC_TRANSFER, &CCardtakeDlg::OnTransfer)
    ON_COMMAND(ID_TRAY_OPEN, &CCardtakeDlg::OnTrayOpen)
    ON_COMMAND(ID_TRAY_INFORMATION, &CCardtakeDlg::OnTrayInformation)
    ON_COMMAND(ID_TRAY_STOP, &CCardtakeDlg::OnTrayStop)
    ON_COMMAND(ID_TRAY_STOP_ALL, &CCardtakeDlg::OnTrayStopAll)
    ON_COMMAND(ID_TRAY_PAUSE, &CCardtakeDlg::OnTrayPause)
    ON_COMMAND(ID_TRAY_PAUSE_DURING_PLAYBACK, &CCardtakeDlg::OnTrayPauseDuringPlayback)
    ON_COMMAND(ID_TRAY_EXIT, &CCardtakeDlg::OnExit)
END_MESSAGE_MAP()

CCardtakeDlg::CCardtakeDlg()
    : CResizableDialog(IDD_CARDTAKE_DIALOG)
{
}

// Covers a dialog that ends without OnExit; after OnExit the stop does nothing more.
CCardtakeDlg::~CCardtakeDlg()
{
    StopThreads();
    for (HICON icon : m_hTrayIcons)
        if (icon != nullptr)
            DestroyIcon(icon);
}

// Null while there is no frame, or when its contents view is of another class, so callers test the
// result.
CLFContentsView* CCardtakeDlg::ContentsView() const
{
    return m_pListFrame != nullptr ? dynamic_cast<CLFContentsView*>(m_pListFrame->ContentsView()) : nullptr;
}

bool CCardtakeDlg::Checked(int id) const { return IsDlgButtonChecked(GetSafeHwnd(), id) == BST_CHECKED; }

BOOL CCardtakeDlg::OnInitDialog()
{
    // What WM_CREATE does on the system this was made for: the dialog
    // object is bound to its window only at WM_INITDIALOG here.
    const HWND self = GetSafeHwnd();
    CListFrameConfig config;
    config.folderView = RUNTIME_CLASS(CLFFolderView);
    config.contentsView = RUNTIME_CLASS(CLFContentsView);
    config.metadataView = RUNTIME_CLASS(CLFMetadataView);
    config.pickFolder = &PickCardFolder;
    m_pListFrame = new CListFrame(std::move(config));
    // Without the frame the dialog cannot work: the pointer goes back to null, which the other
    // methods test for, and the dialog ends with -1.
    if (!m_pListFrame->Create(RECT { 0, 0, 1, 1 }, this)) {
        m_pListFrame = nullptr;
        EndDialog(-1);
        return FALSE;
    }
    ::SetWindowPos(m_pListFrame->GetSafeHwnd(), nullptr, 0, 0, 300, 300, SWP_NOZORDER | SWP_SHOWWINDOW);
    // Set early, so that a second start can find this window through ActivateInstanceProc;
    // OnDestroy removes it.
    SetPropW(self, kCardtakeDialogProperty, reinterpret_cast<HANDLE>(1));

    // 1, 2, 3.
    CResizableDialog::OnInitDialog();
    SetWindowTextW(self, LoadText(IDS_CARDTAKE_TITLE));
    const CString about = LoadText(IDS_CARDTAKE_ABOUT);
    if (!about.IsEmpty()) {
        const HMENU system = GetSystemMenu(self, FALSE);
        AppendMenuW(system, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(system, MF_STRING, IDM_ABOUTBOX, about);
    }
    m_hIcon = LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDI_CARDTAKE));
    SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));

    // 4. The frame over the placeholder, then the anchors.
    ::SetWindowPos(m_pListFrame->GetSafeHwnd(), nullptr, 0, 0, 0, 0, SWP_NOZORDER);
    // The placeholder control in the dialog template marks where the frame goes. This is measured
    // before the anchors are added and before the saved window size is applied, while the
    // template's layout still holds.
    const RECT place = ChildRectInClient(::GetDlgItem(self, IDC_LIST_FRAME_PLACE), self);
    ::SetWindowPos(m_pListFrame->GetSafeHwnd(), nullptr, place.left, place.top, place.right - place.left,
        place.bottom - place.top, SWP_NOZORDER);
    AddAnchor(m_pListFrame);
    // Each row is the control, its vertical and its horizontal anchor, in the order in which
    // AddAnchor takes them.
    static constexpr int kAnchors[][3] = {
        { IDC_ADD_FOLDER, 0, 0 }, { IDC_ICON_SIZE, 0, 2 }, { IDC_LIST_VIEW, 0, 2 }, { IDC_DETAIL_VIEW, 0, 2 },
        { IDC_METADATA, 0, 2 }, { IDC_WORK_FOLDER, 2, 1 }, { IDC_SELECT_WORK_FOLDER, 2, 2 },
        { IDC_USE_PROJECT_FOLDER, 2, 0 }, { IDC_REGISTER, 2, 2 }, { IDC_TRANSFER, 2, 2 }, { IDCANCEL, 2, 2 },
    };
    for (const auto& [id, vertical, horizontal] : kAnchors)
        AddAnchor(id, vertical, horizontal);

    // 5. The window where it was, whole on the screen.
    const CAppProfile& profile = CAppProfile::Current();
    RECT rect {};
    ::GetWindowRect(self, &rect);
    // Each edge defaults to the current one, so a first run keeps the position the dialog was
    // created at.
    rect.left = static_cast<int>(profile.GetProfileInt(kProfilesSection, u"WndLeft", rect.left));
    rect.top = static_cast<int>(profile.GetProfileInt(kProfilesSection, u"WndTop", rect.top));
    rect.right = static_cast<int>(profile.GetProfileInt(kProfilesSection, u"WndRight", rect.right));
    rect.bottom = static_cast<int>(profile.GetProfileInt(kProfilesSection, u"WndBottom", rect.bottom));
    // The saved position may lie on a screen that is gone or has become smaller.
    FitRectToWorkArea(rect);
    ::MoveWindow(self, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, TRUE);
    m_pListFrame->LoadLayout();
    // The folders and cards, the remembered one selected (and loaded).
    if (auto* folders = dynamic_cast<CLFFolderView*>(m_pListFrame->FolderView()))
        folders->OnInitialUpdate();
    LoadControlSettings();
    ::ShowWindow(self, profile.GetProfileInt(kProfilesSection, u"WndMaximized", 0) != 0 ? SW_SHOWMAXIMIZED : SW_SHOW);

    // 6. Cards that come and go reach the folder view.
    if (CLFListView* folders = m_pListFrame->FolderView()) {
        ITEMIDLIST* desktop = nullptr;
        if (SUCCEEDED(SHGetSpecialFolderLocation(self, CSIDL_DESKTOP, &desktop))) {
            // The desktop is the root of the shell's tree, and TRUE includes everything below it,
            // so drives and cards anywhere are reported. The messages go straight to the folder
            // view, not to this dialog.
            SHChangeNotifyEntry entry { desktop, TRUE };
            m_nShellNotify = SHChangeNotifyRegister(folders->GetSafeHwnd(), SHCNRF_ShellLevel,
                SHCNE_MEDIAINSERTED | SHCNE_MEDIAREMOVED | SHCNE_DRIVEREMOVED | SHCNE_DRIVEADD, WM_SHELL_CHANGE, 1,
                &entry);
            ILFree(desktop);
        }
    }

    // 7-9. The icon, the worker, the register thread.
    m_hTrayIcons[0] = LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDI_TRAY));
    m_hTrayIcons[1] = LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDI_TRAY_ALT));
    if (!m_trayIcon.Create(this, LoadText(IDS_TRAY_TIP), m_hTrayIcons[0])) {
        // Without the icon there is no way back from a hidden window and no
        // Exit: Close minimises, and the system menu gets Exit.
        CString exit;
        // The wording of Exit is taken from the tray menu, so that it is the same in both places.
        // OnSysCommand handles the item when it sits in the system menu.
        CVekGuiMenu tray;
        if (tray.LoadMenu(IDR_TRAY_MENU) && tray.GetSubMenu(0) != nullptr)
            exit = tray.GetSubMenu(0)->GetMenuString(ID_TRAY_EXIT, MF_BYCOMMAND);
        const HMENU system = GetSystemMenu(self, FALSE);
        AppendMenuW(system, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(system, MF_STRING, ID_TRAY_EXIT, exit);
    }
    m_worker.Start(this);
    // The listener is set before the queue's thread starts, so that the thread does not run
    // without it.
    m_registerQueue.SetIdleListener(&m_worker);
    m_registerQueue.Start();

    // 10, 11.
    CString useProject;
    ::GetDlgItemTextW(self, IDC_USE_PROJECT_FOLDER, useProject.GetBuffer(256), 256);
    useProject.ReleaseBuffer();
    if (ApplyBrandRule(useProject))
        ::SetDlgItemTextW(self, IDC_USE_PROJECT_FOLDER, useProject);
    // With no folder selected, the user is asked for one. The command is posted, so the picker
    // opens after this initialisation has returned instead of in the middle of it.
    if (auto* folders = dynamic_cast<ILFFolderView*>(m_pListFrame->FolderView()); folders != nullptr
        && folders->GetSelectedPath().IsEmpty())
        m_pListFrame->PostMessage(WM_COMMAND, ID_LF_ADD_FOLDER, 0);
    return TRUE;
}

void CCardtakeDlg::LoadControlSettings()
{
    const HWND self = GetSafeHwnd();
    const CAppProfile& profile = CAppProfile::Current();
    ::SetDlgItemTextW(self, IDC_WORK_FOLDER, profile.GetProfileString(kProfilesSection, u"WorkFolder", DefaultWorkFolder()));
    OnUpdateControls(0, 0);
    // The tick has to be restored before TestEditorPresence, which reads it to decide whether the
    // work folder can be edited.
    CheckDlgButton(self, IDC_USE_PROJECT_FOLDER, profile.GetProfileInt(kProfilesSection, u"UseProjectFolder", 0) != 0);
    m_bEnablePauseCommand = profile.GetProfileInt(kProfilesSection, u"EnablePauseCommand", 1) != 0;
    TestEditorPresence();
    // The editor may start or quit at any time, so its presence is polled once a second.
    SetTimer(kEditorTimer, kEditorMs, nullptr);
    ::EnableWindow(::GetDlgItem(self, IDC_REGISTER), FALSE);
    ::EnableWindow(::GetDlgItem(self, IDC_TRANSFER), FALSE);
}

void CCardtakeDlg::SaveSettings()
{
    const HWND self = GetSafeHwnd();
    CAppProfile& profile = CAppProfile::Current();
    WINDOWPLACEMENT placement {};
    if (GetWindowPlacement(self, &placement)) {
        // The normal position is the restored rectangle even while the window is maximised or
        // minimised, so the next start does not take the full screen as its normal size. The
        // maximised state is saved separately.
        profile.WriteProfileInt(kProfilesSection, u"WndLeft", placement.rcNormalPosition.left);
        profile.WriteProfileInt(kProfilesSection, u"WndTop", placement.rcNormalPosition.top);
        profile.WriteProfileInt(kProfilesSection, u"WndRight", placement.rcNormalPosition.right);
        profile.WriteProfileInt(kProfilesSection, u"WndBottom", placement.rcNormalPosition.bottom);
    }
    profile.WriteProfileInt(kProfilesSection, u"WndMaximized", IsZoomed(self) ? 1 : 0);
    WCHAR folder[MAX_PATH] {};
    ::GetDlgItemTextW(self, IDC_WORK_FOLDER, folder, MAX_PATH);
    profile.WriteProfileString(kProfilesSection, u"WorkFolder", folder);
    profile.WriteProfileInt(kProfilesSection, u"UseProjectFolder", Checked(IDC_USE_PROJECT_FOLDER) ? 1 : 0);
    profile.WriteProfileInt(kProfilesSection, u"EnablePauseCommand", m_bEnablePauseCommand ? 1 : 0);
}

// The views, the frame's layout and the dialog's own.
void CCardtakeDlg::SaveAll()
{
    // The contents view may be missing, for instance when the frame could not be created; the
    // dialog's own settings are saved anyway.
    if (CLFContentsView* contents = ContentsView())
        contents->SaveSettings();
    if (m_pListFrame != nullptr)
        m_pListFrame->SaveLayout();
    SaveSettings();
}

void CCardtakeDlg::TestEditorPresence()
{
    const HWND self = GetSafeHwnd();
    const bool editor = FindWindowW(kEditorWindowClass, nullptr) != nullptr;
    ::EnableWindow(::GetDlgItem(self, IDC_USE_PROJECT_FOLDER), editor ? TRUE : FALSE);
    // The work folder is locked only while the editor runs and the box is ticked. When the editor
    // quits, the box is greyed but keeps its tick, and the folder can be edited again.
    const BOOL free = !(editor && Checked(IDC_USE_PROJECT_FOLDER));
    ::EnableWindow(::GetDlgItem(self, IDC_WORK_FOLDER), free);
    ::EnableWindow(::GetDlgItem(self, IDC_SELECT_WORK_FOLDER), free);
}

void CCardtakeDlg::EnableWorkFolderControls()
{
    const HWND self = GetSafeHwnd();
    const HWND box = ::GetDlgItem(self, IDC_USE_PROJECT_FOLDER);
    // Same rule as in TestEditorPresence, but the enabled state of the box stands for the editor.
    // That timer sets it, so it can be up to about a second old.
    const BOOL free = !(::IsWindowEnabled(box) && Checked(IDC_USE_PROJECT_FOLDER));
    ::EnableWindow(::GetDlgItem(self, IDC_WORK_FOLDER), free);
    ::EnableWindow(::GetDlgItem(self, IDC_SELECT_WORK_FOLDER), free);
}

void CCardtakeDlg::OnDestroy()
{
    RemovePropW(GetSafeHwnd(), kCardtakeDialogProperty);
    // Zero means that the registration failed or was never made.
    if (m_nShellNotify != 0)
        SHChangeNotifyDeregister(m_nShellNotify);
    m_nShellNotify = 0;
    // At WM_DESTROY the child controls still exist, so their text and ticks can still be read.
    SaveSettings();
    CResizableDialog::OnDestroy();
}

// The base class is not called, as it would end the dialog: copies go on in the background, and
// the program ends through OnExit. The window is hidden only when the tray icon is there to bring
// it back.
void CCardtakeDlg::OnCancel()
{
    if (m_trayIcon.IsAdded())
        ::ShowWindow(GetSafeHwnd(), SW_HIDE);
    else
        ::ShowWindow(GetSafeHwnd(), SW_MINIMIZE);
}

LRESULT CCardtakeDlg::OnSysCommand(WPARAM command, LPARAM)
{
    // The system uses the low four bits of a WM_SYSCOMMAND value for itself, so they are masked
    // off. IDM_ABOUTBOX is 16 (0x10), which the mask leaves whole: 0x10 to 0x1F all match.
    if ((command & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg about(this);
        about.DoModal();
        return 0;
    }
    if (command == ID_TRAY_EXIT) {
        OnExit();
        return 0;
    }
    return Default();
}

LRESULT CCardtakeDlg::OnActivate(WPARAM state, LPARAM)
{
    const LRESULT result = Default();
    if (LOWORD(state) != WA_INACTIVE)
        if (CCardtakeApp* app = dynamic_cast<CCardtakeApp*>(AfxGetApp()))
            app->OnMainDialogActivated();
    return result;
}

void CCardtakeDlg::OnSysColorChange()
{
    Default();
    if (CCardtakeApp* app = dynamic_cast<CCardtakeApp*>(AfxGetApp()))
        app->RefreshSkinColor();
}

// The run event is set while copying may go on, so "not signalled" means paused. The zero timeout
// reads the state without waiting.
bool CCardtakeDlg::IsPaused() const { return WaitForSingleObject(m_worker.RunEvent(), 0) != WAIT_OBJECT_0; }

LRESULT CCardtakeDlg::OnInitMenuPopup(WPARAM menu, LPARAM)
{
    const HMENU popup = reinterpret_cast<HMENU>(menu);
    // The ticks are worked out each time a menu opens, so no other code has to update them when
    // the state changes.
    CheckMenuItem(popup, ID_TRAY_PAUSE, MF_BYCOMMAND | (IsPaused() ? MF_CHECKED : MF_UNCHECKED));
    CheckMenuItem(popup, ID_TRAY_PAUSE_DURING_PLAYBACK,
        MF_BYCOMMAND | (m_bEnablePauseCommand ? MF_CHECKED : MF_UNCHECKED));
    // The dialog is disabled while a modal box is open over it; OnExit refuses in the same case.
    EnableMenuItem(popup, ID_TRAY_EXIT, MF_BYCOMMAND | (::IsWindowEnabled(GetSafeHwnd()) ? MF_ENABLED : MF_GRAYED));
    return 0;
}

void CCardtakeDlg::OnTimer(UINT_PTR id)
{
    if (id == kBlinkTimer) {
        // Switches between the two icons on each tick; m_nTrayIconShown remembers which one is up.
        m_nTrayIconShown = m_nTrayIconShown == IDI_TRAY ? IDI_TRAY_ALT : IDI_TRAY;
        m_trayIcon.SetIcon(m_hTrayIcons[m_nTrayIconShown == IDI_TRAY ? 0 : 1]);
        SetTimer(kBlinkTimer, kBlinkMs, nullptr);
    } else if (id == kEditorTimer) {
        TestEditorPresence();
        SetTimer(kEditorTimer, kEditorMs, nullptr);
    }
    Default();
}

LRESULT CCardtakeDlg::OnGetListFrame(WPARAM, LPARAM)
{
    return reinterpret_cast<LRESULT>(m_pListFrame != nullptr ? m_pListFrame->GetSafeHwnd() : nullptr);
}

LRESULT CCardtakeDlg::OnUpdateControls(WPARAM, LPARAM)
{
    const HWND self = GetSafeHwnd();
    CLFContentsView* contents = ContentsView();
    // Register and Transfer need a selection. With no contents view both are greyed, and the rest,
    // which reads that view, is skipped.
    const bool selection = contents != nullptr && !contents->GetSelectedItems().empty();
    ::EnableWindow(::GetDlgItem(self, IDC_REGISTER), selection);
    ::EnableWindow(::GetDlgItem(self, IDC_TRANSFER), selection);
    if (contents == nullptr)
        return 1;
    // The view type is a two-bit field, so it is masked and compared whole: LVS_REPORT is 1 and
    // LVS_LIST is 3, and a test of the single bit would take a list for a report.
    const bool report = (::GetWindowLongPtrW(contents->List().GetSafeHwnd(), GWL_STYLE) & LVS_TYPEMASK) == LVS_REPORT;
    CheckDlgButton(self, IDC_LIST_VIEW, report ? BST_UNCHECKED : BST_CHECKED);
    CheckDlgButton(self, IDC_DETAIL_VIEW, report ? BST_CHECKED : BST_UNCHECKED);
    ::EnableWindow(::GetDlgItem(self, IDC_METADATA), contents->Tabs().GetCurSel() > 0);
    CheckDlgButton(self, IDC_METADATA, m_pListFrame->MetadataVisible() ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(self, IDC_ICON_SIZE, contents->SmallThumbnails() ? BST_CHECKED : BST_UNCHECKED);
    return 1;
}

LRESULT CCardtakeDlg::OnTrayNotify(WPARAM id, LPARAM mouse)
{
    return m_trayIcon.OnNotify(static_cast<UINT>(id), static_cast<UINT>(mouse));
}

LRESULT CCardtakeDlg::OnCopyStatus(WPARAM status, LPARAM)
{
    switch (status) {
    case COPY_STATUS_STARTED:
        m_nTrayIconShown = IDI_TRAY;
        m_trayIcon.SetIcon(m_hTrayIcons[0]);
        SetTimer(kBlinkTimer, kBlinkMs, nullptr);
        break;
    case COPY_STATUS_FINISHED:
        // The blinking may stop on the alternate icon, so the normal one is set again, and the tip
        // goes back from the progress text to the standard one.
        KillTimer(kBlinkTimer);
        m_nTrayIconShown = IDI_TRAY;
        m_trayIcon.SetIcon(m_hTrayIcons[0]);
        m_trayIcon.SetTip(LoadText(IDS_TRAY_TIP));
        break;
    case COPY_STATUS_PROGRESS:
        m_trayIcon.SetTip(m_worker.GetCurrentDisplayText());
        break;
    // Paused and resumed arrive here too and change neither the icon nor the tip.
    default:
        break;
    }
    return 1;
}

LRESULT CCardtakeDlg::OnCopyQueueEmpty(WPARAM, LPARAM)
{
    // Arrives as a window message, so this runs on the dialog's own thread.
    m_worker.ShowFinished();
    return 0;
}

LRESULT CCardtakeDlg::OnEditorCommand(WPARAM command, LPARAM)
{
    // While the option is off, both commands are ignored, the resume as well as the pause.
    if (!m_bEnablePauseCommand)
        return 0;
    // 0 pauses and 1 resumes; other values do nothing.
    if (command == 0)
        m_worker.Pause();
    else if (command == 1)
        m_worker.Resume();
    return 0;
}

LRESULT CCardtakeDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // The number of a registered message is known only at run time, so it cannot stand in the
    // message map as a constant and is compared here. Zero means not registered yet, or that
    // registering failed; then it is tried again at the next message.
    if (m_nEditorCommand == 0)
        m_nEditorCommand = RegisterWindowMessageW(kEditorCommandMessage);
    // The test for zero keeps WM_NULL from counting as the editor's command while the number is
    // still 0.
    if (message != 0 && message == m_nEditorCommand)
        return OnEditorCommand(wParam, lParam);
    return CResizableDialog::WindowProc(message, wParam, lParam);
}

bool CCardtakeDlg::CopyQueuedOrRunning() { return m_worker.IsBusy(); }

void CCardtakeDlg::StopThreads()
{
    // OnExit, OnEndSession and the destructor all come here, and the flag lets only the first
    // through. It is never cleared, so the threads are not started again.
    if (m_bThreadsStopped)
        return;
    m_bThreadsStopped = true;
    m_worker.Shutdown();
    m_registerQueue.Stop();
}

LRESULT CCardtakeDlg::OnQueryEndSession(WPARAM, LPARAM)
{
    // Saved before the question, because once the session ends the process may be gone before
    // WM_DESTROY arrives.
    SaveAll();
    // The question appears only while copies are queued or running. No returns FALSE, which asks
    // the system not to end the session.
    if (CopyQueuedOrRunning() && AfxMessageBox(LoadText(IDS_CANCEL_BACKGROUND), MB_YESNO) == IDNO)
        return FALSE;
    return TRUE;
}

LRESULT CCardtakeDlg::OnEndSession(WPARAM ending, LPARAM)
{
    Default();
    // `ending` is FALSE when the session goes on after all, for instance because another program
    // refused; the copies then continue.
    if (ending)
        StopThreads();
    return 0;
}

void CCardtakeDlg::OnExit()
{
    // A disabled dialog has a modal box open, and ending it underneath that box would pull away
    // the box's owner.
    if (!::IsWindowEnabled(GetSafeHwnd()))
        return;
    if (CopyQueuedOrRunning() && AfxMessageBox(LoadText(IDS_CANCEL_BACKGROUND), MB_YESNO) == IDNO)
        return;
    // The worker was given this dialog in Start, so it is stopped while the window still exists.
    StopThreads();
    EndDialog(IDOK);
}

void CCardtakeDlg::QueueRegisterItem(PTypedRefObject<CRegQueueItem> item)
{
    m_registerQueue.QueueRegisterItem(std::move(item));
}

void CCardtakeDlg::OnAddFolder()
{
    // Goes through the frame's own command, the same one that OnInitDialog posts when no folder is
    // selected.
    if (m_pListFrame != nullptr)
        m_pListFrame->PostMessage(WM_COMMAND, ID_LF_ADD_FOLDER, 0);
}

void CCardtakeDlg::OnListView()
{
    if (CLFContentsView* contents = ContentsView())
        contents->SetReportView(false);
}

void CCardtakeDlg::OnDetailView()
{
    if (CLFContentsView* contents = ContentsView())
        contents->SetReportView(true);
}

void CCardtakeDlg::OnIconSize()
{
    CLFContentsView* contents = ContentsView();
    // A tick means small thumbnails. The view can only toggle, so it does so only when it
    // disagrees with the tick; a repeated command changes nothing.
    if (contents != nullptr && contents->SmallThumbnails() != Checked(IDC_ICON_SIZE))
        contents->ToggleThumbnailSize();
}

void CCardtakeDlg::OnMetadata()
{
    // Nothing to do when the pane already matches the tick.
    if (m_pListFrame == nullptr || m_pListFrame->MetadataVisible() == Checked(IDC_METADATA))
        return;
    m_pListFrame->SendMessage(WM_COMMAND, Checked(IDC_METADATA) ? ID_LF_METADATA_VIEW : ID_LF_HIDE_METADATA_VIEW, 0);
}

void CCardtakeDlg::OnSelectWorkFolder()
{
    WCHAR start[MAX_PATH] {};
    ::GetDlgItemTextW(GetSafeHwnd(), IDC_WORK_FOLDER, start, MAX_PATH);
    // The picker opens at the folder shown now; cancelling leaves that folder in place.
    CVekGuiFolderDialog dialog(LoadText(IDS_SELECT_WORK_FOLDER), start, this, kGFFolderPickerFlags, kWorkFolderPickerId);
    if (dialog.DoModal() != IDOK)
        return;
    ::SetDlgItemTextW(GetSafeHwnd(), IDC_WORK_FOLDER, dialog.GetFolderPath());
    PostMessage(WM_UPDATE_CONTROLS, 0, 0);
}

void CCardtakeDlg::OnUseProjectFolder() { EnableWorkFolderControls(); }

CString CCardtakeDlg::GetDestinationRoot()
{
    CString folder;
    // With the box ticked and a project folder found, clips go to Clips below that folder. If the
    // editor gives none, the work folder from the edit field is used, although the box is ticked.
    if (Checked(IDC_USE_PROJECT_FOLDER) && cmlib::GetEditorProjectFolder(folder) && !folder.IsEmpty())
        return FileLib::AppendToFolder(folder, CString(u"Clips"));
    WCHAR work[MAX_PATH] {};
    ::GetDlgItemTextW(GetSafeHwnd(), IDC_WORK_FOLDER, work, MAX_PATH);
    return CString(work);
}

void CCardtakeDlg::OnRegister()
{
    CLFContentsView* contents = ContentsView();
    if (contents == nullptr)
        return;
    const std::vector<PTypedRefObject<CGFItem>> items = contents->GetSelectedItems();
    if (items.empty())
        return;
    PTypedRefObject<CShotRegister> request(new CShotRegister(IngestToolForm::Cardtake));
    for (const PTypedRefObject<CGFItem>& item : items)
        AddSelectedItem(*request, *item);
    // AddSelectedItem may have added nothing, and an empty request is not queued.
    if (!request->Items().empty())
        QueueRegisterItem(PTypedRefObject<CRegQueueItem>(request.operator->()));
}

void CCardtakeDlg::OnTransfer()
{
    CLFContentsView* contents = ContentsView();
    if (contents == nullptr)
        return;
    const std::vector<PTypedRefObject<CGFItem>> items = contents->GetSelectedItems();
    if (items.empty())
        return;
    PTypedRefObject<CShotRegister> request(new CShotRegister(IngestToolForm::Cardtake));
    // The commands are collected first and handed over together at the end, so the message boxes
    // for clips in the way come before anything is queued.
    std::vector<CCopyWorker::Command> commands;
    // One clip: dropped when queued already or in the way at its
    // destination, else its entry and its command.
    const auto take = [&](CIngestItem* clip, const CString& extraName) {
        CCopyWorker::Command command(new CCopyCommand(clip, GetDestinationRoot()));
        // A clip that is queued already is passed over without a message.
        if (m_worker.IsDuplicate(*command))
            return;
        // A clip in the way at its destination is named to the user and skipped; the loop goes on
        // with the next one.
        if (!command->CheckDestination()) {
            CString name;
            clip->GetColumnText(name, 0, false);
            CString text;
            text.Format(LoadText(IDS_CLIP_EXISTS).GetString(), name.GetString());
            AfxMessageBox(text, MB_ICONHAND);
            return;
        }
        // A command is kept only when the request took its entry, so each queued copy has an entry
        // to register.
        if (request->AddCopiedItem(*clip, *command, extraName))
            commands.push_back(command);
    };
    for (const PTypedRefObject<CGFItem>& item : items) {
        // A playlist is split into its clips. With three clips, one of them queued already, and
        // the other two accepted, two commands result, and the playlist's own entry is added after
        // the clips.
        if (item->IsPlaylist()) {
            for (int i = 0; i < item->GetClipCount(); ++i) {
                CIngestItem* clip = item->GetClip(i, nullptr, nullptr);
                if (clip != nullptr)
                    take(clip, PlaylistClipExtraName(IngestToolForm::Cardtake, *item, *clip));
            }
            // The playlist's own entry; its command is never queued.
            CCopyCommand whole(item.operator->(), GetDestinationRoot());
            request->AddCopiedItem(*item, whole, CString());
        } else {
            take(item.operator->(), CString());
        }
    }
    QueueTransferRequests(*this, m_worker, request, commands);
}

void CCardtakeDlg::OnTrayOpen()
{
    const HWND self = GetSafeHwnd();
    // Close hides the window when there is a tray icon, so it is shown again; a minimised window
    // still counts as visible and needs a restore instead.
    if (!::IsWindowVisible(self))
        ::ShowWindow(self, SW_SHOW);
    else if (IsIconic(self))
        ::ShowWindow(self, SW_RESTORE);
    ::SetForegroundWindow(self);
}

void CCardtakeDlg::OnTrayInformation()
{
    // The progress window may not exist. It is shown without taking the focus from the program in
    // use.
    if (CCopyControler* progress = m_worker.Controler())
        ::ShowWindow(progress->GetSafeHwnd(), SW_SHOWNOACTIVATE);
}

void CCardtakeDlg::OnTrayStop() { m_worker.Stop(false); }

void CCardtakeDlg::OnTrayStopAll() { m_worker.Stop(true); }

void CCardtakeDlg::OnTrayPause()
{
    // Read once before the event changes: both the switch and the status sent afterwards depend on
    // the old state.
    const bool paused = IsPaused();
    if (paused)
        SetEvent(m_worker.RunEvent());
    else
        ResetEvent(m_worker.RunEvent());
    const WPARAM status = paused ? COPY_STATUS_RESUMED : COPY_STATUS_PAUSED;
    PostMessage(WM_COPY_STATUS, status, 0);
    // The progress window gets the same status as this dialog, if there is one.
    if (CCopyControler* progress = m_worker.Controler())
        ::PostMessageW(progress->GetSafeHwnd(), WM_COPY_STATUS, status, 0);
}

// Changes only the field: the menu shows it the next time it opens, and SaveSettings stores it.
void CCardtakeDlg::OnTrayPauseDuringPlayback() { m_bEnablePauseCommand = !m_bEnablePauseCommand; }
