/*
 * Keeps a report list in step with the item map of a connection document's manager. A row stores
 * only an item ID; texts and images are looked up by that ID under the manager's lock when the
 * control asks for them. Posted change batches go through UpdateItem, which inserts, deletes or
 * repaints one row, or rebuilds the list for ID 0. Column order, widths and sort state sit in an
 * object shared by the lists of a class: UM_LISTINIT fills it before layout and sorting use it,
 * header changes update it, and window destruction writes it to the registry.
 */
#include "serverlink/app/Q7ConnListView.h"

#include "serverlink/app/RegValues.h"

#include "platform/base/WinError.h"
#include "platform/kernel/Registry.h"
#include "platform/ui/CWinApp.h"
#include "platform/ui/Input.h"
#include "platform/ui/Messages.h"
#include "platform/ui/SystemMetrics.h"
#include "platform/ui/Window.h"
#include "platform/ui/Windows.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <set>

namespace {

// The filter every row is held against: the application's search field
// and text, read once for a rebuild.
struct CRowFilter {
    CString text;
    int metadataId { 0 };
};

CRowFilter CurrentFilter()
{
    IServerlinkApp* app = GetServerlinkApp();
    if (app == nullptr)
        return {};
    // The settings are copied into a local, and the text view below points into that copy. The
    // characters must therefore be in the CString before the function returns.
    const AppSettings settings = app->Settings();
    const std::u16string_view text = SettingText(settings.FilterText);
    return CRowFilter { CString(text.data(), static_cast<int>(text.size())), static_cast<int>(settings.Search.MetadataID) };
}

} // namespace

CListColumnState::CListColumnState(LPCWSTR stem)
{
    const CString base(stem);
    orderName = base + u".Order";
    widthName = base + u".Width";
    sortColumnName = base + u".Sort.Col";
    sortUpName = base + u".Sort.UpDir";
}

HRESULT CreateConnListWindow(CQ7ConnListView* list, HWND parent, BOOL show)
{
    return list->CreateInParent(parent, show);
}

const std::vector<SearchField>& ConnListSearchFields(const CQ7ConnListView* list)
{
    return list->GetSearchFields();
}

// Both references are kept, not copied, so the column state and the search fields must outlive
// every list built on them.
CQ7ConnListView::CQ7ConnListView(CQ7ConnDoc* doc, CListColumnState& columns, std::vector<SearchField>& searchFields)
    : CQ7ConnItem(doc), m_columns(columns), m_searchFields(searchFields)
{
}

CQ7ConnListView::~CQ7ConnListView()
{
    if (m_hWnd != nullptr)
        DestroyWindow();
}

// Header notifications are mapped in their W and A forms because the header sends whichever its
// parent's notify format asks for. The 0 is the header's control ID.
BEGIN_MESSAGE_MAP(CQ7ConnListView, CVekGuiListCtrl)
    ON_MESSAGE(UM_LISTINIT, &CQ7ConnListView::OnListInit)
    ON_MESSAGE(UM_LISTHEADERCHANGED, &CQ7ConnListView::OnHeaderChanged)
    ON_MESSAGE(UM_LISTREFRESH, &CQ7ConnListView::OnListRefresh)
    ON_MESSAGE(UM_LISTITEMSREADY, &CQ7ConnListView::OnItemsReady)
    ON_MESSAGE(UM_LISTUPDATEITEM, &CQ7ConnListView::OnUpdateItem)
    ON_MESSAGE(UM_LISTSELECTALL, &CQ7ConnListView::OnSelectAll)
    ON_NOTIFY_REFLECT(LVN_ITEMCHANGED, &CQ7ConnListView::OnItemChanged)
    ON_NOTIFY_REFLECT(LVN_GETDISPINFOW, &CQ7ConnListView::OnGetDispInfo)
    ON_NOTIFY_REFLECT(NM_DBLCLK, &CQ7ConnListView::OnDblClk)
    ON_NOTIFY(HDN_ITEMCLICKW, 0, &CQ7ConnListView::OnHeaderItemClick)
    ON_NOTIFY(HDN_ITEMCLICKA, 0, &CQ7ConnListView::OnHeaderItemClick)
    ON_NOTIFY(HDN_ITEMCHANGEDW, 0, &CQ7ConnListView::OnHeaderLayoutChanged)
    ON_NOTIFY(HDN_ITEMCHANGEDA, 0, &CQ7ConnListView::OnHeaderLayoutChanged)
    ON_NOTIFY(HDN_ENDDRAG, 0, &CQ7ConnListView::OnHeaderLayoutChanged)
    ON_NOTIFY(HDN_DIVIDERDBLCLICKW, 0, &CQ7ConnListView::OnHeaderLayoutChanged)
    ON_NOTIFY(HDN_DIVIDERDBLCLICKA, 0, &CQ7ConnListView::OnHeaderLayoutChanged)
    ON_WM_SHOWWINDOW()
    ON_WM_DESTROY()
