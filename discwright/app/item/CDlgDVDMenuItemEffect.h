#pragma once
// The item dialog's "Effect" tab (template 456): its own tabs "Edge",
// "Shadow", "Frame" and "Emboss" for a text item, "Frame" alone for any
// other, each showing its page. The tabs follow the current item's kind.

#include "discwright/common/CMoveDlgItem.h"
#include "discwright/app/item/CDlgDVDMenuItemEffectFrame.h"
#include "discwright/app/item/CDlgDVDMenuItemEffectPage.h"
#include "makerlibs/vekgui/VekGuiDialog.h"

#include <array>
#include <memory>

class CDlgDVDMenuItem;
class IDvdMenuItemDialogOwner;

constexpr UINT IDD_DVD_MENU_ITEM_EFFECT = 456;
constexpr int IDC_EFFECT_TABS = 1706;
constexpr UINT IDS_EFFECT_TAB_EDGE = 12775;
constexpr UINT IDS_EFFECT_TAB_SHADOW = 12776;
constexpr UINT IDS_EFFECT_TAB_FRAME = 12777;
constexpr UINT IDS_EFFECT_TAB_EMBOSS = 12778;

class CDlgDVDMenuItemEffect : public CVekGuiDialog {
public:
    CDlgDVDMenuItemEffect(IDvdMenuItemDialogOwner* owner, CDlgDVDMenuItem* itemDialog);
    ~CDlgDVDMenuItemEffect() override;

    // Modeless, as a child of `parent`.
    BOOL Create(CWnd* parent);

    void DoDataExchange(CDataExchange* dx) override;
    BOOL PreTranslateMessage(MSG* msg) override;
    BOOL OnInitDialog() override;
    // Enter and Escape never close a page.
    void OnOK() override { }
    void OnCancel() override { }

    // The broadcast as the item dialog hands it on: a selection of another
    // item makes it current and starts at the first tab; an item change
    // rebuilds the tabs (the item may have changed its kind). The pages
    // follow.
    void OnNotifyChange(int code, LPARAM param);
    // The tabs for the current item's kind (only when the kind asks for
    // other tabs than those shown), then the page of the selected tab.
    void RebuildTabs();
    void ShowPages();
    // The item dialog showing: the first tab, the tabs rebuilt, every page
    // (and its colour page) loaded again from the item.
    void ReloadForShow();

    CVekGuiTabCtrl& Tabs() { return m_tab; }
    int GetCurrentItem() const { return m_nCurrentItem; }
    // The edge, shadow and emboss pages by DvdMenuEffectType.
    CDlgDVDMenuItemEffectPage* GetPage(int type);
    CDlgDVDMenuItemEffectFrame* GetFramePage() { return m_pFrame.get(); }

    void OnSize(UINT type, int cx, int cy);
    void OnTabChange(NMHDR* header, LRESULT* result);
    DECLARE_MESSAGE_MAP()

private:
    IDvdMenuItemDialogOwner* m_pOwner { nullptr };
    CDlgDVDMenuItem* m_pItemDialog { nullptr };
    CMoveDlgItem m_mover;
    CVekGuiTabCtrl m_tab;
    // Edge, shadow, emboss.
    std::array<std::unique_ptr<CDlgDVDMenuItemEffectPage>, 3> m_pages;
    std::unique_ptr<CDlgDVDMenuItemEffectFrame> m_pFrame;
    int m_nCurrentItem { -1 };
    // The tabs shown are those of a text item.
    BOOL m_bTextLayout { TRUE };
    // The first rebuild lays out the tabs whatever is shown.
    BOOL m_bRebuild { TRUE };
};
