/*
 * Turns each call on the header object into one HDM_ message to its window and casts the reply
 * back. No item state is kept here, so results and failures are whatever the control answers, and
 * the window must exist before the other calls are of use.
 */
#include "platform/ui/CHeaderCtrl.h"

#include "platform/ui/Controls.h"

BOOL CHeaderCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    // The class must be registered before CreateEx can find it by name.
    RegisterControlClasses();
    // For a child window the menu argument carries the control id, hence the cast.
    return CreateEx(0, WC_HEADERW, nullptr, style, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
        parent != nullptr ? parent->GetSafeHwnd() : nullptr, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)));
}

int CHeaderCtrl::GetItemCount() const { return static_cast<int>(SendMessage(HDM_GETITEMCOUNT)); }

int CHeaderCtrl::InsertItem(int item, HDITEMW* info)
{
    return static_cast<int>(SendMessage(HDM_INSERTITEMW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(info)));
}

BOOL CHeaderCtrl::DeleteItem(int item) { return static_cast<BOOL>(SendMessage(HDM_DELETEITEM, static_cast<WPARAM>(item))); }

BOOL CHeaderCtrl::GetItem(int item, HDITEMW* info) const
{
    return static_cast<BOOL>(SendMessage(HDM_GETITEMW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(info)));
}

BOOL CHeaderCtrl::SetItem(int item, HDITEMW* info)
{
    return static_cast<BOOL>(SendMessage(HDM_SETITEMW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(info)));
}

BOOL CHeaderCtrl::GetItemRect(int item, RECT* rect) const
{
    return static_cast<BOOL>(SendMessage(HDM_GETITEMRECT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(rect)));
}
