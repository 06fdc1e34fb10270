/*
 * Lets the user edit a SAN connection's server name and drive letter, and registers that dialog
 * for the SAN kind. The drive choices come from a walk over the fixed drives, the server choices
 * from a recent list kept in the registry. The dialog edits a CSanProp that the caller owns:
 * OnInitDialog reads it, and OnOK fills a separate candidate first, copying it over only when the
 * uniqueness check passes.
 */
#include "serverlink/app/SanConfDlg.h"

#include "serverlink/app/ComboMru.h"
#include "serverlink/app/ConnDocList.h"
#include "serverlink/app/ConnSettingsDlg.h"
#include "serverlink/app/RegValues.h"

#include "makerlibs/q7storage/Q7StorageAccess.h"
#include "makerlibs/vekgui/VekGuiMessageBox.h"
#include "platform/kernel/DeclaredVolumes.h"
#include "platform/kernel/SystemTime.h"
#include "platform/ui/AppProfile.h"

namespace {

// Empty removable drives raise no system message box during the walk.
constexpr UINT kQuietErrorMode = 0x8001;

bool IsSanFileSystem(const CString& name)
{
    // Exactly: the same names in other cases are other file systems.
    return name == CString(u"SNFS") || name == CString(u"cvfs");
}

// Owns one open registry key for a scope. Copying is deleted because two owners would close the
// same handle twice.
class CAppKey {
public:
    CAppKey() : m_key(OpenAppKey()) { }
    ~CAppKey()
    {
        if (m_key != nullptr)
            RegCloseKey(m_key);
    }
    CAppKey(const CAppKey&) = delete;
    CAppKey& operator=(const CAppKey&) = delete;
    HKEY Get() const { return m_key; }

private:
    // May be null; the destructor and OnOK both test for that.
    HKEY m_key;
};

} // namespace

CString SanDriveLetters(BOOL showAll)
{
    CString letters;
    const UINT oldMode = SetErrorMode(kQuietErrorMode);
    for (WCHAR letter = u'A'; letter <= u'Z'; ++letter) {
        const WCHAR root[4] = { letter, u':', u'\\', 0 };
        // Tested before any volume query, so removable, optical and network drives are never asked
        // for their file system.
        if (GetDriveTypeW(root) != DRIVE_FIXED)
            continue;
        WCHAR fileSystem[256] {};
        // A fixed drive whose volume cannot be read, such as an unformatted one, is left out even
        // with showAll.
        if (!GetVolumeInformationW(root, nullptr, 0, nullptr, nullptr, nullptr, fileSystem, 256))
            continue;
        if (!showAll && !IsSanFileSystem(fileSystem))
            continue;
        // With C: and D: on NTFS and E: on SNFS, the result is "E", or "CDE" with showAll.
        letters += letter;
    }
    // The error mode belongs to the whole process, so the caller's value is put back.
    SetErrorMode(oldMode);
    return letters;
}

CSanConfDlg::CSanConfDlg(CWnd* parent)
    : CVekGuiDialog(IDD_SAN_CONF, parent, 5)
{
}

void CSanConfDlg::DoDataExchange(CDataExchange* dx)
{
    CVekGuiDialog::DoDataExchange(dx);
    DDX_Control(dx, IDOK, m_btnOK);
    DDX_Control(dx, IDCANCEL, m_btnCancel);
    DDX_Control(dx, IDC_SAN_CONF_SERVER, m_comboServer);
    DDX_Control(dx, IDC_SAN_CONF_DRIVE, m_comboDrive);
}

