/*
 * Finds another running process of the same program by walking the top-level windows with a given
 * title and comparing the program file behind each.
 */
#include "skinlib/FirstInstance.h"

#include "platform/kernel/Handles.h"
#include "platform/kernel/Modules.h"
#include "platform/kernel/Processes.h"
#include "platform/ui/Windows.h"

namespace {

constexpr DWORD kPathUnits = 4096;

} // namespace

std::u16string CurrentProgramFile()
{
    char16_t path[kPathUnits] {};
    const DWORD n = GetModuleFileNameW(nullptr, path, kPathUnits);
    // A return equal to the buffer's size means a cut path, which must not be compared, so it
    // counts as none.
    return n == 0 || n >= kPathUnits ? std::u16string() : std::u16string(path, n);
}

std::u16string ProgramOfWindow(HWND hwnd)
{
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid == 0)
        return {};
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == nullptr)
        return {};
    char16_t path[kPathUnits] {};
    // In, the buffer's size; out, the path's length without the terminator.
    DWORD size = kPathUnits;
    const BOOL ok = QueryFullProcessImageNameW(process, 0, path, &size);
    CloseHandle(process);
    return ok ? std::u16string(path, size) : std::u16string();
}

HWND FindFirstInstance(const CString& title, const std::u16string& program)
{
    // ProgramOfWindow answers an empty text when it fails, so an empty `program` would match just
    // those windows.
    if (program.empty())
        return nullptr;
    HWND after = nullptr;
    for (;;) {
        const HWND hwnd = FindWindowExW(nullptr, after, nullptr, title);
        if (hwnd == nullptr)
            return nullptr;
        DWORD pid = 0;
        GetWindowThreadProcessId(hwnd, &pid);
        if (pid != GetCurrentProcessId() && ProgramOfWindow(hwnd) == program)
            return hwnd;
        // The next search starts behind this window; without it the same one would come back for
        // ever.
        after = hwnd;
    }
}
