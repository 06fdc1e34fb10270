/*
 * Lets the user tick the timelines and clips to add, in a list sorted by clicking column headers.
 * The caller's content pointers in m_listItems are the model: Sort reorders them and records the
 * sort state, and Fill rebuilds the rows from them, so row i stands for item i. The tick lives in
 * each content's HOST_SELECTION_CHOSEN bit, which Fill shows and CopyCheckMarks writes back. Marks
 * must therefore be copied before a sort or refill, as the header click does, and again on OK. The
 * free functions supply the name order and the length used by both the sort and the cells.
 */
#include "discwright/app/sequence/CDvdDlgSelectSequence.h"

#include "platform/ui/Windows.h"

#include <algorithm>
#include <utility>

namespace {

// The list stretches with the dialog while the buttons keep their size and drift sideways.
// Widening by 100 and heightening by 40 moves the list's right edge by 100 and the OK button by 50
// across and 40 down.
constexpr DLGITEMANCHOR kAnchors[] {
    { IDC_SELECT_SEQUENCE_LIST, MOVE_RIGHT | MOVE_BOTTOM },
    { IDOK, MOVE_TOP | MOVE_BOTTOM | MOVE_RIGHT_HALF | MOVE_LEFT_HALF },
    { IDCANCEL, MOVE_TOP | MOVE_BOTTOM | MOVE_RIGHT_HALF | MOVE_LEFT_HALF },
    { 0, 0 },
};

constexpr UINT kColumnTitles[SEQUENCE_COLUMN_COUNT] { IDS_SELECT_SEQUENCE_NAME, IDS_SELECT_SEQUENCE_STATUS,
    IDS_SELECT_SEQUENCE_ATTRIBUTE, IDS_SELECT_SEQUENCE_LENGTH };
constexpr int kColumnWidths[SEQUENCE_COLUMN_COUNT] { 120, 60, 80, 60 };

// Check boxes, full-row select and one-click activation.
constexpr DWORD kListStyles = LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT | LVS_EX_ONECLICKACTIVATE;

constexpr LONG kMinimumTrackSize = 250;

CString Text(UINT id)
{
    CString text;
    text.LoadString(id);
    return text;
}

// Where a name's trailing run of decimal digits starts.
int DigitsStart(const CString& name)
{
    // Counts back over ASCII digits, so "Seq 10" gives 4. A name without trailing digits gives its
    // length, and one made of digits alone gives 0.
    int at = name.GetLength();
    while (at > 0 && name[at - 1] >= u'0' && name[at - 1] <= u'9')
        --at;
    return at;
}

int CompareUnits(const CString& a, int aFrom, int aTo, const CString& b, int bFrom, int bTo)
{
    // The ranges are half open. When one runs out without a difference, the shorter sorts first.
    for (; aFrom < aTo && bFrom < bTo; ++aFrom, ++bFrom)
        if (a[aFrom] != b[bFrom])
            return a[aFrom] < b[bFrom] ? -1 : 1;
    return (aTo - aFrom) - (bTo - bFrom) < 0 ? -1 : (aTo - aFrom) == (bTo - bFrom) ? 0 : 1;
}

// The sort key's comparison of two contents for `column`.
int CompareBy(int column, const CHostContent& a, const CHostContent& b)
{
    switch (column) {
    case SEQUENCE_COLUMN_NAME:
        return CompareSequenceNames(a.m_info.m_strContentName, b.m_info.m_strContentName);
    case SEQUENCE_COLUMN_STATUS: {
        // Other selection bits are masked off, so a tick does not influence the status order.
        // Ascending puts contents outside the project first.
        const DWORD x = a.m_info.m_dwSelection & HOST_SELECTION_IN_PROJECT;
        const DWORD y = b.m_info.m_dwSelection & HOST_SELECTION_IN_PROJECT;
        return x == y ? 0 : x < y ? -1 : 1;
    }
    case SEQUENCE_COLUMN_LENGTH: {
        const LONGLONG x = SequenceLengthFrames(a.m_info);
        const LONGLONG y = SequenceLengthFrames(b.m_info);
        return x == y ? 0 : x < y ? -1 : 1;
    }
    // The Attribute column has no order of its own; Sort skips it before getting here.
    default:
        return 0;
    }
}

} // namespace

