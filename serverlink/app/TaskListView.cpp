/*
 * Shows the task queue as a list whose rows hold only task IDs; the texts are fetched from the
 * task manager whenever a cell is drawn. Changes in the queue arrive as UM_LISTUPDATEITEM, which
 * repaints, adds or removes one row, or rebuilds the list for ID 0. Commands to remove, swap or
 * drag rows turn the selection into IDs and hand those to the task manager. Row order is meant to
 * match queue order, so both sides change together when two rows swap. The column layout is read
 * when the window is created and written back when it is destroyed.
 */
#include "serverlink/app/TaskListView.h"

#include "serverlink/app/Q7cView.h"
#include "serverlink/app/RegValues.h"
#include "serverlink/app/TaskErrorText.h"
#include "serverlink/engine/PathUtils.h"
#include "serverlink/engine/TextFormats.h"

#include "platform/base/WinError.h"
#include "platform/gdi/Bitmaps.h"
#include "platform/shell/ShellExecute.h"
#include "platform/shell/SharedFile.h"
#include "platform/ui/CDC.h"
#include "platform/ui/Paint.h"
#include "platform/ui/ScrollBar.h"
#include "platform/ui/CWinApp.h"
#include "platform/ui/Input.h"
#include "platform/ui/Messages.h"
#include "platform/ui/SystemMetrics.h"
#include "platform/ui/WindowPlacement.h"
#include "platform/ui/Windows.h"

#include <algorithm>
#include <cstdint>
#include <set>

namespace {

struct CTaskColumn {
    UINT heading;
    int format;
    int percent;
};

// The order follows the column numbers that GetTaskCellText switches on. The percentages apply
// only when no usable widths are stored; they add up to 120, so the default layout is wider than
// the view.
constexpr CTaskColumn kColumns[kTaskColumnCount] = {
    { 201, LVCFMT_LEFT, 20 },  // name
    { 117, LVCFMT_RIGHT, 20 }, // source time
    { 202, LVCFMT_RIGHT, 15 }, // size
    { 105, LVCFMT_LEFT, 25 },  // status
    { 107, LVCFMT_LEFT, 20 },  // source
    { 204, LVCFMT_LEFT, 20 },  // destination
};

// A size with all bits set means unknown and shows as "-". TaskProgress needs no test for it: a
// ten-thousandth of it is so large that ordinary byte counts divide to 0, which is no progress.
constexpr ULONGLONG kNoSize = ~0ULL;
constexpr ULONGLONG kNoProgressDone = 0xFFFFFFFFULL;

CString LoadText(UINT id)
{
    CString text;
    text.LoadString(id);
    return text;
}

HWND MainWindow()
{
    IServerlinkApp* app = GetServerlinkApp();
    return app != nullptr ? app->GetMainWindow() : nullptr;
}

// done / total in 1/10000, capped at 10000 before any product can wrap.
ULONGLONG Fraction(ULONGLONG done, ULONGLONG total)
{
    // A total of 0 takes the first branch, so nothing is divided by zero. Otherwise the product
    // must fit in 64 bits, which holds for both callers: one passes a 32-bit total, the other a
    // size below 10000. For 1 of 3 the result is 3333.
    return done >= total ? 10000 : done * 10000 / total;
}

CString StatusText(const TASKITEM& task)
{
    // Read once, so that the word and the branch chosen below belong to the same state.
    const LONG state = task.state;
    const UINT word = TaskStateStringId(state);
    switch (state) {
    case kTaskConverting:
    case kTaskDownloading: {
        CString text = LoadText(word);
        const int p = TaskProgress(task);
        // The value counts hundredths of a percent, and the last digit is dropped: 4567 gives 45
        // and 6, shown as 45.6 %. Without progress, dots follow the word instead.
        if (p <= 0)
            text += u"...";
        else
            text.AppendFormat(u"%3d.%1d %%", p / 100, (p / 10) % 10);
        return text;
    }
    case kTaskWaiting:
    case kTaskComplete:
    case kTaskAborted:
        return LoadText(word);
    // The reason for the failure takes the place of a state word.
    case kTaskIncomplete:
        return FormatTaskErrorText(task.result);
    case kTaskInitializing:
    case kTaskTerminating:
        return LoadText(word) + u"...";
    default:
        return CString();
    }
}

} // namespace

