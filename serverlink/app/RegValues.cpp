/*
 * Wraps the registry calls so that a value counts only when type and byte count are both right.
 * Reads go into a local first and reach the caller after the checks, so a failure leaves the
 * caller's variable as it was.
 */
#include "serverlink/app/RegValues.h"

#include "platform/ui/CWinApp.h"

#include <cstdint>

bool TryQueryRegDword(HKEY key, LPCWSTR name, DWORD& value)
{
    DWORD read = 0;
    DWORD type = REG_NONE;
    DWORD bytes = sizeof(read);
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&read), &bytes) != ERROR_SUCCESS
        || type != REG_DWORD || bytes != sizeof(read))
        return false;
    value = read;
    return true;
}

DWORD QueryRegDword(HKEY key, LPCWSTR name, DWORD fallback)
{
    // Preset with the fallback, which a failed read leaves in place.
    DWORD value = fallback;
    TryQueryRegDword(key, name, value);
    return value;
}

bool QueryRegText(HKEY key, LPCWSTR name, size_t units, std::u16string& text)
{
    std::u16string buffer(units, u'\0');
    DWORD type = REG_NONE;
    DWORD bytes = static_cast<DWORD>(units * sizeof(WCHAR));
    // The byte count limits the read: with 8 units, 7 characters and the terminator just fit, and
    // a longer value fails.
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &bytes) != ERROR_SUCCESS
        || (type != REG_SZ && type != REG_EXPAND_SZ) || bytes % sizeof(WCHAR) != 0)
        return false;
    const size_t count = bytes / sizeof(WCHAR);
    // The registry does not guarantee a terminator, so it is checked.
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
    // A view need not be terminated; the copy is. "ab" is stored as 2 * 2 + 2 = 6 bytes.
    const std::u16string terminated(text);
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(terminated.c_str()),
        static_cast<DWORD>(2 * terminated.size() + 2));
}

HKEY OpenAppKey()
{
    CWinApp* app = AfxGetApp();
    return app != nullptr ? app->GetAppRegistryKey() : nullptr;
}

bool ReadColumnArray(HKEY key, LPCWSTR name, int count, std::vector<int>& out)
{
    // The count must not be negative. For 5 columns exactly 20 bytes are accepted.
    std::vector<std::int32_t> values(static_cast<size_t>(count));
    DWORD type = 0;
    DWORD bytes = static_cast<DWORD>(values.size() * sizeof(std::int32_t));
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(values.data()), &bytes) != ERROR_SUCCESS
        || type != REG_BINARY || bytes != values.size() * sizeof(std::int32_t))
        return false;
    out.assign(values.begin(), values.end());
    return true;
}

void WriteColumnArray(HKEY key, LPCWSTR name, const std::vector<int>& values)
{
    std::vector<std::int32_t> stored(values.begin(), values.end());
    RegSetValueExW(key, name, 0, REG_BINARY, reinterpret_cast<const BYTE*>(stored.data()),
        static_cast<DWORD>(stored.size() * sizeof(std::int32_t)));
}

bool IsPermutation(const std::vector<int>& order)
{
    std::vector<bool> seen(order.size(), false);
    for (const int column : order) {
        // As many entries as columns, each in range and none twice, must name every column: {1, 0,
        // 2} passes, {0, 0, 2} fails at its second entry. An empty order passes.
        if (column < 0 || static_cast<size_t>(column) >= order.size() || seen[static_cast<size_t>(column)])
            return false;
        seen[static_cast<size_t>(column)] = true;
    }
    return true;
}