END_MESSAGE_MAP()

HRESULT CQ7ConnListView::CreateInParent(HWND parent, BOOL show)
{
    RECT client {};
    ::GetClientRect(parent, &client);
    const BOOL made = Create(kConnListStyle, client, CWnd::FromHandle(parent), kConnListCtrlId);
    // Sent rather than posted, so that the columns and their layout are in place before the window
    // is shown.
    SendMessage(UM_LISTINIT, 0, 0);
    ShowWindow(show ? SW_SHOW : SW_HIDE);
    return made ? S_OK : E_FAIL;
}

HRESULT CQ7ConnListView::ShowFolder(DWORD)
{
    return E_NOTIMPL;
}

HRESULT CQ7ConnListView::SetViewStyle(DWORD style)
{
    if (style == 0xFFFFFFFF)
        return S_FALSE;
    const auto now = static_cast<DWORD>(GetWindowLongPtrW(m_hWnd, GWL_STYLE));
    // Only the type bits are replaced. With 0x56000109 and LVS_LIST (3), the mask leaves
    // 0x56000108 and the result is 0x5600010B.
    SetWindowLongPtrW(m_hWnd, GWL_STYLE, static_cast<LONG_PTR>((now & ~LVS_TYPEMASK) | style));
    return S_OK;
}

DWORD CQ7ConnListView::GetViewStyle() const
{
    return static_cast<DWORD>(GetWindowLongPtrW(m_hWnd, GWL_STYLE)) & LVS_TYPEMASK;
}

const std::vector<SearchField>& CQ7ConnListView::GetSearchFields() const
{
    return m_searchFields;
}

CQ7ConnConnMan* CQ7ConnListView::GetManager() const
{
    // The raw pointer owns nothing and is null without a document or a manager, so callers test it
    // before use.
    return GetDoc() != nullptr ? GetDoc()->GetConnMan().get() : nullptr;
}

std::vector<CQ7ConnListView::ItemPtr> CQ7ConnListView::GetShownItems() const
{
    CQ7ConnConnMan* manager = GetManager();
    return manager != nullptr ? manager->GetItemsOfKind(kConnItemFile) : std::vector<ItemPtr>();
}

// Reads the settings anew on each call, which suits a single item; Rebuild reads them once for its
// whole pass. GetSearchText requires the lock taken here.
BOOL CQ7ConnListView::PassesFilter(const CQ7ConnManItem& item) const
{
    const CRowFilter filter = CurrentFilter();
    CQ7ConnConnMan* manager = GetManager();
    if (manager == nullptr)
        return FALSE;
    const CQ7ConnConnMan::Lock lock = manager->LockItems();
    return MatchesFilterText(filter.text, GetSearchText(item, filter.metadataId));
}