// Returns -1 when there is no progress to show, otherwise 1 to 9999. It gives neither 0 nor 10000,
// so a running task does not read as 100 %.
int TaskProgress(const TASKITEM& task)
{
    const DWORD total = task.progressTotal;
    const ULONGLONG counted = task.progressDone;
    ULONGLONG p = 0;
    // The task's own counters come first. A total of 0 or 0xFFFFFFFF, or a done count of
    // 0xFFFFFFFF, makes them unusable, and the byte counts decide instead.
    if (total != 0 && total != 0xFFFFFFFF && counted != kNoProgressDone) {
        p = Fraction(counted, total);
    } else {
        const ULONGLONG size = task.size;
        const ULONGLONG bytes = task.doneBytes;
        // Dividing the size first avoids a product that could overflow: 250000 of 1000000 bytes is
        // 250000 / 100 = 2500. The divisor is rounded down, so the quotient can pass 10000 (19999
        // of 19999 bytes gives 19999), hence the cap.
        if (size >= 10000)
            p = std::min<ULONGLONG>(bytes / (size / 10000), 10000);
        else if (size > 0)
            p = Fraction(bytes, size);
        else
            return -1;
    }
    // Bounded above, so the narrowing keeps its sign: a count past the
    // total shows as 99.9 %, never as no progress.
    if (p == 0)
        return -1;
    return p >= 10000 ? 9999 : static_cast<int>(p);
}

CString GetTaskCellText(const TASKITEM& task, int column)
{
    switch (column) {
    case kTaskColumnName:
        return task.name;
    case kTaskColumnTime: {
        const FILETIME time = task.sourceTime;
        // A file time of zero means that none is set, and would otherwise be formatted as a date
        // in 1601.
        if (time.dwLowDateTime == 0 && time.dwHighDateTime == 0)
            return CString(u"-");
        return FormatFileTime(time);
    }
    case kTaskColumnSize: {
        const ULONGLONG size = task.size;
        if (size == kNoSize)
            return CString(u"-");
        return FormatByteSize(LoadText(IDS_BYTE_UNITS), size);
    }
    case kTaskColumnStatus:
        return StatusText(task);
    // FTP tasks show server and path joined behind two slashes; other kinds show the source path
    // as it is.
    case kTaskColumnSource:
        if (task.kind == kTaskFtp)
            return CString(u"//") + JoinPathWithSeparator(task.ftp.server, task.sourcePath, u'/');
        return task.sourcePath;
    case kTaskColumnDestination:
        // Only the folder is shown, the same one that a double click on the row opens.
        return GetPathFolder(task.outputPath);
    default:
        return CString();
    }
}

IMPLEMENT_DYNCREATE(CTaskListView, CVekGuiListView)

BEGIN_MESSAGE_MAP(CTaskListView, CVekGuiListView)
    ON_WM_CREATE()
    ON_WM_DESTROY()
    ON_WM_ERASEBKGND()
    ON_WM_KEYUP()
    ON_MESSAGE(UM_LISTUPDATEITEM, &CTaskListView::OnUpdateItem)
    ON_MESSAGE(UM_REMOVETASKS, &CTaskListView::OnRemoveTasks)
    ON_MESSAGE(UM_TASKMOVEUP, &CTaskListView::OnMoveUp)
    ON_MESSAGE(UM_TASKMOVEDOWN, &CTaskListView::OnMoveDown)
    ON_MESSAGE(UM_LISTSELECTALL, &CTaskListView::OnSelectAll)
    ON_NOTIFY_REFLECT(LVN_GETDISPINFOW, &CTaskListView::OnGetDispInfo)
    ON_NOTIFY_REFLECT(NM_DBLCLK, &CTaskListView::OnDblClk)
    ON_NOTIFY_REFLECT(LVN_BEGINDRAG, &CTaskListView::OnBeginDrag)
END_MESSAGE_MAP()

CTaskListView::CTaskListView() = default;

