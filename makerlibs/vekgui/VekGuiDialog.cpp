/*
 * Gives dialogs the skin and a data exchange that binds control objects to their windows.
 * OnInitDialog marks the frame and then runs UpdateData, which calls the derived DoDataExchange
 * and so DDX_Control, so bound controls are usable only after the base OnInitDialog has returned.
 */
#include "makerlibs/vekgui/VekGuiDialog.h"

#include "makerlibs/vekgui/VekGuiLook.h"
#include "platform/ui/CException.h"
#include "platform/ui/Windows.h"

void DDX_Control(CDataExchange* dx, int id, CWnd& control)
{
    // UpdateData may run many times, and a window must not be subclassed twice.
    if (control.GetSafeHwnd() != nullptr)
        return;
    if (dx == nullptr || dx->m_pDlgWnd == nullptr || !control.SubclassDlgItem(static_cast<UINT>(id), dx->m_pDlgWnd))
        AfxThrowInvalidArgException();
}

BEGIN_MESSAGE_MAP(CVekGuiDialog, CDialog)
    ON_WM_CTLCOLOR()
    ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CVekGuiDialog::CVekGuiDialog(UINT templateId, CWnd* parent)
    : CDialog(templateId, parent)
{
    VekGuiInstallLook();
}

CVekGuiDialog::CVekGuiDialog(UINT templateId, CWnd* parent, DWORD style)
    : CDialog(templateId, parent)
    , m_dialogStyle(style)
{
    VekGuiInstallLook();
}

void CVekGuiDialog::SetDialogStyle(DWORD style, DWORD flag)
{
    m_dialogStyle = style;
    m_dialogStyleFlag = flag;
}

BOOL CVekGuiDialog::OnInitDialog()
{
    // Pages (child dialogs) have no frame of their own to skin.
    if ((GetStyle() & WS_CHILD) == 0)
        VekGuiMarkSkinnedFrame(m_hWnd);
    CDialog::OnInitDialog();
    // The result is dropped: if a binding throws, the dialog still opens, with the later controls
    // unbound.
    UpdateData(FALSE);
    return TRUE;
}

INT_PTR CVekGuiDialog::DoModal()
{
    // Every run starts with Close enabled, so EnableSystemClose takes effect only when called
    // during the run.
    m_bSystemCloseEnabled = TRUE;
    return CDialog::DoModal();
}

BOOL CVekGuiDialog::UpdateData(BOOL saveAndValidate)
{
    CDataExchange dx(this, saveAndValidate);
    try {
        DoDataExchange(&dx);
    } catch (CException* e) {
        e->Delete();
        return FALSE;
    }
    return TRUE;
}

HBRUSH CVekGuiDialog::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) { return VekGuiSkinnedCtlColor(*this, dc, wnd, ctlColor); }

BOOL CVekGuiDialog::OnEraseBkgnd(CDC* dc) { return VekGuiSkinnedEraseBkgnd(*this, dc); }