int CQ7ConnListView::FindRow(DWORD id) const
{
    LVFINDINFOW find;
    find.flags = LVFI_PARAM;
    find.lParam = static_cast<LPARAM>(id);
    // With LVFI_PARAM alone the other fields of the structure are not looked at. Start index -1
    // searches from the first row, and -1 comes back when no row has the ID.
    return FindItem(&find, -1);
}

// Appends at the end, whatever the sort order; Sort puts the row in its place later. No text is
// stored: the callback markers make the control ask OnGetDispInfo for it. InsertItem covers column
// 0, so the loop starts at 1. A negative result means that nothing was inserted.
int CQ7ConnListView::InsertRow(DWORD id)
{
    const int row = InsertItem(LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM, GetItemCount(), LPSTR_TEXTCALLBACKW, 0, 0, I_IMAGECALLBACK,
        static_cast<LPARAM>(id));
    if (row < 0)
        return row;
    const int columns = GetHeaderCtrl()->GetItemCount();
    for (int sub = 1; sub < columns; ++sub)
        SetItemText(row, sub, LPSTR_TEXTCALLBACKW);
    return row;
}

void CQ7ConnListView::Rebuild(int reason)
{
    CQ7ConnConnMan* manager = GetManager();
    if (manager == nullptr)
        return;
    // A changed filter keeps the rows that still match, and with them their selection. Any other
    // reason starts from an empty list.
    if (reason != kFilterTextChanged)
        DeleteAllItems();
    SendMessage(WM_SETREDRAW, FALSE, 0);
    const CRowFilter filter = CurrentFilter();
    // The lock is taken per item and released before rows are inserted or deleted, so it is not
    // held through the whole rebuild.
    auto passes = [&](const CQ7ConnManItem& item) {
        const CQ7ConnConnMan::Lock lock = manager->LockItems();
        return MatchesFilterText(filter.text, GetSearchText(item, filter.metadataId)) != FALSE;
    };
    // IDs already listed, so that a kept row is not inserted a second time.
    std::set<DWORD> rows;
    for (int row = 0; row < GetItemCount(); ++row)
        rows.insert(static_cast<DWORD>(GetItemData(row)));
    for (const ItemPtr& item : GetShownItems()) {
        if (item && !rows.contains(item->m_dwId) && passes(*item))
            InsertRow(item->m_dwId);
    }
    // Runs from the bottom so that a deletion does not shift rows still to be visited. Example:
    // rows 3 and 5 are kept and the new filter matches 5 and 8. The loop above appends 8, then
    // this one drops 3, leaving 5 and 8.
    for (int row = GetItemCount() - 1; row >= 0; --row) {
        ItemPtr item;
        manager->GetItem(static_cast<DWORD>(GetItemData(row)), item);
        if (!item || !passes(*item))
            DeleteItem(row);
    }
    // Switching redraw on again does not paint what changed in between, hence the Invalidate.
    SendMessage(WM_SETREDRAW, TRUE, 0);
    Invalidate();
}

// Compares the manager's map with the list: an item without a row may get one, a row without an
// item is deleted, and where both exist the row is at most repainted. Repainting is enough because
// the control fetches the texts again as it draws.
void CQ7ConnListView::UpdateItem(DWORD id, int reason)
{
    CQ7ConnConnMan* manager = GetManager();
    if (manager == nullptr)
        return;
    if (id == 0) {
        Rebuild(reason);
        return;
    }
    ItemPtr item;
    manager->GetItem(id, item);
    const int row = FindRow(id);
    if (row == -1) {
        // The same tests as in a rebuild: the item must be of a kind the list shows and must pass
        // the filter.
        if (item && ShowsItem(*item) && PassesFilter(*item))
            InsertRow(id);
        return;
    }
    if (!item) {
        DeleteItem(row);
        return;
    }
    RECT client {};
    GetClientRect(&client);
    RECT shown {};
    if (reason == kItemChanged && GetViewStyle() == LVS_REPORT) {
        // Only a row on screen is drawn again.
        const int top = GetTopIndex();
        // The upper bound is inclusive because GetCountPerPage counts only fully visible rows.
        // With top row 10 and 20 per page, row 30 may still show in part at the bottom edge.
        if (row < top || row > top + GetCountPerPage() || !GetItemRect(row, &shown, LVIR_BOUNDS))
            return;
    } else if (reason == kItemChanged || (reason == kItemPictureChanged && GetViewStyle() == LVS_ICON)) {
        RECT r {};
        // Outside report view the row's rectangle is cut to the client area, and an empty
        // intersection means that nothing visible changed. A changed picture repaints just the
        // icon.
        if (!GetItemRect(row, &r, reason == kItemChanged ? LVIR_BOUNDS : LVIR_ICON) || !IntersectRect(&shown, &r, &client))
            return;
    } else {
        return;
    }
    ::InvalidateRect(m_hWnd, &shown, TRUE);
    UpdateWindow();
}

