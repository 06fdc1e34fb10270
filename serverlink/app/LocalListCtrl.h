#pragma once
// The local-folder document's list: name, date and time, and size of each
// file, and the state of the conversion task made from it as the row's
// picture. Everything else is the document list protocol's.

#include "serverlink/app/Q7ConnListView.h"

#include "platform/ui/CImageList.h"

#include <initializer_list>
#include <utility>
#include <vector>

class CLocalDoc;
struct TASKITEM;

// The strings of the columns and the "All" search field.
constexpr UINT IDS_LOCAL_COL_TIME = 117;
constexpr UINT IDS_LOCAL_FIELD_ALL = 170;
constexpr UINT IDS_LOCAL_COL_NAME = 201;
constexpr UINT IDS_LOCAL_COL_SIZE = 202;

// The row pictures in image order: no task, waiting, active, complete,
// incomplete or aborted. 16 x 16, magenta is transparent.
inline constexpr UINT kLocalRowBitmaps[] = { 163, 162, 161, 165, 166 };
constexpr COLORREF kLocalRowBitmapKey = RGB(255, 0, 255);

// Fills `images` (not yet made) with the row pictures, growing from
// `initial`; a picture that does not load leaves an empty one in its
// place, so the indexes after it hold.
void CreateRowPictures(CImageList& images, int initial);
// The search fields of (metadata ID, caption string) pairs, in order.
void FillSearchFieldTable(std::vector<SearchField>& fields, std::initializer_list<std::pair<int, UINT>> table);

// The row picture of a file whose task is `task` (null: none).
int LocalTaskImage(const TASKITEM* task);
// The list's order of two names (below 0: `a` first): by the numbers in
// them when the parts before the first digit match, else by text, case
// ignored.
int CompareLocalNames(const CString& a, const CString& b);

class CLocalListCtrl : public CQ7ConnDocItemHelper<CQ7ConnListView, CLocalDoc> {
public:
    explicit CLocalListCtrl(CLocalDoc* doc);

    // Reads the folder again (the manager's Refresh); E_FAIL without one.
    HRESULT ShowFolder(DWORD id) override;

    // The class's layout and search fields, shared by every local list.
    static CListColumnState& ClassColumns();
    static std::vector<SearchField>& ClassSearchFields();

    CImageList& RowImages() { return m_images; }

protected:
    std::vector<CListColumn> Columns() const override;
    void FillSearchFields(std::vector<SearchField>& fields) override;
    void CreateImageLists() override;
    CString GetSearchText(const CQ7ConnManItem& item, int metadataId) const override;
    CString GetColumnText(const CQ7ConnManItem& item, int column) const override;
    int GetItemImage(const CQ7ConnManItem& item) const override;
    int CompareItems(const CQ7ConnManItem& a, const CQ7ConnManItem& b, int column) const override;

    LRESULT OnLocalListInit(WPARAM wParam, LPARAM lParam);
    LRESULT OnLocalUpdateItem(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

private:
    CImageList m_images;
    mutable std::vector<CString> m_captions; // the columns' texts, loaded once
};
