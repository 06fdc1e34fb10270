#pragma once
// The Edit tab's panel beside the canvas (template 460): which menu page the
// canvas shows, previous and next page, undo and redo, the canvas's view
// aids (TV view, screen grid, item grid), the items of the page with the
// canvas's selection, and the position and size of the one selected item.
//
// It reads the document and writes through it, and tells the other pages
// with the main dialog's broadcast; every change it hears of refreshes it
// whole.

#include "discwright/app/IDvdMenuEditViewPage.h"
#include "discwright/common/CMoveDlgItem.h"
#include "discwright/common/CToolTipCtrlEx.h"
#include "discwright/common/DvdMenuChanges.h"
#include "makerlibs/vekgui/VekGuiDialog.h"
#include "makerlibs/vekgui/VekGuiEditCtrlEx.h"
#include "platform/ui/CImageList.h"

class CDlgDVDMenu;
class CDvdMenuDocument;
class CDvdMenuItem;
struct NMHDR;

constexpr UINT IDD_DVD_MENU_EDIT_VIEW = 460;

enum DvdMenuEditViewControl : int {
    IDC_EDITVIEW_PAGES = 1724,
    IDC_EDITVIEW_PREVIOUS = 1099,
    IDC_EDITVIEW_NEXT = 1100,
    IDC_EDITVIEW_UNDO = 1171,
    IDC_EDITVIEW_REDO = 1172,
    IDC_EDITVIEW_SCREEN_GRID = 1103,
    IDC_EDITVIEW_TV_VIEW = 1515,
    IDC_EDITVIEW_ITEMS = 1714,
    IDC_EDITVIEW_SETTING = 1430,
    IDC_EDITVIEW_LEFT = 1716,
    IDC_EDITVIEW_UP = 1717,
    IDC_EDITVIEW_WIDTH = 1718,
    IDC_EDITVIEW_HEIGHT = 1719,
    IDC_EDITVIEW_LEFT_LABEL = 1720,
    IDC_EDITVIEW_UP_LABEL = 1721,
    IDC_EDITVIEW_WIDTH_LABEL = 1722,
    IDC_EDITVIEW_HEIGHT_LABEL = 1723,
    IDC_EDITVIEW_ITEM_GRID = 1519,
    IDC_EDITVIEW_KEEP_ASPECT = 1510,
};

// The page list's texts.
constexpr UINT IDS_EDITVIEW_TITLE_MENU_PAGE = 11830;
constexpr UINT IDS_EDITVIEW_TITLE_MENU = 11831;
constexpr UINT IDS_EDITVIEW_CHAPTER_MENU_PAGE = 11832;
constexpr UINT IDS_EDITVIEW_LUMEN_PAGE = 11833;
constexpr UINT IDS_EDITVIEW_CHAPTER_MENU = 11834;
// The tooltips' texts, 12660 to 12674.
constexpr UINT IDS_EDITVIEW_TIP_FIRST = 12660;
// The item labels.
constexpr UINT IDS_EDITVIEW_BACK = 12810;
constexpr UINT IDS_EDITVIEW_PAGE_LABEL = 12811;
constexpr UINT IDS_EDITVIEW_PLAY_BUTTON = 12812;
constexpr UINT IDS_EDITVIEW_CHAPTER_BUTTON = 12813;
constexpr UINT IDS_EDITVIEW_PREVIOUS_PAGE_BUTTON = 12814;
constexpr UINT IDS_EDITVIEW_NEXT_PAGE_BUTTON = 12815;
constexpr UINT IDS_EDITVIEW_TOP_PAGE_BUTTON = 12816;
constexpr UINT IDS_EDITVIEW_TITLE_MENU_BUTTON = 12817;
constexpr UINT IDS_EDITVIEW_TITLE_LABEL = 12818;
constexpr UINT IDS_EDITVIEW_CUSTOM_ITEM = 12820;

// The icons: page steps, undo and redo (and their Lumen forms), keep aspect,
// TV view, the item kinds of the list and the screen-grid steps.
constexpr UINT IDI_EDITVIEW_PREVIOUS = 149;
constexpr UINT IDI_EDITVIEW_NEXT = 150;
constexpr UINT IDI_EDITVIEW_KEEP_ASPECT = 440;
constexpr UINT IDI_EDITVIEW_TV_VIEW = 441;
constexpr UINT IDI_EDITVIEW_TEXT_ITEM_PLAIN = 461;
constexpr UINT IDI_EDITVIEW_PICTURE_ITEM = 462;
constexpr UINT IDI_EDITVIEW_BUTTON_ITEM = 463;
constexpr UINT IDI_EDITVIEW_GRID_FIRST = 464;
constexpr UINT IDI_EDITVIEW_ITEM_GRID = 466;
constexpr UINT IDI_EDITVIEW_UNDO = 477;
constexpr UINT IDI_EDITVIEW_REDO = 478;
constexpr UINT IDI_EDITVIEW_LUMEN_BUTTON_ITEM = 483;
constexpr UINT IDI_EDITVIEW_LUMEN_TEXT_ITEM = 484;
constexpr UINT IDI_EDITVIEW_LUMEN_PICTURE_ITEM = 485;
constexpr UINT IDI_EDITVIEW_TEXT_ITEM = 486;
constexpr UINT IDI_EDITVIEW_LUMEN_UNDO = 487;
constexpr UINT IDI_EDITVIEW_LUMEN_REDO = 488;
// "0" picks the plain text-item icon.
constexpr UINT IDS_EDITVIEW_TEXT_ICON_CHOICE = 148;

