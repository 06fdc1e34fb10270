/*
 * Connects a document to the SAN storage server and keeps its item tree in step with it. Connect
 * creates the storage object, reaches the server on a worker thread, then starts the background
 * task and the parser. Refresh fetches a listing, and RefreshFolder has the differences noted in
 * m_changeList, which ReportChanges turns into window messages and parser work. Server events come
 * in through a static callback that only posts to the main window. Items, change list and storage
 * pointer are shared under the lock from LockItems, and Disconnect and the destructor stop both
 * tasks before taking it.
 */
#include "serverlink/app/SanConnMan.h"

#include "serverlink/app/ConnDocList.h"
#include "serverlink/app/ConnSettingsDlg.h"
#include "serverlink/app/SanListing.h"
#include "serverlink/app/ServerlinkDlg.h"
#include "serverlink/app/common/WaitLoop.h"
#include "serverlink/engine/PathUtils.h"
#include "serverlink/engine/Ping.h"
#include "serverlink/engine/WinThreadEx.h"
#include "serverlink/engine/WindowUtils.h"
#include "serverlink/engine/XmlLib.h"

#include "makerlibs/vekgui/VekGuiMessageBox.h"
#include "platform/base/WinError.h"
#include "platform/com/ComRuntime.h"
#include "platform/ui/AppProfile.h"
#include "platform/ui/Windows.h"

#include <boost/bind/bind.hpp>

#include <memory>

namespace {

constexpr UINT IDS_CANNOT_CONNECT = 130;
constexpr UINT IDS_MODULES_MISSING = 153;
constexpr DWORD kStorageContext = 0x17;
constexpr DWORD kDefaultPingTimeout = 1500;
// A bin of up to this many entries does not grow the change list.
constexpr size_t kChangeListRoom = 2048;

// A null BSTR for a text that is not empty means the allocation failed. It is thrown as an
// HRESULT, which CWorker::Run, RefreshClip and RefreshFolder catch and turn into a failed step.
CComBSTR Bstr(const CString& text)
{
    CComBSTR bstr(text.View());
    if (!bstr && !text.IsEmpty())
        throw E_OUTOFMEMORY;
    return bstr;
}

// The server path up to (not including) its last "\": "" for an entry of
// the storage root.
CString ParentServerPath(const CString& path)
{
    // "\Bin1\Clip01" has its last backslash at 5 and gives "\Bin1"; "\Bin1" has it at 0 and gives
    // "".
    const int last = path.ReverseFind(u'\\');
    return last > 0 ? path.Left(last) : CString();
}

HWND MainWindow()
{
    IServerlinkApp* app = GetServerlinkApp();
    return app != nullptr ? app->GetMainWindow() : nullptr;
}

void ShowMessage(const CString& text, HWND owner)
{
    VekGuiMessageBox(text, 0, 0, CAppProfile::Current().GetAppName(), nullptr, owner);
}

CString LoadText(UINT id)
{
    CString text;
    text.LoadString(id);
    return text;
}

// Clears the connecting flag when Connect leaves, however it leaves.
class CConnecting {
public:
    explicit CConnecting(BOOL& flag) : m_flag(flag) { m_flag = TRUE; }
    ~CConnecting() { m_flag = FALSE; }
    CConnecting(const CConnecting&) = delete;
    CConnecting& operator=(const CConnecting&) = delete;

private:
    // Refers to the manager's own member. Connect declares its lock before this guard, so the flag
    // is cleared while the lock is still held.
    BOOL& m_flag;
};

} // namespace

CSanConnMan::CSanConnMan(CSanDoc* doc)
    : CQ7ConnDocItemHelper(doc)
{
}

CSanConnMan::~CSanConnMan()
{
    // The threads go before the items they use.
    m_bgTask.Stop();
    m_parser.Stop();
    const Lock lock = LockItems();
    if (m_storage) {
        // No callback runs once this has returned: none reaches a manager
        // that is gone.
        m_storage->SetEventCallback(nullptr, nullptr);
        m_storage.Release();
    }
}

