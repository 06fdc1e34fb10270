#pragma once
// Serverlink's about box: dialog 100 on the skinned dialog (style word 5),
// with no handler of its own: OK and Esc close it.

#include "makerlibs/vekgui/VekGuiDialog.h"

constexpr UINT IDD_ABOUTBOX = 100;

class CAboutDlg : public CVekGuiDialog {
public:
    explicit CAboutDlg(CWnd* parent = nullptr);
};
