/*
 * Reads single registry values and turns a failed query or a value of another type into a fallback
 * or an empty text.
 */
#include "avchd/common/SettingsValues.h"

int ReadSettingsNumber(HKEY key, LPCSTR name, int fallback)
{
    DWORD value = 0;
    DWORD bytes = sizeof(value);
    DWORD type = 0;
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &bytes) != ERROR_SUCCESS
        || type != REG_DWORD || bytes != sizeof(value))
        return fallback;
    return static_cast<int>(value);
}

void ReadSettingsText(HKEY key, LPCSTR name, LPSTR buffer, DWORD size)
{
    // One byte is held back so that the terminator has room even when the stored text has none.
    DWORD bytes = size - 1;
    DWORD type = 0;
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes) != ERROR_SUCCESS
        || type != REG_SZ) {
        buffer[0] = 0;
        return;
    }
    buffer[bytes < size ? bytes : size - 1] = 0;
}