// Holds the lock from start to end, including the wait for the worker. A nested call on this
// thread gets through the lock but is turned away by m_bConnecting; other threads wait.
HRESULT CSanConnMan::Connect()
{
    const Lock lock = LockItems();
    if (m_bConnecting || m_storage)
        return S_FALSE;
    IServerlinkApp* app = GetServerlinkApp();
    const HWND main = MainWindow();
    // A failure leaves m_storage null, which is what the next test relies on instead of the
    // returned code.
    CoCreateInstance(CLSID_Q7StorageAccess, nullptr, kStorageContext, IID_Q7StorageAccess, m_storage.ReceiveVoid());
    if (!m_storage) {
        ShowMessage(LoadText(IDS_MODULES_MISSING), main);
        return E_FAIL;
    }

    // The wait loop pumps messages on this thread, and the lock is
    // re-entrant: what a handler asks of the manager meanwhile is refused.
    const CConnecting connecting(m_bConnecting);
    CSanProp* prop = GetDocument()->GetTypedProp();
    bool dialogShown = false;
    HRESULT hr = S_OK;
    // Goes round until a connection succeeds or the user cancels. An accepted dialog leads back to
    // the top, so edited settings are validated again before they are tried.
    for (;;) {
        if (!prop->IsValid()) {
            ForceForegroundWindow(main);
            dialogShown = true;
            if (RunConnSettingsDialog(kConnDocSan, main, prop) != IDOK) {
                hr = E_FAIL;
                break;
            }
            continue;
        }
        // A copy: the worker never reads properties the user may change.
        const SANPARAM param = prop->GetParam();
        // The thread uses worker and param by reference from this stack frame, so it has to be
        // joined before the loop body ends.
        CWorker worker(this);
        CWinThreadEx* thread = CWinThreadEx::Start([&worker, &param]() -> long {
            worker.Run(&param);
            return 0;
        });
        // Stays E_FAIL if the thread could not be started, which then counts as a failed
        // connection.
        HRESULT result = E_FAIL;
        if (thread != nullptr) {
            RunWaitLoop(app, main, [thread] { return thread->IsRunning() != FALSE; });
            thread->Join(INFINITE, TRUE);
            result = worker.Result();
        }
        if (FAILED(result)) {
            ShowMessage(LoadText(IDS_CANNOT_CONNECT) + u"\n\n" + param.Server, main);
            dialogShown = true;
            ForceForegroundWindow(main);
            if (RunConnSettingsDialog(kConnDocSan, main, prop) != IDOK) {
                hr = SAN_E_CONNECT_CANCELLED;
                break;
            }
            continue;
        }
        hr = result;
        break;
    }
    if (FAILED(hr)) {
        // A pointer left behind would make the next Connect return S_FALSE as if connected.
        m_storage.Release();
        return hr;
    }

    // Set only after the connection stands, so the failure path above has no callback to take
    // back.
    m_storage->SetEventCallback(&CSanConnMan::OnServerEvent, this);
    m_bgTask.Start();
    hr = m_parser.Start();
    // The changed properties are to be saved.
    if (dialogShown)
        PostMain(UM_DOCSCHANGED, 0, 0);
    if (FAILED(hr)) {
        m_bgTask.Stop();
        m_storage->SetEventCallback(nullptr, nullptr);
        m_storage.Release();
        return hr;
    }
    ItemPtr root;
    GetRootItem(root);
    m_parser.AddItem(root->m_dwId, TRUE, kAddMove);
    PostMain(UM_NODESTATE, GetVirtualPathId(kSanDocName), 1);
    PostMain(UM_CONNECTSTATE, 0, 0);
    // The messages above are posted, not sent, so this thread handles them only after Connect has
    // returned and the flag is set.
    m_bConnected = TRUE;
    return hr;
}

