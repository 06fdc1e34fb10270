/*
 * Lets the user switch the menu on or off, leave parts of it out, and choose the button grid and
 * screen shape. All of that state lives in the main dialog's document and model; the controls only
 * mirror it. A handler compares its control with the stored value, stops if they agree, and
 * otherwise stores, announces the change where others must follow, and posts an undo snapshot.
 * Broadcasts come back through OnNotifyChange, which refills the lists or refreshes checks and
 * enabled states. Lumen mode hides all but the main switch and takes the screen shape from the
 * titles' video.
 */
#include "discwright/app/CDlgDVDMenuStyle.h"

#include "discwright/app/CDlgDVDMenu.h"
#include "discwright/engine/CPinoDocModel.h"
#include "discwright/menu/CDvdMenuDocument.h"
#include "discwright/menu/CDvdMenuModel.h"
#include "discwright/menu/CDvdMenuStyle.h"
#include "discwright/menu/CDvdMenuTitleInfo.h"
#include "discwright/menu/CUndoHistory.h"
#include "platform/ui/Windows.h"

#include <algorithm>
#include <utility>

namespace {

// The layout controls, each with whether it also waits for "Auto" to be off.
struct LayoutControl {
    int id;
    bool followsAuto;
};
// The entry with id 0 ends the table, as EnableLayoutControls walks it until it meets that id; new
// rows go before it.
constexpr LayoutControl kLayoutControls[] = {
    { IDC_MENUSTYLE_LAYOUT_GROUP, false },
    { IDC_MENUSTYLE_AUTO, false },
    { IDC_MENUSTYLE_ROW_LABEL, true },
    { IDC_MENUSTYLE_COLUMN_LABEL, true },
    { IDC_MENUSTYLE_ROWS, true },
    { IDC_MENUSTYLE_COLUMNS, true },
    { 0, false },
};

// What only a menu has: its switches and its screen size.
constexpr int kMenuControls[] = { IDC_MENUSTYLE_NO_SUB_BUTTONS, IDC_MENUSTYLE_NO_TITLE_MENU,
    IDC_MENUSTYLE_NO_CHAPTER_MENU, IDC_MENUSTYLE_SIZE_GROUP, IDC_MENUSTYLE_4X3, IDC_MENUSTYLE_16X9 };

// Everything but "Use DVD Menu": Lumen mode chooses the rest itself.
constexpr int kLumenHidden[] = { IDC_MENUSTYLE_FRAME, IDC_MENUSTYLE_AUTO, IDC_MENUSTYLE_LAYOUT_GROUP,
    IDC_MENUSTYLE_ROWS, IDC_MENUSTYLE_COLUMNS, IDC_MENUSTYLE_ROW_LABEL, IDC_MENUSTYLE_TIMES,
    IDC_MENUSTYLE_COLUMN_LABEL, IDC_MENUSTYLE_SIZE_GROUP, IDC_MENUSTYLE_4X3, IDC_MENUSTYLE_16X9,
    IDC_MENUSTYLE_NO_SUB_BUTTONS, IDC_MENUSTYLE_NO_TITLE_MENU, IDC_MENUSTYLE_NO_CHAPTER_MENU };

// Rounds up, for a not negative and b positive: CeilDiv(7, 3) is 9 / 3 = 3.
int CeilDiv(int a, int b) { return (a + b - 1) / b; }

int Checked(BOOL on) { return on ? BST_CHECKED : BST_UNCHECKED; }
BOOL IsChecked(const CButton& box) { return box.GetCheck() == BST_CHECKED ? TRUE : FALSE; }
// Any nonzero BOOL counts as true, so 1 and 2 are the same here although == would tell them apart.
BOOL Same(BOOL a, BOOL b) { return (a != 0) == (b != 0); }

// A page must hold a button for every title of the title menu and for every
// chapter of the longest chapter menu.
int ButtonsNeeded(const CDvdMenuModel& model)
{
    // Three titles with 5, 12 and 8 chapters need 12 buttons. The minimum of 1 matters when there
    // are no titles: with 0 buttons AutomaticButtonGrid would get a grid side of 0 and then divide
    // by it.
    int buttons = std::max(1, model.GetTitleCount());
    for (int i = 0; i < model.GetTitleCount(); ++i)
        if (const CDvdMenuTitleInfo* title = model.GetTitle(i))
            buttons = std::max(buttons, title->GetChapterCount());
    return buttons;
}

// The title's video is MPEG with a 16:9 picture (the information of its
// first movie, as the title's output is made from it).
bool IsWideSource(const IPinoDocModel* source)
{
    MpegVideoInfo video;
    // A title without a source, or one whose video information cannot be read, counts as not wide.
    if (source == nullptr || !source->GetVideoInfo(video))
        return false;
    return video.mpegVersion > 0 && video.aspectX == 16 && video.aspectY == 9;
}

RECT ChildRect(HWND dialog, int id)
{
    RECT rect {};
    GetWindowRect(GetDlgItem(dialog, id), &rect);
    // Both corners are converted from screen to dialog coordinates, the ones MoveWindow expects
    // for a child.
    POINT corners[2] = { { rect.left, rect.top }, { rect.right, rect.bottom } };
    ScreenToClient(dialog, &corners[0]);
    ScreenToClient(dialog, &corners[1]);
    return RECT { corners[0].x, corners[0].y, corners[1].x, corners[1].y };
}

} // namespace

