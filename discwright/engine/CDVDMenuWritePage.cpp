/*
 * Lets the user pick a drive, speed, label and output folder, and settles whether a disc or an
 * image may be written. Handlers send commands to the drive worker, then copy its drive list and
 * medium into flags such as m_bMediaKnown, m_bWritableDvd and m_bBlank; RefreshStatus turns those
 * into the status text and the enabled controls. Timers repeat this while the page is up and retry
 * while the worker is still starting. CanStartWrite answers from the flags, and PrepareWrite then
 * checks the input, clears old output and stops the polling. In Lumen mode the page saves no
 * settings and uses the work folder.
 */
#include "discwright/engine/CDVDMenuWritePage.h"

#include "discwright/common/AppMessageBox.h"
#include "discwright/common/IDvdWritePageOwner.h"
#include "discwright/common/WindowHelpers.h"
#include "discwright/engine/CDVDWriteProgress.h"
#include "discwright/engine/FileUtils.h"
#include "discwright/engine/HostWorkFolder.h"
#include "makerlibs/vekgui/VekGuiFolderDialog.h"
#include "platform/gdi/Icons.h"
#include "platform/kernel/Environment.h"
#include "platform/kernel/Files.h"
#include "platform/kernel/Paths.h"
#include "platform/kernel/Threads.h"
#include "platform/shell/FolderBrowser.h"
#include "platform/ui/AppProfile.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/ResourceHandle.h"
#include "platform/ui/Windows.h"

#include <cerrno>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr LPCWSTR kProfiles = u"Profiles";
// The page's tick copies what the worker has already read, so it touches no drive itself.
constexpr UINT kPollMs = 3000;
constexpr UINT kFolderTypedMs = 1000;
constexpr UINT kToolTipsMs = 1000;
constexpr UINT kDriveRetryMs = 200;
constexpr UINT kOnceMs = 100;
constexpr int kMaxFolderLength = 260;
constexpr int kMaxLabelLength = 31;
// A COLORREF holds its bytes as 0x00BBGGRR, so the low byte is the red one.
constexpr COLORREF kStatusRed = 0x0000FF;

// The call site of the page's folder dialog; the dialog library keys what
// it remembers by it.
constexpr GUID kWriteFolderDialogId { 0x5e0c2b61, 0x8f3a, 0x4d7b, { 0x9c, 0x21, 0x7a, 0x4d, 0x3e, 0x8b, 0x1f, 0x06 } };

// What the page shows for a medium type and whether it can write to it. DVD-RAM and the CD kinds
// are named but count as not writable here.
struct CMediumKind {
    DWORD type;
    LPCWSTR text;
    bool writableDvd;
    bool rewritable;
};

constexpr CMediumKind kMediumKinds[] = {
    { DR_MEDIUM_CD_ROM, u"CD-ROM", false, false },
    { DR_MEDIUM_CD_R, u"CD-R", false, false },
    { DR_MEDIUM_CD_RW, u"CD-RW", false, false },
    { DR_MEDIUM_DVD_ROM, u"DVD-ROM", false, false },
    { DR_MEDIUM_DVD_R, u"DVD-R", true, false },
    { DR_MEDIUM_DVD_RW, u"DVD-RW", true, true },
    { DR_MEDIUM_DVD_RAM, u"DVD-RAM", false, false },
    { DR_MEDIUM_DVD_PLUS_R, u"DVD+R", true, false },
    { DR_MEDIUM_DVD_PLUS_RW, u"DVD+RW", true, true },
    { DR_MEDIUM_DVD_PLUS_R_DL, u"DVD+R DL", true, false },
    { DR_MEDIUM_DVD_R_DL, u"DVD-R DL", true, false },
};

// Null for a type outside the table; RefreshMediaInfo then treats the medium as present but
// neither writable nor rewritable.
const CMediumKind* MediumKindOf(DWORD type)
{
    for (const CMediumKind& kind : kMediumKinds)
        if (kind.type == type)
            return &kind;
    return nullptr;
}

bool IsPlusMedium(DWORD type)
{
    return type == DR_MEDIUM_DVD_PLUS_R || type == DR_MEDIUM_DVD_PLUS_RW || type == DR_MEDIUM_DVD_PLUS_R_DL;
}

// A NUL-terminated ANSI field of a drive record, never read past its end.
template <size_t N>
CString RecordText(const char (&field)[N])
{
    // The bound matters for a field filled to its end without a NUL: eight characters in a char[8]
    // give length 8.
    size_t length = 0;
    while (length < N && field[length] != 0)
        ++length;
    CString text;
    // Text that cannot be converted shows as nothing, and the rest of the drive's label still
    // appears.
    if (!CString::FromUtf8(std::string_view(field, length), text))
        text.Empty();
    return text;
}

CString DriveLabel(const DriveInfoRecord& record)
{
    CString label;
    // A drive without a letter is named by its adapter, target and unit numbers. The cast through
    // unsigned char keeps a byte above 127 from being sign-extended into another character.
    if (record.driveLetter != 0)
        label.Format(u"[%c:] %s %s %s", static_cast<char16_t>(static_cast<unsigned char>(record.driveLetter)),
            RecordText(record.vendor).GetString(), RecordText(record.product).GetString(),
            RecordText(record.revision).GetString());
    else
        label.Format(u"(%d,%d,%d) %s %s %s", record.hostAdapter, record.target, record.unit,
            RecordText(record.vendor).GetString(), RecordText(record.product).GetString(),
            RecordText(record.revision).GetString());
    return label;
}

CString EnvironmentValue(LPCWSTR name)
{
    // The sizing call counts the terminating NUL, the second call does not: a value of four
    // characters gives 5, then 4. If the value grew in between, the second result is not below
    // size and the text comes back empty.
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0)
        return CString();
    std::u16string value(size, u'\0');
    const DWORD written = GetEnvironmentVariableW(name, value.data(), size);
    value.resize(written < size ? written : 0);
    return CString(value.c_str());
}

