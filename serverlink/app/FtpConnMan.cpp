/*
 * Runs an FTP document over two sessions: the manager's main one logs in and lists folders, the
 * background task's own one asks for exact file sizes. Connect logs in, starts the task and queues
 * the root; the task's Process calls back into Refresh, whose listing builds the items, posts the
 * changes to the list and the tree, and queues new or changed files for a size query. The item
 * lock guards the items, the main session's use and the pending changes, and is held while a
 * listing waits on the server. Disconnect therefore cuts both sessions before it takes that lock.
 */
#include "serverlink/app/FtpConnMan.h"

#include "serverlink/app/ConnDocList.h"
#include "serverlink/app/ConnSettingsDlg.h"
#include "serverlink/app/FtpDoc.h"
#include "serverlink/app/Q7ConnListView.h"
#include "serverlink/app/ServerlinkDlg.h"
#include "serverlink/app/common/PathJoin.h"
#include "serverlink/app/common/WaitLoop.h"
#include "serverlink/engine/PathUtils.h"
#include "serverlink/engine/WindowUtils.h"
#include "serverlink/engine/WinThreadEx.h"

#include "makerlibs/vekgui/VekGuiMessageBox.h"
#include "platform/base/WinError.h"
#include "platform/com/ComRuntime.h"
#include "platform/ui/AppProfile.h"
#include "platform/ui/CException.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Timers.h"
#include "platform/ui/Window.h"

#include <boost/make_shared.hpp>

#include <functional>
#include <set>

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
    // Sets the flag without testing it: Connect has tested it already and holds the item lock
    // here, so no second thread can be at this point.
    explicit CConnectingScope(std::atomic<bool>& flag) : m_flag(flag) { m_flag = true; }
    ~CConnectingScope() { m_flag = false; }
    // A copy's destructor would clear the flag while the first scope still runs.
    CConnectingScope(const CConnectingScope&) = delete;
    CConnectingScope& operator=(const CConnectingScope&) = delete;

private:
    std::atomic<bool>& m_flag;
};

// Runs `body`; an exception ends it with the HRESULT it carries, or E_FAIL.
template <class Body>
HRESULT Guarded(Body&& body)
{
    try {
        return body();
    } catch (HRESULT thrown) {
        // A thrown success code must not pass for a good result: a thrown S_FALSE becomes E_FAIL,
        // a thrown E_INVALIDARG stays as it is.
        return FAILED(thrown) ? thrown : E_FAIL;
    } catch (CException* e) {
        // The exception comes as a pointer, so this handler has to free it.
        e->Delete();
        return E_FAIL;
    } catch (...) {
        return E_FAIL;
    }
}

// A listed name that can stand for an item: not empty (a name that is not
// UTF-8 reads as empty), and without a separator or a control character,
// which would name another path or alias another entry.
bool IsUsableName(const CString& name)
{
    if (name.IsEmpty())
        return false;
    for (const char16_t c : name.View()) {
        // A name "a/b" listed in folder "x" would give the relative path "x/a/b", the same as an
        // entry b in folder "x/a".
        if (c == u'/' || c == u'\\' || c < 0x20 || c == 0x7F)
            return false;
    }
    return true;
}

// The braces zero every text, so server, user and password start empty and only the bin folder
// gets a default.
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
    // Stopped here and not left to the base destructor: by then m_session would be gone and
    // CutProcess would no longer reach this class's override.
    Stop();
}

HRESULT CFtpBGTask::Start()
{
    const HRESULT hr = CBGTask<unsigned long>::Start();
    const Lock lock(m_lock);
    // Reset before the copy, so that a failed start or a document without parameters does not
    // leave the previous login's server and password here. Connect queues the root only after
    // Start has returned, when the copy is in place.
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
    // Only after the base has stopped the thread, which uses the session and the start folder
    // without a lock.
    CloseSession();
    // A cut lasts for the session's life; the next start logs in afresh.
    if (m_session->IsCut())
        m_session = std::make_unique<CFtpLibSession>();
    return S_OK;
}

void CFtpBGTask::CutProcess()
{
    // Only cuts, so that a call under way on the task's thread ends; the handles are closed in
    // CloseSession once that thread has stopped.
    m_session->CutConnection();
}

