#pragma once
// The "Frame" tab of the item dialog's effect tab (template 459): whether
// the item has a frame, and which: the border frame the renderer draws
// (frame style 1) or a picture frame from an image file (style 0 with the
// file). Every choice is written into the item at once and announced with
// change 16.

#include "discwright/common/CMoveDlgItem.h"
#include "makerlibs/vekgui/VekGuiDialog.h"

class CDlgDVDMenuItem;
class IDvdMenuItemDialogOwner;

constexpr UINT IDD_DVD_MENU_ITEM_EFFECT_FRAME = 459;

enum DvdMenuItemEffectFrameControl : int {
    IDC_FRAME_ENABLE = 1568,
    IDC_FRAME_BORDER = 1710,
    IDC_FRAME_PICTURE = 1711,
    IDC_FRAME_FILE = 1306,
    IDC_FRAME_BROWSE = 1696,
    IDC_FRAME_GROUP = 1652,
};

// "Image File(*.bmp, ...)|...||", the picture dialog's filter.
constexpr UINT IDS_FRAME_IMAGE_FILTER = 11479;

class CDlgDVDMenuItemEffectFrame : public CVekGuiDialog {
public:
    // The item dialog is the sender of the page's changes.
    CDlgDVDMenuItemEffectFrame(IDvdMenuItemDialogOwner* owner, CDlgDVDMenuItem* itemDialog);
    ~CDlgDVDMenuItemEffectFrame() override;

    // Modeless, as a child of `parent`.
    BOOL Create(CWnd* parent);

    void DoDataExchange(CDataExchange* dx) override;
    BOOL PreTranslateMessage(MSG* msg) override;
    BOOL OnInitDialog() override;
    // Enter and Escape never close a page.
    void OnOK() override { }
    void OnCancel() override { }

    // A selection of another item binds the page to it and loads it.
    void OnNotifyChange(int code, LPARAM param);
    // The controls from the current item; nothing without one.
    void LoadFromItem();
    // The options enabled while Enable is ticked, the file and its button
    // while Picture Frame is ticked too.
    void UpdateControls();
    // The controls into the current item, announced; nothing without one.
    void ApplyToItem();
    // A picture chosen in the still-picture dialog becomes the frame file.
    void Browse();

    int GetCurrentItem() const { return m_nCurrentItem; }

    void OnSize(UINT type, int cx, int cy);
    void OnOptionClicked();
    DECLARE_MESSAGE_MAP()

private:
    BOOL IsChecked(const CButton& button) const { return button.GetCheck() == BST_CHECKED; }

    IDvdMenuItemDialogOwner* m_pOwner { nullptr };
    CDlgDVDMenuItem* m_pItemDialog { nullptr };
    CMoveDlgItem m_mover;
    int m_nCurrentItem { -1 };

    CVekGuiButton m_enable;
    CVekGuiButton m_border;
    CVekGuiButton m_picture;
    CVekGuiEdit m_file;
    CVekGuiButton m_browse;
    CVekGuiGroupBox m_group;
};
