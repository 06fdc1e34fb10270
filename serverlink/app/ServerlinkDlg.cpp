/*
 * Runs the main window: a message map leads control commands, timers and messages to handlers that
 * act on the document selected in the tree. Option handlers write the user's choice into the
 * shared settings and then have the controls redrawn from them. UpdateOptionControls sets the
 * check marks and texts, and UpdateCommandStates enables controls partly from those marks, so the
 * marks must be current first. OnInitDialog builds the frame, the list controls, the tray icon and
 * the timers in a fixed order, and code that needs the tree does little until that frame exists.
 * Placement, splitter width and search column are kept in the registry.
 */
#include "serverlink/app/ServerlinkDlg.h"

#include "serverlink/app/AboutDlg.h"
#include "serverlink/app/CServerlinkApp.h"
#include "serverlink/app/ConnDocList.h"
#include "serverlink/app/ConfDlg.h"
#include "serverlink/app/Q7ConnConnMan.h"
#include "serverlink/app/Q7ConnListView.h"
#include "serverlink/app/Q7cMainFrame.h"
#include "serverlink/app/Q7cTreeView.h"
#include "serverlink/app/Q7cView.h"
#include "serverlink/app/RegValues.h"
#include "serverlink/app/SettingsStore.h"
#include "serverlink/app/common/WaitLoop.h"
#include "serverlink/engine/EditorLink.h"
#include "serverlink/engine/TaskMan.h"
#include "serverlink/engine/WindowUtils.h"

#include "platform/base/CString.h"
#include "platform/gdi/Icons.h"
#include "platform/kernel/CommandLine.h"
#include "platform/kernel/SystemMessages.h"
#include "platform/ui/Accelerators.h"
#include "platform/ui/ComboBox.h"
#include "platform/ui/Edit.h"
#include "platform/ui/Menu.h"
#include "platform/ui/ResourceHandle.h"
#include "platform/ui/SessionEnd.h"
#include "platform/ui/Windows.h"
#include "skinlib/CVekGuiSkinSelector.h"

#include <algorithm>

namespace {

constexpr int kPrefixMaxLength = 127;
constexpr int kFilterMaxLength = 258;
constexpr int kSplitterMinWidth = 100;

constexpr int kConnectButton = 401;
constexpr int kDisconnectButton = 406;
constexpr int kReloadButton = 407;
constexpr int kTransferButton = 408;
constexpr int kSearchLabel = 1034;
constexpr int kSearchEdit = 1006;
constexpr int kSearchCombo = 1045;
constexpr int kTaskListButton = 410;
constexpr int kViewButton = 400;
constexpr int kFramePlace = 1037;
constexpr int kBinGroup = 1007;
constexpr int kAddToBinCheck = 1002;
constexpr int kNameLabel = 1009;
constexpr int kClipRadio = 1003;
constexpr int kPrefixRadio = 1004;
constexpr int kPrefixEdit = 1005;
constexpr int kTimingLabel = 1040;
constexpr int kStartsRadio = 1008;
constexpr int kFinishesRadio = 1012;
constexpr int kSeparator = 1010;
constexpr int kSettingsButton = 404;
constexpr int kCloseButton = 1036;

// AddAnchor gets the vertical number first, then the horizontal one; both are plain ints, so a
// swap compiles silently. kFramePlace has no row because the frame created over it is anchored
// itself in OnInitDialog.
struct ControlAnchor {
    int id, vertical, horizontal;
};
constexpr ControlAnchor kAnchors[] = {
    { kConnectButton, 0, 0 }, { kDisconnectButton, 0, 0 }, { kReloadButton, 0, 0 }, { kTransferButton, 0, 0 },
    { kSearchLabel, 0, 0 }, { kSearchEdit, 0, 9 }, { kSearchCombo, 0, 6 }, { kTaskListButton, 0, 2 },
    { kViewButton, 0, 2 }, { kBinGroup, 2, 1 }, { kAddToBinCheck, 2, 0 }, { kNameLabel, 2, 0 },
    { kClipRadio, 2, 0 }, { kPrefixRadio, 2, 0 }, { kPrefixEdit, 2, 1 }, { kTimingLabel, 2, 0 },
    { kStartsRadio, 2, 0 }, { kFinishesRadio, 2, 0 }, { kSeparator, 2, 1 }, { kSettingsButton, 2, 0 },
    { kCloseButton, 2, 2 },
};

// LoadWindowPlacement and SaveWindowPlacement share these names. After a rename the next load
// misses the stored value and falls back to its default.
constexpr const char16_t* kIsMaximized = u"Window.IsMaximized";
constexpr const char16_t* kTop = u"Window.Top";
constexpr const char16_t* kLeft = u"Window.Left";
constexpr const char16_t* kBottom = u"Window.Bottom";
constexpr const char16_t* kRight = u"Window.Right";
constexpr const char16_t* kInitialPath = u"OFN.InitialPath";
constexpr const char16_t* kMetadataId = u"Search.MetadataID";
constexpr const char16_t* kSplitLeft = u"SplitWindow.Left";

CString WindowText(HWND hwnd)
{
    // GetWindowTextLengthW leaves out the terminating null, hence the extra character in the
    // buffer and in the count. Building the result from c_str() ends it at the first null, so a
    // text that came out shorter than announced carries no padding.
    const int length = GetWindowTextLengthW(hwnd);
    std::u16string text(static_cast<size_t>(std::max(length, 0)) + 1, u'\0');
    GetWindowTextW(hwnd, text.data(), length + 1);
    text.resize(static_cast<size_t>(std::max(length, 0)));
    return CString(text.c_str());
}

} // namespace

BOOL HasCommandLineSwitch(LPCWSTR commandLine, LPCWSTR name)
{
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(commandLine, &count);
    if (arguments == nullptr)
        return FALSE;
    BOOL found = FALSE;
    // Compares the whole argument, ignoring case, so `name` must include its leading character:
    // "-x" matches "-X" but neither "x" nor "-x=1". The loop stops at the first match. The array
    // and its strings are one block, so the single LocalFree below releases them all.
    for (int i = 0; i < count && !found; ++i)
        found = CString(arguments[i]).CompareNoCase(name) == 0;
    LocalFree(arguments);
    return found;
}