// Empty when the user has no private temporary folder: the shared /tmp is
// never the default, as another user could make the output's names first.
CString UserTempFolder()
{
    char16_t buffer[MAX_PATH + 1] {};
    const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
    // A result above MAX_PATH is the size the call would have needed, not a path, and counts as no
    // folder.
    CString folder = length > 0 && length <= MAX_PATH ? CString(buffer) : CString();
    // The length test keeps a lone "/" whole, as removing it would leave an empty path.
    if (folder.GetLength() > 1 && (folder[folder.GetLength() - 1] == u'/' || folder[folder.GetLength() - 1] == u'\\'))
        folder.Delete(folder.GetLength() - 1);
    return folder;
}

CString LongPathOf(const CString& path)
{
    char16_t buffer[4096] {};
    const DWORD length = GetLongPathNameW(path, buffer, 4096);
    // A failed lookup, or a result too long for the buffer, leaves the path as it was given.
    return length > 0 && length < 4096 ? CString(buffer) : path;
}

bool FolderExists(const CString& path)
{
    const DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

CString WithoutTrailingSeparator(CString path)
{
    path = PathNormalize(path);
    // Stops at one character so that the root stays "/".
    while (path.GetLength() > 1 && path[path.GetLength() - 1] == u'/')
        path.Delete(path.GetLength() - 1);
    return path;
}

// An output folder the build may use: missing (the build makes it), or a
// real folder of the user's own. A link, or a folder someone else made, is
// never followed into nor written to.
bool IsMissingOrOwnFolder(const CString& path)
{
    std::string native;
    // The trailing separator has to go first: with it, lstat would follow a link to its target
    // folder and the link would pass as a real one.
    if (!WidePathToNative(WithoutTrailingSeparator(path), native))
        return false;
    struct stat st {};
    // Only a name that does not exist counts as missing. Another failure, such as a parent that
    // may not be searched, refuses the folder.
    if (lstat(native.c_str(), &st) != 0)
        return errno == ENOENT;
    // lstat describes the link itself, so a link fails the directory test even when it points to a
    // folder.
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid();
}

// A relative folder is taken below the root, which stands for the current
// drive; the process's current folder is never consulted nor changed.
CString AbsoluteFolder(const CString& folder) { return PathCollapse(folder); }

int Ask(UINT stringId, UINT icon) { return ShowAppMessageBoxId(stringId, MB_YESNO | icon); }

// A question about folders names those of them that exist, each on a line
// of its own after the text's first line, so the user sees what goes.
CString FolderQuestion(UINT stringId, std::initializer_list<CString> folders)
{
    CString text;
    text.LoadString(stringId);
    const int lineEnd = text.Find(u'\n');
    // For the text "A\nB" and the existing folder /x the result is "A\n/x\nB". A text of one line
    // gets the folders at its end.
    CString named = lineEnd < 0 ? text : text.Left(lineEnd);
    // Empty entries are skipped, which lets ClearOldOutput leave out a folder that it will not
    // delete.
    for (const CString& folder : folders)
        if (!folder.IsEmpty() && FolderExists(folder))
            named += u"\n" + folder;
    if (lineEnd >= 0)
        named += text.Mid(lineEnd);
    return named;
}

} // namespace

// The image-browse timer posts a BN_CLICKED for the browse button, which reaches OnBrowse through
// this map just as a click does.
BEGIN_MESSAGE_MAP(CDVDMenuWritePage, CVekGuiDialog)
    ON_BN_CLICKED(IDC_WRITE_BROWSE, &CDVDMenuWritePage::OnBrowse)
    ON_BN_CLICKED(IDC_WRITE_KEEP_FILES, &CDVDMenuWritePage::OnKeepFiles)
    ON_BN_CLICKED(IDC_WRITE_TEST, &CDVDMenuWritePage::OnTestWrite)
    ON_CONTROL(CBN_SELCHANGE, IDC_WRITE_DRIVE, &CDVDMenuWritePage::OnDriveChosen)
    ON_CONTROL(CBN_SELCHANGE, IDC_WRITE_SPEED, &CDVDMenuWritePage::OnSpeedChosen)
    ON_BN_CLICKED(IDC_WRITE_EJECT, &CDVDMenuWritePage::OnEject)
    ON_BN_CLICKED(IDC_WRITE_ERASE, &CDVDMenuWritePage::OnErase)
    ON_WM_TIMER()
    ON_CONTROL(EN_CHANGE, IDC_WRITE_FOLDER, &CDVDMenuWritePage::OnFolderTyped)
    ON_BN_CLICKED(IDC_WRITE_ONLY_IMAGE, &CDVDMenuWritePage::OnOnlyImage)
    ON_MESSAGE(WM_SHOWWINDOW, &CDVDMenuWritePage::OnShowWindowMessage)
    ON_BN_CLICKED(IDC_WRITE_DETAIL, &CDVDMenuWritePage::OnDetailSetting)
END_MESSAGE_MAP()

CDVDMenuWritePage::CDVDMenuWritePage(IDvdWritePageOwner* owner, const CScribewellLibrary* library)
    : CVekGuiDialog(IDD_DVD_MENU_WRITE, nullptr)
    , m_pOwner(owner)
    , m_worker(std::make_unique<CDVDDriveWorker>(library))
{
}

CDVDMenuWritePage::~CDVDMenuWritePage()
{
    // The worker first: it may still post to the page's windows.
    m_worker.reset();
    if (m_hBrowseIcon != nullptr)
        DestroyIcon(m_hBrowseIcon);
    if (m_hEjectIcon != nullptr)
        DestroyIcon(m_hEjectIcon);
}

// Without an owner both mode tests give FALSE and the page behaves as the ordinary disc page.
BOOL CDVDMenuWritePage::IsLumen() const { return m_pOwner != nullptr && m_pOwner->IsLumenMode(); }
BOOL CDVDMenuWritePage::IsImage() const { return m_pOwner != nullptr && m_pOwner->IsImageMode(); }

BOOL CDVDMenuWritePage::IsChecked(int id) const
{
    return IsDlgButtonChecked(m_hWnd, id) == BST_CHECKED ? TRUE : FALSE;
}

void CDVDMenuWritePage::SetChecked(int id, BOOL checked) { CheckDlgButton(m_hWnd, id, checked ? BST_CHECKED : BST_UNCHECKED); }

void CDVDMenuWritePage::ShowItem(int id, BOOL show) { ::ShowWindow(::GetDlgItem(m_hWnd, id), show ? SW_SHOW : SW_HIDE); }

