/*
 * Keeps one child row window for each title of the menu model, with an empty row after them, and
 * scrolls by whole rows. Title changes arrive through OnNotifyChange and lead to SyncRows, which
 * matches the rows to the titles and normally ends in Layout, which places the windows and sets
 * the scroll bar. The rows' commands go the other way: OnRowCommand changes rows and model
 * together, announces the change and posts an undo snapshot. The scroll position is
 * m_nFirstVisible, which callers change before Layout runs, while Layout works out m_nVisibleCount
 * anew on every run.
 */
#include "discwright/app/CDlgDVDMenuFile.h"

#include "discwright/app/CDlgDVDMenu.h"
#include "discwright/common/ColourScheme.h"
#include "discwright/common/HostRecords.h"
#include "discwright/engine/CPinoDocModel.h"
#include "discwright/menu/CDvdMenuModel.h"
#include "discwright/menu/CDvdMenuTitleInfo.h"
#include "platform/gdi/DeviceContext.h"
#include "platform/gdi/Drawing.h"
#include "platform/gdi/GdiObjects.h"
#include "platform/gdi/Regions.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowPlacement.h"
#include "platform/ui/Windows.h"

#include <algorithm>
#include <utility>

namespace {

// The list area's fill, outside and in the Lumen mode.
constexpr COLORREF kListBack = 0x494949;
constexpr COLORREF kLumenListBack = 0xC0C0C0;
constexpr int kListInset = 4;
constexpr int kMinimumPageStep = 4;

const DLGITEMANCHOR kAnchors[] = {
    { IDC_FILE_LIST, MOVE_RIGHT | MOVE_BOTTOM },
    { IDC_FILE_SCROLL, MOVE_RIGHT | MOVE_LEFT | MOVE_BOTTOM },
    { 0, 0 },
};

// A window's rectangle in `other`'s client coordinates.
RECT RectIn(HWND window, HWND other)
{
    RECT r {};
    GetWindowRect(window, &r);
    POINT a { r.left, r.top };
    POINT b { r.right, r.bottom };
    ScreenToClient(other, &a);
    ScreenToClient(other, &b);
    return RECT { a.x, a.y, b.x, b.y };
}

} // namespace

BEGIN_MESSAGE_MAP(CDlgDVDMenuFile, CVekGuiDialog)
    ON_WM_SIZE()
    ON_WM_DRAWITEM()
    ON_WM_VSCROLL()
END_MESSAGE_MAP()

CDlgDVDMenuFile::CDlgDVDMenuFile(CDlgDVDMenu* mainDialog)
    : CVekGuiDialog(IDD_DVD_MENU_FILE, mainDialog)
    , m_pMain(mainDialog)
{
}

CDlgDVDMenuFile::~CDlgDVDMenuFile()
{
    // The rows' windows are children of this page, so they go first, while their objects still
    // exist, and the page's own window after them.
    DestroyRows();
    if (m_hWnd != nullptr)
        DestroyWindow();
}

BOOL CDlgDVDMenuFile::Create(CWnd* parent)
{
    m_pParentWnd = parent;
    return CDialog::Create(IDD_DVD_MENU_FILE, parent);
}

void CDlgDVDMenuFile::DoDataExchange(CDataExchange* dx)
{
    DDX_Control(dx, IDC_FILE_SCROLL, m_scroll);
    DDX_Control(dx, IDC_FILE_LIST, m_list);
}

BOOL CDlgDVDMenuFile::OnInitDialog()
{
    // The base call comes first: the data exchange in it binds m_list and m_scroll, which the
    // Layout in AddRow needs.
    CVekGuiDialog::OnInitDialog();
    m_mover.Record(this, kAnchors);
    AddRow(TRUE);
    return TRUE;
}

CDlgDVDMenuFileItem* CDlgDVDMenuFile::GetRow(int index) const
{
    return index >= 0 && index < GetRowCount() ? m_rows[static_cast<size_t>(index)].get() : nullptr;
}

