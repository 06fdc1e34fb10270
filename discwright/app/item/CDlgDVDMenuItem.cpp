/*
 * Runs a modeless dialog with two tabbed pages that edits one menu item in place and can take the
 * edit back. A selection notice from the owner sets the current index, and a blob of the item is
 * stored as the state to return to. The pages then change the item itself, so OK has nothing to
 * copy, while Cancel loads the blob back. An item added for this edit has its own index and is
 * removed on Cancel, or on OK if another item is current by then. Undo steps are posted to the
 * owner's window, and other views hear of changes through the owner's notify calls.
 */
#include "discwright/app/item/CDlgDVDMenuItem.h"

#include "discwright/common/KeyHookState.h"
#include "discwright/app/item/IDvdMenuItemDialogOwner.h"
#include "discwright/app/item/ItemDialogPages.h"
#include "discwright/menu/CDvdMenuCanvas.h"
#include "discwright/menu/CDvdMenuDocument.h"
#include "discwright/menu/CDvdMenuItem.h"
#include "platform/ui/Focus.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Windows.h"

namespace {

// The record the dialog keeps of its item: no rectangles, the title source
// kept (the item dialog's call of SaveToBlob and LoadFromBlob).
constexpr BOOL kSourceSlot = FALSE;
constexpr BOOL kWithRects = FALSE;
constexpr BOOL kKeepTitleSource = TRUE;
constexpr int kRecordMajor = 2;
constexpr int kRecordMinor = 5;

const DLGITEMANCHOR kAnchors[] = {
    { IDC_ITEM_TABS, MOVE_RIGHT | MOVE_BOTTOM },
    { IDOK, MOVE_TOP | MOVE_BOTTOM | MOVE_LEFT_HALF | MOVE_RIGHT_HALF },
    { IDCANCEL, MOVE_TOP | MOVE_BOTTOM | MOVE_LEFT_HALF | MOVE_RIGHT_HALF },
    { 0, 0 },
};

} // namespace

BEGIN_MESSAGE_MAP(CDlgDVDMenuItem, CVekGuiDialog)
    ON_WM_SIZE()
    ON_NOTIFY(TCN_SELCHANGE, IDC_ITEM_TABS, &CDlgDVDMenuItem::OnTabChange)
    ON_WM_SHOWWINDOW()
    ON_WM_GETMINMAXINFO()
END_MESSAGE_MAP()

CDlgDVDMenuItem::CDlgDVDMenuItem(IDvdMenuItemDialogOwner* owner)
    : CVekGuiDialog(IDD_DVD_MENU_ITEM, nullptr)
    , m_pOwner(owner)
{
}

// The pages go first, while the window they were created in still exists, and the window goes
// while this object's members are still whole.
CDlgDVDMenuItem::~CDlgDVDMenuItem()
{
    m_pBody.reset();
    m_pEffect.reset();
    if (m_hWnd != nullptr)
        DestroyWindow();
    m_snapshot.Free();
}

// The constructor hands the base a null parent, so the parent is set here, before the window is
// created.
BOOL CDlgDVDMenuItem::Create(CWnd* parent)
{
    m_pParentWnd = parent;
    return CDialog::Create(IDD_DVD_MENU_ITEM, parent);
}

void CDlgDVDMenuItem::DoDataExchange(CDataExchange* dx)
{
    DDX_Control(dx, IDOK, m_ok);
    DDX_Control(dx, IDCANCEL, m_cancel);
    DDX_Control(dx, IDC_ITEM_TABS, m_tab);
}

BOOL CDlgDVDMenuItem::PreTranslateMessage(MSG* msg)
{
    return TranslatePageMessage(*this, msg);
}

// Takes the page as a parameter, so messages of a dialog other than this one can go through the
// same rules with both tab controls at hand. Either tab pointer is null while its page does not
// exist.
BOOL CDlgDVDMenuItem::TranslatePageMessage(CDialog& page, MSG* msg)
{
    return TranslateItemPageMessage(page, m_pOwner, msg, { GetBodyTabs(), GetEffectTabs() });
}

