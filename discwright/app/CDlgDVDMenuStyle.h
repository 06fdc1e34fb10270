#pragma once
// The Style tab's panel (template 331): the DVD menu on or off, how many
// buttons a menu page holds (rows by columns, by hand or chosen from the
// titles), the menus' screen size (4:3 or 16:9) and the switches that
// leave out chapter buttons, the chapter menu and the title menu. The
// style itself is picked in the main dialog's gallery; this page follows
// the style the model holds.
//
// Every change goes into the model or the document at once, is announced
// with the main dialog's broadcast and recorded as an undo snapshot
// (action 6). In Lumen mode only "Use DVD Menu" shows.

#include "discwright/common/CToolTipCtrlEx.h"
#include "discwright/common/DvdMenuChanges.h"
#include "makerlibs/vekgui/VekGuiDialog.h"

class CDlgDVDMenu;
class CDvdMenuDocument;
class CDvdMenuModel;

constexpr UINT IDD_DVD_MENU_STYLE = 331;

enum DvdMenuStyleControl : int {
    IDC_MENUSTYLE_FRAME = 1203,
    IDC_MENUSTYLE_USE_MENU = 1624,
    IDC_MENUSTYLE_LAYOUT_GROUP = 1727,
    IDC_MENUSTYLE_AUTO = 1543,
    IDC_MENUSTYLE_ROW_LABEL = 1448,
    IDC_MENUSTYLE_ROWS = 1425,
    IDC_MENUSTYLE_TIMES = 1720,
    IDC_MENUSTYLE_COLUMN_LABEL = 1449,
    IDC_MENUSTYLE_COLUMNS = 1426,
    IDC_MENUSTYLE_SIZE_GROUP = 1729,
    IDC_MENUSTYLE_4X3 = 1725,
    IDC_MENUSTYLE_16X9 = 1726,
    IDC_MENUSTYLE_NO_SUB_BUTTONS = 1542,
    IDC_MENUSTYLE_NO_CHAPTER_MENU = 1570,
    IDC_MENUSTYLE_NO_TITLE_MENU = 1566,
};

// The tooltips' texts.
constexpr UINT IDS_MENUSTYLE_TIP_ROWS = 12611;
constexpr UINT IDS_MENUSTYLE_TIP_COLUMNS = 12612;
constexpr UINT IDS_MENUSTYLE_TIP_USE_MENU = 12613;
constexpr UINT IDS_MENUSTYLE_TIP_NO_SUB_BUTTONS = 12614;
constexpr UINT IDS_MENUSTYLE_TIP_NO_CHAPTER_MENU = 12615;
constexpr UINT IDS_MENUSTYLE_TIP_NO_TITLE_MENU = 12616;
constexpr UINT IDS_MENUSTYLE_TIP_AUTO = 12656;
constexpr UINT IDS_MENUSTYLE_TIP_4X3 = 12657;
constexpr UINT IDS_MENUSTYLE_TIP_16X9 = 12658;

// The tooltips are made this long after the page first shows.
constexpr UINT_PTR kMenuStyleToolTipTimer = 1;
constexpr UINT kMenuStyleToolTipDelay = 1000;

// The rows and columns a page of `buttons` buttons gets from a style of at
// most `maxRows` by `maxColumns` (both non-zero): the whole grid when the
// buttons fill it, else the fewest rows and columns along the longer side.
struct MenuButtonGrid {
    int rows { 1 };
    int columns { 1 };
};
MenuButtonGrid AutomaticButtonGrid(int maxRows, int maxColumns, int buttons);

class CDlgDVDMenuStyle : public CVekGuiDialog, public IDvdMenuChangeTarget {
public:
    explicit CDlgDVDMenuStyle(CDlgDVDMenu* mainDialog);
    ~CDlgDVDMenuStyle() override;

    // Modeless, as a child of the main dialog.
    BOOL Create();

    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* msg) override;
    void OnOK() override { }
    void OnCancel() override { }

    // The page's reaction to the broadcast; it takes no parameter.
    void OnNotifyChange(int code, LPARAM param) override;
    // Every control from the document and the model, then the rules.
    void UpdateControls();
    // Which controls are enabled and shown.
    void UpdateEnables();
    // The row and column lists from the style; with `automatic` the layout
    // is chosen from the titles and applied to the model.
    void FillLayoutCombos(BOOL automatic);
    // 16:9 when a title's movie is wide, else 4:3, as if clicked.
    void PickScreenSizeFromSources();

    BOOL HasToolTips() const { return m_toolTip.GetSafeHwnd() != nullptr; }
    CToolTipCtrlEx& ToolTips() { return m_toolTip; }

    // Handlers.
    void OnLayoutChosen();
    void OnUseMenu();
    void OnNoSubButtons();
    void OnNoTitleMenu();
    void OnNoChapterMenu();
    void OnScreenSize();
    void OnAuto();
    void OnShowWindow(BOOL show, UINT status);
    void OnTimer(UINT_PTR id);
    DECLARE_MESSAGE_MAP()

private:
    CDvdMenuDocument& Document() const;
    CDvdMenuModel& Model() const;
    BOOL IsLumenMode() const;
    // The layout controls enabled by `layout`, the lists and their labels
    // only while the layout is not automatic; nothing without the menu.
    void EnableLayoutControls(BOOL layout);
    // One of the three switches that leave a part of the menus out.
    void OnNoSwitch(CVekGuiButton& box, BOOL current, void (CDvdMenuModel::*store)(BOOL));
    // Broadcast with this page as the sender (null: none).
    void Announce(int code, int param, BOOL fromThisPage);
    void PostSnapshot();
    void CreateToolTips();

    CDlgDVDMenu* m_pMainDialog { nullptr };
    CVekGuiButton m_useMenu;
    CVekGuiButton m_auto;
    CVekGuiButton m_noSubButtons;
    CVekGuiButton m_noTitleMenu;
    CVekGuiButton m_noChapterMenu;
    CVekGuiButton m_screenSize[2];
    CVekGuiCombo m_rows;
    CVekGuiCombo m_columns;
    // Bound to no control.
    CVekGuiStaticCtrl m_unbound[3];
    CVekGuiGroupBox m_layoutGroup;
    CVekGuiGroupBox m_sizeGroup;
    CVekGuiGroupBox m_frame;
    CVekGuiStaticCtrl m_rowLabel;
    CVekGuiStaticCtrl m_columnLabel;
    CVekGuiStaticCtrl m_times;
    CToolTipCtrlEx m_toolTip;
};
