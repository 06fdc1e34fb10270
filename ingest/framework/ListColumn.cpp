/*
 * Keeps the layout of a list's columns: which are shown, how wide, in what order and by which keys
 * sorted, and moves it between the profile, the list control and the column dialog. Three numbers
 * name a column: its row in the table, its id, which indexes m_widths and serves as sort key, and
 * its index among the shown columns, which is its number in the list control. A negative width
 * means hidden. LoadProfile has to run first, since until then no column counts as shown and the
 * changing methods do little or nothing.
 */
#include "ingest/framework/ListColumn.h"

#include "platform/ui/AppProfile.h"
#include "platform/ui/CListCtrl.h"
#include "platform/ui/Menu.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>

namespace {

constexpr char16_t kVersion[] = u"Version";
// These names are the keys in the user's profile; a changed name leaves the layouts already stored
// unread.
constexpr char16_t kColumnWidth[] = u"ColumnWidth2";
constexpr char16_t kColumnOrder[] = u"ColumnOrder2";
constexpr char16_t kSortInfo[] = u"SortInfo2";

// Width 0 is valid and still counts as shown. The hidden mark -1 fails the test, so saved hidden
// columns stay hidden on loading.
bool IsWidth(int width) { return width >= 0 && width <= kMaxColumnWidth; }

// A binary profile value as little-endian int32s; nothing when it is
// missing. `bytes` tells its length, which the callers judge.
std::optional<std::vector<int>> ReadInts(LPCWSTR section, LPCWSTR entry, UINT& bytes)
{
    BYTE* raw = nullptr;
    bytes = 0;
    if (!CAppProfile::Current().GetProfileBinary(section, entry, &raw, &bytes))
        return std::nullopt;
    // The profile call hands over an array that must be freed; owning it here covers each way out,
    // including an exception from the vector.
    const std::unique_ptr<BYTE[]> owned(raw);
    // Leftover bytes are dropped: 6 bytes give one value while `bytes` still says 6, so a caller
    // comparing exact lengths rejects them.
    std::vector<int> values(bytes / 4);
    for (size_t i = 0; i < values.size(); ++i) {
        const BYTE* p = raw + i * 4;
        // Bytes 2C 01 00 00 give 300 and four FF bytes give -1. Widening to 32 unsigned bits first
        // keeps the shift by 24 out of an int's sign bit.
        values[i] = static_cast<int>(static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8)
            | (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24));
    }
    return values;
}

void WriteInts(LPCWSTR section, LPCWSTR entry, const std::vector<int>& values)
{
    std::vector<BYTE> bytes(values.size() * 4);
    for (size_t i = 0; i < values.size(); ++i) {
        // The unsigned copy makes the shifts plain bit moves, so -1 is stored as four FF bytes and
        // ReadInts gets it back.
        const auto v = static_cast<std::uint32_t>(values[i]);
        for (int b = 0; b < 4; ++b)
            bytes[i * 4 + static_cast<size_t>(b)] = static_cast<BYTE>(v >> (8 * b));
    }
    CAppProfile::Current().WriteProfileBinary(section, entry, bytes.data(), static_cast<UINT>(bytes.size()));
}

} // namespace

CListColumn::CListColumn(std::span<const tagColumnSet> sets, int setIndex)
    : m_setIndex(setIndex)
{
    if (setIndex < 0 || static_cast<size_t>(setIndex) >= sets.size())
        throw std::invalid_argument("no such column set");
    m_set = sets[static_cast<size_t>(setIndex)];
    // The widths are indexed by id: every id must name a row, once.
    std::vector<bool> seen(static_cast<size_t>(std::max(m_set.rowCount, 0)), false);
    // These checks let the other methods index m_widths by a row's id and use row 0 without
    // testing again.
    if (m_set.rows == nullptr || m_set.rowCount <= 0)
        throw std::invalid_argument("empty column set");
    for (int r = 0; r < m_set.rowCount; ++r) {
        const int id = Row(r).id;
        // As many ids as rows, all in range and none repeated, means each index of m_widths
        // belongs to exactly one row.
        if (id < 0 || id >= m_set.rowCount || seen[static_cast<size_t>(id)])
            throw std::invalid_argument("column ids are not the rows' indexes");
        seen[static_cast<size_t>(id)] = true;
    }
}

// ---- the profile ---------------------------------------------------------

