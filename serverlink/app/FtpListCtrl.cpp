/*
 * Shows the files of one server folder as rows and keeps them in step with the items the
 * background task fills in. ShowFolder picks the folder and either refreshes at once or queues its
 * listing; UM_LISTUPDATEITEM then rebuilds the whole list for ID 0 or brings a single row up to
 * date. Sizes still unknown are queued, both after a rebuild and when a size cell is asked for its
 * text. Folder children are shared with that task, so they are read under the manager's lock.
 */
#include "serverlink/app/FtpListCtrl.h"

#include "serverlink/app/FtpConnMan.h"
#include "serverlink/app/FtpDoc.h"
#include "serverlink/app/LocalListCtrl.h"
#include "serverlink/app/ServerlinkDlg.h"
#include "serverlink/engine/TaskMan.h"
#include "serverlink/engine/TextFormats.h"

#include "platform/base/WinError.h"
#include "platform/gdi/Icons.h"
#include "platform/ui/CWinApp.h"
#include "platform/ui/Messages.h"
#include "platform/ui/ResourceHandle.h"
#include "platform/ui/Timers.h"
#include "platform/ui/Window.h"

#include <iterator>

namespace {

template <class T>
int CompareValues(T a, T b)
{
    // Compares instead of subtracting: a 64-bit difference cut down to int could lose its sign,
    // for instance 4294967296 - 0 would become 0.
    return a < b ? -1 : a > b ? 1 : 0;
}

long long TimeValue(const FILETIME& time)
{
    // The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined;
    // high 1 and low 5 give 4294967301.
    return static_cast<long long>((static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}

// An unknown size counts as -1: before every known one.
long long SizeValue(ULONGLONG size)
{
    return size == kFtpSizeUnknown ? -1 : static_cast<long long>(size);
}

} // namespace

int CompareFtpRecords(const tagFTPFILEDATA& a, const tagFTPFILEDATA& b, int column)
{
    switch (column) {
    case 0:
        return CompareLocalNames(a.name, b.name);
    case 1:
        return CompareValues(TimeValue(a.lastWrite), TimeValue(b.lastWrite));
    case 2:
        return CompareValues(SizeValue(a.size), SizeValue(b.size));
    default:
        // An unknown column, a negative one included, makes the two records equal.
        return 0;
    }
}

// The two UM_ handlers stand in front of the base class's own, so each of them calls OnListInit or
// OnUpdateItem itself to keep the common behaviour.
BEGIN_MESSAGE_MAP(CFtpListCtrl, CQ7ConnListView)
    ON_MESSAGE(UM_LISTINIT, &CFtpListCtrl::OnFtpListInit)
    ON_MESSAGE(UM_LISTUPDATEITEM, &CFtpListCtrl::OnFtpUpdateItem)
    ON_WM_DESTROY()
    ON_WM_TIMER()
END_MESSAGE_MAP()

CFtpListCtrl::CFtpListCtrl(CFtpDoc* doc)
    : CQ7ConnDocItemHelper(doc, ClassColumns(), ClassSearchFields())
{
}

CListColumnState& CFtpListCtrl::ClassColumns()
{
    // One state for the whole class, made on the first call: a sort order or layout changed
    // through one FTP list applies to the others too.
    static CListColumnState state(kListLayoutFtp);
    return state;
}

std::vector<SearchField>& CFtpListCtrl::ClassSearchFields()
{
    static std::vector<SearchField> fields;
    return fields;
}

CFtpDocConnMan* CFtpListCtrl::Manager() const
{
    return GetDocument() != nullptr ? GetDocument()->GetTypedConnMan() : nullptr;
}

HRESULT CFtpListCtrl::ShowFolder(DWORD id)
{
    CFtpDocConnMan* manager = Manager();
    if (manager == nullptr)
        return E_FAIL;
    // ID 0 must pass this test, because m_dwShownFolder is also 0 while nothing is shown; it then
    // falls through to the top folder.
    if (id == m_dwShownFolder && id != 0)
        return S_FALSE;
    // A disconnected document keeps its bin as an empty item: nothing to
    // show, and the rows stay as they are.
    if (!manager->IsConnected())
        return E_FAIL;
    CQ7ConnManItem::Ptr folder;
    manager->GetItem(id, folder);
    // An ID that is unknown or belongs to a file is replaced by the top folder's ID, so that
    // m_dwShownFolder holds the folder really shown.
    if (!folder || folder->m_nKind != kConnItemFolder) {
        id = GetDocument()->GetPathId(u"", TRUE);
        manager->GetItem(id, folder);
    }
    if (!folder)
        return E_FAIL;
    // Tested again because the fallback may have led to the folder already on screen, whose rows
    // need no rebuilding.
    if (id == m_dwShownFolder)
        return S_FALSE;

    DeleteAllItems();
    m_dwShownFolder = id;
    // Work queued for the folder shown before is dropped.
    manager->BGTask().ClearItems();
    BOOL listed = FALSE;
    {
        // The flag is copied out so that the lock is released before the message is sent; its
        // handler takes the lock itself.
        const auto lock = manager->LockItems();
        if (const auto* ftp = dynamic_cast<const CFtpItem*>(folder.get()))
            listed = ftp->m_bListed;
    }
    // A listed folder gets its rows before ShowFolder returns, since SendMessage waits for
    // OnFtpUpdateItem; otherwise the list stays empty until an update message arrives.
    if (listed)
        SendMessage(UM_LISTUPDATEITEM, 0, 0);
    else
        manager->BGTask().AddItem(id, TRUE, kAddMove);
    SetCanTransfer(true);
    return S_OK;
}

std::vector<CListColumn> CFtpListCtrl::Columns() const
{
    if (m_captions.empty())
        for (const UINT id : { IDS_LOCAL_COL_NAME, IDS_LOCAL_COL_TIME, IDS_LOCAL_COL_SIZE }) {
            CString caption;
            caption.LoadString(id);
            m_captions.push_back(caption);
        }
    return { { m_captions[0], 40, LVCFMT_LEFT }, { m_captions[1], 35, LVCFMT_LEFT }, { m_captions[2], 25, LVCFMT_RIGHT } };
}

void CFtpListCtrl::FillSearchFields(std::vector<SearchField>& fields)
{
    FillSearchFieldTable(fields, { { kFtpTextAll, IDS_LOCAL_FIELD_ALL }, { kFtpTextName, IDS_LOCAL_COL_NAME },
                                     { kFtpTextTime, IDS_LOCAL_COL_TIME }, { kFtpTextSize, IDS_LOCAL_COL_SIZE } });
}

void CFtpListCtrl::CreateImageLists()
{
    SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_HEADERDRAGDROP);
    // The pictures are made just once; a further call attaches the existing image list again.
    if (m_images.GetSafeHandle() == nullptr)
        CreateRowPictures(m_images, 3);
    SetImageList(&m_images, LVSIL_SMALL);
}

std::vector<CQ7ConnListView::ItemPtr> CFtpListCtrl::GetShownItems() const
{
    std::vector<ItemPtr> files;
    CFtpDocConnMan* manager = Manager();
    if (manager == nullptr)
        return files;
    CQ7ConnManItem::Ptr folder;
    manager->GetItem(m_dwShownFolder, folder);
    if (!folder)
        return files;
    // The shared pointer keeps the folder alive, but its child map can change under the background
    // task, hence the lock for the walk. The result holds pointers to the shared items, not copies
    // of their records.
    const auto lock = manager->LockItems();
    for (const auto& [id, child] : folder->m_children)
        if (child && child->m_nKind == kConnItemFile)
            files.push_back(child);
    return files;
}

BOOL CFtpListCtrl::ShowsItem(const CQ7ConnManItem& item) const
{
    CFtpDocConnMan* manager = Manager();
    if (manager == nullptr || item.m_nKind != kConnItemFile)
        return FALSE;
    CQ7ConnManItem::Ptr folder;
    manager->GetItem(m_dwShownFolder, folder);
    const auto lock = manager->LockItems();
    // Membership goes by path ID in the folder's direct children, so files in deeper folders do
    // not count.
    return folder && folder->m_children.contains(item.m_dwId) ? TRUE : FALSE;
}

CString CFtpListCtrl::GetSearchText(const CQ7ConnManItem& item, int metadataId) const
{
    tagFTPFILEDATA* record = FtpFileData(&item);
    // Asking for ID 1 stores the text in the record, so this const method can still write shared
    // data.
    return record != nullptr ? GetFtpCellText(*record, metadataId) : CString();
}

CString CFtpListCtrl::GetColumnText(const CQ7ConnManItem& item, int column) const
{
    tagFTPFILEDATA* record = FtpFileData(&item);
    if (record == nullptr)
        return {};
    switch (column) {
    case 0: {
        CString text = record->name;
        // The mark is added to the visible cell text alone; GetSearchText works on the plain name.
        if (record->growing) {
            CString mark;
            mark.LoadString(IDS_FTP_RECORDING);
            text += u" ";
            text += mark;
        }
        return text;
    }
    case 1:
        return FormatFtpCellText(*record, kFtpTextTime, FALSE);
    case 2:
        if (record->size == kFtpSizeUnknown) {
            // A size on screen that is not known yet is asked first.
            if (CFtpDocConnMan* manager = Manager())
                manager->BGTask().AddItem(item.m_dwId, TRUE, kAddMove);
            return u"-";
        }
        return FormatFtpCellText(*record, kFtpTextSize, FALSE);
    default:
        return {};
    }
}

int CFtpListCtrl::GetItemImage(const CQ7ConnManItem& item) const
{
    IServerlinkApp* app = GetServerlinkApp();
    CTaskMan* tasks = app != nullptr ? app->GetTaskMan() : nullptr;
    if (tasks == nullptr)
        return 0;
    // A download task carries the path ID of the row it was made from, so the file's own ID finds
    // it. The shared pointer keeps the task alive while its picture is chosen.
    const boost::shared_ptr<TASKITEM> task = tasks->FindTask(item.m_dwId);
    return LocalTaskImage(task.get());
}

int CFtpListCtrl::CompareItems(const CQ7ConnManItem& a, const CQ7ConnManItem& b, int column) const
{
    const tagFTPFILEDATA* x = FtpFileData(&a);
    const tagFTPFILEDATA* y = FtpFileData(&b);
    return x != nullptr && y != nullptr ? CompareFtpRecords(*x, *y, column) : 0;
}

void CFtpListCtrl::OnDblClkEmpty()
{
    IServerlinkApp* app = GetServerlinkApp();
    // Posted, not sent, so the double-click handler returns before the main window starts to open
    // anything.
    if (app != nullptr && app->GetMainWindow() != nullptr)
        PostMessageW(app->GetMainWindow(), UM_FTPITEMOPEN, 0, 0);
}

LRESULT CFtpListCtrl::OnFtpListInit(WPARAM wParam, LPARAM lParam)
{
    const LRESULT result = OnListInit(wParam, lParam);
    CListColumnState& columns = ClassColumns();
    // Brings the sort column's stored direction in line with `ascending` before the arrows are
    // drawn and the rows sorted. The bounds test covers a state without a sort column (-1) and one
    // beyond the stored directions: with three directions, 2 is written and 3 is not.
    if (columns.sortColumn >= 0 && static_cast<size_t>(columns.sortColumn) < columns.directions.size())
        columns.directions[static_cast<size_t>(columns.sortColumn)] = columns.ascending;
    DrawSortArrows();
    Sort();
    return result;
}

LRESULT CFtpListCtrl::OnFtpUpdateItem(WPARAM wParam, LPARAM lParam)
{
    CFtpDocConnMan* manager = Manager();
    if (manager == nullptr)
        return 0;
    const auto id = static_cast<DWORD>(wParam);
    CQ7ConnManItem::Ptr folder;
    manager->GetItem(m_dwShownFolder, folder);
    if (id == 0) {
        if (!folder) {
            // The shown folder went (a disconnection): nothing is shown.
            DeleteAllItems();
            // Back to 0 so that ShowFolder accepts the same folder ID after a reconnect instead of
            // answering S_FALSE.
            m_dwShownFolder = 0;
            return 0;
        }
        OnUpdateItem(wParam, lParam);
        // Every file whose size is not known is asked for, shown or not.
        std::vector<unsigned long> unknown;
        {
            // The IDs are gathered under the lock and queued after it is released, so the queue is
            // not entered with the items locked.
            const auto lock = manager->LockItems();
            for (const auto& [childId, child] : folder->m_children)
                if (const tagFTPFILEDATA* record = FtpFileData(child.get()); record != nullptr && record->size == kFtpSizeUnknown)
                    unknown.push_back(childId);
        }
        if (!unknown.empty())
            manager->BGTask().AddItems(unknown, FALSE, kAddOnce);
        Sort();
        return 0;
    }
    // A report for a single file means nothing once the folder is gone; the report with ID 0
    // clears the rows.
    if (!folder)
        return 0;
    const int row = FindRow(id);
    bool child = false;
    {
        const auto lock = manager->LockItems();
        child = folder->m_children.contains(id);
    }
    // The file has left the folder but its row is still there, so the row goes. The other
    // combinations are left to OnUpdateItem.
    if (row != -1 && !child) {
        DeleteItem(row);
        return 0;
    }
    // A row and a child: redrawn when on screen; a child without a row:
    // inserted when it passes the filter (sorted by the next report).
    OnUpdateItem(wParam, lParam);
    return 0;
}

void CFtpListCtrl::OnDestroy()
{
    // WM_DESTROY arrives while the control's window still exists, so the rows can be deleted here,
    // before the base class handles the message.
    while (GetItemCount() > 0)
        DeleteItem(0);
    CQ7ConnListView::OnDestroy();
}

void CFtpListCtrl::OnTimer(UINT_PTR id)
{
    // Stopping the timer on its first tick makes it fire once per start. Default still runs for
    // each timer, because the list control has timers of its own.
    if (id == kFtpListTimer)
        KillTimer(kFtpListTimer);
    Default();
}
