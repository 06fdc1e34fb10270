/*
 * Shows the copy worker's state in two dialogs that sit in the corner of the work area. The
 * progress dialog is driven by the worker's status messages, which update the status line, bar and
 * buttons at once but merely mark the waiting list as changed; a timer then brings the list in
 * line with the queue. Each row of that list holds a reference to its command, released by the
 * row's delete notice. The finish dialog gathers completed commands while it is visible and hides
 * itself after a set time. Both dialogs delete themselves when their window is gone.
 */
#include "ingest/framework/CopyDialogs.h"

#include "platform/gdi/Brushes.h"
#include "platform/gdi/DeviceContext.h"
#include "platform/gdi/Drawing.h"
#include "platform/gdi/GdiObjects.h"
#include "platform/gdi/Icons.h"
#include "platform/kernel/Waits.h"
#include "platform/ui/ListView.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Progress.h"
#include "platform/ui/Static.h"
#include "platform/ui/SystemMetrics.h"
#include "platform/ui/SystemParameters.h"
#include "platform/ui/Windows.h"

#include <algorithm>
#include <atomic>

namespace {

constexpr int kThumbWidth = 20;
constexpr int kThumbHeight = 15;

CString LoadText(UINT id)
{
    CString text;
    text.LoadString(id);
    return text;
}

// Atomic, so that the time can be set on one thread while a dialog reads it on another.
std::atomic<UINT> g_finishShowMs { CCopyFinishDlg::kDefaultShowMs };

} // namespace

