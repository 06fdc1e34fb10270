/*
 * Runs the previewer from its start to its end and keeps its settings and library binding.
 * PevrinwMain resets the globals, takes the instance lock, opens the slot table, reads settings
 * and command line, waits for a slot and hands the files to PreviewInputs. The settings go from
 * the user's registry key into globals that the preview loop reads, and the window's place is
 * written back afterwards. The loop calls LoadPreviewLibrary and UnloadPreviewLibrary around each
 * file. Once the lock is held, every way out passes through the cleanup block.
 */
#include "avchd/pevrinw/Pevrinw.h"

#include "avchd/common/AvchdPrograms.h"
#include "avchd/common/ConversionRun.h"
#include "avchd/common/ConverterJob.h"
#include "avchd/common/InstanceSlots.h"
#include "avchd/pevrinw/PreviewWindow.h"
#include "avchd/trandelw/Trandelw.h"
#include "platform/gdi/AnsiGdi.h"
#include "platform/kernel/AnsiFiles.h"
#include "platform/kernel/CommandLine.h"
#include "platform/kernel/Handles.h"
#include "platform/kernel/Modules.h"
#include "platform/kernel/Processes.h"
#include "platform/kernel/Registry.h"
#include "platform/kernel/Waits.h"
#include "platform/ui/AnsiDialogs.h"
#include "platform/ui/AnsiWindows.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Windows.h"

#include <algorithm>
#include <filesystem>
#include <string>

BOOL g_bPreviewDownMix = TRUE;
BOOL g_bPreviewDropMode = TRUE;
char g_szPrevDLL[kPrevDllBytes] {};
BOOL g_bStartMaximized = FALSE;
BOOL g_bStartFullScreen = FALSE;
HMODULE g_hPreviewLibrary = nullptr;
PeekcoreEntry g_pfnPeekcore = nullptr;

namespace {

constexpr char kLibraryName[] = "Peekcore.dll";

// A DWORD value, or `fallback` when it cannot be read as one.
int ReadNumber(HKEY key, LPCSTR name, int fallback)
{
    DWORD value = 0;
    DWORD bytes = sizeof(value);
    DWORD type = 0;
    // A null key gives the fallback too, which is how LoadPreviewSettings gets all its defaults
    // from one path. Type and size are both checked, so a four-byte text is not taken for a
    // number.
    if (key == nullptr
        || RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &bytes) != ERROR_SUCCESS
        || type != REG_DWORD || bytes != sizeof(value))
        return fallback;
    return static_cast<int>(value);
}

// A text value that fits `size` bytes with its end; empty otherwise.
void ReadText(HKEY key, LPCSTR name, LPSTR buffer, DWORD size)
{
    buffer[0] = 0;
    // One byte is held back for the closing null, since a stored text need not end in one: with a
    // buffer of 260, at most 259 bytes are read and the null goes no further than index 259.
    DWORD bytes = size - 1;
    DWORD type = 0;
    if (key == nullptr
        || RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes) != ERROR_SUCCESS
        || type != REG_SZ) {
        // The query may already have written data of another type into the buffer, so it is
        // emptied again.
        buffer[0] = 0;
        return;
    }
    buffer[std::min<DWORD>(bytes, size - 1)] = 0;
}

void WriteNumber(HKEY key, LPCSTR name, int value)
{
    const DWORD data = static_cast<DWORD>(value);
    RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof(data));
}

HKEY OpenSettingsKey(DWORD* disposition)
{
    HKEY key = nullptr;
    // This makes the key when it is missing, so even reading the settings leaves one behind; the
    // disposition tells the caller which of the two happened.
    if (RegCreateKeyExA(HKEY_CURRENT_USER, kConverterSettingsKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
            nullptr, &key, disposition)
        != ERROR_SUCCESS)
        return nullptr;
    return key;
}

std::string OwnFolder()
{
    char own[kConverterPathBytes];
    const DWORD length = GetModuleFileNameA(nullptr, own, sizeof(own));
    if (length == 0 || length >= sizeof(own))
        return {};
    return std::filesystem::path(own).parent_path().string();
}

} // namespace

