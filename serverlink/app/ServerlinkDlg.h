#pragma once
// Serverlink's main dialog: the connection buttons and the search box, the
// frame with the connection tree and the document lists, the options for
// registering finished clips in the editor's bin, Settings and Close. It
// applies the command states the tree and the lists set, keeps its place
// in the application key, and only hides when closed.

#include "serverlink/app/common/AppSettings.h"
#include "serverlink/app/common/ServerlinkServices.h"
#include "serverlink/app/TaskTrayIcon.h"

#include "makerlibs/vekgui/VekGuiControls.h"
#include "platform/ui/Accelerators.h"
#include "skinlib/CResizableDialog.h"

#include <boost/shared_ptr.hpp>

class CQ7ConnDoc;
class CQ7cMainFrame;
class CTaskMan;
class CQ7cTreeView;
class CVekGuiSkinSelector;

constexpr UINT IDR_SERVERLINK_ACCEL = 135;
constexpr UINT IDI_SERVERLINK_TRAY = 157;
constexpr UINT IDI_SERVERLINK_TRAY_ALT = 158;
constexpr UINT IDS_SERVERLINK_ABOUTBOX = 101;
constexpr UINT IDS_SERVERLINK_DOWNLOAD = 150;
constexpr UINT IDS_SERVERLINK_SEND_TO_BIN = 151;
constexpr UINT IDS_SERVERLINK_CONVERT = 152;
// Ctrl+A: the focus window selects all its rows.
constexpr UINT ID_SERVERLINK_SELECT_ALL = 32783;
constexpr UINT IDM_SERVERLINK_ABOUTBOX = 16;
// The main dialog's private messages (posted unless said otherwise); the
// rest are with their senders (ServerlinkServices.h, ConnDocList.h,
// Q7ConnListView.h, Q7cView.h, CServerlinkApp.h).
constexpr UINT UM_RECONNECTSAN = 0x5ED;       // itself at the end of OnInitDialog
constexpr UINT UM_TREESELCHANGED = 0x5EE;     // the connection tree's selection changed
constexpr UINT UM_CHILDRENCHANGED = 0x5F2;    // a manager: the children of a path ID changed
constexpr UINT UM_CONNECTSTATE = 0x5F3;       // a manager; posted on to the tree as it is
constexpr UINT UM_SANEVENT = 0x5F5;           // SAN manager: (path ID, document or 0)
constexpr UINT UM_NODESTATE = 0x5F6;          // a manager; sent on to the tree
constexpr UINT UM_HIDEMAINWINDOW = 0x5F8;
constexpr UINT UM_DISCONNECTSELECTED = 0x5F9;
constexpr UINT UM_RUNTASKS = 0x5FA;           // itself, after UM_TASKSADDED
constexpr UINT UM_FTPITEMOPEN = 0x5FC;        // (non-zero: disconnect first, 0)
constexpr UINT UM_TASKSADDED = 0x5FE;         // tasks were queued
// What the tree is told.
constexpr UINT UM_TREEREFRESH = 0x7FB;
constexpr UINT UM_TREENODESTATE = 0x7FF;
// The notification icon's menu item that ends the program.
constexpr UINT ID_SERVERLINK_EXIT = 32778;
constexpr UINT IDS_SERVERLINK_EXIT_BUSY = 141;
constexpr UINT IDS_SERVERLINK_SLEEP_BUSY = 146;
// The notification icon's menu: its items and the texts they take.
constexpr UINT ID_SERVERLINK_TRAY_OPEN = 32781;
constexpr UINT ID_SERVERLINK_TRAY_TASKLIST = 32789;
constexpr UINT ID_SERVERLINK_TRAY_RUN = 32777;
constexpr UINT ID_SERVERLINK_TRAY_SETTINGS = 32780;
constexpr UINT IDS_SERVERLINK_SHOW_TASKLIST = 126;
constexpr UINT IDS_SERVERLINK_HIDE_TASKLIST = 127;
constexpr UINT IDS_SERVERLINK_OPEN = 139;
constexpr UINT IDS_SERVERLINK_CLOSE = 140;
constexpr UINT IDS_SERVERLINK_RUN = 142;
constexpr UINT IDS_SERVERLINK_ABORT = 143;

constexpr UINT_PTR kRefreshTimer = 1;
constexpr UINT_PTR kAutoCloseTimer = 2;
constexpr UINT_PTR kSilentTimer = 3;
constexpr UINT_PTR kFilterTimer = 4;
constexpr UINT_PTR kEditorTimer = 5;
constexpr UINT_PTR kTrayTimer = 7;
constexpr UINT_PTR kFtpCheckTimer = 8;

