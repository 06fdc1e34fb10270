#pragma once
// The SAN document's connection manager: the items of the shared storage
// by path ID, the root bin, the server paths of virtual paths, the change
// list a listing fills and the thumbnail cache. Connecting to the storage
// server, refreshing and its background tasks come with the connection
// itself; until then Connect and Refresh give E_NOTIMPL.

#include "serverlink/app/SanDoc.h"
#include "serverlink/app/SanItem.h"

#include "platform/gdi/CImage.h"

#include <boost/shared_ptr.hpp>

#include <map>
#include <vector>

class CSanConnMan : public CQ7ConnDocItemHelper<CQ7ConnConnMan, CSanDoc> {
public:
    explicit CSanConnMan(CSanDoc* doc);
    ~CSanConnMan() override;

    HRESULT Connect() override;
    // Nothing is connected yet: S_FALSE without `force`, else S_OK; either
    // way the items go and the root stays, empty and listed.
    HRESULT Disconnect(int force) override;
    HRESULT Refresh(DWORD id, int reason) override;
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
    std::vector<ItemChange> m_changeList;
};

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
