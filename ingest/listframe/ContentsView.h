#pragma once
// The contents view: the list frame's upper right pane. A tab strip (the
// playlists, then one tab per bin of the card) above a list of the chosen
// folder's items, as thumbnails (icon view) or as rows of the column set's
// texts (report view). Each row's data is its item, on which the row holds
// one reference until it goes.
//
// A folder loads on a short thread of its own while the user interface
// thread waits for it or for a message, whichever comes first, pumping
// what arrives; the main window is disabled meanwhile, and a wait dialog
// shows once the load has taken 200 ms. A load asked for while one runs
// (a card withdrawn, say, while messages are pumped) is turned away.
//
// Sorting follows the column set's sort keys as texts; items whose keys are
// all equal keep the order they had before the sort. Over the thumbnails a
// mark tells of an item that cannot be used (image 1, bottom left) or of a
// clip with files missing (image 3, bottom right).
//
// Settings ("ClipList"): "ViewType" (1 report view, else icon view) and
// "IconType" (0 large thumbnails, 1 small), beside the column set's own.

#include "ingest/cardtake/GFFileManager.h"
#include "ingest/framework/ListColumn.h"
#include "ingest/listframe/ListFrame.h"
#include "makerlibs/vekgui/VekGuiDialog.h"
#include "platform/ui/CImageList.h"

#include <functional>
#include <memory>
#include <vector>

// The view's context menu and its tab title in the program's resources,
// the wait dialog and the mark pictures.
constexpr UINT IDR_CONTENTS_MENU = 141;
constexpr UINT IDS_PLAYLISTS_TAB = 198;
constexpr UINT IDD_WAIT = 200;
constexpr int IDC_WAIT_TEXT = 1114;
constexpr UINT IDB_MARKS_LARGE = 155;
constexpr UINT IDB_MARKS_SMALL = 156;
constexpr UINT ID_LF_COLUMN_SETTING = ID_COLUMN_SETTING;

// "Please wait...": the skinned modeless dialog shown during a slow load.
class CWaitDlg : public CVekGuiDialog {
public:
    CWaitDlg() : CVekGuiDialog(IDD_WAIT, nullptr, 5) {}
};

class CLFContentsView : public CLFTabListView, public ILFContentsView {
    DECLARE_DYNCREATE(CLFContentsView)
public:
    // Reads a card's folder into the manager, on the load thread.
    using CFolderReader = std::function<HRESULT(CGFFileManager& manager, const CString& folder)>;

    struct CThumbnailSize {
        int cx;
        int cy;
    };
    static constexpr CThumbnailSize kThumbnailSizes[2] = { { 80, 45 }, { 48, 27 } };
    static constexpr DWORD kWaitDialogDelay = 200;

    CLFContentsView();
    ~CLFContentsView() override;

    // ILFContentsView
    void LoadFolder(const CString& folder) override;
    void Reload() override { RefreshItems(true); }
    void SetReportView(bool report) override { SetViewMode(report); }
    void ToggleThumbnailSize() override { SetIconType(m_iconType == 0 ? 1 : 0); }
    bool SmallThumbnails() const override { return m_iconType == 1; }
    bool SingleSelectedItem(LPARAM& item) const override;

    // The rows again from the folder of the selected tab.
    void FillItemList();
    // One row at the end for the item (which the row then holds).
    void AddItem(CGFItem* item, bool selected);
    // With `reload` the current folder loaded again; else the rows made
    // again from their own items, keeping order and selection.
    void RefreshItems(bool reload);
    // The selected rows' items in row order.
    std::vector<PTypedRefObject<CGFItem>> GetSelectedItems() const;
    // The item when exactly one row is selected.
    PTypedRefObject<CGFItem> GetSelectedItem() const;
    void SetViewMode(bool report);
    // 0 large, 1 small; other values and the current one change nothing.
    void SetIconType(int index);
    void SaveSettings();
    // The list's sort: the rows by the column set's keys.
    void SortItems();
    static int CompareItems(LPARAM item1, LPARAM item2, LPARAM view);

    int IconType() const { return m_iconType; }
    bool IsLoading() const { return m_bLoading; }
    CString CurrentFolder() const { return m_folder; }
    CGFFileManager& FileManager() { return *m_files; }
    CListColumn& Columns() { return m_columns; }
    // The wait dialog while a load shows it, else null.
    CWaitDlg* WaitDialog() const { return m_pWaitDlg.get(); }
    // Whether the last load showed the wait dialog.
    bool WaitDialogWasShown() const { return m_bWaitShown; }
    // Tests put a slow reader here; the default is CGFFileManager::Load.
    void SetFolderReader(CFolderReader reader) { m_reader = std::move(reader); }

    int OnCreate(LPCREATESTRUCT create);
    void OnDestroy();
    void OnItemChanged(NMHDR* header, LRESULT* result);
    void OnDeleteItem(NMHDR* header, LRESULT* result);
    void OnTabChanged(NMHDR* header, LRESULT* result);
    void OnHeaderClick(NMHDR* header, LRESULT* result);
    void OnCustomDraw(NMHDR* header, LRESULT* result);
    void OnContextMenu(CWnd* window, CPoint point);
    void OnPlay();
    void OnUpdatePlay(CCmdUI* cmd);
    void OnSelectAll();
    void OnColumnSetting();
    // The column toggles, 32775 to 32825, have no map entries of their own.
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    DECLARE_MESSAGE_MAP()

private:
    static UINT LoadFolderThreadProc(LPVOID view);
    // The load thread's end, pumping messages meanwhile.
    void WaitForLoad(HANDLE thread, DWORD started);
    void UpdateTabs();
    void DeleteRows();
    void SetSortArrow(int column, bool ascending, bool shown);
    void UseThumbnailList();
    HBITMAP Placeholder(int size);
    CHeaderCtrl* ListHeader() const;
    HWND MainWindow() const;
    void PostToFrame(UINT message) const;
    void PostUpdateControls() const;

    CImageList m_thumbnails[2];
    HBITMAP m_placeholders[2] { nullptr, nullptr };
    CString m_folder;
    CListColumn m_columns;
    CImageList m_marks[2];
    PTypedRefObject<CGFFileManager> m_files;
    int m_iconType { 0 };
    bool m_bLoading { false };
    bool m_bWaitShown { false };
    std::unique_ptr<CWaitDlg> m_pWaitDlg;
    CFolderReader m_reader;
    // Each row's position before the sort under way, by its item: the tie
    // break of CompareItems.
    std::vector<std::pair<LPARAM, int>> m_sortPositions;
};
