/*
 * Edits one text effect of the current item on a dialog whose rows are described by a table.
 * KindOf picks the entry for the page's type, and RowValue and StoreRow reach the item's
 * CTextEffectParam through the field functions in it. LoadFromItem fills the controls from the
 * item, LayoutRows shows, labels and enables them, and the control handlers write edits straight
 * back. Bars and boxes announce their edits after a delay, the Enable and inside/outside buttons
 * at once, and the direction picker asks the owner to resize the canvas.
 */
#include "discwright/app/item/CDlgDVDMenuItemEffectPage.h"

#include "discwright/app/CDlgDVDMenuItemColor.h"
#include "discwright/app/item/CDlgDVDMenuItem.h"
#include "discwright/app/item/IDvdMenuItemDialogOwner.h"
#include "discwright/app/item/ItemDialogPages.h"
#include "discwright/menu/CDvdMenuItem.h"
#include "discwright/menu/CTextEffectParam.h"
#include "platform/ui/Focus.h"
#include "platform/ui/ScrollBar.h"
#include "platform/ui/Windows.h"

#include <algorithm>
#include <charconv>
#include <string>

namespace {

using EffectField = LONG* (*)(CTextEffectParam&);

// One row of a type: its label, whether the label and the value controls
// (bar and box) show, the range, and the field it edits (stored 0..255 and
// shown in percent when `percent`).
struct CEffectRow {
    // 0 keeps whatever text the label already has.
    UINT label { 0 };
    bool labelShown { false };
    bool valueShown { false };
    // The range is in shown units: an opacity row runs 0..100 although its field holds 0..255.
    int minimum { 0 };
    int maximum { 0 };
    // Null for a row without a value: RowValue then gives 0 and StoreRow does nothing.
    EffectField field { nullptr };
    bool percent { false };
};

// What one type's page consists of. `enable` yields the flag behind the Enable button, and `rows`
// runs parallel to the page's label, bar and box arrays. Members left out of an initializer keep
// their defaults, so the edge has neither a direction nor an inside/outside choice.
struct CEffectKind {
    EffectField enable { nullptr };
    std::array<CEffectRow, kEffectRowCount> rows;
    int colorKind { 0 }; // the hosted colour page's kind; 0 for none
    bool direction { false };
    bool insideOutside { false };
};

// The three types as the page shows them. Row 5 of the edge and the shadow
// is the direction's "Angle" label alone (shown on the shadow page only,
// where the picker stands in place of its bar).
const CEffectKind kEdge {
    [](CTextEffectParam& e) { return &e.m_bEdge; },
    { {
        { IDS_EFFECT_HARD, true, true, 0, 50, [](CTextEffectParam& e) { return &e.m_nEdgeHardWidth; } },
        { IDS_EFFECT_SOFT, true, true, 0, 50, [](CTextEffectParam& e) { return &e.m_nEdgeSoftWidth; } },
        { IDS_EFFECT_ALPHA, true, true, 0, 100, [](CTextEffectParam& e) { return &e.m_edge.nOpacity; }, true },
        {},
        { IDS_EFFECT_ANGLE, false, false },
    } },
    MENU_COLOR_EDGE,
};
// Opacity is row 3 here but row 2 on the edge page, so a field has to be found through the table
// and not by a fixed row number. The last row has a label but no field, and its angle is handled
// apart from the rows.
const CEffectKind kShadow {
    [](CTextEffectParam& e) { return &e.m_bShadow; },
    { {
        { IDS_EFFECT_HARD, true, true, 0, 50, [](CTextEffectParam& e) { return &e.m_nShadowHardWidth; } },
        { IDS_EFFECT_SOFT, true, true, 0, 50, [](CTextEffectParam& e) { return &e.m_nShadowSoftWidth; } },
        { IDS_EFFECT_DISTANCE, true, true, 0, 50, [](CTextEffectParam& e) { return &e.m_nShadowDistance; } },
        { IDS_EFFECT_ALPHA, true, true, 0, 100, [](CTextEffectParam& e) { return &e.m_shadow.nOpacity; }, true },
        { IDS_EFFECT_ANGLE, true, false },
    } },
    MENU_COLOR_SHADOW,
    true,
};
// Colour kind 0 means that no colour page is created. The `false` for the direction is spelled out
// just to reach the inside/outside flag behind it.
const CEffectKind kEmboss {
    [](CTextEffectParam& e) { return &e.m_bEmboss; },
    { {
        { IDS_EFFECT_WIDTH, true, true, 1, 10, [](CTextEffectParam& e) { return &e.m_nEmbossWidth; } },
        { IDS_EFFECT_HEIGHT, true, true, 1, 10, [](CTextEffectParam& e) { return &e.m_nEmbossHeight; } },
        { IDS_EFFECT_LIGHT_X, true, true, -50, 50, [](CTextEffectParam& e) { return &e.m_nLightX; } },
        { IDS_EFFECT_LIGHT_Y, true, true, -50, 50, [](CTextEffectParam& e) { return &e.m_nLightY; } },
        { IDS_EFFECT_LIGHT_Z, true, true, -50, 50, [](CTextEffectParam& e) { return &e.m_nLightZ; } },
    } },
    0,
    false,
    true,
};

// A type that is neither shadow nor emboss gets the edge's table, so callers need no failure test.
// The reference is to a constant that lives as long as the program.
const CEffectKind& KindOf(int type)
{
    switch (type) {
    case MENU_EFFECT_SHADOW: return kShadow;
    case MENU_EFFECT_EMBOSS: return kEmboss;
    default: return kEdge;
    }
}

// The box's text as a number when it is exactly the number's decimal form:
// no sign but a leading minus, no leading zero, no blanks, within int.
bool PlainInteger(const CString& text, int& value)
{
    std::string narrow;
    text.ToUtf8(narrow);
    const char* end = narrow.data() + narrow.size();
    // For "12a" the parse stops before the end, and "007" reads as 7, whose text "7" differs from
    // the input; both are refused. `value` may have been overwritten even then, so it counts only
    // when the result is true.
    const auto [stop, error] = std::from_chars(narrow.data(), end, value);
    return error == std::errc() && stop == end && !narrow.empty() && std::to_string(value) == narrow;
}

// Both of the item's images drawn again at the next rendering.
void MarkItemForRendering(CDvdMenuItem& item)
{
    item.GetCachedImage(MENU_IMAGE_COMPOSED).SetDirty();
    item.GetCachedImage(MENU_IMAGE_BODY).SetDirty();
}

void ShowControl(CWnd& control, bool show)
{
    if (control.GetSafeHwnd() != nullptr)
        control.ShowWindow(show ? SW_SHOW : SW_HIDE);
}

const DLGITEMANCHOR kAnchors[] = {
    { IDC_EFFECT_GROUP, MOVE_RIGHT | MOVE_BOTTOM },
    { 1614, MOVE_RIGHT },
    { 1621, MOVE_RIGHT },
    { 1623, MOVE_RIGHT },
    { 1625, MOVE_RIGHT },
    { 1631, MOVE_RIGHT },
    { 1551, MOVE_LEFT | MOVE_RIGHT },
    { 1555, MOVE_LEFT | MOVE_RIGHT },
    { 1558, MOVE_LEFT | MOVE_RIGHT },
    { 1560, MOVE_LEFT | MOVE_RIGHT },
    { 1562, MOVE_LEFT | MOVE_RIGHT },
    { IDC_EFFECT_COLOR_PAGE, MOVE_LEFT | MOVE_RIGHT },
    { 0, 0 },
};

} // namespace

