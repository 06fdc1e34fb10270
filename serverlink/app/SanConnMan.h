#pragma once
// The SAN document's connection manager: the items of the shared storage
// by path ID, the root bin, the server paths of virtual paths, the change
// list a listing fills and the thumbnail cache; the connection through the
// storage object, the listings of bins and clips reported to the list
// control, and the server's change events. docs/serverlink-san.md.

#include "serverlink/app/Q7ConnListView.h"
#include "serverlink/app/SanDoc.h"
#include "serverlink/app/SanItem.h"
#include "serverlink/app/SanTasks.h"

#include "makerlibs/q7storage/Q7StorageAccess.h"
#include "platform/com/ComPtr.h"

#include "platform/gdi/CImage.h"

#include <boost/shared_ptr.hpp>

#include <map>
#include <vector>

class CSanConnMan : public CQ7ConnDocItemHelper<CQ7ConnConnMan, CSanDoc> {
public:
    explicit CSanConnMan(CSanDoc* doc);
    ~CSanConnMan() override;

    // On the user-interface thread: creates the storage object, asks for
    // the settings while they are incomplete or the connection fails, and
    // connects on a worker while the wait loop runs. S_OK (or the parser's
    // positive start result) when connected; S_FALSE when connected already
    // or a Connect runs; E_FAIL when the object cannot be made or the
    // settings dialog is cancelled on missing values; SAN_E_CONNECT_CANCELLED
    // when it is cancelled after a failed connection.
    HRESULT Connect() override;
    // Stops both tasks, then ends the connection: the object's result
    // (S_OK forced without one); S_FALSE at once without `force` and without
    // a connection, or while a Connect runs. The items and thumbnails go;
    // the root stays, empty and listed.
    HRESULT Disconnect(int force) override;
    // Lists the bin of `id` (reason 3: its parent bin) or reads the clip of
    // `id` again, and reports what changed. ID 0 is the storage root.
    // E_FAIL without a connection, without a list window, or while a
    // Connect runs.
    HRESULT Refresh(DWORD id, int reason) override;
    BOOL IsConnected() override;
    // The connection is never polled.
    BOOL Check() override { return TRUE; }
    // Over the root bin's bins, reset.
    void CreateEnumerator(boost::shared_ptr<CQ7ConnEnumHierarchy>& out) override;

    // The storage server's path of a virtual path text: "" for the storage
    // root, "\Bin1\Clip01" two levels down. The text of a folder comes
    // without its marker (ParseVirtualPath).
    void ToServerPath(const CString& virtualPath, CString& out) const;
    // The drive letter the document's volume is mounted on.
    WCHAR GetDrive() const;

    // The property of the object at `path`, trimmed; empty without one.
    CString GetClipProperty(const CString& path, LPCWSTR name);
    // The server's result.
    HRESULT SetClipProperty(LPCWSTR name, const CString& path, const CString& value);
    // The five properties of the clip; S_OK, or E_FAIL when not connected.
    HRESULT ReadClipProperties(const CString& path, SanClipProperties& out);
    // The storage object with a reference of the caller's; null when not
    // connected.
    void GetServer(CComPtr<Q7StorageAccess>& out) const;
    // The storage object's event callback (context: the manager).
    static void OnServerEvent(SanEventRecord* record);

    // The list control's window, or null.
    HWND GetListWindow() const;
    CSanBGTask& BGTask() { return m_bgTask; }
    CSanAsyncParser& Parser() { return m_parser; }

    // Runs the connection on its own thread.
    class CWorker {
    public:
        explicit CWorker(CSanConnMan* owner) : m_pOwner(owner) { }
        // Reaches the server (PingHost, "PingTimeout"), then the storage
        // object's Connect, which counts only at exactly S_OK, then
        // OpenStorage, whose result is the run's.
        HRESULT Run(const SANPARAM* param);
        HRESULT Result() const { return m_hrResult; }

    private:
        CSanConnMan* m_pOwner;
        HRESULT m_hrResult { S_OK };
    };

    // The pairs the running listing noted; under the lock.
    std::vector<ItemChange>& ChangeList() { return m_changeList; }
    // Into and out of the item map; under the lock.
    void MapItem(const ItemPtr& item);
    void UnmapItem(DWORD id);

    // Thumbnails by path ID, and the IDs in the order they came (oldest
    // first); under the lock.
    std::map<DWORD, boost::shared_ptr<CImage>> m_thumbnails;
    std::vector<DWORD> m_thumbnailOrder;

protected:
    // A bin of kind 1 named "/" with the server path "\".
    ItemPtr MakeRootItem(DWORD id, const CString& text) override;

private:
    HRESULT RefreshClip(DWORD id, const CString& text, CString path, HWND list);
    HRESULT RefreshFolder(DWORD id, const CString& path, HWND list);
    // Posts the change list's pairs; under the lock.
    void ReportChanges(HWND list);
    void PostMain(UINT message, WPARAM wp, LPARAM lp) const;
    DWORD RootFolderId() const;

    std::vector<ItemChange> m_changeList;
    CSanBGTask m_bgTask { this };
    CSanAsyncParser m_parser { this };
    CComPtr<Q7StorageAccess> m_storage; // under the lock
    BOOL m_bConnecting { FALSE };       // a Connect runs; under the lock
};

// Connect's result when the settings dialog was cancelled after a failed
// connection.
constexpr HRESULT SAN_E_CONNECT_CANCELLED = MakeHResult(0x8004F01E);

// The SAN tree's enumerator: only Bin and SmartBin items are returned,
// level by level, each level a copy taken under the manager's lock when it
// is reset.
class CSanEnumHierarchy : public CQ7ConnEnumFolders {
public:
    CSanEnumHierarchy(CSanConnMan* manager, CQ7ConnManItem::Ptr bin)
        : CQ7ConnEnumFolders(manager, std::move(bin), kSanBin | kSanSmartBin)
    {
    }
};
