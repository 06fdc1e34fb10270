/*
 * Turns CSIDL numbers into folders of the user's XDG setup and hands them out as UTF-16 paths or
 * as an item list. The path calls share one route: FolderOf picks a native path, then Resolve
 * checks or creates it and copies it into the caller's buffer. The item list call takes the
 * desktop folder straight from UserDir, without looking at the disk. No result is cached, so a
 * changed environment or user-dirs.dirs shows in the next lookup that uses it.
 */
#include "platform/shell/ShellFolders.h"
#include "platform/shell/ItemList.h"

#include "platform/base/CString.h"
#include "platform/base/TextConv.h"
#include "platform/base/WinError.h"
#include "platform/kernel/InstallLayout.h"
#include "platform/kernel/Paths.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

namespace {

std::string Home()
{
    const char* home = std::getenv("HOME");
    return home != nullptr && *home != '\0' ? home : "/";
}

std::string ConfigHome()
{
    // A relative XDG_CONFIG_HOME counts as unset.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    return config != nullptr && *config == '/' ? config : Home() + "/.config";
}

// The folder user-dirs.dirs names for `key` (XDG_DOCUMENTS_DIR, ...), with
// $HOME put in; the environment's own value takes precedence.
std::string UserDir(const char* key, const char* fallback)
{
    if (const char* env = std::getenv(key); env != nullptr && *env == '/')
        return env;
    std::ifstream in(ConfigHome() + "/user-dirs.dirs");
    const std::string prefix = std::string(key) + "=\"";
    for (std::string line; std::getline(in, line);) {
        if (!line.starts_with(prefix) || !line.ends_with('"'))
            continue;
        // Keeps the text between the quotes: XDG_VIDEOS_DIR="$HOME/Films" gives $HOME/Films, and
        // with HOME=/home/u that becomes /home/u/Films.
        std::string value = line.substr(prefix.size(), line.size() - prefix.size() - 1);
        if (value.starts_with("$HOME"))
            value = Home() + value.substr(5);
        // A value that is still not absolute does not end the search: a later line for the same
        // key may serve, and the fallback comes last.
        if (value.starts_with('/'))
            return value;
    }
    return Home() + "/" + fallback;
}

std::optional<std::string> FolderOf(int csidl)
{
    switch (csidl) {
    case CSIDL_PERSONAL: return UserDir("XDG_DOCUMENTS_DIR", "Documents");
    case CSIDL_MYVIDEO: return UserDir("XDG_VIDEOS_DIR", "Videos");
    case CSIDL_APPDATA: return ConfigHome();
    case CSIDL_PROGRAM_FILES_COMMON: {
        std::string native;
        if (!WidePathToNative(GetCommonFilesFolder(), native))
            return std::nullopt;
        return native;
    }
    default: return std::nullopt;
    }
}

DWORD MakeFolders(const std::string& path)
{
    std::string partial;
    size_t pos = 0;
    while (pos != std::string::npos) {
        // Starting at pos + 1 skips the leading '/'. For "/a/b" the rounds make "/a" and then,
        // with pos at npos, the whole "/a/b". EEXIST is passed over because the upper levels are
        // normally there.
        pos = path.find('/', pos + 1);
        partial = path.substr(0, pos);
        if (mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
            return Win32ErrorFromErrno(errno);
    }
    return ERROR_SUCCESS;
}

HRESULT Resolve(int csidl, bool create, LPWSTR path)
{
    if (path == nullptr)
        return E_INVALIDARG;
    // Emptied first, so every later failure leaves the caller an empty text.
    path[0] = 0;
    std::optional<std::string> folder = FolderOf(csidl);
    if (!folder)
        return E_INVALIDARG;
    // The size test keeps a plain "/" from being trimmed to nothing.
    while (folder->size() > 1 && folder->ends_with('/'))
        folder->pop_back();
    // The installation's folders count as there, as they always are on
    // Windows: the linked-in modules are installed in them by name only.
    const bool virtualFolder = csidl == CSIDL_PROGRAM_FILES_COMMON;
    struct stat st {};
    if (!virtualFolder && (stat(folder->c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
        if (!create)
            return E_FAIL;
        if (const DWORD error = MakeFolders(*folder); error != ERROR_SUCCESS)
            return HRESULT_FROM_WIN32(error);
    }
    std::u16string wide;
    // Equality is refused too, because the terminator needs the last of the MAX_PATH places.
    if (!NativePathToWide(*folder, wide) || wide.size() >= MAX_PATH)
        return E_FAIL;
    wide.copy(path, wide.size());
    path[wide.size()] = 0;
    return S_OK;
}

} // namespace

BOOL SHGetSpecialFolderPathW(HWND, LPWSTR path, int csidl, BOOL create)
{
    // Only the `create` argument decides here; a CSIDL_FLAG_CREATE bit in `csidl` is masked off
    // and has no effect.
    return SUCCEEDED(Resolve(csidl & ~CSIDL_FLAG_CREATE, create != FALSE, path)) ? TRUE : FALSE;
}

HRESULT SHGetFolderPathW(HWND, int csidl, HANDLE, DWORD, LPWSTR path)
{
    return Resolve(csidl & ~CSIDL_FLAG_CREATE, (csidl & CSIDL_FLAG_CREATE) != 0, path);
}

BOOL SHGetFolderFromShellName(LPCWSTR name, LPWSTR path)
{
    if (name == nullptr || path == nullptr || CString(name).CompareNoCase(kDocumentsShellName) != 0)
        return FALSE;
    return SHGetSpecialFolderPathW(nullptr, path, CSIDL_PERSONAL, FALSE);
}

HRESULT SHGetSpecialFolderLocation(HWND, int csidl, ITEMIDLIST** list)
{
    if (list == nullptr)
        return E_INVALIDARG;
    *list = nullptr;
    if (csidl == CSIDL_SENDTO)
        return E_FAIL;
    std::u16string folder;
    const bool desktopFolder = csidl == CSIDL_DESKTOPDIRECTORY || csidl == CSIDL_COMMON_DESKTOPDIRECTORY;
    // The conversion runs only for the three desktop numbers. The flag bit is not masked here, so
    // a number carrying it is refused.
    if ((csidl != CSIDL_DESKTOP && !desktopFolder) || !Utf8ToUtf16(UserDir("XDG_DESKTOP_DIR", "Desktop"), folder))
        return E_INVALIDARG;
    *list = new ITEMIDLIST { CString(folder), csidl == CSIDL_DESKTOP };
    return S_OK;
}