// Puts the window's bottom right corner on that of the work area: a 300 by 200 window in an area
// ending at 1920, 1040 goes to 1620, 840. If either rectangle cannot be had, the window stays
// where it is. It is neither activated nor raised.
void PlaceAtWorkAreaCorner(HWND window)
{
    RECT work {};
    RECT rect {};
    if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0) || !GetWindowRect(window, &rect))
        return;
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    SetWindowPos(window, nullptr, work.right - width, work.bottom - height, 0, 0,
        SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// ---- the progress dialog ---------------------------------------------------

BEGIN_MESSAGE_MAP(CCopyControler, CVekGuiDialog)
    ON_MESSAGE(WM_COPY_STATUS, &CCopyControler::OnCopyStatus)
    ON_WM_TIMER()
    ON_WM_DESTROY()
    ON_BN_CLICKED(IDC_COPY_STOP, &CCopyControler::OnStop)
    ON_BN_CLICKED(IDC_COPY_STOP_ALL, &CCopyControler::OnStopAll)
    ON_BN_CLICKED(IDC_COPY_PAUSE, &CCopyControler::OnPause)
    ON_BN_CLICKED(IDC_COPY_RESUME, &CCopyControler::OnResume)
    ON_NOTIFY(LVN_DELETEALLITEMS, IDC_COPY_WAITING, &CCopyControler::OnDeleteAllItems)
    ON_NOTIFY(LVN_DELETEITEM, IDC_COPY_WAITING, &CCopyControler::OnDeleteItem)
END_MESSAGE_MAP()

CCopyControler::CCopyControler(CCopyWorker& worker)
    : CVekGuiDialog(IDD_COPY_CONTROLER, nullptr, 5)
    , m_worker(worker)
{
    m_images.Create(kThumbWidth, kThumbHeight, ILC_COLORDDB | ILC_MASK, 0, 10);
}

CCopyControler::~CCopyControler()
{
    // The bitmap exists only if some row had no thumbnail.
    if (m_black != nullptr)
        DeleteObject(m_black);
}

// The object must have been made with new. The worker is told first, so that it does not keep a
// pointer to a deleted dialog.
void CCopyControler::PostNcDestroy()
{
    m_worker.ForgetDialog(this);
    delete this;
}

HWND CCopyControler::List() const { return ::GetDlgItem(m_hWnd, IDC_COPY_WAITING); }

BOOL CCopyControler::OnInitDialog()
{
    CVekGuiDialog::OnInitDialog();
    PlaceAtWorkAreaCorner(m_hWnd);
    SetStatusLine(false);
    // The range matches the percentages that SetProgress is given.
    SendDlgItemMessageW(m_hWnd, IDC_COPY_PROGRESS, PBM_SETRANGE32, 0, 100);
    SetProgress(0);

    const HWND list = List();
    SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    RECT client {};
    ::GetClientRect(list, &client);
    LVCOLUMNW column;
    column.mask = LVCF_WIDTH | LVCF_TEXT;
    // One column across the whole list, with an empty title, since each row is a single text with
    // a picture.
    column.cx = client.right - client.left;
    column.pszText = const_cast<LPWSTR>(u"");
    SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
    SendMessageW(list, LVM_SETIMAGELIST, LVSIL_NORMAL, reinterpret_cast<LPARAM>(m_images.GetSafeHandle()));
    SendMessageW(list, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(m_images.GetSafeHandle()));

    // Resume takes Pause's place; one of the two shows.
    const HWND pause = ::GetDlgItem(m_hWnd, IDC_COPY_PAUSE);
    RECT place {};
    ::GetWindowRect(pause, &place);
    ::ScreenToClient(m_hWnd, reinterpret_cast<POINT*>(&place.left));
    ::ScreenToClient(m_hWnd, reinterpret_cast<POINT*>(&place.right));
    ::MoveWindow(::GetDlgItem(m_hWnd, IDC_COPY_RESUME), place.left, place.top, place.right - place.left,
        place.bottom - place.top, TRUE);
    UpdatePauseButtons();
    SetTimer(kWaitingListTimer, kWaitingListIntervalMs);
    return TRUE;
}

// The parent gets WM_DESTROY while its child windows still exist, so the list can still send a
// delete notice for each row here.
void CCopyControler::OnDestroy()
{
    KillTimer(kWaitingListTimer);
    // Every row's reference goes with its row.
    SendMessageW(List(), LVM_DELETEALLITEMS, 0, 0);
}

// A start, an addition and a stop just set m_dirty. Ten commands queued in a row thus cost one
// rebuild at the next timer tick, not ten.
LRESULT CCopyControler::OnCopyStatus(WPARAM status, LPARAM value)
{
    switch (status) {
    case COPY_STATUS_STARTED:
        SetStatusLine(true);
        SetProgress(0);
        m_dirty = true;
        break;
    case COPY_STATUS_QUEUED:
    case COPY_STATUS_STOPPED:
        m_dirty = true;
        break;
    case COPY_STATUS_FINISHED:
        SetStatusLine(false);
        SetProgress(100);
        break;
    case COPY_STATUS_PROGRESS:
        SetProgress(static_cast<int>(value));
        break;
    case COPY_STATUS_PAUSED:
    case COPY_STATUS_RESUMED:
        UpdatePauseButtons();
        SetStatusLine(true);
        break;
    case COPY_STATUS_FILE:
        SetStatusLine(true);
        break;
    default:
        break;
    }
    return 1;
}

void CCopyControler::SetStatusLine(bool running)
{
    CString text;
    // A wait of zero only looks at the event and does not block the dialog. Being paused outranks
    // everything else, so the paused text shows even with a copy under way.
    if (WaitForSingleObject(m_worker.RunEvent(), 0) != WAIT_OBJECT_0) {
        text = LoadText(IDS_COPY_PAUSED);
    } else if (running) {
        const CString item = m_worker.GetCurrentItemName();
        CString clip = m_worker.GetCurrentClipName();
        if (!item.IsEmpty()) {
            // Before the first clip's name is known the item's name stands in for it, so the text
            // has both its parts.
            if (clip.IsEmpty())
                clip = item;
            text.Format(static_cast<const char16_t*>(LoadText(IDS_COPY_RUNNING)), static_cast<const char16_t*>(item),
                static_cast<const char16_t*>(clip));
        }
    }
    // Reached with no text when nothing runs, or when the current item has no name yet.
    if (text.IsEmpty())
        text = LoadText(IDS_COPY_IDLE);
    SetDlgItemTextW(m_hWnd, IDC_COPY_STATUS, text);
}

void CCopyControler::SetProgress(int percent)
{
    // Cuts off values above 100, so the text cannot show more than the bar does.
    percent = std::min(percent, 100);
    SendDlgItemMessageW(m_hWnd, IDC_COPY_PROGRESS, PBM_SETPOS, static_cast<WPARAM>(percent), 0);
    CString text;
    text.Format(u"%d%%", percent);
    SetDlgItemTextW(m_hWnd, IDC_COPY_PERCENT, text);
}

void CCopyControler::UpdatePauseButtons()
{
    // Read from the worker's event, not from the button pressed, so the buttons are also right
    // when the dialog opens during a pause.
    const bool running = WaitForSingleObject(m_worker.RunEvent(), 0) == WAIT_OBJECT_0;
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_COPY_PAUSE), running ? SW_SHOW : SW_HIDE);
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_COPY_RESUME), running ? SW_HIDE : SW_SHOW);
}