LONGLONG SequenceLengthFrames(const HostContentInfo& info)
{
    // Both points are inclusive, hence the + 1: 100 to 2349 is 2250 frames. Equal points count as
    // no range and give the whole frame count. The cast comes first so that the subtraction runs
    // in 64 bits.
    if (info.m_nOutFrame > info.m_nInFrame)
        return static_cast<LONGLONG>(info.m_nOutFrame) - info.m_nInFrame + 1;
    return info.m_nFrameCount;
}

CString FormatSequenceLength(const HostContentInfo& info)
{
    // frameDuration is in units of 100 ns. At 25 frames a second it is 400000, so 2250 frames give
    // 90 seconds, shown as " 0:01:30". Multiplying before dividing keeps the fractions of a second
    // until the end, where the rest is cut off.
    const LONGLONG seconds = SequenceLengthFrames(info) * info.m_video.frameDuration / 10000000;
    const LONGLONG minutes = seconds / 60;
    CString text;
    text.Format(u"%2d:%02d:%02d", static_cast<int>(minutes / 60), static_cast<int>(minutes % 60),
        static_cast<int>(seconds - minutes * 60));
    return text;
}

int CompareSequenceNames(const CString& a, const CString& b)
{
    const int aDigits = DigitsStart(a), bDigits = DigitsStart(b);
    // "Seq" and "Seq 1" have their digits starting at 3 and 4, so the whole names are compared and
    // the shorter comes first.
    if (aDigits != bDigits || CompareUnits(a, 0, aDigits, b, 0, bDigits) != 0)
        return CompareUnits(a, 0, a.GetLength(), b, 0, b.GetLength());
    // The same prefix: the longer run is the greater number.
    const int aRun = a.GetLength() - aDigits, bRun = b.GetLength() - bDigits;
    // Comparing run lengths avoids converting to a number, so long runs cannot overflow. Leading
    // zeros count: "Seq 010" comes after "Seq 9".
    if (aRun != bRun)
        return aRun < bRun ? -1 : 1;
    // With equally long runs, code unit order is numeric order, as in 12 before 21.
    return CompareUnits(a, aDigits, a.GetLength(), b, bDigits, b.GetLength());
}

// A double click on a header item runs the same handler as a single click.
BEGIN_MESSAGE_MAP(CDvdDlgSelectSequence, CVekGuiDialog)
    ON_NOTIFY(HDN_ITEMCLICKW, 0, &CDvdDlgSelectSequence::OnHeaderClick)
    ON_NOTIFY(HDN_ITEMDBLCLICKW, 0, &CDvdDlgSelectSequence::OnHeaderClick)
    ON_NOTIFY(NM_CLICK, IDC_SELECT_SEQUENCE_LIST, &CDvdDlgSelectSequence::OnListNotify)
    ON_NOTIFY(NM_DBLCLK, IDC_SELECT_SEQUENCE_LIST, &CDvdDlgSelectSequence::OnListNotify)
    ON_NOTIFY(LVN_ITEMCHANGING, IDC_SELECT_SEQUENCE_LIST, &CDvdDlgSelectSequence::OnListNotify)
    ON_WM_SIZE()
    ON_WM_GETMINMAXINFO()
    ON_MESSAGE(WM_NCHITTEST, &CDvdDlgSelectSequence::OnNcHitTest)
END_MESSAGE_MAP()

CDvdDlgSelectSequence::CDvdDlgSelectSequence()
    : CVekGuiDialog(IDD_DVD_SELECT_SEQUENCE, nullptr)
{
    m_listItems.reserve(10);
}

