/*
 * Checks an FTP login on a worker thread and shows the growing log in a dialog. A timer set at
 * dialog start launches the worker, which pings, logs in and changes folder, each step only after
 * the one before succeeded. The worker stores the whole log under m_lock and posts a message, so
 * the edit control is filled on the window's thread. The end is posted as well, and a second timer
 * then joins the worker and gives the buttons back. OnOK, OnCancel, OnDestroy and the destructor
 * all stop the worker first, because it uses the dialog's members.
 */
#include "serverlink/app/ConnTestDlg.h"

#include "makerlibs/vekcore/VekCore.h"
#include "makerlibs/vekgui/VekGuiFileDialog.h"
#include "makerlibs/vekgui/VekGuiMessageBox.h"
#include "platform/base/WinError.h"
#include "platform/com/ComPtr.h"
#include "platform/kernel/SystemTime.h"
#include "platform/ui/AppProfile.h"
#include "platform/ui/MessageBox.h"
#include "serverlink/engine/FtpLib.h"
#include "serverlink/engine/PathUtils.h"
#include "serverlink/engine/Ping.h"
#include "serverlink/engine/TextFormats.h"
#include "serverlink/engine/WinThreadEx.h"
#include "skinlib/VekCoreLoaders.h"

#include <boost/bind/bind.hpp>

#include <string>
#include <vector>

namespace {

// Posted by the worker: the log changed; the test has ended.
constexpr UINT UM_CONNTEST_LOG = WM_APP + 0x103;
constexpr UINT UM_CONNTEST_ENDED = WM_APP + 0x104;

constexpr UINT_PTR kStartTimer = 1;
constexpr UINT_PTR kEndTimer = 2;
constexpr UINT kTimerDelayMs = 100;
constexpr DWORD kPingTimeoutMs = 1500;
constexpr DWORD kConnectTimeoutMs = 2500;
// The save dialog's name buffer, and the length it is announced with.
constexpr size_t kFileBufferLength = 5200;
// Half of the 5200 characters really allocated, so the announced length stays well inside the
// buffer.
constexpr DWORD kFileBufferAnnounced = 2600;

CString LoadText(UINT id)
{
    CString text;
    text.LoadString(id);
    return text;
}

// Writes `text` as UTF-8 through the media core's file object.
HRESULT WriteLogFile(LPCWSTR path, const CString& text)
{
    CComPtr<IVekCoreFile> file;
    HRESULT hr = CreateVekCoreObject(IID_IVekCoreFile, file.ReceiveVoid());
    if (FAILED(hr) || !file)
        return FAILED(hr) ? hr : E_FAIL;
    hr = file->Open(path, GENERIC_WRITE);
    if (SUCCEEDED(hr)) {
        std::string bytes;
        text.ToUtf8(bytes);
        // An empty log skips the write, and the result is then that of Open and Close.
        if (!bytes.empty()) {
            DWORD written = 0;
            hr = file->WriteAt(0, 0, bytes.data(), static_cast<DWORD>(bytes.size()), &written);
            // A short write counts as a failure even when WriteAt reports success.
            if (SUCCEEDED(hr) && written != bytes.size())
                hr = E_FAIL;
        }
        // Close runs after a failed write too, but its own error is reported only when nothing
        // failed earlier.
        const HRESULT closed = file->Close();
        if (SUCCEEDED(hr) && FAILED(closed))
            hr = closed;
    }
    return hr;
}

} // namespace

// With the string "Failed", extra "bin" and hr 0x80004005 the line is " Failed bin (80004005)" and
// CR LF; with S_OK it ends after "bin".
CString FormatTestLine(UINT id, LPCWSTR extra, HRESULT hr)
{
    CString line = u" " + LoadText(id);
    if (extra != nullptr) {
        line += u" ";
        line += extra;
    }
    if (FAILED(hr)) {
        CString code;
        code.Format(u" (%08x)", static_cast<unsigned>(hr));
        line += code;
    }
    line += u"\r\n";
    return line;
}

BEGIN_MESSAGE_MAP(CConnTestDlg, CVekGuiDialog)
    ON_COMMAND(IDC_CONNTEST_SAVEAS, &CConnTestDlg::OnSaveAs)
    ON_COMMAND(IDC_CONNTEST_RETRY, &CConnTestDlg::OnRetry)
    ON_WM_DESTROY()
    ON_WM_TIMER()
    ON_MESSAGE(UM_CONNTEST_LOG, &CConnTestDlg::OnLogChanged)
    ON_MESSAGE(UM_CONNTEST_ENDED, &CConnTestDlg::OnTestEnded)
END_MESSAGE_MAP()

CConnTestDlg::CConnTestDlg(const tagFTPPARAM* params, CWnd* parent)
    : CVekGuiDialog(IDD_CONNTEST, parent)
    , m_pParams(params)
{
}