inline constexpr const char16_t* kSilentSwitch = u"--Silent";
inline constexpr const char16_t* kAutoCloseSwitch = u"--AutoClose";

// Whether any argument of `commandLine` (split by the shell's rules, the
// program path included) equals `name` regardless of case.
BOOL HasCommandLineSwitch(LPCWSTR commandLine, LPCWSTR name);
// The same for the process's command line.
BOOL IsCommandLineSwitch(LPCWSTR name);

class CServerlinkDlg : public CResizableDialog {
public:
    // `settings` is the record the user interface changes; `appKey` the
    // application key the placement is kept in (none: nothing is read or
    // written); the skin selector may be none.
    CServerlinkDlg(IServerlinkApp& app, CSharedSettings& settings, HKEY appKey, CVekGuiSkinSelector* skinSelector = nullptr);
    ~CServerlinkDlg() override;

    // The modeless task list dialog the application made (may be none).
    void SetTaskListDialog(CWnd* taskList) { m_pTaskListDlg = taskList; }
    // The application's task manager (may be none: nothing is run).
    void SetTaskManager(CTaskMan* tasks) { m_pTaskMan = tasks; }
    // The task list comes back with the main window (as after HideToTray).
    void SetTaskListWasVisible() { m_nTaskListWasVisible = 1; }

    // Starts the queue when it is idle, brings the task list forward and
    // starts the notification icon's blinking.
    void RunTasks();
    // The worker found nothing waiting: it is stopped, and with
    // "--AutoClose" a hidden window ends the program 10 s later.
    void OnTaskQueueDone();
    // The only way the run ends: asks while the queue runs, disconnects the
    // documents (noting which were connected), keeps the placement and
    // ends the modal loop.
    void ExitApplication();
    void ConnectSelected();
    void DisconnectSelected();
    // The selected document's Refresh of the tree's selected path ID.
    HRESULT RefreshSelected();
    int GetTrayPhase() const { return m_nTrayPhase; }

    // The tree view in pane (0, 0) of the frame's splitter; none without
    // the frame or the pane.
    virtual CQ7cTreeView* GetTreeView() const;
    void UpdateOptionControls();
    void UpdateCommandStates();
    void ShowMainWindow();
    void HideToTray();
    void LoadWindowPlacement(HKEY key);
    void SaveWindowPlacement(HKEY key);
    // The search columns of the selected document (on a tree selection).
    void UpdateSearchColumns();

    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    BOOL DestroyWindow() override;
    BOOL PreTranslateMessage(MSG* msg) override;
    void OnOK() override { }
    void OnCancel() override { HideToTray(); }

    bool IsSilent() const { return m_bSilent; }
    bool IsExiting() const { return m_bExiting; }
    CQ7cMainFrame* GetFrame() const { return m_pFrame; }

    // Handlers.
    void OnConnect();
    void OnDisconnect();
    void OnReload();
    void OnTransfer();
    void OnTaskList();
    void OnChangeView();
    void OnSettings();
    void OnCloseButton() { HideToTray(); }
    void OnAddToBin();
    void OnClipName();
    void OnClipPrefix();
    void OnTiming();
    void OnPrefixChanged();
    void OnSearchTextChanged();
    void OnSearchColumnChanged();
    void OnSelectAll();
    void OnNothing() { }
    void OnSize(UINT type, int cx, int cy);
    void OnTimer(UINT_PTR id);
    void OnPaint();
    HCURSOR OnQueryDragIcon();
    void OnSysColorChange();
    LRESULT OnSysCommand(WPARAM wp, LPARAM lp);
    LRESULT OnActivate(WPARAM wp, LPARAM lp);
    LRESULT OnWindowPosChanging(WPARAM wp, LPARAM lp);
    LRESULT OnTreeSelChanged(WPARAM, LPARAM)
    {
        UpdateSearchColumns();
        return 0;
    }
    LRESULT OnReconnectSan(WPARAM, LPARAM);
    LRESULT OnTaskQueueDoneMessage(WPARAM, LPARAM);
    LRESULT OnDocsChanged(WPARAM, LPARAM);
    LRESULT OnChildrenChanged(WPARAM wp, LPARAM lp);
    LRESULT OnConnectState(WPARAM wp, LPARAM lp);
    LRESULT OnLocalItemOpen(WPARAM, LPARAM);
    LRESULT OnSanEvent(WPARAM wp, LPARAM lp);
    LRESULT OnNodeState(WPARAM wp, LPARAM lp);
    LRESULT OnTaskStateChanged(WPARAM, LPARAM);
    LRESULT OnHideMainWindow(WPARAM, LPARAM);
    LRESULT OnDisconnectSelected(WPARAM, LPARAM);
    LRESULT OnRunTasks(WPARAM, LPARAM);
    LRESULT OnActivateInstance(WPARAM, LPARAM);
    LRESULT OnFtpItemOpen(WPARAM wp, LPARAM);
    LRESULT OnConvertFiles(WPARAM wp, LPARAM);
    LRESULT OnTasksAdded(WPARAM, LPARAM);
    LRESULT OnTaskListChanged(WPARAM wp, LPARAM);
    LRESULT OnQueryEndSession(WPARAM wp, LPARAM lp);
    LRESULT OnPowerBroadcast(WPARAM wp, LPARAM lp);
    // The editor's download request (kind 1); always FALSE.
    LRESULT OnCopyData(WPARAM wp, LPARAM lp);
    void OnExitCommand() { ExitApplication(); }
    DECLARE_MESSAGE_MAP()

