/*
 * Keeps the converter's settings in the current user's registry key and runs the dialogs that
 * change them. LoadConverterSettings fills the process globals, the dialogs edit those globals,
 * and SaveConverterSettings writes three of them back: target folder, downmix and project folder
 * choice. The CPU limits and ConvDLL are only read here. RunSettings leads the user from the sound
 * choice to the target folder and, with a recent enough editor, to the project folder choice, and
 * then installs the filters and the shell integration.
 */
#include "avchd/trandelw/Trandelw.h"
#include "avchd/trandelw/ShellIntegration.h"

#include "avchd/common/ConversionRun.h"
#include "avchd/common/EditorLink.h"
#include "avchd/common/InstanceSlots.h"
#include "avchd/common/SettingsValues.h"
#include "platform/base/WinError.h"
#include "platform/com/ComRuntime.h"
#include "platform/gdi/AnsiGdi.h"
#include "platform/kernel/AnsiFiles.h"
#include "platform/kernel/Handles.h"
#include "platform/kernel/Mutexes.h"
#include "platform/kernel/Registry.h"
#include "platform/shell/FolderBrowser.h"
#include "platform/ui/AnsiDialogs.h"
#include "platform/ui/AnsiWindows.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/WindowClass.h"
#include "platform/ui/Windows.h"

#include <cstring>

namespace {

constexpr UINT kStringBrowseTitleXp = 4;
constexpr UINT kStringBrowseTitle = 12;

// Creates the key when it is absent, so opening also works on a first run; `disposition` then
// tells a new key from an old one. Null on failure, otherwise the caller closes the key.
HKEY OpenSettingsKey(DWORD* disposition)
{
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, kConverterSettingsKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
            nullptr, &key, disposition)
        != ERROR_SUCCESS)
        return nullptr;
    return key;
}

void WriteNumber(HKEY key, LPCSTR name, int value)
{
    const DWORD data = static_cast<DWORD>(value);
    RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof(data));
}

// The icon belongs to the window class, so other windows of the same class get it too. An icon
// that cannot be loaded leaves the class as it was.
void SetClassIcon(HWND window, LPCSTR icon)
{
    if (const HICON loaded = LoadIconA(g_hConverterInstance, icon))
        SetClassLongPtrA(window, GCLP_HICON, reinterpret_cast<LONG_PTR>(loaded));
}

// The pattern of both choice dialogs: `value` is copied at the start, the
// radio buttons `one` (1) and `zero` (0) change the copy, OK stores it and
// saves, Cancel ends with 2.
INT_PTR ChoiceDialog(HWND dialog, UINT message, WPARAM wParam, BOOL& value, int one, int zero, LPCSTR icon)
{
    // Static because it must last from one message to the next. Both dialogs share this one copy,
    // which works because they are modal and run one after the other, each setting it anew in
    // WM_INITDIALOG.
    static BOOL working = FALSE;
    switch (message) {
    case WM_INITDIALOG:
        CenterWindowOnScreen(dialog);
        SetClassIcon(dialog, icon);
        working = value ? TRUE : FALSE;
        CheckDlgButton(dialog, one, BST_UNCHECKED);
        CheckDlgButton(dialog, zero, BST_UNCHECKED);
        CheckDlgButton(dialog, working ? one : zero, BST_CHECKED);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == one) {
            working = TRUE;
        } else if (LOWORD(wParam) == zero) {
            working = FALSE;
        } else if (LOWORD(wParam) == IDOK) {
            // `value` refers to the global, and the save reads the globals, so the store has to
            // come first.
            value = working;
            SaveConverterSettings();
            EndDialog(dialog, 1);
        } else if (LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, 2);
        } else {
            return FALSE;
        }
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace

void LoadConverterSettings()
{
    DWORD disposition = 0;
    const HKEY key = OpenSettingsKey(&disposition);
    // The defaults come before the test of the key, so a failed open and a newly created key both
    // leave usable values.
    g_szTargetFolder[0] = 0;
    g_szConvDLL[0] = 0;
    g_bDownMix = TRUE;
    g_bOutKavelFolder = FALSE;
    g_nNumOfCPU = g_nLimOfCPU = g_nLimOfCore = 0;
    if (key == nullptr)
        return;
    if (disposition != REG_CREATED_NEW_KEY) {
        ReadSettingsText(key, "TargetFolder", g_szTargetFolder, sizeof(g_szTargetFolder));
        g_bDownMix = ReadSettingsNumber(key, "DownMix", 1) != 0 ? TRUE : FALSE;
        g_bOutKavelFolder = ReadSettingsNumber(key, "OutKavelFolder", 0) != 0 ? TRUE : FALSE;
        g_nNumOfCPU = ReadSettingsNumber(key, "NumOfCPU", 0);
        g_nLimOfCPU = ReadSettingsNumber(key, "LimOfCPU", 0);
        g_nLimOfCore = ReadSettingsNumber(key, "LimOfConvCore", 0);
        ReadSettingsText(key, "ConvDLL", g_szConvDLL, sizeof(g_szConvDLL));
    }
    RegCloseKey(key);
}

