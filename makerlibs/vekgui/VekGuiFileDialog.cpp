#include "makerlibs/vekgui/VekGuiFileDialog.h"

#include "platform/shell/ShellFolders.h"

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
        m_startFolder = folder;
        m_ofn.lpstrInitialDir = m_startFolder.c_str();
    }
    const INT_PTR result = CFileDialog::DoModal();
    m_ofn.lpstrInitialDir = given; // the caller's text, as it gave it
    return result;
}
