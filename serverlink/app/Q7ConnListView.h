#pragma once
// The document list control: the skinned report list every connection
// document shows its files in (the FTP, SAN and local lists are classes of
// it), with the protocol they share: rows whose texts and images are asked
// as they are drawn, the filter of the search field, the changes a manager
// posts, sorting by a header click, and each class's column layout kept
// in the application key. See docs/serverlink-conndoc.md.

#include "serverlink/app/Q7ConnConnMan.h"
#include "serverlink/app/common/ServerlinkServices.h"

#include "makerlibs/vekgui/VekGuiControls.h"

#include <vector>

// Posted to the main window on a double click on a row: the shown
// document's ProcessSelection runs (0, 0).
constexpr UINT UM_LOCALITEMOPEN = 0x5F4;

// What CQ7ConnDoc::CreateListCtrl makes: child, visible, clip siblings and
// children, auto-arrange, always show the selection, report view.
constexpr UINT kConnListCtrlId = 2000;
constexpr DWORD kConnListStyle = 0x56000109;
// Batches of more changes than this are applied with redrawing off.
constexpr size_t kListRedrawThreshold = 5;

// The value names' stems of the three list classes' layouts.
inline constexpr const char16_t* kListLayoutFtp = u"List.Ftp";
inline constexpr const char16_t* kListLayoutSan = u"List.San";
inline constexpr const char16_t* kListLayoutLocal = u"List.Local";

// One list class's column layout, shared by all its instances and kept in
// the application key as "<stem>.Order", ".Width" (REG_BINARY, an int32
// per column), ".Sort.Col" and ".Sort.UpDir" (REG_DWORD).
struct CListColumnState {
    explicit CListColumnState(LPCWSTR stem);

    CString orderName;
    CString widthName;
    CString sortColumnName;
    CString sortUpName;
    std::vector<int> order;
    std::vector<int> widths;
    int sortColumn { 0 };
    BOOL ascending { TRUE };
    std::vector<BOOL> directions; // the direction each column's next click takes, inverted
    BOOL firstInit { TRUE };      // the class's first UM_LISTINIT is still to come
    BOOL loaded { FALSE };        // the arrays are there, and the first destroyed list writes them
};

// A column of a list class: its caption, its default share of the width
// (percent) and its alignment.
struct CListColumn {
    LPCWSTR caption;
    int percent;
    int format;
};

class CQ7ConnListView : public CVekGuiListCtrl, public CQ7ConnItem {
public:
    using ItemPtr = CQ7ConnManItem::Ptr;

    // `columns` and `searchFields` are the class's own (static) ones.
    CQ7ConnListView(CQ7ConnDoc* doc, CListColumnState& columns, std::vector<SearchField>& searchFields);
    // Destroys the window first, so that its layout is written and the
    // batches still queued for it are freed.
    ~CQ7ConnListView() override;

    // Shows the contents of the folder of `id`. E_NOTIMPL here.
    virtual HRESULT ShowFolder(DWORD id);
    // 0xFFFFFFFF: S_FALSE, nothing changes; else the type bits of the
    // window style give way to `style`, OR-ed in as it is.
    virtual HRESULT SetViewStyle(DWORD style);
    // The two type bits of the window style.
    virtual DWORD GetViewStyle() const;
    // The class's search fields, filled at its first UM_LISTINIT.
    virtual const std::vector<SearchField>& GetSearchFields() const;

    // Makes the window in the parent's client area (CQ7ConnDoc::
    // CreateListCtrl); UM_LISTINIT and the show call follow in any case.
    HRESULT CreateInParent(HWND parent, BOOL show);

    const CListColumnState& ColumnState() const { return m_columns; }

protected:
    // What each list class brings.
    virtual std::vector<CListColumn> Columns() const = 0;
    virtual void FillSearchFields(std::vector<SearchField>& fields) = 0;
    virtual void CreateImageLists() { }
    // The items the list shows (the rebuild's candidates): here every file
    // item of the manager's item map.
    virtual std::vector<ItemPtr> GetShownItems() const;
    virtual BOOL ShowsItem(const CQ7ConnManItem& item) const { return item.m_nKind == kConnItemFile; }
    // With the manager's lock held: the item's text for a search field, a
    // column's text, its image, and the class's order of two items by a
    // column (below 0: `a` first).
    virtual CString GetSearchText(const CQ7ConnManItem& item, int metadataId) const = 0;
    virtual CString GetColumnText(const CQ7ConnManItem& item, int column) const = 0;
    virtual int GetItemImage(const CQ7ConnManItem&) const { return 0; }
    virtual int CompareItems(const CQ7ConnManItem& a, const CQ7ConnManItem& b, int column) const = 0;
    // A double click on empty space; nothing here.
    virtual void OnDblClkEmpty() { }

    // The protocol's steps, for the classes.
    CQ7ConnConnMan* GetManager() const;
    // Whether the item's text for the chosen search field holds the filter
    // text, both application-wide.
    BOOL PassesFilter(const CQ7ConnManItem& item) const;
    int FindRow(DWORD id) const;
    int InsertRow(DWORD id);
    // ID 0: every row (reason 7 keeps the rows there are); else one.
    void Rebuild(int reason);
    void UpdateItem(DWORD id, int reason);
    void Sort();
    void SortByColumn(int column);
    void DrawSortArrows();
    void ApplyLayout();
    void SetCanTransfer(bool always);

    LRESULT OnListInit(WPARAM wParam, LPARAM lParam);
    LRESULT OnHeaderChanged(WPARAM wParam, LPARAM lParam);
    LRESULT OnListRefresh(WPARAM wParam, LPARAM lParam);
    LRESULT OnItemsReady(WPARAM wParam, LPARAM lParam);
    LRESULT OnUpdateItem(WPARAM wParam, LPARAM lParam);
    LRESULT OnSelectAll(WPARAM wParam, LPARAM lParam);
    void OnItemChanged(NMHDR* header, LRESULT* result);
    void OnGetDispInfo(NMHDR* header, LRESULT* result);
    void OnDblClk(NMHDR* header, LRESULT* result);
    void OnHeaderItemClick(NMHDR* header, LRESULT* result);
    void OnHeaderLayoutChanged(NMHDR* header, LRESULT* result);
    void OnShowWindow(BOOL show, UINT status);
    void OnDestroy();
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    DECLARE_MESSAGE_MAP()

private:
    static int CompareRows(LPARAM first, LPARAM second, LPARAM list);
    void LoadColumnState(int count);
    void SaveColumnState();
    // Frees the UM_LISTREFRESH batches still queued for the window.
    void DropQueuedBatches();

    CListColumnState& m_columns;
    std::vector<SearchField>& m_searchFields;
};