BOOL IsCommandLineSwitch(LPCWSTR name) { return HasCommandLineSwitch(GetCommandLineW(), name); }

BEGIN_MESSAGE_MAP(CServerlinkDlg, CResizableDialog)
    ON_COMMAND(kConnectButton, &CServerlinkDlg::OnConnect)
    ON_COMMAND(kDisconnectButton, &CServerlinkDlg::OnDisconnect)
    ON_COMMAND(kReloadButton, &CServerlinkDlg::OnReload)
    ON_COMMAND(kTransferButton, &CServerlinkDlg::OnTransfer)
    ON_COMMAND(kTaskListButton, &CServerlinkDlg::OnTaskList)
    ON_COMMAND(kViewButton, &CServerlinkDlg::OnChangeView)
    ON_COMMAND(kSettingsButton, &CServerlinkDlg::OnSettings)
    ON_COMMAND(kCloseButton, &CServerlinkDlg::OnCloseButton)
    ON_COMMAND(kAddToBinCheck, &CServerlinkDlg::OnAddToBin)
    ON_COMMAND(kClipRadio, &CServerlinkDlg::OnClipName)
    ON_COMMAND(kPrefixRadio, &CServerlinkDlg::OnClipPrefix)
    ON_COMMAND(kStartsRadio, &CServerlinkDlg::OnTiming)
    ON_COMMAND(kFinishesRadio, &CServerlinkDlg::OnTiming)
    ON_CONTROL(EN_CHANGE, kPrefixEdit, &CServerlinkDlg::OnPrefixChanged)
    ON_CONTROL(EN_CHANGE, kSearchEdit, &CServerlinkDlg::OnSearchTextChanged)
    ON_CONTROL(CBN_SELCHANGE, kSearchCombo, &CServerlinkDlg::OnSearchColumnChanged)
    ON_COMMAND(ID_SERVERLINK_SELECT_ALL, &CServerlinkDlg::OnSelectAll)
    ON_COMMAND(ID_HELP, &CServerlinkDlg::OnNothing)
    ON_WM_SIZE()
    ON_WM_TIMER()
    ON_WM_PAINT()
    ON_WM_QUERYDRAGICON()
    ON_WM_SYSCOLORCHANGE()
    ON_MESSAGE(WM_SYSCOMMAND, &CServerlinkDlg::OnSysCommand)
    ON_MESSAGE(WM_ACTIVATE, &CServerlinkDlg::OnActivate)
    ON_MESSAGE(WM_WINDOWPOSCHANGING, &CServerlinkDlg::OnWindowPosChanging)
    ON_MESSAGE(UM_TREESELCHANGED, &CServerlinkDlg::OnTreeSelChanged)
    ON_MESSAGE(UM_RECONNECTSAN, &CServerlinkDlg::OnReconnectSan)
    ON_MESSAGE(UM_TASKQUEUEDONE, &CServerlinkDlg::OnTaskQueueDoneMessage)
    ON_MESSAGE(UM_DOCSCHANGED, &CServerlinkDlg::OnDocsChanged)
    ON_MESSAGE(UM_CHILDRENCHANGED, &CServerlinkDlg::OnChildrenChanged)
    ON_MESSAGE(UM_CONNECTSTATE, &CServerlinkDlg::OnConnectState)
    ON_MESSAGE(UM_LOCALITEMOPEN, &CServerlinkDlg::OnLocalItemOpen)
    ON_MESSAGE(UM_SANEVENT, &CServerlinkDlg::OnSanEvent)
    ON_MESSAGE(UM_NODESTATE, &CServerlinkDlg::OnNodeState)
    ON_MESSAGE(UM_TASKSTATECHANGED, &CServerlinkDlg::OnTaskStateChanged)
    ON_MESSAGE(UM_HIDEMAINWINDOW, &CServerlinkDlg::OnHideMainWindow)
    ON_MESSAGE(UM_DISCONNECTSELECTED, &CServerlinkDlg::OnDisconnectSelected)
    ON_MESSAGE(UM_RUNTASKS, &CServerlinkDlg::OnRunTasks)
    ON_MESSAGE(UM_ACTIVATEINSTANCE, &CServerlinkDlg::OnActivateInstance)
    ON_MESSAGE(UM_FTPITEMOPEN, &CServerlinkDlg::OnFtpItemOpen)
    ON_MESSAGE(UM_CONVERTFILES, &CServerlinkDlg::OnConvertFiles)
    ON_MESSAGE(UM_TASKSADDED, &CServerlinkDlg::OnTasksAdded)
    ON_MESSAGE(UM_TASKLISTCHANGED, &CServerlinkDlg::OnTaskListChanged)
    ON_MESSAGE(WM_QUERYENDSESSION, &CServerlinkDlg::OnQueryEndSession)
    ON_MESSAGE(WM_POWERBROADCAST, &CServerlinkDlg::OnPowerBroadcast)
    ON_MESSAGE(WM_COPYDATA, &CServerlinkDlg::OnCopyData)
    ON_COMMAND(ID_SERVERLINK_EXIT, &CServerlinkDlg::OnExitCommand)
END_MESSAGE_MAP()

CServerlinkDlg::CServerlinkDlg(IServerlinkApp& app, CSharedSettings& settings, HKEY appKey, CVekGuiSkinSelector* skinSelector)
    : CResizableDialog(IDD_SERVERLINK_MAIN)
    , m_app(app)
    , m_settings(settings)
    , m_appKey(appKey)
    , m_pSkinSelector(skinSelector)
{
    SetDialogStyle(0x25, 0);
    m_hIcon = LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDI_SERVERLINK));
    m_hTrayIcon = LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDI_SERVERLINK_TRAY));
    m_hTrayIconAlt = LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDI_SERVERLINK_TRAY_ALT));
}