// Runs while Connect holds the item lock and waits for this thread. Nothing here may take that
// lock, or neither thread would go on.
HRESULT CSanConnMan::CWorker::Run(const SANPARAM* param)
{
    HRESULT hr = S_OK;
    if (param == nullptr) {
        m_hrResult = E_FAIL;
        return m_hrResult;
    }
    // COM is initialised per thread, so the worker needs its own call, paired with CoUninitialize
    // below.
    CoInitialize(nullptr);
    const WCHAR driveText[3] = { param->Drive, u':', 0 };
    IServerlinkApp* app = GetServerlinkApp();
    const DWORD timeout = app != nullptr ? app->Settings().PingTimeout : kDefaultPingTimeout;
    // An unreachable server ends the run here, before the storage object is asked to connect.
    hr = PingHost(param->Server, timeout);
    if (SUCCEEDED(hr)) {
        // Connect set the pointer before this thread started, and no one
        // changes it until the thread is joined.
        Q7StorageAccess* storage = m_pOwner->m_storage;
        try {
            const CComBSTR drive = Bstr(driveText);
            const CComBSTR extra = Bstr(param->Extra);
            const HRESULT connected = storage->Connect(Bstr(param->Server), drive, drive, extra);
            // Another success code, such as S_FALSE, from Connect becomes E_FAIL and the storage
            // is not opened.
            hr = connected == S_OK ? storage->OpenStorage(drive, drive, extra) : E_FAIL;
        } catch (HRESULT thrown) {
            hr = thrown;
        }
    }
    // Reached after a thrown HRESULT as well, because the catch stores it in hr instead of leaving
    // the method.
    CoUninitialize();
    m_hrResult = hr;
    return hr;
}

HRESULT CSanConnMan::Disconnect(int force)
{
    {
        // This scope releases the lock before the tasks are stopped.
        const Lock lock = LockItems();
        if (m_bConnecting || (!force && !m_storage))
            return S_FALSE;
    }
    // Not under the lock: a task's Process takes it.
    m_bgTask.Stop();
    m_parser.Stop();

    const Lock lock = LockItems();
    // Tested again because the state may have changed while the lock was free.
    if (m_bConnecting || (!force && !m_storage))
        return S_FALSE;
    HRESULT hr = S_OK;
    if (m_storage) {
        m_storage->SetEventCallback(nullptr, nullptr);
        hr = m_storage->Disconnect();
        m_storage.Release();
    }
    m_bConnected = FALSE;

    ItemPtr root;
    GetRootItem(root);
    root->m_children.clear();
    static_cast<CSanItem&>(*root).m_bListed = TRUE;
    m_items.clear();
    // The root stays known: emptied, it counts as listed.
    m_items[root->m_dwId] = root;
    const HWND list = GetListWindow();
    if (list != nullptr)
        PostMessageW(list, UM_LISTUPDATEITEM, 0, 0);
    const DWORD rootFolder = RootFolderId();
    PostMain(UM_NODESTATE, rootFolder, 6);
    PostMain(UM_NODESTATE, rootFolder, 1);
    PostMain(UM_NODESTATE, root->m_dwId, 1);
    PostMain(UM_CONNECTSTATE, 0, 0);
    // The order list names the IDs held in the map, so the two are emptied together.
    m_thumbnails.clear();
    m_thumbnailOrder.clear();
    return hr;
}

BOOL CSanConnMan::IsConnected()
{
    const Lock lock = LockItems();
    // Connect sets m_storage before the server has answered, so the pointer alone would report a
    // connection too early.
    return m_storage && m_bConnected ? TRUE : FALSE;
}

HRESULT CSanConnMan::Refresh(DWORD id, int reason)
{
    const Lock lock = LockItems();
    // Has to be tested apart from m_storage, which is already set while a Connect runs.
    if (m_bConnecting)
        return E_FAIL;
    if (!m_storage) {
        PostMain(UM_NODESTATE, 0, 0);
        return E_FAIL;
    }
    const HWND list = GetListWindow();
    if (list == nullptr)
        return E_FAIL;
    // ID 0 is the document's top folder: the storage root.
    if (id == 0)
        id = RootFolderId();
    BOOL folder = FALSE;
    CString text;
    GetDoc()->ParseVirtualPath(text, id, &folder);
    if (text.IsEmpty())
        return RefreshFolder(RootFolderId(), CString(), list);
    CString path;
    ToServerPath(text, path);
    // A clip goes this way whatever the reason; RefreshClip finds out from the server whether it
    // still exists.
    if (!folder)
        return RefreshClip(id, text, path, list);
    // A removed bin can no longer be listed, so its parent is: for "\Bin1\Sub" the path becomes
    // "\Bin1" and the ID follows it.
    if (reason == kItemRemoved) {
        path = ParentServerPath(path);
        id = GetDoc()->GetPathId(path, TRUE);
    }
    return RefreshFolder(id, path, list);
}