void CDlgDVDMenuFile::AddRow(BOOL layout)
{
    auto row = std::make_unique<CDlgDVDMenuFileItem>(m_pMain, GetRowCount() + 1);
    // On failure the new row is dropped and m_rows stays unchanged. SyncRows relies on this and
    // compares the row count before and after to notice it.
    if (!row->Create(this))
        return;
    m_rows.push_back(std::move(row));
    if (layout)
        Layout();
}

// Neither renumbers nor lays out the remaining rows; the caller does both once its own changes are
// complete. An index out of range does nothing.
void CDlgDVDMenuFile::DeleteRow(int index)
{
    CDlgDVDMenuFileItem* row = GetRow(index);
    if (row == nullptr)
        return;
    if (row->GetSafeHwnd() != nullptr)
        row->DestroyWindow();
    m_rows.erase(m_rows.begin() + index);
}

void CDlgDVDMenuFile::DestroyRows()
{
    for (const auto& row : m_rows)
        if (row->GetSafeHwnd() != nullptr)
            row->DestroyWindow();
    m_rows.clear();
}

// Works by place: after round i, rows 0 to i match titles 0 to i, so the search for the next title
// starts at i and never disturbs a finished row. Rows are reused where the serial number matches,
// and a title without a source document gets a new row.
void CDlgDVDMenuFile::SyncRows()
{
    const CDvdMenuModel& model = m_pMain->m_Doc.GetModel();
    const int titles = model.GetTitleCount();
    for (int i = 0; i < titles; ++i) {
        // 1. The last row from i on that shows this title's document.
        const CDvdMenuTitleInfo* title = model.GetTitle(i);
        CPinoDocModel* document = title != nullptr ? title->GetSourceModel() : nullptr;
        int found = -1;
        if (document != nullptr)
            for (int j = i; j < GetRowCount(); ++j)
                if (m_rows[static_cast<size_t>(j)]->GetSerialNumber() == document->GetDocumentNumber())
                    found = j;
        // 2. A new row for it.
        if (found < 0) {
            const int before = GetRowCount();
            AddRow(FALSE);
            if (GetRowCount() == before)
                return; // no window for a row: the rows stay as they are
            CDlgDVDMenuFileItem* row = m_rows.back().get();
            // Hidden until Layout has a place for it. AddRow numbered it by the row count, so it
            // gets the title's number here.
            row->ShowWindow(SW_HIDE);
            row->SetRowNumber(i + 1);
            if (document != nullptr)
                row->BindSource(document);
            else
                row->ClearSource();
            found = GetRowCount() - 1;
        }
        // 3. Into place i, the rows between shifted towards the end.
        std::rotate(m_rows.begin() + i, m_rows.begin() + found, m_rows.begin() + found + 1);
        m_rows[static_cast<size_t>(i)]->SetRowNumber(i + 1);
    }
    // 4. The rows beyond the titles and one empty row go.
    while (GetRowCount() > titles + 1)
        DeleteRow(GetRowCount() - 1);
    // 5. One empty row at the end.
    if (GetRowCount() != titles + 1) {
        AddRow(TRUE);
    } else {
        CDlgDVDMenuFileItem* last = m_rows.back().get();
        last->ClearSource();
        last->SetRowNumber(GetRowCount());
        Layout();
    }
}

// Returns an empty rectangle while the list control has no window; Layout then counts no visible
// rows and hides them all.
RECT CDlgDVDMenuFile::ListArea() const
{
    RECT area {};
    if (m_list.GetSafeHwnd() == nullptr)
        return area;
    area = RectIn(m_list.GetSafeHwnd(), m_hWnd);
    // The static has no frame: its client area is its window.
    InflateRect(&area, -kListInset, -kListInset);
    return area;
}

