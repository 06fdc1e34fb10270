/*
 * Makes the wait window in two steps, so that it is already in place when first seen: creation and
 * centring while hidden, then a separate call to show it. MakeWaitDlg hands out only dialogs whose
 * window exists.
 */
#include "serverlink/app/WaitDlg.h"

#include "platform/ui/SystemParameters.h"
#include "platform/ui/Windows.h"

CWaitDlg::CWaitDlg()
    : CVekGuiDialog(IDD_SERVERLINK_WAIT, nullptr, 0x45)
{
}

CWaitDlg::~CWaitDlg()
{
    // Done here, while m_staticText and the rest of the object still exist.
    if (GetSafeHwnd() != nullptr)
        DestroyWindow();
}

BOOL CWaitDlg::CreateHidden(HWND centreOn)
{
    if (!Create(IDD_SERVERLINK_WAIT, nullptr))
        return FALSE;
    const HWND self = GetSafeHwnd();
    RECT own {};
    ::GetWindowRect(self, &own);
    RECT over {};
    // A handle whose window is already gone also falls back to the work area.
    if (centreOn == nullptr || !::GetWindowRect(centreOn, &over))
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &over, 0);
    const int width = own.right - own.left;
    const int height = own.bottom - own.top;
    // A 300 wide dialog over 100 to 900 lands at 100 + (800 - 300) / 2 = 350; one wider than its
    // target overhangs both sides equally.
    const int left = over.left + (over.right - over.left - width) / 2;
    const int top = over.top + (over.bottom - over.top - height) / 2;
    ::SetWindowPos(self, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return TRUE;
}

void CWaitDlg::Show() { ::ShowWindow(GetSafeHwnd(), SW_SHOW); }

BOOL CWaitDlg::IsVisible() const { return ::IsWindowVisible(GetSafeHwnd()); }

void CWaitDlg::DoDataExchange(CDataExchange* dx) { DDX_Control(dx, IDC_SERVERLINK_WAIT_TEXT, m_staticText); }

std::unique_ptr<IWaitDlg> MakeWaitDlg(HWND centreOn)
{
    auto dialog = std::make_unique<CWaitDlg>();
    if (!dialog->CreateHidden(centreOn))
        return nullptr;
    return dialog;
}
