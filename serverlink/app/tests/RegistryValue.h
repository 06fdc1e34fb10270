#pragma once
// A registry value as the tests read it back: its type and its bytes.

#include "platform/kernel/Registry.h"

#include <utility>
#include <vector>

// REG_NONE and no bytes when the value is missing.
inline std::pair<DWORD, std::vector<BYTE>> StoredValue(HKEY key, LPCWSTR name)
{
    DWORD type = REG_NONE;
    DWORD bytes = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS)
        return { REG_NONE, {} };
    std::vector<BYTE> data(bytes);
    RegQueryValueExW(key, name, nullptr, &type, data.data(), &bytes);
    return { type, data };
}
