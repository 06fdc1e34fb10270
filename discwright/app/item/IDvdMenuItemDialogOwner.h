#pragma once
// What the item setting dialog and its pages ask of the window that owns
// them, the menu editor's main dialog: its document, its change broadcast,
// the canvas refresh, the pages that follow an item's edits and the undo
// snapshots (WM_DVDMENU_SNAPSHOT, posted to GetDialogWindow). The main
// dialog implements it; tests put a double in its place.

#include "platform/base/WinTypes.h"
#include "platform/ui/WindowTypes.h"

class CDvdMenuDocument;
class CWnd;

// Change codes of the main dialog's broadcast that the item dialog sends or
// answers.
constexpr int ITEM_CHANGE_MODEL_CLEARED = 9;
constexpr int ITEM_CHANGE_PROJECT_OPENED = 10;
constexpr int ITEM_CHANGE_SELECTION = 11;
constexpr int ITEM_CHANGE_ITEM = 16;
constexpr int ITEM_CHANGE_KEYS_MOVED = 17;
constexpr int ITEM_CHANGE_DIALOG_SHOWN = 18;
constexpr int ITEM_CHANGE_MODEL_REPLACED = 23;
constexpr int ITEM_CHANGE_MODEL_RESTORED = 24;
constexpr int ITEM_CHANGE_ITEM_REMOVED = 36;

// Undo actions the dialog records (the snapshot message's wParam).
constexpr WPARAM ITEM_UNDO_EDITED = 3;
constexpr WPARAM ITEM_UNDO_ADDED = 4;

class IDvdMenuItemDialogOwner {
public:
    virtual ~IDvdMenuItemDialogOwner() = default;
    // Null while the main dialog has none.
    virtual CDvdMenuDocument* GetMenuDocument() = 0;
    // The broadcast to the main dialog, its pages and the document; the
    // sender (null: none) is not told again.
    virtual void NotifyChange(int change, LPARAM parameter, CWnd* sender) = 0;
    // Posts WM_DVDMENU_REFRESH: the canvas reloads its page.
    virtual void PostRefresh() = 0;
    // The canvas drawn again at once from the items (a change the pages do
    // not broadcast, such as a direction being dragged).
    virtual void ResizeCanvas() = 0;
    // The pages that follow the item without the broadcast.
    virtual void StyleNotifyChange(int change, LPARAM parameter) = 0;
    virtual void EditViewNotifyChange(int change, LPARAM parameter) = 0;
    virtual void CommandNotifyChange(int change, LPARAM parameter) = 0;
    // After a page's Tab handling: the item dialog's pages to the top.
    virtual void RaiseItemDialogPages(BOOL all) = 0;
    // The main dialog's window: the undo snapshot message is posted there.
    virtual HWND GetDialogWindow() const = 0;
};
