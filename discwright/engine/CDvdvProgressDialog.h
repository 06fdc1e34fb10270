#pragma once
// The modal dialog that runs a disc build (template 327): it has the
// application queue and run the editor's exports of editor timelines,
// then starts the author's build thread, shows the steps, bars and times
// the builder reports, and ends with 1 when the VIDEO_TS structure was
// built, 3 on failure or abort.

#include "discwright/common/DvdBuildHost.h"
#include "discwright/engine/CDvdvAuthor.h"
#include "makerlibs/vekgui/VekGuiDialog.h"

#include <mutex>

constexpr UINT IDD_DVDV_PROGRESS = 327;

enum DvdvProgressControl : int {
    IDC_DVDV_ABORT = 3,
    IDC_DVDV_OUTPUT = 1365,
    IDC_DVDV_STATUS = 1367,
    IDC_DVDV_STEP_BAR = 1369,
    IDC_DVDV_STEP_COUNT = 1371,
    IDC_DVDV_ENCODER = 1078,
    IDC_DVDV_TOTAL_BAR = 1373,
    IDC_DVDV_TOTAL_COUNT = 1374,
    IDC_DVDV_PASSED = 1015,
    IDC_DVDV_LEFT = 1017,
    IDC_DVDV_EDIT_MODE = 1213,
};

constexpr UINT WM_DVDV_START_BUILD = 0x4C8;
constexpr UINT WM_DVDV_BUILD_END = 0x4C9;    // wParam success, lParam the error text or null
constexpr UINT WM_DVDV_PROGRESS = 0x4CA;
constexpr UINT WM_HOST_EXPORT_NOTIFY = 0x4CB; // wParam a HostExportNotice the dialog deletes
constexpr UINT_PTR kDvdvClockTimer = 100;
// The step the dialog makes of the editor's export progress.
constexpr DWORD DVDV_STEP_EDITOR_EXPORT = 8;

class CDvdvProgressDialog : public CVekGuiDialog {
public:
    // The build's listener: it only posts to the dialog, and only while the
    // dialog's window exists.
    class CDvdvNotifyImpl : public IDvdvNotify {
    public:
        explicit CDvdvNotifyImpl(CDvdvProgressDialog* dialog)
            : m_pDialog(dialog)
        {
        }
        BOOL OnStart() override { return TRUE; }
        void OnDone() override;
        void OnError(CException* exception) override;
        BOOL OnProgress(const DvdvProgress* progress) override;

        CString m_strError;

    private:
        void Post(UINT message, WPARAM wParam, LPARAM lParam);
        CDvdvProgressDialog* m_pDialog;
    };

    CDvdvProgressDialog(CDvdvAuthor* author, IDvdBuildHost* host);
    ~CDvdvProgressDialog() override;

    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    // Enter and Esc do not end a running build: Abort does.
    void OnOK() override { }
    void OnCancel() override { }

    LRESULT OnStartBuild(WPARAM, LPARAM);
    LRESULT OnBuildEnd(WPARAM success, LPARAM text);
    LRESULT OnProgressMessage(WPARAM, LPARAM);
    LRESULT OnHostExportNotify(WPARAM notice, LPARAM);
    LRESULT OnAbortMessage(WPARAM, LPARAM);
    void OnAbort();
    void OnTimer(UINT_PTR id);

    CDvdvNotifyImpl& GetNotify() { return m_notify; }

    CString m_strOutputFolder; // set by the creator before DoModal

    DECLARE_MESSAGE_MAP()

private:
    void Abort();
    void ShowStep0(const DvdvProgress& record, CString& status, BOOL& haveStatus);
    // The overall bar and count, throttled as the title's frames are.
    void ShowOverall(LONGLONG count, LONGLONG remaining, DWORD now);
    void SetText(int id, const CString& text);

    CDvdvAuthor* m_pAuthor;
    IDvdBuildHost* m_pHost;
    CDvdvNotifyImpl m_notify { this };
    std::mutex m_snapshotLock;
    DvdvProgress m_snapshot {};

    CVekGuiButton m_abort;
    CVekGuiEdit m_output;
    CVekGuiStaticCtrl m_status;
    CVekGuiProgressCtrl m_stepBar;
    CVekGuiStaticCtrl m_stepCount;
    CVekGuiStaticCtrl m_encoder;
    CVekGuiProgressCtrl m_totalBar;
    CVekGuiStaticCtrl m_totalCount;
    CVekGuiStaticCtrl m_passed;
    CVekGuiStaticCtrl m_left;
    CVekGuiStaticCtrl m_editMode;

    LONGLONG m_llGrandTotal { 0 };
    LONGLONG m_llFinishedFrames { 0 };
    LONG m_nTitleFrames { 0 };
    LONG m_nCurrentFrame { 0 };
    LONG m_nShownFrame { -1 };
    LONGLONG m_llShownCount { -1 };
    LONG m_nShownEncoder { -1 };
    LONG m_nShownEditMode { -1 };
    LONG m_nShownStepValue { -1 };
    DvdvProgress m_previous {};
    DWORD m_dwStartTick { 0 };
    BOOL m_bExportsRunning { FALSE };
    // Set before the author's Cancel: the build's own end message, which
    // comes while Cancel waits, neither reports nor joins.
    BOOL m_bAborting { FALSE };
    // When the frame and the overall count were last shown; one for every
    // build dialog, as the frames' pace is the machine's.
    static DWORD s_dwFrameShown;
    static DWORD s_dwCountShown;
};
