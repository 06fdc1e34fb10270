#pragma once
// MFC's application object: the program's one, reached by AfxGetApp. Its
// profile calls go to the application profile; every framework message box
// goes through DoMessageBox.

#include "platform/kernel/Registry.h"
#include "platform/ui/AppProfile.h"
#include "platform/ui/CWnd.h"

class CWinApp : public CObject {
public:
    // A null name means the title string of the resources.
    explicit CWinApp(LPCWSTR appName = nullptr);
    ~CWinApp() override;
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    virtual BOOL InitInstance() { return TRUE; }
    // The WM_QUIT code that ended Run.
    virtual int ExitInstance() { return m_nExitCode; }
    // The message loop until WM_QUIT, then ExitInstance.
    virtual int Run();
    virtual int DoMessageBox(LPCWSTR prompt, UINT type, UINT helpId);

    void SetRegistryKey(LPCWSTR company) { CAppProfile::Current().SetRegistryKey(company); }
    void SetRegistryKey(UINT companyId) { CAppProfile::Current().SetRegistryKey(companyId); }
    // The application key HKEY_CURRENT_USER\Software\<company>\<name>,
    // opened for reading and writing and made when missing; the caller
    // closes it. Null without SetRegistryKey or when it cannot be had.
    HKEY GetAppRegistryKey() const;
    UINT GetProfileInt(LPCWSTR section, LPCWSTR entry, int defaultValue) const
    {
        return CAppProfile::Current().GetProfileInt(section, entry, defaultValue);
    }
    CString GetProfileString(LPCWSTR section, LPCWSTR entry, LPCWSTR defaultValue = nullptr) const
    {
        return CAppProfile::Current().GetProfileString(section, entry, defaultValue);
    }
    BOOL GetProfileBinary(LPCWSTR section, LPCWSTR entry, BYTE** data, UINT* bytes) const
    {
        return CAppProfile::Current().GetProfileBinary(section, entry, data, bytes);
    }
    BOOL WriteProfileInt(LPCWSTR section, LPCWSTR entry, int value) const
    {
        return CAppProfile::Current().WriteProfileInt(section, entry, value);
    }
    BOOL WriteProfileString(LPCWSTR section, LPCWSTR entry, LPCWSTR value) const
    {
        return CAppProfile::Current().WriteProfileString(section, entry, value);
    }
    BOOL WriteProfileBinary(LPCWSTR section, LPCWSTR entry, const BYTE* data, UINT bytes) const
    {
        return CAppProfile::Current().WriteProfileBinary(section, entry, data, bytes);
    }

    CWnd* m_pMainWnd { nullptr };

private:
    int m_nExitCode { 0 };
};

// Controls here are all of the layer's own; there is no container of
// foreign controls to enable.
inline void AfxEnableControlContainer() { }

CWinApp* AfxGetApp();
// InitInstance, then Run (or, when it fails, ExitInstance): the program's exit code.
int AfxWinMain();
