/*
 * Runs dialogs made from templates on the dialog manager of Win32. DoModal and Create pass the
 * object itself as the creation parameter, and AfxDlgProc turns it back into a CDialog at
 * WM_INITDIALOG, subclasses the window and calls OnInitDialog. Commands then arrive at OnCommand,
 * which ends in OnOK, OnCancel or the parent.
 */
#include "platform/ui/CDialog.h"

#include "platform/ui/CException.h"
#include "platform/ui/CWinApp.h"
#include "platform/ui/CommandRouting.h"
#include "platform/ui/ResourceHandle.h"
#include "platform/ui/Windows.h"

IMPLEMENT_DYNAMIC(CDialog, CWnd)

INT_PTR AfxDlgProc(HWND dialog, UINT message, WPARAM, LPARAM lParam)
{
    // The object pointer comes only with WM_INITDIALOG, so messages the window gets earlier in its
    // creation are left to default handling.
    if (message != WM_INITDIALOG)
        return FALSE;
    // From here on the dialog's messages go through the object first.
    auto* object = reinterpret_cast<CDialog*>(lParam);
    if (object == nullptr || !object->SubclassWindow(dialog))
        return TRUE;
    try {
        return object->OnInitDialog();
    } catch (CException* e) {
        // As for any other handler: reported and deleted, the dialog goes on.
        e->ReportError();
        e->Delete();
        return TRUE;
    }
}

HWND AfxGetModalOwner(CWnd* parent, HWND self)
{
    if (parent != nullptr && parent->GetSafeHwnd() != nullptr)
        return parent->GetSafeHwnd();
    const CWinApp* app = AfxGetApp();
    const HWND main = app != nullptr && app->m_pMainWnd != nullptr ? app->m_pMainWnd->GetSafeHwnd() : nullptr;
    // A main window that is this very dialog, or whose handle no longer names a window, cannot own
    // it; the dialog then has no owner.
    return main != nullptr && main != self && IsWindow(main) ? main : nullptr;
}

INT_PTR CDialog::DoModal()
{
    const HWND owner = AfxGetModalOwner(m_pParentWnd, m_hWnd);
    return DialogBoxParamW(AfxFindDialogResourceHandle(m_nIDTemplate), MAKEINTRESOURCEW(static_cast<WORD>(m_nIDTemplate)), owner,
        &AfxDlgProc, reinterpret_cast<LPARAM>(this));
}

BOOL CDialog::Create(UINT templateId, CWnd* parent)
{
    m_nIDTemplate = templateId;
    m_pParentWnd = parent;
    const HWND owner = parent != nullptr ? parent->GetSafeHwnd() : nullptr;
    return CreateDialogParamW(AfxFindDialogResourceHandle(templateId), MAKEINTRESOURCEW(static_cast<WORD>(templateId)), owner,
               &AfxDlgProc, reinterpret_cast<LPARAM>(this))
        != nullptr;
}

void CDialog::EndDialog(int result) { ::EndDialog(m_hWnd, result); }

BOOL CDialog::OnCommand(WPARAM wParam, LPARAM lParam)
{
    if (CWnd::OnCommand(wParam, lParam))
        return TRUE;
    // A nonzero high word is a control's notification such as EN_CHANGE, or an accelerator; menu
    // picks and BN_CLICKED carry 0 and go on to the switch.
    if (HIWORD(wParam) != 0)
        return FALSE;
    switch (LOWORD(wParam)) {
    case IDOK: OnOK(); return TRUE;
    case IDCANCEL: OnCancel(); return TRUE;
    default: return OfferCommandToParent(*this, wParam, lParam);
    }
}
