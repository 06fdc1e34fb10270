#include "serverlink/app/FtpConnMan.h"

#include "serverlink/app/ConnDocList.h"
#include "serverlink/app/ConnSettingsDlg.h"
#include "serverlink/app/FtpDoc.h"
#include "serverlink/app/Q7ConnListView.h"
#include "serverlink/app/ServerlinkDlg.h"
#include "serverlink/app/common/PathJoin.h"
#include "serverlink/app/common/WaitLoop.h"
#include "serverlink/engine/WindowUtils.h"
#include "serverlink/engine/WinThreadEx.h"

#include "makerlibs/vekgui/VekGuiMessageBox.h"
#include "platform/base/WinError.h"
#include "platform/com/ComRuntime.h"
#include "platform/ui/AppProfile.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Window.h"

#include <boost/make_shared.hpp>

namespace {

CString LoadText(UINT id)
{
    CString text;
    text.LoadString(id);
    return text;
}

// Clears the flag when the scope ends, however it ends.
class CConnectingScope {
public:
    explicit CConnectingScope(std::atomic<bool>& flag) : m_flag(flag) { m_flag = true; }
    ~CConnectingScope() { m_flag = false; }
    CConnectingScope(const CConnectingScope&) = delete;
    CConnectingScope& operator=(const CConnectingScope&) = delete;

private:
    std::atomic<bool>& m_flag;
};

tagFTPPARAM FreshParam()
{
    tagFTPPARAM param {};
    SetSettingText(param.folder, kDefaultFtpBin);
    return param;
}

} // namespace

// ---- the background task

CFtpBGTask::CFtpBGTask(CFtpDocConnMan* manager)
    : m_pManager(manager)
    , m_session(std::make_unique<CFtpLibSession>())
    , m_param(FreshParam())
{
}

CFtpBGTask::~CFtpBGTask()
{
    Stop();
}

HRESULT CFtpBGTask::Start()
{
    const HRESULT hr = CBGTask<unsigned long>::Start();
    const Lock lock(m_lock);
    m_param = FreshParam();
    if (SUCCEEDED(hr)) {
        const auto* doc = m_pManager->GetDocument();
        if (const tagFTPPARAM* source = doc != nullptr ? doc->GetFtpParam() : nullptr)
            m_param = *source;
    }
    return hr;
}

HRESULT CFtpBGTask::Stop()
{
    CBGTask<unsigned long>::Stop();
    CloseSession();
    // A cut lasts for the session's life; the next start logs in afresh.
    if (m_session->IsCut())
        m_session = std::make_unique<CFtpLibSession>();
    return S_OK;
}

void CFtpBGTask::CutProcess()
{
    m_session->CutConnection();
}

HRESULT CFtpBGTask::Process(unsigned long* id)
{
    if (id == nullptr)
        return E_FAIL;
    CQ7ConnConnMan::ItemPtr item;
    m_pManager->GetItem(*id, item);
    return item ? S_OK : E_FAIL;
}

void CFtpBGTask::CloseSession()
{
    if (m_session->ConnectionHandle() != nullptr)
        m_session->Close();
    m_strStartFolder.Empty();
}

tagFTPPARAM CFtpBGTask::GetParam() const
{
    const Lock lock(m_lock);
    return m_param;
}

// ---- the manager

CFtpDocConnMan::CFtpDocConnMan(CFtpDoc* doc)
    : CQ7ConnDocItemHelper(doc)
    , m_session(std::make_unique<CFtpLibSession>())
    , m_task(this)
{
}

CFtpDocConnMan::~CFtpDocConnMan()
{
    m_task.Stop();
}

CQ7ConnConnMan::ItemPtr CFtpDocConnMan::MakeRootItem(DWORD id, const CString& text)
{
    return ItemPtr(new CFtpFolderItem(text, id));
}

void CFtpDocConnMan::PostToMain(UINT message, WPARAM wp, LPARAM lp) const
{
    IServerlinkApp* app = GetServerlinkApp();
    HWND main = app != nullptr ? app->GetMainWindow() : nullptr;
    if (main != nullptr)
        PostMessageW(main, message, wp, lp);
}

HRESULT CFtpDocConnMan::CWorker::Run(const tagFTPPARAM* param)
{
    m_hrResult = S_OK;
    if (param == nullptr) {
        m_hrResult = E_FAIL;
        return E_FAIL;
    }
    CoInitialize(nullptr);
    const HRESULT hr = m_pManager->Session().Connect(param->server, param->user, param->password, FALSE,
        kFtpReceiveTimeoutMs);
    CoUninitialize();
    m_hrResult = hr;
    return hr;
}

HRESULT CFtpDocConnMan::LogIn(const tagFTPPARAM& param)
{
    CWorker worker(this);
    CWinThreadEx* thread = CWinThreadEx::Start([&worker, &param]() -> long { return worker.Run(&param); });
    // A login that never started counts as a failed one.
    if (thread == nullptr)
        return E_FAIL;
    IServerlinkApp* app = GetServerlinkApp();
    HWND main = app != nullptr ? app->GetMainWindow() : nullptr;
    RunWaitLoop(app, main, [thread] { return thread->IsRunning() != FALSE; });
    thread->Join(INFINITE, TRUE);
    return worker.Result();
}

