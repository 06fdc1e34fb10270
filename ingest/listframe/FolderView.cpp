/*
 * Fills and keeps a one-column list where the row data alone tells a device row from a user
 * folder. Rows come from the device scan and from the profile, and go back to the profile on
 * destruction. A row that becomes selected leads to a posted message, after which the frame asks
 * for the selected path. Shell volume notices lead to a new scan or to a repeated message for the
 * selected folder. Device rows hold indexes into the latest scan, so a scan and the remaking of
 * those rows belong together.
 */
#include "ingest/listframe/FolderView.h"

#include "ingest/framework/PathFunctions.h"
#include "ingest/listframe/ViewConfig.h"
#include "ingest/listframe/ViewList.h"
#include "ingest/listframe/ViewMenu.h"
#include "platform/shell/ShellChangeNotify.h"
#include "platform/ui/AppProfile.h"
#include "platform/ui/ContextMenu.h"
#include "platform/ui/Windows.h"

IMPLEMENT_DYNCREATE(CLFFolderView, CLFListView)

BEGIN_MESSAGE_MAP(CLFFolderView, CLFListView)
    ON_WM_CREATE()
    ON_WM_SIZE()
    ON_WM_DESTROY()
    ON_WM_CONTEXTMENU()
    ON_NOTIFY(LVN_ITEMCHANGED, CLFListView::kListId, &CLFFolderView::OnItemChanged)
    ON_COMMAND(ID_LF_DELETE_FOLDER, &CLFFolderView::OnDeleteFolder)
    ON_UPDATE_COMMAND_UI(ID_LF_DELETE_FOLDER, &CLFFolderView::OnUpdateDeleteFolder)
    ON_COMMAND(ID_LF_REFRESH_DEVICES, &CLFFolderView::RefreshDevices)
    ON_MESSAGE(WM_SHELL_CHANGE, &CLFFolderView::OnShellChange)
END_MESSAGE_MAP()

namespace {

constexpr const char16_t* kSection = u"FolderList";
// Scan indexes start at 0, so the sign of the row data is enough to tell the two kinds of row
// apart.
constexpr INT_PTR kUserFolder = -1;
constexpr UINT kSelectedStates = LVIS_FOCUSED | LVIS_SELECTED;

// Report view, one selection always shown, left-aligned, no header.
constexpr DWORD kStyleCleared = 0x402;
constexpr DWORD kStyleSet = LVS_NOCOLUMNHEADER | LVS_ALIGNLEFT | LVS_SHOWSELALWAYS | LVS_SINGLESEL | LVS_REPORT;

CString DeviceText(const CGFDevice& device)
{
    CString text;
    text.Format(u"%s [%s]", device.GetRoot().GetString(), device.GetLabel().GetString());
    return text;
}

} // namespace

// OnShellChange puts the same volume test to a new volume before it scans again.
CLFFolderView::CLFFolderView()
    : m_devices(IngestViewVolumeTest())
{
}

int CLFFolderView::OnCreate(LPCREATESTRUCT create)
{
    if (CLFListView::OnCreate(create) == -1)
        return -1;
    SetViewListStyle(m_list, kStyleCleared, kStyleSet);
    // Report view shows no rows without a column. OnSize gives it its width.
    m_list.InsertColumn(0, u"");
    return 0;
}

void CLFFolderView::OnSize(UINT type, int cx, int cy)
{
    CLFListView::OnSize(type, cx, cy);
    // A size message can come before OnCreate has made the list.
    if (m_list.GetSafeHwnd() != nullptr)
        m_list.SetColumnWidth(0, cx);
}

void CLFFolderView::OnDestroy()
{
    // Must come before the base handler, while the list window still exists to be read.
    SaveFolderList();
    CLFListView::OnDestroy();
}