HRESULT CFtpBGTask::Process(unsigned long* id)
{
    if (id == nullptr)
        return E_FAIL;
    return Guarded([&]() -> HRESULT {
        // This shared pointer keeps the item alive even if a refresh or a disconnect drops it from
        // the manager's map meanwhile.
        CQ7ConnConnMan::ItemPtr item;
        m_pManager->GetItem(*id, item);
        if (!item)
            return E_FAIL;
        if (item->m_nKind == kConnItemFolder) {
            // The listing runs on this thread but over the manager's main session, under the item
            // lock that Refresh takes itself.
            const HRESULT hr = m_pManager->Refresh(*id, 0);
            // S_FALSE counts as success too: ListFolder returns it when the session was in the
            // folder already. After a failure the folder is not marked. Refresh has released its
            // lock, so the mark takes it again.
            if (SUCCEEDED(hr)) {
                const auto lock = m_pManager->LockItems();
                if (auto* folder = dynamic_cast<CFtpItem*>(item.get()))
                    folder->m_bListed = TRUE;
            }
            return hr;
        }
        if (item->m_nKind == kConnItemFile)
            return CheckFileSize(item);
        return S_OK;
    });
}

HRESULT CFtpBGTask::OnQueueIdle()
{
    // Many size updates end in one timer: the count only says that there were some, and setting
    // timer 10 again on the same window restarts it instead of adding another.
    if (m_nUpdateCount > 0) {
        HWND list = m_pManager->GetListWindow();
        if (list != nullptr && IsWindow(list))
            SetTimer(list, 10, 200, nullptr);
    }
    m_nUpdateCount = 0;
    return 0;
}

HRESULT CFtpBGTask::OpenSession()
{
    // Works on a copy, so the task's lock is not held while the login waits on the server.
    const tagFTPPARAM param = GetParam();
    const HRESULT hr = m_session->Connect(param.server, param.user, param.password, FALSE, kFtpReceiveTimeoutMs);
    if (FAILED(hr))
        return hr;
    // Must be read before the change to the bin: right after the login the current directory is
    // the login folder, and the remote paths are joined to it.
    m_strStartFolder = m_session->GetCurrentDirectory();
    return m_session->SetCurrentDirectory(JoinPathWithSeparator(m_strStartFolder, param.folder, u'/'));
}

HRESULT CFtpBGTask::QueryRemoteSize(LPCWSTR remotePath, ULONGLONG& size)
{
    size = kFtpSizeUnknown;
    const HRESULT hr = Guarded([&]() -> HRESULT {
        // The session is opened by the first size query, not by Start.
        if (m_session->ConnectionHandle() == nullptr && FAILED(OpenSession()))
            return E_FAIL;
        // Joined after OpenSession, which is what fills m_strStartFolder.
        const CString folder = JoinPathWithSeparator(m_strStartFolder, GetPathFolder(remotePath), u'/');
        const CString file = GetPathFileName(remotePath);
        // A failure on a connection that still answers NOOP is the
        // server's answer; on one that does not, the connection died and
        // is opened once more.
        const auto reopen = [&]() -> HRESULT {
            if (m_session->SendNoop(TRUE) || FAILED(OpenSession()))
                return E_FAIL;
            // A new login ends in the bin folder, so the file's folder has to be entered again
            // before SIZE is sent.
            return m_session->SetCurrentDirectory(folder);
        };
        HRESULT changed = m_session->SetCurrentDirectory(folder);
        if (FAILED(changed) && FAILED(changed = reopen()))
            return E_FAIL;
        LONGLONG answer = m_session->GetRemoteFileSize(file);
        // A negative answer means that no size came. The folder change above and the SIZE here
        // each get their own try at a reopen.
        if (answer < 0) {
            if (FAILED(changed = reopen()))
                return E_FAIL;
            answer = m_session->GetRemoteFileSize(file);
        }
        if (answer < 0)
            return E_FAIL;
        size = static_cast<ULONGLONG>(answer);
        // May be S_FALSE when the session was in the folder already, so callers test with FAILED
        // and not against S_OK.
        return changed;
    });
    if (FAILED(hr))
        size = kFtpSizeUnknown;
    return hr;
}

