/*
 * Builds and fills the two-column property list under the contents list. Creation inserts the
 * columns and one label per entry of the program's row table; after that SetItem rewrites the
 * value column whenever another item is to be shown. Both steps read the table through Rows, and a
 * row's index doubles as the index of the text asked of the item. Column widths come from the
 * profile and go back there on destruction.
 */
#include "ingest/listframe/MetadataView.h"

#include "ingest/listframe/ViewConfig.h"
#include "ingest/listframe/ViewList.h"
#include "ingest/listframe/ViewMenu.h"
#include "platform/ui/AppProfile.h"
#include "platform/ui/CWinApp.h"
#include "platform/ui/ContextMenu.h"
#include "platform/ui/Windows.h"

IMPLEMENT_DYNCREATE(CLFMetadataView, CLFListView)

BEGIN_MESSAGE_MAP(CLFMetadataView, CLFListView)
    ON_WM_CREATE()
    ON_WM_DESTROY()
    ON_WM_CONTEXTMENU()
END_MESSAGE_MAP()

namespace {

constexpr const char16_t* kSection = u"MetadataList";

// Report view, one selection always shown, left-aligned, a header that
// does not sort.
constexpr DWORD kStyleCleared = 0x402;
constexpr DWORD kStyleSet = LVS_NOSORTHEADER | LVS_ALIGNLEFT | LVS_SHOWSELALWAYS | LVS_SINGLESEL | LVS_REPORT;

struct CColumn {
    UINT stringId;
    int tenths; // of the view's client width
};
// "Property" and "Value".
constexpr CColumn kColumns[] = { { 107, 4 }, { 108, 6 } };

// Entries are numbered by position, ColumnWidth0 and ColumnWidth1, so reordering kColumns would
// hand stored widths to the wrong column.
CString ColumnEntry(int column)
{
    CString entry;
    entry.Format(u"ColumnWidth%d", column);
    return entry;
}

// The rows of the table, up to its zero.
std::span<const UINT> Rows()
{
    // A zero is optional: 2000, 2001, 0 gives two rows, while without a zero the search stops at
    // the end and the whole table counts.
    const std::span<const UINT> rows = IngestViewMetadataRows();
    const auto end = std::find(rows.begin(), rows.end(), 0u);
    return rows.first(static_cast<size_t>(end - rows.begin()));
}

} // namespace

int CLFMetadataView::OnCreate(LPCREATESTRUCT create)
{
    if (CLFListView::OnCreate(create) == -1)
        return -1;
    SetViewListStyle(m_list, kStyleCleared, kStyleSet);
    BuildRows();
    return 0;
}

void CLFMetadataView::OnDestroy()
{
    // WM_DESTROY reaches a parent before its child windows are destroyed, so the list can still
    // report its widths here.
    SaveColumnWidths();
    CLFListView::OnDestroy();
}

void CLFMetadataView::BuildRows()
{
    int column = 0;
    for (const CColumn& c : kColumns) {
        CString title;
        title.LoadString(c.stringId);
        m_list.InsertColumn(column++, title.GetString(), LVCFMT_LEFT);
    }
    int row = 0;
    for (const UINT label : Rows()) {
        CString text;
        text.LoadString(label);
        m_list.InsertItem(row++, text.GetString());
    }
    m_list.SetItemState(0, LVIS_FOCUSED, LVIS_FOCUSED);
}

void CLFMetadataView::SetItem(const CIngestItem* item)
{
    const int rows = static_cast<int>(Rows().size());
    // The index stays put because the rows below move up after each deletion.
    while (m_list.GetItemCount() > rows)
        m_list.DeleteItem(rows);
    // Row i takes the item's text i, so the row table must list its labels in the order of the
    // item's texts.
    for (int i = 0; i < rows; ++i) {
        CString text;
        if (item != nullptr)
            item->GetColumnText(text, i, false);
        m_list.SetItemText(i, 1, text.GetString());
    }
    if (CWinApp* app = AfxGetApp(); app != nullptr && app->m_pMainWnd != nullptr)
        ::PostMessageW(app->m_pMainWnd->GetSafeHwnd(), WM_UPDATE_CONTROLS, 0, 0);
}

void CLFMetadataView::LoadColumnWidths()
{
    m_bWidthsLoaded = true;
    RECT client {};
    GetClientRect(&client);
    const int width = client.right - client.left;
    const CAppProfile& profile = CAppProfile::Current();
    int column = 0;
    for (const CColumn& c : kColumns) {
        // A width missing from the profile falls back to the column's tenths, rounded down: a
        // client width of 333 gives 133 and 199.
        const int stored = static_cast<int>(profile.GetProfileInt(kSection, ColumnEntry(column).GetString(), width * c.tenths / 10));
        m_list.SetColumnWidth(column++, stored);
    }
}

void CLFMetadataView::SaveColumnWidths()
{
    // Saving before the first load would overwrite the stored widths with ones that never came
    // from the profile.
    if (!m_bWidthsLoaded || m_list.GetSafeHwnd() == nullptr)
        return;
    const CAppProfile& profile = CAppProfile::Current();
    for (int column = 0; column < static_cast<int>(std::size(kColumns)); ++column)
        profile.WriteProfileInt(kSection, ColumnEntry(column).GetString(), m_list.GetColumnWidth(column));
}

void CLFMetadataView::OnContextMenu(CWnd*, CPoint point) { TrackViewMenu(*this, IDR_METADATA_MENU, point); }
