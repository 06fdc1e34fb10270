#pragma once
// What the page canvas asks of the window it is shown in: the menu
// editor's main dialog. The main dialog implements it; tests put a double
// in its place.

#include "platform/base/WinTypes.h"
#include "platform/ui/WindowTypes.h"

class IDvdMenuCanvasOwner {
public:
    virtual ~IDvdMenuCanvasOwner() = default;
    // The main dialog's change broadcast to its pages and panels.
    virtual void NotifyChange(int change, LPARAM parameter) = 0;

    // Editing on the canvas: the pages and panels that follow the
    // selection and the geometry of the items.
    virtual void StyleNotifyChange(int change, LPARAM parameter) = 0;
    virtual void ItemPanelNotifyChange(int change, LPARAM parameter) = 0;
    virtual void CommandNotifyChange(int change, LPARAM parameter) = 0;
    // The Edit page refills its item list.
    virtual void EditViewNotifyChange(int change, LPARAM parameter) = 0;
    // The item page's text-body panel reloads its fields from its item.
    virtual void LoadTextBodyFromItem() = 0;
    virtual void SetCurrentItemIndex(int index) = 0;
    virtual BOOL IsItemPanelVisible() const = 0;
    // The main dialog's window: the undo snapshot message is posted there.
    virtual HWND GetDialogWindow() const = 0;
};
