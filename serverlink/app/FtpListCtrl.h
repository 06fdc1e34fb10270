#pragma once
// The FTP document's list: the clips of one folder of the server with
// name, date and time, and exact size, a mark on clips still being
// recorded, and the state of each file's download task as its picture.
// It asks the background task for the shown folder's listing and for the
// sizes its rows need. Everything else is the document list protocol's.

#include "serverlink/app/Q7ConnListView.h"

#include "platform/ui/CImageList.h"

class CFtpDoc;
class CFtpDocConnMan;

// The mark after the name of a clip that still grows.
constexpr UINT IDS_FTP_RECORDING = 156;
// The background task's timer on the list (Part of the task's idle step).
constexpr UINT_PTR kFtpListTimer = 10;

// The list's order of two file records by a column (0 name, 1 time,
// 2 size; below 0: `a` first): names by the numbers in them, an unknown
// size before every known one.
int CompareFtpRecords(const tagFTPFILEDATA& a, const tagFTPFILEDATA& b, int column);

class CFtpListCtrl : public CQ7ConnDocItemHelper<CQ7ConnListView, CFtpDoc> {
public:
    explicit CFtpListCtrl(CFtpDoc* doc);

    // Shows the files of the folder `id` (the top folder when it is not
    // known): the rows at once when it was listed, else after the listing
    // the background task is asked for first. S_FALSE when it is shown
    // already; E_FAIL when the document is not connected (the rows stay).
    HRESULT ShowFolder(DWORD id) override;
    DWORD ShownFolder() const { return m_dwShownFolder; }

    // The class's layout and search fields, shared by every FTP list.
    static CListColumnState& ClassColumns();
    static std::vector<SearchField>& ClassSearchFields();

    CImageList& RowImages() { return m_images; }

protected:
    std::vector<CListColumn> Columns() const override;
    void FillSearchFields(std::vector<SearchField>& fields) override;
    void CreateImageLists() override;
    // The shown folder's files.
    std::vector<ItemPtr> GetShownItems() const override;
    BOOL ShowsItem(const CQ7ConnManItem& item) const override;
    CString GetSearchText(const CQ7ConnManItem& item, int metadataId) const override;
    // A size not known yet reads "-" and moves the file to the front of
    // the background task's queue.
    CString GetColumnText(const CQ7ConnManItem& item, int column) const override;
    int GetItemImage(const CQ7ConnManItem& item) const override;
    int CompareItems(const CQ7ConnManItem& a, const CQ7ConnManItem& b, int column) const override;
    // Connects the shown document (UM_FTPITEMOPEN to the main window).
    void OnDblClkEmpty() override;

    LRESULT OnFtpListInit(WPARAM wParam, LPARAM lParam);
    LRESULT OnFtpUpdateItem(WPARAM wParam, LPARAM lParam);
    void OnDestroy();
    void OnTimer(UINT_PTR id);
    DECLARE_MESSAGE_MAP()

private:
    CFtpDocConnMan* Manager() const;

    CImageList m_images;
    DWORD m_dwShownFolder { 0 };
    mutable std::vector<CString> m_captions; // the columns' texts, loaded once
};
