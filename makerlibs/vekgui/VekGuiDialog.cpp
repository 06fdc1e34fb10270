#include "makerlibs/vekgui/VekGuiDialog.h"

#include "platform/ui/CException.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Focus.h"
#include "platform/ui/Windows.h"

void DDX_Control(CDataExchange* dx, int id, CWnd& control)
{
    if (control.GetSafeHwnd() != nullptr)
        return;
    if (dx == nullptr || dx->m_pDlgWnd == nullptr || !control.SubclassDlgItem(static_cast<UINT>(id), dx->m_pDlgWnd))
        AfxThrowInvalidArgException();
}

CVekGuiDialog::CVekGuiDialog(UINT templateId, CWnd* parent)
    : CDialog(templateId, parent)
{
}

BOOL CVekGuiDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    UpdateData(FALSE);
    return TRUE;
}

INT_PTR CVekGuiDialog::DoModal()
{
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

BOOL CVekGuiButton::IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }

int CVekGuiCombo::AddString(LPCWSTR text)
{
    return static_cast<int>(SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text)));
}
int CVekGuiCombo::GetCount() const { return static_cast<int>(SendMessage(CB_GETCOUNT)); }
int CVekGuiCombo::GetCurSel() const { return static_cast<int>(SendMessage(CB_GETCURSEL)); }
int CVekGuiCombo::SetCurSel(int index) { return static_cast<int>(SendMessage(CB_SETCURSEL, static_cast<WPARAM>(index))); }
DWORD_PTR CVekGuiCombo::GetItemData(int index) const
{
    return static_cast<DWORD_PTR>(SendMessage(CB_GETITEMDATA, static_cast<WPARAM>(index)));
}
int CVekGuiCombo::SetItemData(int index, DWORD_PTR data)
{
    return static_cast<int>(SendMessage(CB_SETITEMDATA, static_cast<WPARAM>(index), static_cast<LPARAM>(data)));
}
void CVekGuiCombo::ResetContent() { SendMessage(CB_RESETCONTENT); }

void CVekGuiProgressCtrl::SetRange32(int lower, int upper)
{
    SendMessage(PBM_SETRANGE32, static_cast<WPARAM>(lower), static_cast<LPARAM>(upper));
}
void CVekGuiProgressCtrl::GetRange(int& lower, int& upper) const
{
    PBRANGE range;
    SendMessage(PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
    lower = range.iLow;
    upper = range.iHigh;
}
int CVekGuiProgressCtrl::SetPos(int position) { return static_cast<int>(SendMessage(PBM_SETPOS, static_cast<WPARAM>(position))); }
int CVekGuiProgressCtrl::GetPos() const { return static_cast<int>(SendMessage(PBM_GETPOS)); }