MenuButtonGrid AutomaticButtonGrid(int maxRows, int maxColumns, int buttons)
{
    // When a full page holds no more than is needed, the largest grid is used and the rest has to
    // go on further pages.
    if (maxRows * maxColumns <= buttons)
        return MenuButtonGrid { maxRows, maxColumns };
    MenuButtonGrid grid;
    // The longer side of the limits is filled first, then the other side is fitted to the result.
    // Limits of 4 rows by 6 columns with 10 buttons give CeilDiv(10, 6) = 2 rows and CeilDiv(10,
    // 2) = 5 columns; 6 by 4 gives 5 rows and 2 columns. Neither side can exceed its limit,
    // because the limits together hold more than the buttons asked for.
    if (maxRows > maxColumns) {
        grid.columns = CeilDiv(buttons, maxRows);
        grid.rows = CeilDiv(buttons, grid.columns);
    } else {
        grid.rows = CeilDiv(buttons, maxColumns);
        grid.columns = CeilDiv(buttons, grid.rows);
    }
    return grid;
}

BEGIN_MESSAGE_MAP(CDlgDVDMenuStyle, CVekGuiDialog)
    ON_CONTROL(CBN_SELCHANGE, IDC_MENUSTYLE_ROWS, &CDlgDVDMenuStyle::OnLayoutChosen)
    ON_CONTROL(CBN_SELCHANGE, IDC_MENUSTYLE_COLUMNS, &CDlgDVDMenuStyle::OnLayoutChosen)
    ON_BN_CLICKED(IDC_MENUSTYLE_USE_MENU, &CDlgDVDMenuStyle::OnUseMenu)
    ON_BN_CLICKED(IDC_MENUSTYLE_NO_SUB_BUTTONS, &CDlgDVDMenuStyle::OnNoSubButtons)
    ON_BN_CLICKED(IDC_MENUSTYLE_NO_TITLE_MENU, &CDlgDVDMenuStyle::OnNoTitleMenu)
    ON_BN_CLICKED(IDC_MENUSTYLE_NO_CHAPTER_MENU, &CDlgDVDMenuStyle::OnNoChapterMenu)
    ON_BN_CLICKED(IDC_MENUSTYLE_4X3, &CDlgDVDMenuStyle::OnScreenSize)
    ON_BN_CLICKED(IDC_MENUSTYLE_16X9, &CDlgDVDMenuStyle::OnScreenSize)
    ON_BN_CLICKED(IDC_MENUSTYLE_AUTO, &CDlgDVDMenuStyle::OnAuto)
    ON_WM_SHOWWINDOW()
    ON_WM_TIMER()
END_MESSAGE_MAP()

CDlgDVDMenuStyle::CDlgDVDMenuStyle(CDlgDVDMenu* mainDialog)
    : CVekGuiDialog(IDD_DVD_MENU_STYLE, mainDialog)
    , m_pMainDialog(mainDialog)
{
}

CDlgDVDMenuStyle::~CDlgDVDMenuStyle()
{
    if (m_hWnd != nullptr)
        DestroyWindow();
}

BOOL CDlgDVDMenuStyle::Create() { return CDialog::Create(IDD_DVD_MENU_STYLE, m_pMainDialog); }

