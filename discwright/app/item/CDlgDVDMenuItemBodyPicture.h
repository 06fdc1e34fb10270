#pragma once
// The item body's "Picture" page (template 458): what a picture item shows,
// a frame of its title's movie (stepped through with a slider) or an image
// file, and the zoom of the picture inside its frame. For a timeline of the
// editor (and in the Lumen mode) the frame is picked by the editor's
// timeline cursor instead: Change shows the item's frame there, Set takes
// the cursor's frame back. Every change goes into the item at once and is
// announced with change 16.
//
// Sliders, steps and the zoom box do not render at once: they restart a
// 10 ms timer, so a drag renders and announces once it rests; the zoom
// slider writes the item 300 ms after it settles.

#include "discwright/common/CMoveDlgItem.h"
#include "discwright/common/CStaticFrame.h"
#include "discwright/common/CToolTipCtrlEx.h"
#include "makerlibs/vekgui/VekGuiDialog.h"
#include "makerlibs/vekgui/VekGuiEditCtrlEx.h"

#include <vector>

class CDvdMenuDocument;
class CDvdMenuItem;
class CHostContent;
class IDvdMenuItemDialogOwner;
class IPinoDocModel;

constexpr UINT IDD_DVD_MENU_ITEM_BODY_PICTURE = 458;

enum DvdMenuItemPictureControl : int {
    IDC_PICTURE_PREVIOUS = 1154,
    IDC_PICTURE_NEXT = 1155,
    IDC_PICTURE_CHANGE = 1157,
    IDC_PICTURE_SET = 1469,
    IDC_PICTURE_CANCEL = 1486,
    IDC_PICTURE_USE_FILE = 1702,
    IDC_PICTURE_BROWSE = 1416,
    IDC_PICTURE_FRAME_SLIDER = 1025,
    IDC_PICTURE_FILE = 1415,
    IDC_PICTURE_PREVIEW_FRAME = 1708,
    IDC_PICTURE_PREVIEW = 1482,
    IDC_PICTURE_ZOOM_SLIDER = 1030,
    IDC_PICTURE_ZOOM = 1553,
    IDC_PICTURE_HELP = 1715,
    IDC_PICTURE_TIME = 1413,
    IDC_PICTURE_ZOOM_LABEL = 1712,
    IDC_PICTURE_PERCENT_LABEL = 1713,
};

// The step and browse buttons' icons.
constexpr UINT IDI_PICTURE_PREVIOUS = 149;
constexpr UINT IDI_PICTURE_NEXT = 150;
constexpr UINT IDI_PICTURE_BROWSE = 165;

constexpr UINT IDS_PICTURE_FILE_FILTER = 11479;
constexpr UINT IDS_PICTURE_OPEN_TITLE = 11494;
constexpr UINT IDS_PICTURE_TIP_PREVIOUS = 12650;
constexpr UINT IDS_PICTURE_TIP_NEXT = 12651;
constexpr UINT IDS_PICTURE_TIP_BROWSE = 12654;
constexpr UINT IDS_PICTURE_TIP_SLIDER = 12655;

// The page's timers and their delays.
constexpr UINT_PTR kPictureRenderTimer = 0;
constexpr UINT_PTR kPictureToolTipTimer = 1;
constexpr UINT_PTR kPictureZoomTimer = 2;
constexpr UINT kPictureRenderDelay = 10;
constexpr UINT kPictureToolTipDelay = 1000;
constexpr UINT kPictureZoomDelay = 300;

// Change codes the page answers beside the item dialog's own.
constexpr int ITEM_CHANGE_MENU_SWITCHED = 12; // the menu on or off (param)
constexpr int ITEM_CHANGE_OPEN_ITEM = 20;
constexpr int ITEM_CHANGE_HOST_DATA = 28;

constexpr int kPictureZoomMax = 500;
// What the preview area shows where there is no picture.
constexpr COLORREF kPicturePreviewBack = RGB(230, 230, 230);

class CDlgDVDMenuItemBodyPicture : public CVekGuiDialog {
public:
    // `sender` is the item dialog, named as the sender of the changes.
    CDlgDVDMenuItemBodyPicture(IDvdMenuItemDialogOwner* owner, CWnd* sender);
    ~CDlgDVDMenuItemBodyPicture() override;

