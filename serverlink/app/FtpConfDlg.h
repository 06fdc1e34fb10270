#pragma once
// The FTP connection settings dialog: server and bin with their recent
// entries, the login and whether it is saved, and the connection test. It
// edits a document's properties in place only at OK, and only when no other
// document has the same settings.

#include "serverlink/app/FtpDoc.h"

#include "makerlibs/vekgui/VekGuiControls.h"
#include "makerlibs/vekgui/VekGuiDialog.h"

constexpr UINT IDD_FTPCONF = 153;
constexpr UINT IDS_FTPCONF_NOT_UNIQUE = 154;
constexpr int IDC_FTPCONF_SERVER = 1005;
constexpr int IDC_FTPCONF_BIN = 1009;
constexpr int IDC_FTPCONF_USER = 1015;
constexpr int IDC_FTPCONF_PASSWORD = 1016;
constexpr int IDC_FTPCONF_SAVE_LOGIN = 1017;
constexpr int IDC_FTPCONF_TEST = 424;

class CFtpConfDlg : public CVekGuiDialog {
public:
    explicit CFtpConfDlg(CWnd* parent);

    void DoDataExchange(CDataExchange* dx) override;
    // The properties and both recent lists; FALSE without properties.
    BOOL OnInitDialog() override;
    // Writes the recent lists, then takes the settings when no other
    // document has the same; else message 154 and the dialog stays.
    void OnOK() override;
    // The connection test dialog over the typed values.
    void OnConnectionTest();
    void OnSysColorChange();

    // The properties being edited; set before DoModal, not owned.
    CFtpProp* m_pProp { nullptr };

    CVekGuiCombo m_comboServer;
    CVekGuiCombo m_comboBin;
    CVekGuiEdit m_editUser;
    CVekGuiEdit m_editPassword;
    CVekGuiButton m_checkSaveLogin;
    CVekGuiButton m_btnTest;
    CVekGuiButton m_btnOK;
    CVekGuiButton m_btnCancel;

    DECLARE_MESSAGE_MAP()

private:
    // The controls' texts into `param`, each cut to its buffer.
    void ReadControls(tagFTPPARAM& param);
};

// Runs the dialog modally over an FTP document's properties; IDCANCEL for
// properties of another kind.
INT_PTR RunFtpConfDlg(HWND parent, CQ7ConnProp* prop);
// Puts RunFtpConfDlg into the table of settings dialogs for the FTP kind.
void RegisterFtpConfDlg();