int CTaskListView::OnCreate(LPCREATESTRUCT create)
{
    if (CVekGuiListView::OnCreate(create) == -1)
        return -1;
    CListCtrl& list = GetListCtrl();
    list.SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_HEADERDRAGDROP);
    // The columns must exist before the stored order and widths can be applied to them.
    for (int i = 0; i < kTaskColumnCount; ++i)
        list.InsertColumn(i, LoadText(kColumns[i].heading), kColumns[i].format);

    // An empty vector stands for "nothing usable stored". Order and widths are judged separately,
    // so a bad order does not discard good widths.
    std::vector<int> order;
    std::vector<int> widths;
    if (const HKEY key = OpenAppKey()) {
        // The layout comes from outside: an order that is not one of these
        // columns each once is left alone, as one of the wrong length is.
        if (!ReadColumnArray(key, kTaskListOrderValue, kTaskColumnCount, order) || !IsPermutation(order))
            order.clear();
        if (!ReadColumnArray(key, kTaskListWidthValue, kTaskColumnCount, widths))
            widths.clear();
        RegCloseKey(key);
    }
    if (!order.empty())
        list.SetColumnOrderArray(kTaskColumnCount, order.data());
    RECT client {};
    ::GetClientRect(m_hWnd, &client);
    // Room for the vertical scroll bar is taken off first. With a client width of 617 and a bar of
    // 17, 600 remain, and a 20 percent column gets 120.
    const int space = client.right - client.left - GetSystemMetrics(SM_CXVSCROLL);
    for (int i = 0; i < kTaskColumnCount; ++i) {
        // Only the low 16 bits of a stored width count, so a damaged value cannot become negative:
        // 0x00010050 gives 80.
        const int width = widths.empty() ? kColumns[i].percent * space / 100
                                         : static_cast<int>(static_cast<std::uint32_t>(widths[i]) & 0xFFFF);
        list.SetColumnWidth(i, width);
    }

    // The blank image, 1 by 16 pixels, is there for its height: a list in report view makes its
    // rows at least as tall as its small images.
    m_rowHeight.Create(1, 16, ILC_COLOR24, 1, 0);
    const std::uint32_t pixels[16] = {};
    const HBITMAP bitmap = CreateBitmap(1, 16, 1, 32, pixels);
    ImageList_Add(m_rowHeight.GetSafeHandle(), bitmap, nullptr);
    // The image list has its own copy of the pixels, so the bitmap can go at once.
    DeleteObject(bitmap);
    list.SetImageList(&m_rowHeight, LVSIL_SMALL);
    // Registering needs the window handle, so it happens here and not in the constructor;
    // OnDestroy revokes it.
    m_dropTarget.Register(this);
    return 0;
}

void CTaskListView::OnDestroy()
{
    CListCtrl& list = GetListCtrl();
    // From the last row upwards, so that a deletion does not shift the rows still to be visited.
    for (int row = list.GetItemCount() - 1; row >= 0; --row)
        list.DeleteItem(row);
    // Both vectors get their full length beforehand because GetColumnOrderArray fills a buffer it
    // is given. The layout must be read while the list control still has its columns.
    std::vector<int> order(kTaskColumnCount);
    std::vector<int> widths(kTaskColumnCount);
    list.GetColumnOrderArray(order.data(), kTaskColumnCount);
    for (int i = 0; i < kTaskColumnCount; ++i)
        widths[static_cast<size_t>(i)] = list.GetColumnWidth(i);
    if (const HKEY key = OpenAppKey()) {
        WriteColumnArray(key, kTaskListOrderValue, order);
        WriteColumnArray(key, kTaskListWidthValue, widths);
        RegCloseKey(key);
    }
    m_dropTarget.Revoke();
    CVekGuiListView::OnDestroy();
}

// Reports the background as erased without touching it, which avoids a flash before each repaint.
// Painting therefore has to cover the empty area too.
BOOL CTaskListView::OnEraseBkgnd(CDC*) { return TRUE; }

void CTaskListView::OnKeyUp(UINT key, UINT, UINT)
{
    // An ID of 0 asks OnRemoveTasks for the selected rows. Posting lets this key message finish
    // before any row disappears.
    if (key == VK_DELETE)
        PostMessage(UM_REMOVETASKS, 0, 0);
    Default();
}

// Searches by ID because row numbers change with every move or removal; -1 means that the task has
// no row.
int CTaskListView::FindRow(DWORD id) const
{
    CListCtrl& list = GetListCtrl();
    for (int row = 0, count = list.GetItemCount(); row < count; ++row)
        if (static_cast<DWORD>(list.GetItemData(row)) == id)
            return row;
    return -1;
}

// The rows come in ascending order, which OnMoveUp, OnMoveDown and the drag depend on.
std::vector<int> CTaskListView::SelectedRows() const
{
    CListCtrl& list = GetListCtrl();
    std::vector<int> rows;
    for (int row = list.GetNextItem(-1, LVNI_SELECTED); row != -1; row = list.GetNextItem(row, LVNI_SELECTED))
        rows.push_back(row);
    return rows;
}

