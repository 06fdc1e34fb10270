#pragma once
// Serverlink's settings and command-state record, the values of the
// application key it is loaded from and written to, and the lock that lets
// the transfer worker read it while the user changes it.

#include "platform/base/WinTypes.h"

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <span>
#include <string_view>

// The application's one settings and command-state record, in the order
// of its fields. The user-interface thread changes it; other threads read
// copies (CSharedSettings).
struct AppSettings {
    struct CCommandStates {
        DWORD CanCreateConnection { 0 };
        DWORD CanDeleteConnection { 0 };
        DWORD CanModifyConnection { 0 };
        DWORD CanConnect { 0 };
        DWORD CanDisconnect { 0 };
        DWORD IsDocConnected { 0 };
        DWORD CanTransfer { 0 };
        DWORD CanSearch { 0 };
        DWORD CanShowTaskList { 0 };
        DWORD CanChangeBinOptions { 0 };
        DWORD CanOpenSettings { 0 };
        DWORD CanClose { 0 };
    };
    struct COfn {
        WCHAR InitialPath[260] {};
    };
    struct CSearch {
        DWORD MetadataID { 0 };
    };

    BYTE AddToBin { 0 };
    BYTE Clip { 0 };
    WCHAR Prefix[128] {};
    BYTE UsePrjDir { 0 };
    WCHAR DestDirForDL[260] {};
    WCHAR DestDirForTC[260] {};
    BYTE SameDir { 0 };
    // IsQueueRunning is the engine's g_bQueueRunning (TaskMan.h): one flag,
    // set and cleared by the task manager.
    COfn OFN;
    CCommandStates CommandStates;
    WCHAR FilterText[260] {};
    CSearch Search;
    DWORD ThmnlCacheLimit { 0 };
    DWORD ThmnlWidth { 0 };
    DWORD ThmnlHeight { 0 };
    DWORD ThmnlWidthSmall { 0 };
    DWORD ThmnlHeightSmall { 0 };
    DWORD MXF { 0 }; // non-zero: GXF becomes MXF; 0: AVI
    DWORD ShowAllDrives { 0 };
    DWORD IsEditorPresent { 0 };
    DWORD AutoRunWhenTaskChanges { 0 };
    DWORD RegistClipAsTaskStarts { 0 };
    DWORD Timeout { 0 };     // ms
    DWORD PingTimeout { 0 }; // ms
    WCHAR FindExt[256] {};
};

// The record behind a lock: the transfer worker copies it while the user
// edits it, so a copy never holds a text half written.
class CSharedSettings {
public:
    AppSettings Copy() const
    {
        std::lock_guard guard(m_lock);
        return m_settings;
    }
    // Runs `change` on the record under the lock.
    template <typename F> void Change(F&& change)
    {
        std::lock_guard guard(m_lock);
        change(m_settings);
    }

private:
    mutable std::mutex m_lock;
    AppSettings m_settings;
};

// Copies `text` into a fixed field, cut to the field with its terminator.
template <size_t N> void SetSettingText(WCHAR (&field)[N], std::u16string_view text)
{
    size_t i = 0;
    for (; i < text.size() && i + 1 < N; ++i)
        field[i] = text[i];
    std::fill(field + i, field + N, u'\0');
}
// A field's text up to its terminator (the whole field when it has none).
template <size_t N> std::u16string_view SettingText(const WCHAR (&field)[N])
{
    return { field, static_cast<size_t>(std::find(field, field + N, u'\0') - field) };
}

// One DWORD (or byte) value of the application key: its name, the field it
// fills, its default and whether SaveSettings writes it back.
struct CSettingValue {
    const char16_t* name;
    DWORD AppSettings::*dword { nullptr };
    BYTE AppSettings::*byte { nullptr };
    DWORD fallback { 0 };
    bool written { false };
};
// Every DWORD value LoadSettings reads, in the order it reads them.
std::span<const CSettingValue> SettingValues();
// The text values.
inline constexpr const char16_t* kSettingPrefix = u"Prefix";
inline constexpr const char16_t* kSettingDestDirForDL = u"DestDirForDL";
inline constexpr const char16_t* kSettingDestDirForTC = u"DestDirForTC";
inline constexpr const char16_t* kSettingFindExt = u"FindExt";
inline constexpr const char16_t* kDefaultFindExt = u".GXF";

// The record of an empty application key, except its destinations, which
// stay empty (the default output folder is the application's to find).
AppSettings DefaultAppSettings();
