/*
 * Opens a help file by turning its path native and passing it to the desktop's opener.
 */
#include "platform/shell/HtmlHelp.h"

#include "platform/base/WinError.h"
#include "platform/kernel/Paths.h"
#include "platform/shell/DesktopOpener.h"

#include <string>

HWND HtmlHelpW(HWND, LPCWSTR file, UINT command, DWORD_PTR)
{
    // Set first, as the answer for the early returns; success clears it.
    SetLastError(ERROR_FILE_NOT_FOUND);
    if (command != HH_DISPLAY_TOPIC && command != HH_DISPLAY_TOC)
        return nullptr;
    std::string native;
    if (file == nullptr || *file == 0 || !WidePathToNative(file, native))
        return nullptr;
    if (!StartDesktopOpener(native))
        return nullptr;
    SetLastError(0);
    return nullptr;
}