void ResetPreviewerGlobals()
{
    ResetInstanceSlots();
    g_instanceRole = InstanceRole::Previewer;
    g_nNumOfCPU = g_nLimOfCPU = g_nLimOfCore = 0;
    g_bPreviewDownMix = TRUE;
    g_bPreviewDropMode = TRUE;
    g_szPrevDLL[0] = 0;
    g_bStartMaximized = g_bStartFullScreen = FALSE;
    // CW_USEDEFAULT leaves the window's position to the system until a stored one is read.
    g_nPrevWndX = g_nPrevWndY = CW_USEDEFAULT;
    g_nPrevWndS = g_nPrevWndF = 0;
    g_pPreviewRenderer = nullptr;
    g_nPlayPauseRequest = g_nSeekRequest = g_nSeekTarget = g_nSeekInProgress = g_nStopRequest = 0;
    g_nPlayState = 0;
    g_bRendererSeen = FALSE;
    g_streamInfo = StreamInfo {};
    g_szPreviewTitle[0] = 0;
    ResetLastShownValues();
    g_llJobBytes = g_llConvertedBytes = g_llCurrentSize = 0;
    g_nCurrentInput = g_nJobInputs = 0;
}

void LoadPreviewSettings()
{
    DWORD disposition = 0;
    const HKEY opened = OpenSettingsKey(&disposition);
    // A key made just now holds nothing: every value its default.
    const HKEY key = disposition == REG_CREATED_NEW_KEY ? nullptr : opened;
    g_bPreviewDownMix = ReadNumber(key, "DownMix", 1) != 0;
    g_nNumOfCPU = ReadNumber(key, "NumOfCPU", 0);
    g_nLimOfCPU = ReadNumber(key, "LimOfCPU", 0);
    g_nLimOfCore = ReadNumber(key, "LimOfPrevCore", 0);
    g_bPreviewDropMode = ReadNumber(key, "DropMode", 1) != 0;
    g_nPrevWndX = ReadNumber(key, "PrevWndX", CW_USEDEFAULT);
    g_nPrevWndY = ReadNumber(key, "PrevWndY", CW_USEDEFAULT);
    g_nPrevWndS = ReadNumber(key, "PrevWndS", 0);
    g_nPrevWndF = ReadNumber(key, "PrevWndF", 0);
    ReadText(key, "PrevDLL", g_szPrevDLL, sizeof(g_szPrevDLL));
    // The start states are copies, so later changes to g_nPrevWndS and g_nPrevWndF, which
    // SaveWindowPlacement stores, do not alter what RendererReport does for the first picture.
    g_bStartMaximized = g_nPrevWndS != 0;
    g_bStartFullScreen = g_nPrevWndF != 0;
    // The test is on the opened handle, not on `key`, which is null for a newly made key although
    // its handle is open.
    if (opened != nullptr)
        RegCloseKey(opened);
}

void SaveWindowPlacement()
{
    DWORD disposition = 0;
    const HKEY key = OpenSettingsKey(&disposition);
    if (key == nullptr)
        return;
    // Negative numbers survive the trip through DWORD and back in ReadNumber, so a stored
    // CW_USEDEFAULT is read as the default position again.
    WriteNumber(key, "PrevWndX", g_nPrevWndX);
    WriteNumber(key, "PrevWndY", g_nPrevWndY);
    WriteNumber(key, "PrevWndS", g_nPrevWndS);
    WriteNumber(key, "PrevWndF", g_nPrevWndF);
    RegCloseKey(key);
}

ResultCode LoadPreviewLibrary()
{
    // A second call takes no further reference on the module, so a single UnloadPreviewLibrary is
    // enough.
    if (g_hPreviewLibrary != nullptr)
        return FRAMEFORGE_OK;
    // The module table finds a full path only in the folder its module is
    // registered in: a PrevDLL elsewhere finds nothing, and nothing is read
    // from disk.
    const HMODULE module = LoadLibraryA(g_szPrevDLL[0] != 0 ? g_szPrevDLL : kLibraryName);
    if (module == nullptr)
        return FRAMEFORGE_E_DLL_LOAD;
    const auto entry = EntryAs<PeekcoreEntry>(GetProcAddress(module, "Peekcore"));
    if (entry == nullptr) {
        // The globals are set only when both module and entry were found, so after a failure
        // neither points anywhere.
        FreeLibrary(module);
        return FRAMEFORGE_E_DLL_LOAD;
    }
    g_hPreviewLibrary = module;
    g_pfnPeekcore = entry;
    return FRAMEFORGE_OK;
}

