/*
 * Fills the notification header and sends it synchronously, so the header need only live until
 * SendNotify returns; without target or parent, nothing is sent.
 */
#include "platform/ui/Notify.h"

#include "platform/ui/Messages.h"
#include "platform/ui/WindowTree.h"

LRESULT SendNotify(HWND control, NMHDR& header, UINT code, HWND target)
{
    if (target == nullptr)
        target = GetParent(control);
    header.hwndFrom = control;
    header.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(control));
    header.code = code;
    if (target == nullptr)
        return 0;
    return SendMessageW(target, WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header));
}
