/*
 * Edits the FTP settings held in one document's properties. The stored values and the recent lists
 * from the application key fill the controls. OK reads them into a separate candidate, saves the
 * recent lists, and copies the candidate over the real properties once the uniqueness check has
 * passed. The connection test works on its own copy of the typed values, so it leaves the
 * properties alone. RunFtpConfDlg is the entry point, reached through the table of settings
 * dialogs after RegisterFtpConfDlg has run.
 */
#include "serverlink/app/FtpConfDlg.h"

#include "serverlink/app/CServerlinkApp.h"
#include "serverlink/app/ComboMru.h"
#include "serverlink/app/ConnDocList.h"
#include "serverlink/app/ConnSettingsDlg.h"
#include "serverlink/app/ConnTestDlg.h"
#include "serverlink/app/RegValues.h"

#include "makerlibs/vekgui/VekGuiMessageBox.h"
#include "platform/ui/AppProfile.h"
#include "platform/ui/MessageBox.h"
#include "skinlib/CVekGuiSkinSelector.h"

BEGIN_MESSAGE_MAP(CFtpConfDlg, CVekGuiDialog)
    ON_BN_CLICKED(IDC_FTPCONF_TEST, &CFtpConfDlg::OnConnectionTest)
    ON_WM_SYSCOLORCHANGE()
END_MESSAGE_MAP()

namespace {

// The longest texts taken from the controls: each buffer less its terminator.
template <size_t N> void ReadText(const CWnd& control, WCHAR (&field)[N])
{
    CString text;
    control.GetWindowText(text);
    SetSettingText(field, text.View());
}

void WriteRecentList(HKEY key, LPCWSTR name, CComboBox* combo)
{
    const std::u16string block = SaveComboMru(combo);
    // The registry wants the size in bytes, so a block of 10 characters is written as 20.
    RegSetValueExW(key, name, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(block.data()),
        static_cast<DWORD>(block.size() * sizeof(char16_t)));
}

// The typed text at the top of the recent list when the list lacks it.
void AddRecentEntry(CComboBox& combo)
{
    CString text;
    combo.GetWindowText(text);
    // Text already in the list keeps its place and is not moved to the top.
    if (combo.FindStringExact(0, text) == CB_ERR)
        combo.InsertString(0, text);
}

} // namespace

CFtpConfDlg::CFtpConfDlg(CWnd* parent)
    : CVekGuiDialog(IDD_FTPCONF, parent, 5)
{
}

void CFtpConfDlg::DoDataExchange(CDataExchange* dx)
{
    DDX_Control(dx, IDC_FTPCONF_SERVER, m_comboServer);
    DDX_Control(dx, IDC_FTPCONF_BIN, m_comboBin);
    DDX_Control(dx, IDC_FTPCONF_USER, m_editUser);
    DDX_Control(dx, IDC_FTPCONF_PASSWORD, m_editPassword);
    DDX_Control(dx, IDC_FTPCONF_SAVE_LOGIN, m_checkSaveLogin);
    DDX_Control(dx, IDC_FTPCONF_TEST, m_btnTest);
    DDX_Control(dx, IDOK, m_btnOK);
    DDX_Control(dx, IDCANCEL, m_btnCancel);
}

BOOL CFtpConfDlg::OnInitDialog()
{
    CVekGuiDialog::OnInitDialog();
    if (m_pProp == nullptr)
        return FALSE;
    const tagFTPPARAM& param = m_pProp->m_param;
    m_comboServer.SetWindowText(CString(SettingText(param.server)));
    m_comboBin.SetWindowText(CString(SettingText(param.folder)));
    m_editUser.SetWindowText(CString(SettingText(param.user)));
    m_editPassword.SetWindowText(CString(SettingText(param.password)));
    // Without the application key the dialog still opens with the stored settings, just without
    // recent entries.
    if (HKEY key = OpenAppKey()) {
        LoadComboMru(kRecentServerValue, key, &m_comboServer);
        LoadComboMru(kRecentQ7BinValue, key, &m_comboBin);
        RegCloseKey(key);
    }
    m_checkSaveLogin.SetCheck(param.flag != 0 ? BST_CHECKED : BST_UNCHECKED);
    return TRUE;
}

