#pragma once
// The dialog library's folder picker over the shell's folder browser:
// a title, a start folder, the owner, the browse flags and the call site's
// identifier. The picker opens on the start folder; a derived class hears
// when its window exists and when the selection moves, and may enable or
// disable OK meanwhile. Headless, the skin draws nothing.

#include "platform/base/CString.h"
#include "platform/base/Guid.h"
#include "platform/base/WinTypes.h"

class CWnd;

class CVekGuiFolderDialog {
public:
    CVekGuiFolderDialog(LPCWSTR title, LPCWSTR startFolder, CWnd* parent, UINT flags, const GUID& identifier);
    virtual ~CVekGuiFolderDialog() = default;
    CVekGuiFolderDialog(const CVekGuiFolderDialog&) = delete;
    CVekGuiFolderDialog& operator=(const CVekGuiFolderDialog&) = delete;

    // IDOK with the chosen folder, else IDCANCEL.
    virtual INT_PTR DoModal();
    // The folder chosen (after IDOK), or the selection while the picker is open.
    CString GetFolderPath() const { return m_strFolder; }
    // OK of the open picker.
    void SetEnableOK(BOOL enable);
    // The picker's window while it is open.
    HWND GetSafeHwnd() const { return m_hWnd; }
    const GUID& GetIdentifier() const { return m_identifier; }
    // The picker whose window this is, while it is open (a caller's test
    // reads back what its picker was given); null for any other window.
    static CVekGuiFolderDialog* FromHandle(HWND window);
    UINT GetFlags() const { return m_nFlags; }

    // The picker's window exists (and shows the start folder).
    virtual void OnInitialized() { }
    // The selection moved to `path`.
    virtual void OnSelChanged(const CString& path) { (void)path; }

private:
    static int BrowseCallback(HWND window, UINT message, LPARAM lParam, LPARAM data);

    CString m_strTitle;
    CString m_strStartFolder;
    CWnd* m_pParent { nullptr };
    UINT m_nFlags { 0 };
    GUID m_identifier {};
    CString m_strFolder;
    HWND m_hWnd { nullptr };
};
