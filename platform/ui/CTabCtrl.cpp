/*
 * Turns typed calls into the tab control's TCM_ messages, casting arguments on the way out and
 * results on the way back. Tab state is read from and written to the control, with no copy kept
 * here, so the window must exist before the other calls mean anything. The InsertItem forms that
 * take text funnel into the one with a mask, which fills the item structure and hands it to the
 * form that sends it.
 */
#include "platform/ui/CTabCtrl.h"

#include "platform/ui/Controls.h"

BOOL CTabCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    RegisterControlClasses();
    // CreateEx wants a size, not edges: left 10 and right 110 give a width of 100. The id goes in
    // the menu argument, which holds a child window's control id.
    return CreateEx(0, WC_TABCONTROLW, nullptr, style, rect.left, rect.top, rect.right - rect.left,
        rect.bottom - rect.top, parent != nullptr ? parent->GetSafeHwnd() : nullptr,
        reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)));
}

LONG CTabCtrl::InsertItem(int item, LPCWSTR text) { return InsertItem(TCIF_TEXT, item, text, 0, 0); }

LONG CTabCtrl::InsertItem(int item, LPCWSTR text, int image)
{
    return InsertItem(TCIF_TEXT | TCIF_IMAGE, item, text, image, 0);
}

LONG CTabCtrl::InsertItem(int item, TCITEMW* info)
{
    return static_cast<LONG>(SendMessage(TCM_INSERTITEMW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(info)));
}

LONG CTabCtrl::InsertItem(UINT mask, int item, LPCWSTR text, int image, LPARAM data)
{
    TCITEMW info;
    // The mask tells the control which fields count, so the zeros the shorter forms pass for image
    // and data are ignored, not stored.
    info.mask = mask;
    info.pszText = const_cast<LPWSTR>(text);
    info.iImage = image;
    info.lParam = data;
    return InsertItem(item, &info);
}

BOOL CTabCtrl::DeleteItem(int item) { return static_cast<BOOL>(SendMessage(TCM_DELETEITEM, static_cast<WPARAM>(item))); }
BOOL CTabCtrl::DeleteAllItems() { return static_cast<BOOL>(SendMessage(TCM_DELETEALLITEMS)); }

BOOL CTabCtrl::GetItem(int item, TCITEMW* info) const
{
    return static_cast<BOOL>(SendMessage(TCM_GETITEMW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(info)));
}

BOOL CTabCtrl::SetItem(int item, TCITEMW* info)
{
    return static_cast<BOOL>(SendMessage(TCM_SETITEMW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(info)));
}

int CTabCtrl::GetItemCount() const { return static_cast<int>(SendMessage(TCM_GETITEMCOUNT)); }
int CTabCtrl::GetCurSel() const { return static_cast<int>(SendMessage(TCM_GETCURSEL)); }
int CTabCtrl::SetCurSel(int item) { return static_cast<int>(SendMessage(TCM_SETCURSEL, static_cast<WPARAM>(item))); }

BOOL CTabCtrl::GetItemRect(int item, RECT* rect) const
{
    return static_cast<BOOL>(SendMessage(TCM_GETITEMRECT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(rect)));
}

void CTabCtrl::AdjustRect(BOOL larger, RECT* rect)
{
    SendMessage(TCM_ADJUSTRECT, static_cast<WPARAM>(larger), reinterpret_cast<LPARAM>(rect));
}

int CTabCtrl::HitTest(TCHITTESTINFO* info) const
{
    return static_cast<int>(SendMessage(TCM_HITTEST, 0, reinterpret_cast<LPARAM>(info)));
}

CImageList* CTabCtrl::SetImageList(CImageList* list)
{
    // A null list is sent as a null handle, which leaves the tabs without images. The reply is the
    // handle of the list used until now.
    const LRESULT previous = SendMessage(TCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(list != nullptr ? list->GetSafeHandle() : nullptr));
    return CImageList::FromHandle(reinterpret_cast<HIMAGELIST>(previous));
}

CImageList* CTabCtrl::GetImageList() const
{
    return CImageList::FromHandle(reinterpret_cast<HIMAGELIST>(SendMessage(TCM_GETIMAGELIST)));
}
