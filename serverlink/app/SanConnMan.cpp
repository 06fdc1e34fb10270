#include "serverlink/app/SanConnMan.h"

#include "serverlink/engine/PathUtils.h"

#include "platform/base/WinError.h"

CSanConnMan::CSanConnMan(CSanDoc* doc)
    : CQ7ConnDocItemHelper(doc)
{
}

CSanConnMan::~CSanConnMan() = default;

HRESULT CSanConnMan::Connect()
{
    return E_NOTIMPL;
}

HRESULT CSanConnMan::Disconnect(int force)
{
    if (!force)
        return S_FALSE;
    const Lock lock = LockItems();
    ItemPtr root;
    GetRootItem(root);
    root->m_children.clear();
    static_cast<CSanItem&>(*root).m_bListed = TRUE;
    m_items.clear();
    m_bConnected = FALSE;
    m_thumbnails.clear();
    m_thumbnailOrder.clear();
    return S_OK;
}

HRESULT CSanConnMan::Refresh(DWORD, int)
{
    return E_NOTIMPL;
}

void CSanConnMan::CreateEnumerator(boost::shared_ptr<CQ7ConnEnumHierarchy>& out)
{
    out.reset();
    ItemPtr root;
    GetRootItem(root);
    if (!root)
        return;
    boost::shared_ptr<CSanEnumHierarchy> walk(new CSanEnumHierarchy(this, root));
    walk->Reset();
    out = walk;
}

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
    root->GetRecord()->Path = u"\\";
    return root;
}