CServerlinkDlg::~CServerlinkDlg()
{
    // The accelerator table alone is destroyed here; icons from LoadIconW are shared and are not
    // destroyed by their users.
    if (m_hAccel != nullptr)
        DestroyAcceleratorTable(m_hAccel);
}

void CServerlinkDlg::DoDataExchange(CDataExchange* dx)
{
    DDX_Control(dx, kConnectButton, m_btnConnect);
    DDX_Control(dx, kDisconnectButton, m_btnDisconnect);
    DDX_Control(dx, kReloadButton, m_btnReload);
    DDX_Control(dx, kTransferButton, m_btnTransfer);
    DDX_Control(dx, kSearchLabel, m_staticSearch);
    DDX_Control(dx, kSearchEdit, m_editSearch);
    DDX_Control(dx, kSearchCombo, m_comboSearch);
    DDX_Control(dx, kTaskListButton, m_btnTaskList);
    DDX_Control(dx, kViewButton, m_btnView);
    DDX_Control(dx, kFramePlace, m_groupFramePlace);
    DDX_Control(dx, kBinGroup, m_groupBin);
    DDX_Control(dx, kAddToBinCheck, m_checkAddToBin);
    DDX_Control(dx, kNameLabel, m_staticName);
    DDX_Control(dx, kClipRadio, m_radioClip);
    DDX_Control(dx, kPrefixRadio, m_radioPrefix);
    DDX_Control(dx, kPrefixEdit, m_editPrefix);
    DDX_Control(dx, kTimingLabel, m_staticTiming);
    DDX_Control(dx, kStartsRadio, m_radioStarts);
    DDX_Control(dx, kFinishesRadio, m_radioFinishes);
    DDX_Control(dx, kSeparator, m_staticSeparator);
    DDX_Control(dx, kSettingsButton, m_btnSettings);
    DDX_Control(dx, kCloseButton, m_btnClose);
}

CQ7cTreeView* CServerlinkDlg::GetTreeView() const
{
    // There is no tree before OnInitDialog has made the frame, nor after DestroyWindow has cleared
    // m_pFrame, so callers must expect null. Pane (0, 0) holds the tree, and pane (0, 1) the
    // document view.
    if (m_pFrame == nullptr || m_pFrame->m_wndSplitter.GetSafeHwnd() == nullptr)
        return nullptr;
    return dynamic_cast<CQ7cTreeView*>(m_pFrame->m_wndSplitter.GetPane(0, 0));
}

boost::shared_ptr<CQ7ConnDoc> CServerlinkDlg::SelectedDoc() const
{
    CQ7cTreeView* tree = GetTreeView();
    return tree != nullptr ? tree->GetSelectedDoc() : boost::shared_ptr<CQ7ConnDoc>();
}

int CServerlinkDlg::SelectedKind() const
{
    CQ7cTreeView* tree = GetTreeView();
    return tree != nullptr ? tree->GetSelectedKind() : 0;
}

BOOL CServerlinkDlg::Checked(int id) const { return IsDlgButtonChecked(GetSafeHwnd(), id) == BST_CHECKED; }

void CServerlinkDlg::Enable(int id, bool enable) { ::EnableWindow(::GetDlgItem(GetSafeHwnd(), id), enable ? TRUE : FALSE); }

BOOL CServerlinkDlg::OnInitDialog()
{
    const HWND self = GetSafeHwnd();
    // 1.
    m_settings.Change([](AppSettings& s) {
        // Clears the states first, so connecting, disconnecting and transferring start out as not
        // possible until some code allows them. What needs no connection is then switched on. The
        // column ID of -1 stands for none chosen and is replaced in LoadWindowPlacement when there
        // is a registry key.
        s.CommandStates = {};
        s.CommandStates.CanSearch = 1;
        s.CommandStates.CanShowTaskList = 1;
        s.CommandStates.CanChangeBinOptions = 1;
        s.CommandStates.CanOpenSettings = 1;
        s.CommandStates.CanClose = 1;
        s.Search.MetadataID = static_cast<DWORD>(-1);
    });
    // 2.
    CResizableDialog::OnInitDialog();
    // 3.
    m_app.Windows().Register(self);

    // 4. The frame over the place the template keeps for it.
    const RECT place = ChildRectInClient(::GetDlgItem(self, kFramePlace), self);
    auto* frame = new CQ7cMainFrame;
    if (!frame->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, place, this, MAKEINTRESOURCEW(IDR_SERVERLINK_MENU), 0,
            nullptr))
        return FALSE; // the frame deleted itself with its window
    // Stored only after Create succeeded, so m_pFrame does not point at a frame that has deleted
    // itself.
    m_pFrame = frame;
    const HWND frameWnd = frame->GetSafeHwnd();
    SetWindowLongPtrW(frameWnd, GWL_EXSTYLE, GetWindowLongPtrW(frameWnd, GWL_EXSTYLE) & ~WS_EX_CLIENTEDGE);
    // A changed frame style takes effect only once the frame is recalculated, which
    // SWP_FRAMECHANGED asks for; the other flags keep size, position and order.
    SetWindowPos(frameWnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
    AddAnchor(frame);

    // 5. Every document's list control, hidden, in the document view.
    if (auto* view = dynamic_cast<CQ7cView*>(frame->m_wndSplitter.GetPane(0, 1))) {
        std::vector<boost::shared_ptr<CQ7ConnDoc>> docs;
        {
            // The documents are copied under the list's lock and the controls made after it is
            // released, because creating a window runs message handlers, which should not find
            // this thread holding the lock.
            ConnDocList* list = m_app.Documents();
            std::lock_guard guard(list->lock);
            docs = list->docs;
        }
        for (const auto& doc : docs)
            doc->CreateListCtrl(view->GetSafeHwnd(), FALSE);
    }
    // 6.
    SendDlgItemMessageW(self, kPrefixEdit, EM_LIMITTEXT, kPrefixMaxLength, 0);
    // 7.
    CString about;
    about.LoadString(IDS_SERVERLINK_ABOUTBOX);
    if (!about.IsEmpty()) {
        if (HMENU menu = ::GetSystemMenu(self, FALSE)) {
            AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
            AppendMenuW(menu, MF_STRING, IDM_SERVERLINK_ABOUTBOX, about);
        }
    }
    // 8.
    m_hAccel = LoadAcceleratorsW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDR_SERVERLINK_ACCEL));
    ::SendMessageW(self, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    ::SendMessageW(self, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));
    // 9.
    for (const ControlAnchor& a : kAnchors)
        AddAnchor(a.id, a.vertical, a.horizontal);
    // 10.
    LoadWindowPlacement(m_appKey);
    CheckDefaultDestinations(m_settings);
    // 11.
    m_nTrayMessage = RegisterWindowMessageW(u"WNDNOTIFY_SERVERLINK_FROM_TASKTRAY");
    // The shell broadcasts this message when it builds a new taskbar, which has none of the
    // earlier icons.
    m_nTaskbarCreated = RegisterWindowMessageW(u"TaskbarCreated");
    // 12.
    AddTrayIcon();
    // 13.
    m_settings.Change([](AppSettings& s) { s.IsEditorPresent = 0; });
    // The editor counts as absent until the first tick finds its window, so for a SAN document the
    // transfer button stays disabled for about the first two seconds.
    SetTimer(kEditorTimer, 2000, nullptr);
    // 14.
    UpdateBoth();
    // 15.
    ApplyEditionBrand(::GetDlgItem(self, kAddToBinCheck));
    // 16.
    SetTimer(kRefreshTimer, 5000, nullptr);
    SetTimer(kFtpCheckTimer, 20000, nullptr);
    // 17.
    SetWindowLongPtrW(self, GWL_STYLE, GetWindowLongPtrW(self, GWL_STYLE) | WS_CLIPCHILDREN);
    // 18.
    ::PostMessageW(self, UM_RECONNECTSAN, 0, 0);
    return TRUE;
}

