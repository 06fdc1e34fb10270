/*
 * Looks up strings, icons and items by number, lays a page over its tab control and translates the
 * keys a page receives. Placement works in the parent's client coordinates, so screen rectangles
 * are converted before the tab control reduces them. No state is kept between calls: loaded icons
 * go into the caller's list, and items come from the owner's current document.
 */
#include "discwright/app/item/ItemDialogPages.h"

#include "discwright/app/item/IDvdMenuItemDialogOwner.h"
#include "discwright/menu/CDvdMenuDocument.h"
#include "platform/gdi/Icons.h"
#include "platform/ui/CButton.h"
#include "platform/ui/CDialog.h"
#include "platform/ui/CTabCtrl.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/ResourceHandle.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowTree.h"
#include "platform/ui/WindowPlacement.h"

CString ItemDialogString(UINT id)
{
    CString text;
    text.LoadString(id);
    return text;
}

CDvdMenuItem* OwnerItem(IDvdMenuItemDialogOwner* owner, int index, CDvdMenuDocument** document)
{
    CDvdMenuDocument* doc = owner != nullptr ? owner->GetMenuDocument() : nullptr;
    if (document != nullptr)
        *document = doc;
    return doc != nullptr ? doc->GetItem(index) : nullptr;
}

void SetButtonIcon(CButton& button, UINT id, int side, std::vector<HICON>& owned)
{
    const HICON icon
        = static_cast<HICON>(LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(id), IMAGE_ICON, side, side, 0));
    if (icon == nullptr)
        return;
    // BM_SETIMAGE does not hand the icon over to the button, so the handle is recorded here for
    // the caller to destroy later.
    owned.push_back(icon);
    button.SendMessage(BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icon));
}

RECT RectInParent(HWND window)
{
    RECT r {};
    ::GetWindowRect(window, &r);
    // A window without a parent keeps its screen coordinates.
    if (const HWND parent = ::GetParent(window)) {
        POINT corners[2] { { r.left, r.top }, { r.right, r.bottom } };
        ScreenToClient(parent, &corners[0]);
        ScreenToClient(parent, &corners[1]);
        r = RECT { corners[0].x, corners[0].y, corners[1].x, corners[1].y };
    }
    return r;
}

RECT TabDisplayRect(CTabCtrl& tab)
{
    RECT r = RectInParent(tab.m_hWnd);
    tab.AdjustRect(FALSE, &r);
    return r;
}

void PlacePageOnTab(CWnd* page, CTabCtrl& tab, BOOL redraw)
{
    if (page == nullptr || page->m_hWnd == nullptr || tab.m_hWnd == nullptr)
        return;
    const RECT r = TabDisplayRect(tab);
    UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
    if (!redraw)
        flags |= SWP_NOREDRAW;
    SetWindowPos(page->m_hWnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, flags);
}

namespace {

bool IsKeyMessage(UINT message) { return message >= WM_KEYDOWN && message <= WM_KEYLAST; }

// The dialog a page lies in: Enter and Escape are the item dialog's, as
// for any control of it.
HWND OuterDialog(HWND page)
{
    // Climbs while the window is a child, so a page nested in another page still ends at the
    // enclosing top-level dialog.
    HWND outer = page;
    while ((GetWindowLongPtrW(outer, GWL_STYLE) & WS_CHILD) != 0 && ::GetParent(outer) != nullptr)
        outer = ::GetParent(outer);
    return outer;
}

} // namespace

BOOL TranslateItemPageMessage(CDialog& page, IDvdMenuItemDialogOwner* owner, MSG* msg,
    std::initializer_list<CWnd*> tabsToRaise)
{
    if (msg == nullptr || page.m_hWnd == nullptr || !IsKeyMessage(msg->message))
        return FALSE;
    if (msg->hwnd != page.m_hWnd && !IsChild(page.m_hWnd, msg->hwnd))
        return FALSE;
    if (msg->message == WM_KEYDOWN && msg->wParam == VK_TAB) {
        // The dialog manager walks siblings in z-order, so the tab controls must be raised before
        // the translation picks the next control. The pages are raised afterwards, since the tab
        // controls would otherwise stay above them.
        for (CWnd* tab : tabsToRaise)
            if (tab != nullptr && tab->m_hWnd != nullptr)
                SetWindowPos(tab->m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOREDRAW);
        const BOOL taken = IsDialogMessageW(page.m_hWnd, msg);
        if (owner != nullptr)
            owner->RaiseItemDialogPages(TRUE);
        return taken;
    }
    // Translated against the page itself, these keys would become the page's own OK or Cancel and
    // not reach the item dialog.
    if (msg->message == WM_KEYDOWN && (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE))
        return IsDialogMessageW(OuterDialog(page.m_hWnd), msg);
    return IsDialogMessageW(page.m_hWnd, msg);
}
