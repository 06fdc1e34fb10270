#include "serverlink/app/SettingsStore.h"

#include "serverlink/engine/AppFolders.h"
#include "serverlink/engine/PathUtils.h"

#include "platform/base/CString.h"

#include <string>

namespace {

// The DWORD value, or the fallback when it is missing, of another type or
// of another size.
DWORD ReadDword(HKEY key, LPCWSTR name, DWORD fallback)
{
    DWORD value = 0;
    DWORD type = REG_NONE;
    DWORD bytes = sizeof(value);
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &bytes) != ERROR_SUCCESS
        || type != REG_DWORD || bytes != sizeof(value))
        return fallback;
    return value;
}

// The text of a string value that ends in its terminator within `units`
// code units; empty for anything else (missing, another type, too long, an
// odd byte count, no terminator).
std::u16string ReadText(HKEY key, LPCWSTR name, size_t units)
{
    std::u16string buffer(units, u'\0');
    DWORD type = REG_NONE;
    DWORD bytes = static_cast<DWORD>(units * sizeof(WCHAR));
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &bytes) != ERROR_SUCCESS
        || (type != REG_SZ && type != REG_EXPAND_SZ) || bytes < sizeof(WCHAR) || bytes % sizeof(WCHAR) != 0)
        return {};
    const size_t count = bytes / sizeof(WCHAR);
    if (buffer[count - 1] != u'\0')
        return {};
    return buffer.substr(0, buffer.find(u'\0'));
}

void WriteDword(HKEY key, LPCWSTR name, DWORD value)
{
    RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
}

void WriteText(HKEY key, LPCWSTR name, std::u16string_view text)
{
    const std::u16string terminated(text);
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(terminated.c_str()),
        static_cast<DWORD>(2 * terminated.size() + 2));
}

// A destination to keep: absolute, and a folder that is there or can be made.
bool UsableDestination(std::u16string_view path)
{
    if (path.empty() || (path[0] != u'/' && path[0] != u'\\'))
        return false;
    const CString folder(path);
    return FolderExists(folder) || CreateFolderPath(folder, FALSE);
}

} // namespace

BOOL LoadSettings(CSharedSettings& settings, HKEY key)
{
    AppSettings loaded;
    for (const CSettingValue& value : SettingValues()) {
        const DWORD read = ReadDword(key, value.name, value.fallback);
        if (value.dword != nullptr)
            loaded.*value.dword = read;
        else
            loaded.*value.byte = static_cast<BYTE>(read);
    }
    // The default output folder is looked for only when a destination needs it.
    std::u16string fallback;
    const auto destination = [&](WCHAR (&field)[260], LPCWSTR name) {
        std::u16string text = ReadText(key, name, std::size(field));
        if (text.empty()) {
            if (fallback.empty())
                fallback = std::u16string(GetDefaultOutputFolder().GetString());
            text = fallback;
        }
        // A default folder too long for the field is left out, never cut.
        if (text.size() < std::size(field))
            SetSettingText(field, text);
    };
    destination(loaded.DestDirForTC, kSettingDestDirForTC);
    destination(loaded.DestDirForDL, kSettingDestDirForDL);
    SetSettingText(loaded.Prefix, ReadText(key, kSettingPrefix, std::size(loaded.Prefix)));
    const std::u16string findExt = ReadText(key, kSettingFindExt, std::size(loaded.FindExt));
    SetSettingText(loaded.FindExt, findExt.empty() ? std::u16string_view(kDefaultFindExt) : findExt);

    settings.Change([&loaded](AppSettings& record) { record = loaded; });
    return TRUE;
}

BOOL SaveSettings(const CSharedSettings& settings, HKEY key)
{
    const AppSettings current = settings.Copy();
    for (const CSettingValue& value : SettingValues()) {
        if (value.written)
            WriteDword(key, value.name, value.dword != nullptr ? current.*value.dword : current.*value.byte);
    }
    WriteText(key, kSettingDestDirForDL, SettingText(current.DestDirForDL));
    WriteText(key, kSettingDestDirForTC, SettingText(current.DestDirForTC));
    WriteText(key, kSettingPrefix, SettingText(current.Prefix));
    return TRUE;
}

void CheckDefaultDestinations(CSharedSettings& settings)
{
    // Only the user-interface thread changes the record, so what is tested
    // here is still what is replaced below; the folders are asked outside
    // the lock, which the worker may want meanwhile.
    const AppSettings current = settings.Copy();
    const bool keepDL = UsableDestination(SettingText(current.DestDirForDL));
    const bool keepTC = current.SameDir != 0 || UsableDestination(SettingText(current.DestDirForTC));
    if (keepDL && keepTC)
        return;
    const CString fallback = GetDefaultOutputFolder();
    if (fallback.GetLength() >= 260)
        return;
    settings.Change([&](AppSettings& record) {
        if (!keepDL)
            SetSettingText(record.DestDirForDL, std::u16string_view(fallback.GetString()));
        if (!keepTC)
            SetSettingText(record.DestDirForTC, std::u16string_view(fallback.GetString()));
    });
}