void CDlgDVDMenuStyle::DoDataExchange(CDataExchange* dx)
{
    DDX_Control(dx, IDC_MENUSTYLE_USE_MENU, m_useMenu);
    DDX_Control(dx, IDC_MENUSTYLE_AUTO, m_auto);
    DDX_Control(dx, IDC_MENUSTYLE_NO_SUB_BUTTONS, m_noSubButtons);
    DDX_Control(dx, IDC_MENUSTYLE_NO_TITLE_MENU, m_noTitleMenu);
    DDX_Control(dx, IDC_MENUSTYLE_NO_CHAPTER_MENU, m_noChapterMenu);
    // Index 0 is 4:3 and index 1 is 16:9; the handlers and UpdateControls rely on this order.
    DDX_Control(dx, IDC_MENUSTYLE_4X3, m_screenSize[0]);
    DDX_Control(dx, IDC_MENUSTYLE_16X9, m_screenSize[1]);
    DDX_Control(dx, IDC_MENUSTYLE_ROWS, m_rows);
    DDX_Control(dx, IDC_MENUSTYLE_COLUMNS, m_columns);
    DDX_Control(dx, IDC_MENUSTYLE_LAYOUT_GROUP, m_layoutGroup);
    DDX_Control(dx, IDC_MENUSTYLE_SIZE_GROUP, m_sizeGroup);
    DDX_Control(dx, IDC_MENUSTYLE_FRAME, m_frame);
    DDX_Control(dx, IDC_MENUSTYLE_ROW_LABEL, m_rowLabel);
    DDX_Control(dx, IDC_MENUSTYLE_COLUMN_LABEL, m_columnLabel);
    DDX_Control(dx, IDC_MENUSTYLE_TIMES, m_times);
}

BOOL CDlgDVDMenuStyle::OnInitDialog()
{
    CVekGuiDialog::OnInitDialog();
    UpdateControls();
    if (IsLumenMode()) {
        // Only "Use DVD Menu" shows: the frame ends where the screen size
        // group ended, not below the switches that are gone.
        RECT frame = ChildRect(m_hWnd, IDC_MENUSTYLE_FRAME);
        // The frame is shortened by the distance between the two bottoms, which keeps its lower
        // margin. With the frame ending at 300, the switch at 290 and the group at 230, it ends at
        // 240. The controls are hidden by now, but hidden windows keep their rectangles.
        frame.bottom -= ChildRect(m_hWnd, IDC_MENUSTYLE_NO_TITLE_MENU).bottom
            - ChildRect(m_hWnd, IDC_MENUSTYLE_SIZE_GROUP).bottom;
        m_frame.MoveWindow(frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top);
    }
    return TRUE;
}

BOOL CDlgDVDMenuStyle::PreTranslateMessage(MSG* msg)
{
    // The tooltip control has to see the messages before they are dispatched. Until the timer has
    // created it there is nothing to relay to.
    if (msg != nullptr && m_toolTip.GetSafeHwnd() != nullptr)
        m_toolTip.RelayEvent(msg);
    return CVekGuiDialog::PreTranslateMessage(msg);
}

// These return references into the main dialog without a test, so the page needs a main dialog
// that outlives it.
CDvdMenuDocument& CDlgDVDMenuStyle::Document() const { return m_pMainDialog->m_Doc; }
CDvdMenuModel& CDlgDVDMenuStyle::Model() const { return m_pMainDialog->m_Doc.GetModel(); }
BOOL CDlgDVDMenuStyle::IsLumenMode() const { return m_pMainDialog->m_Doc.IsLumenMode(); }

// The broadcast.

