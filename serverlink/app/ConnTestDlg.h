#pragma once
// The connection test dialog of the FTP connection settings: it pings the
// server, logs in with the user name and password and changes to the clip
// folder on a worker thread, one log line per step, and saves the log as
// a text file. The parameters are read, never changed.

#include "makerlibs/vekgui/VekGuiDialog.h"
#include "platform/base/CString.h"
#include "platform/base/Guid.h"
#include "serverlink/app/common/ServerlinkServices.h"

#include <atomic>
#include <mutex>

class CFtpLibSession;
class CWinThreadEx;

constexpr UINT IDD_CONNTEST = 156;
constexpr UINT IDS_CONNTEST_OFFLINE = 157;
constexpr UINT IDS_CONNTEST_FILTER = 159;
constexpr UINT IDS_CONNTEST_SERVER_FOUND = 160;
constexpr UINT IDS_CONNTEST_SERVER_NOT_FOUND = 161;
constexpr UINT IDS_CONNTEST_LOGGED_IN = 162;
constexpr UINT IDS_CONNTEST_BIN_FOUND = 163;
constexpr UINT IDS_CONNTEST_LOGIN_FAILED = 164;
constexpr UINT IDS_CONNTEST_BIN_NOT_FOUND = 165;
constexpr UINT IDS_CONNTEST_PASSED = 166;
constexpr UINT IDS_CONNTEST_FAILED = 167;
constexpr UINT IDS_CONNTEST_CANNOT_WRITE = 168;
constexpr int IDC_CONNTEST_SAVEAS = 422;
constexpr int IDC_CONNTEST_RETRY = 425;
constexpr int IDC_CONNTEST_LOG = 1043;
constexpr int IDC_CONNTEST_LINE = 1044;

// The save dialog's call site.
inline constexpr GUID kConnTestSaveCallSite { 0x3BC62117, 0xEF99, 0x4D57, { 0xAE, 0xD1, 0xA5, 0xBA, 0x42, 0xF8, 0xBB, 0xEF } };

// " <string id>[ <extra>][ (<hr>)]" and CR LF; the code only when it is a
// failure.
CString FormatTestLine(UINT id, LPCWSTR extra, HRESULT hr);

class CConnTestDlg : public CVekGuiDialog {
public:
    CConnTestDlg(const tagFTPPARAM* params, CWnd* parent);
    ~CConnTestDlg() override;

    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    // Esc and the caption's close box stay available while a test runs:
    // the test is stopped first.
    void OnCancel() override;
    void OnOK() override;

    void OnSaveAs();
    void OnRetry() { StartTest(); }
    void OnTimer(UINT_PTR id);
    void OnDestroy();
    // The worker's body.
    long TestThread();
    // A test's worker is kept (from its start until timer 2 or a close).
    BOOL IsTestRunning() const { return m_pWorker != nullptr; }

    CVekGuiButton m_btnClose;
    CVekGuiButton m_btnSaveAs;
    CVekGuiButton m_btnRetry;
    CVekGuiEdit m_editLog;
    CVekGuiStaticCtrl m_staticLine;

    DECLARE_MESSAGE_MAP()

private:
    void StartTest();
    // Cuts the running test's connection and waits for its worker to end.
    void StopTest();
    void EnableButtons(BOOL enable);
    // On the worker: the whole log so far goes to the dialog.
    void PublishLog(const CString& text);
    LRESULT OnLogChanged(WPARAM, LPARAM);
    LRESULT OnTestEnded(WPARAM, LPARAM);
    // The session the dialog may cut, while the worker has one connected.
    void SetCuttableSession(CFtpLibSession* session);

    CWinThreadEx* m_pWorker { nullptr };
    const tagFTPPARAM* m_pParams;

    std::mutex m_lock;
    CString m_strLog;                     // the worker's latest log, under m_lock
    CFtpLibSession* m_pSession { nullptr }; // under m_lock
    std::atomic<bool> m_bStopping { false };
};
