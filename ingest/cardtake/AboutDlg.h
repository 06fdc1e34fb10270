#pragma once
// Cardtake's about box: dialog 100 on the skinned dialog, its version line
// (string 172 filled with the program's FileVersion) and legal notice read
// from the program's own version resource, in the first language and code
// page that the resource lists. OK and Esc close it.

#include "makerlibs/vekgui/VekGuiDialog.h"

constexpr UINT IDD_ABOUTBOX = 100;
constexpr UINT IDS_CARDTAKE_VERSION = 172;
constexpr int IDC_ABOUT_VERSION = 1070;
constexpr int IDC_ABOUT_LEGAL = 1069;

class CAboutDlg : public CVekGuiDialog {
public:
    explicit CAboutDlg(CWnd* parent = nullptr);

    BOOL OnInitDialog() override;
};

// The entry `name` of the program's version resource
// (\StringFileInfo\<language and code page>\<name>, the first pair under
// \VarFileInfo\Translation); empty when there is none.
CString ProgramVersionText(LPCWSTR name);