void UnloadPreviewLibrary()
{
    // PreviewInputs calls this after a failed load as well, when there is nothing to free.
    if (g_hPreviewLibrary != nullptr)
        FreeLibrary(g_hPreviewLibrary);
    g_hPreviewLibrary = nullptr;
    g_pfnPeekcore = nullptr;
}

// Works in place: `kept` never runs ahead of `i`, so no argument is overwritten before it is read.
// For {program, "-x", "a.MTS", "b.MTS"} with count 4, the files move to 1 and 2, index 3 becomes
// null and the result is 2.
int DropOptionArguments(int count, char** vector)
{
    int kept = 1;
    for (int i = 1; i < count; ++i) {
        if (vector[i][0] != '-')
            vector[kept++] = vector[i];
    }
    // When nothing was dropped this writes at index `count`, so the vector must have room for a
    // closing null there.
    vector[kept] = nullptr;
    return kept - 1;
}

int StartConverterLauncher()
{
    const std::string path = (std::filesystem::path(OwnFolder()) / AvchdProgramFile("Trandels.exe")).string();
    std::string line = "\"" + path + "\"";
    STARTUPINFOA startup {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process {};
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        const std::string text = ResourceStringWith(IDS_PREVIEW_NO_START, path);
        MessageBoxA(nullptr, text.c_str(), nullptr, MB_OK);
        return 0;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return 1;
}

int PevrinwMain(HINSTANCE instance, LPSTR, int showState)
{
    ResetPreviewerGlobals();
    if (!CreateInstanceLock())
        return 0;
    if (!TakeInstanceLock(INFINITE)) {
        CloseInstanceLock();
        return 0;
    }
    // Declared ahead of the first goto, because C++ does not allow a jump past an initialized
    // variable into its scope.
    int code = 0;
    int count = 0;
    char** vector = nullptr;
    if (!OpenSlotTable())
        goto cleanup;
    LoadPreviewSettings();
    g_hConverterInstance = instance;
    g_hProgramIcon = LoadIconA(instance, "MYICON");
    // The whole command line is split, not the tail, so the program's name sits at index 0 and the
    // files start at 1, as DropOptionArguments and PreviewInputs expect.
    if (!SplitCommandLine(GetCommandLineA(), &count, &vector))
        goto cleanup;
    count = DropOptionArguments(count, vector);
    if (count == 0) {
        // Other instances go on while the launcher starts.
        ReleaseInstanceLock();
        StartConverterLauncher();
        // Taken again because the cleanup block releases the lock on every path.
        TakeInstanceLock(INFINITE);
        goto cleanup;
    }
    SeedInstanceBackOff();
    if (!WaitForInstanceSlot())
        goto cleanup;
    // At least one core is used even when none is free: 3 free with a limit of 2 gives 2, and 0
    // free gives 1.
    g_nOwnCores = std::max(1, std::min(g_nFreeCores, g_nCoreLimit));
    if (!TakeInstanceSlot(instance, showState))
        goto cleanup;
    // A window that could not be made does not stop the run; the reports in the preview loop test
    // for a null window.
    if (CreatePreviewWindow())
        SetForegroundWindow(g_hPreviewWnd);
    code = PreviewInputs(count, vector);
    GiveBackInstanceCores();
    // Has to come after PreviewInputs, which may put the position back to the default after a
    // failure.
    SaveWindowPlacement();
    // The slot is free once its window is gone.
    if (g_hInstanceWindow != nullptr)
        DestroyWindow(g_hInstanceWindow);
    g_hInstanceWindow = nullptr;
cleanup:
    if (vector != nullptr)
        FreeCommandLine(vector);
    ReleaseInstanceLock();
    CloseSlotTable();
    CloseInstanceLock();
    return code;
}