// Callback of SortItems: the first two arguments are the rows' item IDs, the third is the list
// itself. It uses the manager without a test, which Sort has made before starting.
int CQ7ConnListView::CompareRows(LPARAM first, LPARAM second, LPARAM list)
{
    const auto* self = reinterpret_cast<const CQ7ConnListView*>(list);
    CQ7ConnConnMan* manager = self->GetManager();
    ItemPtr a;
    ItemPtr b;
    manager->GetItem(static_cast<DWORD>(first), a);
    manager->GetItem(static_cast<DWORD>(second), b);
    // If only a is gone the result is 1 - 0 = 1, if only b is gone it is -1, if both are gone 0.
    // Returning here, before the direction is applied, keeps such rows last in descending order
    // too.
    if (!a || !b)
        return (a ? 0 : 1) - (b ? 0 : 1); // rows whose item went, last
    const CQ7ConnConnMan::Lock lock = manager->LockItems();
    const int order = self->CompareItems(*a, *b, self->m_columns.sortColumn);
    return self->m_columns.ascending ? order : -order;
}

void CQ7ConnListView::Sort()
{
    // The sort column is shared state and may not fit this header, for example while it has no
    // columns yet; then the rows stay as they are.
    if (GetManager() == nullptr || m_columns.sortColumn < 0 || m_columns.sortColumn >= GetHeaderCtrl()->GetItemCount())
        return;
    SortItems(&CompareRows, reinterpret_cast<DWORD_PTR>(this));
}

// Each column remembers its own direction and a click inverts it. A column at FALSE sorts
// ascending on its first click and descending on the second, even if another column was sorted in
// between.
void CQ7ConnListView::SortByColumn(int column)
{
    if (column < 0 || static_cast<size_t>(column) >= m_columns.directions.size())
        return;
    auto& direction = m_columns.directions[static_cast<size_t>(column)];
    direction = !direction;
    m_columns.ascending = direction;
    m_columns.sortColumn = column;
    Sort();
    DrawSortArrows();
}

void CQ7ConnListView::DrawSortArrows()
{
    CHeaderCtrl* header = GetHeaderCtrl();
    for (int i = 0; i < header->GetItemCount(); ++i) {
        HDITEMW item;
        item.mask = HDI_FORMAT;
        if (!header->GetItem(i, &item))
            continue;
        // The old arrow and image bits are cleared on every column first, so that the previous
        // sort column loses its arrow.
        item.fmt &= ~(HDF_SORTUP | HDF_SORTDOWN | HDF_IMAGE | HDF_BITMAP | HDF_BITMAP_ON_RIGHT);
        if (i == m_columns.sortColumn)
            item.fmt |= m_columns.ascending ? HDF_SORTUP : HDF_SORTDOWN;
        header->SetItem(i, &item);
    }
}