HRESULT CFtpDocConnMan::Connect()
{
    // A handler that the wait below pumps may come back here on this
    // thread, which holds the re-entrant lock already.
    if (m_bConnecting)
        return S_FALSE;
    const Lock lock = LockItems();
    if (m_session->ConnectionHandle() != nullptr)
        return S_FALSE;
    const CConnectingScope connecting(m_bConnecting);

    IServerlinkApp* app = GetServerlinkApp();
    HWND main = app != nullptr ? app->GetMainWindow() : nullptr;
    CFtpProp* prop = GetDocument()->GetTypedProp();
    bool settingsChanged = false;
    const auto askSettings = [&] {
        settingsChanged = true;
        ForceForegroundWindow(main);
        return RunConnSettingsDialog(kConnDocFtp, main, prop) == IDOK;
    };

    HRESULT hr = S_OK;
    for (;;) {
        const tagFTPPARAM& param = prop->m_param;
        if (param.server[0] == 0 || param.user[0] == 0) {
            if (!askSettings()) {
                hr = E_FAIL;
                break;
            }
            continue;
        }
        if (IsOffline()) {
            if (VekGuiMessageBox(LoadText(IDS_FTPCONN_OFFLINE), MB_YESNO, 0, AfxGetAppName(), nullptr, main) != IDYES) {
                hr = E_FAIL;
                break;
            }
            GoOnline();
        }

        // The thread logs in with a copy: a handler may not reach the
        // properties while it runs, and the copy is the attempt's own.
        const tagFTPPARAM attempt = param;
        hr = LogIn(attempt);
        if (SUCCEEDED(hr)) {
            m_strLoginFolder = m_session->GetCurrentDirectory();
            hr = m_session->SetCurrentDirectory(JoinPathWithSeparator(m_strLoginFolder, attempt.folder, u'/'));
        }
        if (FAILED(hr)) {
            // Server and bin only: the password shows in no message.
            CString text = LoadText(IDS_FTPCONN_CANNOT_CONNECT);
            text += u"\n";
            text += attempt.server;
            text += u"\n";
            text += attempt.folder;
            VekGuiMessageBox(text, MB_OK, 0, AfxGetAppName(), nullptr, main);
            m_session->Close();
            m_strLoginFolder.Empty();
            if (!askSettings()) {
                hr = FTPCONN_E_CANCELLED;
                break;
            }
            continue;
        }

        m_bHasConnection = true;
        hr = m_task.Start();
        if (settingsChanged && main != nullptr)
            PostMessageW(main, UM_DOCSCHANGED, 0, 0);
        if (SUCCEEDED(hr)) {
            ItemPtr root;
            GetRootItem(root);
            m_task.AddItem(root->m_dwId, TRUE, kAddMove);
        }
        break;
    }
    PostToMain(UM_NODESTATE, GetVirtualPathId(kFtpDocName), 1);
    PostToMain(UM_CONNECTSTATE, 0, 0);
    return hr;
}

HRESULT CFtpDocConnMan::Disconnect(int force)
{
    if (m_bConnecting)
        return S_FALSE;
    if (!force) {
        const Lock lock = LockItems();
        if (m_session->ConnectionHandle() == nullptr)
            return S_FALSE;
    }
    // Cut both sessions first, so that a listing or a SIZE under way ends
    // at once; then the task's thread is joined without the lock, which it
    // may be waiting for.
    m_session->CutConnection();
    m_task.Stop();

    const Lock lock = LockItems();
    m_session->Close();
    m_session = std::make_unique<CFtpLibSession>();
    m_bHasConnection = false;
    m_strLoginFolder.Empty();
    m_pendingChanges.clear();

    ItemPtr root;
    GetRootItem(root);
    root->m_children.clear();
    static_cast<CFtpFolderItem&>(*root).m_bListed = TRUE;
    m_items.clear();
    // The root stays known, empty and listed: the top folder of a
    // disconnected document shows an empty list rather than a listing.
    m_items[root->m_dwId] = root;

    if (const auto& list = GetDocument()->GetListCtrl()) {
        if (HWND window = list->GetSafeHwnd(); window != nullptr && IsWindow(window))
            PostMessageW(window, UM_LISTUPDATEITEM, 0, 0);
    }
    const DWORD top = GetDocument()->GetPathId(u"", TRUE);
    PostToMain(UM_NODESTATE, top, 6);
    PostToMain(UM_NODESTATE, root->m_dwId, 1);
    PostToMain(UM_NODESTATE, top, 1);
    PostToMain(UM_CONNECTSTATE, 0, 0);
    return S_OK;
}

HRESULT CFtpDocConnMan::Refresh(DWORD, int)
{
    return m_bConnecting ? E_FAIL : S_OK;
}

BOOL CFtpDocConnMan::IsConnected()
{
    return !m_bConnecting && m_bHasConnection ? TRUE : FALSE;
}

BOOL CFtpDocConnMan::Check()
{
    if (m_bConnecting)
        return FALSE;
    const Lock lock = LockItems();
    return m_session->SendNoop(FALSE) && m_session->SendNoop(TRUE) ? TRUE : FALSE;
}

void CFtpDocConnMan::CreateEnumerator(boost::shared_ptr<CQ7ConnEnumHierarchy>& out)
{
    ItemPtr root;
    GetRootItem(root);
    auto walk = boost::make_shared<CQ7ConnEnumFolders>(this, root);
    out = SUCCEEDED(walk->Reset()) ? walk : boost::shared_ptr<CQ7ConnEnumFolders>();
}

CString CFtpDocConnMan::GetLoginFolder() const
{
    const Lock lock = LockItems();
    return m_strLoginFolder;
}

CString CFtpDocConnMan::GetBinFolder() const
{
    const Lock lock = LockItems();
    return JoinPathWithSeparator(m_strLoginFolder, GetDocument()->GetTypedProp()->m_param.folder, u'/');
}
