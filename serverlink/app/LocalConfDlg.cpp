/*
 * Lets the user edit the folder of a local document. RunLocalConfDlg sets the properties before
 * the dialog runs, OnInitDialog copies their path into the edit, and OnLocation may replace that
 * text. OnOK writes back after its checks pass; a failed check leaves the dialog open and the
 * properties as they were.
 */
#include "serverlink/app/LocalConfDlg.h"

#include "serverlink/app/ConnDocList.h"
#include "serverlink/app/LocalDoc.h"
#include "serverlink/engine/PathUtils.h"

#include "makerlibs/vekgui/VekGuiFolderDialog.h"
#include "makerlibs/vekgui/VekGuiMessageBox.h"
#include "platform/ui/AppProfile.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Windows.h"

#include <boost/make_shared.hpp>

BEGIN_MESSAGE_MAP(CLocalConfDlg, CVekGuiDialog)
    ON_BN_CLICKED(IDC_LOCAL_CONF_LOCATION, &CLocalConfDlg::OnLocation)
END_MESSAGE_MAP()

CLocalConfDlg::CLocalConfDlg(CWnd* parent)
    : CVekGuiDialog(IDD_LOCAL_CONF, parent)
{
}

void CLocalConfDlg::DoDataExchange(CDataExchange* dx)
{
    DDX_Control(dx, IDC_LOCAL_CONF_FOLDER, m_editFolder);
    DDX_Control(dx, IDC_LOCAL_CONF_LOCATION, m_btnLocation);
    DDX_Control(dx, IDOK, m_btnOK);
    DDX_Control(dx, IDCANCEL, m_btnCancel);
}

BOOL CLocalConfDlg::OnInitDialog()
{
    // Has to run first: it leads to DoDataExchange, which attaches m_editFolder to its window.
    CVekGuiDialog::OnInitDialog();
    // The limit holds for typing and pasting but not for SetWindowText, so a picked folder can be
    // longer; OnOK therefore checks the length again.
    m_editFolder.SetLimitText(kLocalConfFolderMaxLength);
    if (m_pProp != nullptr)
        m_editFolder.SetWindowText(CString(m_pProp->m_path));
    return TRUE;
}

void CLocalConfDlg::OnLocation()
{
    CString start;
    m_editFolder.GetWindowText(start);
    CString title;
    title.LoadString(IDS_LOCAL_CONF_CHOOSE);
    CVekGuiFolderDialog dialog(title, start, this, kLocalConfFolderDialogFlags, kLocalConfFolderDialogId);
    if (dialog.DoModal() == IDOK)
        m_editFolder.SetWindowText(dialog.GetFolderPath());
}

void CLocalConfDlg::OnOK()
{
    CString folder;
    m_editFolder.GetWindowText(folder);
    // A longer text would be stored cut, naming another folder.
    if (folder.GetLength() > kLocalConfFolderMaxLength || !FolderExists(folder)) {
        CString text;
        text.LoadString(IDS_LOCAL_CONF_NOT_FOUND);
        VekGuiMessageBox(text, MB_OK | MB_ICONEXCLAMATION, 0, AfxGetAppName(), nullptr, nullptr);
        return;
    }
    // A temporary document carries the new path into the uniqueness test, so the edited properties
    // stay untouched until it passes.
    const auto candidate = boost::make_shared<CLocalDoc>();
    SetSettingText(candidate->GetTypedProp()->m_path, folder.View());
    IServerlinkApp* app = GetServerlinkApp();
    if (app != nullptr && !IsConnPropUnique(app->Documents(), candidate->GetProp().get(), m_pProp)) {
        CString text;
        text.LoadString(IDS_LOCAL_CONF_SAME);
        VekGuiMessageBox(text, MB_OK | MB_ICONEXCLAMATION, 0, AfxGetAppName(), nullptr, GetSafeHwnd());
        return;
    }
    if (m_pProp != nullptr)
        SetSettingText(m_pProp->m_path, folder.View());
    EndDialog(IDOK);
}

INT_PTR RunLocalConfDlg(HWND parent, CQ7ConnProp* prop)
{
    CLocalConfDlg dialog(CWnd::FromHandle(parent));
    // Properties of another kind become null: the edit starts empty and OK stores nothing.
    dialog.m_pProp = dynamic_cast<CLocalProp*>(prop);
    return dialog.DoModal();
}