void CTaskListView::RepaintRow(int row)
{
    RECT bounds {};
    if (GetListCtrl().GetItemRect(row, &bounds, LVIR_BOUNDS)) {
        ::InvalidateRect(m_hWnd, &bounds, FALSE);
        UpdateWindow();
    }
}

int CTaskListView::InsertRow(int index, DWORD id)
{
    // Every cell's text is asked as it is drawn.
    CListCtrl& list = GetListCtrl();
    // The ID in the item data is the row's only link to its task. This call sets up column 0
    // alone, so the loop below marks the others for callback text.
    const int row = list.InsertItem(LVIF_TEXT | LVIF_PARAM, index, LPSTR_TEXTCALLBACKW, 0, 0, 0, static_cast<LPARAM>(id));
    if (row >= 0)
        for (int column = 1; column < kTaskColumnCount; ++column)
            list.SetItemText(row, column, LPSTR_TEXTCALLBACKW);
    return row;
}

void CTaskListView::Rebuild()
{
    CListCtrl& list = GetListCtrl();
    // Kept by ID, since the rows are about to be deleted and a task may come back at another
    // index.
    std::set<DWORD> selected;
    for (const int row : SelectedRows())
        selected.insert(static_cast<DWORD>(list.GetItemData(row)));
    const int top = list.GetTopIndex();
    const int perPage = list.GetCountPerPage();
    // Drawing stays off until the list is filled again, so the emptied list is not seen.
    SendMessage(WM_SETREDRAW, FALSE, 0);
    list.DeleteAllItems();
    int count = 0;
    if (m_pTaskMan != nullptr) {
        // The vector changes on this thread only.
        for (const auto& task : m_pTaskMan->m_tasks) {
            const int row = InsertRow(count, task->id);
            if (row < 0)
                continue;
            if (selected.count(task->id) != 0)
                list.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
            ++count;
        }
    }
    // The refilled list starts at the top, so showing the former bottom row restores the scroll
    // position: top 10 with 20 rows a page asks for row 29. If only 15 rows remain, row 14 is
    // used.
    if (count > 0)
        list.EnsureVisible(std::min(top + perPage - 1, count - 1), FALSE);
    SendMessage(WM_SETREDRAW, TRUE, 0);
}

LRESULT CTaskListView::OnUpdateItem(WPARAM wParam, LPARAM lParam)
{
    const DWORD id = static_cast<DWORD>(wParam);
    if (id == 0) {
        Rebuild();
    } else {
        CListCtrl& list = GetListCtrl();
        const int row = FindRow(id);
        // Adding a task that already has a row, or changing or removing one without a row, does
        // nothing, so a repeated message is harmless.
        switch (lParam) {
        case kItemChanged:
            if (row >= 0)
                RepaintRow(row);
            break;
        case kItemAdded:
            if (row < 0)
                InsertRow(list.GetItemCount(), id);
            break;
        case kItemRemoved:
            if (row >= 0)
                list.DeleteItem(row);
            break;
        default:
            break;
        }
    }
    // Sent after every update, even one that found no row to change.
    if (const HWND main = MainWindow())
        ::PostMessageW(main, UM_TASKLISTCHANGED, wParam, 1);
    return 0;
}

LRESULT CTaskListView::OnRemoveTasks(WPARAM wParam, LPARAM)
{
    CListCtrl& list = GetListCtrl();
    const std::vector<int> selected = SelectedRows();
    const int first = selected.empty() ? -1 : selected.front();
    if (m_pTaskMan != nullptr) {
        if (wParam != 0) {
            m_pTaskMan->RemoveTask(static_cast<DWORD>(wParam));
        } else {
            // The tasks are gathered before any is removed, because a removal could shift the rows
            // being read. A row whose task is already gone from the queue is passed over.
            std::vector<boost::shared_ptr<TASKITEM>> tasks;
            for (const int row : selected)
                if (auto task = m_pTaskMan->FindTask(static_cast<DWORD>(list.GetItemData(row))))
                    tasks.push_back(std::move(task));
            if (!tasks.empty())
                m_pTaskMan->RemoveTasks(tasks);
        }
    }
    const int count = list.GetItemCount();
    // If the removal left nothing selected, the row that moved into the first gap is selected, so
    // Delete can be pressed repeatedly. With rows 3 and 4 of five removed, min(3, 2) selects row
    // 2, the new last one.
    if (first >= 0 && count > 0 && list.GetNextItem(-1, LVNI_SELECTED) == -1) {
        const int row = std::min(first, count - 1);
        list.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    }
    return 0;
}