void CDvdDlgSelectSequence::DoDataExchange(CDataExchange* dx)
{
    DDX_Control(dx, IDC_SELECT_SEQUENCE_LIST, m_list);
    DDX_Control(dx, IDOK, m_ok);
    DDX_Control(dx, IDCANCEL, m_cancel);
}

BOOL CDvdDlgSelectSequence::OnInitDialog()
{
    CVekGuiDialog::OnInitDialog();
    m_mover.Record(this, kAnchors);
    // Both passes run before Fill. The second makes Status the current column, and the change from
    // the initial -1 marks the header dirty, which makes the first Fill create the columns.
    Sort(SEQUENCE_COLUMN_NAME, 0);
    Sort(SEQUENCE_COLUMN_STATUS, 0);
    Fill();
    return TRUE;
}

void CDvdDlgSelectSequence::Sort(int column, int direction)
{
    const size_t count = m_listItems.size();
    if (column != SEQUENCE_COLUMN_ATTRIBUTE) {
        // Written as i + 1 < count because count - 1 would wrap round for an empty list.
        for (size_t i = 0; i + 1 < count; ++i) {
            size_t chosen = i;
            for (size_t j = i + 1; j < count; ++j) {
                const int order = CompareBy(column, *m_listItems[j], *m_listItems[chosen]);
                if (direction == 0 ? order < 0 : order > 0)
                    chosen = j;
            }
            // The swap can carry an item past others that compare equal, so ties need not keep
            // their earlier order.
            if (chosen != i)
                std::swap(m_listItems[i], m_listItems[chosen]);
        }
    }
    // The header is marked only when the column or direction really changes. m_nLastDirection
    // remembers the direction per column for when the user comes back to it.
    if (column != m_nSortColumn) {
        m_nSortColumn = column;
        m_bHeaderDirty = TRUE;
        if (direction != m_nSortDirection) {
            m_nSortDirection = direction;
            m_nLastDirection[column] = direction;
        }
    } else if (direction != m_nSortDirection) {
        m_nSortDirection = direction;
        m_nLastDirection[column] = direction;
        m_bHeaderDirty = TRUE;
    }
}

void CDvdDlgSelectSequence::Fill()
{
    if (m_bHeaderDirty) {
        m_bHeaderDirty = FALSE;
        for (int column = 0; column < SEQUENCE_COLUMN_COUNT; ++column) {
            const CString title = Text(kColumnTitles[column]);
            // The list's column first, so that the header item the arrow
            // goes on exists from the first filling on.
            LVCOLUMNW info;
            info.mask = LVCF_TEXT | LVCF_WIDTH;
            info.pszText = const_cast<LPWSTR>(title.GetString());
            info.cx = kColumnWidths[column];
            // SetColumn fails while the column does not exist yet, which leads to the insertion on
            // the first filling. Later fillings with a dirty header also reset the width.
            if (!m_list.SetColumn(column, &info))
                m_list.InsertColumn(column, title, LVCFMT_LEFT, kColumnWidths[column]);
            CHeaderCtrl* header = m_list.GetHeaderCtrl();
            if (header == nullptr)
                continue;
            HDITEMW item;
            item.mask = HDI_FORMAT;
            if (!header->GetItem(column, &item))
                continue;
            item.mask = HDI_TEXT | HDI_FORMAT;
            item.pszText = const_cast<LPWSTR>(title.GetString());
            // The format read back may still carry the previous arrow, so both bits are cleared
            // before one is set.
            item.fmt &= ~(HDF_SORTUP | HDF_SORTDOWN);
            if (column == m_nSortColumn)
                item.fmt |= m_nSortDirection == 0 ? HDF_SORTUP : HDF_SORTDOWN;
            header->SetItem(column, &item);
        }
        m_list.SetExtendedStyle(kListStyles);
    }
    m_list.DeleteAllItems();
    const CString regist = Text(IDS_SELECT_SEQUENCE_REGIST);
    const CString timeline = Text(IDS_SELECT_SEQUENCE_TIMELINE);
    const CString bin = Text(IDS_SELECT_SEQUENCE_BIN);
    int row = 0;
    for (const CHostContent* content : m_listItems) {
        const HostContentInfo& info = content->m_info;
        const int at = m_list.InsertItem(row, info.m_strContentName);
        if (at < 0)
            continue;
        m_list.SetItemText(at, SEQUENCE_COLUMN_STATUS, (info.m_dwSelection & HOST_SELECTION_IN_PROJECT) ? regist : CString());
        const CString attribute = info.m_strAttribute == CString(u"Sequence") ? timeline
            : info.m_strAttribute == CString(u"Bin")                        ? bin
                                                                             : CString();
        m_list.SetItemText(at, SEQUENCE_COLUMN_ATTRIBUTE, attribute);
        m_list.SetItemText(at, SEQUENCE_COLUMN_LENGTH, FormatSequenceLength(info));
        // Restores the tick from the content, which is how it survives the deletion of the rows.
        m_list.SetCheck(at, (info.m_dwSelection & HOST_SELECTION_CHOSEN) != 0);
        ++row;
    }
}