BOOL CServerlinkDlg::DestroyWindow()
{
    // The timers, the tray icon and the registration go while the window handle is still valid.
    // m_pFrame is cleared before the base class destroys the child windows, because the frame
    // deletes itself with its window; a handler running during the teardown then gets no tree from
    // GetTreeView.
    if (GetSafeHwnd() != nullptr) {
        KillTimer(kRefreshTimer);
        KillTimer(kFtpCheckTimer);
        m_trayIcon.Remove();
        m_app.Windows().Unregister(GetSafeHwnd());
    }
    m_pFrame = nullptr;
    return CResizableDialog::DestroyWindow();
}

BOOL CServerlinkDlg::PreTranslateMessage(MSG* msg)
{
    // Keyboard messages are offered to the accelerators before the base class sees them, so a
    // shortcut wins over the dialog's own key handling.
    if (m_hAccel != nullptr && msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST
        && TranslateAcceleratorW(GetSafeHwnd(), m_hAccel, msg))
        return TRUE;
    return CResizableDialog::PreTranslateMessage(msg);
}

void CServerlinkDlg::UpdateOptionControls()
{
    const HWND self = GetSafeHwnd();
    const AppSettings s = m_settings.Copy();
    CheckRadioButton(self, kClipRadio, kPrefixRadio, s.Clip ? kClipRadio : kPrefixRadio);
    CheckDlgButton(self, kStartsRadio, s.RegistClipAsTaskStarts ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(self, kFinishesRadio, s.RegistClipAsTaskStarts ? BST_UNCHECKED : BST_CHECKED);
    const HWND prefix = ::GetDlgItem(self, kPrefixEdit);
    // Setting equal text again would move the caret to the start and raise EN_CHANGE, which leads
    // back into OnPrefixChanged. While the user types, setting and control agree, so the edit is
    // left alone.
    if (WindowText(prefix) != CString(s.Prefix))
        SetWindowTextW(prefix, s.Prefix);
    // What follows depends on the selection. The radios and the prefix above need only the
    // settings, so they are set even before the tree exists.
    if (GetTreeView() == nullptr)
        return;
    const int kind = SelectedKind();
    UINT text = IDS_SERVERLINK_DOWNLOAD;
    BOOL add = s.AddToBin ? TRUE : FALSE;
    if (kind == kConnDocSan) {
        // A SAN document shows the box as checked whatever the setting says. The setting itself is
        // not changed, so selecting another kind of document brings the user's own choice back.
        add = TRUE;
        text = IDS_SERVERLINK_SEND_TO_BIN;
    } else if (kind == kConnDocLocal) {
        text = IDS_SERVERLINK_CONVERT;
    }
    CheckDlgButton(self, kAddToBinCheck, add ? BST_CHECKED : BST_UNCHECKED);
    CString label;
    label.LoadString(text);
    SetDlgItemTextW(self, kTransferButton, label);
}

void CServerlinkDlg::UpdateCommandStates()
{
    if (GetTreeView() == nullptr)
        return;
    const HWND self = GetSafeHwnd();
    const AppSettings s = m_settings.Copy();
    const AppSettings::CCommandStates& c = s.CommandStates;
    const int kind = SelectedKind();
    // Taken from the box and not from s.AddToBin, because UpdateOptionControls forces the box on
    // for a SAN document. With the setting off and a SAN document selected, the name controls are
    // still enabled.
    const bool checked = Checked(kAddToBinCheck);
    const bool idle = !IsQueueRunning();
    const bool bin = c.CanChangeBinOptions != 0;

    Enable(kConnectButton, c.CanConnect != 0);
    Enable(kDisconnectButton, c.CanDisconnect != 0);
    Enable(kReloadButton, c.IsDocConnected != 0);
    ::ShowWindow(::GetDlgItem(self, kConnectButton), c.IsDocConnected ? SW_HIDE : SW_SHOW);
    ::ShowWindow(::GetDlgItem(self, kDisconnectButton), c.IsDocConnected ? SW_SHOW : SW_HIDE);
    ::ShowWindow(::GetDlgItem(self, kReloadButton), SW_SHOW);
    Enable(kClipRadio, checked && bin && idle);
    Enable(kPrefixRadio, checked && bin && idle);
    // Leaves out `idle`, unlike the radios: the prefix text can be edited while the queue runs,
    // but the choice between clip name and prefix cannot be changed.
    Enable(kPrefixEdit, checked && Checked(kPrefixRadio) && bin);
    Enable(kAddToBinCheck, bin && idle && kind != kConnDocSan);
    Enable(kNameLabel, bin);
    Enable(kStartsRadio, checked && idle && kind != kConnDocSan);
    Enable(kFinishesRadio, checked && idle && kind != kConnDocSan);
    Enable(kCloseButton, c.CanClose != 0);
    Enable(kSettingsButton, c.CanOpenSettings != 0);
    // An empty combo means the document offers no columns, so there is nothing to search by.
    // UpdateSearchColumns fills the combo before it calls this method for that reason.
    const bool search = c.CanSearch != 0 && SendDlgItemMessageW(self, kSearchCombo, CB_GETCOUNT, 0, 0) > 0;
    Enable(kSearchLabel, search);
    Enable(kSearchEdit, search);
    Enable(kSearchCombo, search);
    Enable(kTaskListButton, c.CanShowTaskList != 0);
    switch (kind) {
    case kConnDocSan:
        Enable(kViewButton, true);
        // Sending to a bin needs the editor's window as well. OnEditorTimer calls this method when
        // that window appears or goes away.
        Enable(kTransferButton, c.CanTransfer && s.IsEditorPresent);
        break;
    case kConnDocFtp:
    case kConnDocLocal:
        Enable(kViewButton, false);
        Enable(kTransferButton, c.CanTransfer != 0);
        break;
    default:
        Enable(kViewButton, false);
        // Comes after the general search rule above and overrides it, so the order of the two
        // matters.
        Enable(kSearchEdit, false);
        Enable(kTransferButton, c.CanTransfer != 0);
        break;
    }
}

void CServerlinkDlg::UpdateSearchColumns()
{
    const HWND combo = ::GetDlgItem(GetSafeHwnd(), kSearchCombo);
    ::SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    const boost::shared_ptr<CQ7ConnDoc> doc = SelectedDoc();
    if (doc) {
        // The cast turns the stored DWORD for none back into -1, so it compares as a signed number
        // with the fields' IDs.
        const int wanted = static_cast<int>(m_settings.Copy().Search.MetadataID);
        int selected = -1;
        int first = -1;
        for (const SearchField& field : doc->GetSearchFields()) {
            const auto index = ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(field.caption.GetString()));
            if (index < 0)
                continue;
            ::SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(index), field.metadataId);
            if (field.metadataId == wanted && selected < 0)
                selected = static_cast<int>(index);
            if (field.metadataId == 1 && first < 0)
                first = static_cast<int>(index);
        }
        // The stored column is kept when the document has it. Otherwise column 1 is chosen and
        // stored: with 7 stored and columns 1, 2 and 3 offered, the setting becomes 1. Without a
        // column 1 nothing is selected and -1 is stored. The setting is written here because
        // CB_SETCURSEL sends no CBN_SELCHANGE, so OnSearchColumnChanged does not run. With no
        // document selected the setting stays as it is.
        if (selected >= 0) {
            ::SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
        } else {
            if (first >= 0)
                ::SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(first), 0);
            const DWORD id = first >= 0 ? 1u : static_cast<DWORD>(-1);
            m_settings.Change([id](AppSettings& s) { s.Search.MetadataID = id; });
        }
    }
    UpdateCommandStates();
}

