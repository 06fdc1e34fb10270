/*
 * Keeps a connected flag without reaching any server, changing the flag and the item map under the
 * items lock.
 */
#include "serverlink/app/ConnDocStandIns.h"

#include "platform/base/WinError.h"

HRESULT CQ7ConnIdleConnMan::Connect()
{
    const Lock lock = LockItems();
    m_bConnected = TRUE;
    return S_OK;
}

HRESULT CQ7ConnIdleConnMan::Disconnect(int)
{
    ItemMap dropped;
    {
        const Lock lock = LockItems();
        m_bConnected = FALSE;
        dropped.swap(m_items);
    }
    return S_OK; // the items go here, outside the lock
}

HRESULT CQ7ConnIdleConnMan::Refresh(DWORD, int)
{
    return S_OK;
}

void CQ7ConnIdleConnMan::CreateEnumerator(boost::shared_ptr<CQ7ConnEnumHierarchy>& out)
{
    ItemPtr root;
    GetRootItem(root);
    out.reset(new CQ7ConnEnumFolders(this, root));
    // When Reset fails the caller gets an empty pointer, so it must be tested before use.
    if (FAILED(out->Reset()))
        out.reset();
}