void CDVDMenuWritePage::EnableItem(int id, BOOL enable) { ::EnableWindow(::GetDlgItem(m_hWnd, id), enable); }

CString CDVDMenuWritePage::ItemText(int id) const
{
    const HWND item = ::GetDlgItem(m_hWnd, id);
    const int length = GetWindowTextLengthW(item);
    // One element more than the text for the NUL, which the resize below takes off again. An empty
    // or failed read gives "".
    std::u16string text(static_cast<size_t>(length) + 1, u'\0');
    const int got = GetWindowTextW(item, text.data(), length + 1);
    text.resize(static_cast<size_t>(got > 0 ? got : 0));
    return CString(text.c_str());
}

// Saves one number of the profile section. In Lumen mode nothing is written, so the user's
// ordinary settings survive a session there.
void CDVDMenuWritePage::WriteSetting(LPCWSTR entry, int value) const
{
    if (!IsLumen())
        CAppProfile::Current().WriteProfileInt(kProfiles, entry, value);
}

void CDVDMenuWritePage::DoDataExchange(CDataExchange* dx)
{
    CVekGuiDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_WRITE_SETTINGS_GROUP, m_settingsGroup);
    DDX_Control(dx, IDC_WRITE_LABEL_CAPTION, m_labelCaption);
    DDX_Control(dx, IDC_WRITE_LABEL, m_label);
    DDX_Control(dx, IDC_WRITE_DRIVE_CAPTION, m_driveCaption);
    DDX_Control(dx, IDC_WRITE_DRIVE, m_drives);
    DDX_Control(dx, IDC_WRITE_EJECT, m_eject);
    DDX_Control(dx, IDC_WRITE_SPEED_CAPTION, m_speedCaption);
    DDX_Control(dx, IDC_WRITE_SPEED, m_speeds);
    DDX_Control(dx, IDC_WRITE_TEST, m_testWrite);
    DDX_Control(dx, IDC_WRITE_MEDIA_GROUP, m_mediaGroup);
    DDX_Control(dx, IDC_WRITE_TYPE_CAPTION, m_typeCaption);
    DDX_Control(dx, IDC_WRITE_TYPE, m_type);
    DDX_Control(dx, IDC_WRITE_WRITABLE, m_writable);
    DDX_Control(dx, IDC_WRITE_ERASABLE, m_erasable);
    DDX_Control(dx, IDC_WRITE_ERASE, m_erase);
    DDX_Control(dx, IDC_WRITE_STATUS, m_status);
    DDX_Control(dx, IDC_WRITE_DETAIL, m_detail);
    DDX_Control(dx, IDC_WRITE_FOLDER_GROUP, m_folderGroup);
    DDX_Control(dx, IDC_WRITE_FOLDER_CAPTION, m_folderCaption);
    DDX_Control(dx, IDC_WRITE_FOLDER, m_folder);
    DDX_Control(dx, IDC_WRITE_BROWSE, m_browse);
    DDX_Control(dx, IDC_WRITE_ONLY_IMAGE, m_onlyImage);
    DDX_Control(dx, IDC_WRITE_KEEP_FILES, m_keepFiles);
    DDX_Control(dx, IDC_WRITE_GAUGE, m_gauge);
    DDX_Control(dx, IDC_WRITE_GAUGE_TEXT, m_gaugeText);
}

BOOL CDVDMenuWritePage::OnInitDialog()
{
    CVekGuiDialog::OnInitDialog();
    const CAppProfile& profile = CAppProfile::Current();
    m_hBrowseIcon = LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDI_WRITE_BROWSE));
    m_hEjectIcon = LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDI_WRITE_EJECT));
    m_browse.SendMessage(BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(m_hBrowseIcon));
    m_eject.SendMessage(BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(m_hEjectIcon));
    m_status.SetBackColor(DialogBackColour());
    m_status.SetTextColor(kStatusRed);
    // The text the dialog template gives the type field doubles as the "no medium" text. It must
    // be read before RefreshMediaInfo first overwrites the field.
    m_strNoMediumType = ItemText(IDC_WRITE_TYPE);

    if (IsLumen())
        m_strOutputFolder = WithoutTrailingSeparator(GetWorkFolder());
    else
        LoadFolderSetting();
    m_folder.SendMessage(EM_LIMITTEXT, kMaxFolderLength);
    m_folder.SetWindowText(m_strOutputFolder);

    m_nTestWrite = profile.GetProfileInt(kProfiles, u"TestWrite", 0) != 0 ? 1 : 0;
    m_nDontDeleteImageFile = profile.GetProfileInt(kProfiles, u"DontDeleteImageFile", 0) != 0 ? 1 : 0;
    SetChecked(IDC_WRITE_TEST, m_nTestWrite);
    SetChecked(IDC_WRITE_KEEP_FILES, m_nDontDeleteImageFile);
    if (m_strVolumeLabel.IsEmpty())
        m_strVolumeLabel = u"DVD";
    // This limit restrains typing but not text set by the program, and PrepareWrite measures the
    // label again before it is used.
    m_label.SendMessage(EM_LIMITTEXT, kMaxLabelLength);
    m_label.SetWindowText(m_strVolumeLabel);

    ShowItem(IDC_WRITE_WRITABLE, FALSE);
    ShowItem(IDC_WRITE_ERASABLE, FALSE);
    EnableItem(IDC_WRITE_ERASE, FALSE);
    ShowItem(IDC_WRITE_GAUGE, FALSE);
    ShowItem(IDC_WRITE_GAUGE_TEXT, FALSE);

    m_nHighMode = profile.GetProfileInt(kProfiles, u"HighMode", 0) != 0 ? 1 : 0;
    // With the box cleared and hidden, ApplyDetailSetting below hides the folder and image
    // controls as well in these two modes.
    if (IsLumen() || IsImage()) {
        m_nHighMode = 0;
        ShowItem(IDC_WRITE_DETAIL, FALSE);
    }
    SetChecked(IDC_WRITE_DETAIL, m_nHighMode);
    CString text;
    text.LoadString(12950);
    m_folderGroup.SetWindowText(text);
    text.LoadString(IsImage() ? 12952 : 12951);
    m_folderCaption.SetWindowText(text);
    ApplyDetailSetting();
    SetTimer(WRITE_TIMER_DETAIL, kOnceMs);

    // Lumen mode starts with image-only off whatever the profile says.
    m_bOnlyImage = !IsLumen() && profile.GetProfileInt(kProfiles, u"OnlyMakeImageFile", 0) != 0;
    SetChecked(IDC_WRITE_ONLY_IMAGE, m_bOnlyImage);
    // ApplyOnlyImage reads the check box rather than m_bOnlyImage, so the box has to be set first.
    ApplyOnlyImage();
    ReportCapacity();
    return TRUE;
}

