#pragma once
// Cardtake's main window: the resizable skinned dialog that hosts the list
// frame (folders, clips, metadata), the work folder, Register and Transfer,
// and the notification icon. It owns the copy worker and the register queue
// with its thread. Close hides it to the notification area; the program
// ends through the tray menu's Exit or the end of the session. The editor
// pauses and resumes the copying with a registered command message.

#include "ingest/cardtake/TrayIcon.h"
#include "ingest/framework/CopyWorker.h"
#include "ingest/framework/RegisterQueue.h"
#include "skinlib/CResizableDialog.h"

class CListFrame;
class CLFContentsView;

constexpr UINT IDS_SELECT_WORK_FOLDER = 102;
constexpr UINT IDS_CANCEL_BACKGROUND = 183;
constexpr UINT IDS_CLIP_EXISTS = 189;

constexpr int IDC_LIST_FRAME_PLACE = 1000;
constexpr int IDC_ADD_FOLDER = 1009;
constexpr int IDC_METADATA = 1010;
constexpr int IDC_WORK_FOLDER = 1015;
constexpr int IDC_SELECT_WORK_FOLDER = 1016;
constexpr int IDC_LIST_VIEW = 1017;
constexpr int IDC_DETAIL_VIEW = 1018;
constexpr int IDC_ICON_SIZE = 1076;
constexpr int IDC_USE_PROJECT_FOLDER = 1106;
constexpr int IDC_REGISTER = 1112;
constexpr int IDC_TRANSFER = 1113;

constexpr UINT_PTR kBlinkTimer = 1;
constexpr UINT_PTR kEditorTimer = 2;
inline constexpr char16_t kEditorCommandMessage[] = u"WM_Orvane_Cardtake_Command";
inline constexpr char16_t kProfilesSection[] = u"Profiles";

class CCardtakeDlg : public CResizableDialog, public ICopyWorkerOwner {
public:
    CCardtakeDlg();
    ~CCardtakeDlg() override;

    BOOL OnInitDialog() override;
    // Enter does nothing; Close, Escape and the close box hide the window
    // (minimise it when there is no notification icon to bring it back).
    void OnOK() override { }
    void OnCancel() override;

    // ICopyWorkerOwner.
    HWND GetCopyWindow() const override { return GetSafeHwnd(); }
    bool IsRegisterIdle() const override { return m_registerQueue.IsIdle(); }
    void QueueRegisterItem(PTypedRefObject<CRegQueueItem> item) override;

    // The selection registered in the editor where it lies.
    void OnRegister();
    // The selection copied into the destination and registered.
    void OnTransfer();
    // The editor's project folder + "Clips" while 1106 is checked and the
    // editor answers; else the work folder.
    CString GetDestinationRoot();
    // 0 pauses, 1 resumes the copying while EnablePauseCommand is on.
    LRESULT OnEditorCommand(WPARAM command, LPARAM);
    // Exit: asks while a copy runs; shuts the worker and the register
    // thread down and ends the dialog. Nothing while a modal window is up.
    void OnExit();

    CListFrame* ListFrame() const { return m_pListFrame; }
    CLFContentsView* ContentsView() const;
    CTrayIcon& TrayIcon() { return m_trayIcon; }
    CCopyWorker& Worker() { return m_worker; }
    bool EnablePauseCommand() const { return m_bEnablePauseCommand; }

    // The handlers of the message map.
    void OnDestroy();
    LRESULT OnSysCommand(WPARAM command, LPARAM);
    HCURSOR OnQueryDragIcon() { return reinterpret_cast<HCURSOR>(m_hIcon); }
    void OnSysColorChange();
    LRESULT OnInitMenuPopup(WPARAM menu, LPARAM);
    void OnTimer(UINT_PTR id);
    LRESULT OnGetListFrame(WPARAM, LPARAM);
    LRESULT OnUpdateControls(WPARAM, LPARAM);
    LRESULT OnTrayNotify(WPARAM id, LPARAM mouse);
    LRESULT OnCopyStatus(WPARAM status, LPARAM);
    LRESULT OnCopyQueueEmpty(WPARAM, LPARAM);
    LRESULT OnQueryEndSession(WPARAM, LPARAM);
    LRESULT OnEndSession(WPARAM ending, LPARAM);
    LRESULT OnActivate(WPARAM state, LPARAM);
    void OnAddFolder();
    void OnListView();
    void OnDetailView();
    void OnIconSize();
    void OnMetadata();
    void OnSelectWorkFolder();
    void OnUseProjectFolder();
    void OnTrayOpen();
    void OnTrayInformation();
    void OnTrayStop();
    void OnTrayStopAll();
    void OnTrayPause();
    void OnTrayPauseDuringPlayback();
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    DECLARE_MESSAGE_MAP()

private:
    void LoadControlSettings();
    void SaveSettings();
    void SaveAll();
    void TestEditorPresence();
    void EnableWorkFolderControls();
    bool CopyQueuedOrRunning();
    void StopThreads();
    bool IsPaused() const;
    bool Checked(int id) const;

    HICON m_hIcon { nullptr };
    HICON m_hTrayIcons[2] {};
    CListFrame* m_pListFrame { nullptr }; // deletes itself with its window
    ULONG m_nShellNotify { 0 };
    CCopyWorker m_worker;
    CTrayIcon m_trayIcon;
    UINT m_nTrayIconShown { IDI_TRAY };
    CRegisterQueue m_registerQueue;
    bool m_bEnablePauseCommand { true };
    bool m_bThreadsStopped { false };
    bool m_bSaved { false };
    UINT m_nEditorCommand { 0 };
};

// The default work folder: My Documents followed by "GF".
CString DefaultWorkFolder();
