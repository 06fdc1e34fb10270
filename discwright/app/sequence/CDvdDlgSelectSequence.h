#pragma once
// The Add Sequence dialog (template 451): the contents the editor offers
// (timelines and bin clips) in a checkable report list sortable by its
// column headers. The caller fills the item list, marks the contents that
// are titles already (HOST_SELECTION_IN_PROJECT), runs it and, after OK,
// reads the check marks back (HOST_SELECTION_CHOSEN). The caller owns the
// contents.

#include "discwright/common/CMoveDlgItem.h"
#include "discwright/engine/HostContent.h"
#include "makerlibs/vekgui/VekGuiDialog.h"
#include "platform/base/CString.h"

#include <vector>

struct NMHDR;

constexpr UINT IDD_DVD_SELECT_SEQUENCE = 451;
constexpr int IDC_SELECT_SEQUENCE_LIST = 1703;

// The columns' titles, and the Status and Attribute cells' texts.
constexpr UINT IDS_SELECT_SEQUENCE_NAME = 12740;
constexpr UINT IDS_SELECT_SEQUENCE_STATUS = 12741;
constexpr UINT IDS_SELECT_SEQUENCE_ATTRIBUTE = 12742;
constexpr UINT IDS_SELECT_SEQUENCE_LENGTH = 12743;
constexpr UINT IDS_SELECT_SEQUENCE_REGIST = 12750;
constexpr UINT IDS_SELECT_SEQUENCE_TIMELINE = 12751;
constexpr UINT IDS_SELECT_SEQUENCE_BIN = 12752;

enum SelectSequenceColumn : int {
    SEQUENCE_COLUMN_NAME = 0,
    SEQUENCE_COLUMN_STATUS = 1,
    SEQUENCE_COLUMN_ATTRIBUTE = 2,
    SEQUENCE_COLUMN_LENGTH = 3,
    SEQUENCE_COLUMN_COUNT = 4,
};

// The frames a content uses: out - in + 1 when the out-point lies after
// the in-point, else the whole frame count.
LONGLONG SequenceLengthFrames(const HostContentInfo& info);
// Its length as the Length cell shows it: "%2d:%02d:%02d".
CString FormatSequenceLength(const HostContentInfo& info);
// The name order: trailing digit runs compare as numbers when the rest of
// the names is the same; else the names compare by UTF-16 code units.
// Negative, 0 or positive.
int CompareSequenceNames(const CString& a, const CString& b);

class CDvdDlgSelectSequence : public CVekGuiDialog {
public:
    CDvdDlgSelectSequence();

    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

    // A selection sort of the items by `column` (0 ascending, 1
    // descending), then the sort state. The Attribute column keeps the order.
    void Sort(int column, int direction);
    // The header (when marked) and the rows from the items.
    void Fill();

    void OnHeaderClick(NMHDR* header, LRESULT* result);
    void OnListNotify(NMHDR* header, LRESULT* result);
    void OnSize(UINT type, int cx, int cy);
    void OnGetMinMaxInfo(MINMAXINFO* info);
    LRESULT OnNcHitTest(WPARAM wParam, LPARAM lParam);

    // Filled by the caller, who deletes the contents.
    std::vector<CHostContent*> m_listItems;
    int m_nSortColumn { -1 };
    int m_nSortDirection { 0 };
    int m_nLastDirection[SEQUENCE_COLUMN_COUNT] { 0, 0, 0, 0 };
    BOOL m_bHeaderDirty { FALSE };

    DECLARE_MESSAGE_MAP()

private:
    // Every row's check mark into bit 1 of its content.
    void CopyCheckMarks();

    CVekGuiListCtrl m_list;
    CVekGuiButton m_ok;
    CVekGuiButton m_cancel;
    CMoveDlgItem m_mover;
};