// Sets every row's place and visibility from m_nFirstVisible, then the scroll bar to match. It
// does not limit m_nFirstVisible itself; that is left to the callers.
void CDlgDVDMenuFile::Layout()
{
    // 1.
    const int count = GetRowCount();
    for (const auto& row : m_rows)
        if (row->SetTotal(count))
            row->SetRowNumber(row->GetRowNumber());
    // 2.
    const RECT area = ListArea();
    int rowHeight = 0;
    m_nVisibleCount = 0;
    if (count > 0) {
        RECT first {};
        m_rows.front()->GetWindowRect(&first);
        rowHeight = first.bottom - first.top;
        const int height = area.bottom - area.top;
        // Rounded up, so a partly visible row counts. A height of 250 with rows of 100 gives (250
        // + 99) / 100 = 3. This is the number of places in the area, which can exceed the number
        // of rows.
        if (rowHeight > 0 && height > 0)
            m_nVisibleCount = (height + rowHeight - 1) / rowHeight;
    }
    // 3. From the last row up, so the upper rows end on top.
    const int last = m_nFirstVisible + m_nVisibleCount - 1;
    for (int index = count - 1; index >= 0; --index) {
        CDlgDVDMenuFileItem* row = m_rows[static_cast<size_t>(index)].get();
        if (index >= m_nFirstVisible && index <= last) {
            const int top = area.top + (index - m_nFirstVisible) * rowHeight;
            // The bottom row is cut to the space left: in an area 250 high, the third row of 100
            // starts at 200 and gets 50.
            const int height = std::min(rowHeight, static_cast<int>(area.bottom) - top);
            ::SetWindowPos(row->GetSafeHwnd(), HWND_TOP, area.left, top, area.right - area.left, height,
                SWP_NOACTIVATE);
            row->Refresh();
            row->ShowWindow(SW_SHOW);
        } else {
            row->ShowWindow(SW_HIDE);
        }
    }
    // 4.
    if (m_scroll.GetSafeHwnd() == nullptr)
        return;
    // One place more than there are rows, so the last row can scroll clear of the cut-off bottom
    // place. With 5 rows and 3 places, nMax is 5 and the greatest position 5 - 3 + 1 = 3, showing
    // rows 3 and 4 above a free place. The second operand keeps the current position inside the
    // range.
    const int top = std::max(count + 1, m_nFirstVisible + m_nVisibleCount);
    SCROLLINFO info;
    info.cbSize = sizeof info;
    info.fMask = SIF_ALL | SIF_DISABLENOSCROLL;
    info.nMin = 0;
    info.nMax = top > 0 ? top - 1 : 0;
    info.nPage = static_cast<UINT>(m_nVisibleCount);
    info.nPos = m_nFirstVisible;
    m_scroll.SetScrollInfo(&info, TRUE);
    m_scroll.EnableWindow(info.nMax + 1 > m_nVisibleCount);
    m_scroll.Invalidate();
}

void CDlgDVDMenuFile::OnVScroll(UINT code, UINT position, CScrollBar* bar)
{
    // A null bar is accepted because ScrollLines posts its message without a window handle.
    if (bar == nullptr || bar->GetSafeHwnd() == m_scroll.GetSafeHwnd()) {
        SCROLLINFO info;
        info.cbSize = sizeof info;
        m_scroll.GetScrollInfo(&info, SIF_ALL);
        int pos = info.nPos;
        // About a third of the scroll range, but at least 4 rows. With nMax 30 and 3 places the
        // step is 27 / 3 + 1 = 10; with nMax 5 the formula gives 1 and the minimum applies.
        const int step = std::max(kMinimumPageStep, (info.nMax - m_nVisibleCount - info.nMin) / 3 + 1);
        switch (code) {
        case SB_LINEUP: pos -= 1; break;
        case SB_LINEDOWN: pos += 1; break;
        case SB_PAGEUP: pos -= step; break;
        case SB_PAGEDOWN: pos += step; break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: pos = static_cast<int>(position); break;
        case SB_TOP: pos = info.nMin; break;
        case SB_BOTTOM: pos = info.nMax; break;
        default: break;
        }
        if (pos < info.nMin)
            pos = info.nMin;
        // The last page must stay inside the range, so SB_BOTTOM, which asks for nMax, ends at
        // nMax - m_nVisibleCount + 1.
        if (pos + m_nVisibleCount - 1 > info.nMax)
            pos = info.nMax - m_nVisibleCount + 1;
        if (pos != info.nPos)
            m_scroll.SetScrollPos(pos, TRUE);
        if (pos != m_nFirstVisible) {
            m_nFirstVisible = pos;
            Layout();
        }
    }
    CVekGuiDialog::OnVScroll(code, position, bar);
}