bool CTaskListView::SwapRows(int first, int second)
{
    CListCtrl& list = GetListCtrl();
    const int count = list.GetItemCount();
    if (first < 0 || second < 0 || first >= count || second >= count)
        return false;
    constexpr UINT kStates = LVIS_SELECTED | LVIS_FOCUSED;
    const UINT a = list.GetItemState(first, kStates);
    const UINT b = list.GetItemState(second, kStates);
    // Two selected rows do not trade places. With rows 0 and 1 selected, moving up fails for row 0
    // at the edge and for row 1 here, so the block keeps its order.
    if ((a & LVIS_SELECTED) != 0 && (b & LVIS_SELECTED) != 0)
        return false;
    const DWORD idA = static_cast<DWORD>(list.GetItemData(first));
    const DWORD idB = static_cast<DWORD>(list.GetItemData(second));
    // The rows stay where they are and exchange IDs and states. The selection thus travels with
    // its task, and the callback texts follow the new IDs.
    list.SetItemData(first, idB);
    list.SetItemData(second, idA);
    list.SetItemState(first, b, kStates);
    list.SetItemState(second, a, kStates);
    // The queue makes the same exchange, or its order would part from the one shown.
    if (m_pTaskMan != nullptr)
        m_pTaskMan->SwapTasks(idA, idB);
    RepaintRow(first);
    RepaintRow(second);
    return true;
}

LRESULT CTaskListView::OnMoveUp(WPARAM, LPARAM)
{
    // Top row first: with 2 and 3 selected, row 2 moves to 1 and leaves an unselected row for 3 to
    // swap with. The other way round, SwapRows would refuse 3.
    for (const int row : SelectedRows())
        SwapRows(row, row - 1);
    return 0;
}

LRESULT CTaskListView::OnMoveDown(WPARAM, LPARAM)
{
    const std::vector<int> rows = SelectedRows();
    // Bottom row first, for the mirrored reason: the lower row has to clear the place that the
    // upper one moves into.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        SwapRows(*it, *it + 1);
    return 0;
}

LRESULT CTaskListView::OnSelectAll(WPARAM, LPARAM)
{
    // Index -1 applies the state to all rows at once.
    GetListCtrl().SetItemState(-1, LVIS_SELECTED, LVIS_SELECTED);
    return 0;
}

void CTaskListView::OnGetDispInfo(NMHDR* header, LRESULT* result)
{
    *result = 0;
    // The text pointer may be the callback marker instead of a buffer, so it is tested before
    // anything is written through it.
    LVITEMW& asked = reinterpret_cast<NMLVDISPINFOW*>(header)->item;
    if ((asked.mask & LVIF_TEXT) == 0 || asked.pszText == nullptr || asked.pszText == LPSTR_TEXTCALLBACKW
        || asked.cchTextMax <= 0 || m_pTaskMan == nullptr)
        return;
    if (asked.iItem < 0 || static_cast<size_t>(asked.iItem) >= m_pTaskMan->m_tasks.size())
        return;
    // The row's task by its ID; the queue's task at the row's index is
    // nearly always that one, and saves the search.
    const DWORD id = static_cast<DWORD>(asked.lParam);
    boost::shared_ptr<TASKITEM> task = m_pTaskMan->m_tasks[static_cast<size_t>(asked.iItem)];
    if (!task || task->id != id)
        task = m_pTaskMan->FindTask(id);
    if (!task)
        return;
    const CString text = GetTaskCellText(*task, asked.iSubItem);
    if (text.IsEmpty())
        return;
    // One character is kept for the terminator: a buffer of 260 takes at most 259 characters, and
    // longer text is cut.
    const int n = std::min(text.GetLength(), asked.cchTextMax - 1);
    std::copy_n(text.GetString(), n, asked.pszText);
    asked.pszText[n] = u'\0';
}

