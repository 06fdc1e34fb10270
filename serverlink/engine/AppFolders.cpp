/*
 * Finds folders through the platform's module, shell and path calls and hands them out as wide
 * strings. Failure shows as FALSE or an empty string, and the default output folder is built on
 * that: each candidate is tried in turn and an empty one passes on to the next. The home folder is
 * looked up without the shell, from the environment and the user database.
 */
#include "serverlink/engine/AppFolders.h"

#include "platform/base/WinError.h"
#include "platform/kernel/Environment.h"
#include "platform/kernel/Files.h"
#include "platform/kernel/Modules.h"
#include "platform/kernel/Paths.h"
#include "platform/shell/ShellFolders.h"
#include "serverlink/engine/PathUtils.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The user's home folder from HOME, else the user database; empty when
// neither gives one other than the root.
CString HomeFolder()
{
    std::string home;
    if (const char* env = std::getenv("HOME"); env != nullptr)
        home = env;
    if (home.empty() || home == "/") {
        std::vector<char> scratch(16384);
        passwd entry {};
        passwd* found = nullptr;
        // pw_dir points into scratch, so it is copied into home before the block ends.
        if (getpwuid_r(getuid(), &entry, scratch.data(), scratch.size(), &found) == 0 && found != nullptr
            && found->pw_dir != nullptr)
            home = found->pw_dir;
    }
    // "/home/u//" becomes "/home/u", and "//" shrinks to "/", which is refused below.
    while (home.size() > 1 && home.back() == '/')
        home.pop_back();
    std::u16string wide;
    if (home.empty() || home == "/" || !NativePathToWide(home, wide))
        return CString();
    return FolderExists(wide.c_str()) ? CString(wide) : CString();
}

} // namespace

BOOL GetModuleFolderPath(HMODULE module, LPWSTR buffer)
{
    if (buffer == nullptr)
        return FALSE;
    buffer[0] = 0;
    const DWORD length = GetModuleFileNameW(module, buffer, kFolderBufferChars);
    // A length equal to the buffer size means the path was cut off.
    if (length == 0 || length >= kFolderBufferChars) {
        buffer[0] = 0;
        return FALSE;
    }
    DWORD end = length;
    // Stops just after the last separator: "/opt/serverlink/serverlink" gives end 16 and leaves
    // "/opt/serverlink/".
    while (end > 0 && buffer[end - 1] != u'/' && buffer[end - 1] != u'\\')
        --end;
    if (end == 0) {
        buffer[0] = 0;
        return FALSE;
    }
    buffer[end] = 0;
    return TRUE;
}

CString GetModuleFolder()
{
    char16_t buffer[kFolderBufferChars];
    return GetModuleFolderPath(nullptr, buffer) ? CString(buffer) : CString();
}

BOOL GetSpecialFolderBuffer(int csidl, LPWSTR buffer)
{
    if (buffer == nullptr)
        return FALSE;
    return SUCCEEDED(SHGetFolderPathW(nullptr, csidl, nullptr, 0, buffer)) ? TRUE : FALSE;
}

CString GetSpecialFolderPath(int csidl, BOOL create)
{
    char16_t buffer[kFolderBufferChars];
    return GetSpecialFolderBuffer(csidl | (create ? CSIDL_FLAG_CREATE : 0), buffer) ? CString(buffer) : CString();
}

CString GetDefaultOutputFolder()
{
    const CString videos = GetSpecialFolderPath(CSIDL_MYVIDEO, TRUE);
    if (!videos.IsEmpty())
        return videos;
    const CString documents = GetSpecialFolderPath(CSIDL_PERSONAL, FALSE);
    if (!documents.IsEmpty()) {
        const CString inDocuments = JoinPathWithSeparator(documents, u"Videos", u'\\');
        if (CreateFolderPath(inDocuments, FALSE))
            return inDocuments;
    }
    const CString home = HomeFolder();
    if (!home.IsEmpty())
        return home;
    char16_t temp[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
    // When the buffer is too small, GetTempPathW returns the size needed and no usable text, so
    // such a length is taken as 0.
    return StripTrailingSlash(CString(temp, static_cast<int>(length > MAX_PATH ? 0 : length)));
}
