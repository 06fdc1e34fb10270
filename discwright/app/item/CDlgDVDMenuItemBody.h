#pragma once
// The item dialog's "Item" page (template 453): the tabs "Text" and
// "Picture", whose choice makes the item a text or a picture item.

#include "discwright/common/CMoveDlgItem.h"
#include "discwright/app/item/CDlgDVDMenuItemBodyPicture.h"
#include "discwright/app/item/CDlgDVDMenuItemBodyText.h"
#include "makerlibs/vekgui/VekGuiDialog.h"

#include <memory>

class CDlgDVDMenuItem;
class IDvdMenuItemDialogOwner;

constexpr UINT IDD_DVD_MENU_ITEM_BODY = 453;
constexpr int IDC_ITEM_TABS = 1706;
constexpr UINT IDS_ITEM_TAB_TEXT = 12780;
constexpr UINT IDS_ITEM_TAB_PICTURE = 12781;

class CDlgDVDMenuItemBody : public CVekGuiDialog {
public:
    CDlgDVDMenuItemBody(IDvdMenuItemDialogOwner* owner, CDlgDVDMenuItem* itemDialog);
    ~CDlgDVDMenuItemBody() override;

    BOOL Create(CWnd* parent);
    void DoDataExchange(CDataExchange* dx) override;
    BOOL PreTranslateMessage(MSG* msg) override;
    BOOL OnInitDialog() override;
    void OnOK() override { }
    void OnCancel() override { }

    // Tab 0 shows the text page, tab 1 the picture page.
    void ShowCurrentPage();
    // The tab of the current item's kind.
    void SelectTabForItem();
    void OnNotifyChange(int code, LPARAM param);

    CVekGuiTabCtrl& Tabs() { return m_tab; }
    CDlgDVDMenuItemBodyText* GetTextPage() { return m_pTextPage.get(); }
    CDlgDVDMenuItemBodyPicture* GetPicturePage() { return m_pPicturePage.get(); }
    int GetCurrentItem() const { return m_nCurrentItem; }

    void OnSize(UINT type, int cx, int cy);
    void OnTabChange(NMHDR* header, LRESULT* result);
    DECLARE_MESSAGE_MAP()

private:
    IDvdMenuItemDialogOwner* m_pOwner { nullptr };
    CDlgDVDMenuItem* m_pItemDialog { nullptr };
    CMoveDlgItem m_mover;
    CVekGuiTabCtrl m_tab;
    std::unique_ptr<CDlgDVDMenuItemBodyText> m_pTextPage;
    std::unique_ptr<CDlgDVDMenuItemBodyPicture> m_pPicturePage;
    int m_nCurrentItem { -1 };
};
