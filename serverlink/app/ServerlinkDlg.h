#pragma once
// Serverlink's main dialog: the connection buttons and the search box, the
// frame with the connection tree and the document lists, the options for
// registering finished clips in the editor's bin, Settings and Close. It
// applies the command states the tree and the lists set, keeps its place
// in the application key, and only hides when closed.

#include "serverlink/app/common/AppSettings.h"
#include "serverlink/app/common/ServerlinkServices.h"

#include "makerlibs/vekgui/VekGuiControls.h"
#include "platform/ui/Accelerators.h"
#include "skinlib/CResizableDialog.h"

#include <boost/shared_ptr.hpp>

class CQ7ConnDoc;
class CQ7cMainFrame;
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
// The connection tree's selection changed.
constexpr UINT UM_TREESELCHANGED = 0x5EE;
constexpr UINT_PTR kSilentTimer = 3;
constexpr UINT_PTR kFilterTimer = 4;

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
    DECLARE_MESSAGE_MAP()

private:
    boost::shared_ptr<CQ7ConnDoc> SelectedDoc() const;
    int SelectedKind() const;
    void ShowSelectedFolder(const boost::shared_ptr<CQ7ConnDoc>& doc);
    void UpdateBoth()
    {
        UpdateOptionControls();
        UpdateCommandStates();
    }
    BOOL Checked(int id) const;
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
};
