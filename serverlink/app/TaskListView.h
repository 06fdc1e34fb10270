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

#include <cstring>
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

// The tasks a drag of rows carries: one moveable block of a header and one
// item per task, all fields little-endian 32-bit, nothing else reads it.
inline constexpr const char16_t* kMoveTaskItemFormat = u"CFSTR_Q7CMOVETASKITEM";

struct tagQ7cClipboardFormatMoveTaskItemHeader {
    DWORD count;    // items that follow, at least 1
    DWORD reserved; // 0
};
struct tagQ7cClipboardFormatMoveTaskItemItem {
    DWORD id;          // the task's ID
    DWORD reserved[2]; // 0
};
static_assert(sizeof(tagQ7cClipboardFormatMoveTaskItemHeader) == 8);
static_assert(sizeof(tagQ7cClipboardFormatMoveTaskItemItem) == 12);

// Builds a block: a zeroed header, then the items as they are appended; the
// caller writes the count into the header at the end.
template <class Header, class Item>
class TQ7cClipboardFormatMaker {
public:
    TQ7cClipboardFormatMaker()
        : m_bytes(sizeof(Header), 0)
    {
    }
    virtual ~TQ7cClipboardFormatMaker() = default;

    void Append(const Item& item)
    {
        const size_t at = m_bytes.size();
        m_bytes.resize(at + sizeof(Item));
        std::memcpy(m_bytes.data() + at, &item, sizeof(Item));
    }
    void SetHeader(const Header& header) { std::memcpy(m_bytes.data(), &header, sizeof(Header)); }
    const BYTE* GetData() const { return m_bytes.data(); }
    size_t GetSize() const { return m_bytes.size(); }

private:
    std::vector<BYTE> m_bytes;
};

// Reads a block: pointers to its items inside the caller's memory, which
// must stay locked while they are used. The header's first field is the
// count.
template <class Header, class Item>
class TQ7cClipboardFormatParser {
public:
    virtual ~TQ7cClipboardFormatParser() = default;

    // E_INVALIDARG for no data; E_FAIL for a count of 0 or a block too
    // short for its header or for as many items as its count says. A failed
    // parse leaves no items.
    HRESULT Parse(const void* data, size_t size)
    {
        m_items.clear();
        if (data == nullptr)
            return E_INVALIDARG;
        if (size < sizeof(Header))
            return E_FAIL;
        DWORD count = 0;
        std::memcpy(&count, data, sizeof count);
        // Compared by division, so that no count can wrap the product.
        if (count == 0 || (size - sizeof(Header)) / sizeof(Item) < count)
            return E_FAIL;
        const auto* first = static_cast<const BYTE*>(data) + sizeof(Header);
        m_items.reserve(count);
        for (DWORD i = 0; i < count; ++i)
            m_items.push_back(reinterpret_cast<const Item*>(first + i * sizeof(Item)));
        return S_OK;
    }
    const std::vector<const Item*>& GetItems() const { return m_items; }

private:
    std::vector<const Item*> m_items;
};

using CMoveTaskItemMaker = TQ7cClipboardFormatMaker<tagQ7cClipboardFormatMoveTaskItemHeader, tagQ7cClipboardFormatMoveTaskItemItem>;
using CMoveTaskItemParser = TQ7cClipboardFormatParser<tagQ7cClipboardFormatMoveTaskItemHeader, tagQ7cClipboardFormatMoveTaskItemItem>;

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
    // Rows dragged to another place in the list: the view is the drag's
    // source and its target.
    void OnBeginDrag(NMHDR* header, LRESULT* result);
    DROPEFFECT OnDragEnter(COleDataObject* data, DWORD keyState, CPoint point) override;
    DROPEFFECT OnDragOver(COleDataObject* data, DWORD keyState, CPoint point) override;
    void OnDragLeave() override;
    BOOL OnDrop(COleDataObject* data, DROPEFFECT effect, CPoint point) override;
    DECLARE_MESSAGE_MAP()

private:
    int InsertRow(int index, DWORD id);
    void Rebuild();
    std::vector<int> SelectedRows() const;
    // Refused when either row is outside the list or both are selected.
    bool SwapRows(int first, int second);
    void RepaintRow(int row);
    // The white band of a drop position: from a pixel above to two below
    // the row's top (before) or bottom edge, across the row; empty for a
    // position with no row.
    RECT DropBand(int row, BOOL before) const;
    void RepaintBand(const RECT& band);
};