BOOL CDVDMenuWritePage::PreTranslateMessage(MSG* msg)
{
    // Mouse messages are passed on once the tooltip window exists, which is about a second after
    // the page is first shown; until then this test skips them.
    if (msg != nullptr && m_toolTip.GetSafeHwnd() != nullptr && msg->message >= WM_MOUSEFIRST
        && msg->message <= WM_MOUSELAST)
        m_toolTip.RelayEvent(msg);
    return CVekGuiDialog::PreTranslateMessage(msg);
}

void CDVDMenuWritePage::ReportCapacity()
{
    // The owner hears of the capacity only from an embedded page. RefreshMediaInfo calls this
    // again for each present medium, even when the number is unchanged.
    if (m_pOwner != nullptr && m_bEmbedded)
        m_pOwner->NotifyChange(DVDMENU_CHANGE_MEDIA_CAPACITY, m_nCapacityMB);
}

// ---- folders and settings ----------------------------------------------------

void CDVDMenuWritePage::LoadFolderSetting()
{
    if (IsLumen()) {
        m_strOutputFolder = WithoutTrailingSeparator(GetWorkFolder());
        return;
    }
    const CAppProfile& profile = CAppProfile::Current();
    CString folder;
    // The folder is looked for in order: the image folder in image mode, the disc output folder,
    // the temp variable, the user's temporary folder. The first one that is not empty wins, so
    // image mode without a setting of its own starts from the disc folder.
    if (IsImage())
        folder = profile.GetProfileString(kProfiles, u"DVDImageFolder", u"");
    if (folder.IsEmpty())
        folder = profile.GetProfileString(kProfiles, u"DVDOutputFolder", u"");
    if (folder.IsEmpty())
        folder = EnvironmentValue(u"temp");
    // Without the variable the user's temporary folder serves.
    if (folder.IsEmpty())
        folder = UserTempFolder();
    m_strOutputFolder = LongPathOf(folder);
}

void CDVDMenuWritePage::SaveFolderSetting(const CString& folder)
{
    if (IsLumen())
        return;
    // Each mode writes its own key, so choosing an image folder does not move the disc output
    // folder.
    CAppProfile::Current().WriteProfileString(kProfiles, IsImage() ? u"DVDImageFolder" : u"DVDOutputFolder", folder);
}

CString CDVDMenuWritePage::GetImageFolder() const
{
    CString folder = m_strOutputFolder;
    // Both "/home/u/out" and "/home/u/out/" give "/home/u/out/DVD_Image".
    if (folder.IsEmpty() || (folder[folder.GetLength() - 1] != u'/' && folder[folder.GetLength() - 1] != u'\\'))
        folder += u"/";
    return folder + u"DVD_Image";
}

// ---- drives and media --------------------------------------------------------

void CDVDMenuWritePage::EnableDriveControls(BOOL enable)
{
    for (int id : { IDC_WRITE_DRIVE, IDC_WRITE_EJECT, IDC_WRITE_SPEED })
        EnableItem(id, enable);
}

void CDVDMenuWritePage::RefreshDriveList()
{
    // While an erase runs the worker is busy for its whole length, and the
    // recorder's reports wait for this thread: try again later.
    if (!m_worker->IsLibraryInitialized() || m_worker->IsFirstEnumerationPending() || m_bErasing) {
        SetTimer(WRITE_TIMER_DRIVE_RETRY, kDriveRetryMs);
        return;
    }
    // The box's item is kept across the new enumeration and falls back to 0 when nothing was
    // chosen or fewer items remain.
    int remembered = m_drives.GetCurSel();
    if (remembered < 0)
        remembered = 0;
    // Enumerating closes the open drive, which is why both branches below send an open command
    // before they end. The wait makes the list read next the new one.
    SendDriveCommand(DRIVE_COMMAND_ENUMERATE, TRUE);
    const std::vector<CDriveEntry> drives = m_worker->GetDriveList();
    int writers = 0;
    for (const CDriveEntry& drive : drives)
        if ((drive.record.capabilities & kDvdWriterCapabilities) != 0)
            ++writers;
    if (writers != m_drives.GetCount()) {
        m_drives.ResetContent();
        for (size_t position = 0; position < drives.size(); ++position) {
            if ((drives[position].record.capabilities & kDvdWriterCapabilities) == 0)
                continue;
            const int item = m_drives.AddString(DriveLabel(drives[position].record));
            // An item carries its place in the worker's whole list, not its place in the box. With
            // a plain reader at position 0 and a writer at 1, item 0 carries 1.
            m_drives.SetItemData(item, position);
        }
    }
    if (m_drives.GetCount() == 0) {
        EnableDriveControls(FALSE);
        m_bHasDrives = FALSE;
        // No DVD writer: nothing is opened.
        m_worker->SetSelectedDrive(-1);
        SendDriveCommand(DRIVE_COMMAND_OPEN, TRUE);
    } else {
        if (remembered >= m_drives.GetCount())
            remembered = 0;
        // Selecting by program raises no CBN_SELCHANGE, so OnDriveChosen does not run and the
        // drive has to be set and opened here.
        m_drives.SetCurSel(remembered);
        m_worker->SetSelectedDrive(static_cast<int>(m_drives.GetItemData(remembered)));
        // Opening also reads the medium, so after this wait RefreshMediaInfo sees the disc of the
        // chosen drive.
        SendDriveCommand(DRIVE_COMMAND_OPEN, TRUE);
        // The image-only choice keeps the drive controls off even when a writer is found.
        EnableDriveControls(!m_bOnlyImage);
        m_bHasDrives = TRUE;
        RefreshMediaInfo();
        RefreshSpeedList();
    }
    UpdateEraseAndTestWrite();
}