void CListColumn::LoadProfile()
{
    // A second call returns at once, so changes made since the first load are not overwritten by
    // the stored layout.
    if (m_loaded)
        return;
    const int rows = m_set.rowCount;
    const LPCWSTR section = m_set.section;
    const int version = static_cast<int>(CAppProfile::Current().GetProfileInt(section, kVersion, 0));
    m_widths.assign(static_cast<size_t>(rows), -1);

    bool present = false;
    // A layout stored under another version is ignored as a whole, order and sort keys included. A
    // missing version reads as 0.
    if (version == m_set.version) {
        UINT bytes = 0;
        const auto saved = ReadInts(section, kColumnWidth, bytes);
        // A shorter list is accepted and the columns it does not reach stay hidden; a longer one
        // cannot belong to this table and brings the defaults.
        if (saved && bytes <= static_cast<UINT>(rows) * 4) {
            for (size_t i = 0; i < saved->size(); ++i)
                if (IsWidth((*saved)[i]))
                    m_widths[i] = (*saved)[i];
            present = true;
        }
    }
    if (!present) {
        for (int r = 0; r < rows; ++r) {
            const tagColumnRow& row = Row(r);
            m_widths[static_cast<size_t>(row.id)] = row.defaultShown && row.selectable && IsWidth(row.width) ? row.width : -1;
        }
    }
    // Set before the calls below, because IsColumnShown and SetColumnWidth do nothing useful while
    // it is false.
    m_loaded = true;
    // The title column is always there.
    if (!IsColumnShown(0))
        SetColumnWidth(0, Row(0).width);
    m_shownCount = CountShown();

    m_order.clear();
    m_sortInfo.clear();
    if (present) {
        UINT bytes = 0;
        if (auto order = ReadInts(section, kColumnOrder, bytes)) {
            // The order lists indexes among the shown columns, so it can be used only if its
            // length matches the number shown now.
            if (bytes == static_cast<UINT>(m_shownCount) * 4 && IsPermutationOfShown(*order))
                m_order = std::move(*order);
            // One value for the direction and one key slot per row: a table of 5 rows needs 6
            // values, 24 bytes.
            if (auto sort = ReadInts(section, kSortInfo, bytes); sort && bytes == static_cast<UINT>(rows + 1) * 4) {
                m_sortInfo = std::move(*sort);
                DropBadSortKeys();
            }
        }
    }
    if (m_sortInfo.empty()) {
        // The default is ascending with no key; -1 marks a free slot.
        m_sortInfo.assign(static_cast<size_t>(rows + 1), -1);
        m_sortInfo[0] = 1;
    }
}

void CListColumn::SaveProfile() const
{
    const LPCWSTR section = m_set.section;
    CAppProfile::Current().WriteProfileInt(section, kVersion, m_set.version);
    // An empty list is not written, which leaves the value already in the profile as it is.
    if (!m_widths.empty())
        WriteInts(section, kColumnWidth, m_widths);
    if (!m_order.empty())
        WriteInts(section, kColumnOrder, m_order);
    if (!m_sortInfo.empty())
        WriteInts(section, kSortInfo, m_sortInfo);
}

bool CListColumn::IsPermutationOfShown(const std::vector<int>& order) const
{
    // Tests that the values 0 to n-1 each occur once, n being the list's own length: {2, 0, 1}
    // passes, {0, 2, 2} and {0, 1, 3} fail. An empty list passes too, so callers compare the
    // length with the shown count themselves.
    std::vector<bool> seen(order.size(), false);
    for (const int index : order) {
        if (index < 0 || static_cast<size_t>(index) >= order.size() || seen[static_cast<size_t>(index)])
            return false;
        seen[static_cast<size_t>(index)] = true;
    }
    return true;
}

// A key that names no column ends the list: the sort and the header's arrow
// index by it.
void CListColumn::DropBadSortKeys()
{
    // Slot 0 is the direction and is left alone. In a table of 4 rows, {1, 2, 9, 0, -1} becomes
    // {1, 2, -1, -1, -1}: the valid key 0 goes too, since it follows a bad one.
    bool ended = false;
    for (size_t i = 1; i < m_sortInfo.size(); ++i) {
        if (m_sortInfo[i] < 0 || m_sortInfo[i] >= m_set.rowCount)
            ended = true;
        if (ended)
            m_sortInfo[i] = -1;
    }
}

// ---- the state -----------------------------------------------------------

int CListColumn::RowOfId(int id) const
{
    for (int r = 0; r < m_set.rowCount; ++r)
        if (Row(r).id == id)
            return r;
    return -1;
}

int CListColumn::CountShown() const
{
    int shown = 0;
    for (int r = 0; r < m_set.rowCount; ++r)
        shown += IsColumnShown(r) ? 1 : 0;
    return shown;
}

bool CListColumn::IsColumnShown(int row) const
{
    // The range tests come before Row(row) is read, so callers may pass a row of -1.
    return m_loaded && row >= 0 && row < m_set.rowCount && Row(row).selectable
        && m_widths[static_cast<size_t>(Row(row).id)] >= 0;
}

