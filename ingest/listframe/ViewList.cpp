/*
 * Rewrites a list control's window style in one read and one write; a bit named in both masks ends
 * up set.
 */
#include "ingest/listframe/ViewList.h"

#include "platform/ui/ListView.h"
#include "platform/ui/Windows.h"

void SetViewListStyle(CListCtrl& list, DWORD cleared, DWORD set)
{
    const HWND hwnd = list.GetSafeHwnd();
    const LONG_PTR style = ::GetWindowLongPtrW(hwnd, GWL_STYLE);
    ::SetWindowLongPtrW(hwnd, GWL_STYLE, (style & ~LONG_PTR(cleared)) | LONG_PTR(set));
    list.SetExtendedStyle(list.GetExtendedStyle() | LVS_EX_FULLROWSELECT | LVS_EX_INFOTIP);
}
