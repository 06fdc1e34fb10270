/*
 * Shows the items of a loaded folder as thumbnails or report rows, with tabs, sorting, marks and
 * menus. LoadFolder lets a worker thread fill m_files while its caller waits, then rebuilds the
 * tabs and after them the rows. A tab's index is also the folder's index in m_files. A row's item
 * data is a CGFItem pointer that owns one reference, taken in AddItem and released in
 * OnDeleteItem. m_iconType, 0 or 1, selects the matching entry in the thumbnail, mark and
 * placeholder arrays.
 */
#include "ingest/listframe/ContentsView.h"

#include "ingest/cardtake/CardtakeColumns.h"
#include "ingest/framework/RegisterQueue.h"
#include "ingest/framework/SelectColumnDialog.h"
#include "ingest/framework/ShotRecords.h"
#include "ingest/listframe/ViewList.h"
#include "ingest/listframe/ViewMenu.h"
#include "makerlibs/vekgui/VekGuiMenu.h"
#include "platform/com/ComRuntime.h"
#include "platform/gdi/Brushes.h"
#include "platform/gdi/DeviceContext.h"
#include "platform/kernel/Threads.h"
#include "platform/kernel/WaitableObject.h"
#include "platform/ui/AppProfile.h"
#include "platform/ui/CDC.h"
#include "platform/ui/CWinApp.h"
#include "platform/ui/CWinThread.h"
#include "platform/ui/ContextMenu.h"
#include "platform/ui/CustomDraw.h"
#include "platform/ui/Input.h"
#include "platform/ui/Messages.h"
#include "platform/ui/SystemMetrics.h"
#include "platform/ui/WindowTree.h"
#include "platform/ui/Windows.h"
#include "skinlib/KavelEdition.h"

#include <algorithm>

IMPLEMENT_DYNCREATE(CLFContentsView, CLFTabListView)

BEGIN_MESSAGE_MAP(CLFContentsView, CLFTabListView)
    ON_WM_CREATE()
    ON_WM_DESTROY()
    ON_WM_CONTEXTMENU()
    ON_NOTIFY(LVN_ITEMCHANGED, CLFListView::kListId, &CLFContentsView::OnItemChanged)
    ON_NOTIFY(LVN_DELETEITEM, CLFListView::kListId, &CLFContentsView::OnDeleteItem)
    ON_NOTIFY(NM_CUSTOMDRAW, CLFListView::kListId, &CLFContentsView::OnCustomDraw)
    ON_NOTIFY(TCN_SELCHANGE, CLFTabListView::kTabId, &CLFContentsView::OnTabChanged)
    ON_NOTIFY(HDN_ITEMCLICKW, 0, &CLFContentsView::OnHeaderClick)
    ON_COMMAND(ID_LF_PLAY, &CLFContentsView::OnPlay)
    ON_UPDATE_COMMAND_UI(ID_LF_PLAY, &CLFContentsView::OnUpdatePlay)
    ON_COMMAND(ID_LF_SELECT_ALL, &CLFContentsView::OnSelectAll)
    ON_COMMAND(ID_LF_COLUMN_SETTING, &CLFContentsView::OnColumnSetting)
END_MESSAGE_MAP()

namespace {

constexpr const char16_t* kSection = u"ClipList";
// Column ids run from 1 to this number; id 0 is the item's name, which AddItem sets as the row's
// own text.
constexpr int kItemColumns = 24;
// Indexed by icon type, like the thumbnail sizes: type 0 has the large marks, type 1 the small
// ones.
constexpr int kMarkSizes[2] = { 16, 8 };
// The marks' images: an item that cannot be used, a clip with files missing.
constexpr int kMarkNotUsable = 1;
constexpr int kMarkFilesMissing = 3;

// The view type bits, owner drawing and left alignment go; the selection
// always shows.
constexpr DWORD kStyleCleared = LVS_TYPEMASK | LVS_OWNERDRAWFIXED | LVS_ALIGNLEFT;

CGFItem* ItemOf(LPARAM data) { return reinterpret_cast<CGFItem*>(data); }

// The editor's edition names the play command: "Kavel" becomes "Brellin".
void ApplyBrand(CVekGuiMenu& menu, UINT id)
{
    // The edition is in the low four bits, so the high bits are masked off before the comparison.
    BYTE edition = 0;
    if (FAILED(GetKavelEdition(&edition)) || (edition & 0x0F) != KAVEL_EDITION_BRELLIN)
        return;
    CString text = menu.GetMenuString(id, MF_BYCOMMAND);
    if (text.IsEmpty())
        return;
    text.Replace(u"Kavel", u"Brellin");
    // ModifyMenu replaces the item's flags along with its text, so the greyed, disabled and
    // checked bits are read first and passed back in.
    const UINT state = menu.GetMenuState(id, MF_BYCOMMAND) & (MF_GRAYED | MF_DISABLED | MF_CHECKED);
    menu.ModifyMenu(id, MF_BYCOMMAND | MF_STRING | state, id, text.GetString());
}

// `window` centred over `owner` (the screen without one).
void CentreOver(HWND window, HWND owner)
{
    RECT own {}, mine {};
    if (owner == nullptr || !::GetWindowRect(owner, &own))
        own = RECT { 0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN) };
    ::GetWindowRect(window, &mine);
    const LONG x = own.left + ((own.right - own.left) - (mine.right - mine.left)) / 2;
    const LONG y = own.top + ((own.bottom - own.top) - (mine.bottom - mine.top)) / 2;
    ::SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

} // namespace