// Applies order and widths only when their sizes equal the column count. After SaveColumnState has
// emptied the arrays both tests fail, and the widths given at insertion stay.
void CQ7ConnListView::ApplyLayout()
{
    const int count = GetHeaderCtrl()->GetItemCount();
    if (m_columns.order.size() == static_cast<size_t>(count) && count > 0)
        SetColumnOrderArray(count, m_columns.order.data());
    if (m_columns.widths.size() == static_cast<size_t>(count))
        for (int i = 0; i < count; ++i)
            SetColumnWidth(i, m_columns.widths[static_cast<size_t>(i)]);
}

void CQ7ConnListView::SetCanTransfer(bool always)
{
    IServerlinkApp* app = GetServerlinkApp();
    if (app == nullptr)
        return;
    const DWORD selected = GetSelectedCount() != 0 ? 1 : 0;
    // Selection changes arrive row by row, so nothing is written or posted until the flag really
    // flips. The parameter skips this test and forces the update.
    if (!always && (app->Settings().CommandStates.CanTransfer != 0 ? 1U : 0U) == selected)
        return;
    app->ChangeSettings([selected](AppSettings& settings) { settings.CommandStates.CanTransfer = selected; });
    if (const HWND main = app->GetMainWindow())
        PostMessageW(main, UM_TASKSTATECHANGED, 0, 0);
}

void CQ7ConnListView::LoadColumnState(int count)
{
    const HKEY key = OpenAppKey();
    if (key == nullptr)
        return;
    // The layout comes from outside: what does not fit these columns is
    // left alone.
    std::vector<int> order;
    // The order is taken only if it names each column once, since SetColumnOrderArray needs a full
    // arrangement. On failure the defaults set by OnListInit remain.
    if (ReadColumnArray(key, m_columns.orderName, count, order) && IsPermutation(order))
        m_columns.order = std::move(order);
    std::vector<int> widths;
    if (ReadColumnArray(key, m_columns.widthName, count, widths))
        m_columns.widths = std::move(widths);
    // A missing or wrong value is past every column, and keeps the flag.
    const DWORD column = QueryRegDword(key, m_columns.sortColumnName, 0xFFFFFFFF);
    if (column < static_cast<DWORD>(count))
        m_columns.sortColumn = static_cast<int>(column);
    m_columns.ascending = QueryRegDword(key, m_columns.sortUpName, m_columns.ascending ? 1 : 0) != 0 ? TRUE : FALSE;
    RegCloseKey(key);
}

// Writes the layout, then empties the shared arrays and clears the loaded flag. Lists of the class
// destroyed later therefore do not write again, and firstInit stays FALSE, so the registry is not
// read a second time either.
void CQ7ConnListView::SaveColumnState()
{
    if (const HKEY key = OpenAppKey()) {
        WriteColumnArray(key, m_columns.orderName, m_columns.order);
        WriteColumnArray(key, m_columns.widthName, m_columns.widths);
        SetRegDword(key, m_columns.sortColumnName, static_cast<DWORD>(m_columns.sortColumn));
        SetRegDword(key, m_columns.sortUpName, m_columns.ascending ? 1 : 0);
        RegCloseKey(key);
    }
    m_columns.order.clear();
    m_columns.widths.clear();
    m_columns.loaded = FALSE;
}

// A queued UM_LISTREFRESH carries a batch in its wParam, and Windows discards a destroyed window's
// messages without freeing what they point to. The message range is limited to that one message,
// so others stay queued.
void CQ7ConnListView::DropQueuedBatches()
{
    if (m_hWnd == nullptr)
        return;
    MSG msg {};
    while (PeekMessageW(&msg, m_hWnd, UM_LISTREFRESH, UM_LISTREFRESH, PM_REMOVE))
        TakeItemChanges(msg.wParam); // freed here
}

