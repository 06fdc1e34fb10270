/*
 * Maps a Windows program name to its file name here and sorts the system's version into a few
 * classes.
 */
#include "avchd/common/AvchdPrograms.h"

#include "platform/kernel/SystemInfo.h"

#include <algorithm>
#include <cctype>

std::string AvchdProgramFile(std::string_view windowsName)
{
    const auto same = [](std::string_view a, std::string_view b) {
        // Sizes are compared first, as std::equal reads as many characters of b as a has.
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
            return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
        });
    };
    for (const CAvchdProgramName& program : kAvchdPrograms) {
        if (same(program.windowsName, windowsName))
            return program.fileName;
    }
    return {};
}

int WindowsGeneration()
{
    OSVERSIONINFOA info;
    if (!GetVersionExA(&info))
        return 0;
    if (info.dwPlatformId != VER_PLATFORM_WIN32_NT)
        return 0;
    if (info.dwMajorVersion <= 4)
        return 1;
    // Version 5.0 gives 2 and 5.1 gives 3; 6.0 falls through to 4.
    if (info.dwMajorVersion == 5)
        return info.dwMinorVersion == 0 ? 2 : 3;
    return 4;
}