HRESULT CSanConnMan::RefreshClip(DWORD id, const CString& text, CString path, HWND list)
{
    ItemPtr item;
    GetItem(id, item);
    // Only a clip item has a clip record; an entry of another kind under
    // the ID is read as a new clip.
    if (dynamic_cast<CSanClipItem*>(item.get()) == nullptr)
        item.reset();
    const bool isNew = !item;
    if (isNew) {
        // The master clip kind is provisional; the element's name decides the real one below.
        item = MakeSanItem(text, kSanMasterClip, id);
        item->GetData<tagSANCLIPDATA>()->Path = path;
    } else {
        // For a known clip the server path in its record takes the place of the one derived from
        // the virtual path.
        path = item->GetData<tagSANCLIPDATA>()->Path;
    }
    tagSANCLIPDATA* record = item->GetData<tagSANCLIPDATA>();

    CComPtr<IDispatch> object;
    CXmlLib xml;
    boost::shared_ptr<CXmlLibEnum> top;
    try {
        if (SUCCEEDED(m_storage->GetListing(Bstr(path), 1, object.ReceiveAddress())) && object
            && xml.LoadFromObject(object) == S_OK)
            top = SanListingTop(xml);
    } catch (HRESULT) {
        // Every failure in this block ends with an empty top, which hands the ID over to
        // RefreshFolder.
        top.reset();
    }
    if (!top)
        return RefreshFolder(id, path, list);

    const CString element = top->GetName();
    const int kind = element == CString(u"MasterClip") ? kSanMasterClip
        : element == CString(u"SubClip")              ? kSanSubClip
                                                      : kSanOther;
    ItemPtr parent;
    GetItem(GetDoc()->GetPathId(ParentServerPath(path), TRUE), parent);
    // Nothing has been stored or changed up to here, so a clip without a known parent leaves the
    // tree as it was.
    if (!parent)
        return S_FALSE;
    if (kind == kSanOther) {
        // An item is held both by its parent and by the map, so it has to leave both.
        parent->m_children.erase(id);
        m_items.erase(id);
        PostMessageW(list, UM_LISTUPDATEITEM, id, kItemRemoved);
        return S_OK;
    }
    item->m_nKind = kind;
    // A known clip is read again only while its name equals the listed one. Otherwise its record
    // stays and only the closing message is posted.
    if (isNew || record->Name == top->GetAttribute(u"Name")) {
        ParseClipElement(*record, path, *top, GetDrive());
        if (isNew) {
            m_items[id] = item;
            parent->m_children[id] = item;
            PostMessageW(list, UM_LISTUPDATEITEM, id, kItemAdded);
            // Only a new clip is queued for the parser; a known one is just reported as changed.
            m_parser.AddItem(id, FALSE, kAddOnce);
        } else {
            PostMessageW(list, UM_LISTUPDATEITEM, id, kItemChanged);
        }
    }
    PostMessageW(list, UM_LISTITEMSREADY, 0, 0);
    return S_OK;
}

// Collects the differences between a bin's known children and the server's listing, then reports
// them. The caller holds the lock, since the change list and the items are used throughout.
HRESULT CSanConnMan::RefreshFolder(DWORD id, const CString& path, HWND list)
{
    HRESULT hr = S_OK;
    try {
        CComPtr<IDispatch> object;
        hr = m_storage->GetListing(Bstr(path), 1, object.ReceiveAddress());
        if (FAILED(hr) || !object)
            throw E_FAIL;
        CXmlLib xml;
        if (xml.LoadFromObject(object) != S_OK)
            return hr;
        m_changeList.clear();
        const boost::shared_ptr<CXmlLibEnum> top = SanListingTop(xml);
        if (top) {
            // A listing that names another path is refused, so its entries cannot be mixed into
            // this bin.
            if (!IsSanListingOf(top->GetAttribute(u"Name"), path))
                throw E_FAIL;
            CQ7ConnManItem::ChildMap* children = nullptr;
            // Keeps the bin alive while children points into it.
            ItemPtr bin;
            if (path.IsEmpty())
                GetRootItem(bin);
            else
                GetItem(id, bin);
            if (bin)
                children = &bin->m_children;
            m_changeList.reserve(kChangeListRoom);
            const boost::shared_ptr<CXmlLibEnum> first = top->GetFirstChild();
            if (first && children != nullptr)
                ParseList(*this, &xml, first, children, path);
        }
    } catch (HRESULT thrown) {
        // A partly filled list must not be reported by a later refresh.
        m_changeList.clear();
        return thrown;
    } catch (...) {
        m_changeList.clear();
        return E_FAIL;
    }
    ReportChanges(list);
    return hr;
}

