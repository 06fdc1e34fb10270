#include "ingest/listframe/ViewMenu.h"

#include "ingest/listframe/ListFrame.h"
#include "makerlibs/vekgui/VekGuiMenu.h"
#include "platform/ui/CView.h"
#include "platform/ui/ContextMenu.h"
#include "platform/ui/Windows.h"

UINT TrackViewMenu(CView& view, UINT menuId, CPoint point) { return TrackViewMenu(view, menuId, point, nullptr); }

UINT TrackViewMenu(CView& view, UINT menuId, CPoint point, const std::function<void(CVekGuiMenu& popup)>& prepare)
{
    if (point.x == -1 && point.y == -1) {
        point = CPoint(0, 0);
        ::ClientToScreen(view.GetSafeHwnd(), &point);
    }
    CFrameWnd* frame = GetListFrame();
    if (frame == nullptr)
        frame = view.GetParentFrame();
    if (frame == nullptr)
        return 0;
    CVekGuiMenu menu;
    CVekGuiMenu* popup = menu.LoadMenu(menuId) ? menu.GetSubMenu(0) : nullptr;
    if (popup == nullptr)
        return 0;
    if (prepare)
        prepare(*popup);
    // The view asked for its menu is the one the user works in, as a click
    // makes it: the frame's update handlers and its routing ask that view.
    frame->SetActiveView(&view);
    const UINT command = popup->TrackPopupMenu(TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_LEFTALIGN, point.x, point.y, frame);
    if (command != 0)
        frame->SendMessage(WM_COMMAND, command, 0);
    return command;
}