// The four buttons just pass the request to the worker. The display follows when its status
// message comes back.
void CCopyControler::OnStop() { m_worker.Stop(false); }
void CCopyControler::OnStopAll() { m_worker.Stop(true); }
void CCopyControler::OnPause() { m_worker.Pause(); }
void CCopyControler::OnResume() { m_worker.Resume(); }

void CCopyControler::OnTimer(UINT_PTR id)
{
    if (id != kWaitingListTimer)
        return;
    // Stopped during the rebuild and set again afterwards, so the full interval lies between the
    // end of one rebuild and the start of the next.
    KillTimer(kWaitingListTimer);
    if (m_dirty) {
        RebuildWaitingList();
        m_dirty = false;
    }
    SetTimer(kWaitingListTimer, kWaitingListIntervalMs);
}

// Gives no reference of its own: the pointer is good as long as the row exists, because the row
// holds one. Null when there is no such row.
CCopyWorker::CCommand* CCopyControler::RowCommand(int row) const
{
    LVITEMW item;
    item.mask = LVIF_PARAM;
    item.iItem = row;
    if (SendMessageW(List(), LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)) == 0)
        return nullptr;
    return reinterpret_cast<CCopyWorker::CCommand*>(item.lParam);
}

// Changes as few rows as it can, which keeps their pictures from being made again. With rows A, B,
// C and a queue of B, C, D, row A is deleted, C is found as the last known command and D is
// appended.
void CCopyControler::RebuildWaitingList()
{
    const HWND list = List();
    m_worker.WithQueuedCommands([&](const std::vector<CCopyWorker::Command>& queued) {
        if (queued.empty()) {
            SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
            // The index -1 removes all pictures; no row is left that refers to them.
            m_images.Remove(-1);
            return;
        }
        if (SendMessageW(list, LVM_GETITEMCOUNT, 0, 0) == 0) {
            FillWaitingList(queued);
            return;
        }
        // Commands that left the queue go from the top.
        while (SendMessageW(list, LVM_GETITEMCOUNT, 0, 0) > 0 && RowCommand(0) != queued.front().Get())
            SendMessageW(list, LVM_DELETEITEM, 0, 0);
        // Counted again because the loop above may have emptied the list, when none of the old
        // rows is the first in the queue.
        const auto rows = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
        if (rows == 0) {
            FillWaitingList(queued);
            return;
        }
        const CCopyWorker::CCommand* last = RowCommand(rows - 1);
        const auto found = std::find_if(queued.begin(), queued.end(),
            [&](const CCopyWorker::Command& command) { return command.Get() == last; });
        if (found == queued.end())
            return;
        // Everything behind the last row's command is new to the list.
        for (auto next = found + 1; next != queued.end(); ++next)
            AppendWaitingRow(*next);
    });
}

void CCopyControler::FillWaitingList(const std::vector<CCopyWorker::Command>& commands)
{
    SendMessageW(List(), LVM_DELETEALLITEMS, 0, 0);
    // Cleared after the rows, so no row points at a missing picture, and the new ones count from 0
    // again.
    m_images.Remove(-1);
    for (const CCopyWorker::Command& command : commands)
        AppendWaitingRow(command);
}