BOOL CSanConfDlg::OnInitDialog()
{
    CVekGuiDialog::OnInitDialog();
    if (m_pProp == nullptr)
        return FALSE;
    const CAppKey key;
    LoadComboMru(kSanRecentServerValue, key.Get(), &m_comboServer);

    const IServerlinkApp* app = GetServerlinkApp();
    const BOOL showAll = app != nullptr && app->Settings().ShowAllDrives != 0;
    const CString letters = SanDriveLetters(showAll);
    for (int i = 0; i < letters.GetLength(); ++i) {
        const WCHAR text[2] = { letters[i], 0 };
        m_comboDrive.AddString(text);
    }

    m_comboServer.SetWindowText(m_pProp->m_server);
    if (m_comboDrive.GetCount() > 0) {
        const WCHAR drive[2] = { m_pProp->m_drive, 0 };
        // With no stored letter, or one that is no longer offered, the first drive is selected.
        if (drive[0] == 0 || m_comboDrive.SelectString(-1, drive) == CB_ERR)
            m_comboDrive.SetCurSel(0);
    } else {
        // The empty box also tells OnOK to leave the candidate's drive as it was created.
        m_comboDrive.EnableWindow(FALSE);
    }
    return TRUE;
}

void CSanConfDlg::OnOK()
{
    if (m_pProp == nullptr) {
        EndDialog(IDCANCEL);
        return;
    }
    IServerlinkApp* app = GetServerlinkApp();
    // A scratch document for its fresh properties; it never enters the
    // document list.
    boost::shared_ptr<CQ7ConnDoc> scratch;
    if (app != nullptr)
        app->CreateConnDoc(app->Documents(), scratch, kConnDocSan);
    auto* made = dynamic_cast<CSanDoc*>(scratch.get());
    // Reached without an application, or when the created document is missing or of another kind.
    if (made == nullptr) {
        scratch.reset(new CSanDoc());
        made = static_cast<CSanDoc*>(scratch.get());
    }
    CSanProp* candidate = made->GetTypedProp();

    CString server;
    m_comboServer.GetWindowText(server);
    // A text of 300 characters is cut to its first 258; the recent list gets the cut text too.
    if (server.GetLength() > kSanConfServerMaxLength)
        server = server.Left(kSanConfServerMaxLength);
    SetSettingText(candidate->m_server, std::u16string_view(server.GetString(), server.GetLength()));
    if (m_comboDrive.GetCount() > 0) {
        CString drive;
        m_comboDrive.GetWindowText(drive);
        candidate->m_drive = drive.IsEmpty() ? WCHAR { 0 } : drive[0];
    }

    // The name must be in the box before SaveComboMru reads the box, and a new one goes to the
    // front.
    if (m_comboServer.FindStringExact(-1, server) == CB_ERR)
        m_comboServer.InsertString(0, server);
    {
        const CAppKey key;
        if (key.Get() != nullptr) {
            const std::u16string block = SaveComboMru(&m_comboServer);
            // The size is in bytes: a block of 10 UTF-16 units is written as 20.
            RegSetValueExW(key.Get(), kSanRecentServerValue, 0, REG_MULTI_SZ,
                reinterpret_cast<const BYTE*>(block.data()), static_cast<DWORD>(block.size() * 2));
        }
    }

    // Without an application there is no document list to compare with, so the settings count as
    // unique.
    const BOOL unique = app == nullptr || IsConnPropUnique(app->Documents(), candidate, m_pProp);
    if (!unique) {
        CString message;
        message.LoadString(IDS_SAME_CONNECTION);
        VekGuiMessageBox(message, 0, 0, CAppProfile::Current().GetAppName(), nullptr, m_hWnd);
        // Returning without EndDialog keeps the dialog open, and m_pProp has not been touched yet.
        return;
    }
    SetSettingText(m_pProp->m_server, SettingText(candidate->m_server));
    m_pProp->m_drive = candidate->m_drive;
    std::copy(std::begin(candidate->m_unused), std::end(candidate->m_unused), std::begin(m_pProp->m_unused));
    EndDialog(IDOK);
}

void RegisterSanConnection()
{
    RegisterQ7StorageClasses();
    SetConnSettingsDialog(kConnDocSan, [](HWND parent, CQ7ConnProp* prop) -> INT_PTR {
        auto* san = dynamic_cast<CSanProp*>(prop);
        // Properties of another kind are answered like a cancelled dialog, so the caller sees no
        // change.
        if (san == nullptr)
            return IDCANCEL;
        CWnd* owner = parent != nullptr ? CWnd::FromHandle(parent) : nullptr;
        CSanConfDlg dialog(owner);
        dialog.m_pProp = san;
        return dialog.DoModal();
    });
}
