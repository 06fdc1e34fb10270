#pragma once
// The colour page asks its owner through IDvdMenuItemPageOwner; inside the
// item dialog that owner is the item dialog's own, the main dialog. A page
// that hosts a colour page hands it one of these, which passes each call
// on, and raises the item dialog's tab controls around a Tab key as every
// page of the item dialog does.

#include "discwright/app/IDvdMenuItemPageOwner.h"

class CDlgDVDMenuItem;
class IDvdMenuItemDialogOwner;

class CItemPageOwnerBridge : public IDvdMenuItemPageOwner {
public:
    CItemPageOwnerBridge(IDvdMenuItemDialogOwner* owner, CDlgDVDMenuItem* itemDialog)
        : m_pOwner(owner)
        , m_pItemDialog(itemDialog)
    {
    }

    CDvdMenuDocument* GetMenuDocument() override;
    void NotifyChange(int code, int param, CWnd* sender) override;
    void ResizeCanvas() override;
    void RaiseItemDialogTabs() override;
    void RaiseItemDialogPages(BOOL all) override;

private:
    IDvdMenuItemDialogOwner* m_pOwner { nullptr };
    CDlgDVDMenuItem* m_pItemDialog { nullptr };
};
