#pragma once
// The application profile of MFC: the program's name and its settings in
// the registry under HKEY_CURRENT_USER\Software\<company>\<program>, one
// subkey a section. The application object forwards to the program's one
// profile.

#include "platform/base/CString.h"
#include "platform/base/WinTypes.h"

#include <memory>

// The framework's id of the application's title string.
constexpr UINT AFX_IDS_APP_TITLE = 57344;

class CAppProfile {
public:
    static CAppProfile& Current();

    // The program's name; an empty name means the title string 57344 of the
    // program's resources, read when first asked for.
    void SetAppName(const CString& name);
    CString GetAppName() const;

    // From now on settings live under Software\<company>\<name>.
    void SetRegistryKey(LPCWSTR company);
    void SetRegistryKey(UINT companyStringId);
    const CString& GetRegistryKey() const { return m_strRegistryKey; }
    // The key of the settings, relative to HKEY_CURRENT_USER.
    CString GetAppKeyPath() const;

    // A missing entry, or one of another type, gives the default.
    UINT GetProfileInt(LPCWSTR section, LPCWSTR entry, int defaultValue) const;
    CString GetProfileString(LPCWSTR section, LPCWSTR entry, LPCWSTR defaultValue = nullptr) const;
    // A new[] array the caller deletes[]; FALSE (and null) when missing.
    BOOL GetProfileBinary(LPCWSTR section, LPCWSTR entry, BYTE** data, UINT* bytes) const;

    BOOL WriteProfileInt(LPCWSTR section, LPCWSTR entry, int value) const;
    BOOL WriteProfileString(LPCWSTR section, LPCWSTR entry, LPCWSTR value) const;
    BOOL WriteProfileBinary(LPCWSTR section, LPCWSTR entry, const BYTE* data, UINT bytes) const;

private:
    CString m_strAppName;
    CString m_strRegistryKey;
    CString m_strProfileName;
};

CString AfxGetAppName();