HRESULT CFtpBGTask::CheckFileSize(const CQ7ConnManItem::Ptr& item)
{
    CString remotePath;
    ULONGLONG known = kFtpSizeUnknown;
    {
        // The path and the known size are copied in a short lock, which is released before the
        // server is asked; otherwise a slow SIZE would hold up everyone who needs the items.
        const auto lock = m_pManager->LockItems();
        const tagFTPFILEDATA* record = FtpFileData(item.get());
        if (record == nullptr)
            return E_FAIL;
        remotePath = record->serverPath;
        known = record->size;
    }
    ULONGLONG size = kFtpSizeUnknown;
    if (FAILED(QueryRemoteSize(remotePath, size)) || size == kFtpSizeUnknown)
        return E_FAIL;
    const bool changed = size != known;

    const auto lock = m_pManager->LockItems();
    // Removed or replaced while the size was asked: the answer is dropped.
    CQ7ConnManItem::Ptr current;
    m_pManager->GetItem(item->m_dwId, current);
    tagFTPFILEDATA* record = current == item ? FtpFileData(current.get()) : nullptr;
    if (record == nullptr)
        return S_OK;
    // The history shifts by one: with 100 and 200 known, an answer of 300 leaves 100 in
    // sizeBeforeThat, 200 in previousSize and 300 in size.
    record->sizeBeforeThat = record->previousSize;
    record->previousSize = record->size;
    record->size = size;
    bool report = changed;
    // No verdict while one of the two older sizes is zero. With 100, 200, 300 the newest differs
    // from both older ones and growing is set. The next 300 gives 200, 300, 300 and changes
    // nothing; one more gives 300, 300, 300 and growing is cleared.
    if (record->previousSize != 0 && record->sizeBeforeThat != 0) {
        if (!record->growing) {
            if (size != record->previousSize && size != record->sizeBeforeThat)
                record->growing = TRUE;
        } else if (size == record->previousSize && size == record->sizeBeforeThat) {
            // Three equal answers: the recording ended.
            record->growing = FALSE;
            // The size is the same as before here, so `changed` is false and the row would go on
            // showing a growing file.
            report = true;
        }
    }
    if (report) {
        // The text is made anew under the same lock as the sizes, before the list is told of the
        // change.
        record->cachedText = FormatFtpCellText(*record, kFtpTextAll, FALSE);
        // Posted and not sent, because the lock is held: a window thread waiting for that lock
        // could not answer a sent message, and both would hang.
        if (HWND list = m_pManager->GetListWindow(); list != nullptr && IsWindow(list))
            PostMessageW(list, UM_LISTUPDATEITEM, item->m_dwId, kItemChanged);
        // Read and reset by OnQueueIdle on this same thread.
        ++m_nUpdateCount;
    }
    return S_OK;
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
    // The members declared after m_task, such as m_pendingChanges, are destroyed before it, and a
    // Refresh on the task's thread uses them. So the thread has to end here, not in m_task's own
    // destructor.
    m_task.Stop();
}

CQ7ConnConnMan::ItemPtr CFtpDocConnMan::MakeRootItem(DWORD id, const CString& text)
{
    // The bin: empty name and relative path.
    return ItemPtr(new CFtpFolderItem(text, id));
}

HWND CFtpDocConnMan::GetListWindow() const
{
    if (const auto& list = GetDocument()->GetListCtrl()) {
        if (HWND window = list->GetSafeHwnd(); window != nullptr && IsWindow(window))
            return window;
    }
    // Read once into a local, so that the handle tested is the handle returned even if
    // SetListWindow runs in between.
    HWND standIn = m_hListWindow;
    return standIn != nullptr && IsWindow(standIn) ? standIn : nullptr;
}

