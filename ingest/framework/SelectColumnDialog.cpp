/*
 * Lets the user check which columns to show and move them up or down in a one-column checkbox
 * list. The list control itself holds the pending choice: it is filled from the column object at
 * the start and written back only on OK, so cancelling changes nothing. Each row's item data
 * carries its column identity through moves.
 */
#include "ingest/framework/SelectColumnDialog.h"

#include "platform/ui/ListView.h"
#include "platform/ui/SystemMetrics.h"
#include "platform/ui/Windows.h"

BEGIN_MESSAGE_MAP(CSelectColumnDialog, CVekGuiDialog)
    ON_NOTIFY(LVN_ITEMCHANGED, IDC_COLUMN_LIST, &CSelectColumnDialog::OnItemChanged)
    ON_BN_CLICKED(IDC_COLUMN_UP, &CSelectColumnDialog::OnUp)
    ON_BN_CLICKED(IDC_COLUMN_DOWN, &CSelectColumnDialog::OnDown)
END_MESSAGE_MAP()

namespace {

// State image 2 is the checked box and 1 the unchecked one.
constexpr UINT kChecked = INDEXTOSTATEIMAGEMASK(2);
constexpr UINT kUnchecked = INDEXTOSTATEIMAGEMASK(1);

} // namespace

CSelectColumnDialog::CSelectColumnDialog(CListColumn& columns, CListCtrl& contentsList, CWnd* parent)
    : CVekGuiDialog(IDD_SELECT_COLUMN, parent)
    , m_columns(columns)
    , m_contentsList(contentsList)
{
}

void CSelectColumnDialog::DoDataExchange(CDataExchange* dx)
{
    DDX_Control(dx, IDC_COLUMN_LIST, m_list);
    DDX_Control(dx, IDC_COLUMN_UP, m_up);
    DDX_Control(dx, IDC_COLUMN_DOWN, m_down);
    DDX_Control(dx, IDOK, m_ok);
    DDX_Control(dx, IDCANCEL, m_cancel);
}

BOOL CSelectColumnDialog::OnInitDialog()
{
    CVekGuiDialog::OnInitDialog();
    m_list.SetExtendedStyle(m_list.GetExtendedStyle() | LVS_EX_CHECKBOXES);
    RECT client {};
    m_list.GetClientRect(&client);
    // Leaves room for the vertical scroll bar, so its appearance does not force a horizontal one.
    m_list.InsertColumn(0, u"", LVCFMT_LEFT, client.right - client.left - GetSystemMetrics(SM_CXVSCROLL));
    m_columns.FillSelectList(m_list, m_contentsList);
    m_up.EnableWindow(FALSE);
    m_down.EnableWindow(FALSE);
    // Set last, so that the change notifications raised while the list is filled are ignored.
    m_bInitialized = true;
    return TRUE;
}

void CSelectColumnDialog::OnOK()
{
    // Applied before the base class closes the dialog, while the list still holds its rows.
    m_columns.ApplySelectList(m_list, m_contentsList);
    CVekGuiDialog::OnOK();
}

void CSelectColumnDialog::UpdateMoveButtons()
{
    const int focused = m_list.GetNextItem(-1, LVNI_FOCUSED);
    const int count = m_list.GetItemCount();
    // Down stays enabled on a single row, where it moves nothing.
    m_up.EnableWindow(focused > 0 ? TRUE : FALSE);
    m_down.EnableWindow(focused >= 0 && (focused != count - 1 || count == 1) ? TRUE : FALSE);
}

void CSelectColumnDialog::OnItemChanged(NMHDR* header, LRESULT* result)
{
    *result = 0;
    if (!m_bInitialized)
        return;
    UpdateMoveButtons();
    const auto* change = reinterpret_cast<const NMLISTVIEW*>(header);
    // Only a change from checked to unchecked counts; a new row that gets its first state image
    // has no checked old state.
    const bool unchecked = (change->uChanged & LVIF_STATE) && (change->uNewState & LVIS_STATEIMAGEMASK) == kUnchecked
        && (change->uOldState & LVIS_STATEIMAGEMASK) == kChecked;
    // The title column cannot be taken away.
    if (unchecked && change->iItem >= 0 && m_list.GetItemData(change->iItem) == 0)
        m_list.SetCheck(change->iItem, TRUE);
}

void CSelectColumnDialog::MoveFocusedRow(int step)
{
    const int from = m_list.GetNextItem(-1, LVNI_FOCUSED);
    const int to = from + step;
    // With no focused row, from is -1 and a step of 1 gives 0, which looks valid, so from is
    // tested too.
    if (from < 0 || to < 0 || to >= m_list.GetItemCount())
        return;
    const CString text = m_list.GetItemText(from, 0);
    const DWORD_PTR data = m_list.GetItemData(from);
    const UINT state = m_list.GetItemState(from, LVIS_SELECTED | LVIS_FOCUSED | LVIS_STATEIMAGEMASK);
    const BOOL checked = m_list.GetCheck(from);
    // Everything about the row is read before this. Moving row 2 down deletes it, old row 3
    // becomes 2, and inserting at 3 lands just after it.
    m_list.DeleteItem(from);
    const int row = m_list.InsertItem(LVIF_TEXT | LVIF_PARAM | LVIF_STATE, to, text, state,
        LVIS_SELECTED | LVIS_FOCUSED | LVIS_STATEIMAGEMASK, 0, static_cast<LPARAM>(data));
    m_list.SetCheck(row, checked);
    m_list.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    m_list.SetSelectionMark(row);
    m_list.SetFocus();
    m_list.EnsureVisible(row, FALSE);
    // The focus has moved: a row taken from 1 to 0 must now disable Up.
    UpdateMoveButtons();
}

void CSelectColumnDialog::OnUp() { MoveFocusedRow(-1); }

void CSelectColumnDialog::OnDown() { MoveFocusedRow(1); }
