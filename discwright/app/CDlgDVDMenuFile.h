#pragma once
// The Movie page (template 371): the disc's titles as a scrolling list of
// rows (CDlgDVDMenuFileItem), one per title of the menu model in title
// order and one empty row at the end whose buttons add titles. The page
// keeps the rows in step with the titles, finding each title's row again
// by its source document's serial number, lays them out, scrolls them and
// carries out the rows' Delete, Up and Down.
//
// User-interface thread only.

#include "discwright/app/CDlgDVDMenuFileItem.h"
#include "discwright/common/CMoveDlgItem.h"
#include "discwright/common/CStaticButton.h"
#include "discwright/common/DvdMenuChanges.h"
#include "makerlibs/vekgui/VekGuiDialog.h"

#include <memory>
#include <vector>

class CDlgDVDMenu;

constexpr UINT IDD_DVD_MENU_FILE = 371;
constexpr int IDC_FILE_SCROLL = 1599;
constexpr int IDC_FILE_LIST = 1605;

// The code-34 and code-35 steps of the rows' and the main dialog's Tab
// handling; never broadcast.
constexpr DvdMenuChange DVDMENU_CHANGE_SHOW_ROW = 34;  // param: a row index
constexpr DvdMenuChange DVDMENU_CHANGE_SCROLL_ROWS = 35; // param: rows to move by

class CDlgDVDMenuFile : public CVekGuiDialog, public IDvdMenuChangeTarget {
public:
    explicit CDlgDVDMenuFile(CDlgDVDMenu* mainDialog);
    ~CDlgDVDMenuFile() override;

    // Modeless, as a child of the main dialog.
    BOOL Create(CWnd* parent);

    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnOK() override { }
    void OnCancel() override { }

    // A new row numbered after the last; laid out when `layout` is set.
    void AddRow(BOOL layout);
    void SyncRows();
    void Layout();
    // 1 Delete, 2 Up, 3 Down for the 1-based row; anything else nothing.
    void OnRowCommand(int command, int rowNumber);
    // The wheel: a line down for a direction >= 0, else up (posted).
    void ScrollLines(int direction);
    void OnNotifyChange(int code, LPARAM param) override;
    void DestroyRows();

    // The code-34 step: row `index` brought into view.
    void ShowRow(int index);
    // The code-35 step: the first visible row moved by `rows`, held to the
    // list.
    void ScrollRows(int rows);

    int GetRowCount() const { return static_cast<int>(m_rows.size()); }
    CDlgDVDMenuFileItem* GetRow(int index) const;
    int GetFirstVisible() const { return m_nFirstVisible; }
    int GetVisibleCount() const { return m_nVisibleCount; }
    CVekGuiScrollBar& ScrollBar() { return m_scroll; }

    void OnSize(UINT type, int cx, int cy);
    void OnDrawItem(int id, DRAWITEMSTRUCT* item);
    void OnVScroll(UINT code, UINT position, CScrollBar* bar);
    DECLARE_MESSAGE_MAP()

private:
    // The row's window destroyed, the row deleted and taken out.
    void DeleteRow(int index);
    // The list area: 1605's client rectangle in this page, 4 pixels in.
    RECT ListArea() const;

    CDlgDVDMenu* m_pMain { nullptr };
    std::vector<std::unique_ptr<CDlgDVDMenuFileItem>> m_rows;
    int m_nFirstVisible { 0 };
    int m_nVisibleCount { 0 };
    CMoveDlgItem m_mover;
    CVekGuiScrollBar m_scroll;
    CStaticButton m_list;
};