LRESULT CQ7ConnListView::OnListInit(WPARAM wParam, LPARAM lParam)
{
    OnInitControl(wParam, lParam);
    if (m_searchFields.empty())
        FillSearchFields(m_searchFields);
    const std::vector<CListColumn> columns = Columns();
    const int count = static_cast<int>(columns.size());
    // The default widths: each column's share of the client width less a
    // vertical scroll bar. Columns start with them, so that a list made
    // after the class's layout was written and freed is still usable.
    RECT client {};
    GetClientRect(&client);
    const int room = static_cast<int>(client.right - client.left) - GetSystemMetrics(SM_CXVSCROLL);
    std::vector<int> widths;
    // With 1017 pixels of client width and a 17 pixel scroll bar, room is 1000 and a 30 percent
    // column gets 300. Integer division drops fractions.
    for (const CListColumn& column : columns)
        widths.push_back(column.percent * room / 100);
    for (int i = 0; i < count; ++i)
        InsertColumn(i, columns[static_cast<size_t>(i)].caption, columns[static_cast<size_t>(i)].format, widths[static_cast<size_t>(i)], i);
    CreateImageLists();
    // Only the first list of a class sets defaults and reads the registry. Defaults go in first
    // because LoadColumnState replaces just the values it accepts.
    if (m_columns.firstInit) {
        m_columns.order.resize(static_cast<size_t>(count));
        std::iota(m_columns.order.begin(), m_columns.order.end(), 0);
        m_columns.widths = widths;
        m_columns.sortColumn = 0;
        m_columns.ascending = TRUE;
        m_columns.directions.assign(static_cast<size_t>(count), FALSE);
        LoadColumnState(count);
        // Brings the click memory in line with the loaded sort: a descending sort on column 2
        // stores FALSE there, so the next click on it turns to ascending.
        if (m_columns.sortColumn < count)
            m_columns.directions[static_cast<size_t>(m_columns.sortColumn)] = m_columns.ascending;
        m_columns.firstInit = FALSE;
        m_columns.loaded = TRUE;
    }
    SetViewStyle(LVS_REPORT);
    ApplyLayout();
    return 0;
}

LRESULT CQ7ConnListView::OnHeaderChanged(WPARAM, LPARAM)
{
    const int count = GetHeaderCtrl()->GetItemCount();
    // Until the state is loaded, and again after it was saved, the shared arrays must not be
    // refilled from this header.
    if (!m_columns.loaded || count <= 0)
        return 0;
    m_columns.order.assign(static_cast<size_t>(count), 0);
    GetColumnOrderArray(m_columns.order.data(), count);
    m_columns.widths.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        m_columns.widths[static_cast<size_t>(i)] = GetColumnWidth(i);
    return 0;
}

LRESULT CQ7ConnListView::OnListRefresh(WPARAM wParam, LPARAM)
{
    // Takes ownership of the batch, which is freed on every way out.
    const std::unique_ptr<std::vector<ItemChange>> changes = TakeItemChanges(wParam);
    if (!changes)
        return 0;
    // With a threshold of 5, a batch of six changes switches redrawing off, while five are applied
    // with it on.
    const bool quiet = changes->size() > kListRedrawThreshold;
    if (quiet)
        SendMessage(WM_SETREDRAW, FALSE, 0);
    for (const ItemChange& change : *changes) {
        // Checked before each change because applying one sends messages, and the window may be
        // gone afterwards.
        if (m_hWnd == nullptr)
            break;
        UpdateItem(change.id, change.reason);
    }
    if (quiet && m_hWnd != nullptr) {
        SendMessage(WM_SETREDRAW, TRUE, 0);
        Invalidate();
    }
    return 0;
}

LRESULT CQ7ConnListView::OnItemsReady(WPARAM, LPARAM)
{
    Sort();
    return 0;
}

LRESULT CQ7ConnListView::OnUpdateItem(WPARAM wParam, LPARAM lParam)
{
    if (GetManager() == nullptr)
        return -1;
    UpdateItem(static_cast<DWORD>(wParam), static_cast<int>(lParam));
    return 0;
}

LRESULT CQ7ConnListView::OnSelectAll(WPARAM, LPARAM)
{
    // Index -1 addresses all rows at once.
    SetItemState(-1, LVIS_SELECTED, LVIS_SELECTED);
    return 0;
}