// The insertion order fixes the meaning of the tab index: 0 is the body page and 1 the effect
// page, as ShowCurrentPage tests them. A page whose window can't be created is dropped at once, so
// elsewhere a null pointer is the one sign of a missing page.
BOOL CDlgDVDMenuItem::OnInitDialog()
{
    CVekGuiDialog::OnInitDialog();
    SetDialogStyle(0x41, 1);
    m_tab.InsertItem(0, ItemDialogString(IDS_ITEM_TAB_ITEM));
    m_tab.InsertItem(1, ItemDialogString(IDS_ITEM_TAB_EFFECT));
    m_pBody = std::make_unique<CDlgDVDMenuItemBody>(m_pOwner, this);
    if (!m_pBody->Create(this))
        m_pBody.reset();
    PlacePageOnTab(m_pBody.get(), m_tab, FALSE);
    m_pEffect = std::make_unique<CDlgDVDMenuItemEffect>(m_pOwner, this);
    if (!m_pEffect->Create(this))
        m_pEffect.reset();
    PlacePageOnTab(m_pEffect.get(), m_tab, FALSE);
    m_mover.Record(this, kAnchors);
    ShowCurrentPage();
    return TRUE;
}

// Looked up by index at each call instead of keeping a pointer, which could outlive an item
// removed from the document. Callers must test for null.
CDvdMenuItem* CDlgDVDMenuItem::CurrentItem() const { return OwnerItem(m_pOwner, m_nCurrentItem); }

// Posted, not sent: the owner handles the undo step from its message loop, after the handler that
// posted it has returned.
void CDlgDVDMenuItem::PostSnapshot(WPARAM action) const
{
    if (m_pOwner != nullptr)
        ::PostMessageW(m_pOwner->GetDialogWindow(), WM_DVDMENU_SNAPSHOT, action, 0);
}

void CDlgDVDMenuItem::ShowCurrentPage()
{
    if (m_pBody != nullptr)
        m_pBody->ShowWindow(m_tab.GetCurSel() == 0 ? SW_SHOW : SW_HIDE);
    if (m_pEffect != nullptr)
        m_pEffect->ShowWindow(m_tab.GetCurSel() == 1 ? SW_SHOW : SW_HIDE);
}

// Each window goes to the very top in turn, so those raised later end above those raised earlier.
void CDlgDVDMenuItem::RaisePages()
{
    constexpr UINT flags = SWP_NOMOVE | SWP_NOSIZE | SWP_NOREDRAW;
    if (m_pBody == nullptr)
        return;
    if (CDlgDVDMenuItemBodyText* text = m_pBody->GetTextPage(); text != nullptr && text->m_hWnd != nullptr)
        ::SetWindowPos(text->m_hWnd, HWND_TOP, 0, 0, 0, 0, flags);
    if (CDlgDVDMenuItemBodyPicture* picture = m_pBody->GetPicturePage(); picture != nullptr && picture->m_hWnd != nullptr)
        ::SetWindowPos(picture->m_hWnd, HWND_TOP, 0, 0, 0, 0, flags);
    if (m_pEffect != nullptr)
        for (const int type : { MENU_EFFECT_EDGE, MENU_EFFECT_SHADOW, MENU_EFFECT_EMBOSS })
            if (CDlgDVDMenuItemEffectPage* page = m_pEffect->GetPage(type); page != nullptr && page->m_hWnd != nullptr)
                ::SetWindowPos(page->m_hWnd, HWND_TOP, 0, 0, 0, 0, flags);
}

CWnd* CDlgDVDMenuItem::GetBodyTabs() { return m_pBody != nullptr ? &m_pBody->Tabs() : nullptr; }

CWnd* CDlgDVDMenuItem::GetEffectTabs() { return m_pEffect != nullptr ? &m_pEffect->Tabs() : nullptr; }

void CDlgDVDMenuItem::RaiseTabs()
{
    for (CWnd* tabs : { GetBodyTabs(), GetEffectTabs() })
        if (tabs != nullptr && tabs->m_hWnd != nullptr)
            ::SetWindowPos(tabs->m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOREDRAW);
}

// With FALSE the item's present state becomes the new baseline without any comparison. With TRUE
// the item is saved to a second blob and compared; only a difference replaces the baseline and
// posts an undo step. Without a baseline there is nothing to compare with, so that call does
// nothing.
void CDlgDVDMenuItem::TakeSnapshot(BOOL onlyIfChanged)
{
    const CDvdMenuItem* item = CurrentItem();
    if (item == nullptr)
        return;
    if (!onlyIfChanged) {
        item->SaveToBlob(&m_snapshot, kSourceSlot, kWithRects, kKeepTitleSource, TRUE);
        m_dwSavedFlags = item->GetFlags();
        return;
    }
    if (m_snapshot.GetData() == nullptr)
        return;
    CBlobStream fresh(TRUE);
    item->SaveToBlob(&fresh, kSourceSlot, kWithRects, kKeepTitleSource, TRUE);
    if (!fresh.IsEqual(&m_snapshot)) {
        m_snapshot.Take(fresh);
        m_dwSavedFlags = item->GetFlags();
        PostSnapshot(ITEM_UNDO_EDITED);
    }
    fresh.Free();
}