void CFtpDocConnMan::PostToMain(UINT message, WPARAM wp, LPARAM lp) const
{
    IServerlinkApp* app = GetServerlinkApp();
    HWND main = app != nullptr ? app->GetMainWindow() : nullptr;
    // Callers may hold the item lock, so the message is posted and not sent; a handler that needs
    // the lock would otherwise block both threads. Without a main window the message is dropped.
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
    // COM is initialised per thread, and this thread was made for the one login.
    CoInitialize(nullptr);
    // Uses the main session without taking the item lock. Connect holds it on the thread that
    // waits in LogIn, so asking for it here would never end.
    const HRESULT hr = m_pManager->Session().Connect(param->server, param->user, param->password, FALSE,
        kFtpReceiveTimeoutMs);
    CoUninitialize();
    m_hrResult = hr;
    return hr;
}

HRESULT CFtpDocConnMan::LogIn(const tagFTPPARAM& param)
{
    CWorker worker(this);
    // The thread borrows `worker` and `param` from the callers' stack, so once it has started this
    // function must not return before the Join.
    CWinThreadEx* thread = CWinThreadEx::Start([&worker, &param]() -> long { return worker.Run(&param); });
    // A login that never started counts as a failed one.
    if (thread == nullptr)
        return E_FAIL;
    IServerlinkApp* app = GetServerlinkApp();
    HWND main = app != nullptr ? app->GetMainWindow() : nullptr;
    // Messages are handled while the login runs, which is why handlers can call back into this
    // manager and why m_bConnecting exists.
    RunWaitLoop(app, main, [thread] { return thread->IsRunning() != FALSE; });
    // The result is read only after a wait without a time limit for the thread's end.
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
    // Set only after the early returns, and cleared on every way out of the loop below.
    const CConnectingScope connecting(m_bConnecting);

    IServerlinkApp* app = GetServerlinkApp();
    HWND main = app != nullptr ? app->GetMainWindow() : nullptr;
    CFtpProp* prop = GetDocument()->GetTypedProp();
    bool settingsChanged = false;
    const auto askSettings = [&] {
        // Set whenever the dialog is shown, even if nothing is edited in it. The main window hears
        // of it only after a later login has succeeded.
        settingsChanged = true;
        ForceForegroundWindow(main);
        return RunConnSettingsDialog(kConnDocFtp, main, prop) == IDOK;
    };

    HRESULT hr = S_OK;
    // A pass ends in a break with `hr` final, or in a continue after the user confirmed the
    // dialog; then all checks run again on the new settings.
    for (;;) {
        const tagFTPPARAM& param = prop->m_param;
        // Only server and user are required; an empty password is tried as it stands.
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
            // Taken before the next line leaves the login folder; later listings build their paths
            // from it.
            m_strLoginFolder = m_session->GetCurrentDirectory();
            // A bin that cannot be entered counts as a failed attempt, since the user can correct
            // it in the same dialog.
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
            // A login that worked but whose bin failed still holds a connection; left open, it
            // would make a later Connect return S_FALSE as if all were well.
            m_session->Close();
            m_strLoginFolder.Empty();
            if (!askSettings()) {
                hr = FTPCONN_E_CANCELLED;
                break;
            }
            continue;
        }

        m_bHasConnection = true;
        // From here `hr` is the task's result; a start that fails leaves the main session
        // connected.
        hr = m_task.Start();
        if (settingsChanged && main != nullptr)
            PostMessageW(main, UM_DOCSCHANGED, 0, 0);
        if (SUCCEEDED(hr)) {
            ItemPtr root;
            GetRootItem(root);
            // Queuing the root brings the first listing, as Process refreshes each folder it is
            // handed.
            m_task.AddItem(root->m_dwId, TRUE, kAddMove);
        }
        break;
    }
    // Reached after a declined dialog too, so that the window shows the end state of every
    // attempt.
    PostToMain(UM_NODESTATE, GetVirtualPathId(kFtpDocName), 1);
    PostToMain(UM_CONNECTSTATE, 0, 0);
    return hr;
}