void CDlgDVDMenuStyle::OnNotifyChange(int code, LPARAM)
{
    switch (code) {
    case DVDMENU_CHANGE_TITLE_ADDED:
    case DVDMENU_CHANGE_TITLE_REMOVED:
        // The buttons a page needs follow the titles, "Auto" or not.
        FillLayoutCombos(TRUE);
        UpdateEnables();
        break;
    // A new style brings its own limits, so the grid is worked out afresh even if "Auto" is off.
    case DVDMENU_CHANGE_STYLE_APPLIED:
        FillLayoutCombos(TRUE);
        if (IsLumenMode())
            PickScreenSizeFromSources();
        break;
    case DVDMENU_CHANGE_MODEL_CLEARED:
    case DVDMENU_CHANGE_PROJECT_OPENED:
    case DVDMENU_CHANGE_CHAPTER_LABELS:
        // With "Auto" off and outside Lumen mode the lists are refilled around the stored rows and
        // columns, and the model's layout is left as it is.
        FillLayoutCombos(IsLumenMode() || Document().IsAutoLayout());
        // New chapter labels alone do not touch the screen size, except in Lumen mode. The other
        // two changes always derive it again.
        if (code != DVDMENU_CHANGE_CHAPTER_LABELS || IsLumenMode()) {
            PickScreenSizeFromSources();
            Announce(DVDMENU_CHANGE_CANVAS_SIZE, 0, TRUE);
        }
        UpdateControls();
        break;
    case DVDMENU_CHANGE_MENU_SWITCHED:
    case DVDMENU_CHANGE_MENU_PAGES:
        UpdateEnables();
        break;
    case DVDMENU_CHANGE_MODEL_REPLACED:
        if (IsLumenMode()) {
            PickScreenSizeFromSources();
            Announce(DVDMENU_CHANGE_CANVAS_SIZE, 0, TRUE);
        }
        UpdateControls();
        break;
    // Only reads the model, so showing a restored state does not alter it.
    case DVDMENU_CHANGE_MODEL_RESTORED:
        UpdateControls();
        break;
    default:
        break;
    }
}

// The controls.

void CDlgDVDMenuStyle::UpdateControls()
{
    const CDvdMenuDocument& document = Document();
    const CDvdMenuModel& model = Model();
    // Setting a check does not send a click, so the handlers stay quiet while the page is brought
    // in line with the model.
    m_screenSize[0].SetCheck(Checked(!document.Is16x9()));
    m_screenSize[1].SetCheck(Checked(document.Is16x9()));
    m_useMenu.SetCheck(Checked(model.m_bEnableMenu));
    m_auto.SetCheck(Checked(document.IsAutoLayout()));
    // The three switches say what is left out.
    m_noSubButtons.SetCheck(Checked(!model.m_bEnableSubButton));
    m_noTitleMenu.SetCheck(Checked(!model.m_bEnableTitleMenu));
    m_noChapterMenu.SetCheck(Checked(!model.m_bEnableChapterMenu));
    const CDvdMenuStyle* style = model.GetStyle();
    const bool grid = style != nullptr && !style->IsFixed();
    // The lists start at 1, so 3 rows are entry 2. Without a style, or with a fixed one, the first
    // entry is asked for.
    m_rows.SetCurSel(grid ? style->m_nRows - 1 : 0);
    m_columns.SetCurSel(grid ? style->m_nCols - 1 : 0);
    UpdateEnables();
}

void CDlgDVDMenuStyle::EnableLayoutControls(BOOL layout)
{
    // Two tests apply: everything needs the menu switched on and a style that is not fixed, and
    // the rows marked in the table also need "Auto" off. With "Auto" on, its own box stays enabled
    // so that it can be switched off again.
    const BOOL on = layout && Model().m_bEnableMenu;
    const BOOL automatic = Document().IsAutoLayout();
    for (const LayoutControl* control = kLayoutControls; control->id != 0; ++control)
        if (CWnd* window = GetDlgItem(control->id))
            window->EnableWindow(on && !(control->followsAuto && automatic));
}

void CDlgDVDMenuStyle::UpdateEnables()
{
    const CDvdMenuModel& model = Model();
    const CDvdMenuStyle* style = model.GetStyle();
    EnableLayoutControls(style == nullptr || !style->IsFixed());
    for (const int id : kMenuControls)
        if (CWnd* window = GetDlgItem(id))
            window->EnableWindow(model.m_bEnableMenu);
    // Leaves before the last line, which would otherwise show the title menu switch again when
    // there is just one title.
    if (IsLumenMode()) {
        for (const int id : kLumenHidden)
            if (CWnd* window = GetDlgItem(id))
                window->ShowWindow(SW_HIDE);
        return;
    }
    // The title menu can be left out only where one title would need none.
    m_noTitleMenu.ShowWindow(model.GetTitleCount() == 1 ? SW_SHOW : SW_HIDE);
}

