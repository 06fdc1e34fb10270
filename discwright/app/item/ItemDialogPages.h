#pragma once
// What the item setting dialog and its pages share: where a page sits on
// its tab control, and the Tab key's handling in PreTranslateMessage.

#include "platform/base/WinTypes.h"
#include "platform/ui/WindowTypes.h"

#include <initializer_list>
#include <vector>

#include "platform/base/CString.h"

class CButton;
class CDialog;
class CDvdMenuDocument;
class CDvdMenuItem;
class CTabCtrl;
class CWnd;
class IDvdMenuItemDialogOwner;

// A string of the resource module.
CString ItemDialogString(UINT id);
// The owner's item of that index on the current page (null without one),
// and the document it is in.
CDvdMenuItem* OwnerItem(IDvdMenuItemDialogOwner* owner, int index, CDvdMenuDocument** document = nullptr);
// Icon `id` of the resource module (`side` pixels square, 0: its own size)
// on the button; the icon goes into `owned`, which the page destroys.
void SetButtonIcon(CButton& button, UINT id, int side, std::vector<HICON>& owned);
// A window's rectangle in its parent's client coordinates.
RECT RectInParent(HWND window);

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