HRESULT CFtpDocConnMan::Disconnect(int force)
{
    if (m_bConnecting)
        return S_FALSE;
    // The atomic mirror, not the lock: a listing on the task's thread holds
    // the lock while it waits on the server, and the cut below must come
    // first to end that wait.
    if (!force && !m_bHasConnection)
        return S_FALSE;
    // Cut both sessions first, so that a listing or a SIZE under way ends
    // at once; then the task's thread is joined without the lock, which it
    // may be waiting for.
    m_session->CutConnection();
    m_task.Stop();

    const Lock lock = LockItems();
    m_session->Close();
    // A cut session cannot be used again, so the next Connect needs a new one.
    m_session = std::make_unique<CFtpLibSession>();
    m_bHasConnection = false;
    m_strLoginFolder.Empty();
    // These changes name items that are dropped below.
    m_pendingChanges.clear();

    ItemPtr root;
    GetRootItem(root);
    root->m_children.clear();
    // The cast relies on MakeRootItem, which makes the root a CFtpFolderItem.
    static_cast<CFtpItem&>(*root).m_bListed = TRUE;
    m_items.clear();
    // The root stays known, empty and listed: the top folder of a
    // disconnected document shows an empty list rather than a listing.
    m_items[root->m_dwId] = root;

    if (HWND window = GetListWindow())
        PostMessageW(window, UM_LISTUPDATEITEM, 0, 0);
    const DWORD top = GetDocument()->GetPathId(u"", TRUE);
    PostToMain(UM_NODESTATE, top, 6);
    PostToMain(UM_NODESTATE, root->m_dwId, 1);
    PostToMain(UM_NODESTATE, top, 1);
    PostToMain(UM_CONNECTSTATE, 0, 0);
    return S_OK;
}

HRESULT CFtpDocConnMan::Refresh(DWORD id, int)
{
    if (m_bConnecting)
        return E_FAIL;
    // Held across the whole listing, server waits included; the steps below take it again, which
    // works because it is re-entrant.
    const Lock lock = LockItems();
    HWND list = GetListWindow();
    if (list == nullptr)
        return E_FAIL;
    if (m_session->ConnectionHandle() == nullptr)
        return E_FAIL;
    m_pendingChanges.clear();

    // An id that is not known leaves this S_OK with nothing pending, so the call succeeds without
    // a listing.
    HRESULT hr = S_OK;
    if (id == 0) {
        ItemPtr root;
        GetRootItem(root);
        hr = ListFolder(root);
    } else if (const auto found = m_items.find(id); found != m_items.end() && found->second) {
        const ItemPtr item = found->second;
        hr = item->m_nKind == kConnItemFile ? RefreshFile(item) : ListFolder(item);
    }
    // If the server still answers, the code goes on, and changes found before the failure are
    // reported along with the failed result. If it does not, they are dropped.
    if (FAILED(hr) && !m_session->SendNoop(TRUE)) {
        m_pendingChanges.clear();
        return E_FAIL;
    }

    bool treeChanged = false;
    auto changes = std::make_unique<std::vector<ItemChange>>();
    std::vector<unsigned long> files;
    // Sorts the changes by receiver: a removed folder goes to the tree by its own message, any
    // other folder change sets treeChanged, and files go to the list. Added and changed files are
    // also queued for their size.
    for (const ItemChange& change : m_pendingChanges) {
        const auto found = m_items.find(change.id);
        if (found == m_items.end() || !found->second)
            continue;
        const bool folder = found->second->m_nKind == kConnItemFolder;
        if (change.reason == kItemRemoved) {
            if (folder)
                PostToMain(UM_NODESTATE, change.id, kItemRemoved);
            else
                changes->push_back(change);
            // Erased here and not in ListFolder, because the item's kind was still needed to
            // choose the receiver.
            m_items.erase(found);
        } else if (folder) {
            treeChanged = true;
        } else {
            changes->push_back(change);
            files.push_back(change.id);
        }
    }
    // The list is told of the files before they are queued, so a new row is announced ahead of its
    // size.
    if (!changes->empty())
        PostItemChanges(list, std::move(changes));
    if (!files.empty())
        m_task.AddItems(files, FALSE, kAddOnce);
    // Tests the pending list and not `changes`, so it is posted also when only folders changed.
    if (!m_pendingChanges.empty())
        PostMessageW(list, UM_LISTITEMSREADY, 0, 0);
    m_pendingChanges.clear();

    if (treeChanged) {
        const DWORD top = GetDocument()->GetPathId(u"", TRUE);
        ItemPtr root;
        GetRootItem(root);
        PostToMain(UM_NODESTATE, 0, 0);
        PostToMain(UM_NODESTATE, top, 1);
        PostToMain(UM_NODESTATE, root->m_dwId, 1);
        PostToMain(UM_CHILDRENCHANGED, top, 0);
    }
    return hr;
}

