/*
 * Opens an existing folder through the desktop's opener and refuses every other request. The verb
 * is checked first, then the target is turned into an absolute path, and only a path that proves
 * to be a folder reaches the opener.
 */
#include "platform/shell/ShellExecute.h"

#include "platform/base/CString.h"
#include "platform/kernel/Paths.h"
#include "platform/shell/DesktopOpener.h"

#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

HINSTANCE Result(INT_PTR value) { return reinterpret_cast<HINSTANCE>(value); }

// The folder's absolute native path, so the opener can never read it as
// an option; empty when the target is no folder.
std::string FolderPath(LPCWSTR file)
{
    std::string native;
    if (file == nullptr || *file == 0 || !WidePathToNative(file, native))
        return {};
    // A relative name is joined to the current directory: "docs" in "/home" becomes "/home/docs".
    if (native.front() != '/') {
        char current[4096];
        if (getcwd(current, sizeof current) == nullptr)
            return {};
        native = std::string(current) + "/" + native;
    }
    struct stat info {};
    // stat follows symbolic links, so a link to a folder is accepted as one.
    if (stat(native.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return {};
    return native;
}

} // namespace

HINSTANCE ShellExecuteW(HWND, LPCWSTR operation, LPCWSTR file, LPCWSTR, LPCWSTR, int)
{
    if (operation == nullptr || CString(operation).CompareNoCase(u"open") != 0)
        return Result(SE_ERR_NOASSOC);
    const std::string folder = FolderPath(file);
    if (folder.empty())
        return Result(SE_ERR_FNF);
    if (!StartDesktopOpener(folder))
        return Result(SE_ERR_NOASSOC);
    // Callers see success in any value above 32.
    return Result(42);
}