// Posted, so the scrolling happens after the caller has returned. The position is only filler
// here, as OnVScroll reads it for the thumb codes alone.
void CDlgDVDMenuFile::ScrollLines(int direction)
{
    const int position = m_scroll.GetSafeHwnd() != nullptr ? m_scroll.GetScrollPos() : 0;
    PostMessage(WM_VSCROLL, MAKEWPARAM(direction >= 0 ? SB_LINEDOWN : SB_LINEUP, position), 0);
}

void CDlgDVDMenuFile::OnSize(UINT, int, int)
{
    Default();
    // The mover has to resize the list control before Layout, which takes the row area from that
    // control.
    if (m_mover.Move(FALSE))
        Layout();
}

void CDlgDVDMenuFile::OnDrawItem(int id, DRAWITEMSTRUCT* item)
{
    if (id != IDC_FILE_LIST || item == nullptr) {
        Default();
        return;
    }
    const HDC dc = item->hDC;
    const int saved = SaveDC(dc);
    // The rows draw themselves: the background only around them.
    for (const auto& row : m_rows)
        if (row->GetSafeHwnd() != nullptr && row->IsWindowVisible()) {
            // Taken in the list control's coordinates, since that is what its device context draws
            // in. The excluded areas last until RestoreDC.
            const RECT r = RectIn(row->GetSafeHwnd(), item->hwndItem);
            ExcludeClipRect(dc, r.left, r.top, r.right, r.bottom);
        }
    const HBRUSH brush = CreateSolidBrush(TintColor(m_pMain->m_Doc.IsLumenMode() ? kLumenListBack : kListBack));
    FillRect(dc, &item->rcItem, brush);
    DeleteObject(brush);
    RestoreDC(dc, saved);
}

void CDlgDVDMenuFile::OnRowCommand(int command, int rowNumber)
{
    CDvdMenuModel& model = m_pMain->m_Doc.GetModel();
    const int idx = rowNumber - 1;
    if (command == FILEITEM_CMD_DELETE) {
        if (idx < 0 || idx >= GetRowCount())
            return;
        // Row and title both go before the change is announced, so a SyncRows run from the
        // announcement finds them in step. The row object no longer exists after this call, so a
        // row that calls in here must not touch its own members afterwards.
        DeleteRow(idx);
        model.RemoveTitle(idx);
        m_pMain->NotifyChange(DVDMENU_CHANGE_TITLE_REMOVED, 0, static_cast<CWnd*>(nullptr));
        for (int j = idx; j < GetRowCount(); ++j) {
            m_rows[static_cast<size_t>(j)]->SetRowNumber(j + 1);
            m_rows[static_cast<size_t>(j)]->Invalidate();
        }
        if (m_nFirstVisible > 0)
            --m_nFirstVisible;
        Layout();
        // Posted rather than sent, so the snapshot is taken up only after this handler has
        // finished with rows and model.
        m_pMain->PostMessage(WM_DVDMENU_SNAPSHOT, UNDO_TITLE_REMOVED);
        return;
    }
    if (command != FILEITEM_CMD_UP && command != FILEITEM_CMD_DOWN)
        return;
    // Row 3 with Up gives idx 2 and other 1. Both must be titles, so the empty row never changes
    // places, and neither does the first title upwards or the last one downwards.
    const int other = command == FILEITEM_CMD_UP ? idx - 1 : idx + 1;
    const int titles = model.GetTitleCount();
    if (idx < 0 || idx >= titles || other < 0 || other >= titles || other >= GetRowCount() || idx >= GetRowCount())
        return;
    std::swap(m_rows[static_cast<size_t>(idx)], m_rows[static_cast<size_t>(other)]);
    for (int j : { idx, other }) {
        m_rows[static_cast<size_t>(j)]->SetRowNumber(j + 1);
        m_rows[static_cast<size_t>(j)]->Invalidate();
    }
    Layout();
    model.MoveTitle(idx, other);
    model.ExchangeTitleButtons(idx, other);
    m_pMain->NotifyChange(DVDMENU_CHANGE_TITLES_REORDERED, 0, static_cast<CWnd*>(nullptr));
    m_pMain->PostMessage(WM_DVDMENU_SNAPSHOT, UNDO_TITLES_CHANGED);
}