// Sorts the noted changes by receiver. With clip 7 added, clip 8 removed and bin 9 removed, the
// list control gets 7 and 8, the parser gets 7, the main window gets one message for 9, and the
// map loses 8 and 9.
void CSanConnMan::ReportChanges(HWND list)
{
    auto changes = std::make_unique<std::vector<ItemChange>>();
    std::vector<unsigned long> parse;
    bool binsChanged = false;
    for (const ItemChange& change : m_changeList) {
        ItemPtr item;
        // The kind comes from the item, so a removed one must still be in the map when this loop
        // reaches it; the loop then erases it.
        GetItem(change.id, item);
        if (!item)
            continue;
        if (IsSanClip(item->m_nKind)) {
            if (change.reason == kItemRemoved)
                m_items.erase(change.id);
            else
                parse.push_back(change.id);
            changes->push_back(change);
        } else if (IsSanBin(item->m_nKind)) {
            if (change.reason == kItemRemoved) {
                PostMain(UM_NODESTATE, change.id, kItemRemoved);
                m_items.erase(change.id);
            } else {
                // Added or changed bins are not reported one by one; a single set of messages
                // after the loop covers them together.
                binsChanged = true;
            }
        }
    }
    // The vector lives on the heap because its ownership passes on with the post, beyond this
    // call.
    if (!changes->empty())
        PostItemChanges(list, std::move(changes));
    if (!parse.empty())
        m_parser.AddItems(parse, FALSE, kAddOnce);
    if (!m_changeList.empty())
        PostMessageW(list, UM_LISTITEMSREADY, 0, 0);
    m_changeList.clear();
    if (binsChanged) {
        ItemPtr root;
        GetRootItem(root);
        const DWORD rootFolder = RootFolderId();
        PostMain(UM_NODESTATE, 0, 0);
        PostMain(UM_NODESTATE, rootFolder, 1);
        PostMain(UM_NODESTATE, root->m_dwId, 1);
        PostMain(UM_CHILDRENCHANGED, rootFolder, 0);
    }
}

// Turns an event into the ID of what has to be read again. Event 3 on object kind 1 at "\Bin1\Sub"
// gives the ID of "\Bin1"; on object kind 3 it gives the ID of the path itself. Events 5 and 6
// give the parent for either, and unknown kinds are dropped.
void CSanConnMan::OnServerEvent(SanEventRecord* record)
{
    if (record == nullptr || record->context == nullptr)
        return;
    auto* self = static_cast<CSanConnMan*>(record->context);
    enum { kNamed, kItemOrParent, kParent } category;
    switch (record->eventKind) {
    case 1:
    case 2:
        category = kNamed;
        break;
    case 3:
    case 4:
        category = kItemOrParent;
        break;
    case 5:
    case 6:
        category = kParent;
        break;
    default:
        return;
    }
    BOOL folder = FALSE;
    switch (record->objectKind) {
    case 1:
    case 2:
        folder = TRUE;
        break;
    case 3:
    case 4:
        break;
    default:
        return;
    }
    // Only a post, without the manager's lock: a call made under it may be
    // waiting for the thread this runs on.
    const HWND main = MainWindow();
    if (main == nullptr || !IsWindow(main))
        return;
    const CString path = record->path != nullptr ? CString(record->path) : CString();
    const bool parent = category == kParent || (category == kItemOrParent && folder);
    // The parent is always looked up as a folder, while the object itself is looked up by its own
    // kind.
    const DWORD id = parent ? self->GetDoc()->GetPathId(ParentServerPath(path), TRUE)
                            : self->GetDoc()->GetPathId(path, folder);
    // The document travels as a plain pointer; the post does not keep it alive.
    PostMessageW(main, UM_SANEVENT, id, reinterpret_cast<LPARAM>(self->GetDoc()));
}

