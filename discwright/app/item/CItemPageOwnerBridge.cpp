/*
 * Each call goes straight to the owner or the item dialog taken at construction; a null pointer
 * there turns it into a no-op, or a null document, so the colour page can call without checking
 * first.
 */
#include "discwright/app/item/CItemPageOwnerBridge.h"

#include "discwright/app/item/CDlgDVDMenuItem.h"
#include "discwright/app/item/IDvdMenuItemDialogOwner.h"

CDvdMenuDocument* CItemPageOwnerBridge::GetMenuDocument()
{
    return m_pOwner != nullptr ? m_pOwner->GetMenuDocument() : nullptr;
}

void CItemPageOwnerBridge::NotifyChange(int code, int param, CWnd* sender)
{
    if (m_pOwner != nullptr)
        m_pOwner->NotifyChange(code, param, sender);
}

void CItemPageOwnerBridge::ResizeCanvas()
{
    if (m_pOwner != nullptr)
        m_pOwner->ResizeCanvas();
}

void CItemPageOwnerBridge::RaiseItemDialogTabs()
{
    if (m_pItemDialog != nullptr)
        m_pItemDialog->RaiseTabs();
}

void CItemPageOwnerBridge::RaiseItemDialogPages(BOOL all)
{
    if (m_pOwner != nullptr)
        m_pOwner->RaiseItemDialogPages(all);
}
