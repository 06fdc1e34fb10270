/*
 * Puts the text page and the picture page on one tab control and shows the one whose tab is
 * selected. OnInitDialog makes both pages; one whose window cannot be created is dropped and its
 * pointer stays null. A tab the user picks comes through OnTabChange, which writes that page into
 * the item, whereas SelectTabForItem only follows the item's kind. Change codes arrive in
 * OnNotifyChange, which settles the tab before it passes them on to the pages.
 */
#include "discwright/app/item/CDlgDVDMenuItemBody.h"

#include "discwright/app/item/CDlgDVDMenuItem.h"
#include "discwright/app/item/IDvdMenuItemDialogOwner.h"
#include "discwright/app/item/ItemDialogPages.h"
#include "discwright/menu/CDvdMenuDocument.h"
#include "discwright/menu/CDvdMenuItem.h"
#include "platform/ui/Windows.h"

namespace {

const DLGITEMANCHOR kAnchors[] = {
    { IDC_ITEM_TABS, MOVE_RIGHT | MOVE_BOTTOM },
    { 0, 0 },
};

} // namespace

BEGIN_MESSAGE_MAP(CDlgDVDMenuItemBody, CVekGuiDialog)
    ON_WM_SIZE()
    ON_NOTIFY(TCN_SELCHANGE, IDC_ITEM_TABS, &CDlgDVDMenuItemBody::OnTabChange)
END_MESSAGE_MAP()

CDlgDVDMenuItemBody::CDlgDVDMenuItemBody(IDvdMenuItemDialogOwner* owner, CDlgDVDMenuItem* itemDialog)
    : CVekGuiDialog(IDD_DVD_MENU_ITEM_BODY, nullptr)
    , m_pOwner(owner)
    , m_pItemDialog(itemDialog)
{
}

CDlgDVDMenuItemBody::~CDlgDVDMenuItemBody()
{
    // The pages are children of this window, so they go while it still exists; destroying it first
    // would take their windows away under them.
    m_pTextPage.reset();
    m_pPicturePage.reset();
    if (m_hWnd != nullptr)
        DestroyWindow();
}

BOOL CDlgDVDMenuItemBody::Create(CWnd* parent)
{
    m_pParentWnd = parent;
    return CDialog::Create(IDD_DVD_MENU_ITEM_BODY, parent);
}

void CDlgDVDMenuItemBody::DoDataExchange(CDataExchange* dx) { DDX_Control(dx, IDC_ITEM_TABS, m_tab); }

BOOL CDlgDVDMenuItemBody::PreTranslateMessage(MSG* msg)
{
    return TranslateItemPageMessage(*this, m_pOwner, msg, { &m_tab });
}

BOOL CDlgDVDMenuItemBody::OnInitDialog()
{
    CVekGuiDialog::OnInitDialog();
    m_tab.InsertItem(0, ItemDialogString(IDS_ITEM_TAB_TEXT));
    m_tab.InsertItem(1, ItemDialogString(IDS_ITEM_TAB_PICTURE));
    m_pTextPage = std::make_unique<CDlgDVDMenuItemBodyText>(m_pOwner, m_pItemDialog);
    if (!m_pTextPage->Create(this))
        m_pTextPage.reset();
    PlacePageOnTab(m_pTextPage.get(), m_tab, FALSE);
    m_pPicturePage = std::make_unique<CDlgDVDMenuItemBodyPicture>(m_pOwner, m_pItemDialog);
    if (!m_pPicturePage->Create(this))
        m_pPicturePage.reset();
    PlacePageOnTab(m_pPicturePage.get(), m_tab, FALSE);
    m_mover.Record(this, kAnchors);
    ShowCurrentPage();
    return TRUE;
}

void CDlgDVDMenuItemBody::ShowCurrentPage()
{
    if (m_pTextPage != nullptr)
        m_pTextPage->ShowWindow(m_tab.GetCurSel() == 0 ? SW_SHOW : SW_HIDE);
    if (m_pPicturePage != nullptr)
        m_pPicturePage->ShowWindow(m_tab.GetCurSel() == 1 ? SW_SHOW : SW_HIDE);
}

void CDlgDVDMenuItemBody::SelectTabForItem()
{
    CDvdMenuDocument* doc = nullptr;
    const CDvdMenuItem* item = OwnerItem(m_pOwner, m_nCurrentItem, &doc);
    if (item == nullptr)
        return;
    // An item that passes neither test leaves the selected tab as it is.
    if (item->GetKind() == MENU_ITEM_TEXT)
        m_tab.SetCurSel(0);
    else if (doc->IsPictureItem(m_nCurrentItem))
        m_tab.SetCurSel(1);
    ShowCurrentPage();
}

void CDlgDVDMenuItemBody::OnSize(UINT type, int cx, int cy)
{
    CVekGuiDialog::OnSize(type, cx, cy);
    // The tab control is resized first, because the pages are then placed by it.
    m_mover.Move(TRUE);
    PlacePageOnTab(m_pTextPage.get(), m_tab, TRUE);
    PlacePageOnTab(m_pPicturePage.get(), m_tab, TRUE);
}

void CDlgDVDMenuItemBody::OnTabChange(NMHDR*, LRESULT* result)
{
    *result = 0;
    ShowCurrentPage();
    if (m_tab.GetCurSel() == 0) {
        // A frame the picture page has still to render would make the item
        // a picture item again.
        if (m_pPicturePage != nullptr)
            m_pPicturePage->StopTimers();
        if (m_pTextPage != nullptr)
            m_pTextPage->ApplyToItem();
        return;
    }
    // The picture tab makes the item a picture item.
    if (m_pPicturePage == nullptr)
        return;
    m_pPicturePage->ApplyToItem();
    // The page has just made the item a picture item; its preview follows from the render timer,
    // not within this notification.
    if (OwnerItem(m_pOwner, m_pPicturePage->GetCurrentItem()) != nullptr)
        m_pPicturePage->RenderPreview(TRUE);
}

void CDlgDVDMenuItemBody::OnNotifyChange(int code, LPARAM param)
{
    if (code == ITEM_CHANGE_SELECTION) {
        const int index = static_cast<int>(param);
        // A negative index keeps the last item, and the same index again leaves the tab the user
        // is on. The tab is switched before the pages hear of the selection, so a picture page
        // just shown already has m_bVisible set and renders the new item at once.
        if (index >= 0 && index != m_nCurrentItem) {
            m_nCurrentItem = index;
            SelectTabForItem();
        }
    }
    if (m_pTextPage != nullptr)
        m_pTextPage->OnNotifyChange(code, param);
    // The picture page gets only the codes from ITEM_CHANGE_SELECTION to ITEM_CHANGE_HOST_DATA, so
    // this test rests on their numeric order.
    if (m_pPicturePage != nullptr && code >= ITEM_CHANGE_SELECTION && code <= ITEM_CHANGE_HOST_DATA)
        m_pPicturePage->OnNotifyChange(code, param);
}