// The server is asked without the lock, through a reference of this call's own, so a slow answer
// does not hold up other users of the items.
CString CSanConnMan::GetClipProperty(const CString& path, LPCWSTR name)
{
    CComPtr<Q7StorageAccess> storage;
    GetServer(storage);
    return storage ? GetSanClipProperty(*storage, path, name) : CString();
}

HRESULT CSanConnMan::SetClipProperty(LPCWSTR name, const CString& path, const CString& value)
{
    CComPtr<Q7StorageAccess> storage;
    GetServer(storage);
    if (!storage)
        return SAN_E_NOT_CONNECTED;
    return storage->SetProperty(Bstr(path), CComBSTR(name), Bstr(value));
}

HRESULT CSanConnMan::ReadClipProperties(const CString& path, SanClipProperties& out)
{
    CComPtr<Q7StorageAccess> storage;
    GetServer(storage);
    if (!storage)
        return E_FAIL;
    return ReadSanClipProperties(*storage, path, out);
}

// Copying the pointer under the lock adds a reference. The object therefore outlives a Disconnect
// that releases m_storage while the caller is still using its copy.
void CSanConnMan::GetServer(CComPtr<Q7StorageAccess>& out) const
{
    const Lock lock = LockItems();
    out = m_storage;
}

HWND CSanConnMan::GetListWindow() const
{
    const auto& list = GetDoc()->GetListCtrl();
    const HWND window = list ? list->GetSafeHwnd() : nullptr;
    return window != nullptr && IsWindow(window) ? window : nullptr;
}

// Posts instead of sending, so a caller that holds the lock never waits for the main window's
// handler. Without a main window the message is dropped.
void CSanConnMan::PostMain(UINT message, WPARAM wp, LPARAM lp) const
{
    const HWND main = MainWindow();
    if (main != nullptr)
        PostMessageW(main, message, wp, lp);
}

DWORD CSanConnMan::RootFolderId() const
{
    return GetDoc()->GetPathId(u"", TRUE);
}

void CSanConnMan::CreateEnumerator(boost::shared_ptr<CQ7ConnEnumHierarchy>& out)
{
    out.reset();
    ItemPtr root;
    GetRootItem(root);
    if (!root)
        return;
    boost::shared_ptr<CSanEnumHierarchy> walk(new CSanEnumHierarchy(this, root));
    // Reset copies the first level, so the enumerator is ready when it is handed out; without a
    // root, out stays empty.
    walk->Reset();
    out = walk;
}

// Cuts the document root off by length, without comparing it. If that root were "SAN/",
// "SAN/Bin1/Clip01" would become "/Bin1/Clip01" and then "\Bin1\Clip01". A text shorter than the
// root is treated as the storage root.
void CSanConnMan::ToServerPath(const CString& virtualPath, CString& out) const
{
    CString prefix;
    GetDoc()->GetDocRoot(prefix);
    out = u"/";
    if (virtualPath.GetLength() >= prefix.GetLength())
        out += virtualPath.Mid(prefix.GetLength());
    out = StripTrailingSlash(out);
    out.Replace(u'/', u'\\');
}

WCHAR CSanConnMan::GetDrive() const
{
    const CSanProp* prop = GetDocument()->GetTypedProp();
    return prop != nullptr ? prop->m_drive : WCHAR { 0 };
}

// Takes the lock itself, which a caller already holding it on the same thread may do again. An
// item already stored under the ID is replaced.
void CSanConnMan::MapItem(const ItemPtr& item)
{
    const Lock lock = LockItems();
    m_items[item->m_dwId] = item;
}

void CSanConnMan::UnmapItem(DWORD id)
{
    const Lock lock = LockItems();
    m_items.erase(id);
}

CQ7ConnConnMan::ItemPtr CSanConnMan::MakeRootItem(DWORD id, const CString& text)
{
    boost::shared_ptr<CSanBinItem> root(new CSanBinItem(text, kSanBin, id));
    root->GetRecord()->Name = u"/";
    // The record holds "\", whereas Refresh lists the storage root with an empty path.
    root->GetRecord()->Path = u"\\";
    return root;
}