void CDlgDVDMenuItem::RestoreSnapshot()
{
    if (CDvdMenuItem* item = CurrentItem(); item != nullptr && m_snapshot.GetData() != nullptr) {
        // One stream serves both directions. It is switched to loading and rewound to read from
        // the start, then rewound and switched back so that the next TakeSnapshot finds it ready
        // for storing.
        m_snapshot.SetStoring(FALSE);
        m_snapshot.Rewind();
        item->LoadFromBlob(&m_snapshot, kRecordMajor, kRecordMinor);
        m_snapshot.Rewind();
        m_snapshot.SetStoring(TRUE);
        // Set after the load, so the saved flags stand whatever the load did to them.
        item->SetFlags(m_dwSavedFlags);
    }
    if (m_pOwner == nullptr)
        return;
    // The dialog's own pages load the item again when it shows next.
    m_pOwner->PostRefresh();
    m_pOwner->StyleNotifyChange(ITEM_CHANGE_ITEM, m_nCurrentItem);
    m_pOwner->EditViewNotifyChange(ITEM_CHANGE_ITEM, m_nCurrentItem);
    m_pOwner->CommandNotifyChange(ITEM_CHANGE_ITEM, m_nCurrentItem);
}

// Leaves m_nAddedItem as it is; both callers set it to -1 afterwards, since the index no longer
// names the added item.
void CDlgDVDMenuItem::RemoveAddedItem()
{
    CDvdMenuDocument* doc = nullptr;
    if (OwnerItem(m_pOwner, m_nAddedItem, &doc) != nullptr)
        doc->RemoveItem(m_nAddedItem);
}

void CDlgDVDMenuItem::ForgetEdit()
{
    m_nCurrentItem = -1;
    m_nAddedItem = -1;
}

void CDlgDVDMenuItem::OnNotifyChange(int code, LPARAM param)
{
    bool selectionChanged = false;
    if (code == ITEM_CHANGE_SELECTION) {
        const int index = static_cast<int>(param);
        // Must run before m_nCurrentItem changes, because TakeSnapshot works on the current item.
        // Going from item 2 to item 5 first posts the edits made to item 2, if there are any, and
        // only then makes 5 current. A notice naming item 2 again does neither.
        if (m_nCurrentItem >= 0 && index != m_nCurrentItem)
            TakeSnapshot(TRUE);
        if (OwnerItem(m_pOwner, index) != nullptr && index != m_nCurrentItem) {
            m_tab.SetCurSel(0);
            m_nCurrentItem = index;
            PostSnapshot(ITEM_UNDO_EDITED);
            selectionChanged = true;
        }
    }
    if (m_pBody != nullptr)
        m_pBody->OnNotifyChange(code, param);
    if (m_pEffect != nullptr)
        m_pEffect->OnNotifyChange(code, param);
    // SetCurSel sends no TCN_SELCHANGE, so the page has to be switched by hand. The new baseline
    // is taken after both pages have handled the notice.
    if (selectionChanged) {
        ShowCurrentPage();
        TakeSnapshot(FALSE);
    }
    // A model cleared, opened, replaced or restored ends the edit: the item
    // indexes no longer name what the edit began with.
    if (code == ITEM_CHANGE_MODEL_RESTORED || code == ITEM_CHANGE_MODEL_CLEARED || code == ITEM_CHANGE_PROJECT_OPENED
        || code == ITEM_CHANGE_MODEL_REPLACED) {
        // Cleared before hiding, because ShowWindow runs OnShowWindow at once and the pages and
        // the owner are notified from there; they must not reach an item by the old index.
        // ForgetEdit is still needed afterwards: a window already hidden gets no WM_SHOWWINDOW.
        m_nCurrentItem = -1;
        ShowCurrentPage();
        ShowWindow(SW_HIDE);
        ForgetEdit();
    }
}

void CDlgDVDMenuItem::OnSize(UINT type, int cx, int cy)
{
    CVekGuiDialog::OnSize(type, cx, cy);
    // Moves the tab control first, as the pages are then fitted to its new place.
    m_mover.Move(TRUE);
    PlacePageOnTab(m_pBody.get(), m_tab, TRUE);
    PlacePageOnTab(m_pEffect.get(), m_tab, TRUE);
}

void CDlgDVDMenuItem::OnTabChange(NMHDR*, LRESULT* result)
{
    *result = 0;
    ShowCurrentPage();
    if (m_pOwner != nullptr)
        m_pOwner->NotifyChange(ITEM_CHANGE_ITEM, m_nCurrentItem, nullptr);
}