// Adding 127 before dividing rounds to the nearest percent for stored values from 0 up: 128 gives
// 12927 / 255 = 50.
int EffectAlphaToPercent(LONG stored) { return static_cast<int>((stored * 100 + 127) / 255); }

// Rounds to the nearest as well: 50 gives 12800 / 100 = 128. Each percent from 0 to 100 survives
// storing and reading back, but a stored value may not survive being shown: 2 shows as 1, which is
// stored as 3.
LONG EffectPercentToAlpha(int percent) { return (static_cast<LONG>(percent) * 255 + 50) / 100; }

BEGIN_MESSAGE_MAP(CDlgDVDMenuItemEffectPage, CVekGuiDialog)
    ON_WM_SIZE()
    ON_BN_CLICKED(IDC_EFFECT_ENABLE, &CDlgDVDMenuItemEffectPage::EnableClicked)
    ON_BN_CLICKED(IDC_EFFECT_INSIDE, &CDlgDVDMenuItemEffectPage::ApplyAllRows)
    ON_BN_CLICKED(IDC_EFFECT_OUTSIDE, &CDlgDVDMenuItemEffectPage::ApplyAllRows)
    ON_WM_HSCROLL()
    ON_CONTROL(EN_CHANGE, 1551, &CDlgDVDMenuItemEffectPage::RowBoxChanged)
    ON_CONTROL(EN_CHANGE, 1555, &CDlgDVDMenuItemEffectPage::RowBoxChanged)
    ON_CONTROL(EN_CHANGE, 1558, &CDlgDVDMenuItemEffectPage::RowBoxChanged)
    ON_CONTROL(EN_CHANGE, 1560, &CDlgDVDMenuItemEffectPage::RowBoxChanged)
    ON_CONTROL(EN_CHANGE, 1562, &CDlgDVDMenuItemEffectPage::RowBoxChanged)
    ON_WM_TIMER()
