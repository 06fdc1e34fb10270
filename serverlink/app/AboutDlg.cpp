/*
 * Forwards the parent window to the base dialog, adding no state.
 */
#include "serverlink/app/AboutDlg.h"

CAboutDlg::CAboutDlg(CWnd* parent)
    : CVekGuiDialog(IDD_ABOUTBOX, parent, 5)
{
}
