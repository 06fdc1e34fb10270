/*
 * Edits the destination part of the shared settings record. Opening the dialog copies the record
 * once and fills the controls from that copy; the button handlers then touch only the controls,
 * and OnOK alone writes back, in a single Change call. UpdateControls derives the enabled states
 * from the queue and the same-folder radio button, so it runs after the controls are filled and
 * after a click on either radio button. ApplyEditionBrand stands outside the class and works on a
 * plain window handle.
 */
#include "serverlink/app/ConfDlg.h"

#include "serverlink/engine/TaskMan.h"

#include "makerlibs/vekgui/VekGuiFolderDialog.h"
#include "platform/shell/ShellExecute.h"
#include "platform/ui/Windows.h"
#include "skinlib/CVekGuiSkinSelector.h"
#include "skinlib/KavelEdition.h"

BEGIN_MESSAGE_MAP(CConfDlg, CVekGuiDialog)
    ON_BN_CLICKED(IDC_CONF_SAME_DIR, &CConfDlg::OnSameDir)
    ON_BN_CLICKED(IDC_CONF_CHOOSE_DIR, &CConfDlg::OnChooseDir)
    ON_BN_CLICKED(IDC_CONF_DL_LOCATION, &CConfDlg::OnDownloadLocation)
    ON_BN_CLICKED(IDC_CONF_TC_LOCATION, &CConfDlg::OnTranscodeLocation)
    ON_BN_CLICKED(IDC_CONF_DL_OPEN, &CConfDlg::OnDownloadOpen)
    ON_BN_CLICKED(IDC_CONF_TC_OPEN, &CConfDlg::OnTranscodeOpen)
    ON_WM_SYSCOLORCHANGE()
END_MESSAGE_MAP()

CConfDlg::CConfDlg(CWnd* parent, CSharedSettings& settings, CVekGuiSkinSelector* skinSelector)
    : CVekGuiDialog(IDD_CONF, parent, 5)
    , m_settings(settings)
    , m_pSkinSelector(skinSelector)
{
}

void CConfDlg::DoDataExchange(CDataExchange* dx)
{
    // The other methods reach the controls through these members, so a control they use must be
    // bound here.
    DDX_Control(dx, IDC_CONF_GROUP, m_groupDestination);
    DDX_Control(dx, IDC_CONF_DL_FOLDER, m_editDownload);
    DDX_Control(dx, IDC_CONF_DL_LOCATION, m_btnDownloadLocation);
    DDX_Control(dx, IDC_CONF_DL_OPEN, m_btnDownloadOpen);
    DDX_Control(dx, IDC_CONF_SAME_DIR, m_radioSameDir);
    DDX_Control(dx, IDC_CONF_CHOOSE_DIR, m_radioChooseDir);
    DDX_Control(dx, IDC_CONF_TC_FOLDER, m_editTranscode);
    DDX_Control(dx, IDC_CONF_TC_LOCATION, m_btnTranscodeLocation);
    DDX_Control(dx, IDC_CONF_TC_OPEN, m_btnTranscodeOpen);
    DDX_Control(dx, IDC_CONF_USE_PRJ_DIR, m_checkUsePrjDir);
    DDX_Control(dx, IDOK, m_btnOK);
    DDX_Control(dx, IDCANCEL, m_btnCancel);
}

BOOL CConfDlg::OnInitDialog()
{
    // 1.
    CVekGuiDialog::OnInitDialog();

    // 2, 3.
    const AppSettings settings = m_settings.Copy();
    // Any nonzero SameDir counts as set, so exactly one of the two radio buttons starts checked.
    m_radioSameDir.SetCheck(settings.SameDir != 0 ? BST_CHECKED : BST_UNCHECKED);
    m_radioChooseDir.SetCheck(settings.SameDir == 0 ? BST_CHECKED : BST_UNCHECKED);
    m_checkUsePrjDir.SetCheck(settings.UsePrjDir != 0 ? BST_CHECKED : BST_UNCHECKED);
    // The limit applies to what the user types, not to text set by the program: a stored folder of
    // 259 characters is still shown whole, which is why OnOK checks the length again.
    m_editDownload.SetLimitText(kConfFolderMaxLength);
    m_editTranscode.SetLimitText(kConfFolderMaxLength);
    m_editDownload.SetWindowText(CString(SettingText(settings.DestDirForDL)));
    m_editTranscode.SetWindowText(CString(SettingText(settings.DestDirForTC)));

    // 4.
    UpdateControls();

    // 5. The brand rule.
    ApplyEditionBrand(m_checkUsePrjDir.GetSafeHwnd());
    return TRUE;
}