    // Modeless, as a child of `parent`.
    BOOL Create(CWnd* parent);

    void DoDataExchange(CDataExchange* dx) override;
    BOOL PreTranslateMessage(MSG* msg) override;
    BOOL OnInitDialog() override;
    // Enter and Escape never close a page.
    void OnOK() override { }
    void OnCancel() override { }

    // The item body's broadcast (codes 11 to 28), and the canvas's calls
    // through the main dialog (17 while dragging, 19 with the selection).
    void OnNotifyChange(int code, LPARAM param);
    // Every control from the current item; with `render` (or while the page
    // shows) the preview and the zoom too.
    void LoadFromItem(BOOL render);
    // The frame into the item, rendered and shown with its time.
    void SetFrame(LONG frame);
    // The controls into the item; it becomes a picture item.
    void ApplyToItem();
    // Which controls show and which are enabled, by the item and the state.
    void UpdateControls();
    // The item's picture as the new preview; `deferred` only restarts the
    // 10 ms timer that does it.
    void RenderPreview(BOOL deferred);
    // The preview control placed in its frame at the picture's shape.
    void LayoutPreview();
    // Stops the render and zoom timers (the item dialog's Cancel).
    void StopTimers();

    int GetCurrentItem() const { return m_nCurrentItem; }
    BOOL IsPicking() const { return m_bPicking; }
    BOOL IsPageVisible() const { return m_bVisible; }
    HBITMAP GetPreviewBitmap() const { return m_hPreview; }

    void OnSize(UINT type, int cx, int cy);
    void OnDrawItem(int id, DRAWITEMSTRUCT* item);
    void OnShowWindow(BOOL show, UINT status);
    void OnHScroll(UINT code, UINT position, CScrollBar* bar);
    void OnTimer(UINT_PTR id);
    void OnPrevious();
    void OnNext();
    void OnChange();
    void OnSet();
    void OnCancelPick();
    void OnUseFile();
    void OnBrowse();
    void OnZoomChanged();
    DECLARE_MESSAGE_MAP()

private:
    CDvdMenuItem* CurrentItem(CDvdMenuDocument** document = nullptr) const;
    // Where the item's thumbnail comes from: its linked source, else its
    // title's source (a picture file set on a title button lets the link
    // go, the title stays).
    static IPinoDocModel* SourceOf(const CDvdMenuItem& item);
    // The editor's timeline the source stands for; null for a file.
    static CHostContent* TimelineOf(const CDvdMenuItem& item);
    BOOL IsTimelineSource(const CDvdMenuItem& item, const CDvdMenuDocument& document) const;
    void Step(int direction);
    void Announce();
    void DrawPreview(const DRAWITEMSTRUCT& item);
    void DropPreview();
    void CreateToolTips();
    // TRUE when the control's visibility changed.
    BOOL ShowControl(int id, BOOL show);
    void EnableControl(int id, BOOL enable);
    BOOL IsUseFileChecked() const { return m_useFile.GetCheck() == BST_CHECKED; }

    IDvdMenuItemDialogOwner* m_pOwner { nullptr };
    CWnd* m_pSender { nullptr };
    CMoveDlgItem m_mover;
    CToolTipCtrlEx m_toolTip;
    std::vector<HICON> m_icons;
    int m_nCurrentItem { -1 };
    LONG m_nLastPosition { 0 };
    // Owned: made from the item's picture, deleted when replaced.
    HBITMAP m_hPreview { nullptr };
    BOOL m_bVisible { FALSE };
    BOOL m_bPicking { FALSE };
    // Set while the page writes the zoom box itself: that is no typing.
    BOOL m_bLoadingZoom { FALSE };

    CVekGuiButton m_previous;
    CVekGuiButton m_next;
    CVekGuiButton m_change;
    CVekGuiButton m_set;
    CVekGuiButton m_cancelPick;
    CVekGuiButton m_useFile;
    CVekGuiButton m_browse;
    CVekGuiSlider m_frameSlider;
    CVekGuiEdit m_file;
    CStaticFrame m_previewFrame;
    CStaticFrame m_preview;
    CVekGuiSlider m_zoomSlider;
    CVekGuiEditCtrlEx m_zoom;
    CVekGuiStaticCtrl m_help;
};