void CDVDMenuWritePage::RefreshMediaInfo()
{
    if (!m_worker->IsLibraryInitialized())
        return;
    // One copy serves the whole method, so type, flags and speeds belong to the same reading.
    const CMediumState medium = m_worker->GetMedium();
    m_bWritableDvd = FALSE;
    // A medium without any write speed is shown as no medium. The flags are all reset together
    // here, since CanStartWrite and the button states read them later; the capacity keeps its last
    // value.
    if (medium.disc.mediumType == DR_MEDIUM_NONE || medium.speeds[0] == 0) {
        SetWindowTextIfChanged(m_type, m_strNoMediumType);
        ShowItem(IDC_WRITE_WRITABLE, FALSE);
        ShowItem(IDC_WRITE_ERASABLE, FALSE);
        m_bMediaKnown = FALSE;
        m_bMediumWasPresent = FALSE;
        m_bErasable = FALSE;
        m_bBlank = FALSE;
        m_bRewritable = FALSE;
        m_bPlusMedium = FALSE;
        m_bTestWriteUnsupported = TRUE;
        return;
    }
    // The speed box is rebuilt when a medium appears, not on each tick, so a choice is not
    // disturbed while the same disc stays in. This test must come before the flag is set.
    if (!m_bMediumWasPresent)
        RefreshSpeedList();
    m_bMediumWasPresent = TRUE;
    m_bMediaKnown = TRUE;
    const CMediumKind* kind = MediumKindOf(medium.disc.mediumType);
    // An unknown type shows the "no medium" text although m_bMediaKnown is TRUE; RefreshStatus
    // then reports it as not writable rather than missing.
    SetWindowTextIfChanged(m_type, kind != nullptr ? CString(kind->text) : m_strNoMediumType);
    m_bWritableDvd = kind != nullptr && kind->writableDvd;
    m_bRewritable = kind != nullptr && kind->rewritable;
    m_bPlusMedium = IsPlusMedium(medium.disc.mediumType);
    ShowItem(IDC_WRITE_WRITABLE, medium.disc.blank != 0);
    ShowItem(IDC_WRITE_ERASABLE, medium.disc.erasable != 0);
    m_bBlank = medium.disc.blank != 0;
    m_bErasable = medium.disc.erasable != 0;
    // The page offers no test write for the plus formats; UpdateEraseAndTestWrite acts on this
    // flag.
    m_bTestWriteUnsupported = m_bPlusMedium;
    EnableItem(IDC_WRITE_LABEL, TRUE);
    // The capacity of a DVD passes 2^32 bytes.
    const ULONGLONG megabytes = DiscCapacity(medium.disc) / 1000 / 1000;
    // Megabytes are decimal: 4,700,000,000 bytes become 4700. A disc that reports no capacity gets
    // the default, so PrepareWrite has a size to compare with.
    m_nCapacityMB = megabytes != 0 ? static_cast<int>(megabytes) : kDefaultCapacityMB;
    ReportCapacity();
    RefreshStatus();
}

void CDVDMenuWritePage::RefreshSpeedList()
{
    // Without speeds the box keeps its items and its choice instead of going empty.
    if (!m_worker->HasSpeedList())
        return;
    const CMediumState medium = m_worker->GetMedium();
    const int current = m_speeds.GetCurSel();
    // The choice is remembered by speed, not by place in the box, as another medium may list other
    // speeds. With nothing selected yet, m_dwWriteSpeed supplies it.
    const DWORD remembered = current >= 0 ? static_cast<DWORD>(m_speeds.GetItemData(current)) : m_dwWriteSpeed;
    m_speeds.ResetContent();
    m_speeds.SetItemData(m_speeds.AddString(u"Max Speed"), kWriteSpeedMax);
    // A 0 ends the speeds early; a list that fills all ten places ends with the array.
    for (const DWORD speed : medium.speeds) {
        if (speed == 0)
            break;
        CString text;
        text.Format(u"%1.1f X", speed / kDvdSpeedUnit);
        m_speeds.SetItemData(m_speeds.AddString(text), speed);
    }
    int chosen = -1;
    for (int i = 0; i < m_speeds.GetCount(); ++i)
        if (static_cast<DWORD>(m_speeds.GetItemData(i)) == remembered)
            chosen = i;
    // A speed the new medium lacks is replaced by the last item: with 8000 remembered and 16000
    // and 4000 listed after "Max Speed", item 2 is chosen and m_dwWriteSpeed becomes 4000.
    if (chosen < 0)
        chosen = m_speeds.GetCount() - 1;
    m_speeds.SetCurSel(chosen);
    m_dwWriteSpeed = static_cast<DWORD>(m_speeds.GetItemData(chosen));
}

void CDVDMenuWritePage::RefreshStatus()
{
    UINT message = 0;
    // The tests run from the most basic want to the most particular and the first that applies
    // gives the message, so a missing drive is not also reported as a missing medium.
    if (m_drives.GetCount() == 0) {
        message = 11390;
        EnableDriveControls(FALSE);
    } else if (!m_bMediaKnown) {
        message = 11802;
    } else if (!m_bWritableDvd) {
        message = 11527;
    } else if (!m_bBlank) {
        message = 11403;
    }
    // Image files only: no drive or medium is needed, so nothing is wrong.
    CString text;
    if (message != 0 && !IsChecked(IDC_WRITE_ONLY_IMAGE))
        text.LoadString(message);
    SetWindowTextIfChanged(m_status, text);
    UpdateKeepFiles();
    UpdateEraseAndTestWrite();
}

void CDVDMenuWritePage::UpdateKeepFiles()
{
    if (IsChecked(IDC_WRITE_ONLY_IMAGE)) {
        EnableItem(IDC_WRITE_KEEP_FILES, FALSE);
        // The box is shown ticked while m_nDontDeleteImageFile stays as it was. Ticking by program
        // sends no click, so OnKeepFiles does not run, and the user's own choice returns when
        // image-only is switched off.
        SetChecked(IDC_WRITE_KEEP_FILES, TRUE);
    } else {
        EnableItem(IDC_WRITE_KEEP_FILES, m_drives.GetCount() != 0);
        SetChecked(IDC_WRITE_KEEP_FILES, m_nDontDeleteImageFile);
    }
}

