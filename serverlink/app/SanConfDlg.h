#pragma once
// The SAN connection's settings: the storage server's name, with the names
// typed before, and the letter of the drive the shared storage volume is
// mounted on, from the fixed drives whose file system is the SAN's ("SNFS"
// or "cvfs", exactly) unless "ShowAllDrives" asks for every fixed drive.

#include "serverlink/app/SanDoc.h"

#include "makerlibs/vekgui/VekGuiControls.h"
#include "makerlibs/vekgui/VekGuiDialog.h"

constexpr UINT IDD_SAN_CONF = 134;
constexpr int IDC_SAN_CONF_SERVER = 1005;
constexpr int IDC_SAN_CONF_DRIVE = 1032;
constexpr UINT IDS_SAME_CONNECTION = 154;

// The longest server text read from the dialog.
constexpr int kSanConfServerMaxLength = 258;

class CSanConfDlg : public CVekGuiDialog {
public:
    explicit CSanConfDlg(CWnd* parent);

    void DoDataExchange(CDataExchange* dx) override;
    // FALSE, with the controls left empty, when no properties were given.
    BOOL OnInitDialog() override;
    // Stores the values into the properties and closes with IDOK, unless
    // another SAN document has the same settings (string 154, the dialog
    // stays). The server joins the recent list either way.
    void OnOK() override;

    CVekGuiCombo m_comboServer;
    CVekGuiCombo m_comboDrive;
    CVekGuiButton m_btnOK;
    CVekGuiButton m_btnCancel;
    // The properties being edited; the caller sets them before DoModal.
    CSanProp* m_pProp { nullptr };
};

// The fixed drives the dialog offers, in letter order: those whose file
// system is "SNFS" or "cvfs" (case matters), or every one with `showAll`.
CString SanDriveLetters(BOOL showAll);

// CSanConfDlg as the SAN kind's settings dialog of the connection table,
// and the storage object's class, which the SAN manager creates.
void RegisterSanConnection();