// Each accepted dialog calls this, so an earlier choice stays saved even when a later dialog is
// cancelled.
void SaveConverterSettings()
{
    DWORD disposition = 0;
    const HKEY key = OpenSettingsKey(&disposition);
    if (key == nullptr)
        return;
    // The size of a REG_SZ value counts the terminating null: "D:\Out" is stored as 7 bytes.
    RegSetValueExA(key, "TargetFolder", 0, REG_SZ, reinterpret_cast<const BYTE*>(g_szTargetFolder),
        static_cast<DWORD>(std::strlen(g_szTargetFolder) + 1));
    WriteNumber(key, "DownMix", g_bDownMix ? 1 : 0);
    WriteNumber(key, "OutKavelFolder", g_bOutKavelFolder ? 1 : 0);
    RegCloseKey(key);
}

INT_PTR SoundDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    return ChoiceDialog(dialog, message, wParam, g_bDownMix, IDC_SOUND_DOWNMIX, IDC_SOUND_SURROUND, "MYICON3");
}

INT_PTR KavelFolderDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    return ChoiceDialog(dialog, message, wParam, g_bOutKavelFolder, IDC_KAVEL_PROJECT, IDC_KAVEL_DEFAULT, "MYICON5");
}

int BrowseCallbackProc(HWND window, UINT message, LPARAM, LPARAM)
{
    if (message == BFFM_INITIALIZED) {
        CenterWindowOnScreen(window);
        SetClassIcon(window, "MYICON5");
        // TRUE as wParam says that lParam is a path text and not an item list, so the browser
        // opens at the present target folder.
        SendMessageA(window, BFFM_SETSELECTIONA, TRUE, reinterpret_cast<LPARAM>(g_szTargetFolder));
    }
    return 0;
}

int ChooseTargetFolder()
{
    CoInitialize(nullptr);
    // Must outlive the browse call, because `info` holds only a pointer to its text.
    const std::string title = ResourceString(g_nOsClass == 4 ? kStringBrowseTitle : kStringBrowseTitleXp);
    BROWSEINFOA info;
    info.lpszTitle = title.c_str();
    info.lpfn = &BrowseCallbackProc;
    const PIDLIST_ABSOLUTE chosen = SHBrowseForFolderA(&info);
    if (chosen == nullptr) {
        CoUninitialize();
        return 0;
    }
    // "Computer" gives no path: the outputs go beside their sources. A
    // path longer than the buffer is refused rather than cut.
    char path[kConverterPathBytes] {};
    const DWORD length = GetPathFromIDListLongA(chosen, path, sizeof(path));
    ILFree(chosen);
    CoUninitialize();
    if (length >= sizeof(path))
        return 0;
    std::memcpy(g_szTargetFolder, path, sizeof(path));
    SaveConverterSettings();
    return 1;
}

void RunSettings()
{
    const HANDLE mutex = CreateMutexA(nullptr, FALSE, kSettingsModeMutexName);
    // GetLastError has to be read right after the creation. When the name exists already,
    // CreateMutexA still returns a valid handle, which is why the branch below closes it.
    const bool another = mutex == nullptr || GetLastError() == ERROR_ALREADY_EXISTS;
    if (another) { // another settings mode is open
        if (mutex != nullptr)
            CloseHandle(mutex);
        ReleaseInstanceLock();
        return;
    }
    // Released before the first dialog, so that converters are not held up while the user chooses.
    // From here the settings mutex alone keeps a second settings mode out.
    ReleaseInstanceLock();
    if (DialogBoxParamA(g_hConverterInstance, "MYDLG2", nullptr, &SoundDialogProc, 0) == 1 && ChooseTargetFolder()) {
        bool chosen = true;
        // TrandelwMain uses the project folder only from version 450 on. For an older editor, say
        // 449, the flag is switched off and saved without asking.
        if (GetEditorVersion() < kEditorProjectFolderVersion) {
            g_bOutKavelFolder = FALSE;
            SaveConverterSettings();
        } else {
            chosen = DialogBoxParamA(g_hConverterInstance, "MYDLG3", nullptr, &KavelFolderDialogProc, 0) == 1;
        }
        // Cancel in the last dialog installs nothing.
        if (chosen)
            avchd::InstallFiltersAndShellIntegration();
    }
    // Held until the installation has ended, so two settings modes cannot install at the same
    // time.
    CloseHandle(mutex);
}