void CLFFolderView::OnInitialUpdate()
{
    m_bFilled = true;
    m_list.DeleteAllItems();
    CAppProfile& profile = CAppProfile::Current();
    const CString select = profile.GetProfileString(kSection, u"Select", u"");

    m_devices.Scan();
    for (int j = 0; j < m_devices.GetDeviceCount(); ++j)
        InsertRow(m_list.GetItemCount(), DeviceText(*m_devices.GetDevice(j)), j);

    int remembered = -1;
    // Count bounds the reading, so entries numbered beyond it are ignored.
    const int count = static_cast<int>(profile.GetProfileInt(kSection, u"Count", 0));
    for (int i = 0; i < count; ++i) {
        CString entry;
        entry.Format(u"Folder%d", i);
        const CString folder = profile.GetProfileString(kSection, entry.GetString(), u"");
        // Empty entries are dropped, and the next save closes the gap: with Folder1 empty, Folder2
        // is written back as Folder1.
        if (folder.IsEmpty())
            continue;
        const int row = InsertRow(m_list.GetItemCount(), folder, kUserFolder);
        // With duplicate entries the first match is kept.
        if (remembered == -1 && folder == select)
            remembered = row;
    }
    // Selecting a row here reaches OnItemChanged, which is how the frame learns of the first
    // folder to load.
    if (m_list.GetItemCount() > 0)
        SelectRow(remembered != -1 ? remembered : 0);
}

CString CLFFolderView::GetSelectedPath() const
{
    const int row = SelectedRow();
    if (row == -1)
        return CString();
    if (!IsDeviceRow(row))
        return m_list.GetItemText(row, 0);
    // The row data is the device's index in the scan. If the manager has no device there, the path
    // is empty.
    const auto device = m_devices.GetDevice(static_cast<int>(m_list.GetItemData(row)));
    return device ? device->GetRoot() : CString();
}

void CLFFolderView::AddFolder(const CString& folder)
{
    for (int row = 0; row < m_list.GetItemCount(); ++row) {
        if (m_list.GetItemText(row, 0) == folder) {
            SelectRow(row);
            return;
        }
    }
    SelectRow(InsertRow(m_list.GetItemCount(), folder, kUserFolder));
}

void CLFFolderView::SaveFolderList()
{
    if (!m_bFilled || m_list.GetSafeHwnd() == nullptr)
        return;
    CAppProfile& profile = CAppProfile::Current();
    const int selected = SelectedRow();
    profile.WriteProfileString(kSection, u"Select", selected != -1 ? m_list.GetItemText(selected, 0).GetString() : u"");
    // Counts user folders only, so the entries are numbered without gaps whatever device rows
    // stand above them.
    int n = 0;
    for (int row = 0; row < m_list.GetItemCount(); ++row) {
        if (IsDeviceRow(row))
            continue;
        CString entry;
        entry.Format(u"Folder%d", n++);
        profile.WriteProfileString(kSection, entry.GetString(), m_list.GetItemText(row, 0).GetString());
    }
    profile.WriteProfileInt(kSection, u"Count", n);
}

void CLFFolderView::RefreshDevices()
{
    const int selected = SelectedRow();
    // The text is taken before any row goes, since row numbers and device indexes do not outlive
    // the new scan.
    const CString remembered = selected != -1 ? m_list.GetItemText(selected, 0) : CString();
    // Runs from the bottom up, because a deletion moves the rows below it up by one.
    for (int row = m_list.GetItemCount() - 1; row >= 0; --row) {
        if (IsDeviceRow(row))
            m_list.DeleteItem(row);
    }
    m_devices.Scan();
    // Inserting at j puts the devices back ahead of the user folders: two cards take rows 0 and 1,
    // and the first folder moves to row 2.
    for (int j = 0; j < m_devices.GetDeviceCount(); ++j)
        InsertRow(j, DeviceText(*m_devices.GetDevice(j)), j);

    for (int row = 0; row < m_list.GetItemCount(); ++row) {
        if (m_list.GetItemText(row, 0) == remembered) {
            // A user folder that stayed selected changes no state here, so it is not loaded again.
            // A device row was made anew and does bring a message.
            SelectRow(row);
            return;
        }
    }
    if (m_list.GetItemCount() > 0)
        SelectRow(0);
}

void CLFFolderView::CheckSelectionRemoved(const CString& path)
{
    const int row = SelectedRow();
    // An empty path would be a prefix of every folder. Device rows are left to RefreshDevices.
    if (row == -1 || IsDeviceRow(row) || path.IsEmpty())
        return;
    // For the path "E:\" the first three characters are compared, so "E:\CLIPS" matches and the
    // frame is asked to load it again.
    if (m_list.GetItemText(row, 0).Left(path.GetLength()) == path)
        PostFolderSelected();
}