void CDlgDVDMenuStyle::FillLayoutCombos(BOOL automatic)
{
    // The lists are emptied before the style is looked at, so a fixed or missing style leaves them
    // empty instead of showing the last style's numbers.
    m_rows.ResetContent();
    m_columns.ResetContent();
    CDvdMenuModel& model = Model();
    const CDvdMenuStyle* style = model.GetStyle();
    const BOOL fixed = style != nullptr && style->IsFixed();
    EnableLayoutControls(!fixed);
    if (fixed || style == nullptr)
        return;
    const int maxRows = style->m_nMaxRows;
    const int maxColumns = style->m_nMaxCols;
    MenuButtonGrid layout { style->m_nRows, style->m_nCols };
    CString text;
    for (int row = 1; row <= maxRows; ++row) {
        text.Format(u"%d", row);
        m_rows.AddString(text);
    }
    for (int column = 1; column <= maxColumns; ++column) {
        text.Format(u"%d", column);
        m_columns.AddString(text);
    }
    // In automatic mode this does more than fill the lists: it also stores the computed grid in
    // the model. Limits of 0 are kept out, as they would produce a grid of 0 by 0. No snapshot is
    // posted from here; that is left to the caller.
    if (automatic && maxRows != 0 && maxColumns != 0) {
        layout = AutomaticButtonGrid(maxRows, maxColumns, ButtonsNeeded(model));
        // A layout the style refuses leaves the lists showing the one chosen.
        model.SetButtonLayout(layout.rows, layout.columns);
    }
    m_rows.SetCurSel(layout.rows - 1);
    m_columns.SetCurSel(layout.columns - 1);
}

void CDlgDVDMenuStyle::PickScreenSizeFromSources()
{
    const CDvdMenuModel& model = Model();
    BOOL wide = FALSE;
    // One wide title is enough and the search stops there. With no titles, or no wide one, the
    // choice is 4:3.
    for (int i = 0; i < model.GetTitleCount() && !wide; ++i)
        if (const CDvdMenuTitleInfo* title = model.GetTitle(i))
            wide = IsWideSource(title->GetSourceModel()) ? TRUE : FALSE;
    m_screenSize[0].SetCheck(Checked(!wide));
    m_screenSize[1].SetCheck(Checked(wide));
    // Setting the radio buttons does not run their handler, so it is called directly. It reads the
    // buttons just set and does nothing if the document already has that shape.
    OnScreenSize();
}

// The handlers.

void CDlgDVDMenuStyle::OnLayoutChosen()
{
    CDvdMenuModel& model = Model();
    const CDvdMenuStyle* style = model.GetStyle();
    if (style == nullptr || style->IsFixed())
        return;
    // List entries count from 0 and the grid from 1, so the third entry means 3 rows.
    const int rows = m_rows.GetCurSel() + 1;
    const int columns = m_columns.GetCurSel() + 1;
    // Choosing the present grid again leaves no trace: no broadcast and no undo step.
    if (rows == style->m_nRows && columns == style->m_nCols)
        return;
    model.SetButtonLayout(rows, columns);
    Announce(DVDMENU_CHANGE_BUTTON_LAYOUT, 0, TRUE);
    PostSnapshot();
}

void CDlgDVDMenuStyle::OnUseMenu()
{
    CDvdMenuModel& model = Model();
    const BOOL on = IsChecked(m_useMenu);
    if (Same(on, model.m_bEnableMenu))
        return;
    // The field is written directly, without a setter, so the model is marked as modified by hand
    // on the next line.
    model.m_bEnableMenu = on;
    model.SetModified();
    m_useMenu.Invalidate();
    // No sender: this page applies its rules with everyone else.
    Announce(DVDMENU_CHANGE_MENU_SWITCHED, on, FALSE);
    PostSnapshot();
}

void CDlgDVDMenuStyle::OnNoSwitch(CVekGuiButton& box, BOOL current, void (CDvdMenuModel::*store)(BOOL))
{
    // The boxes say what is left out while the model says what is enabled, so the check is
    // inverted: ticking "no title menu" passes FALSE to SetTitleMenuEnabled. The enabled states of
    // this page follow through the broadcast, which is sent without a sender.
    const BOOL value = IsChecked(box) ? FALSE : TRUE;
    if (Same(value, current))
        return;
    (Model().*store)(value);
    box.Invalidate();
    Announce(DVDMENU_CHANGE_MENU_PAGES, 0, FALSE);
    PostSnapshot();
}

void CDlgDVDMenuStyle::OnNoSubButtons()
{
    OnNoSwitch(m_noSubButtons, Model().m_bEnableSubButton, &CDvdMenuModel::SetSubButtonEnabled);
}

void CDlgDVDMenuStyle::OnNoTitleMenu()
{
    OnNoSwitch(m_noTitleMenu, Model().m_bEnableTitleMenu, &CDvdMenuModel::SetTitleMenuEnabled);
}

