#pragma once
// The metadata view: the pane below the contents list, a two-column list
// of the selected item's texts, a fixed label per row (the program's row
// table, ViewConfig.h) beside the item's text of that row. The columns'
// widths are kept in the profile's "MetadataList" section; without them
// the columns share the view's width four to six.

#include "ingest/framework/IngestItem.h"
#include "ingest/listframe/ListFrame.h"

// The view's context menu in the program's resources.
constexpr UINT IDR_METADATA_MENU = 142;

class CLFMetadataView : public CLFListView, public ILFMetadataView {
    DECLARE_DYNCREATE(CLFMetadataView)
public:
    // The columns, then one labelled row per entry of the row table.
    void BuildRows();
    // The item's texts in the value column; null clears the column.
    void SetItem(const CIngestItem* item);
    // The frame's form: the item data of the contents row (the item).
    void SetItem(LPARAM item, bool none) override
    {
        SetItem(none ? nullptr : reinterpret_cast<const CIngestItem*>(item));
    }
    void LoadColumnWidths() override;
    // Writes the list's widths; nothing before they were first loaded.
    void SaveColumnWidths();

    int OnCreate(LPCREATESTRUCT create);
    void OnDestroy();
    void OnContextMenu(CWnd* window, CPoint point);
    DECLARE_MESSAGE_MAP()

private:
    // Set by the first load: until then the list's widths are no one's.
    bool m_bWidthsLoaded { false };
};