void CServerlinkDlg::ShowMainWindow()
{
    const HWND self = GetSafeHwnd();
    const HWND taskList = m_pTaskListDlg != nullptr ? m_pTaskListDlg->GetSafeHwnd() : nullptr;
    // A window in the tray is hidden, not minimized, so the two cases need different show
    // commands. The task list comes back only if it was visible when it was hidden along with this
    // window.
    if (!::IsWindowVisible(self)) {
        ::ShowWindow(self, SW_SHOW);
        if (m_nTaskListWasVisible && taskList != nullptr)
            ::ShowWindow(taskList, SW_SHOW);
    } else if (::IsIconic(self)) {
        ::ShowWindow(self, SW_RESTORE);
        if (m_nTaskListWasVisible && taskList != nullptr)
            ::ShowWindow(taskList, SW_SHOW);
    }
    SetForegroundWindow(self);
    SetFocus(self);
}

void CServerlinkDlg::HideToTray()
{
    ::ShowWindow(GetSafeHwnd(), SW_HIDE);
    const HWND taskList = m_pTaskListDlg != nullptr ? m_pTaskListDlg->GetSafeHwnd() : nullptr;
    // The state is recorded before the task list is hidden, since afterwards IsWindowVisible would
    // say no. ShowMainWindow reads the flag.
    if (taskList != nullptr && ::IsWindowVisible(taskList)) {
        m_nTaskListWasVisible = 1;
        ::ShowWindow(taskList, SW_HIDE);
    } else {
        m_nTaskListWasVisible = 0;
    }
}

