#include "serverlink/app/RegValues.h"

DWORD QueryRegDword(HKEY key, LPCWSTR name, DWORD fallback)
{
    DWORD value = 0;
    DWORD type = REG_NONE;
    DWORD bytes = sizeof(value);
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &bytes) != ERROR_SUCCESS
        || type != REG_DWORD || bytes != sizeof(value))
        return fallback;
    return value;
}

bool QueryRegText(HKEY key, LPCWSTR name, size_t units, std::u16string& text)
{
    std::u16string buffer(units, u'\0');
    DWORD type = REG_NONE;
    DWORD bytes = static_cast<DWORD>(units * sizeof(WCHAR));
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &bytes) != ERROR_SUCCESS
        || (type != REG_SZ && type != REG_EXPAND_SZ) || bytes % sizeof(WCHAR) != 0)
        return false;
    const size_t count = bytes / sizeof(WCHAR);
    if (count != 0 && buffer[count - 1] != u'\0')
        return false;
    text = buffer.substr(0, buffer.find(u'\0'));
    return true;
}

void SetRegDword(HKEY key, LPCWSTR name, DWORD value)
{
    RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
}

void SetRegText(HKEY key, LPCWSTR name, std::u16string_view text)
{
    const std::u16string terminated(text);
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(terminated.c_str()),
        static_cast<DWORD>(2 * terminated.size() + 2));
}