    // The notification icon (ServerlinkDlgTray.cpp).
    LRESULT WindowProc(UINT message, WPARAM wp, LPARAM lp) override;
    void OnTrayNotify(UINT id, UINT mouseMessage);
    // The tray menu at the cursor: the command chosen, 0 for none.
    UINT ShowTrayMenu();
    void OnTrayCommand(UINT command);
    void OnTaskbarCreated();
    const CTaskTrayIcon& GetTrayIcon() const { return m_trayIcon; }

protected:
    // The task list dialog's file dialog for GXF files to convert, and the
    // task list shown when hidden (a task list of another class is only
    // shown).
    virtual void OpenFilesToConvert();
    // The task list dialog's placement into the application key, before its
    // window goes.
    virtual void SaveTaskListState(HKEY key);

private:
    // Step 12 of OnInitDialog: the icon, its tip and callback, added.
    void AddTrayIcon();
    // Icon 157 or, in the blinking's second phase, 158.
    void ShowTrayPhase();
    boost::shared_ptr<CQ7ConnDoc> SelectedDoc() const;
    int SelectedKind() const;
    void ShowSelectedFolder(const boost::shared_ptr<CQ7ConnDoc>& doc);
    void UpdateBoth()
    {
        UpdateOptionControls();
        UpdateCommandStates();
    }
    BOOL Checked(int id) const;
    // The tree's window, for what is passed on to it; null without one.
    HWND TreeWindow() const;
    void OnEditorTimer();
    void OnFilterTimer();
    void OnAutoCloseTimer();
    void CheckSelectedConnection();
    void CheckFtpConnections();
    void Enable(int id, bool enable);

    IServerlinkApp& m_app;
    CSharedSettings& m_settings;
    HKEY m_appKey;
    CVekGuiSkinSelector* m_pSkinSelector;

    // The template's controls, skinned.
    CVekGuiButton m_btnConnect;
    CVekGuiButton m_btnDisconnect;
    CVekGuiButton m_btnReload;
    CVekGuiButton m_btnTransfer;
    CVekGuiStaticCtrl m_staticSearch;
    CVekGuiEdit m_editSearch;
    CVekGuiCombo m_comboSearch;
    CVekGuiButton m_btnTaskList;
    CVekGuiButton m_btnView;
    CVekGuiGroupBox m_groupFramePlace;
    CVekGuiGroupBox m_groupBin;
    CVekGuiButton m_checkAddToBin;
    CVekGuiStaticCtrl m_staticName;
    CVekGuiButton m_radioClip;
    CVekGuiButton m_radioPrefix;
    CVekGuiEdit m_editPrefix;
    CVekGuiStaticCtrl m_staticTiming;
    CVekGuiButton m_radioStarts;
    CVekGuiButton m_radioFinishes;
    CVekGuiStaticCtrl m_staticSeparator;
    CVekGuiButton m_btnSettings;
    CVekGuiButton m_btnClose;

    HICON m_hIcon { nullptr };
    HICON m_hTrayIcon { nullptr };
    HICON m_hTrayIconAlt { nullptr };
    CQ7cMainFrame* m_pFrame { nullptr };
    bool m_bPlacementSaved { false };
    bool m_bRunPosted { false };
    bool m_bSilent { false };
    UINT m_nTrayMessage { 0 };
    UINT m_nTaskbarCreated { 0 };
    HACCEL m_hAccel { nullptr };
    int m_nTaskListWasVisible { 0 };
    int m_nTrayPhase { 0 };
    CWnd* m_pTaskListDlg { nullptr };
    CTaskMan* m_pTaskMan { nullptr };
    bool m_bExiting { false };
    CTaskTrayIcon m_trayIcon;
};