HRESULT CFtpDocConnMan::ListFolder(const ItemPtr& folder)
{
    // Null when the item is not a folder.
    const tagFTPFOLDERDATA* data = FtpFolderData(folder.get());
    if (data == nullptr)
        return E_INVALIDARG;
    return Guarded([&]() -> HRESULT {
        const Lock lock = LockItems();
        const CString bin = GetDocument()->GetTypedProp()->m_param.folder;
        // Two paths are built. With login folder "/home", bin "rec" and relative path "a",
        // binFolder is "rec/a" and the directory entered is "/home/rec/a". A file x gets the
        // serverPath "rec/a/x", without the login folder, since the task's session joins its own
        // in front.
        const CString binFolder = JoinPathWithSeparator(bin, data->relativePath, u'/');
        const HRESULT changed = m_session->SetCurrentDirectory(JoinPathWithSeparator(m_strLoginFolder, binFolder, u'/'));
        if (FAILED(changed))
            return changed;

        // No name is given, so the current directory is listed; this is why it is changed first.
        CFtpLibFileFind* find = m_session->FindFirstFile(u"");
        if (find == nullptr) {
            // An empty folder lists nothing and has no children left; a
            // listing that failed says nothing, and the children stay.
            if (GetLastError() == ERROR_NO_MORE_FILES) {
                // Only recorded here; Refresh takes the items out of m_items when it works through
                // the pending list.
                for (const auto& [id, child] : folder->m_children)
                    m_pendingChanges.push_back({ id, kItemRemoved });
                folder->m_children.clear();
            }
            return changed;
        }
        // Gives the find object back to the session on every way out, an exception in the loop
        // included.
        const std::unique_ptr<CFtpLibFileFind, std::function<void(CFtpLibFileFind*)>> closer(
            find, [this](CFtpLibFileFind* f) { m_session->CloseFind(f); });

        std::set<DWORD> seen;
        for (BOOL more = TRUE; more;) {
            // FALSE already comes with the last entry, which is still valid, so the body handles
            // it before the loop ends.
            more = find->FindNextFile();
            const CString name = find->GetFileName();
            if (!IsUsableName(name) || find->IsDots())
                continue;
            const BOOL isFolder = find->IsDirectory();
            const CString relative = JoinPathWithSeparator(data->relativePath, name, u'/');
            CString path;
            GetDocument()->MakeVirtualPath(path, relative, isFolder);
            const DWORD id = GetDocument()->GetPathId(relative, isFolder);
            // Entries that lead to the same id count once, and the first one wins.
            if (!seen.insert(id).second)
                continue;
            const auto known = folder->m_children.find(id);
            if (isFolder) {
                // A folder that is known keeps its item, and with it its children and its listed
                // mark.
                if (known != folder->m_children.end())
                    continue;
                auto item = boost::make_shared<CFtpFolderItem>(path, id);
                item->Data().name = name;
                item->Data().relativePath = relative;
                m_pendingChanges.push_back({ id, kItemAdded });
                folder->m_children[id] = item;
                m_items[id] = item;
                continue;
            }
            tagFTPFILEDATA* record = known != folder->m_children.end() ? FtpFileData(known->second.get()) : nullptr;
            if (record != nullptr) {
                if (!UpdateFromListing(*find, *record))
                    m_pendingChanges.push_back({ id, kItemChanged });
                continue;
            }
            // A new file, or one that was a folder of that name before.
            auto item = boost::make_shared<CFtpFileItem>(path, id);
            tagFTPFILEDATA& fresh = item->Data();
            fresh.serverPath = JoinPathWithSeparator(binFolder, name, u'/');
            fresh.name = name;
            // The result is not needed: a new file is reported as added in any case.
            UpdateFromListing(*find, fresh);
            m_pendingChanges.push_back({ id, kItemAdded });
            folder->m_children[id] = item;
            m_items[id] = item;
        }
        // Children the listing did not name are gone. An exception in the loop above skips this
        // step, so a listing read halfway removes nothing.
        for (auto child = folder->m_children.begin(); child != folder->m_children.end();) {
            if (seen.count(child->first) != 0) {
                ++child;
                continue;
            }
            m_pendingChanges.push_back({ child->first, kItemRemoved });
            child = folder->m_children.erase(child);
        }
        return changed;
    });
}

