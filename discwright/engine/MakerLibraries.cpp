/*
 * Finds libraries by trying one place after another until a load succeeds, for two kinds of
 * caller. LoadMakerLibrary serves code that binds entries by name and throws when it fails; the
 * delay-load hooks serve linked imports, where the first hook returns the module or null and the
 * failure hook throws. CStalwickDll uses the first way and owns the module it gets.
 */
#include "discwright/engine/MakerLibraries.h"

#include "discwright/engine/EngineExceptions.h"
#include "discwright/engine/FileUtils.h"
#include "platform/base/WinError.h"
#include "platform/kernel/Modules.h"
#include "platform/kernel/Registry.h"
#include "platform/shell/ShellFolders.h"

#include <cstring>
#include <vector>

namespace {

constexpr const char16_t* kSharedFolderName = u"/Orvane Shared/";

// A REG_SZ of an HKLM key, read with at most `maxBytes` bytes; empty when
// the key or the value is missing.
CString ReadMachineString(LPCWSTR keyPath, LPCWSTR valueName, REGSAM access, DWORD maxBytes)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath, 0, access, &key) != ERROR_SUCCESS)
        return CString();
    // One zeroed element more than maxBytes can fill, so a value stored without its terminator
    // still ends: 2048 bytes make 1025 elements.
    std::vector<char16_t> buffer(maxBytes / sizeof(char16_t) + 1, 0);
    DWORD bytes = maxBytes;
    DWORD type = 0;
    const LONG result = RegQueryValueExW(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &bytes);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ))
        return CString();
    return CString(buffer.data());
}

CString WithSeparator(const CString& folder)
{
    if (!folder.IsEmpty() && (folder.Right(1) == u"\\" || folder.Right(1) == u"/"))
        return folder;
    return folder + u"/";
}

// The libraries the program delay-loads from the maker's folders.
constexpr const char* kMakerLibraries[] = {
    "Flowkit.dll",
    "Picdec.dll",
    "Sonadec.dll",
    "Braidwell.dll",
    "Scribewell.dll",
    "Calvex.dll",
    "Ramvex.dll",
    "Dorvex.dll",
};

bool IsMakerLibrary(const char* name)
{
    for (const char* entry : kMakerLibraries) {
        if (std::strcmp(entry, name) == 0) // exact: the same name in other case is not one of them
            return true;
    }
    return false;
}

HMODULE LoadFrom(const CString& folder, const CString& name)
{
    return LoadLibraryW(WithSeparator(folder) + name);
}

} // namespace

