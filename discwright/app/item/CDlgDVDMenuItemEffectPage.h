#pragma once
// One page of the item dialog's "Effect" tab (template 457): the edge, the
// shadow or the emboss of a text item's effects, chosen at construction.
// Enable switches the effect on; up to five rows, each a label, a scroll
// bar and a numeric box, give its sizes; the shadow page adds a direction
// picker, the emboss page Inside and Outside. The edge and shadow pages
// host the colour page of their layer on placeholder 1707.
//
// Every move of a row writes the item at once and marks it for rendering;
// the change is announced (change 16) only 300 ms after the last one, so a
// dragged bar does not broadcast at each step. A typed box counts only when
// it holds a plain integer ("80", "-20"; not "080", "-0" or nothing), and
// only while it has the focus, so the page's own writing of a box does not
// come back; the bar clamps the number to its range and the box keeps what
// was typed.
//
// Alpha is stored 0..255 and shown in percent. The shadow direction is
// stored negated against the picker's angle.

#include "discwright/app/CVekGradationDirection.h"
#include "discwright/common/CMoveDlgItem.h"
#include "discwright/app/item/CItemPageOwnerBridge.h"
#include "makerlibs/vekgui/VekGuiDialog.h"
#include "makerlibs/vekgui/VekGuiEditCtrlEx.h"

#include <array>
#include <memory>

class CDlgDVDMenuItem;
class CDlgDVDMenuItemColor;
class CDvdMenuItem;
class CTextEffectParam;
class IDvdMenuItemDialogOwner;

constexpr UINT IDD_DVD_MENU_ITEM_EFFECT_PAGE = 457;

enum DvdMenuItemEffectPageControl : int {
    IDC_EFFECT_GROUP = 1652,
    IDC_EFFECT_ENABLE = 1568,
    IDC_EFFECT_INSIDE = 1700,
    IDC_EFFECT_OUTSIDE = 1701,
    IDC_EFFECT_DIRECTION = 1704,
    IDC_EFFECT_COLOR_PAGE = 1707,
};

// The five rows' controls, row 1 first.
constexpr int kEffectRowCount = 5;
constexpr std::array<int, kEffectRowCount> kEffectRowLabels { 1609, 1611, 1612, 1613, 1615 };
constexpr std::array<int, kEffectRowCount> kEffectRowBars { 1614, 1621, 1623, 1625, 1631 };
constexpr std::array<int, kEffectRowCount> kEffectRowBoxes { 1551, 1555, 1558, 1560, 1562 };

// The rows' labels.
constexpr UINT IDS_EFFECT_HARD = 12710;
constexpr UINT IDS_EFFECT_SOFT = 12711;
constexpr UINT IDS_EFFECT_ANGLE = 12712;
constexpr UINT IDS_EFFECT_DISTANCE = 12713;
constexpr UINT IDS_EFFECT_WIDTH = 12714;
constexpr UINT IDS_EFFECT_HEIGHT = 12715;
constexpr UINT IDS_EFFECT_LIGHT_X = 12716;
constexpr UINT IDS_EFFECT_LIGHT_Y = 12717;
constexpr UINT IDS_EFFECT_LIGHT_Z = 12718;
constexpr UINT IDS_EFFECT_ALPHA = 12719;

enum DvdMenuEffectType : int { MENU_EFFECT_EDGE = 1, MENU_EFFECT_SHADOW = 2, MENU_EFFECT_EMBOSS = 3 };

// The timer that announces the rows' changes, and its delay.
constexpr UINT_PTR kEffectChangeTimer = 0;
constexpr UINT kEffectChangeDelay = 300;

// Alpha as the page shows it (percent) and as the item stores it (0..255).
int EffectAlphaToPercent(LONG stored);
LONG EffectPercentToAlpha(int percent);

class CDlgDVDMenuItemEffectPage : public CVekGuiDialog {
public:
    // `type` is one of DvdMenuEffectType; the item dialog is the sender of
    // the page's changes.
    CDlgDVDMenuItemEffectPage(IDvdMenuItemDialogOwner* owner, CDlgDVDMenuItem* itemDialog, int type);
    ~CDlgDVDMenuItemEffectPage() override;

    // Modeless, as a child of `parent`.
    BOOL Create(CWnd* parent);

    void DoDataExchange(CDataExchange* dx) override;
    BOOL PreTranslateMessage(MSG* msg) override;
    BOOL OnInitDialog() override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    // Enter and Escape never close a page.
    void OnOK() override { }
    void OnCancel() override { }

    // The broadcast as the effect dialog hands it on: a selection of another
    // item binds the page (and its colour page) to it and loads it; an item
    // change loads the colour page again.
    void OnNotifyChange(int code, LPARAM param);
    // The controls from the current item; nothing without one or without
    // its effects.
    void LoadFromItem();
    // Which controls show and which are enabled, the labels and the ranges,
    // for the page's type and the item's Enable.
    void LayoutRows();
    void EnableClicked();
    // Every shown row (and Inside) into the item, announced at once.
    void ApplyAllRows();
    void RowBoxChanged();

    int GetType() const { return m_nType; }
    int GetCurrentItem() const { return m_nCurrentItem; }
    // Null on the emboss page.
    CDlgDVDMenuItemColor* GetColorPage() { return m_pColorPage.get(); }

    void OnSize(UINT type, int cx, int cy);
    void OnHScroll(UINT code, UINT position, CScrollBar* bar);
    void OnTimer(UINT_PTR id);
    DECLARE_MESSAGE_MAP()

private:
    // The current item when it exists and has its effects; else null.
    CDvdMenuItem* CurrentItem() const;
    // The row's field in the item, in the page's units (percent for alpha).
    void StoreRow(CTextEffectParam& effect, int row, int shown) const;
    int RowValue(CTextEffectParam& effect, int row) const;
    void RowChanged(CDvdMenuItem& item);

    IDvdMenuItemDialogOwner* m_pOwner { nullptr };
    CDlgDVDMenuItem* m_pItemDialog { nullptr };
    CItemPageOwnerBridge m_colorOwner;
    CMoveDlgItem m_mover;
    std::unique_ptr<CDlgDVDMenuItemColor> m_pColorPage;
    int m_nCurrentItem { -1 };
    int m_nType { MENU_EFFECT_EDGE };

    CVekGuiGroupBox m_group;
    CVekGuiButton m_enable;
    std::array<CVekGuiStaticCtrl, kEffectRowCount> m_labels;
    std::array<CVekGuiScrollBar, kEffectRowCount> m_bars;
    std::array<CVekGuiEditCtrlEx, kEffectRowCount> m_boxes;
    CVekGuiButton m_inside;
    CVekGuiButton m_outside;
    CVekGradationDirection m_direction;
    CVekGuiStaticCtrl m_colorPlaceholder;
};
