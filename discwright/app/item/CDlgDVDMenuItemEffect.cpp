/*
 * Shows the effect pages of the current menu item under one tab control. OnInitDialog creates
 * three typed pages and the frame page; RebuildTabs then chooses the tab set from the item's kind,
 * and ShowPages matches page visibility to the selected tab. Broadcasts enter through
 * OnNotifyChange, which updates the dialog's own item index and tabs before passing the same code
 * on to the pages, which keep an index of their own. A page that could not be created stays null,
 * and showing, notifying and reloading skip it.
 */
#include "discwright/app/item/CDlgDVDMenuItemEffect.h"

#include "discwright/app/CDlgDVDMenuItemColor.h"
#include "discwright/app/item/CDlgDVDMenuItem.h"
#include "discwright/app/item/IDvdMenuItemDialogOwner.h"
#include "discwright/app/item/ItemDialogPages.h"
#include "discwright/menu/CDvdMenuItem.h"
#include "platform/ui/Windows.h"

namespace {

// The pages are not listed, because OnSize fits them to the tab control once this list has moved
// it.
const DLGITEMANCHOR kAnchors[] = {
    { IDC_EFFECT_TABS, MOVE_RIGHT | MOVE_BOTTOM },
    { 0, 0 },
};

// Entry i is the type of m_pages[i]. OnInitDialog and GetPage each index one array by the other's
// length, so the two must stay equally long.
constexpr std::array<int, 3> kPageTypes { MENU_EFFECT_EDGE, MENU_EFFECT_SHADOW, MENU_EFFECT_EMBOSS };

void ShowPage(CWnd* page, bool show)
{
    if (page != nullptr && page->m_hWnd != nullptr)
        page->ShowWindow(show ? SW_SHOW : SW_HIDE);
}

} // namespace

BEGIN_MESSAGE_MAP(CDlgDVDMenuItemEffect, CVekGuiDialog)
    ON_WM_SIZE()
    ON_NOTIFY(TCN_SELCHANGE, IDC_EFFECT_TABS, &CDlgDVDMenuItemEffect::OnTabChange)
END_MESSAGE_MAP()

CDlgDVDMenuItemEffect::CDlgDVDMenuItemEffect(IDvdMenuItemDialogOwner* owner, CDlgDVDMenuItem* itemDialog)
    : CVekGuiDialog(IDD_DVD_MENU_ITEM_EFFECT, nullptr)
    , m_pOwner(owner)
    , m_pItemDialog(itemDialog)
{
}

CDlgDVDMenuItemEffect::~CDlgDVDMenuItemEffect()
{
    // The pages are child windows of this dialog, so their objects go first and close their own
    // windows while the parent still exists.
    for (auto& page : m_pages)
        page.reset();
    m_pFrame.reset();
    if (m_hWnd != nullptr)
        DestroyWindow();
}

BOOL CDlgDVDMenuItemEffect::Create(CWnd* parent)
{
    m_pParentWnd = parent;
    return CDialog::Create(IDD_DVD_MENU_ITEM_EFFECT, parent);
}

void CDlgDVDMenuItemEffect::DoDataExchange(CDataExchange* dx) { DDX_Control(dx, IDC_EFFECT_TABS, m_tab); }

BOOL CDlgDVDMenuItemEffect::PreTranslateMessage(MSG* msg)
{
    if (m_pItemDialog != nullptr)
        return m_pItemDialog->TranslatePageMessage(*this, msg);
    return TranslateItemPageMessage(*this, m_pOwner, msg, {});
}

BOOL CDlgDVDMenuItemEffect::OnInitDialog()
{
    CVekGuiDialog::OnInitDialog();
    // One tab, so that the display area under the tab row can be measured.
    m_tab.InsertItem(0, ItemDialogString(IDS_EFFECT_TAB_EDGE));
    for (size_t i = 0; i < m_pages.size(); ++i) {
        m_pages[i] = std::make_unique<CDlgDVDMenuItemEffectPage>(m_pOwner, m_pItemDialog, kPageTypes[i]);
        if (!m_pages[i]->Create(this))
            m_pages[i].reset();
        PlacePageOnTab(m_pages[i].get(), m_tab, FALSE);
    }
    m_pFrame = std::make_unique<CDlgDVDMenuItemEffectFrame>(m_pOwner, m_pItemDialog);
    if (!m_pFrame->Create(this))
        m_pFrame.reset();
    PlacePageOnTab(m_pFrame.get(), m_tab, FALSE);
    m_mover.Record(this, kAnchors);
    RebuildTabs();
    return TRUE;
}

