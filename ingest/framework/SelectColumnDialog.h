#pragma once
// The "Column Setting" dialog: the columns of the contents list in a check
// box list, shown ones first in their display order, then the hidden ones;
// Up and Down move the focused row, OK shows the checked columns in the
// list's order, Cancel changes nothing. It works on the live column set.

#include "ingest/framework/ListColumn.h"

#include "makerlibs/vekgui/VekGuiControls.h"
#include "makerlibs/vekgui/VekGuiDialog.h"

// The dialog and its controls, in the program's resources.
constexpr UINT IDD_SELECT_COLUMN = 133;
constexpr int IDC_COLUMN_LIST = 1019;
constexpr int IDC_COLUMN_UP = 1020;
constexpr int IDC_COLUMN_DOWN = 1021;

class CSelectColumnDialog : public CVekGuiDialog {
public:
    CSelectColumnDialog(CListColumn& columns, CListCtrl& contentsList, CWnd* parent = nullptr);

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    CListCtrl& List() { return m_list; }

protected:
    void OnOK() override;
    void OnItemChanged(NMHDR* header, LRESULT* result);
    void OnUp();
    void OnDown();
    DECLARE_MESSAGE_MAP()

private:
    void UpdateMoveButtons();
    void MoveFocusedRow(int step);

    CListColumn& m_columns;
    CListCtrl& m_contentsList;
    CVekGuiListCtrl m_list;
    CVekGuiButton m_up;
    CVekGuiButton m_down;
    CVekGuiButton m_ok;
    CVekGuiButton m_cancel;
    bool m_bInitialized { false };
};