LRESULT CLFFolderView::OnShellChange(WPARAM lists, LPARAM event)
{
    const auto* items = reinterpret_cast<const PCIDLIST_ABSOLUTE*>(lists);
    char16_t buffer[MAX_PATH] {};
    // The first item list names the volume. One without a file system path cannot be compared with
    // any row.
    if (items == nullptr || items[0] == nullptr || !SHGetPathFromIDListW(items[0], buffer) || buffer[0] == 0)
        return 0;
    const CString path(buffer);
    switch (event) {
    case SHCNE_MEDIAINSERTED:
    case SHCNE_DRIVEADD:
        // A volume that fails the test makes no device row, but a selected user folder may lie on
        // it, so the check after the switch still runs.
        if (SUCCEEDED(IngestViewVolumeTest()(FileLib::EnsureTrailingSeparator(path)))) {
            RefreshDevices();
            return 0;
        }
        break;
    case SHCNE_MEDIAREMOVED:
    case SHCNE_DRIVEREMOVED:
        // Device rows come first, so row 0 shows whether there are any. Without one no row can
        // have lost its device.
        if (m_list.GetItemCount() > 0 && IsDeviceRow(0))
            RefreshDevices();
        break;
    default:
        break;
    }
    CheckSelectionRemoved(path);
    return 0;
}

void CLFFolderView::OnItemChanged(NMHDR* header, LRESULT* result)
{
    const auto* change = reinterpret_cast<const NMLISTVIEW*>(header);
    *result = 0;
    // Moving the selection from row 2 to row 5 changes both rows, but only row 5 goes from
    // unselected to selected, so one message is posted.
    if ((change->uChanged & LVIF_STATE) != 0 && (change->uOldState & LVIS_SELECTED) == 0
        && (change->uNewState & LVIS_SELECTED) != 0)
        PostFolderSelected();
}

void CLFFolderView::OnContextMenu(CWnd*, CPoint point) { TrackViewMenu(*this, IDR_FOLDER_MENU, point); }

void CLFFolderView::OnDeleteFolder()
{
    // The update handler keeps the command from device rows; a command
    // that comes by another way leaves them too.
    const int row = SelectedRow();
    if (row == -1 || IsDeviceRow(row))
        return;
    m_list.DeleteItem(row);
    // OnItemChanged answers only a row that becomes selected, so the loss of this one is told
    // here.
    PostFolderSelected();
}

void CLFFolderView::OnUpdateDeleteFolder(CCmdUI* cmd)
{
    const int row = SelectedRow();
    cmd->Enable(row != -1 && !IsDeviceRow(row));
}

// Returns -1 when no row has both states; a row that merely has the focus does not count.
int CLFFolderView::SelectedRow() const
{
    for (int row = 0; row < m_list.GetItemCount(); ++row) {
        if (m_list.GetItemState(row, kSelectedStates) == kSelectedStates)
            return row;
    }
    return -1;
}

void CLFFolderView::SelectRow(int row)
{
    // Takes the -1 of a failed InsertRow without effect.
    if (row < 0)
        return;
    m_list.SetItemState(row, kSelectedStates, kSelectedStates);
    m_list.EnsureVisible(row, FALSE);
}

// The list keeps the data unsigned, so it is cast back to signed for -1 to compare as negative.
bool CLFFolderView::IsDeviceRow(int row) const { return static_cast<INT_PTR>(m_list.GetItemData(row)) >= 0; }

int CLFFolderView::InsertRow(int row, const CString& text, INT_PTR data)
{
    const int at = m_list.InsertItem(row, text.GetString());
    if (at != -1)
        m_list.SetItemData(at, static_cast<DWORD_PTR>(data));
    return at;
}

// Posted, not sent: the list's notification returns before the frame starts a load, which pumps
// messages itself.
void CLFFolderView::PostFolderSelected()
{
    if (CFrameWnd* frame = GetParentFrame())
        ::PostMessageW(frame->GetSafeHwnd(), WM_FOLDER_SELECTED, 0, 0);
}