void CDlgDVDMenuItem::OnShowWindow(BOOL show, UINT status)
{
    // WM_SHOWWINDOW arrives before the visibility changes, so this still reads the old state. It
    // is compared with show at the end, so that the hook flag is written only on a real change:
    // off while the dialog shows, on again once it hides.
    const BOOL wasVisible = IsWindowVisible();
    CVekGuiDialog::OnShowWindow(show, status);
    if (show && m_pBody != nullptr) {
        m_pBody->SelectTabForItem();
        if (CDlgDVDMenuItemBodyText* text = m_pBody->GetTextPage()) {
            text->LoadFromItem();
            if (const CDvdMenuItem* item = CurrentItem(); item != nullptr && item->GetKind() == MENU_ITEM_TEXT)
                text->TextBox().SetFocus();
        }
    }
    if (CDlgDVDMenuItemBodyPicture* picture = m_pBody != nullptr ? m_pBody->GetPicturePage() : nullptr)
        picture->OnNotifyChange(ITEM_CHANGE_DIALOG_SHOWN, show);
    if (show && m_pEffect != nullptr)
        m_pEffect->ReloadForShow();
    if (show) {
        ShowCurrentPage();
        // Taken after the pages have loaded the item, so nothing the loading may do to it counts
        // as an edit.
        TakeSnapshot(FALSE);
    } else if (!m_bClosing) {
        // Hidden by another hand than OK or Cancel: the edit is over.
        ForgetEdit();
    }
    if (m_pOwner != nullptr)
        m_pOwner->NotifyChange(ITEM_CHANGE_DIALOG_SHOWN, show, this);
    if ((wasVisible != FALSE) != (show != FALSE) && m_pOwner != nullptr)
        g_bHookEnabled = !show;
}

void CDlgDVDMenuItem::OnGetMinMaxInfo(MINMAXINFO* info)
{
    CVekGuiDialog::OnGetMinMaxInfo(info);
    // Set after the base call, so these minimums are the ones that stand.
    info->ptMinTrackSize.x = kItemDialogMinWidth;
    info->ptMinTrackSize.y = kItemDialogMinHeight;
}

void CDlgDVDMenuItem::OnOK()
{
    // Hiding runs OnShowWindow before ShowWindow returns. The flag keeps it from calling
    // ForgetEdit, which would clear the two indexes still needed below.
    m_bClosing = TRUE;
    ShowWindow(SW_HIDE);
    m_bClosing = FALSE;
    const bool added = m_nAddedItem >= 0;
    // With item 4 added and still current, one undo step for the addition is posted. With 4 added
    // but item 1 current, item 4 is removed and no step is posted here. Without an added item the
    // step is an edit, posted at the end.
    if (added && m_nAddedItem == m_nCurrentItem) {
        PostSnapshot(ITEM_UNDO_ADDED);
    } else if (added) {
        // Another item was chosen meanwhile: the added one goes.
        RemoveAddedItem();
        if (m_pOwner != nullptr) {
            m_pOwner->NotifyChange(ITEM_CHANGE_ITEM_REMOVED, 0, this);
            m_pOwner->PostRefresh();
        }
    }
    m_nAddedItem = -1;
    m_nCurrentItem = -1;
    if (!added)
        PostSnapshot(ITEM_UNDO_EDITED);
}

void CDlgDVDMenuItem::OnCancel()
{
    // A frame or zoom still to be written would land after the restore.
    if (CDlgDVDMenuItemBodyPicture* picture = m_pBody != nullptr ? m_pBody->GetPicturePage() : nullptr)
        picture->StopTimers();
    m_bClosing = TRUE;
    ShowWindow(SW_HIDE);
    m_bClosing = FALSE;
    // Needs m_nCurrentItem, so the index is cleared only afterwards. Only the current item goes
    // back to its baseline; items left earlier through a selection change keep their edits.
    RestoreSnapshot();
    m_nCurrentItem = -1;
    if (m_nAddedItem >= 0) {
        RemoveAddedItem();
        if (m_pOwner != nullptr) {
            m_pOwner->EditViewNotifyChange(ITEM_CHANGE_ITEM_REMOVED, 0);
            m_pOwner->PostRefresh();
            m_pOwner->NotifyChange(ITEM_CHANGE_ITEM, -1, nullptr);
        }
        m_nAddedItem = -1;
        return;
    }
    PostSnapshot(ITEM_UNDO_EDITED);
}
