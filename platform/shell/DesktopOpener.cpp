/*
 * Finds xdg-open on PATH and starts it on one path without waiting. The search gives an empty
 * string when nothing fits, which the start turns into false, as it does text that cannot be
 * converted from UTF-8.
 */
#include "platform/shell/DesktopOpener.h"

#include "platform/base/CString.h"
#include "platform/kernel/Handles.h"
#include "platform/kernel/Processes.h"

#include <cstdlib>
#include <string_view>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The first executable regular file of that name in PATH's folders; an
// empty or relative entry (the current folder) is not searched.
std::string FindOnPath(std::string_view name)
{
    const char* path = std::getenv("PATH");
    std::string_view rest(path != nullptr ? path : "");
    while (!rest.empty()) {
        const size_t colon = rest.find(':');
        const std::string_view folder = rest.substr(0, colon);
        // The last entry has no colon after it and leaves rest empty, which ends the loop. For
        // "/usr/bin::bin:/bin" only /usr/bin and /bin are tried.
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        if (folder.empty() || folder.front() != '/')
            continue;
        std::string candidate = std::string(folder) + "/" + std::string(name);
        struct stat info {};
        // Folders can pass the X_OK test too, so the file type is checked as well.
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

} // namespace

bool StartDesktopOpener(const std::string& nativePath)
{
    const std::string opener = FindOnPath("xdg-open");
    CString program;
    CString argument;
    if (opener.empty() || !CString::FromUtf8(opener, program) || !CString::FromUtf8(nativePath, argument))
        return false;
    PROCESS_INFORMATION started {};
    if (!CreateProcessFromArguments(program, { CString(u"xdg-open"), argument }, &started))
        return false;
    // Nobody waits for the opener, so both handles are given back at once.
    CloseHandle(started.hProcess);
    CloseHandle(started.hThread);
    return true;
}