void CCopyControler::AppendWaitingRow(const CCopyWorker::Command& command)
{
    if (!command)
        return;
    const CIngestItem* item = command->Item().Get();
    HBITMAP thumbnail = item != nullptr ? item->CreateThumbnail(kThumbWidth, kThumbHeight) : nullptr;
    int image = -1;
    if (thumbnail != nullptr) {
        image = ImageList_Add(m_images.GetSafeHandle(), thumbnail, nullptr);
        // The image list keeps a copy of the bitmap, so this one can go at once.
        DeleteObject(thumbnail);
    } else {
        // Made for the first row without a thumbnail and kept for later ones; the destructor
        // deletes it.
        if (m_black == nullptr) {
            const HDC screen = GetDC(nullptr);
            m_black = CreateCompatibleBitmap(screen, kThumbWidth, kThumbHeight);
            const HDC dc = CreateCompatibleDC(screen);
            const HGDIOBJ old = SelectObject(dc, m_black);
            const RECT all { 0, 0, kThumbWidth, kThumbHeight };
            FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
            // The bitmap must be out of the device context before the context is deleted and
            // before the image list reads it.
            SelectObject(dc, old);
            DeleteDC(dc);
            ReleaseDC(nullptr, screen);
        }
        image = ImageList_Add(m_images.GetSafeHandle(), m_black, nullptr);
    }
    CString text;
    text.Format(u"%s -> %s", static_cast<const char16_t*>(CopyItemName(item)),
        static_cast<const char16_t*>(command->DestinationRoot()));
    const HWND list = List();
    LVITEMW row;
    row.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
    // The current row count as index puts the row at the end, which keeps the list in queue order.
    row.iItem = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    row.pszText = const_cast<LPWSTR>(text.GetString());
    row.iImage = image;
    // This reference belongs to the row and keeps the command alive after it leaves the queue.
    // OnDeleteItem releases it.
    command->AddRef();
    row.lParam = reinterpret_cast<LPARAM>(command.Get());
    if (SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&row)) < 0) {
        // No row was made, so no delete notice will come to release the reference.
        command->Release();
        return;
    }
    ::UpdateWindow(list);
}

// Asks for every row's own notice, so that each releases its command.
void CCopyControler::OnDeleteAllItems(NMHDR*, LRESULT* result) { *result = FALSE; }

void CCopyControler::OnDeleteItem(NMHDR* header, LRESULT* result)
{
    auto* deleted = reinterpret_cast<NMLISTVIEW*>(header);
    // Balances the AddRef in AppendWaitingRow. It runs for a single deleted row as well as for
    // each one when the list is emptied.
    if (auto* command = reinterpret_cast<CCopyWorker::CCommand*>(deleted->lParam))
        command->Release();
    *result = 0;
}

// ---- the finish dialog -----------------------------------------------------

BEGIN_MESSAGE_MAP(CCopyFinishDlg, CVekGuiDialog)
    ON_WM_TIMER()
END_MESSAGE_MAP()

CCopyFinishDlg::CCopyFinishDlg(CCopyWorker& worker)
    : CVekGuiDialog(IDD_COPY_FINISH, nullptr, 5)
    , m_worker(worker)
{
}

UINT CCopyFinishDlg::ShowMilliseconds() { return g_finishShowMs.load(); }
void CCopyFinishDlg::SetShowMilliseconds(UINT milliseconds) { g_finishShowMs = milliseconds; }

// As with the progress dialog, the worker must drop its pointer before the object deletes itself.
void CCopyFinishDlg::PostNcDestroy()
{
    m_worker.ForgetDialog(this);
    delete this;
}