void CDlgDVDMenuFile::ShowRow(int index)
{
    if (index < m_nFirstVisible) {
        --m_nFirstVisible;
        SyncRows();
    } else if (index > m_nFirstVisible + m_nVisibleCount - 2) {
        // Puts the row in the last place but one, because the last place may be cut off. With 3
        // places and the first row at 0, index 2 gives 2 - 3 + 2 = 1, and the row lands in the
        // middle.
        m_nFirstVisible = std::max(0, index - m_nVisibleCount + 2);
        SyncRows();
    }
}

void CDlgDVDMenuFile::ScrollRows(int rows)
{
    m_nFirstVisible += rows;
    // The same greatest position as the scroll bar's: 5 rows and 3 places allow 3. With few rows
    // the result can be negative, so the limit at 0 must come second.
    m_nFirstVisible = std::min(m_nFirstVisible, GetRowCount() - m_nVisibleCount + 1);
    m_nFirstVisible = std::max(m_nFirstVisible, 0);
    SyncRows();
}

void CDlgDVDMenuFile::OnNotifyChange(int code, LPARAM param)
{
    const int value = static_cast<int>(param);
    switch (code) {
    case DVDMENU_CHANGE_TITLE_ADDED:
        // The count is read before SyncRows adds a row. With 3 places and 2 rows, the third row
        // would land in the possibly cut-off last place, so the view moves on by one.
        if (GetRowCount() >= m_nFirstVisible + m_nVisibleCount - 1)
            ++m_nFirstVisible;
        SyncRows();
        break;
    case DVDMENU_CHANGE_TITLE_REMOVED:
        if (m_nFirstVisible > GetRowCount())
            m_nFirstVisible = GetRowCount();
        SyncRows();
        break;
    case DVDMENU_CHANGE_TITLES_REORDERED:
    case DVDMENU_CHANGE_TITLES_7:
    case DVDMENU_CHANGE_MODEL_CLEARED:
    case DVDMENU_CHANGE_PROJECT_OPENED:
    case DVDMENU_CHANGE_TITLE_SIZE:
    case DVDMENU_CHANGE_MODEL_REPLACED:
    case DVDMENU_CHANGE_MODEL_RESTORED:
        SyncRows();
        break;
    case DVDMENU_CHANGE_HOST_DATA: {
        // For this code the parameter is a pointer, so the int made from it above has no meaning
        // here. Only rows with the same host content that currently show the served frame redraw
        // their thumbnail.
        const auto* served = reinterpret_cast<const HostFrameRequest*>(param);
        if (served == nullptr)
            break;
        for (const auto& row : m_rows) {
            CPinoDocModel* source = row->GetSource();
            const CHostContent* content = source != nullptr ? source->GetHostContent() : nullptr;
            if (content != nullptr && content->m_info.m_id == served->id
                && row->GetDisplayedFrame() == static_cast<LONG>(served->frame))
                row->RefreshThumbnail();
        }
        break;
    }
    case DVDMENU_CHANGE_SOURCES_ADDED:
        // The last row is the empty one once SyncRows has run, so the focus goes to its add
        // button: the file button for 0, the sequence button for any other value.
        if (!m_rows.empty()) {
            const int id = value == 0 ? IDC_FILEITEM_ADD_FILE : IDC_FILEITEM_ADD_SEQUENCE;
            if (const HWND button = ::GetDlgItem(m_rows.back()->GetSafeHwnd(), id))
                ::SetFocus(button);
        }
        break;
    case DVDMENU_CHANGE_ROW_COMMAND:
        // Goes by index and reads the size again each round, so the loop stays valid if a click
        // adds or removes rows; iterators into m_rows would not.
        for (size_t i = 0; i < m_rows.size(); ++i)
            m_rows[i]->ClickFocusedButton(value);
        break;
    case DVDMENU_CHANGE_SHOW_ROW:
        ShowRow(value);
        break;
    case DVDMENU_CHANGE_SCROLL_ROWS:
        ScrollRows(value);
        break;
    default:
        break;
    }
}
