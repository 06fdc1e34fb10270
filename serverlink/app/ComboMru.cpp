#include "serverlink/app/ComboMru.h"

#include "platform/ui/CComboBox.h"

#include <algorithm>
#include <vector>

std::u16string SaveComboMru(CComboBox* combo)
{
    std::u16string block;
    const int count = combo != nullptr ? std::min(combo->GetCount(), kComboMruSaved) : 0;
    for (int i = 0; i < count; ++i) {
        CString entry;
        combo->GetLBText(i, entry);
        block.append(entry.GetString(), static_cast<size_t>(entry.GetLength()));
        block.push_back(u'\0');
    }
    block.push_back(u'\0');
    return block;
}

void LoadComboMru(LPCWSTR valueName, HKEY key, CComboBox* combo)
{
    if (combo == nullptr)
        return;
    DWORD type = REG_NONE;
    DWORD bytes = 0;
    if (RegQueryValueExW(key, valueName, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS || type != REG_MULTI_SZ)
        return;
    // The stored value is read within its own length: a half unit or a
    // list without its closing NULs is not a list.
    if (bytes % sizeof(char16_t) != 0 || bytes / sizeof(char16_t) <= 2)
        return;
    std::vector<char16_t> units(bytes / sizeof(char16_t));
    DWORD read = bytes;
    if (RegQueryValueExW(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(units.data()), &read) != ERROR_SUCCESS
        || type != REG_MULTI_SZ || read != bytes)
        return;
    if (units[units.size() - 1] != u'\0' || units[units.size() - 2] != u'\0')
        return;
    // The list ends at its first empty entry; every entry ends within it.
    int position = 0;
    for (size_t at = 0; at < units.size() && units[at] != u'\0';) {
        const size_t end = static_cast<size_t>(std::find(units.begin() + static_cast<std::ptrdiff_t>(at), units.end(), u'\0') - units.begin());
        const CString entry(std::u16string_view(units.data() + at, end - at));
        combo->InsertString(position++, entry.GetString());
        at = end + 1;
    }
}