void CQ7ConnListView::OnItemChanged(NMHDR*, LRESULT* result)
{
    SetCanTransfer(false);
    *result = 0;
}

void CQ7ConnListView::OnGetDispInfo(NMHDR* header, LRESULT* result)
{
    *result = 0;
    auto* info = reinterpret_cast<NMLVDISPINFOW*>(header);
    LVITEMW& asked = info->item;
    CQ7ConnConnMan* manager = GetManager();
    ItemPtr item;
    if (manager != nullptr)
        manager->GetItem(static_cast<DWORD>(asked.lParam), item);
    CString text;
    int image = -1;
    // An item that has left the manager gives an empty text and image -1, so its row can still be
    // drawn until it is deleted.
    if (item) {
        const CQ7ConnConnMan::Lock lock = manager->LockItems();
        if (asked.mask & LVIF_TEXT)
            text = GetColumnText(*item, asked.iSubItem);
        if (asked.mask & LVIF_IMAGE)
            image = GetItemImage(*item);
    }
    // The buffer is the list's: the text is cut to the size it gives.
    if ((asked.mask & LVIF_TEXT) && asked.pszText != nullptr && asked.pszText != LPSTR_TEXTCALLBACKW && asked.cchTextMax > 0) {
        // One place is kept for the terminator: a buffer of 260 takes at most 259 characters.
        const int n = std::min(text.GetLength(), asked.cchTextMax - 1);
        std::copy_n(text.GetString(), n, asked.pszText);
        asked.pszText[n] = u'\0';
    }
    if (asked.mask & LVIF_IMAGE)
        asked.iImage = image;
}

void CQ7ConnListView::OnDblClk(NMHDR*, LRESULT* result)
{
    *result = 0;
    POINT pt {};
    GetCursorPos(&pt);
    ::ScreenToClient(m_hWnd, &pt);
    // The position comes from the cursor, since the notification data is not used. A miss goes to
    // the class's own handler; a hit is posted, so the open starts after this notification has
    // returned.
    if (HitTest(CPoint(pt.x, pt.y)) == -1) {
        OnDblClkEmpty();
        return;
    }
    IServerlinkApp* app = GetServerlinkApp();
    if (app != nullptr && app->GetMainWindow() != nullptr)
        PostMessageW(app->GetMainWindow(), UM_LOCALITEMOPEN, 0, 0);
}

void CQ7ConnListView::OnHeaderItemClick(NMHDR* header, LRESULT* result)
{
    // iItem is the column's index, not its place on screen, so dragging columns about does not
    // change which one is sorted.
    SortByColumn(reinterpret_cast<NMHEADERW*>(header)->iItem);
    *result = Default();
}

void CQ7ConnListView::OnHeaderLayoutChanged(NMHDR*, LRESULT* result)
{
    // The header's own handling (a drop moves the item, a divider's double
    // click fits the column) comes first; the layout is read after it.
    PostMessage(UM_LISTHEADERCHANGED, 0, 0);
    *result = Default();
}

void CQ7ConnListView::OnShowWindow(BOOL show, UINT)
{
    if (show) {
        // Another list of the class may have changed the shared layout and sort while this one was
        // hidden, so both are applied anew on showing.
        ApplyLayout();
        DrawSortArrows();
        Sort();
        // Forced, because the application-wide flag may still reflect another list's selection.
        SetCanTransfer(true);
    }
    Default();
}

void CQ7ConnListView::OnDestroy()
{
    // Batches are freed and the layout is saved before Default, while the window still exists.
    DropQueuedBatches();
    if (m_columns.loaded)
        SaveColumnState();
    Default();
}

LRESULT CQ7ConnListView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // The last moment a batch posted while the window went can be found.
    if (message == WM_NCDESTROY)
        DropQueuedBatches();
    return CVekGuiListCtrl::WindowProc(message, wParam, lParam);
}
