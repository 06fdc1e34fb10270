#pragma once
// What the item setting dialog's pages ask of the menu editor's main
// dialog: the document whose items they edit, the change broadcast, the
// canvas redrawn at once, and the raising of the item dialog's pages that
// follows their Tab key. The main dialog implements it; tests put a double
// in its place.

#include "platform/base/WinTypes.h"

class CDvdMenuDocument;
class CWnd;

class IDvdMenuItemPageOwner {
public:
    // The broadcast's codes the pages send and follow.
    static constexpr int kChangeSelection = 11;      // param: the item, -1 for none
    static constexpr int kChangeItemProperties = 16; // param: the item

    virtual ~IDvdMenuItemPageOwner() = default;

    // Null when there is none.
    virtual CDvdMenuDocument* GetMenuDocument() = 0;
    // The broadcast: every page and panel but the sender hears of it.
    virtual void NotifyChange(int code, int param, CWnd* sender) = 0;
    // The canvas drawn again at once from the items.
    virtual void ResizeCanvas() = 0;
    // A Tab key in a page: before the page's dialog handling, the tab
    // controls of the item body and of the effect dialog go to the top of
    // the z-order; after it, the pages themselves.
    virtual void RaiseItemDialogTabs() { }
    virtual void RaiseItemDialogPages(BOOL /*all*/) { }
};
