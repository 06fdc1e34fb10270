/*
 * Runs the framework's file dialog in the applied skin, with a shell name as start folder turned
 * into a real path for the run. DoModal swaps the path in before the base call and restores the
 * caller's pointer after it, so the same object can run again.
 */
#include "makerlibs/vekgui/VekGuiFileDialog.h"

#include "makerlibs/vekgui/VekGuiLook.h"
#include "platform/shell/ShellFolders.h"
#include "platform/ui/Windows.h"

IMPLEMENT_DYNAMIC(CVekGuiFileDialog, CFileDialog)

BEGIN_MESSAGE_MAP(CVekGuiFileDialog, CFileDialog)
    ON_WM_CTLCOLOR()
    ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CVekGuiFileDialog::CVekGuiFileDialog(BOOL openFileDialog, LPCWSTR defaultExtension, LPCWSTR fileName, DWORD flags,
    LPCWSTR filter, CWnd* parent, const GUID& callSite)
    : CFileDialog(openFileDialog, defaultExtension, fileName, flags, filter, parent)
    , m_callSite(callSite)
{
}

INT_PTR CVekGuiFileDialog::DoModal()
{
    const LPCWSTR given = m_ofn.lpstrInitialDir;
    char16_t folder[MAX_PATH] {};
    if (SHGetFolderFromShellName(given, folder)) {
        // m_ofn holds only a pointer, so the text is kept in a member. When nothing was resolved,
        // the caller's folder is used as given.
        m_startFolder = folder;
        m_ofn.lpstrInitialDir = m_startFolder.c_str();
    }
    const INT_PTR result = CFileDialog::DoModal();
    m_ofn.lpstrInitialDir = given; // the caller's text, as it gave it
    return result;
}

BOOL CVekGuiFileDialog::OnInitDialog()
{
    CFileDialog::OnInitDialog();
    // The dialog window is this object's, or a template child's parent.
    const bool child = (GetStyle() & WS_CHILD) != 0;
    // With a template, skinning m_hWnd would reach only the child and leave the frame and list
    // classic.
    VekGuiSkinWindow(child ? ::GetParent(m_hWnd) : m_hWnd);
    return TRUE;
}

HBRUSH CVekGuiFileDialog::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor)
{
    return VekGuiSkinnedCtlColor(*this, dc, wnd, ctlColor);
}

BOOL CVekGuiFileDialog::OnEraseBkgnd(CDC* dc) { return VekGuiSkinnedEraseBkgnd(*this, dc); }