// StopTest returns at once without a worker, so running it again after OnOK, OnCancel or OnDestroy
// does no harm.
CConnTestDlg::~CConnTestDlg() { StopTest(); }

void CConnTestDlg::DoDataExchange(CDataExchange* dx)
{
    CVekGuiDialog::DoDataExchange(dx);
    DDX_Control(dx, IDOK, m_btnClose);
    DDX_Control(dx, IDC_CONNTEST_SAVEAS, m_btnSaveAs);
    DDX_Control(dx, IDC_CONNTEST_RETRY, m_btnRetry);
    DDX_Control(dx, IDC_CONNTEST_LOG, m_editLog);
    DDX_Control(dx, IDC_CONNTEST_LINE, m_staticLine);
}

BOOL CConnTestDlg::OnInitDialog()
{
    CVekGuiDialog::OnInitDialog();
    // The test starts from the timer message, once OnInitDialog has returned and messages are
    // being handled.
    SetTimer(kStartTimer, kTimerDelayMs);
    return TRUE;
}

void CConnTestDlg::OnOK()
{
    StopTest();
    CVekGuiDialog::OnOK();
}

void CConnTestDlg::OnCancel()
{
    StopTest();
    CVekGuiDialog::OnCancel();
}

void CConnTestDlg::OnDestroy()
{
    StopTest();
    CVekGuiDialog::OnDestroy();
}

void CConnTestDlg::OnTimer(UINT_PTR id)
{
    if (id == kStartTimer) {
        // A window timer repeats until killed; left alive, this one would call StartTest again
        // after each finished test.
        KillTimer(kStartTimer);
        StartTest();
    } else if (id == kEndTimer) {
        KillTimer(kEndTimer);
        // The worker is let go only when Join reports S_OK. Otherwise m_pWorker stays set, the
        // buttons stay disabled and StartTest keeps refusing.
        if (m_pWorker != nullptr && m_pWorker->Join(INFINITE, TRUE) == S_OK)
            m_pWorker = nullptr;
        EnableButtons(m_pWorker == nullptr);
        m_btnSaveAs.SetFocus();
    }
    CVekGuiDialog::OnTimer(id);
}

void CConnTestDlg::StartTest()
{
    if (m_pWorker != nullptr)
        return; // the running test ends first
    m_editLog.SetWindowText(u"");
    {
        std::lock_guard lock(m_lock);
        m_strLog.Empty();
    }
    // Cleared before the worker starts, since a set flag makes PublishLog drop the log and skips
    // the login and folder steps.
    m_bStopping = false;
    m_pWorker = CWinThreadEx::Start(boost::bind(&CConnTestDlg::TestThread, this));
    // Disables the buttons while a worker exists. If Start returned null they stay enabled, so
    // Retry can be pressed.
    EnableButtons(m_pWorker == nullptr);
}

void CConnTestDlg::StopTest()
{
    if (m_pWorker == nullptr)
        return;
    // The flag is set before the session is looked up. TestThread does the reverse, publishing its
    // session and then reading the flag, so whichever side comes second sees the other and the
    // session gets cut.
    m_bStopping = true;
    {
        std::lock_guard lock(m_lock);
        // Cutting under m_lock keeps the session alive: the worker must take the same lock to
        // withdraw the pointer before its local session is destroyed.
        if (m_pSession != nullptr)
            m_pSession->CutConnection();
    }
    m_pWorker->Join(INFINITE, TRUE);
    m_pWorker = nullptr;
}

void CConnTestDlg::EnableButtons(BOOL enable)
{
    m_btnClose.EnableWindow(enable);
    m_btnSaveAs.EnableWindow(enable);
    m_btnRetry.EnableWindow(enable);
}

void CConnTestDlg::SetCuttableSession(CFtpLibSession* session)
{
    std::lock_guard lock(m_lock);
    m_pSession = session;
}

void CConnTestDlg::PublishLog(const CString& text)
{
    // Once a stop has begun, no more log messages are posted to the closing dialog.
    if (m_bStopping)
        return;
    {
        std::lock_guard lock(m_lock);
        // The whole text is replaced, not appended to, so a log message handled late simply shows
        // the newest state.
        m_strLog = text;
    }
    PostMessage(UM_CONNTEST_LOG);
}

LRESULT CConnTestDlg::OnLogChanged(WPARAM, LPARAM)
{
    CString text;
    {
        std::lock_guard lock(m_lock);
        text = m_strLog;
    }
    m_editLog.SetWindowText(text);
    return 0;
}

LRESULT CConnTestDlg::OnTestEnded(WPARAM, LPARAM)
{
    // The worker posts this message just before it returns and may still be running, so the join
    // is left to the timer.
    SetTimer(kEndTimer, kTimerDelayMs);
    return 0;
}

