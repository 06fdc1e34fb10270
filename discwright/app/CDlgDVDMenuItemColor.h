#pragma once
// The colour page (template 455): one colour group of a text item's
// effects, the fill of the letters (kind 1), the edge (kind 2) or the
// shadow (kind 3). A group is a solid colour, a gradation of 2 to 6 colours
// in a direction, or (fill and edge only) a texture picture. Every change is
// written into the item at once and broadcast as an item change, except the
// direction, which only redraws the canvas.
//
// A host page makes it a child at a placeholder of its own (CreateAt, and
// PlaceAt again whenever the host is sized) and hands it the owner's change
// notices (OnNotifyChange): a selection notice binds the page to an item,
// an item notice reloads it.
//
// As stored, count 1 is a solid colour (colour 1), 2 to 6 a gradation of
// the first count colours, count 0 with a texture path the texture. The
// page's own count is what the Gradation mode goes back to, so switching to
// Solid and back keeps it while the item holds count 1. The direction
// picker shows the stored angle negated, and a picked angle is stored
// negated.

#include "discwright/app/CVekGradationDirection.h"
#include "makerlibs/vekgui/VekGuiDialog.h"
#include "makerlibs/vekgui/VekGuiEditCtrlEx.h"

class CDvdMenuItem;
class IDvdMenuItemPageOwner;
struct CTextEffectColors;

constexpr UINT IDD_DVD_MENU_ITEM_COLOR = 455;

enum DvdMenuItemColorControl : int {
    IDC_ITEMCOLOR_MODE = 1397,
    IDC_ITEMCOLOR_FIRST = 1402, // the colour buttons, 1402 to 1407
    IDC_ITEMCOLOR_LAST = 1407,
    IDC_ITEMCOLOR_TEXTURE = 1306,
    IDC_ITEMCOLOR_BROWSE = 1696,
    IDC_ITEMCOLOR_COUNT = 1694,
    IDC_ITEMCOLOR_DIRECTION = 1698,
    IDC_ITEMCOLOR_GROUP = 1657,
    IDC_ITEMCOLOR_COLOR_LABEL = 1612,
    IDC_ITEMCOLOR_COUNT_LABEL = 1609,
    IDC_ITEMCOLOR_ANGLE_LABEL = 1611,
};

// The mode list's texts.
constexpr UINT IDS_ITEMCOLOR_SOLID = 12700;
constexpr UINT IDS_ITEMCOLOR_GRADATION = 12701;
constexpr UINT IDS_ITEMCOLOR_TEXTURE = 12702;
// "Image File(*.bmp, ...)|...||", the texture dialog's filter.
constexpr UINT IDS_ITEMCOLOR_IMAGE_FILTER = 11479;

// Where the item dialog's picture dialogs start: the folder of the picture
// chosen last (`Profiles` `LastDVDFile`) while it exists, else the
// documents folder's shell name.
CString PictureDialogFolder(const CString& lastFile);

enum DvdMenuColorKind : int { MENU_COLOR_FILL = 1, MENU_COLOR_EDGE = 2, MENU_COLOR_SHADOW = 3 };
// The mode list's entries, in order.
enum DvdMenuColorMode : int { MENU_COLOR_SOLID = 0, MENU_COLOR_GRADATION = 1, MENU_COLOR_TEXTURE = 2 };

class CDlgDVDMenuItemColor : public CVekGuiDialog {
public:
    static constexpr int kColorCount = 6;
    static constexpr int kSwatchWidth = 20;
    static constexpr int kSwatchHeight = 14;
    static constexpr int kMinGradation = 2;

    // `sender` is the window the change broadcast names (the item dialog);
    // the kind is one of DvdMenuColorKind.
    CDlgDVDMenuItemColor(IDvdMenuItemPageOwner* owner, CWnd* sender, int kind);
    ~CDlgDVDMenuItemColor() override;

    // Made as a child of `host` over the host's control `placeholder`, which
    // is hidden; FALSE when the template could not be made.
    BOOL CreateAt(CWnd* host, int placeholder);
    // Moved to the placeholder's rectangle and shown (after the host moved it).
    void PlaceAt(CWnd* host, int placeholder);

    // The owner's change notice: a selection of another item (param >= 0)
    // makes it current and loads it; an item change loads again.
    void OnNotifyChange(int code, LPARAM param);

    void LoadFromItem();
    void ApplyToItem();
    void ShowModeControls();
    void RefreshSwatches();
    void PickColour();
    void CountChanged();
    void BrowseTexture();
    void OnModeChanged();

    int GetKind() const { return m_nKind; }
    int GetCurrentItem() const { return m_nCurrentItem; }
    int GetGradationCount() const { return m_nGradationCount; }
    // The swatch bitmap of colour button `index` (0 to 5); null before the first load.
    HBITMAP GetSwatch(int index) const { return index >= 0 && index < kColorCount ? m_swatches[index] : nullptr; }

    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    BOOL PreTranslateMessage(MSG* msg) override;
    // A page ends nothing on Enter or Esc.
    void OnOK() override { }
    void OnCancel() override { }
    LRESULT OnEnable(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

private:
    // The current item when it exists and has its effect block; else null.
    CDvdMenuItem* CurrentItem() const;
    // The group of this page's kind in the item's effects, and its texture
    // path (null for the shadow).
    CTextEffectColors& Group(CDvdMenuItem& item) const;
    CString* TexturePath(CDvdMenuItem& item) const;
    BOOL HasTexture() const { return m_nKind != MENU_COLOR_SHADOW; }
    void SetTexturePath(CDvdMenuItem& item, const CString& path) const;
    int SelectedMode() const;
    void FillModeList();
    void SendItemChange();
    static void MarkForRendering(CDvdMenuItem& item);

    IDvdMenuItemPageOwner* m_pOwner { nullptr };
    CWnd* m_pSender { nullptr };
    int m_nKind { MENU_COLOR_FILL };
    int m_nCurrentItem { -1 };
    int m_nGradationCount { kMinGradation };
    COLORREF m_colors[kColorCount] {};
    HBITMAP m_swatches[kColorCount] {};

    CVekGuiCombo m_mode;
    CVekGuiButton m_colorButtons[kColorCount];
    CVekGuiEdit m_texture;
    CVekGuiButton m_browse;
    CVekGuiEditCtrlEx m_count;
    CVekGradationDirection m_direction;
    CVekGuiStaticCtrl m_group;
    CVekGuiStaticCtrl m_colorLabel;
    CVekGuiStaticCtrl m_countLabel;
    CVekGuiStaticCtrl m_angleLabel;
};