void CDVDMenuWritePage::UpdateEraseAndTestWrite()
{
    EnableItem(IDC_WRITE_ERASE, m_bMediaKnown && m_bErasable);
    // A test write needs a disc job, a known medium and a format that supports it. Otherwise the
    // box is shown clear, but m_nTestWrite keeps the user's choice for the next suitable medium.
    const BOOL testWrite = !IsChecked(IDC_WRITE_ONLY_IMAGE) && !m_bTestWriteUnsupported && m_bMediaKnown;
    EnableItem(IDC_WRITE_TEST, testWrite);
    SetChecked(IDC_WRITE_TEST, testWrite ? m_nTestWrite : 0);
}

void CDVDMenuWritePage::SetDrivePolling(BOOL enable, BOOL refreshNow)
{
    // The first refresh itself calls this method with polling on, so it has to run before the
    // state asked for here is set; otherwise it would undo a request to switch polling off.
    DoFirstRefresh();
    // The worker's reading and the page's timer are switched together: without the first the timer
    // would keep showing an old medium.
    m_worker->SetPolling(enable);
    KillTimer(WRITE_TIMER_POLL);
    m_bDriveTimerRunning = FALSE;
    if (refreshNow) {
        RefreshDriveList();
        RefreshMediaInfo();
        RefreshStatus();
    }
    if (enable) {
        SetTimer(WRITE_TIMER_POLL, kPollMs);
        m_bDriveTimerRunning = TRUE;
    }
}

void CDVDMenuWritePage::DoFirstRefresh()
{
    if (m_bFirstRefresh)
        RefreshDriveInfo();
}

BOOL CDVDMenuWritePage::RefreshDriveInfo()
{
    // Cleared before anything else, because SetDrivePolling below calls DoFirstRefresh again and
    // the two would otherwise call each other without end.
    m_bFirstRefresh = FALSE;
    RefreshDriveList();
    // RefreshDriveList returns early while the worker is starting, and its retry timer lists the
    // drives later; the status is brought up to date in either case.
    RefreshStatus();
    SetDrivePolling(TRUE, FALSE);
    const int end = m_label.GetSafeHwnd() != nullptr ? GetWindowTextLengthW(m_label) : 0;
    // An empty selection at the end puts the caret after the label's last character.
    m_label.SendMessage(EM_SETSEL, end, end);
    return TRUE;
}

void CDVDMenuWritePage::StopPolling()
{
    // This stops further readings; one the worker has already begun still runs to its end.
    m_worker->SetPolling(FALSE);
    KillTimer(WRITE_TIMER_POLL);
    m_bDriveTimerRunning = FALSE;
}

// ---- handlers ----------------------------------------------------------------

void CDVDMenuWritePage::OnBrowse()
{
    // The dialog opens at the saved folder, not at text typed but not yet saved. On cancel the
    // field keeps what was typed, and PrepareWrite reads the field again.
    LoadFolderSetting();
    CVekGuiFolderDialog dialog(nullptr, m_strOutputFolder, this,
        BIF_NEWDIALOGSTYLE | BIF_VALIDATE | BIF_RETURNFSANCESTORS | BIF_RETURNONLYFSDIRS, kWriteFolderDialogId);
    if (dialog.DoModal() != IDOK)
        return;
    m_strOutputFolder = dialog.GetFolderPath();
    SaveFolderSetting(m_strOutputFolder);
    m_folder.SetWindowText(m_strOutputFolder);
}

void CDVDMenuWritePage::OnKeepFiles()
{
    m_nDontDeleteImageFile = IsChecked(IDC_WRITE_KEEP_FILES);
    WriteSetting(u"DontDeleteImageFile", m_nDontDeleteImageFile);
    // The global flag is the opposite of the box: keeping the files means not deleting the work
    // files.
    g_bDeleteWorkFiles = m_nDontDeleteImageFile ? FALSE : TRUE;
}

void CDVDMenuWritePage::OnTestWrite()
{
    m_nTestWrite = IsChecked(IDC_WRITE_TEST);
    WriteSetting(u"TestWrite", m_nTestWrite);
}

void CDVDMenuWritePage::OnDriveChosen()
{
    const int item = m_drives.GetCurSel();
    if (item < 0)
        return;
    m_worker->SetSelectedDrive(static_cast<int>(m_drives.GetItemData(item)));
    // The wait lets the worker open the drive and read its medium first; without it the two
    // refreshes could copy the empty record stored while drives are changed.
    SendDriveCommand(DRIVE_COMMAND_OPEN, TRUE);
    RefreshMediaInfo();
    RefreshSpeedList();
}

void CDVDMenuWritePage::OnSpeedChosen()
{
    const int item = m_speeds.GetCurSel();
    if (item >= 0)
        m_dwWriteSpeed = static_cast<DWORD>(m_speeds.GetItemData(item));
}

// The tray is not waited for; the poll shows the change of medium afterwards.
void CDVDMenuWritePage::OnEject() { SendDriveCommand(DRIVE_COMMAND_EJECT, FALSE); }

void CDVDMenuWritePage::OnErase()
{
    if (Ask(11360, MB_ICONQUESTION) != IDYES)
        return;
    // The first refresh switches polling on, so it comes before StopPolling; the other way round
    // polling could run into the erase.
    DoFirstRefresh();
    StopPolling();
    CDVDWriteProgress dialog;
    dialog.m_nMode = DVD_WRITE_MODE_ERASE;
    dialog.m_nRewritable = m_bRewritable;
    // The request and the dialog live on this method's stack while the worker holds their
    // addresses, so the method may not return before the erase command has left the slot.
    DiscWriteRequest request;
    request.recorder = GetRecorderHandle();
    request.progress = &dialog;
    m_worker->SetEraseRequest(&request);
    // Only once the dialog's window exists: the recorder's reports and the
    // worker's end message then always have somebody to go to.
    dialog.m_startAction = [this] { SendDriveCommand(DRIVE_COMMAND_ERASE, FALSE); };
    // The modal dialog still lets the page's timers run. The flag makes RefreshDriveList put
    // itself off instead of waiting here for a worker that is in turn reporting to this thread.
    m_bErasing = TRUE;
    dialog.DoModal();
    // The erase is over (or never started) before the request goes.
    while (m_worker->GetPendingCommand() == DRIVE_COMMAND_ERASE)
        Sleep(10);
    m_worker->SetEraseRequest(nullptr);
    m_bErasing = FALSE;
    // The worker stored the medium it found after the erase, so these refreshes show the disc's
    // new state without another command.
    RefreshMediaInfo();
    RefreshSpeedList();
    RefreshStatus();
    m_worker->SetPolling(TRUE);
    SetTimer(WRITE_TIMER_POLL, kPollMs);
    m_bDriveTimerRunning = TRUE;
}