long CConnTestDlg::TestThread()
{
    if (m_pParams == nullptr) {
        // Nothing to test; the buttons still come back.
        PostMessage(UM_CONNTEST_ENDED);
        return E_FAIL;
    }
    CString log;
    FILETIME now {};
    GetSystemTimeAsFileTime(&now);
    log = FormatFileTime(now) + u"\r\n";
    PublishLog(log);

    HRESULT hr = S_OK;
    CFtpLibSession session;
    // From here a close of the dialog cuts the session: the ping, the
    // login and the folder change all end at once.
    SetCuttableSession(&session);
    // Covers a stop that came before the session was published, when StopTest found no session to
    // cut.
    if (m_bStopping)
        session.CutConnection();
    if (IsOffline()) {
        const CString question = LoadText(IDS_CONNTEST_OFFLINE);
        const CString caption = CAppProfile::Current().GetAppName();
        // The question is asked from the worker thread with the dialog as owner. Any answer but
        // Yes sets E_FAIL, which skips all three steps and leads straight to the failure line.
        if (VekGuiMessageBox(question, MB_YESNO, 0, caption, nullptr, m_hWnd) != IDYES)
            hr = E_FAIL;
        else
            GoOnline();
    }
    if (SUCCEEDED(hr)) {
        log += u"\r\n";
        PublishLog(log);
        hr = session.Ping(m_pParams->server, kPingTimeoutMs);
        log += FormatTestLine(SUCCEEDED(hr) ? IDS_CONNTEST_SERVER_FOUND : IDS_CONNTEST_SERVER_NOT_FOUND,
            m_pParams->server, hr);
        PublishLog(log);
    }
    // A stop skips the remaining steps while hr may still hold a success. The closing line built
    // from it is never shown, because PublishLog drops it.
    if (SUCCEEDED(hr) && !m_bStopping) {
        hr = session.Connect(m_pParams->server, m_pParams->user, m_pParams->password, FALSE, kConnectTimeoutMs);
        // The line names the user only; the password stays out of a log that can be saved to a
        // file.
        log += FormatTestLine(SUCCEEDED(hr) ? IDS_CONNTEST_LOGGED_IN : IDS_CONNTEST_LOGIN_FAILED, m_pParams->user, hr);
        PublishLog(log);
    }
    if (SUCCEEDED(hr) && !m_bStopping) {
        hr = session.SetCurrentDirectory(m_pParams->folder);
        log += FormatTestLine(SUCCEEDED(hr) ? IDS_CONNTEST_BIN_FOUND : IDS_CONNTEST_BIN_NOT_FOUND, m_pParams->folder, hr);
        PublishLog(log);
    }
    // Withdrawn before Close and before the session leaves scope, so StopTest cannot reach a dead
    // object.
    SetCuttableSession(nullptr);
    session.Close();
    log += u"\r\n";
    // S_OK keeps a code off the closing line; a step that failed has already logged its own.
    log += FormatTestLine(SUCCEEDED(hr) ? IDS_CONNTEST_PASSED : IDS_CONNTEST_FAILED, nullptr, S_OK);
    PublishLog(log);
    // During a stop StopTest itself waits for this thread, so the end message and its timer are
    // not needed.
    if (!m_bStopping)
        PostMessage(UM_CONNTEST_ENDED);
    return 0;
}

void CConnTestDlg::OnSaveAs()
{
    CString text;
    // Taken before the save dialog opens, so the file gets the log as it stood at the click.
    m_editLog.GetWindowText(text);
    IServerlinkApp* app = GetServerlinkApp();
    if (app != nullptr)
        EnableAppWindows(app, m_hWnd, FALSE);

    const CString filter = LoadText(IDS_CONNTEST_FILTER);
    CVekGuiFileDialog dialog(FALSE, u"txt", u"*.txt", OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_ENABLESIZING, filter,
        nullptr, kConnTestSaveCallSite);
    std::vector<char16_t> name(kFileBufferLength, u'\0');
    const std::u16string_view start = u"*.txt";
    // The vector is filled with zeros, so the copied pattern is already terminated.
    std::copy(start.begin(), start.end(), name.begin());
    dialog.m_ofn.lpstrFile = name.data();
    dialog.m_ofn.nMaxFile = kFileBufferAnnounced;
    if (dialog.DoModal() == IDOK) {
        const CString chosen = dialog.GetPathName();
        if (!chosen.IsEmpty()) {
            CString drive, folder, file, extension;
            SplitPath(chosen, &drive, &folder, &file, &extension);
            const CString path = JoinPathWithSeparator(drive + folder, file + extension, u'\\');
            if (FAILED(WriteLogFile(path, text))) {
                const CString message = LoadText(IDS_CONNTEST_CANNOT_WRITE);
                const CString caption = CAppProfile::Current().GetAppName();
                VekGuiMessageBox(message, MB_OK, 0, caption, nullptr, nullptr);
            }
        }
    }
    // Every path reaches this line, cancel and a failed write included; an early return above
    // would leave the application's windows disabled.
    if (app != nullptr)
        EnableAppWindows(app, m_hWnd, TRUE);
}