END_MESSAGE_MAP()

CDlgDVDMenuItemEffectPage::CDlgDVDMenuItemEffectPage(IDvdMenuItemDialogOwner* owner, CDlgDVDMenuItem* itemDialog,
    int type)
    : CVekGuiDialog(IDD_DVD_MENU_ITEM_EFFECT_PAGE, nullptr)
    , m_pOwner(owner)
    , m_pItemDialog(itemDialog)
    , m_colorOwner(owner, itemDialog)
    , m_nType(type)
{
}

CDlgDVDMenuItemEffectPage::~CDlgDVDMenuItemEffectPage()
{
    // The colour page is a child of this window and was given the address of m_colorOwner, so it
    // goes while both still exist.
    m_pColorPage.reset();
    if (m_hWnd != nullptr)
        DestroyWindow();
}

BOOL CDlgDVDMenuItemEffectPage::Create(CWnd* parent)
{
    m_pParentWnd = parent;
    return CDialog::Create(IDD_DVD_MENU_ITEM_EFFECT_PAGE, parent);
}

void CDlgDVDMenuItemEffectPage::DoDataExchange(CDataExchange* dx)
{
    DDX_Control(dx, IDC_EFFECT_GROUP, m_group);
    DDX_Control(dx, IDC_EFFECT_ENABLE, m_enable);
    // One index serves the three control arrays and the rows of the type's table, so their orders
    // must agree.
    for (int row = 0; row < kEffectRowCount; ++row) {
        DDX_Control(dx, kEffectRowLabels[row], m_labels[row]);
        DDX_Control(dx, kEffectRowBars[row], m_bars[row]);
        DDX_Control(dx, kEffectRowBoxes[row], m_boxes[row]);
    }
    DDX_Control(dx, IDC_EFFECT_INSIDE, m_inside);
    DDX_Control(dx, IDC_EFFECT_OUTSIDE, m_outside);
    DDX_Control(dx, IDC_EFFECT_DIRECTION, m_direction);
    DDX_Control(dx, IDC_EFFECT_COLOR_PAGE, m_colorPlaceholder);
}

BOOL CDlgDVDMenuItemEffectPage::PreTranslateMessage(MSG* msg)
{
    if (m_pItemDialog != nullptr)
        return m_pItemDialog->TranslatePageMessage(*this, msg);
    return TranslateItemPageMessage(*this, m_pOwner, msg, {});
}