void CDVDMenuWritePage::OnFolderTyped()
{
    // Setting a timer that is already running starts it afresh, so the refresh comes one second
    // after the last change rather than after each key. An emptied field cancels it.
    if (GetWindowTextLengthW(m_folder) > 0)
        SetTimer(WRITE_TIMER_FOLDER_TYPED, kFolderTypedMs);
    else
        KillTimer(WRITE_TIMER_FOLDER_TYPED);
}

void CDVDMenuWritePage::ApplyOnlyImage()
{
    const BOOL drivesOn = !IsChecked(IDC_WRITE_ONLY_IMAGE);
    // These are switched by the image-only box alone, without regard to whether a drive exists.
    for (int id : { IDC_WRITE_TYPE, IDC_WRITE_SPEED, IDC_WRITE_DRIVE, IDC_WRITE_ERASABLE, IDC_WRITE_WRITABLE,
             IDC_WRITE_EJECT, IDC_WRITE_DRIVE_CAPTION, IDC_WRITE_SPEED_CAPTION, IDC_WRITE_TYPE_CAPTION })
        EnableItem(id, drivesOn);
    UpdateKeepFiles();
    if (!drivesOn)
        SetWindowTextIfChanged(m_status, CString());
    else
        RefreshMediaInfo();
    // Comes last because it turns the drive, eject and speed controls off again when the drive box
    // is empty, after the loop above may have enabled them.
    RefreshStatus();
}

void CDVDMenuWritePage::OnOnlyImage()
{
    // RefreshDriveList reads this member, not the box, to decide whether the drive controls may be
    // enabled.
    m_bOnlyImage = IsChecked(IDC_WRITE_ONLY_IMAGE);
    WriteSetting(u"OnlyMakeImageFile", m_bOnlyImage);
    ApplyOnlyImage();
}

void CDVDMenuWritePage::ApplyDetailSetting()
{
    const BOOL show = IsChecked(IDC_WRITE_DETAIL);
    for (int id : { IDC_WRITE_FOLDER_GROUP, IDC_WRITE_FOLDER_CAPTION, IDC_WRITE_FOLDER, IDC_WRITE_BROWSE,
             IDC_WRITE_ONLY_IMAGE, IDC_WRITE_KEEP_FILES })
        ShowItem(id, show);
}

void CDVDMenuWritePage::OnDetailSetting()
{
    ApplyDetailSetting();
    m_nHighMode = IsChecked(IDC_WRITE_DETAIL);
    // Image mode forces the box off at start, so saving it there would overwrite the choice made
    // on the disc page.
    if (!IsImage())
        WriteSetting(u"HighMode", m_nHighMode);
}

void CDVDMenuWritePage::CreateToolTips()
{
    // Each showing of the page starts the tooltip timer, and this test keeps a later one from
    // making a second window. If creation fails, the next showing tries again.
    if (m_toolTip.GetSafeHwnd() != nullptr || !m_toolTip.Create(this))
        return;
    m_toolTip.SetTimes();
    m_toolTip.Activate(TRUE);
    const std::pair<CWnd*, UINT> tools[] = {
        { &m_label, 12617 }, { &m_folder, 12618 }, { &m_speeds, 12619 }, { &m_drives, 12620 },
        { &m_erasable, 12621 }, { &m_writable, 12622 }, { &m_testWrite, 12623 }, { &m_keepFiles, 12648 },
        { &m_browse, 12625 }, { &m_erase, 12626 }, { &m_eject, 12627 }, { &m_onlyImage, 12628 },
        { &m_detail, 12629 },
    };
    for (const auto& [tool, text] : tools)
        m_toolTip.AddToolWithShortcut(tool, text);
}

void CDVDMenuWritePage::OnTimer(UINT_PTR id)
{
    switch (id) {
    case WRITE_TIMER_TOOLTIPS:
        KillTimer(id);
        CreateToolTips();
        break;
    case WRITE_TIMER_DETAIL:
        KillTimer(id);
        ApplyDetailSetting();
        break;
    case WRITE_TIMER_DRIVE_RETRY:
        // Stopped before the refresh, because RefreshDriveList may set the same timer again when
        // the worker is still not ready; stopping it afterwards would cancel that retry.
        KillTimer(id);
        RefreshDriveList();
        break;
    case WRITE_TIMER_IMAGE_BROWSE:
        // While the page is not yet visible the timer is left running and looks again 100 ms
        // later.
        if (IsImage() && IsWindowVisible()) {
            KillTimer(id);
            // Posted rather than called, so the folder dialog opens after this timer handler has
            // returned.
            PostMessage(WM_COMMAND, MAKEWPARAM(IDC_WRITE_BROWSE, BN_CLICKED),
                reinterpret_cast<LPARAM>(m_browse.GetSafeHwnd()));
        }
        break;
    case WRITE_TIMER_POLL:
        // The poll timer is not stopped here: it repeats until StopPolling or SetDrivePolling ends
        // it.
        RefreshMediaInfo();
        RefreshStatus();
        break;
    case WRITE_TIMER_FOLDER_TYPED:
        KillTimer(id);
        RefreshStatus();
        break;
    default:
        CVekGuiDialog::OnTimer(id);
        break;
    }
}

LRESULT CDVDMenuWritePage::OnShowWindowMessage(WPARAM show, LPARAM)
{
    if (show) {
        CWaitCursor wait;
        SetTimer(WRITE_TIMER_TOOLTIPS, kToolTipsMs);
        if (m_worker->IsLibraryInitialized())
            SendDriveCommand(DRIVE_COMMAND_INITIALIZE, TRUE); // returns once the worker is idle
        // Runs at each showing, so drives added or removed while the page was hidden are noticed.
        // If the worker is still starting, the retry timer completes the list.
        RefreshDriveInfo();
        if (IsImage())
            SetTimer(WRITE_TIMER_IMAGE_BROWSE, kOnceMs);
    }
    return Default();
}

