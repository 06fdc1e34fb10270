/*
 * Reads and writes a program's settings as registry values, one key for each section. The path
 * comes from the company and program name that SetRegistryKey stores; until a company is set,
 * reads give their defaults and writes return FALSE. Every read or write opens the section's key,
 * does its work and lets the holder close it, so no handle or value is kept between calls.
 * SetAppName belongs before SetRegistryKey, which takes a copy of the name.
 */
#include "platform/ui/AppProfile.h"

#include "platform/kernel/Registry.h"

#include <vector>

namespace {

// An open registry key that closes itself.
class CRegKeyHolder {
public:
    ~CRegKeyHolder()
    {
        if (m_key != nullptr)
            RegCloseKey(m_key);
    }
    // Meant for one open per holder: a second would overwrite the first handle without closing it.
    HKEY* Receive() { return &m_key; }
    HKEY Get() const { return m_key; }

private:
    HKEY m_key { nullptr };
};

} // namespace

CAppProfile& CAppProfile::Current()
{
    static CAppProfile profile;
    return profile;
}

void CAppProfile::SetAppName(const CString& name) { m_strAppName = name; }

CString CAppProfile::GetAppName() const
{
    if (!m_strAppName.IsEmpty())
        return m_strAppName;
    // The title is loaded again on each call while no name is set; it is not stored.
    CString title;
    title.LoadString(AFX_IDS_APP_TITLE);
    return title;
}

void CAppProfile::SetRegistryKey(LPCWSTR company)
{
    m_strRegistryKey = company;
    // Fixes the name used in the path. A later SetAppName changes GetAppName but leaves the
    // settings where they are.
    m_strProfileName = GetAppName();
}

void CAppProfile::SetRegistryKey(UINT companyStringId)
{
    CString company;
    company.LoadString(companyStringId);
    SetRegistryKey(company);
}

CString CAppProfile::GetAppKeyPath() const
{
    // With company "Firm" and program "Tool" this gives Software\Firm\Tool.
    return u"Software\\" + m_strRegistryKey + u"\\" + m_strProfileName;
}

namespace {

// The section's key, opened for reading (create FALSE) or created.
bool OpenSection(const CAppProfile& profile, LPCWSTR section, bool create, CRegKeyHolder& key)
{
    if (profile.GetRegistryKey().IsEmpty() || section == nullptr)
        return false;
    const CString path = profile.GetAppKeyPath() + u"\\" + section;
    if (create) {
        DWORD disposition = 0;
        return RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE,
                   nullptr, key.Receive(), &disposition)
            == ERROR_SUCCESS;
    }
    // Reading only opens, so asking for a missing section does not create it.
    return RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, key.Receive()) == ERROR_SUCCESS;
}

} // namespace

UINT CAppProfile::GetProfileInt(LPCWSTR section, LPCWSTR entry, int defaultValue) const
{
    CRegKeyHolder key;
    // A negative default comes back as its unsigned pattern: -1 is returned as 4294967295, and a
    // cast to int restores it.
    if (!OpenSection(*this, section, false, key))
        return static_cast<UINT>(defaultValue);
    DWORD type = 0;
    DWORD value = 0;
    DWORD bytes = sizeof value;
    if (RegQueryValueExW(key.Get(), entry, nullptr, &type, reinterpret_cast<BYTE*>(&value), &bytes) != ERROR_SUCCESS
        || type != REG_DWORD || bytes != sizeof value)
        return static_cast<UINT>(defaultValue);
    return value;
}

CString CAppProfile::GetProfileString(LPCWSTR section, LPCWSTR entry, LPCWSTR defaultValue) const
{
    const CString fallback(defaultValue);
    CRegKeyHolder key;
    if (!OpenSection(*this, section, false, key))
        return fallback;
    DWORD type = 0;
    DWORD bytes = 0;
    // With no buffer the query gives just the type and the size in bytes.
    if (RegQueryValueExW(key.Get(), entry, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS || type != REG_SZ)
        return fallback;
    // The extra zero unit ends the text even when the stored value has no terminator, and makes up
    // for an odd size: 5 bytes give 2 + 1 units, which is room for 6. The second query is still
    // told the first size, so it cannot write over that last zero when the size is even.
    std::vector<char16_t> text(bytes / sizeof(char16_t) + 1, 0);
    if (RegQueryValueExW(key.Get(), entry, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &bytes)
        != ERROR_SUCCESS)
        return fallback;
    return CString(text.data());
}

BOOL CAppProfile::GetProfileBinary(LPCWSTR section, LPCWSTR entry, BYTE** data, UINT* bytes) const
{
    if (data == nullptr || bytes == nullptr)
        return FALSE;
    *data = nullptr;
    *bytes = 0;
    // Both outputs are cleared by now, so every FALSE from here on leaves null and 0.
    CRegKeyHolder key;
    if (!OpenSection(*this, section, false, key))
        return FALSE;
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExW(key.Get(), entry, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_BINARY)
        return FALSE;
    // An empty value still gets one byte, so success hands over an array to free along with a size
    // of 0. The unique_ptr frees it if the second query fails.
    auto buffer = std::make_unique<BYTE[]>(size != 0 ? size : 1);
    if (RegQueryValueExW(key.Get(), entry, nullptr, &type, buffer.get(), &size) != ERROR_SUCCESS)
        return FALSE;
    // Handed over as the framework does: the caller frees it with delete[].
    *data = buffer.release();
    *bytes = size;
    return TRUE;
}

BOOL CAppProfile::WriteProfileInt(LPCWSTR section, LPCWSTR entry, int value) const
{
    CRegKeyHolder key;
    if (!OpenSection(*this, section, true, key))
        return FALSE;
    const DWORD v = static_cast<DWORD>(value);
    return RegSetValueExW(key.Get(), entry, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v) == ERROR_SUCCESS;
}

BOOL CAppProfile::WriteProfileString(LPCWSTR section, LPCWSTR entry, LPCWSTR value) const
{
    CRegKeyHolder key;
    if (!OpenSection(*this, section, true, key))
        return FALSE;
    // A null value deletes the entry. The section's key has been opened or created by then, even
    // if there was nothing to delete.
    if (value == nullptr)
        return RegDeleteValueW(key.Get(), entry) == ERROR_SUCCESS;
    const CString text(value);
    // The size is in bytes and includes the terminator: "abc" is stored as 8.
    const DWORD bytes = static_cast<DWORD>((text.GetLength() + 1) * sizeof(char16_t));
    return RegSetValueExW(key.Get(), entry, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.GetString()), bytes)
        == ERROR_SUCCESS;
}

BOOL CAppProfile::WriteProfileBinary(LPCWSTR section, LPCWSTR entry, const BYTE* data, UINT bytes) const
{
    CRegKeyHolder key;
    if (!OpenSection(*this, section, true, key))
        return FALSE;
    return RegSetValueExW(key.Get(), entry, 0, REG_BINARY, data, bytes) == ERROR_SUCCESS;
}

CString AfxGetAppName() { return CAppProfile::Current().GetAppName(); }