CDlgDVDMenuItemEffectPage* CDlgDVDMenuItemEffect::GetPage(int type)
{
    for (size_t i = 0; i < kPageTypes.size(); ++i)
        if (kPageTypes[i] == type)
            return m_pages[i].get();
    return nullptr;
}

void CDlgDVDMenuItemEffect::RebuildTabs()
{
    const CDvdMenuItem* item = OwnerItem(m_pOwner, m_nCurrentItem);
    if (item != nullptr) {
        const BOOL text = item->GetKind() == MENU_ITEM_TEXT;
        // m_bTextLayout starts TRUE while just the measuring tab exists, so a text item arriving
        // first would compare as already laid out and lack three tabs. m_bRebuild forces that
        // layout, and it stays set through calls that find no item.
        if (text != m_bTextLayout || m_bRebuild) {
            m_tab.DeleteAllItems();
            if (text) {
                // The positions given here are the numbers ShowPages tests: edge 0, shadow 1,
                // frame 2, emboss 3.
                int at = 0;
                for (const UINT id : { IDS_EFFECT_TAB_EDGE, IDS_EFFECT_TAB_SHADOW, IDS_EFFECT_TAB_FRAME,
                         IDS_EFFECT_TAB_EMBOSS })
                    m_tab.InsertItem(at++, ItemDialogString(id));
            } else {
                m_tab.InsertItem(0, ItemDialogString(IDS_EFFECT_TAB_FRAME));
            }
            m_bTextLayout = text;
            m_bRebuild = FALSE;
        }
    }
    ShowPages();
}

void CDlgDVDMenuItemEffect::ShowPages()
{
    // Tab 0 is the frame in this layout but the edge in the text layout, so the selected index is
    // not consulted here.
    if (!m_bTextLayout) {
        for (auto& page : m_pages)
            ShowPage(page.get(), false);
        ShowPage(m_pFrame.get(), true);
        return;
    }
    // The text item's tabs in their order.
    const int tab = m_tab.GetCurSel();
    ShowPage(GetPage(MENU_EFFECT_EDGE), tab == 0);
    ShowPage(GetPage(MENU_EFFECT_SHADOW), tab == 1);
    ShowPage(m_pFrame.get(), tab == 2);
    ShowPage(GetPage(MENU_EFFECT_EMBOSS), tab == 3);
}

void CDlgDVDMenuItemEffect::OnNotifyChange(int code, LPARAM param)
{
    if (code == ITEM_CHANGE_SELECTION && param >= 0 && param != m_nCurrentItem) {
        m_nCurrentItem = static_cast<int>(param);
        // Setting the selection from code sends no TCN_SELCHANGE, so RebuildTabs has to follow to
        // switch the pages. Going from the emboss tab of one text item to another text item keeps
        // the tabs but shows the edge page.
        m_tab.SetCurSel(0);
        RebuildTabs();
    } else if (code == ITEM_CHANGE_ITEM) {
        RebuildTabs();
    }
    for (auto& page : m_pages)
        if (page != nullptr)
            page->OnNotifyChange(code, param);
    if (m_pFrame != nullptr)
        m_pFrame->OnNotifyChange(code, param);
}

void CDlgDVDMenuItemEffect::ReloadForShow()
{
    m_tab.SetCurSel(0);
    RebuildTabs();
    for (auto& page : m_pages) {
        if (page == nullptr)
            continue;
        page->LoadFromItem();
        // The page's LoadFromItem does not reload the colour page it hosts, so that is done here.
        if (CDlgDVDMenuItemColor* color = page->GetColorPage())
            color->LoadFromItem();
    }
    if (m_pFrame != nullptr)
        m_pFrame->LoadFromItem();
}

void CDlgDVDMenuItemEffect::OnSize(UINT type, int cx, int cy)
{
    CVekGuiDialog::OnSize(type, cx, cy);
    m_mover.Move(TRUE);
    for (auto& page : m_pages)
        PlacePageOnTab(page.get(), m_tab, TRUE);
    PlacePageOnTab(m_pFrame.get(), m_tab, TRUE);
}

void CDlgDVDMenuItemEffect::OnTabChange(NMHDR*, LRESULT* result)
{
    *result = 0;
    RebuildTabs();
}
