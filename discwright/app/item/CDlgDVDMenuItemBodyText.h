#pragma once
// The item body's "Text" page (template 454): the item's text, its font
// (face, size or the automatic size, bold, italic, underline) and where the
// text stands in the item's rectangle. Every change is written into the item
// at once and announced with change 16. The fill colour's page (template
// 455) goes on placeholder 1707.

#include "discwright/common/CMoveDlgItem.h"
#include "discwright/app/item/CItemPageOwnerBridge.h"
#include "makerlibs/vekgui/VekGuiDialog.h"
#include "platform/gdi/CFont.h"
#include "platform/gdi/LogFont.h"

#include <array>
#include <memory>
#include <vector>

class CDlgDVDMenuItem;
class CDlgDVDMenuItemColor;
class IDvdMenuItemDialogOwner;

constexpr UINT IDD_DVD_MENU_ITEM_BODY_TEXT = 454;

enum DvdMenuItemTextControl : int {
    IDC_ITEM_TEXT = 1394,
    IDC_ITEM_FONT = 1395,
    IDC_ITEM_SIZE = 1396,
    IDC_ITEM_AUTO_SIZE = 1479,
    IDC_ITEM_BOLD = 1364,
    IDC_ITEM_ITALIC = 1276,
    IDC_ITEM_UNDERLINE = 1398,
    IDC_ITEM_ALIGN_LEFT = 1366,
    IDC_ITEM_ALIGN_CENTER = 1368,
    IDC_ITEM_ALIGN_RIGHT = 1370,
    IDC_ITEM_ALIGN_TOP = 1372,
    IDC_ITEM_ALIGN_MIDDLE = 1377,
    IDC_ITEM_ALIGN_BOTTOM = 1381,
    IDC_ITEM_TEXT_COLOR_PAGE = 1707,
    IDC_ITEM_FONT_LABEL = 1609,
    IDC_ITEM_SIZE_LABEL = 1611,
    IDC_ITEM_EFFECT_LABEL = 1612,
    IDC_ITEM_PLACEMENT_LABEL = 1613,
};

// The icons of the style and placement buttons.
constexpr UINT IDI_ITEM_BOLD = 338;
constexpr UINT IDI_ITEM_UNDERLINE = 340;
constexpr UINT IDI_ITEM_ITALIC = 341;
constexpr UINT IDI_ITEM_ALIGN_FIRST = 471; // left, centre, right, top, middle, bottom

// The sizes the size list offers, in pixels.
constexpr std::array<int, 12> kItemFontSizes { 8, 10, 20, 30, 40, 50, 65, 80, 100, 125, 150, 200 };

// The placement buttons in their order (three horizontal, three vertical)
// and the alignment each stores.
struct CItemPlacementButton {
    int id;
    LONG value;
};
constexpr std::array<CItemPlacementButton, 6> kItemPlacementButtons { {
    { IDC_ITEM_ALIGN_LEFT, 1 },
    { IDC_ITEM_ALIGN_CENTER, 0 },
    { IDC_ITEM_ALIGN_RIGHT, 2 },
    { IDC_ITEM_ALIGN_TOP, 1 },
    { IDC_ITEM_ALIGN_MIDDLE, 0 },
    { IDC_ITEM_ALIGN_BOTTOM, 2 },
} };

class CDlgDVDMenuItemBodyText : public CVekGuiDialog {
public:
    // `itemDialog` is named as the sender of the changes; the fill colour's
    // page reaches the owner through it.
    CDlgDVDMenuItemBodyText(IDvdMenuItemDialogOwner* owner, CDlgDVDMenuItem* itemDialog);
    ~CDlgDVDMenuItemBodyText() override;

    // Modeless, as a child of `parent`.
    BOOL Create(CWnd* parent);

    void DoDataExchange(CDataExchange* dx) override;
    BOOL PreTranslateMessage(MSG* msg) override;
    BOOL OnInitDialog() override;
    // Enter and Escape never close a page.
    void OnOK() override { }
    void OnCancel() override { }

    // Every control from the current item; nothing without one.
    void LoadFromItem();
    // The controls into the current item; nothing without one.
    void ApplyToItem();
    void OnNotifyChange(int code, LPARAM param);

    int GetCurrentItem() const { return m_nCurrentItem; }
    void SetCurrentItem(int index) { m_nCurrentItem = index; }
    CVekGuiEdit& TextBox() { return m_text; }
    // The faces the font list was filled from.
    const std::vector<std::unique_ptr<LOGFONTW>>& Fonts() const { return m_fonts; }

    // The fill colour's page on 1707; null when its template could not be made.
    CDlgDVDMenuItemColor* GetColorPage() { return m_pColorPage.get(); }

    void OnSize(UINT type, int cx, int cy);
    void OnTimer(UINT_PTR id);
    void OnTextChanged() { ApplyToItem(); }
    void StartSizeTimer();
    void AutoClicked();
    void PlacementClicked();
    DECLARE_MESSAGE_MAP()

private:
    static int EnumFontProc(const LOGFONTW* font, const TEXTMETRICW* metrics, DWORD type, LPARAM data);
    void FillFontList();
    void PlaceColorPage();
    void ForwardToColorPage(int code, LPARAM param);
    BOOL IsChecked(const CButton& button) const { return button.GetCheck() == BST_CHECKED; }

    IDvdMenuItemDialogOwner* m_pOwner { nullptr };
    CWnd* m_pSender { nullptr };
    CItemPageOwnerBridge m_colorOwner;
    std::unique_ptr<CDlgDVDMenuItemColor> m_pColorPage;
    CMoveDlgItem m_mover;
    std::vector<std::unique_ptr<LOGFONTW>> m_fonts;
    int m_nCurrentItem { -1 };
    CFont m_textFont;
    std::vector<HICON> m_icons;

    CVekGuiEdit m_text;
    CVekGuiCombo m_font;
    CVekGuiCombo m_size;
    CVekGuiButton m_auto;
    CVekGuiButton m_bold;
    CVekGuiButton m_italic;
    CVekGuiButton m_underline;
    std::array<CVekGuiButton, 6> m_placement;
    CVekGuiStaticCtrl m_colorPlaceholder;
};