void CFtpConfDlg::ReadControls(tagFTPPARAM& param)
{
    ReadText(m_comboServer, param.server);
    ReadText(m_editUser, param.user);
    ReadText(m_editPassword, param.password);
    ReadText(m_comboBin, param.folder);
}

void CFtpConfDlg::OnOK()
{
    // A scratch document of the application's, outside the list: the
    // transfer worker reads the list meanwhile.
    boost::shared_ptr<CQ7ConnDoc> scratch;
    IServerlinkApp* app = GetServerlinkApp();
    ConnDocList* list = app != nullptr ? app->Documents() : nullptr;
    if (list != nullptr)
        CreateConnDoc(list, scratch, kConnDocFtp);
    auto* scratchProp = scratch ? dynamic_cast<CFtpProp*>(scratch->GetProp().get()) : nullptr;
    // Takes the typed values when there is no application, list or scratch document; the
    // uniqueness check is then skipped.
    CFtpProp fallback(nullptr);
    CFtpProp& candidate = scratchProp != nullptr ? *scratchProp : fallback;
    ReadControls(candidate.m_param);

    // The recent lists are kept even when the settings are refused below.
    AddRecentEntry(m_comboServer);
    // Both entries must be added before the lists are written, or the values just typed would be
    // missing from the key.
    AddRecentEntry(m_comboBin);
    if (HKEY key = OpenAppKey()) {
        WriteRecentList(key, kRecentServerValue, &m_comboServer);
        WriteRecentList(key, kRecentQ7BinValue, &m_comboBin);
        RegCloseKey(key);
    }
    candidate.m_param.flag = m_checkSaveLogin.GetCheck() == BST_CHECKED ? 1 : 0;

    // The edited properties are passed as the ones to skip; otherwise pressing OK without a change
    // would find the document's own settings and be refused.
    if (scratchProp != nullptr && !IsConnPropUnique(list, scratchProp, m_pProp)) {
        CString text;
        text.LoadString(IDS_FTPCONF_NOT_UNIQUE);
        VekGuiMessageBox(text, 0, 0, AfxGetAppName(), nullptr, m_hWnd);
        // Returning without EndDialog keeps the dialog open with the typed text, and m_pProp has
        // not been touched yet.
        return;
    }
    if (m_pProp != nullptr)
        m_pProp->m_param = candidate.m_param;
    EndDialog(IDOK);
}

void CFtpConfDlg::OnConnectionTest()
{
    tagFTPPARAM param {};
    SetSettingText(param.folder, kDefaultFtpBin);
    ReadControls(param);
    // The test dialog keeps only a pointer to param. Declared after it, the dialog is destroyed
    // first, and its destructor waits for the worker that reads param.
    CConnTestDlg test(&param, this);
    test.DoModal();
}

void CFtpConfDlg::OnSysColorChange()
{
    CVekGuiDialog::OnSysColorChange();
    // The skin colour is refreshed only when the running application is a CServerlinkApp that has
    // a selector; otherwise the base handling is all that happens.
    if (auto* app = dynamic_cast<CServerlinkApp*>(AfxGetApp()); app != nullptr && app->m_pSkinSelector != nullptr)
        app->m_pSkinSelector->RefreshSkinColor();
}

INT_PTR RunFtpConfDlg(HWND parent, CQ7ConnProp* prop)
{
    auto* ftp = dynamic_cast<CFtpProp*>(prop);
    // The cast also yields null for a null prop, so that case counts as cancelled too.
    if (ftp == nullptr)
        return IDCANCEL;
    CFtpConfDlg dialog(CWnd::FromHandle(parent));
    dialog.m_pProp = ftp;
    return dialog.DoModal();
}

void RegisterFtpConfDlg()
{
    SetConnSettingsDialog(kConnDocFtp, RunFtpConfDlg);
}
