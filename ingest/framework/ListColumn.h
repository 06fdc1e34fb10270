#pragma once
// The column sets of the contents list: which columns a tool offers (a
// static table), and which of them the user shows, how wide, in which
// display order and sorted by what (CListColumn), kept in the profile
// between runs.
//
// Shown columns are the rows that are selectable and have a width of 0 or
// more, in table order; the list control holds exactly these, inserted in
// table order, and the order array only permutes their display.

#include "platform/base/CString.h"
#include "platform/base/WinTypes.h"

#include <span>
#include <vector>

class CListCtrl;

// One row of a column table.
struct tagColumnRow {
    int id { 0 };           // the item text shown, and the list column's sub-item
    UINT stringId { 0 };    // the title
    int width { 0 };        // default width in pixels
    int format { 0 };       // list-column alignment (0 left)
    int defaultShown { 0 }; // 1: shown when nothing is saved
    int selectable { 0 };   // 1: the user may show it; a row with 0 is never shown
};

// A column table, its profile section and the version of what is saved
// there.
struct tagColumnSet {
    const tagColumnRow* rows { nullptr };
    int rowCount { 0 };
    LPCWSTR section { nullptr };
    int version { 0 };
};

// The header menu and its commands.
constexpr UINT IDR_HEADER_MENU = 132;
constexpr UINT ID_COLUMN_SETTING = 32772;   // "&Column Setting..."
constexpr UINT ID_COLUMN_TOGGLE_FIRST = 32775; // + row index
constexpr UINT ID_COLUMN_TOGGLE_LAST = 32825;

// Widths run from 0 to this; anything else hides the column.
constexpr int kMaxColumnWidth = 0x7FFF;

class CListColumn {
public:
    // `sets` are the tool's column sets; this object describes the one at
    // `setIndex`. Each row's id must be a row index, every id once (a
    // table that is not so throws std::invalid_argument).
    CListColumn(std::span<const tagColumnSet> sets, int setIndex);

    void LoadProfile();
    void SaveProfile() const;

    void InsertColumns(CListCtrl& list) const;
    void UpdateFromList(CListCtrl& list);

    int GetColumnIndex(int id) const;
    int GetColumnId(int index) const;
    bool IsColumnShown(int row) const;
    void SetColumnWidth(int row, int width);
    // Shows or hides one column in the state and in the list; FALSE for row
    // 0, rows out of range and rows that cannot be shown.
    BOOL ToggleColumn(int row, CListCtrl& list);
    void SetSortColumn(int index, BOOL ascending);

    // One entry per selectable row from position 0 on (command
    // ID_COLUMN_TOGGLE_FIRST + row), before the menu's own entries.
    void FillColumnMenu(HMENU popup) const;
    void FillSelectList(CListCtrl& dialogList, CListCtrl& contentsList) const;
    void ApplySelectList(CListCtrl& dialogList, CListCtrl& contentsList);

    const tagColumnSet& ColumnSet() const { return m_set; }
    int SetIndex() const { return m_setIndex; }
    bool IsLoaded() const { return m_loaded; }
    const std::vector<int>& Widths() const { return m_widths; }
    // Empty when not known.
    const std::vector<int>& Order() const { return m_order; }
    // [0] 1 ascending, 0 descending; [1...] the keys' ids, -1 for none.
    const std::vector<int>& SortInfo() const { return m_sortInfo; }
    int ShownCount() const { return m_shownCount; }

private:
    const tagColumnRow& Row(int row) const { return m_set.rows[row]; }
    int RowOfId(int id) const;
    int CountShown() const;
    CString Title(int row) const;
    void InsertColumn(CListCtrl& list, int position, int row) const;
    void ReadOrderFromList(CListCtrl& list);
    void DropBadSortKeys();
    bool IsPermutationOfShown(const std::vector<int>& order) const;

    tagColumnSet m_set;
    int m_setIndex { 0 };
    bool m_loaded { false };
    std::vector<int> m_widths;   // by column id; empty until loaded
    std::vector<int> m_order;    // m_shownCount entries, or empty
    std::vector<int> m_sortInfo; // row count + 1 entries once loaded
    int m_shownCount { 0 };
};
