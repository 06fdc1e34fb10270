#pragma once
// The SAN document's list: the clips of the bin shown, in thirteen columns
// and four view styles (a report without pictures, a report with small
// thumbnails, icon views with small or large ones). Rows hold only the
// clips' path IDs; texts and pictures are asked of the manager as they are
// drawn, and what is still missing is queued at its background tasks.
// The rest is the document list protocol's. docs/serverlink-san.md.

#include "serverlink/app/Q7ConnListView.h"
#include "serverlink/app/SanTasks.h"

#include "platform/ui/CImageList.h"

class CSanDoc;
class CSanConnMan;
class CVekGuiFloatEdit;
struct tagSANCLIPDATA;

// The view styles, this control's own numbers.
enum SanViewStyle : int {
    kSanStyleIcons = 0,        // icons, ThmnlWidth x ThmnlHeight
    kSanStyleReport = 1,       // report, no pictures (1 x 16 keeps the rows' height)
    kSanStyleSmallIcons = 2,   // icons, ThmnlWidthSmall x ThmnlHeightSmall
    kSanStyleReportPictures = 3, // report, small thumbnails
};
// The style that follows `style` in the cycle 0, 2, 1, 3.
int NextSanViewStyle(int style);

// The captions and texts of the columns.
constexpr UINT IDS_SAN_RECORDING = 156;
constexpr UINT IDS_SAN_FIELD_ALL = 170;
inline constexpr UINT kSanColumnCaptions[] = { 201, 220, 221, 203, 222, 223, 225, 224, 226, 227, 228, 230, 231 };
constexpr int kSanColumnCount = 13;
// The skin parts of the sort arrows (up, down), and their size.
constexpr LONG kSanSortArrowParts[] = { 3200, 3201 };
constexpr int kSanSortArrowSize = 11;
// The image list empties itself when it holds more than this many images.
constexpr int kSanMaxListImages = 95;

inline constexpr const char16_t* kSanStyleValue = u"List.San.Style";

// In-place editing: a second click on the focused, selected row opens the
// cell's floating edit once timer 1 has run its half second. Column 1
// edits the clip's Description, column 10 its Keywords.
constexpr UINT_PTR kSanEditTimer = 1;
constexpr UINT kSanEditTimerMs = 500;
constexpr int kSanDescriptionColumn = 1;
constexpr int kSanKeywordsColumn = 10;
// The format the dragged clips are offered under.
inline constexpr const char16_t* kBinAddClipFormat = u"CFSTR_VEKBINADDCLIP";

class CSanListCtrl : public CQ7ConnDocItemHelper<CQ7ConnListView, CSanDoc> {
public:
    explicit CSanListCtrl(CSanDoc* doc);
    ~CSanListCtrl() override;

    // Shows the clips of the bin `id` (its root when the ID has no item):
    // rebuilt at once when the bin was listed, else queued at the parser.
    // 1 when it is shown already; E_FAIL without a manager or a root.
    HRESULT ShowFolder(DWORD id) override;
    // Style 0 to 3, or 0xFFFFFFFF for the next one in the cycle; the image
    // list is made again at the style's size. S_FALSE for another value.
    HRESULT SetViewStyle(DWORD style) override;

    // The class's layout and search fields, shared by every SAN list.
    static CListColumnState& ClassColumns();
    static std::vector<SearchField>& ClassSearchFields();

    // The order the sort gives the rows of two clips: below 0, `a` first.
    int CompareRows(DWORD a, DWORD b) const;
    DWORD CurrentFolder() const { return m_currentFolder; }
    CImageList& Thumbnails() { return m_thumbnails; }
    CImageList& SortArrows() { return m_sortArrows; }
    SIZE ImageSize() const { return m_imageSize; }

    // The in-place edit: open, and its cell (-1 when none is pending or
    // open); the floating edit while it is open.
    BOOL IsEditing() const { return m_bEditActive; }
    int EditRow() const { return m_nEditRow; }
    int EditColumn() const { return m_nEditColumn; }
    CVekGuiFloatEdit* FloatEdit() const { return m_pEdit; }

protected:
    std::vector<CListColumn> Columns() const override;
    void FillSearchFields(std::vector<SearchField>& fields) override;
    void CreateImageLists() override;
    BOOL ShowsItem(const CQ7ConnManItem& item) const override;
    CString GetSearchText(const CQ7ConnManItem& item, int metadataId) const override;
    CString GetColumnText(const CQ7ConnManItem& item, int column) const override;
    int GetItemImage(const CQ7ConnManItem& item) const override;
    int CompareItems(const CQ7ConnManItem& a, const CQ7ConnManItem& b, int column) const override;
    void OnDblClkEmpty() override;

    LRESULT OnSanListInit(WPARAM wParam, LPARAM lParam);
    LRESULT OnSanUpdateItem(WPARAM wParam, LPARAM lParam);
    LRESULT OnSanHeaderChanged(WPARAM wParam, LPARAM lParam);
    void OnSanGetDispInfo(NMHDR* header, LRESULT* result);
    void OnShowWindow(BOOL show, UINT status);
    void OnDestroy();
    void OnLButtonDown(UINT flags, CPoint point);
    void OnTimer(UINT_PTR id);
    LRESULT OnFloatEditEnd(WPARAM wParam, LPARAM lParam);
    void OnSize(UINT type, int cx, int cy);
    void OnBeginScroll(NMHDR* header, LRESULT* result);
    void OnEndScroll(NMHDR* header, LRESULT* result);
    void OnSanHeaderItemClick(NMHDR* header, LRESULT* result);
    void OnSetFocus(CWnd* oldWnd);
    void OnKillFocus(CWnd* newWnd);
    void OnBeginDrag(NMHDR* header, LRESULT* result);
    DECLARE_MESSAGE_MAP()

private:
    CSanConnMan* SanManager() const;
    void RebuildFolder(int reason);
    void UpdateClip(DWORD id, int reason);
    // The picture of the clip in the image list, its index; under the lock.
    int AddThumbnail(const tagSANCLIPDATA& record, DWORD id);
    SIZE StyleImageSize(int style) const;
    // The two skin parts painted at 11 x 11.
    void CreateSortArrows();
    // An open edit ends (and reports) when the list takes the focus back.
    void EndEditThroughFocus();
    void StartEdit();
    // The row that shows the clip `id` now, -1 for none.
    int RowOfClip(DWORD id) const;
    // The focused row and, without LVS_SHOWSELALWAYS, the selected ones
    // drawn again now.
    void RepaintFocusRows();

    CImageList m_rowHeight;          // 1 x 16
    CImageList m_sortArrows;         // 11 x 11, up and down
    mutable CImageList m_thumbnails; // the style's pictures
    SIZE m_imageSize { 108, 60 };
    DWORD m_currentFolder { 0 };
    mutable std::vector<CString> m_captions; // the columns' texts, loaded once
    // The edit's state. Rows move while the timer runs and while the edit
    // is open (a sort, a clip inserted above), so the cell also keeps the
    // path ID of its row's clip.
    BOOL m_bEditActive { FALSE };
    int m_nEditRow { -1 };
    int m_nEditColumn { -1 };
    DWORD m_editClip { 0 };
    CVekGuiFloatEdit* m_pEdit { nullptr };
};