void ApplyEditionBrand(HWND control)
{
    BYTE edition = 0;
    // Only the low four bits choose the brand; when the query fails the text stays as it is.
    if (SUCCEEDED(GetKavelEdition(&edition)) && (edition & 0x0F) == KAVEL_EDITION_BRELLIN) {
        const int length = GetWindowTextLengthW(control);
        // One unit more than the text, for the terminator: a length of 12 gives 13 units, an empty
        // text gives 1.
        std::u16string buffer(static_cast<size_t>(length > 0 ? length : 0) + 1, u'\0');
        GetWindowTextW(control, buffer.data(), length + 1);
        CString text(buffer.c_str());
        text.Replace(u"Kavel", HostProductName(KAVEL_EDITION_BRELLIN));
        SetWindowTextW(control, text);
    }
}

void CConfDlg::UpdateControls()
{
    const BOOL idle = IsQueueRunning() ? FALSE : TRUE;
    const BOOL choose = m_radioSameDir.GetCheck() != BST_CHECKED ? TRUE : FALSE;
    // Follows the radio choice alone, so the folder can still be opened while the queue runs; the
    // two transcode controls at the end need an idle queue as well.
    m_btnTranscodeOpen.EnableWindow(choose);
    m_btnDownloadLocation.EnableWindow(idle);
    m_editDownload.EnableWindow(idle);
    m_radioSameDir.EnableWindow(idle);
    m_radioChooseDir.EnableWindow(idle);
    m_checkUsePrjDir.EnableWindow(idle);
    m_btnTranscodeLocation.EnableWindow(idle && choose);
    m_editTranscode.EnableWindow(idle && choose);
}

void CConfDlg::OnSameDir()
{
    m_radioChooseDir.SetCheck(BST_UNCHECKED);
    UpdateControls();
}

void CConfDlg::OnChooseDir()
{
    // Must come before UpdateControls, which looks only at this button: left checked, it would
    // keep the transcode controls disabled.
    m_radioSameDir.SetCheck(BST_UNCHECKED);
    UpdateControls();
}

void CConfDlg::ChooseFolder(CVekGuiEdit& edit)
{
    CString start;
    edit.GetWindowText(start);
    CString title;
    title.LoadString(IDS_CONF_CHOOSE_FOLDER);
    CVekGuiFolderDialog dialog(title, start, this, kConfFolderDialogFlags, kConfFolderDialogId);
    if (dialog.DoModal() != IDOK)
        return;
    // A folder too long for the record would be stored cut, naming another.
    const CString chosen = dialog.GetFolderPath();
    // 258 characters are taken; at 259 the edit silently keeps its earlier text.
    if (chosen.GetLength() <= kConfFolderMaxLength)
        edit.SetWindowText(chosen);
}

void CConfDlg::OpenFolder(CVekGuiEdit& edit)
{
    CString folder;
    // Takes the text now in the edit, even if OK has not stored it yet.
    edit.GetWindowText(folder);
    ShellExecuteW(GetSafeHwnd(), u"open", folder, nullptr, nullptr, SW_SHOW);
}

void CConfDlg::OnOK()
{
    CString download;
    CString transcode;
    // The controls are read before Change, so the callback works on the record alone while its
    // lock is held.
    m_editDownload.GetWindowText(download);
    m_editTranscode.GetWindowText(transcode);
    const bool sameDir = m_radioSameDir.GetCheck() == BST_CHECKED;
    const bool usePrjDir = m_checkUsePrjDir.GetCheck() == BST_CHECKED;
    m_settings.Change([&](AppSettings& settings) {
        settings.SameDir = sameDir ? 1 : 0;
        settings.UsePrjDir = usePrjDir ? 1 : 0;
        // Only a text the record holds whole is stored; a longer one can
        // only be the stored value shown again, which stays as it was.
        if (download.GetLength() <= kConfFolderMaxLength)
            SetSettingText(settings.DestDirForDL, download.View());
        // Checked apart from the download folder: one overlong text is skipped while the other and
        // both flags are still stored.
        if (transcode.GetLength() <= kConfFolderMaxLength)
            SetSettingText(settings.DestDirForTC, transcode.View());
    });
    EndDialog(IDOK);
}

void CConfDlg::OnSysColorChange()
{
    CVekGuiDialog::OnSysColorChange();
    if (m_pSkinSelector != nullptr)
        m_pSkinSelector->RefreshSkinColor();
}