void CDlgDVDMenuStyle::OnNoChapterMenu()
{
    OnNoSwitch(m_noChapterMenu, Model().m_bEnableChapterMenu, &CDvdMenuModel::SetChapterMenuEnabled);
}

void CDlgDVDMenuStyle::OnScreenSize()
{
    CDvdMenuDocument& document = Document();
    const BOOL wide = IsChecked(m_screenSize[1]);
    if (Same(wide, document.Is16x9()))
        return;
    // The order matters: the document gets the new shape, the pages are rebuilt with it, and only
    // then are the others told, so they find finished pages.
    document.Set16x9(wide);
    Model().RebuildAllPages();
    Announce(DVDMENU_CHANGE_ASPECT, 0, TRUE);
    PostSnapshot();
}

void CDlgDVDMenuStyle::OnAuto()
{
    CDvdMenuDocument& document = Document();
    const BOOL automatic = IsChecked(m_auto);
    if (Same(automatic, document.IsAutoLayout()))
        return;
    // Stored before UpdateEnables, which reads it to decide whether the row and column lists are
    // open. Switching "Auto" off keeps the present grid and just opens the lists; switching it on
    // computes a new grid and announces it.
    document.SetAutoLayout(automatic);
    Model().SetModified();
    UpdateEnables();
    if (automatic) {
        FillLayoutCombos(TRUE);
        Announce(DVDMENU_CHANGE_CANVAS_SIZE, 0, TRUE);
    }
    PostSnapshot();
}

void CDlgDVDMenuStyle::OnShowWindow(BOOL show, UINT status)
{
    CVekGuiDialog::OnShowWindow(show, status);
    // Each showing starts the delay again, but CreateToolTips returns at once when the tips
    // already exist.
    if (show)
        SetTimer(kMenuStyleToolTipTimer, kMenuStyleToolTipDelay);
    if (Document().IsAutoLayout()) {
        FillLayoutCombos(TRUE);
        Announce(DVDMENU_CHANGE_CANVAS_SIZE, 0, TRUE);
    }
}

void CDlgDVDMenuStyle::OnTimer(UINT_PTR id)
{
    if (id == kMenuStyleToolTipTimer) {
        // A window timer keeps firing until it is killed, and one run is enough.
        KillTimer(id);
        CreateToolTips();
    }
    CVekGuiDialog::OnTimer(id);
}

void CDlgDVDMenuStyle::CreateToolTips()
{
    // A failed creation is not fatal: the page works without tips, and the next time it is shown
    // the timer leads here again.
    if (m_toolTip.GetSafeHwnd() != nullptr || !m_toolTip.Create(this))
        return;
    m_toolTip.SetTimes();
    m_toolTip.Activate(TRUE);
    const std::pair<CWnd*, UINT> tools[] = {
        { &m_auto, IDS_MENUSTYLE_TIP_AUTO },
        { &m_rows, IDS_MENUSTYLE_TIP_ROWS },
        { &m_columns, IDS_MENUSTYLE_TIP_COLUMNS },
        { &m_useMenu, IDS_MENUSTYLE_TIP_USE_MENU },
        { &m_noSubButtons, IDS_MENUSTYLE_TIP_NO_SUB_BUTTONS },
        { &m_noTitleMenu, IDS_MENUSTYLE_TIP_NO_TITLE_MENU },
        { &m_noChapterMenu, IDS_MENUSTYLE_TIP_NO_CHAPTER_MENU },
        { &m_screenSize[0], IDS_MENUSTYLE_TIP_4X3 },
        { &m_screenSize[1], IDS_MENUSTYLE_TIP_16X9 },
    };
    // The tips are tied to the control members, which DoDataExchange must have attached by now;
    // the timer starts only when the page is shown, after that has happened.
    for (const auto& [tool, text] : tools)
        m_toolTip.AddToolWithShortcut(tool, text);
}

void CDlgDVDMenuStyle::Announce(int code, int param, BOOL fromThisPage)
{
    // The sender tells the main dialog which page a change came from. Null names none, as the
    // handlers that want this page to react as well do.
    m_pMainDialog->NotifyChange(code, param, fromThisPage ? static_cast<CWnd*>(this) : nullptr);
}

// Posted, not sent, so the snapshot is handled after the running handler has returned, with the
// model change and its broadcast complete.
void CDlgDVDMenuStyle::PostSnapshot() { m_pMainDialog->PostMessage(WM_DVDMENU_SNAPSHOT, UNDO_MENU_CHANGED); }