CLFContentsView::CLFContentsView()
    : m_columns(CardtakeColumnSets(), kClipListColumnSet)
    , m_files(new CGFFileManager)
{
}

CLFContentsView::~CLFContentsView()
{
    // The cached placeholder bitmaps belong to the view. The image lists hold copies of them, so
    // they can go independently of the rows.
    for (HBITMAP& placeholder : m_placeholders) {
        if (placeholder != nullptr)
            ::DeleteObject(placeholder);
        placeholder = nullptr;
    }
}

int CLFContentsView::OnCreate(LPCREATESTRUCT create)
{
    if (CLFTabListView::OnCreate(create) == -1)
        return -1;
    const CAppProfile& profile = CAppProfile::Current();
    const bool report = profile.GetProfileInt(kSection, u"ViewType", 0) == 1;
    SetViewListStyle(m_list, kStyleCleared, (report ? LVS_REPORT : LVS_ICON) | LVS_SHOWSELALWAYS);
    m_list.SetExtendedStyle(m_list.GetExtendedStyle() | LVS_EX_FULLROWSELECT | LVS_EX_HEADERDRAGDROP | LVS_EX_INFOTIP);
    const UINT iconType = profile.GetProfileInt(kSection, u"IconType", 0);
    // The stored number becomes an array index, so anything other than 1 falls back to 0.
    m_iconType = iconType == 1 ? 1 : 0;
    for (int size = 0; size < 2; ++size) {
        m_thumbnails[size].Create(kThumbnailSizes[size].cx, kThumbnailSizes[size].cy, ILC_COLORDDB | ILC_MASK, 0, 10);
        // The marks keep their pictures' transparency.
        m_marks[size].Create(kMarkSizes[size], kMarkSizes[size], ILC_COLOR32 | ILC_MASK, 4, 1);
        CBitmap marks;
        if (marks.LoadBitmap(size == 0 ? IDB_MARKS_LARGE : IDB_MARKS_SMALL))
            m_marks[size].Add(&marks, nullptr);
    }
    // The image lists have to exist and m_iconType has to be set before this call attaches one of
    // them.
    UseThumbnailList();
    // The saved layout is read before the columns are inserted from it, and the arrow comes last
    // because SetSortArrow ignores a column the header does not have yet. Only the arrow is
    // restored here; the rows are sorted when FillItemList adds them.
    m_columns.LoadProfile();
    m_columns.InsertColumns(m_list);
    const std::vector<int>& sort = m_columns.SortInfo();
    if (sort.size() > 1 && sort[1] >= 0) {
        const int column = m_columns.GetColumnIndex(sort[1]);
        if (column >= 0)
            SetSortArrow(column, sort[0] != 0, true);
    }
    CString playlists;
    playlists.LoadString(IDS_PLAYLISTS_TAB);
    // Tab 0 is made once and stays: UpdateTabs replaces only the tabs after it.
    m_tabs.InsertItem(0, playlists.GetString());
    return 0;
}

void CLFContentsView::OnDestroy()
{
    // Column layout and view type are read back from the list control, so they are saved while it
    // still exists. The rows go next, while OnDeleteItem can still release their items.
    SaveSettings();
    DeleteRows();
    CLFTabListView::OnDestroy();
}

// Attaches the thumbnails of the current icon type. Without the sharing style the control would
// destroy the attached image list together with itself, although m_thumbnails owns it.
void CLFContentsView::UseThumbnailList()
{
    // The view keeps the lists: the list control shares them.
    ::SetWindowLongPtrW(m_list.GetSafeHwnd(), GWL_STYLE,
        ::GetWindowLongPtrW(m_list.GetSafeHwnd(), GWL_STYLE) | LVS_SHAREIMAGELISTS);
    // The same list serves as the large and the small images, so report rows show thumbnails of
    // the same size as the icon view.
    m_list.SetImageList(&m_thumbnails[m_iconType], LVSIL_NORMAL);
    m_list.SetImageList(&m_thumbnails[m_iconType], LVSIL_SMALL);
}