BOOL CDlgDVDMenuItemEffectPage::OnInitDialog()
{
    CVekGuiDialog::OnInitDialog();
    // The emboss page has no colour page, and one that fails to be created is dropped below, so
    // every later use tests m_pColorPage for null.
    if (const int kind = KindOf(m_nType).colorKind; kind != 0) {
        m_pColorPage = std::make_unique<CDlgDVDMenuItemColor>(&m_colorOwner, m_pItemDialog, kind);
        if (m_pColorPage->CreateAt(this, IDC_EFFECT_COLOR_PAGE)) {
            // Made by hand, it would stand first among the page's controls:
            // it goes last, after the rows in the tab order and drawn after
            // the group box that frames it (a group box here is drawn filled).
            ::SetWindowPos(m_pColorPage->m_hWnd, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        } else {
            m_pColorPage.reset();
        }
    }
    // Hidden but kept: it marks the place of the colour page, and OnSize positions that page by
    // its id.
    m_colorPlaceholder.ShowWindow(SW_HIDE);
    for (CVekGuiEditCtrlEx& box : m_boxes) {
        box.SetMode(1);
        box.SetMove(TRUE, 1, 1);
    }
    // Besides showing the type's rows, this sets the bars' ranges. LoadFromItem sets positions
    // before it calls LayoutRows, and a scroll bar limits a position to the range it has at that
    // moment, so the ranges must be in place by then.
    LayoutRows();
    m_mover.Record(this, kAnchors);
    return TRUE;
}

CDvdMenuItem* CDlgDVDMenuItemEffectPage::CurrentItem() const
{
    CDvdMenuItem* item = OwnerItem(m_pOwner, m_nCurrentItem);
    // An item without effect parameters counts as no item, which lets the callers use
    // GetEffectParam without testing it again.
    return item != nullptr && item->GetEffectParam() != nullptr ? item : nullptr;
}

int CDlgDVDMenuItemEffectPage::RowValue(CTextEffectParam& effect, int row) const
{
    const CEffectRow& r = KindOf(m_nType).rows[static_cast<size_t>(row)];
    if (r.field == nullptr)
        return 0;
    const LONG stored = *r.field(effect);
    return r.percent ? EffectAlphaToPercent(stored) : static_cast<int>(stored);
}

// The inverse of RowValue: a shown 50 is stored as 128 in a percent row and as 50 in any other.
// The range is not checked here; the callers pass values already limited by the bar.
void CDlgDVDMenuItemEffectPage::StoreRow(CTextEffectParam& effect, int row, int shown) const
{
    const CEffectRow& r = KindOf(m_nType).rows[static_cast<size_t>(row)];
    if (r.field != nullptr)
        *r.field(effect) = r.percent ? EffectPercentToAlpha(shown) : shown;
}

void CDlgDVDMenuItemEffectPage::OnNotifyChange(int code, LPARAM param)
{
    if (code == ITEM_CHANGE_SELECTION && param >= 0 && param != m_nCurrentItem) {
        m_nCurrentItem = static_cast<int>(param);
        LoadFromItem();
    }
    // The colour page gets every code, including those this page ignores, and gets a selection
    // after this page has loaded the item.
    if (m_pColorPage != nullptr)
        m_pColorPage->OnNotifyChange(code, param);
}

void CDlgDVDMenuItemEffectPage::LoadFromItem()
{
    CDvdMenuItem* item = CurrentItem();
    if (item == nullptr || m_hWnd == nullptr)
        return;
    const CEffectKind& kind = KindOf(m_nType);
    CTextEffectParam& effect = *item->GetEffectParam();
    m_enable.SetCheck(*kind.enable(effect) != 0 ? BST_CHECKED : BST_UNCHECKED);
    for (int row = 0; row < kEffectRowCount; ++row) {
        const int value = RowValue(effect, row);
        m_bars[row].SetScrollPos(value);
        CString text;
        text.Format(u"%d", value);
        m_boxes[row].SetWindowText(text);
    }
    // The picker's angle has the opposite sign to the stored direction: a stored 30 is set as -30,
    // and OnNotify negates it back to 30.
    if (kind.direction)
        m_direction.SetAngle(-static_cast<double>(effect.m_fShadowDirection));
    if (kind.insideOutside) {
        m_inside.SetCheck(effect.m_nEmbossInOut != 0 ? BST_CHECKED : BST_UNCHECKED);
        m_outside.SetCheck(effect.m_nEmbossInOut != 0 ? BST_UNCHECKED : BST_CHECKED);
    }
    LayoutRows();
}

void CDlgDVDMenuItemEffectPage::LayoutRows()
{
    if (m_hWnd == nullptr)
        return;
    const CEffectKind& kind = KindOf(m_nType);
    CDvdMenuItem* item = CurrentItem();
    // The state comes from the item's flag, not from the Enable button, so the flag has to be
    // written before this runs. The Enable button itself is not disabled below, or an effect that
    // is off could not be turned on.
    const bool enabled = item != nullptr && *kind.enable(*item->GetEffectParam()) != 0;
    ShowControl(m_group, true);
    ShowControl(m_enable, true);
    for (int row = 0; row < kEffectRowCount; ++row) {
        const CEffectRow& r = kind.rows[static_cast<size_t>(row)];
        ShowControl(m_labels[row], r.labelShown);
        m_labels[row].EnableWindow(enabled);
        if (r.label != 0)
            m_labels[row].SetWindowText(ItemDialogString(r.label));
        ShowControl(m_bars[row], r.valueShown);
        ShowControl(m_boxes[row], r.valueShown);
        m_bars[row].EnableWindow(enabled);
        m_boxes[row].EnableWindow(enabled);
        if (r.field != nullptr) {
            m_bars[row].SetScrollRange(r.minimum, r.maximum);
            m_boxes[row].SetSelection(r.minimum, r.maximum);
        }
        ::RedrawWindow(m_bars[row].m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    }
    ShowControl(m_direction, kind.direction);
    m_direction.EnableWindow(enabled);
    ShowControl(m_inside, kind.insideOutside);
    ShowControl(m_outside, kind.insideOutside);
    m_inside.EnableWindow(enabled);
    m_outside.EnableWindow(enabled);
    if (m_pColorPage != nullptr)
        m_pColorPage->EnableWindow(enabled);
}

void CDlgDVDMenuItemEffectPage::EnableClicked()
{
    CDvdMenuItem* item = CurrentItem();
    if (item == nullptr)
        return;
    *KindOf(m_nType).enable(*item->GetEffectParam()) = m_enable.GetCheck() == BST_CHECKED ? 1 : 0;
    // The flag is already in the item, so LayoutRows sees the new state; ApplyAllRows then stores
    // the rows and announces the whole change once.
    LayoutRows();
    ApplyAllRows();
}

void CDlgDVDMenuItemEffectPage::ApplyAllRows()
{
    CDvdMenuItem* item = CurrentItem();
    if (item == nullptr)
        return;
    const CEffectKind& kind = KindOf(m_nType);
    CTextEffectParam& effect = *item->GetEffectParam();
    // Values come from the bars and not from the boxes, so half-typed text does no harm. Rows
    // without a visible bar are passed over.
    for (int row = 0; row < kEffectRowCount; ++row)
        if (kind.rows[static_cast<size_t>(row)].valueShown)
            StoreRow(effect, row, m_bars[row].GetScrollPos());
    if (kind.insideOutside)
        effect.m_nEmbossInOut = m_inside.GetCheck() == BST_CHECKED ? 1 : 0;
    // Marked before the announcement, so that a listener that renders at once finds the images
    // dirty.
    MarkItemForRendering(*item);
    m_pOwner->NotifyChange(ITEM_CHANGE_ITEM, m_nCurrentItem, m_pItemDialog);
}

void CDlgDVDMenuItemEffectPage::RowChanged(CDvdMenuItem& item)
{
    MarkItemForRendering(item);
    // Setting a running timer again restarts it, so dragging a bar announces the item once, after
    // the changes have paused for the delay. The item's data and dirty marks are already up to
    // date by then.
    SetTimer(kEffectChangeTimer, kEffectChangeDelay);
}

void CDlgDVDMenuItemEffectPage::OnHScroll(UINT code, UINT position, CScrollBar* bar)
{
    // Finds the row by window handle. A null bar or one that is not a row's goes to the base
    // class.
    const auto at = std::find_if(m_bars.begin(), m_bars.end(),
        [bar](const CVekGuiScrollBar& own) { return bar != nullptr && own.m_hWnd == bar->m_hWnd; });
    if (at == m_bars.end()) {
        CVekGuiDialog::OnHScroll(code, position, bar);
        return;
    }
    CDvdMenuItem* item = CurrentItem();
    if (item == nullptr)
        return;
    const int row = static_cast<int>(at - m_bars.begin());
    int minimum = 0, maximum = 0;
    at->GetScrollRange(&minimum, &maximum);
    // An eighth of the range: 6 for 0..50, 12 for -50..50 and 1 for 1..10, so a page step still
    // moves the narrowest bar.
    const int page = (maximum - minimum) / 8;
    int value = at->GetScrollPos();
    switch (code) {
    case SB_LINELEFT: value -= 1; break;
    case SB_LINERIGHT: value += 1; break;
    case SB_PAGELEFT: value -= page; break;
    case SB_PAGERIGHT: value += page; break;
    // The message carries 16 bits; the ranges here are far inside them, some below 0.
    case SB_THUMBPOSITION:
    // The cast restores the sign: -30 arrives as 65506 and becomes -30 again.
    case SB_THUMBTRACK: value = static_cast<short>(position); break;
    case SB_LEFT: value = minimum; break;
    case SB_RIGHT: value = maximum; break;
    // Other codes, such as the end of a scroll, keep the current position, which is still stored
    // again and restarts the timer.
    default: break;
    }
    // A step may pass the end: 48 plus a page of 6 is 54, which becomes 50 in a 0..50 row.
    value = std::clamp(value, minimum, maximum);
    at->SetScrollPos(value);
    CString text;
    text.Format(u"%d", value);
    m_boxes[row].SetWindowText(text);
    StoreRow(*item->GetEffectParam(), row, value);
    RowChanged(*item);
}

// One handler serves all five boxes and takes the one with the focus as the one being typed in.
// Setting a box's text from code raises EN_CHANGE too, and the focus test keeps such changes in
// the other boxes from being written back.
void CDlgDVDMenuItemEffectPage::RowBoxChanged()
{
    const HWND focus = ::GetFocus();
    const auto at = std::find_if(m_boxes.begin(), m_boxes.end(),
        [focus](const CVekGuiEditCtrlEx& box) { return focus != nullptr && box.m_hWnd == focus; });
    if (at == m_boxes.end())
        return;
    CDvdMenuItem* item = CurrentItem();
    if (item == nullptr)
        return;
    CString text;
    at->GetWindowText(text);
    int value = 0;
    // Unfinished input such as an empty box or a lone minus leaves the item and the bar as they
    // are.
    if (!PlainInteger(text, value))
        return;
    const int row = static_cast<int>(at - m_boxes.begin());
    // The bar does the limiting: 80 typed into a 0..50 row sets it to 50, and the position read
    // back is what gets stored. The box's text is not rewritten here.
    m_bars[row].SetScrollPos(value);
    StoreRow(*item->GetEffectParam(), row, m_bars[row].GetScrollPos());
    RowChanged(*item);
}

void CDlgDVDMenuItemEffectPage::OnTimer(UINT_PTR id)
{
    if (id != kEffectChangeTimer) {
        CVekGuiDialog::OnTimer(id);
        return;
    }
    // A window timer repeats until it is killed, and stopping it before the call keeps it from
    // firing again while the listeners work.
    KillTimer(kEffectChangeTimer);
    if (m_pOwner != nullptr)
        m_pOwner->NotifyChange(ITEM_CHANGE_ITEM, m_nCurrentItem, m_pItemDialog);
}

BOOL CDlgDVDMenuItemEffectPage::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    // Null means the notification did not come from the direction picker, so the base class
    // handles it. The picker's own notice is answered here even when there is no item to change.
    const GradationNotify* picked = m_direction.NoticeFrom(lParam);
    if (picked == nullptr)
        return CVekGuiDialog::OnNotify(wParam, lParam, result);
    if (CDvdMenuItem* item = CurrentItem(); item != nullptr && KindOf(m_nType).direction) {
        item->GetEffectParam()->m_fShadowDirection = static_cast<float>(-picked->angle);
        MarkItemForRendering(*item);
        m_pOwner->ResizeCanvas();
    }
    if (result != nullptr)
        *result = 0;
    return TRUE;
}

void CDlgDVDMenuItemEffectPage::OnSize(UINT type, int cx, int cy)
{
    CVekGuiDialog::OnSize(type, cx, cy);
    m_mover.Move(TRUE);
    // Placed after the move, which has shifted the hidden placeholder it is fitted to. A size
    // message can also arrive before the colour page exists.
    if (m_pColorPage != nullptr)
        m_pColorPage->PlaceAt(this, IDC_EFFECT_COLOR_PAGE);
}
