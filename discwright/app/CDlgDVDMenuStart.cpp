/*
 * Runs a modeless child page of the main dialog that binds one picture control and destroys any
 * window it still has when the object goes.
 */
#include "discwright/app/CDlgDVDMenuStart.h"

#include "discwright/app/CDlgDVDMenu.h"

CDlgDVDMenuStart::CDlgDVDMenuStart(CDlgDVDMenu* mainDialog)
    : CVekGuiDialog(IDD_DVD_MENU_START, mainDialog)
    , m_pMainDialog(mainDialog)
{
}

CDlgDVDMenuStart::~CDlgDVDMenuStart()
{
    if (m_hWnd != nullptr)
        DestroyWindow();
}

BOOL CDlgDVDMenuStart::Create() { return CDialog::Create(IDD_DVD_MENU_START, m_pMainDialog); }

void CDlgDVDMenuStart::DoDataExchange(CDataExchange* dx) { DDX_Control(dx, IDC_MENUSTART_PICTURE, m_picture); }
