#pragma once
// What the item setting dialog and its pages share: where a page sits on
// its tab control, and the Tab key's handling in PreTranslateMessage.

#include "platform/base/WinTypes.h"
#include "platform/ui/WindowTypes.h"

#include <initializer_list>

class CDialog;
class CTabCtrl;
class CWnd;
class IDvdMenuItemDialogOwner;

// The tab control's display area: its window rectangle in its parent's
// client coordinates, reduced by TCM_ADJUSTRECT.
RECT TabDisplayRect(CTabCtrl& tab);
// Moves the page there, its z-order kept.
void PlacePageOnTab(CWnd* page, CTabCtrl& tab, BOOL redraw);

// A page's (or the item dialog's) PreTranslateMessage: the Tab key first
// brings the given tab controls to the top (no move, size or redraw), then
// the dialog translates it and the main dialog raises the item dialog's
// pages again; Enter and Escape are the outer dialog's (OK and Cancel of
// the item dialog, unless the focused control takes them); other keys get
// the page's own translation. TRUE when the dialog took the message.
BOOL TranslateItemPageMessage(CDialog& page, IDvdMenuItemDialogOwner* owner, MSG* msg,
    std::initializer_list<CWnd*> tabsToRaise);