BOOL CCopyFinishDlg::OnInitDialog()
{
    CVekGuiDialog::OnInitDialog();
    WCHAR format[256] {};
    GetDlgItemTextW(m_hWnd, IDC_FINISH_COUNT, format, 256);
    // The text in the dialog template is the format for the count. It is kept here and the field
    // blanked, so that the raw format is not shown.
    m_format = format;
    SetDlgItemTextW(m_hWnd, IDC_FINISH_COUNT, u"");
    SendDlgItemMessageW(m_hWnd, IDC_FINISH_ICON, STM_SETICON,
        reinterpret_cast<WPARAM>(LoadIconW(nullptr, IDI_INFORMATION)), 0);

    const HWND list = ::GetDlgItem(m_hWnd, IDC_FINISH_LIST);
    DWORD style = static_cast<DWORD>(GetWindowLongW(list, GWL_STYLE));
    // The view types are values within a mask, not separate flags, so the old one must be cleared
    // before the report view is set.
    style &= ~(LVS_TYPEMASK | LVS_OWNERDRAWFIXED);
    style |= LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_ALIGNLEFT | LVS_EDITLABELS | LVS_NOSORTHEADER;
    SetWindowLongW(list, GWL_STYLE, static_cast<LONG>(style));
    const DWORD extended = LVS_EX_FULLROWSELECT | LVS_EX_INFOTIP;
    SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, extended, extended);

    RECT client {};
    ::GetClientRect(list, &client);
    // Leaves room for a vertical scroll bar, so that its appearance does not force a horizontal
    // one.
    const int room = client.right - client.left - GetSystemMetrics(SM_CXVSCROLL);
    const struct {
        UINT title;
        int tenths;
    } columns[] = { { IDS_FINISH_CLIP, 2 }, { IDS_FINISH_NAME, 6 }, { IDS_FINISH_FOLDER, 2 } };
    int index = 0;
    for (const auto& c : columns) {
        const CString title = LoadText(c.title);
        LVCOLUMNW column;
        column.mask = LVCF_WIDTH | LVCF_TEXT;
        // With 400 pixels of room the columns get 80, 240 and 80. Rounding down keeps their sum
        // within the room.
        column.cx = room * c.tenths / 10;
        column.pszText = const_cast<LPWSTR>(title.GetString());
        SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(index++), reinterpret_cast<LPARAM>(&column));
    }
    PlaceAtWorkAreaCorner(m_hWnd);
    return TRUE;
}

// Adds to what is shown while the window is visible, and starts afresh when it is hidden. Two
// commands followed by a third before the time runs out give a count of 3, and the time starts
// again.
void CCopyFinishDlg::AddCommands(const std::vector<CCopyWorker::Command>& commands)
{
    KillTimer(kFinishHideTimer);
    const HWND list = ::GetDlgItem(m_hWnd, IDC_FINISH_LIST);
    if (!::IsWindowVisible(m_hWnd)) {
        m_commands.clear();
        SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
    }
    for (const CCopyWorker::Command& command : commands) {
        // Leaves out commands that did not end as done, and those that found every clip already
        // whole.
        if (!command || command->GetStatus() != CCopyWorker::CCommand::kDone || command->CompletedClips().empty())
            continue;
        m_commands.push_back(command);
        const CIngestItem* item = command->Item().Get();
        // The folder column shows the source folder of the first clip, and stays empty for an item
        // without one.
        const CIngestItem* clip = item != nullptr ? item->GetClip(0, nullptr, nullptr) : nullptr;
        const CString texts[] = { CopyItemName(item), command->GetRegisteredName(),
            clip != nullptr ? clip->GetClipFolder() : CString() };
        LVITEMW row;
        row.mask = LVIF_TEXT;
        row.iItem = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
        row.pszText = const_cast<LPWSTR>(texts[0].GetString());
        const auto at = static_cast<int>(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&row)));
        // Skips the other two cells when the row could not be inserted.
        for (int sub = 1; sub < 3 && at >= 0; ++sub) {
            LVITEMW cell;
            cell.iSubItem = sub;
            cell.pszText = const_cast<LPWSTR>(texts[sub].GetString());
            SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&cell));
        }
    }
    // With nothing to report the window is not shown and no timer is set.
    if (m_commands.empty())
        return;
    CString count;
    // Counts commands, not clips: an item of five clips adds one.
    count.Format(static_cast<const char16_t*>(m_format), static_cast<int>(m_commands.size()));
    SetDlgItemTextW(m_hWnd, IDC_FINISH_COUNT, count);
    ::ShowWindow(m_hWnd, SW_SHOWNA);
    SetTimer(kFinishHideTimer, ShowMilliseconds());
}

void CCopyFinishDlg::OnTimer(UINT_PTR id)
{
    if (id != kFinishHideTimer)
        return;
    // Stops the repeating timer after one tick. The window is hidden, not destroyed, and its rows
    // and commands stay until the next AddCommands clears them.
    KillTimer(kFinishHideTimer);
    ::ShowWindow(m_hWnd, SW_HIDE);
}