void CTaskListView::OnDblClk(NMHDR*, LRESULT* result)
{
    *result = 0;
    POINT pt {};
    GetCursorPos(&pt);
    ::ScreenToClient(m_hWnd, &pt);
    CListCtrl& list = GetListCtrl();
    const int row = list.HitTest(CPoint(pt.x, pt.y));
    // A double click beside the rows asks the main window for the command to convert files
    // instead.
    if (row == -1) {
        if (const HWND main = MainWindow())
            ::PostMessageW(main, UM_CONVERTFILES, 0, 0);
        return;
    }
    if (m_pTaskMan == nullptr)
        return;
    const boost::shared_ptr<TASKITEM> task = m_pTaskMan->FindTask(static_cast<DWORD>(list.GetItemData(row)));
    if (!task)
        return;
    // The shell opens an existing folder only; anything else starts nothing.
    ShellExecuteW(m_hWnd, u"open", GetPathFolder(task->outputPath), nullptr, nullptr, SW_SHOWNORMAL);
}

// Dragging rows: the view drags its selected rows' task IDs and takes the
// drop itself; the task manager moves the tasks and has the rows rebuilt.

namespace {

// How near the top or bottom edge the pointer scrolls the list.
constexpr int kScrollMargin = 20;

// Registering the same name again returns the same number, so the drag and the drop agree without
// storing it.
CLIPFORMAT MoveTaskFormat() { return RegisterClipboardFormatW(kMoveTaskItemFormat); }

} // namespace

void CTaskListView::OnBeginDrag(NMHDR*, LRESULT* result)
{
    *result = FALSE;
    CListCtrl& list = GetListCtrl();
    const std::vector<int> rows = SelectedRows();
    if (rows.empty())
        return;
    CMoveTaskItemMaker maker;
    for (const int row : rows) {
        tagQ7cClipboardFormatMoveTaskItemItem item {};
        item.id = static_cast<DWORD>(list.GetItemData(row));
        maker.Append(item);
    }
    tagQ7cClipboardFormatMoveTaskItemHeader header {};
    // The count must match the items appended above, since it describes them to the parser at the
    // drop.
    header.count = static_cast<DWORD>(rows.size());
    maker.SetHeader(header);

    CSharedFile file(GMEM_MOVEABLE, 4096);
    if (!file.Write(maker.GetData(), static_cast<UINT>(maker.GetSize())))
        return;
    COleDataSource source;
    // Detach gives up the memory block and the data source takes it over, so it is not freed here.
    source.CacheGlobalData(MoveTaskFormat(), file.Detach());
    // This call returns only when the drag has ended; a drop on this view runs OnDrop inside it.
    // The drop position is therefore cleared afterwards.
    const DROPEFFECT effect = source.DoDragDrop(DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK);
    m_nDropRow = -1;
    *result = effect != DROPEFFECT_NONE ? TRUE : FALSE;
}

RECT CTaskListView::DropBand(int row, BOOL before) const
{
    RECT bounds {};
    if (row < 0 || !GetListCtrl().GetItemRect(row, &bounds, LVIR_BOUNDS))
        return RECT {};
    const LONG edge = before ? bounds.top : bounds.bottom;
    // A strip three pixels high around the row's edge: an edge at 40 gives 39 to 42, with the
    // bottom excluded. Row -1 and a row past the end give an empty rectangle, which callers take
    // as no mark.
    return RECT { bounds.left, edge - 1, bounds.right, edge + 2 };
}

void CTaskListView::RepaintBand(const RECT& band)
{
    if (IsRectEmpty(&band))
        return;
    ::InvalidateRect(m_hWnd, &band, FALSE);
    UpdateWindow();
}

DROPEFFECT CTaskListView::OnDragEnter(COleDataObject* data, DWORD keyState, CPoint point)
{
    CVekGuiListView::OnDragEnter(data, keyState, point);
    // Any data is accepted at this point; OnDrop is where the format is checked.
    return DROPEFFECT_MOVE;
}