void CListColumn::SetColumnWidth(int row, int width)
{
    if (!m_loaded || row < 0 || row >= m_set.rowCount)
        return;
    // A width out of range, or a row that is not selectable, hides the column. m_shownCount is not
    // touched; the caller has to keep it in step.
    m_widths[static_cast<size_t>(Row(row).id)] = Row(row).selectable && IsWidth(width) ? width : -1;
}

int CListColumn::GetColumnIndex(int id) const
{
    // Hidden rows take no index: with ids equal to rows and row 1 hidden, id 2 has index 1. A
    // hidden or unknown id gives -1.
    int index = 0;
    for (int r = 0; r < m_set.rowCount; ++r) {
        if (!IsColumnShown(r))
            continue;
        if (Row(r).id == id)
            return index;
        ++index;
    }
    return -1;
}

int CListColumn::GetColumnId(int index) const
{
    if (index < 0)
        return -1;
    for (int r = 0; r < m_set.rowCount; ++r) {
        // The count goes down on shown rows only, because && skips the decrement for a hidden one.
        // This makes the method the inverse of GetColumnIndex.
        if (IsColumnShown(r) && index-- == 0)
            return Row(r).id;
    }
    return -1;
}

void CListColumn::SetSortColumn(int index, BOOL ascending)
{
    const int id = GetColumnId(index);
    if (id < 0 || m_sortInfo.empty())
        return; // no column there: the keys stay
    const int rows = m_set.rowCount;
    // The slot to give up is the one already holding this id, or else the first free one; if
    // neither turns up, the last slot is used and its key drops out.
    int found = rows;
    for (int i = 1; i < rows; ++i) {
        if (m_sortInfo[static_cast<size_t>(i)] == -1 || m_sortInfo[static_cast<size_t>(i)] == id) {
            found = i;
            break;
        }
    }
    // Moving from the back keeps a key from being overwritten before it is copied. With 4 rows and
    // keys 2, 0, 3, -1, choosing id 3 gives 3, 2, 0, -1, so the former main key becomes the
    // second.
    for (int i = found - 1; i >= 1; --i)
        m_sortInfo[static_cast<size_t>(i + 1)] = m_sortInfo[static_cast<size_t>(i)];
    m_sortInfo[0] = ascending ? 1 : 0;
    m_sortInfo[1] = id;
}

// ---- the list control ----------------------------------------------------

CString CListColumn::Title(int row) const
{
    CString title;
    title.LoadString(Row(row).stringId);
    return title;
}

void CListColumn::InsertColumn(CListCtrl& list, int position, int row) const
{
    const tagColumnRow& r = Row(row);
    // The id is passed as the column's sub-item number, so it stays the same when other columns
    // are hidden or shown.
    list.InsertColumn(position, Title(row), r.format, m_widths[static_cast<size_t>(r.id)], r.id);
}

void CListColumn::InsertColumns(CListCtrl& list) const
{
    int inserted = 0;
    for (int r = 0; r < m_set.rowCount; ++r)
        if (IsColumnShown(r))
            InsertColumn(list, inserted++, r);
    // Columns go in by table row first; the display order can be set only once all of them exist,
    // and only if it covers exactly that many.
    if (!m_order.empty() && static_cast<int>(m_order.size()) == inserted) {
        std::vector<int> order = m_order;
        list.SetColumnOrderArray(static_cast<int>(order.size()), order.data());
    }
}

void CListColumn::ReadOrderFromList(CListCtrl& list)
{
    // If the header's count differs from m_shownCount or the order cannot be read, m_order keeps
    // its former value.
    std::vector<int> order(static_cast<size_t>(m_shownCount), 0);
    if (m_shownCount > 0 && list.GetHeaderCtrl()->GetItemCount() == m_shownCount
        && list.GetColumnOrderArray(order.data(), m_shownCount))
        m_order = std::move(order);
}

void CListColumn::UpdateFromList(CListCtrl& list)
{
    if (!m_loaded)
        return;
    ReadOrderFromList(list);
    CHeaderCtrl* header = list.GetHeaderCtrl();
    int n = 0;
    for (int r = 0; r < m_set.rowCount; ++r) {
        if (!IsColumnShown(r))
            continue;
        HDITEMW item {};
        item.mask = HDI_WIDTH;
        // The nth shown row is matched with header item n, so the shown state must still agree
        // with the list's columns when this runs.
        if (header->GetItem(n++, &item))
            m_widths[static_cast<size_t>(Row(r).id)] = IsWidth(item.cxy) ? item.cxy : -1;
    }
}