// Timer 0 hands the list's selection to the document this long after the
// list last changed; timer 1 makes the tooltips after the page first shows.
constexpr UINT_PTR kEditViewSelectionTimer = 0;
constexpr UINT kEditViewSelectionDelay = 100;
constexpr UINT_PTR kEditViewToolTipTimer = 1;
constexpr UINT kEditViewToolTipDelay = 1000;

// The screen grid's steps in canvas pixels, by index.
constexpr int kEditViewGridSteps[4] = { 0, 160, 80, 20 };

// The item list's label of an item by its index and role; empty when the
// pair has none.
CString EditViewItemLabel(const CDvdMenuItem& item, BOOL firstOfPage);

class CDlgDVDMenuEditView : public CVekGuiDialog, public IDvdMenuChangeTarget, public IDvdMenuEditViewPage {
public:
    explicit CDlgDVDMenuEditView(CDlgDVDMenu* mainDialog);
    ~CDlgDVDMenuEditView() override;

    // Modeless, as a child of the main dialog.
    BOOL Create();

    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* msg) override;
    void OnOK() override { }
    void OnCancel() override { }

    // The full refresh; neither the code nor the parameter is looked at.
    void OnNotifyChange(int code, LPARAM param) override;

    int GetSelectedCount() const;
    // The item of the one selected row; -1 unless exactly one is selected.
    int GetSelectedItem() const;
    int GetFocusedItem() const override;
    // The list's selection handed to the document (codes 19 and 29).
    void SyncSelection();

    int GetScreenGridIndex() const { return m_nScreenGrid; }
    int GetItemGridItem() const { return m_nItemGridItem; }
    BOOL HasToolTips() const { return m_toolTip.GetSafeHwnd() != nullptr; }
    CToolTipCtrlEx& ToolTips() { return m_toolTip; }

    // Handlers.
    void OnPageChosen();
    void OnPreviousPage();
    void OnNextPage();
    void OnUndo();
    void OnRedo();
    void OnSetting();
    void OnKeepAspect();
    void OnTvView();
    void OnScreenGrid();
    void OnItemGrid();
    void OnGeometryChange();
    void OnListDblClk(NMHDR* header, LRESULT* result);
    void OnListRClick(NMHDR* header, LRESULT* result);
    void OnListClick(NMHDR* header, LRESULT* result);
    void OnListItemChanged(NMHDR* header, LRESULT* result);
    void OnListKeyDown(NMHDR* header, LRESULT* result);
    void OnSize(UINT type, int cx, int cy);
    void OnShowWindow(BOOL show, UINT status);
    void OnTimer(UINT_PTR id);
    DECLARE_MESSAGE_MAP()

private:
    CDvdMenuDocument* Document() const;
    BOOL IsLumenMode() const;
    void Announce(int code, LPARAM param, BOOL fromThisPage);
    void RefreshPageList();
    void RefreshItemList();
    void RefreshPageButtons();
    void RefreshGeometry();
    // The screen-grid icon, and the item-grid button for the selection.
    void UpdateViewButtons();
    void RedrawCanvas();
    void LoadIcons();
    void CreateToolTips();

    CVekGuiCombo m_pages;
    CVekGuiButton m_previous;
    CVekGuiButton m_next;
    CVekGuiButton m_undo;
    CVekGuiButton m_redo;
    CVekGuiListCtrl m_items;
    CVekGuiButton m_setting;
    CVekGuiEditCtrlEx m_left;
    CVekGuiEditCtrlEx m_up;
    CVekGuiEditCtrlEx m_width;
    CVekGuiEditCtrlEx m_height;
    CVekGuiButton m_keepAspect;
    CVekGuiButton m_tvView;
    CVekGuiButton m_screenGrid;
    CVekGuiButton m_itemGrid;
    CDlgDVDMenu* m_pMainDialog { nullptr };
    CMoveDlgItem m_mover;
    CImageList m_images;
    int m_nScreenGrid { 0 };
    int m_nItemGridItem { 0 };
    HICON m_gridIcons[4] {};
    CToolTipCtrlEx m_toolTip;
    // The button icons this page loaded, freed with it.
    std::vector<HICON> m_ownedIcons;
    // Set while the refresh writes the list's states: those are the
    // document's, not the user's, and go back to it no more.
    BOOL m_bRefreshing { FALSE };
};