DROPEFFECT CTaskListView::OnDragOver(COleDataObject* data, DWORD keyState, CPoint point)
{
    CListCtrl& list = GetListCtrl();
    RECT client {};
    ::GetClientRect(m_hWnd, &client);
    SCROLLINFO scroll {};
    scroll.fMask = SIF_ALL;
    const bool scrolls = ::GetScrollInfo(m_hWnd, SB_VERT, &scroll) != FALSE;
    WORD line = 0xFFFF;
    // Downward scrolling is allowed while a further position exists. With 100 rows nMax is 99, and
    // with a page of 20 the positions up to 79 pass the test; 80 is the last one and fails.
    if (scrolls && point.y < client.top + kScrollMargin && scroll.nPos > scroll.nMin)
        line = SB_LINEUP;
    else if (scrolls && point.y > client.bottom - kScrollMargin && scroll.nMax > static_cast<int>(scroll.nPage)
        && scroll.nMax - static_cast<int>(scroll.nPage) >= scroll.nPos)
        line = SB_LINEDOWN;
    if (line != 0xFFFF) {
        SendMessage(WM_VSCROLL, MAKEWPARAM(line, 0), 0);
        // Scrolling moves the rows under the mark, so its position is forgotten and the full
        // redraw wipes it. Until the next move sets a row, OnDrop refuses the drop.
        m_nDropRow = -1;
        ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        return DROPEFFECT_SCROLL;
    }

    CVekGuiListView::OnDragOver(data, keyState, point);
    int row = list.HitTest(point);
    BOOL before = FALSE;
    if (row == -1) {
        // Below the last row the target is the row count. DropBand finds no such row, so no mark
        // is drawn there.
        row = list.GetItemCount();
    } else {
        RECT bounds {};
        list.GetItemRect(row, &bounds, LVIR_BOUNDS);
        // The upper half, middle line included, means before the row: with a top of 40 and a
        // bottom of 57, y up to 48 counts as before.
        before = point.y <= bounds.top + (bounds.bottom - bounds.top) / 2 ? TRUE : FALSE;
    }
    if (row != m_nDropRow || before != m_bDropBefore) {
        const RECT old = DropBand(m_nDropRow, m_bDropBefore);
        const RECT band = DropBand(row, before);
        // After row 2 and before row 3 are the same strip when the rows touch, so the mark is not
        // redrawn and does not flicker. Both also lead to index 3 in OnDrop.
        if (!EqualRect(&old, &band)) {
            // The old mark is wiped before the new one is drawn, because its repaint could
            // otherwise run over the new strip.
            RepaintBand(old);
            if (!IsRectEmpty(&band)) {
                CClientDC dc(this);
                CBrush white(RGB(255, 255, 255));
                CPen outline(PS_SOLID, 1, RGB(255, 255, 255));
                CBrush* oldBrush = dc.SelectObject(&white);
                CPen* oldPen = dc.SelectObject(&outline);
                dc.Rectangle(&band);
                // The former pen and brush go back first, since GDI objects must not be deleted
                // while selected in a device context.
                dc.SelectObject(oldPen);
                dc.SelectObject(oldBrush);
            }
        }
        m_nDropRow = row;
        m_bDropBefore = before;
    }
    return DROPEFFECT_MOVE;
}

void CTaskListView::OnDragLeave()
{
    // The strip is worked out from the two members, so it has to be repainted before they are
    // reset.
    RepaintBand(DropBand(m_nDropRow, m_bDropBefore));
    m_nDropRow = -1;
    m_bDropBefore = FALSE;
    CVekGuiListView::OnDragLeave();
}

BOOL CTaskListView::OnDrop(COleDataObject* data, DROPEFFECT effect, CPoint point)
{
    if (m_nDropRow == -1)
        return FALSE;
    const CLIPFORMAT format = MoveTaskFormat();
    // The result depends on the format alone: a block that cannot be parsed moves nothing but
    // still counts as a drop.
    const BOOL offered = data != nullptr && data->IsDataAvailable(format);
    if (offered) {
        if (const HGLOBAL block = data->GetGlobalData(format)) {
            std::vector<DWORD> ids;
            CMoveTaskItemParser parser;
            if (const void* bytes = GlobalLock(block)) {
                // The size is that of the memory block, which can be larger than the data written
                // into it. The IDs are copied out before the block is unlocked.
                if (SUCCEEDED(parser.Parse(bytes, GlobalSize(block))))
                    for (const auto* item : parser.GetItems())
                        ids.push_back(item->id);
                GlobalUnlock(block);
            }
            // The index is where the tasks go, counted with the dragged rows still in place: 3 for
            // before row 3, 4 for after it. The IDs keep the order they had in the list.
            if (m_pTaskMan != nullptr && !ids.empty())
                m_pTaskMan->MoveTasks(ids, m_bDropBefore ? m_nDropRow : m_nDropRow + 1);
            // GetGlobalData hands the block to its caller, who has to free it.
            GlobalFree(block);
        }
    }
    CVekGuiListView::OnDrop(data, effect, point);
    return offered;
}