HRESULT CFtpDocConnMan::RefreshFile(const ItemPtr& file)
{
    tagFTPFILEDATA* record = FtpFileData(file.get());
    if (record == nullptr)
        return E_INVALIDARG;
    return Guarded([&]() -> HRESULT {
        const Lock lock = LockItems();
        const HRESULT changed
            = m_session->SetCurrentDirectory(JoinPathWithSeparator(m_strLoginFolder, GetPathFolder(record->serverPath), u'/'));
        if (FAILED(changed))
            return changed;
        CFtpLibFileFind* find = m_session->FindFirstFile(record->name);
        // Finding nothing is no error and removes nothing; only a listing of the folder drops a
        // file.
        if (find == nullptr)
            return S_OK;
        find->FindNextFile();
        // A server may take the name as a pattern and answer with another entry, so only an exact
        // match updates the record.
        if (find->GetFileName() == record->name && !UpdateFromListing(*find, *record))
            m_pendingChanges.push_back({ file->m_dwId, kItemChanged });
        m_session->CloseFind(find);
        return changed;
    });
}

BOOL CFtpDocConnMan::UpdateFromListing(const CFtpLibFileFind& find, tagFTPFILEDATA& record)
{
    // The cast keeps the low 32 bits: a length of 4294967306 is stored as 10. That is enough to
    // notice a change; the exact size comes from the task's SIZE.
    const DWORD listed = static_cast<DWORD>(find.GetLength());
    // The listing's times are UTC already.
    FILETIME time {};
    find.GetLastWriteTime(&time);
    const bool changed = listed != record.listedLength || time.dwLowDateTime != record.lastWrite.dwLowDateTime
        || time.dwHighDateTime != record.lastWrite.dwHighDateTime;
    record.listedLength = listed;
    record.lastWrite = time;
    if (changed) {
        // Both callers use the result as "nothing to report", so FALSE makes a known file's row
        // refresh and its size be asked again.
        record.cachedId = 0;
        return FALSE;
    }
    if (record.growing) {
        // Unchanged: the recording ended, and the row must show it.
        record.growing = FALSE;
        return FALSE;
    }
    return TRUE;
}

BOOL CFtpDocConnMan::CopyFileData(DWORD id, tagFTPFILEDATA& out) const
{
    const Lock lock = LockItems();
    const auto found = m_items.find(id);
    const tagFTPFILEDATA* record = found != m_items.end() ? FtpFileData(found->second.get()) : nullptr;
    if (record == nullptr)
        return FALSE;
    // A copy, since the task's thread may alter the record as soon as the lock is released.
    out = *record;
    return TRUE;
}

BOOL CFtpDocConnMan::IsConnected()
{
    // Reads the two atomics only, so it does not wait behind a listing that holds the lock.
    return !m_bConnecting && m_bHasConnection ? TRUE : FALSE;
}

BOOL CFtpDocConnMan::Check()
{
    // Tested before the lock, which Connect holds for as long as its login and dialogs last.
    if (m_bConnecting)
        return FALSE;
    const Lock lock = LockItems();
    return m_session->SendNoop(FALSE) && m_session->SendNoop(TRUE) ? TRUE : FALSE;
}

void CFtpDocConnMan::CreateEnumerator(boost::shared_ptr<CQ7ConnEnumHierarchy>& out)
{
    ItemPtr root;
    GetRootItem(root);
    auto walk = boost::make_shared<CFtpEnumHierarchy>(this, root);
    // The result is null when the walk cannot be reset, so the caller has to test it.
    out = SUCCEEDED(walk->Reset()) ? walk : boost::shared_ptr<CFtpEnumHierarchy>();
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
