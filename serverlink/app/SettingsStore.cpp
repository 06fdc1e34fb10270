#include "serverlink/app/SettingsStore.h"

#include "serverlink/app/RegValues.h"

#include "serverlink/engine/AppFolders.h"
#include "serverlink/engine/PathUtils.h"

#include "platform/base/CString.h"

#include <string>

namespace {

// A text read by the rules, else empty.
std::u16string ReadText(HKEY key, LPCWSTR name, size_t units)
{
    std::u16string text;
    return QueryRegText(key, name, units, text) ? text : std::u16string();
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
        const DWORD read = QueryRegDword(key, value.name, value.fallback);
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
            SetRegDword(key, value.name, value.dword != nullptr ? current.*value.dword : current.*value.byte);
    }
    SetRegText(key, kSettingDestDirForDL, SettingText(current.DestDirForDL));
    SetRegText(key, kSettingDestDirForTC, SettingText(current.DestDirForTC));
    SetRegText(key, kSettingPrefix, SettingText(current.Prefix));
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