BOOL CListColumn::ToggleColumn(int row, CListCtrl& list)
{
    // Row 0, the title column, cannot be toggled.
    if (!m_loaded || row <= 0 || row >= m_set.rowCount)
        return FALSE;
    const int id = Row(row).id;
    if (IsColumnShown(row)) {
        // The column is deleted before its width is cleared, because GetColumnIndex finds shown
        // columns only.
        list.DeleteColumn(GetColumnIndex(id));
        m_widths[static_cast<size_t>(id)] = -1;
        --m_shownCount;
    } else {
        SetColumnWidth(row, Row(row).width);
        if (!IsColumnShown(row))
            return FALSE; // a row the user may not show, or no width it can have
        ++m_shownCount;
        // The new column's place is the number of shown rows ahead of it: with rows 0, 2 and 3
        // shown, row 1 goes in at position 1.
        int before = 0;
        for (int r = 0; r < row; ++r)
            before += IsColumnShown(r) ? 1 : 0;
        InsertColumn(list, before, row);
    }
    // The old order has the wrong length now. If the new one cannot be read, the empty list stands
    // for table order.
    m_order.clear();
    ReadOrderFromList(list);
    return TRUE;
}

void CListColumn::FillColumnMenu(HMENU popup) const
{
    UINT position = 0;
    for (int r = 0; r < m_set.rowCount; ++r) {
        // The command number carries the table row, not the menu position, so skipped rows leave
        // gaps in the commands but none in the menu.
        const UINT command = ID_COLUMN_TOGGLE_FIRST + static_cast<UINT>(r);
        if (!Row(r).selectable || command > ID_COLUMN_TOGGLE_LAST)
            continue;
        InsertMenuW(popup, position++, MF_BYPOSITION | MF_STRING, command, Title(r));
    }
}

// ---- the column dialog's list --------------------------------------------

void CListColumn::FillSelectList(CListCtrl& dialogList, CListCtrl& contentsList) const
{
    dialogList.DeleteAllItems();
    auto add = [&](int row, bool checked) {
        // The item keeps its table row as data, and ApplySelectList reads it back from there,
        // wherever the item has been moved to.
        const int item = dialogList.InsertItem(LVIF_TEXT | LVIF_PARAM, dialogList.GetItemCount(), Title(row), 0, 0, 0,
            static_cast<LPARAM>(row));
        dialogList.SetCheck(item, checked ? TRUE : FALSE);
    };
    // Shown columns come first, checked and in the order displayed now; the hidden ones the user
    // may choose follow unchecked in table order.
    const int columns = contentsList.GetHeaderCtrl()->GetItemCount();
    std::vector<int> order(static_cast<size_t>(std::max(columns, 0)), 0);
    if (columns > 0 && contentsList.GetColumnOrderArray(order.data(), columns)) {
        for (const int index : order) {
            const int row = RowOfId(GetColumnId(index));
            if (row >= 0)
                add(row, true);
        }
    }
    for (int r = 0; r < m_set.rowCount; ++r)
        if (Row(r).selectable && !IsColumnShown(r))
            add(r, false);
}

void CListColumn::ApplySelectList(CListCtrl& dialogList, CListCtrl& contentsList)
{
    if (!m_loaded)
        return;
    // Widths the user has dragged exist only in the control, so they are fetched before its
    // columns are deleted.
    UpdateFromList(contentsList);
    while (contentsList.GetHeaderCtrl()->GetItemCount() > 0)
        if (!contentsList.DeleteColumn(0))
            break;

    const int items = dialogList.GetItemCount();
    int count = 0;
    for (int i = 0; i < items; ++i) {
        const int row = static_cast<int>(dialogList.GetItemData(i));
        if (row < 0 || row >= m_set.rowCount)
            continue;
        if (dialogList.GetCheck(i)) {
            // A column that was already visible keeps its present width; a newly checked one
            // starts with the table's.
            if (!IsColumnShown(row))
                SetColumnWidth(row, Row(row).width);
            count += IsColumnShown(row) ? 1 : 0;
        } else {
            SetColumnWidth(row, -1);
        }
    }
    // The new order replaces the old one whether or not the count changed.
    m_shownCount = count;
    m_order.clear();
    // A second pass is needed because an index depends on the final state of all rows before it.
    // If the dialog lists rows 2, 0, 3 checked and row 1 unchecked, the indexes are 1, 0, 2.
    for (int i = 0; i < items; ++i) {
        const int row = static_cast<int>(dialogList.GetItemData(i));
        if (row >= 0 && row < m_set.rowCount && dialogList.GetCheck(i) && IsColumnShown(row))
            m_order.push_back(GetColumnIndex(Row(row).id));
    }
    if (static_cast<int>(m_order.size()) != m_shownCount || !IsPermutationOfShown(m_order))
        m_order.clear(); // a dialog list that did not hold every column once
    InsertColumns(contentsList);
}