void CDvdDlgSelectSequence::CopyCheckMarks()
{
    // A negative item count is taken as 0 before the cast to an unsigned type.
    const size_t rows = static_cast<size_t>(std::max(m_list.GetItemCount(), 0));
    for (size_t i = 0; i < m_listItems.size() && i < rows; ++i) {
        DWORD& flags = m_listItems[i]->m_info.m_dwSelection;
        if (m_list.GetCheck(static_cast<int>(i)) == TRUE)
            flags |= HOST_SELECTION_CHOSEN;
        else
            flags &= ~HOST_SELECTION_CHOSEN;
    }
}

void CDvdDlgSelectSequence::OnHeaderClick(NMHDR* header, LRESULT* result)
{
    const int column = reinterpret_cast<const NMHEADERW*>(header)->iItem;
    *result = 0;
    if (column < 0 || column >= SEQUENCE_COLUMN_COUNT)
        return;
    // Must precede Sort: afterwards row i would no longer belong to item i, and Fill would
    // overwrite the ticks.
    CopyCheckMarks();
    // The current column reverses; another column resumes its own last direction, which is
    // ascending at first.
    const int direction = column == m_nSortColumn ? (m_nSortDirection == 0 ? 1 : 0) : m_nLastDirection[column];
    Sort(column, direction);
    Fill();
}

// A result of 0 lets LVN_ITEMCHANGING go ahead; a nonzero one would block the change, ticks
// included.
void CDvdDlgSelectSequence::OnListNotify(NMHDR*, LRESULT* result) { *result = 0; }

void CDvdDlgSelectSequence::OnOK()
{
    CopyCheckMarks();
    EndDialog(IDOK);
}

// Skips CopyCheckMarks, so boxes changed since the last header click do not reach the contents.
void CDvdDlgSelectSequence::OnCancel() { EndDialog(IDCANCEL); }

void CDvdDlgSelectSequence::OnSize(UINT, int, int)
{
    Default();
    m_mover.Move(FALSE);
    // WM_SIZE can arrive before the buttons are attached to their windows, hence the handle check.
    for (CWnd* button : { static_cast<CWnd*>(&m_ok), static_cast<CWnd*>(&m_cancel) })
        if (button->GetSafeHwnd() != nullptr)
            ::RedrawWindow(button->GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

void CDvdDlgSelectSequence::OnGetMinMaxInfo(MINMAXINFO* info)
{
    info->ptMinTrackSize.x = kMinimumTrackSize;
    info->ptMinTrackSize.y = kMinimumTrackSize;
    Default();
}

LRESULT CDvdDlgSelectSequence::OnNcHitTest(WPARAM, LPARAM)
{
    // Any free spot of the client area drags the dialog.
    const LRESULT hit = Default();
    // Borders and caption keep their own hit codes, so resizing still works.
    return hit == HTCLIENT ? HTCAPTION : hit;
}
