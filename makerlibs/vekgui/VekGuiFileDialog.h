#pragma once
// The dialog library's file dialog: the framework's file dialog (Open or
// Save) with the call site's identifier, which each caller picks so that
// the dialog is told apart per call site (kept; read back with
// GetCallSiteId). The documents folder's shell name as the start folder
// (m_ofn.lpstrInitialDir) starts in the user's documents folder. With a
// skin applied the dialog window (its frame, background, list, edit, combo
// box and buttons) and a child template's background are drawn in the look.

#include "platform/base/Guid.h"
#include "platform/ui/CFileDialog.h"

class CVekGuiFileDialog : public CFileDialog {
    DECLARE_DYNAMIC(CVekGuiFileDialog)
public:
    CVekGuiFileDialog(BOOL openFileDialog, LPCWSTR defaultExtension, LPCWSTR fileName, DWORD flags, LPCWSTR filter,
        CWnd* parent, const GUID& callSite);

    INT_PTR DoModal() override;
    BOOL OnInitDialog() override;
    const GUID& GetCallSiteId() const { return m_callSite; }

    HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);
    BOOL OnEraseBkgnd(CDC* dc);
    DECLARE_MESSAGE_MAP()

private:
    GUID m_callSite {};
    std::u16string m_startFolder; // a shell name resolved for the run
};
