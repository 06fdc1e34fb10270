/*
 * Finds the program to start and starts it with the caller's command tail. LauncherTarget looks in
 * three places in order: the path registered in the machine store, the named file beside the
 * running executable, and the folder below Program Files. Only the second is tested for being
 * readable, so a registered path whose file is gone still wins and shows up as a failed start.
 * RunLauncher quotes the result, creates the process without waiting for it and reports a failure
 * in a message box.
 */
#include "avchd/launchers/Launcher.h"

#include "avchd/common/AvchdPrograms.h"
#include "avchd/common/ConverterJob.h"
#include "avchd/common/SettingsValues.h"
#include "platform/base/TextConv.h"
#include "platform/kernel/AnsiFiles.h"
#include "platform/kernel/Environment.h"
#include "platform/kernel/Files.h"
#include "platform/kernel/Handles.h"
#include "platform/kernel/InstallLayout.h"
#include "platform/kernel/Modules.h"
#include "platform/kernel/Processes.h"
#include "platform/kernel/Registry.h"
#include "platform/ui/AnsiDialogs.h"

#include <filesystem>

namespace {

constexpr UINT kStringCouldNotExecute = 3;

// The machine path, or empty. The key is only read: the machine store is
// the administrator's, and a missing key means no path all the same.
std::string RegisteredPath(LPCSTR value)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kConverterSettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return {};
    char path[kConverterPathBytes];
    ReadSettingsText(key, value, path, sizeof(path));
    RegCloseKey(key);
    return path;
}

bool CanRead(const std::string& path)
{
    // Opening for reading also passes over a file that is there but that this user may not read.
    const HANDLE file
        = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(file);
    return true;
}

std::string ProgramFilesFolder()
{
    char expanded[kConverterPathBytes];
    const DWORD bytes = ExpandEnvironmentStringsA("%ProgramFiles%", expanded, sizeof(expanded));
    // An unset variable is left as its own text, so a leading '%' means there was no folder to
    // expand. The count includes the end, so a count equal to the buffer's size still fits.
    if (bytes != 0 && bytes <= sizeof(expanded) && expanded[0] != '%')
        return expanded;
    std::string folder;
    Utf16ToUtf8(GetProgramFilesFolder(), folder);
    return folder;
}

} // namespace

std::string LauncherTarget(LPCSTR value, LPCSTR windowsName)
{
    std::string path = RegisteredPath(value);
    if (!path.empty())
        return path;
    const std::string name = AvchdProgramFile(windowsName);
    char own[kConverterPathBytes];
    const DWORD length = GetModuleFileNameA(nullptr, own, sizeof(own));
    // A path cut short returns the full buffer size, so only a smaller length is a whole path.
    if (length != 0 && length < sizeof(own)) {
        const std::string candidate = (std::filesystem::path(own).parent_path() / name).string();
        if (CanRead(candidate))
            return candidate;
    }
    return ProgramFilesFolder() + "/Orvane/AVCHD converter/" + name;
}

int RunLauncher(HINSTANCE instance, LPCSTR value, LPCSTR windowsName, LPCSTR commandTail)
{
    g_hConverterInstance = instance;
    const std::string path = LauncherTarget(value, windowsName);
    // The quotes keep a path with spaces, such as one below "AVCHD converter", together as the
    // first argument.
    std::string line = "\"" + path + "\" " + (commandTail != nullptr ? commandTail : "");
    STARTUPINFOA startup {};
    PROCESS_INFORMATION process {};
    if (CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        // Closing the handles does not end the new process; it runs on after the launcher has
        // returned.
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    } else {
        MessageBoxA(nullptr, ResourceStringWith(kStringCouldNotExecute, path).c_str(), nullptr, MB_OK);
    }
    return 1;
}
