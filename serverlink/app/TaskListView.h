#pragma once
// The task list: the report list of the task list dialog that shows the
// task manager's queue, one row per task in queue order. A row holds only
// its task's ID; every cell text is asked from the task manager as the row
// is drawn. The user removes tasks, moves them up and down and opens a
// task's destination folder here. Nothing sorts it: a header click leaves
// the rows in queue order. See docs/serverlink-app.md.

#include "serverlink/engine/TaskMan.h"

#include "makerlibs/vekgui/VekGuiViews.h"
#include "platform/ui/CImageList.h"
#include "skinlib/CVekDropTarget.h"

#include <vector>

// The messages the task list dialog's buttons and accelerator send.
constexpr UINT UM_TASKMOVEDOWN = 0x6FA;
constexpr UINT UM_TASKMOVEUP = 0x6FB;

// The window the dialog makes in the place of its control 1041: child,
// visible, border, report view, always show the selection, auto-arrange.
constexpr UINT kTaskListViewId = 3000;
constexpr DWORD kTaskListViewStyle = WS_CHILD | WS_VISIBLE | WS_BORDER | LVS_REPORT | LVS_SHOWSELALWAYS | LVS_AUTOARRANGE;

// The columns, in creation order.
enum TaskListColumn : int {
    kTaskColumnName = 0,
    kTaskColumnTime = 1,
    kTaskColumnSize = 2,
    kTaskColumnStatus = 3,
    kTaskColumnSource = 4,
    kTaskColumnDestination = 5,
    kTaskColumnCount = 6,
};

// The layout's values in the application key: an int32 per column each.
inline constexpr const char16_t* kTaskListOrderValue = u"List.Task.Order";
inline constexpr const char16_t* kTaskListWidthValue = u"List.Task.Width";

// A cell's text for the task, in the current language.
CString GetTaskCellText(const TASKITEM& task, int column);
// The status column of a running task: the progress in 1/10000, or -1
// when there is none to show ("..." follows the state word).
int TaskProgress(const TASKITEM& task);

class CTaskListView : public CVekGuiListView {
    DECLARE_DYNCREATE(CTaskListView)
public:
    CTaskListView();

    CTaskMan* m_pTaskMan { nullptr };   // the application's; set by the dialog after creation
    int m_nDropRow { -1 };              // the row a drag would drop at, or -1
    BOOL m_bDropBefore { FALSE };       // above that row rather than below it
    CVekDropTarget m_dropTarget;
    CImageList m_rowHeight;             // 1 x 16: makes every row 16 pixels high

    // The row whose item data is `id`, or -1.
    int FindRow(DWORD id) const;

protected:
    int OnCreate(LPCREATESTRUCT create);
    void OnDestroy();
    BOOL OnEraseBkgnd(CDC* dc);
    void OnKeyUp(UINT key, UINT repeat, UINT flags);
    LRESULT OnUpdateItem(WPARAM wParam, LPARAM lParam);
    LRESULT OnRemoveTasks(WPARAM wParam, LPARAM lParam);
    LRESULT OnMoveUp(WPARAM wParam, LPARAM lParam);
    LRESULT OnMoveDown(WPARAM wParam, LPARAM lParam);
    LRESULT OnSelectAll(WPARAM wParam, LPARAM lParam);
    void OnGetDispInfo(NMHDR* header, LRESULT* result);
    void OnDblClk(NMHDR* header, LRESULT* result);
    DECLARE_MESSAGE_MAP()

private:
    int InsertRow(int index, DWORD id);
    void Rebuild();
    std::vector<int> SelectedRows() const;
    // Refused when either row is outside the list or both are selected.
    bool SwapRows(int first, int second);
    void RepaintRow(int row);
};
