#pragma once
// The shell's special folders, mapped to the user's XDG folders and to the
// installation's layout. Paths are native, without a trailing separator.

#include "platform/base/WinTypes.h"

constexpr int CSIDL_DESKTOP = 0x0000;               // the shell's root; its folder XDG_DESKTOP_DIR or ~/Desktop
constexpr int CSIDL_PERSONAL = 0x0005;              // documents: XDG_DOCUMENTS_DIR or ~/Documents
constexpr int CSIDL_MYVIDEO = 0x000E;               // videos: XDG_VIDEOS_DIR or ~/Videos
constexpr int CSIDL_APPDATA = 0x001A;               // XDG_CONFIG_HOME or ~/.config
constexpr int CSIDL_PROGRAM_FILES_COMMON = 0x002B;  // the installation's "Common Files"
constexpr int CSIDL_FLAG_CREATE = 0x8000;
constexpr int CSIDL_SENDTO = 0x0009;                 // none here: see SHGetSpecialFolderLocation
constexpr int CSIDL_DESKTOPDIRECTORY = 0x0010;       // the desktop folder
constexpr int CSIDL_COMMON_DESKTOPDIRECTORY = 0x0019; // the desktop folder

// FALSE for a folder it does not know, or one that is missing and not to
// be created (or cannot be). The installation's folders are always given,
// whether they exist on disk or not.
BOOL SHGetSpecialFolderPathW(HWND owner, LPWSTR path, int csidl, BOOL create);
// The same with CSIDL_FLAG_CREATE in `csidl`; E_FAIL, E_INVALIDARG or the
// creation's error.
HRESULT SHGetFolderPathW(HWND owner, int csidl, HANDLE token, DWORD flags, LPWSTR path);

// The shell name of the documents folder ("My Documents"), which programs
// pass where a folder path goes.
constexpr const char16_t* kDocumentsShellName = u"::{450d8fba-ad25-11d0-98a8-0800361b1103}";
// The folder a shell name stands for (compared without case): the
// documents folder for kDocumentsShellName. FALSE for any other text, or
// when the folder cannot be found; `path` holds MAX_PATH characters.
BOOL SHGetFolderFromShellName(LPCWSTR name, LPWSTR path);

// The item list of a special folder (free it with ILFree): CSIDL_DESKTOP,
// the root of the namespace, which change notifications take to mean every
// folder; CSIDL_DESKTOPDIRECTORY and CSIDL_COMMON_DESKTOPDIRECTORY, the
// user's desktop folder (there is no desktop shared by all users here).
// CSIDL_SENDTO has no folder here (the file managers' "Open With" of the
// MIME associations stands for it): E_FAIL. E_INVALIDARG for another
// folder or a null pointer.
struct ITEMIDLIST;
HRESULT SHGetSpecialFolderLocation(HWND owner, int csidl, ITEMIDLIST** list);