// ---- before writing ----------------------------------------------------------

BOOL CDVDMenuWritePage::CanStartWrite()
{
    m_bOnlyImage = IsChecked(IDC_WRITE_ONLY_IMAGE);
    // A disc job needs all four: a writer in the box, a known medium, a writable DVD format and a
    // blank disc. An image needs none of them, but both need some text in the folder field.
    const BOOL disc = m_drives.GetCount() != 0 && m_bMediaKnown && m_bWritableDvd && m_bBlank;
    return (disc || m_bOnlyImage) && GetWindowTextLengthW(m_folder) > 0;
}

BOOL CDVDMenuWritePage::PrepareWrite()
{
    const int speed = m_speeds.GetCurSel();
    if (speed >= 0)
        m_dwWriteSpeed = static_cast<DWORD>(m_speeds.GetItemData(speed));
    m_strOutputFolder = AbsoluteFolder(ItemText(IDC_WRITE_FOLDER));
    // Saved before the checks, so the folder is remembered even when the write is given up below.
    SaveFolderSetting(m_strOutputFolder);

    if (!FolderExists(m_strOutputFolder)) {
        // Lumen mode makes the missing folder without a question; otherwise anything but yes ends
        // the preparation.
        if (!IsLumen() && Ask(11399, MB_ICONQUESTION) != IDYES)
            return FALSE;
        CreateFolderTree(m_strOutputFolder);
        // Looking for the folder again is the test of success, which also covers a path that
        // exists but is not a folder.
        if (!FolderExists(m_strOutputFolder)) {
            ShowAppMessageBoxId(11400, MB_ICONEXCLAMATION);
            return FALSE;
        }
    }

    const CString label = ItemText(IDC_WRITE_LABEL);
    if (label.GetLength() > kMaxLabelLength) {
        ShowAppMessageBoxId(11410, MB_ICONEXCLAMATION);
        return FALSE;
    }
    if (!IsValidVolumeLabel(label)) {
        ShowAppMessageBoxId(11409, MB_ICONEXCLAMATION);
        return FALSE;
    }
    m_strVolumeLabel = label.IsEmpty() ? CString(u"DVD") : label;

    // Both folder trees are checked and cleared before the capacity is looked at, and a refusal
    // there ends the preparation with polling still on.
    if (!CheckOutputFolders())
        return FALSE;

    m_bOnlyImage = IsChecked(IDC_WRITE_ONLY_IMAGE);
    if (!m_bOnlyImage) {
        // Widened before the multiplication so that the product cannot overflow an int. For a 4700
        // MB disc, 4650 MB gives 98 and no question, 4660 gives 99 and the mild one, 4700 gives
        // 100 and the stronger one. An unknown capacity counts as 100.
        const LONGLONG percent = m_nCapacityMB > 0 ? LONGLONG { m_nProjectSizeMB } * 100 / m_nCapacityMB : 100;
        if (percent == 99 && Ask(11386, MB_ICONQUESTION) != IDYES)
            return FALSE;
        if (percent >= 100 && Ask(11385, MB_ICONEXCLAMATION) != IDYES)
            return FALSE;
    }
    // First refresh, then stop, as in OnErase: the refresh would switch polling on again. After
    // TRUE the page no longer polls the drive.
    DoFirstRefresh();
    StopPolling();
    return TRUE;
}

BOOL CDVDMenuWritePage::CheckOutputFolders()
{
    BOOL freshWork = FALSE;
    if (!IsLumen()) {
        SetWorkFolder(m_strOutputFolder, FALSE, TRUE, FALSE);
        if (m_pOwner != nullptr && m_pOwner->IsSourceInFolder(GetWorkFolder())) {
            // A folder of its own, so that no source is ever deleted with it.
            SetWorkFolder(m_strOutputFolder, FALSE, TRUE, TRUE);
            freshWork = TRUE;
        }
    }
    const CString image = GetImageFolder();
    // Tested before ClearOldOutput, which deletes below these paths. The work folder is tested
    // outside Lumen mode only; the image folder is tested in both.
    if (!IsMissingOrOwnFolder(image) || (!IsLumen() && !IsMissingOrOwnFolder(GetWorkFolder()))) {
        ShowAppMessageBoxId(11400, MB_ICONEXCLAMATION);
        return FALSE;
    }
    return ClearOldOutput(PathJoin(image, u"VIDEO_TS"), PathJoin(image, u"AUDIO_TS"),
        WithoutTrailingSeparator(GetWorkFolder()), freshWork);
}

BOOL CDVDMenuWritePage::ClearOldOutput(
    const CString& videoTs, const CString& audioTs, const CString& workFolder, BOOL freshWork)
{
    // The fresh work folder was made just now, empty: it is not old output.
    const bool exists = FolderExists(videoTs) || FolderExists(audioTs) || (!freshWork && FolderExists(workFolder));
    if (!exists)
        return TRUE;
    const auto holdsSource = [this](const CString& folder) {
        return m_pOwner != nullptr && m_pOwner->IsSourceInFolder(folder);
    };
    // The image cannot be made where a title's source lies, and that
    // folder is never deleted.
    if (holdsSource(videoTs) || holdsSource(audioTs)) {
        ShowAppMessageBoxId(11400, MB_ICONEXCLAMATION);
        return FALSE;
    }
    // A work folder that holds a title's source is neither deleted nor named in the question.
    const bool clearWork = !freshWork && !holdsSource(workFolder);
    if (!IsLumen()
        && ShowAppMessageBox(FolderQuestion(11375, { videoTs, audioTs, clearWork ? workFolder : CString() }),
               MB_YESNO | MB_ICONQUESTION)
            != IDYES)
        return FALSE;
    // Nothing is deleted before this point, so each refusal above leaves the folders untouched.
    // The image folder itself stays; its VIDEO_TS and AUDIO_TS go.
    DeleteFolderTree(videoTs);
    DeleteFolderTree(audioTs);
    if (clearWork)
        DeleteFolderTree(workFolder);
    return TRUE;
}