void CServerlinkDlg::LoadWindowPlacement(HKEY key)
{
    const HWND self = GetSafeHwnd();
    m_bPlacementSaved = false;
    if (key == nullptr)
        return;
    const DWORD maximized = QueryRegDword(key, kIsMaximized, 0);
    // The current rectangle supplies the defaults, so an edge missing from the registry keeps its
    // present place. Coordinates are stored as DWORDs and may be negative on a monitor left of the
    // main one: -8 is written as 4294967288 and the cast brings back -8.
    RECT now {};
    ::GetWindowRect(self, &now);
    RECT r {};
    r.top = static_cast<LONG>(QueryRegDword(key, kTop, static_cast<DWORD>(now.top)));
    r.left = static_cast<LONG>(QueryRegDword(key, kLeft, static_cast<DWORD>(now.left)));
    r.bottom = static_cast<LONG>(QueryRegDword(key, kBottom, static_cast<DWORD>(now.bottom)));
    r.right = static_cast<LONG>(QueryRegDword(key, kRight, static_cast<DWORD>(now.right)));
    // Replaces the -1 that OnInitDialog put in; a first run without a stored value gets column 1.
    m_settings.Change([key](AppSettings& s) {
        LoadRegText(key, kInitialPath, s.OFN.InitialPath);
        s.Search.MetadataID = QueryRegDword(key, kMetadataId, 1);
    });

    // A stored rectangle is outside input: an empty or inverted one leaves
    // the window where it is, and none makes it smaller than its minimum.
    if (r.right > r.left && r.bottom > r.top) {
        // The minimum is applied first, so the monitor clamp works on the final size. With a
        // minimum width of 640, for example, a stored left of 100 and right of 300 becomes 100 to
        // 740.
        r.right = std::max<LONG>(r.right, r.left + GetMinWidth());
        r.bottom = std::max<LONG>(r.bottom, r.top + GetMinHeight());
        ClampRectToMonitor(&r);
        ::MoveWindow(self, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
    }

    // The switch keeps the window hidden at start: OnWindowPosChanging strips the show flag while
    // m_bSilent is set, and the one-second timer ends that. A stored maximized state is passed
    // over in this case, since SW_SHOWMAXIMIZED would show the window.
    if (IsCommandLineSwitch(kSilentSwitch)) {
        m_bSilent = true;
        SetTimer(kSilentTimer, 1000, nullptr);
    } else if (maximized != 0) {
        ::ShowWindow(self, SW_SHOWMAXIMIZED);
    }

    if (m_pFrame != nullptr && m_pFrame->m_wndSplitter.GetSafeHwnd() != nullptr) {
        const int width = static_cast<int>(QueryRegDword(key, kSplitLeft, 100));
        // SetColumnInfo only records the width; RecalcLayout is what moves the panes.
        m_pFrame->m_wndSplitter.SetColumnInfo(0, width, kSplitterMinWidth);
        m_pFrame->m_wndSplitter.RecalcLayout();
    }
}

void CServerlinkDlg::SaveWindowPlacement(HKEY key)
{
    // Every save point writes what is current; the flag only tells that
    // one has.
    m_bPlacementSaved = true;
    if (key == nullptr)
        return;
    const HWND self = GetSafeHwnd();
    WINDOWPLACEMENT placement {};
    // GetWindowPlacement requires the length to be set beforehand. Its rcNormalPosition is the
    // restored rectangle even while the window is maximized or minimized, so the size to return to
    // is kept beside the maximized flag.
    placement.length = sizeof placement;
    ::GetWindowPlacement(self, &placement);
    const RECT& r = placement.rcNormalPosition;
    const AppSettings s = m_settings.Copy();
    SetRegDword(key, kIsMaximized, ::IsZoomed(self) ? 1 : 0);
    SetRegDword(key, kTop, static_cast<DWORD>(r.top));
    SetRegDword(key, kLeft, static_cast<DWORD>(r.left));
    SetRegDword(key, kBottom, static_cast<DWORD>(r.bottom));
    SetRegDword(key, kRight, static_cast<DWORD>(r.right));
    SetRegDword(key, kMetadataId, s.Search.MetadataID);
    SetRegText(key, kInitialPath, s.OFN.InitialPath);
    if (m_pFrame != nullptr && m_pFrame->m_wndSplitter.GetSafeHwnd() != nullptr) {
        int current = 0;
        int minimum = 0;
        m_pFrame->m_wndSplitter.GetColumnInfo(0, current, minimum);
        SetRegDword(key, kSplitLeft, static_cast<DWORD>(current));
    }
}

void CServerlinkDlg::ShowSelectedFolder(const boost::shared_ptr<CQ7ConnDoc>& doc)
{
    // `doc` is used unchecked and must not be empty; a document whose list control does not exist
    // yet is left alone.
    if (const auto& list = doc->GetListCtrl())
        list->ShowFolder(doc->GetPathId(u"", TRUE));
}

void CServerlinkDlg::OnConnect() { ConnectSelected(); }

void CServerlinkDlg::OnDisconnect() { DisconnectSelected(); }

void CServerlinkDlg::OnReload()
{
    CQ7cTreeView* tree = GetTreeView();
    const boost::shared_ptr<CQ7ConnDoc> doc = SelectedDoc();
    if (tree != nullptr && doc && doc->GetConnMan())
        doc->GetConnMan()->Refresh(tree->GetSelectedPathId(), 1);
}

void CServerlinkDlg::OnTransfer()
{
    // The selected document handles its own selection. Without one the request is posted to this
    // window, so OnConvertFiles runs after this handler has returned.
    if (const boost::shared_ptr<CQ7ConnDoc> doc = SelectedDoc())
        doc->ProcessSelection();
    else
        ::PostMessageW(GetSafeHwnd(), UM_CONVERTFILES, 1, 0);
}

void CServerlinkDlg::OnTaskList()
{
    const HWND taskList = m_pTaskListDlg != nullptr ? m_pTaskListDlg->GetSafeHwnd() : nullptr;
    if (taskList != nullptr)
        ::ShowWindow(taskList, ::IsWindowVisible(taskList) ? SW_HIDE : SW_SHOW);
}

void CServerlinkDlg::OnChangeView()
{
    const boost::shared_ptr<CQ7ConnDoc> doc = SelectedDoc();
    if (doc && doc->GetListCtrl())
        doc->GetListCtrl()->SetViewStyle(static_cast<DWORD>(-1));
}

void CServerlinkDlg::OnSettings()
{
    const HWND self = GetSafeHwnd();
    // The two EnableAppWindows calls must stay paired around the dialog; a return between them
    // would leave windows disabled.
    EnableAppWindows(&m_app, self, FALSE);
    CConfDlg dialog(this, m_settings, m_pSkinSelector);
    dialog.DoModal();
    CheckDefaultDestinations(m_settings);
    EnableAppWindows(&m_app, self, TRUE);
}

void CServerlinkDlg::OnAddToBin()
{
    const BYTE value = Checked(kAddToBinCheck) ? 1 : 0;
    m_settings.Change([value](AppSettings& s) { s.AddToBin = value; });
    UpdateBoth();
}

void CServerlinkDlg::OnClipName()
{
    const BYTE value = Checked(kClipRadio) ? 1 : 0;
    m_settings.Change([value](AppSettings& s) { s.Clip = value; });
    UpdateBoth();
}

void CServerlinkDlg::OnClipPrefix()
{
    // Both name radios write the same field, so this one stores the opposite value: Clip is 1 for
    // the clip name and 0 for the prefix. UpdateOptionControls reads it back the same way.
    const BYTE value = Checked(kPrefixRadio) ? 0 : 1;
    m_settings.Change([value](AppSettings& s) { s.Clip = value; });
    UpdateBoth();
}

void CServerlinkDlg::OnTiming()
{
    const DWORD value = Checked(kStartsRadio) ? 1 : 0;
    m_settings.Change([value](AppSettings& s) { s.RegistClipAsTaskStarts = value; });
    UpdateBoth();
}

void CServerlinkDlg::OnPrefixChanged()
{
    const HWND edit = ::GetDlgItem(GetSafeHwnd(), kPrefixEdit);
    // Text that the program puts into a disabled edit also raises EN_CHANGE. It came from the
    // settings, so it is not written back.
    if (!::IsWindowEnabled(edit))
        return;
    CString text = WindowText(edit);
    // EM_LIMITTEXT limits what the user enters, not text set by a program, so the length is
    // checked again here.
    if (text.GetLength() > kPrefixMaxLength)
        text = text.Left(kPrefixMaxLength);
    m_settings.Change([&text](AppSettings& s) { SetSettingText(s.Prefix, text.GetString()); });
}

// Setting a timer that is already running restarts it, so the filter waits for a pause in typing:
// keys at 0, 100 and 250 ms lead to one update at about 450 ms.
void CServerlinkDlg::OnSearchTextChanged() { SetTimer(kFilterTimer, 200, nullptr); }

void CServerlinkDlg::OnSearchColumnChanged()
{
    const HWND combo = ::GetDlgItem(GetSafeHwnd(), kSearchCombo);
    const auto index = ::SendMessageW(combo, CB_GETCURSEL, 0, 0);
    const DWORD id = index < 0 ? 1u : static_cast<DWORD>(::SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(index), 0));
    bool changed = false;
    // Comparing and storing happen inside one Change, so no other change can come between them.
    // Choosing the same column again starts no timer.
    m_settings.Change([&](AppSettings& s) {
        changed = s.Search.MetadataID != id;
        s.Search.MetadataID = id;
    });
    if (changed)
        SetTimer(kFilterTimer, 200, nullptr);
}

