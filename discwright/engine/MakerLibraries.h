#pragma once
// Loading the maker's libraries: the program's delay-load hooks, the loader
// of libraries bound by name at run time, and the holder of the audio
// stream library. Only linked-in modules (and resource files) can load;
// the search orders below run over that table.

#include "platform/base/CString.h"
#include "platform/kernel/DelayLoad.h"

#include <array>
#include <cstddef>

// Places LoadMakerLibrary tries before the bare name.
constexpr DWORD MAKERLIB_PROGRAM_FOLDER = 0x1;
constexpr DWORD MAKERLIB_SHARED_FOLDER = 0x2;
constexpr DWORD MAKERLIB_SHARED_DVD_FOLDER = 0x4;

// Loads `fileName` from the first place that has it: the program's folder
// (flag 1), Common Files\Orvane Shared (flag 2), its DVD folder (flag 4),
// then the bare name. Then, for each name of the null-ended `exportNames`
// whose slot is not null, stores the entry in the slot. Throws COsException
// with the last error when nothing loads or an entry is missing; nothing
// stays loaded then.
HMODULE LoadMakerLibrary(LPCWSTR fileName, const char* const* exportNames, FARPROC* const* slots, DWORD flags);

// The same for a library bound whole: every entry of the null-ended
// `exportNames` (N of them) goes to `entries` in order.
template <size_t N>
HMODULE LoadMakerEntries(LPCWSTR fileName, const char* const* exportNames, std::array<FARPROC, N>& entries, DWORD flags)
{
    std::array<FARPROC*, N> slots {};
    for (size_t i = 0; i < N; ++i)
        slots[i] = &entries[i];
    return LoadMakerLibrary(fileName, exportNames, slots.data(), flags);
}

// Common Files (the shell's folder) and "/Orvane Shared/"; empty when the
// shell gives no folder.
CString GetSharedComponentsFolder();
// HKLM\SOFTWARE\Orvane\Kavel\5.00\Installation\Kavel "DestDir"; empty when
// missing.
CString GetEditorInstallFolder();

FARPROC DelayLoadNotifyHook(unsigned notification, DelayLoadInfo* info);
[[noreturn]] FARPROC DelayLoadFailureHook(unsigned notification, DelayLoadInfo* info);
// Makes the two the program's hooks.
void InstallDelayLoadHooks();

class CStalwickDll {
public:
    CStalwickDll() = default;
    CStalwickDll(const CStalwickDll&) = delete;
    CStalwickDll& operator=(const CStalwickDll&) = delete;
    virtual ~CStalwickDll();

    // Loads "Stalwick.dll" by its bare name with all eight entries, once.
    void Load();
    bool IsLoaded() const { return m_hModule != nullptr; }

    HMODULE m_hModule { nullptr };
    FARPROC m_pfnInit { nullptr };
    FARPROC m_pfnDeInit { nullptr };
    FARPROC m_pfnGetLastError { nullptr };
    FARPROC m_pfnGetResultData { nullptr };
    FARPROC m_pfnSetBlockTime { nullptr };
    FARPROC m_pfnReset { nullptr };
    FARPROC m_pfnSendStream { nullptr };
    FARPROC m_pfnReceiveStream { nullptr };
};