HWND CLFContentsView::MainWindow() const
{
    CWinApp* app = AfxGetApp();
    return app != nullptr && app->m_pMainWnd != nullptr ? app->m_pMainWnd->GetSafeHwnd() : nullptr;
}

// Messages to the frame are posted, not sent, so the frame acts on them after the handler that
// changed the list has returned. The list frame is preferred, and the parent frame is used only
// when there is none.
void CLFContentsView::PostToFrame(UINT message) const
{
    if (CListFrame* frame = GetListFrame(); frame != nullptr)
        ::PostMessageW(frame->GetSafeHwnd(), message, 0, 0);
    else if (CFrameWnd* parent = GetParentFrame(); parent != nullptr)
        ::PostMessageW(parent->GetSafeHwnd(), message, 0, 0);
}

void CLFContentsView::PostUpdateControls() const
{
    if (const HWND main = MainWindow(); main != nullptr)
        ::PostMessageW(main, WM_UPDATE_CONTROLS, 0, 0);
}

// -- Loading ---------------------------------------------------------------

void CLFContentsView::LoadFolder(const CString& folder)
{
    if (m_bLoading)
        return;
    m_bLoading = true;
    m_bWaitShown = false;
    m_folder = folder;
    CWaitCursor wait;
    const HWND main = MainWindow();
    // The wait dialog is created hidden and centred up front, so WaitForLoad only has to show it
    // when the load takes long.
    m_pWaitDlg = std::make_unique<CWaitDlg>();
    if (m_pWaitDlg->Create(IDD_WAIT, main != nullptr ? CWnd::FromHandle(main) : nullptr)) {
        m_pWaitDlg->ShowWindow(SW_HIDE);
        CentreOver(m_pWaitDlg->GetSafeHwnd(), main);
    }
    // Disabling the main window keeps the user from working in it while messages are still being
    // dispatched during the load.
    if (main != nullptr)
        ::EnableWindow(main, FALSE);

    // The thread starts suspended so that m_bAutoDelete is cleared before it can run. Otherwise a
    // quick load could delete the thread object, and close its handle, before WaitForLoad uses it.
    CWinThread* thread = AfxBeginThread(&LoadFolderThreadProc, this, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    if (thread != nullptr) {
        thread->m_bAutoDelete = FALSE;
        const DWORD started = ::GetTickCount();
        thread->ResumeThread();
        WaitForLoad(thread->m_hThread, started);
        delete thread;
    }

    // The tabs come first because FillItemList takes the folder's index from the selected tab.
    UpdateTabs();
    // The main window is enabled before the dialog is destroyed. In the other order Windows would
    // find the owner disabled and could activate another program's window.
    if (main != nullptr)
        ::EnableWindow(main, TRUE);
    FillItemList();
    if (m_pWaitDlg != nullptr && m_pWaitDlg->GetSafeHwnd() != nullptr)
        m_pWaitDlg->DestroyWindow();
    m_pWaitDlg.reset();
    m_bLoading = false;
}

// The thread or a message, whichever comes first: a message is pumped, and
// the wait dialog shows once the load has run past the delay. Nothing is
// polled, so the thread that waits costs nothing while nothing happens.
void CLFContentsView::WaitForLoad(HANDLE thread, DWORD started)
{
    bool shown = false;
    bool quit = false;
    int quitCode = 0;
    for (;;) {
        // Unsigned subtraction gives the right time even when the tick count wraps to zero during
        // the load.
        const DWORD elapsed = ::GetTickCount() - started;
        DWORD timeout = INFINITE;
        if (!shown)
            timeout = elapsed > kWaitDialogDelay ? 0 : kWaitDialogDelay + 1 - elapsed;
        // After WM_QUIT only the thread is waited for: the quit is posted
        // again once the load is over, and would end every wait at once.
        const DWORD woke = quit ? ::WaitForSingleObject(thread, timeout)
                                : ::MsgWaitForMultipleObjects(1, &thread, FALSE, timeout, QS_ALLINPUT);
        if (woke == WAIT_OBJECT_0 || woke == WAIT_FAILED)
            break;
        if (!shown && ::GetTickCount() - started > kWaitDialogDelay) {
            shown = true;
            m_bWaitShown = true;
            // A window that holds the mouse capture would go on receiving the mouse input while
            // the wait dialog is up.
            if (::GetCapture() != nullptr)
                ::ReleaseCapture();
            if (m_pWaitDlg != nullptr && m_pWaitDlg->GetSafeHwnd() != nullptr)
                m_pWaitDlg->ShowWindow(SW_SHOW);
        }
        MSG msg {};
        if (!quit && ::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                quit = true;
                quitCode = static_cast<int>(msg.wParam);
                continue;
            }
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    }
    // The quit message was taken out of the queue here, so it is posted again with its exit code
    // for the outer message loop to end on.
    if (quit)
        ::PostQuitMessage(quitCode);
}

// Runs on the worker thread, with COM started for that thread. A reader set in m_reader takes the
// place of the file manager's own Load. It touches no controls: LoadFolder updates tabs and rows
// after the wait.
UINT CLFContentsView::LoadFolderThreadProc(LPVOID param)
{
    auto* view = static_cast<CLFContentsView*>(param);
    SetThreadName(static_cast<DWORD>(-1), "ChangeFolderThread");
    CoInitialize(nullptr);
    if (view->m_reader)
        view->m_reader(*view->m_files, view->m_folder);
    else
        view->m_files->Load(view->m_folder);
    CoUninitialize();
    return 1;
}

// Makes one tab for each folder from index 1 on. A missing folder still gets a tab, with an empty
// title, because skipping it would shift the later tabs away from their folder indexes. The
// selection is kept by index: with tab 2 selected and only two folders after the load, it falls
// back to tab 0. SetCurSel sends no TCN_SELCHANGE, so the caller has to fill the list itself.
void CLFContentsView::UpdateTabs()
{
    const int selected = m_tabs.GetCurSel();
    while (m_tabs.GetItemCount() > 1)
        m_tabs.DeleteItem(1);
    for (int i = 1; i < m_files->GetFolderCount(); ++i) {
        const PTypedRefObject<CGFFolder> folder = m_files->GetFolder(i);
        const CString title = folder ? folder->GetTitle() : CString();
        m_tabs.InsertItem(m_tabs.GetItemCount(), title.GetString());
    }
    m_tabs.SetCurSel(selected >= 0 && selected < m_tabs.GetItemCount() ? selected : 0);
}

// -- Rows ------------------------------------------------------------------

void CLFContentsView::DeleteRows()
{
    if (m_list.GetSafeHwnd() != nullptr)
        m_list.DeleteAllItems(); // each row's item goes in LVN_DELETEITEM
    for (CImageList& list : m_thumbnails) {
        if (list.GetSafeHandle() != nullptr)
            list.Remove(-1);
    }
}

// Rebuilds the rows from the folder of the selected tab. Sorting waits until all the rows are in,
// and the frame is told after that.
void CLFContentsView::FillItemList()
{
    const int tab = m_tabs.GetCurSel();
    DeleteRows();
    const PTypedRefObject<CGFFolder> folder = m_files->GetFolder(tab);
    if (!folder)
        return;
    for (int i = 0; i < folder->GetItemCount(); ++i)
        AddItem(folder->GetItem(i), false);
    SortItems();
    PostToFrame(WM_CONTENTS_CHANGED);
}

// Gives the black picture for items without a thumbnail, made at first use and then kept for each
// size. The caller must not delete it.
HBITMAP CLFContentsView::Placeholder(int size)
{
    if (m_placeholders[size] == nullptr) {
        const int cx = kThumbnailSizes[size].cx, cy = kThumbnailSizes[size].cy;
        const HDC screen = ::GetDC(nullptr);
        // The bitmap is made compatible with the screen, since a new memory DC holds a monochrome
        // bitmap and would give a monochrome result. It is selected out again below, because a
        // bitmap still selected into a DC cannot be added to an image list.
        m_placeholders[size] = ::CreateCompatibleBitmap(screen, cx, cy);
        const HDC dc = ::CreateCompatibleDC(screen);
        const HGDIOBJ old = ::SelectObject(dc, m_placeholders[size]);
        const RECT all { 0, 0, cx, cy };
        ::FillRect(dc, &all, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
        ::SelectObject(dc, old);
        ::DeleteDC(dc);
        ::ReleaseDC(nullptr, screen);
    }
    return m_placeholders[size];
}

// Appends one row and gives it a reference of its own to the item. Cells are filled only for the
// columns shown now, which is why a change of columns needs RefreshItems.
void CLFContentsView::AddItem(CGFItem* item, bool selected)
{
    if (item == nullptr)
        return;
    const CThumbnailSize size = kThumbnailSizes[m_iconType];
    int image = -1;
    if (const HBITMAP thumbnail = item->CreateThumbnail(size.cx, size.cy); thumbnail != nullptr) {
        // The image list copies the bitmap, so the thumbnail is deleted right away and the
        // placeholder can be used again for the next row.
        image = ImageList_Add(m_thumbnails[m_iconType].GetSafeHandle(), thumbnail, nullptr);
        ::DeleteObject(thumbnail);
    } else {
        image = ImageList_Add(m_thumbnails[m_iconType].GetSafeHandle(), Placeholder(m_iconType), nullptr);
    }
    // The reference is taken before the insertion, so the row never holds an item without one. If
    // the insertion fails, no OnDeleteItem will follow, and the reference is given back here.
    item->AddRef();
    CString name;
    item->GetColumnText(name, 0, false);
    const int row = m_list.InsertItem(LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM, m_list.GetItemCount(), name.GetString(), 0,
        0, image, reinterpret_cast<LPARAM>(item));
    if (row < 0) {
        item->Release();
        return;
    }
    for (int id = 1; id <= kItemColumns; ++id) {
        // The id is fixed for each kind of data, while the index depends on which columns are
        // shown; a negative index means the column is hidden.
        const int column = m_columns.GetColumnIndex(id);
        if (column < 0)
            continue;
        CString text;
        item->GetColumnText(text, id, false);
        m_list.SetItemText(row, column, text.GetString());
    }
    if (selected)
        m_list.SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
}

// With `reload` the folder is read again from the start. Without it the same items are added
// again, which gives them new thumbnails and cell texts and keeps the selection.
void CLFContentsView::RefreshItems(bool reload)
{
    if (reload) {
        LoadFolder(m_folder);
        return;
    }
    // The items are held here across DeleteRows, since deleting a row releases the row's
    // reference, which may be the last one.
    std::vector<std::pair<PTypedRefObject<CGFItem>, bool>> rows;
    for (int i = 0; i < m_list.GetItemCount(); ++i)
        rows.emplace_back(ItemOf(static_cast<LPARAM>(m_list.GetItemData(i))), m_list.GetItemState(i, LVIS_SELECTED) != 0);
    DeleteRows();
    for (const auto& [item, selected] : rows)
        AddItem(item.Get(), selected);
    SortItems();
    PostUpdateControls();
}

// Gives back the reference AddItem took for the row. Both ways of deleting, one row or all, come
// through this notification, so rows need no other cleanup.
void CLFContentsView::OnDeleteItem(NMHDR* header, LRESULT* result)
{
    const auto* info = reinterpret_cast<const NMLISTVIEW*>(header);
    if (CGFItem* item = ItemOf(info->lParam); item != nullptr)
        item->Release();
    *result = 0;
}

std::vector<PTypedRefObject<CGFItem>> CLFContentsView::GetSelectedItems() const
{
    std::vector<PTypedRefObject<CGFItem>> items;
    for (int row = m_list.GetNextItem(-1, LVNI_SELECTED); row >= 0; row = m_list.GetNextItem(row, LVNI_SELECTED))
        items.emplace_back(ItemOf(static_cast<LPARAM>(m_list.GetItemData(row))));
    return items;
}

// Gives an item only when exactly one row is selected; none or several give an empty pointer.
PTypedRefObject<CGFItem> CLFContentsView::GetSelectedItem() const
{
    if (m_list.GetSelectedCount() != 1)
        return {};
    const int row = m_list.GetNextItem(-1, LVNI_SELECTED);
    return row >= 0 ? PTypedRefObject<CGFItem>(ItemOf(static_cast<LPARAM>(m_list.GetItemData(row)))) : PTypedRefObject<CGFItem>();
}

// `item` is written in either case and becomes 0 when the selection is not a single row. The cast
// to CIngestItem comes before the one to LPARAM, because a receiver can only cast the number back
// to the type it was made from.
bool CLFContentsView::SingleSelectedItem(LPARAM& item) const
{
    const PTypedRefObject<CGFItem> one = GetSelectedItem();
    // The row keeps the item alive: the frame's metadata view borrows it.
    item = reinterpret_cast<LPARAM>(static_cast<CIngestItem*>(one.Get()));
    return !one.IsEmpty();
}

// The window style is the only record of the view mode: SaveSettings and OnCustomDraw read it from
// there. Only the type bits are replaced, so the other styles stay as they were.
void CLFContentsView::SetViewMode(bool report)
{
    const LONG_PTR style = ::GetWindowLongPtrW(m_list.GetSafeHwnd(), GWL_STYLE);
    ::SetWindowLongPtrW(m_list.GetSafeHwnd(), GWL_STYLE, (style & ~static_cast<LONG_PTR>(LVS_TYPEMASK)) | (report ? LVS_REPORT : LVS_ICON));
    ::SendMessageW(m_list.GetSafeHwnd(), LVM_ARRANGE, LVA_DEFAULT, 0);
    SortItems();
    PostUpdateControls();
}

// An unchanged or invalid index is ignored. The list of the new size is attached first, then the
// rows are added again, since their image indexes refer to the list of the old size.
void CLFContentsView::SetIconType(int index)
{
    if ((index != 0 && index != 1) || index == m_iconType)
        return;
    m_iconType = index;
    UseThumbnailList();
    RefreshItems(false);
    PostUpdateControls();
}

void CLFContentsView::SaveSettings()
{
    if (m_list.GetSafeHwnd() == nullptr)
        return;
    const CAppProfile& profile = CAppProfile::Current();
    const bool report = (::GetWindowLongPtrW(m_list.GetSafeHwnd(), GWL_STYLE) & LVS_TYPEMASK) == LVS_REPORT;
    profile.WriteProfileInt(kSection, u"ViewType", report ? 1 : 0);
    profile.WriteProfileInt(kSection, u"IconType", m_iconType);
    m_columns.UpdateFromList(m_list);
    m_columns.SaveProfile();
}

void CLFContentsView::OnItemChanged(NMHDR* header, LRESULT* result)
{
    const auto* info = reinterpret_cast<const NMLISTVIEW*>(header);
    // Only changes that involve the selection count: a row that was selected before, after or
    // both. A focus move between unselected rows posts nothing.
    if ((info->uChanged & LVIF_STATE) && ((info->uNewState | info->uOldState) & LVIS_SELECTED)) {
        PostToFrame(WM_CONTENTS_CHANGED);
        PostUpdateControls();
    }
    *result = 0;
}

void CLFContentsView::OnTabChanged(NMHDR*, LRESULT* result)
{
    FillItemList();
    PostToFrame(WM_RELAYOUT_VIEWS);
    *result = 0;
}

// -- Sorting ---------------------------------------------------------------

void CLFContentsView::SortItems()
{
    m_sortPositions.clear();
    for (int i = 0; i < m_list.GetItemCount(); ++i)
        m_sortPositions.emplace_back(static_cast<LPARAM>(m_list.GetItemData(i)), i);
    std::sort(m_sortPositions.begin(), m_sortPositions.end());
    m_list.SortItems(&CompareItems, reinterpret_cast<DWORD_PTR>(this));
    m_sortPositions.clear();
}

// The first entry of the sort information is the direction, the rest are column ids up to the
// first negative one. For example { 0, 5, 2, -1 } sorts descending by id 5 and, where that is
// equal, by id 2. Without any id the name, id 0, is the key. The texts come from GetColumnText
// with its last argument true, while the visible cells use false.
int CLFContentsView::CompareItems(LPARAM item1, LPARAM item2, LPARAM viewParam)
{
    const auto* view = reinterpret_cast<const CLFContentsView*>(viewParam);
    const CGFItem* a = ItemOf(item1);
    const CGFItem* b = ItemOf(item2);
    const std::vector<int>& sort = view->m_columns.SortInfo();
    const bool ascending = sort.empty() || sort[0] != 0;
    std::vector<int> keys;
    for (size_t i = 1; i < sort.size() && sort[i] >= 0; ++i)
        keys.push_back(sort[i]);
    if (keys.empty())
        keys.push_back(0);
    int result = 0;
    for (const int key : keys) {
        CString textA, textB;
        a->GetColumnText(textA, key, true);
        b->GetColumnText(textB, key, true);
        result = textA.Compare(textB.GetString());
        if (result != 0)
            break;
    }
    if (result == 0) {
        // Equal keys keep the order the rows had when the sort began.
        const auto position = [&](LPARAM data) {
            // Row numbers start at 0, so the pair with -1 sorts just before the entry of this item
            // and lower_bound lands on it.
            const auto found = std::lower_bound(view->m_sortPositions.begin(), view->m_sortPositions.end(),
                std::pair<LPARAM, int>(data, -1));
            return found != view->m_sortPositions.end() && found->first == data ? found->second : -1;
        };
        const int pa = position(item1), pb = position(item2);
        return pa < pb ? -1 : pa > pb ? 1 : 0; // not turned over with the order
    }
    return ascending ? result : -result;
}

CHeaderCtrl* CLFContentsView::ListHeader() const { return m_list.GetHeaderCtrl(); }

// A column that is hidden or out of range is ignored, so callers can pass the result of
// GetColumnIndex unchecked. The header's format is read first and only the arrow bits change,
// which keeps the column's alignment and other flags.
void CLFContentsView::SetSortArrow(int column, bool ascending, bool shown)
{
    CHeaderCtrl* header = ListHeader();
    if (header == nullptr || column < 0 || column >= header->GetItemCount())
        return;
    HDITEMW item {};
    item.mask = HDI_FORMAT;
    if (!header->GetItem(column, &item))
        return;
    item.fmt &= ~(HDF_SORTUP | HDF_SORTDOWN);
    if (shown)
        item.fmt |= ascending ? HDF_SORTDOWN : HDF_SORTUP;
    header->SetItem(column, &item);
}

void CLFContentsView::OnHeaderClick(NMHDR* header, LRESULT* result)
{
    *result = 0;
    const auto* info = reinterpret_cast<const NMHEADERW*>(header);
    // Header notifications share the id 0 in the message map, so the sender's window is compared
    // with this list's own header.
    if (ListHeader() == nullptr || header->hwndFrom != ListHeader()->GetSafeHwnd())
        return;
    const int column = info->iItem;
    const int id = m_columns.GetColumnId(column);
    if (id < 0)
        return;
    const std::vector<int>& sort = m_columns.SortInfo();
    // The former sort column is read before SetSortColumn changes the sort information, which
    // `sort` refers to directly.
    const int previous = sort.size() > 1 ? sort[1] : -1;
    bool ascending = true;
    if (previous == id) {
        // A second click on the same column turns the direction over: a stored 1 gives descending,
        // a stored 0 ascending. Another column starts ascending, and the former one loses its
        // arrow.
        ascending = sort[0] == 0;
    } else if (previous >= 0) {
        SetSortArrow(m_columns.GetColumnIndex(previous), true, false);
    }
    m_columns.SetSortColumn(column, ascending ? TRUE : FALSE);
    SetSortArrow(column, ascending, true);
    SortItems();
}

// -- Marks -----------------------------------------------------------------

void CLFContentsView::OnCustomDraw(NMHDR* header, LRESULT* result)
{
    auto* draw = reinterpret_cast<NMLVCUSTOMDRAW*>(header);
    *result = CDRF_DODEFAULT;
    switch (draw->nmcd.dwDrawStage) {
    case CDDS_PREPAINT: *result = CDRF_NOTIFYITEMDRAW; return;
    case CDDS_ITEMPREPAINT: *result = CDRF_NOTIFYPOSTPAINT; return;
    case CDDS_ITEMPOSTPAINT: break;
    default: return;
    }
    const int row = static_cast<int>(draw->nmcd.dwItemSpec);
    const CGFItem* item = ItemOf(draw->nmcd.lItemlParam);
    if (item == nullptr)
        return;
    RECT icon { LVIR_ICON, 0, 0, 0 };
    if (!m_list.GetItemRect(row, &icon, LVIR_ICON))
        return;
    const CThumbnailSize size = kThumbnailSizes[m_iconType];
    // The thumbnail is centred in the icon area, and the marks are placed against its edges rather
    // than those of the area. With an area from 10 to 110 and a thumbnail 80 wide, it starts at 10
    // + (100 - 80) / 2 = 20.
    const LONG left = icon.left + (icon.right - icon.left - size.cx) / 2;
    const LONG top = icon.top + (icon.bottom - icon.top - size.cy) / 2;
    const RECT box { left, top, left + size.cx, top + size.cy };
    const bool report = (::GetWindowLongPtrW(m_list.GetSafeHwnd(), GWL_STYLE) & LVS_TYPEMASK) == LVS_REPORT;
    if (report) {
        RECT bounds {};
        m_list.GetItemRect(row, &bounds, LVIR_BOUNDS);
        const int firstWidth = m_list.GetColumnWidth(0);
        // The label's column, wherever the header shows it.
        RECT first { bounds.left, bounds.top, bounds.left + firstWidth, bounds.bottom };
        // The header may have been reordered, so the right edge comes from its item 0. That edge
        // does not include the scrolling, and bounds.left adds it: an edge at 100 with the row
        // scrolled to -30 is at 70 in the list. A thumbnail that ends at 80 is then cut off, and
        // no mark is drawn over the next column.
        if (CHeaderCtrl* h = ListHeader(); h != nullptr && h->GetItemRect(0, &first))
            first.right += bounds.left;
        if (box.right > first.right)
            return;
    }
    const int mark = kMarkSizes[m_iconType];
    const HIMAGELIST marks = m_marks[m_iconType].GetSafeHandle();
    // An unusable item shows only that mark, at the lower left; missing files are marked at the
    // lower right. Both stop one pixel above the thumbnail's bottom edge: with a bottom of 100 and
    // a mark of 16, drawing starts at 83.
    if (!item->IsUsable())
        ImageList_Draw(marks, kMarkNotUsable, draw->nmcd.hdc, box.left, box.bottom - 1 - mark, ILD_TRANSPARENT);
    else if (!item->AreAllFilesPresent())
        ImageList_Draw(marks, kMarkFilesMissing, draw->nmcd.hdc, box.right - mark, box.bottom - 1 - mark, ILD_TRANSPARENT);
}

// -- Menus and commands ----------------------------------------------------

void CLFContentsView::OnContextMenu(CWnd*, CPoint point)
{
    // A menu called up from the keyboard comes with the point (-1, -1) and opens at the view's
    // upper left corner instead.
    if (point.x == -1 && point.y == -1) {
        point = CPoint(0, 0);
        ::ClientToScreen(GetSafeHwnd(), &point);
    }
    CHeaderCtrl* header = ListHeader();
    RECT headerRect {};
    // The header is tested for visibility as well, since it can exist while the icon view does not
    // show it.
    if (header != nullptr && ::IsWindowVisible(header->GetSafeHwnd()) && ::GetWindowRect(header->GetSafeHwnd(), &headerRect)
        && ::PtInRect(&headerRect, point)) {
        TrackViewMenu(*this, IDR_HEADER_MENU, point, [&](CVekGuiMenu& menu) { m_columns.FillColumnMenu(menu.GetSafeHmenu()); });
        return;
    }
    TrackViewMenu(*this, IDR_CONTENTS_MENU, point, [](CVekGuiMenu& menu) { ApplyBrand(menu, ID_LF_PLAY); });
}

// Checks the same conditions as OnUpdatePlay again, because the editor window can close or the
// selection change between the update of the command and its execution.
void CLFContentsView::OnPlay()
{
    const PTypedRefObject<CGFItem> item = GetSelectedItem();
    if (!item || !item->IsUsable() || ::FindWindowW(kEditorWindowClass, nullptr) == nullptr)
        return;
    // The request borrows the item, which `item` keeps until it is sent.
    CShotPlayItem play(IngestToolForm::Cardtake, item.Get());
    play.Execute();
}

void CLFContentsView::OnUpdatePlay(CCmdUI* cmd)
{
    const PTypedRefObject<CGFItem> item = GetSelectedItem();
    cmd->Enable(::FindWindowW(kEditorWindowClass, nullptr) != nullptr && item && item->IsUsable());
}

void CLFContentsView::OnSelectAll()
{
    for (int i = 0; i < m_list.GetItemCount(); ++i)
        m_list.SetItemState(i, LVIS_SELECTED, LVIS_SELECTED);
}

void CLFContentsView::OnColumnSetting()
{
    if (ListHeader() == nullptr)
        return;
    CSelectColumnDialog dialog(m_columns, m_list, this);
    // A confirmed dialog may have changed which columns exist, so the cells are filled anew; after
    // a cancel the rows stay as they are.
    if (dialog.DoModal() == IDOK)
        RefreshItems(false);
}

// Handles the column commands, whose ids are consecutive: the offset from the first id is the row
// in the column set, so the first id plus 3 stands for row 3. Offsets past the end of the set go
// to the base class.
BOOL CLFContentsView::OnCommand(WPARAM wParam, LPARAM lParam)
{
    const UINT id = LOWORD(wParam);
    if (id >= ID_COLUMN_TOGGLE_FIRST && id <= ID_COLUMN_TOGGLE_LAST) {
        const int row = static_cast<int>(id - ID_COLUMN_TOGGLE_FIRST);
        if (row >= m_columns.ColumnSet().rowCount)
            return CLFTabListView::OnCommand(wParam, lParam);
        if (HIWORD(wParam) == CN_UPDATE_COMMAND_UI) {
            auto* cmd = reinterpret_cast<CCmdUI*>(lParam);
            cmd->SetCheck(m_columns.IsColumnShown(row) ? 1 : 0);
            // The first column of the set cannot be switched off from the menu.
            cmd->Enable(id != ID_COLUMN_TOGGLE_FIRST);
            return TRUE;
        }
        // The rows are added again only if the toggle took effect, because a newly shown column
        // has no cell texts until AddItem sets them.
        if (HIWORD(wParam) == 0 && m_columns.ToggleColumn(row, m_list))
            RefreshItems(false);
        return TRUE;
    }
    return CLFTabListView::OnCommand(wParam, lParam);
}