void CServerlinkDlg::OnSelectAll()
{
    // Goes to whichever window has the focus, which need not be the selected document's list.
    if (const HWND focus = GetFocus())
        ::PostMessageW(focus, UM_LISTSELECTALL, 0, 0);
}

void CServerlinkDlg::OnSize(UINT type, int cx, int cy)
{
    CResizableDialog::OnSize(type, cx, cy);
    const HWND taskList = m_pTaskListDlg != nullptr ? m_pTaskListDlg->GetSafeHwnd() : nullptr;
    if (taskList == nullptr)
        return;
    if (type == SIZE_MINIMIZED) {
        // Windows does not hide the task list along with this window, so it is done here, and the
        // flag lets the restore branch below show it again.
        if (::IsWindowVisible(taskList)) {
            m_nTaskListWasVisible = 1;
            ::ShowWindow(taskList, SW_HIDE);
        }
    } else if (type == SIZE_RESTORED && m_nTaskListWasVisible) {
        ::ShowWindow(taskList, SW_SHOW);
    }
}

void CServerlinkDlg::OnTimer(UINT_PTR id)
{
    // The silent, filter and auto-close timers are one-shot: each is killed when it is handled.
    // The refresh, editor, tray and FTP cases do not stop their timers, so those keep ticking.
    switch (id) {
    case kRefreshTimer:
        CheckSelectedConnection();
        break;
    case kAutoCloseTimer:
        OnAutoCloseTimer();
        break;
    case kSilentTimer:
        KillTimer(kSilentTimer);
        m_bSilent = false;
        break;
    case kFilterTimer:
        OnFilterTimer();
        break;
    case kEditorTimer:
        OnEditorTimer();
        break;
    case kTrayTimer:
        // Flips between 0 and 1, so each tick shows the other phase.
        m_nTrayPhase = m_nTrayPhase == 0 ? 1 : 0;
        ShowTrayPhase();
        break;
    case kFtpCheckTimer:
        CheckFtpConnections();
        break;
    default:
        break;
    }
}

// A connect's wait loop runs inside a manager's lock while its session
// belongs to the login thread: the checks wait for the next round.
void CServerlinkDlg::CheckSelectedConnection()
{
    if (IsInWaitLoop())
        return;
    const int kind = SelectedKind();
    const boost::shared_ptr<CQ7ConnDoc> doc = SelectedDoc();
    if ((kind != kConnDocFtp && kind != kConnDocLocal) || !doc || !doc->GetConnMan()
        || !doc->GetConnMan()->IsConnected())
        return;
    // A refresh that works already shows the connection is alive, so Check is asked only after a
    // failed one. The document is disconnected when both fail; a single failed refresh on a live
    // connection is tolerated until the next round.
    if (SUCCEEDED(RefreshSelected()))
        return;
    if (!doc->GetConnMan()->Check())
        doc->GetConnMan()->Disconnect(1);
}