HMODULE LoadMakerLibrary(LPCWSTR fileName, const char* const* exportNames, FARPROC* const* slots, DWORD flags)
{
    const CString name(fileName);
    HMODULE module = nullptr;
    if ((flags & MAKERLIB_PROGRAM_FOLDER) != 0) {
        char16_t program[MAX_PATH + 1] {};
        if (GetModuleFileNameW(nullptr, program, MAX_PATH) != 0)
            module = LoadLibraryW(JoinPath(GetFolderOfPath(program), name));
    }
    // The registry is read only when the program folder gave nothing and a shared-folder flag is
    // set. The shared folder itself goes before its DVD folder.
    if (module == nullptr && (flags & (MAKERLIB_SHARED_FOLDER | MAKERLIB_SHARED_DVD_FOLDER)) != 0) {
        const CString commonFiles =
            ReadMachineString(u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion", u"CommonFilesDir", KEY_QUERY_VALUE, 2048);
        if (!commonFiles.IsEmpty()) {
            if ((flags & MAKERLIB_SHARED_FOLDER) != 0)
                module = LoadLibraryW(commonFiles + kSharedFolderName + name);
            if (module == nullptr && (flags & MAKERLIB_SHARED_DVD_FOLDER) != 0)
                module = LoadLibraryW(commonFiles + kSharedFolderName + u"DVD/" + name);
        }
    }
    if (module == nullptr)
        module = LoadLibraryW(name);
    // The last error belongs to the bare-name attempt just above, whatever the earlier places
    // reported.
    if (module == nullptr)
        ThrowOsException(GetLastError());

    if (exportNames != nullptr && slots != nullptr) {
        for (size_t i = 0; exportNames[i] != nullptr; ++i) {
            // A null slot marks an entry the caller does not need; it is not looked up, so its
            // absence is no failure.
            if (slots[i] == nullptr)
                continue;
            *slots[i] = GetProcAddress(module, exportNames[i]);
            if (*slots[i] == nullptr) {
                // Read before FreeLibrary, which may change the last error.
                const DWORD error = GetLastError();
                FreeLibrary(module);
                ThrowOsException(error);
            }
        }
    }
    return module;
}

CString GetSharedComponentsFolder()
{
    char16_t folder[MAX_PATH + 1] {};
    if (!SHGetSpecialFolderPathW(nullptr, folder, CSIDL_PROGRAM_FILES_COMMON, FALSE))
        return CString();
    return CString(folder) + kSharedFolderName;
}

CString GetEditorInstallFolder()
{
    return ReadMachineString(u"SOFTWARE\\Orvane\\Kavel\\5.00\\Installation\\Kavel", u"DestDir", KEY_READ, 1024);
}

FARPROC DelayLoadNotifyHook(unsigned notification, DelayLoadInfo* info)
{
    if (notification != dliNotePreLoadLibrary || info == nullptr || info->szDll == nullptr)
        return nullptr;
    CString name;
    std::string utf8(info->szDll);
    if (!CString::FromUtf8(utf8, name))
        return nullptr;
    // A name outside the table gets one attempt by bare name and none of the folders below.
    if (!IsMakerLibrary(info->szDll))
        return reinterpret_cast<FARPROC>(LoadLibraryW(name));

    // Each step runs only while module is still null, so the first hit wins. The bare name comes
    // round again at the end, which leaves its error, not a folder path's, as the last one.
    HMODULE module = LoadLibraryW(name);
    if (module == nullptr)
        module = LoadFrom(GetSharedComponentsFolder(), name);
    if (module == nullptr)
        module = LoadFrom(GetSharedComponentsFolder() + u"DVD/", name);
    if (module == nullptr)
        module = LoadFrom(GetEditorInstallFolder(), name);
    if (module == nullptr)
        module = LoadLibraryW(name);
    return reinterpret_cast<FARPROC>(module);
}

FARPROC DelayLoadFailureHook(unsigned, DelayLoadInfo* info)
{
    // Thrown as a pointer, as the engine's other exceptions are; whoever catches it deletes it.
    throw new CDllException(info != nullptr ? info->dwLastError : 0);
}

void InstallDelayLoadHooks() { SetDelayLoadHooks(DelayLoadNotifyHook, DelayLoadFailureHook); }

CStalwickDll::~CStalwickDll()
{
    // The entry pointers lead into this module and must not be called once it is released.
    if (m_hModule != nullptr) {
        FreeLibrary(m_hModule);
        m_hModule = nullptr;
    }
}

void CStalwickDll::Load()
{
    // A second call keeps the module and entries already held, so the single FreeLibrary in the
    // destructor stays enough.
    if (m_hModule != nullptr)
        return;
    static constexpr const char* kNames[] = {
        "Stalwick_Init",
        "Stalwick_DeInit",
        "Stalwick_GetLastError",
        "Stalwick_GetResultData",
        "Stalwick_SetBlockTime",
        "Stalwick_Reset",
        "Stalwick_SendStream",
        "Stalwick_ReceiveStream",
        nullptr,
    };
    // Paired with kNames by position: a new entry needs its name and its slot at the same index,
    // with the null kept last in kNames.
    FARPROC* const slots[] = {
        &m_pfnInit,
        &m_pfnDeInit,
        &m_pfnGetLastError,
        &m_pfnGetResultData,
        &m_pfnSetBlockTime,
        &m_pfnReset,
        &m_pfnSendStream,
        &m_pfnReceiveStream,
    };
    // Assigned only when the call returns. If it throws, m_hModule stays null, IsLoaded stays
    // false and a later Load tries again.
    m_hModule = LoadMakerLibrary(u"Stalwick.dll", kNames, slots, 0);
}