void CServerlinkDlg::CheckFtpConnections()
{
    if (IsInWaitLoop())
        return;
    std::vector<boost::shared_ptr<CQ7ConnDoc>> docs;
    // Covers the FTP documents whether selected or not, unlike the check above. They are collected
    // first, so the loop that may disconnect them runs over a local list.
    GetFtpConnDocs(m_app.Documents(), docs);
    for (const auto& doc : docs) {
        const auto& man = doc->GetConnMan();
        if (man && man->IsConnected() && !man->Check())
            man->Disconnect(1);
    }
}

void CServerlinkDlg::OnAutoCloseTimer()
{
    KillTimer(kAutoCloseTimer);
    if (IsInWaitLoop()) {
        // The timer is already killed, so without this the request to close would be lost. The
        // same WM_TIMER is posted once the wait loops are over and leads back here, where the
        // conditions are tested afresh.
        PostWhenWaitsEnd(GetSafeHwnd(), WM_TIMER, kAutoCloseTimer, 0);
        return;
    }
    const bool worker = m_pTaskMan != nullptr && m_pTaskMan->m_pWorker != nullptr;
    // The program ends only if its window is hidden and no worker exists; a window the user has
    // opened meanwhile cancels the automatic close.
    if (!::IsWindowVisible(GetSafeHwnd()) && !worker)
        ExitApplication();
}

void CServerlinkDlg::OnFilterTimer()
{
    KillTimer(kFilterTimer);
    const boost::shared_ptr<CQ7ConnDoc> doc = SelectedDoc();
    if (!doc)
        return;
    CString text = WindowText(::GetDlgItem(GetSafeHwnd(), kSearchEdit));
    const std::u16string_view view(text.GetString(), static_cast<size_t>(text.GetLength()));
    // An empty text does not stop here: it goes on to be stored, which is how clearing the field
    // removes the filter.
    if (!view.empty() && view.find_first_not_of(u' ') == std::u16string_view::npos)
        return; // spaces only: the filter stays as it is
    if (text.GetLength() > kFilterMaxLength)
        text = text.Left(kFilterMaxLength);
    m_settings.Change([&text](AppSettings& s) { SetSettingText(s.FilterText, text.GetString()); });
    // The list gets no text with the message, just the notice, so the setting has to be stored
    // before this is posted.
    if (const auto& list = doc->GetListCtrl(); list && list->GetSafeHwnd() != nullptr)
        ::PostMessageW(list->GetSafeHwnd(), UM_LISTUPDATEITEM, 0, kFilterTextChanged);
}

void CServerlinkDlg::OnEditorTimer()
{
    const DWORD present = FindWindowW(kEditorWindowClass, nullptr) != nullptr ? 1 : 0;
    bool changed = false;
    // The timer ticks every two seconds, but the controls are updated only when the editor has
    // come or gone.
    m_settings.Change([&](AppSettings& s) {
        changed = s.IsEditorPresent != present;
        s.IsEditorPresent = present;
    });
    if (changed)
        UpdateCommandStates();
}

void CServerlinkDlg::OnPaint()
{
    // The icon is drawn by hand only while the window is minimized; otherwise the default painting
    // applies. It is centred in the client area, with the added 1 rounding an odd remainder up: a
    // width of 100 and an icon of 32 give (100 - 32 + 1) / 2 = 34.
    if (!::IsIconic(GetSafeHwnd())) {
        Default();
        return;
    }
    PAINTSTRUCT paint {};
    const HDC dc = BeginPaint(GetSafeHwnd(), &paint);
    RECT client {};
    ::GetClientRect(GetSafeHwnd(), &client);
    const int cx = GetSystemMetrics(SM_CXICON);
    const int cy = GetSystemMetrics(SM_CYICON);
    DrawIcon(dc, (client.right - cx + 1) / 2, (client.bottom - cy + 1) / 2, m_hIcon);
    EndPaint(GetSafeHwnd(), &paint);
}

HCURSOR CServerlinkDlg::OnQueryDragIcon() { return reinterpret_cast<HCURSOR>(m_hIcon); }

void CServerlinkDlg::OnSysColorChange()
{
    Default();
    if (m_pSkinSelector != nullptr)
        m_pSkinSelector->RefreshSkinColor();
}

LRESULT CServerlinkDlg::OnSysCommand(WPARAM wp, LPARAM)
{
    // Windows uses the low four bits of the command for itself, so they are masked off before
    // comparing. The menu ID must therefore have those bits clear.
    if ((wp & 0xFFF0) == IDM_SERVERLINK_ABOUTBOX) {
        const HWND self = GetSafeHwnd();
        EnableAppWindows(&m_app, self, FALSE);
        CAboutDlg about;
        about.DoModal();
        EnableAppWindows(&m_app, self, TRUE);
        return 0;
    }
    // Closing from the title bar or with Alt+F4 just hides the window. Returning without Default()
    // keeps the system from sending WM_CLOSE.
    if ((wp & 0xFFF0) == SC_CLOSE) {
        HideToTray();
        return 0;
    }
    return Default();
}

LRESULT CServerlinkDlg::OnActivate(WPARAM, LPARAM)
{
    // Default handling goes first, and its result is what is returned. The task list is then
    // placed directly behind this window, so both come forward together, and SWP_NOACTIVATE keeps
    // the focus from moving to it.
    const LRESULT result = Default();
    const HWND taskList = m_pTaskListDlg != nullptr ? m_pTaskListDlg->GetSafeHwnd() : nullptr;
    if (taskList != nullptr)
        SetWindowPos(taskList, GetSafeHwnd(), 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    return result;
}

LRESULT CServerlinkDlg::OnWindowPosChanging(WPARAM, LPARAM lp)
{
    // The flag must be cleared before Default() runs, as the structure is what Windows acts on
    // afterwards. Moves and size changes still go through; only becoming visible is held back
    // until kSilentTimer fires.
    if (m_bSilent)
        reinterpret_cast<WINDOWPOS*>(lp)->flags &= ~SWP_SHOWWINDOW;
    return Default();
}
