#pragma once
// The shell link object: a shortcut file read through COM, as a program
// asks for the target of a shortcut dropped on it. It is a class of this
// layer (CLSID_ShellLink, in-process) with IShellLinkW and IPersistFile.
//
// A shortcut here is one of this system's own:
// - a desktop entry (a "[Desktop Entry]" group): Type=Link with a local
//   file:// URL gives that file; Type=Application gives the program of its
//   Exec line (its first word, quoted or not, when it is an absolute path);
// - a symbolic link: its target, a relative one resolved against the link's
//   folder (the target need not exist).
// Any other file fails to load. Shortcut files of the Windows form are not
// read: their targets name drives and shares that do not exist here.
//
// A shortcut is saved as an executable launcher (Type=Application) whose
// Exec line starts the target with the files dropped on it. A link path
// ending in ".lnk" names the entry with ".desktop" in its place.
// See docs/platform-shell.md.

#include "platform/com/Unknown.h"
#include "platform/kernel/Files.h"

#include <string>
#include <string_view>

inline constexpr CLSID CLSID_ShellLink { 0x00021401, 0x0000, 0x0000, { 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46 } };
inline constexpr IID IID_IShellLinkW { 0x000214F9, 0x0000, 0x0000, { 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46 } };
inline constexpr IID IID_IShellLinkA { 0x000214EE, 0x0000, 0x0000, { 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46 } };
inline constexpr IID IID_IPersist { 0x0000010C, 0x0000, 0x0000, { 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46 } };
inline constexpr IID IID_IPersistFile { 0x0000010B, 0x0000, 0x0000, { 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46 } };

constexpr DWORD STGM_READ = 0x00000000;
constexpr DWORD STGM_WRITE = 0x00000001;
constexpr DWORD STGM_READWRITE = 0x00000002;

constexpr HRESULT E_NOT_SUFFICIENT_BUFFER = HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);

constexpr DWORD SLGP_SHORTPATH = 0x1;
constexpr DWORD SLGP_UNCPRIORITY = 0x2;
constexpr DWORD SLGP_RAWPATH = 0x4;

struct IPersist : IUnknown {
    using InterfaceBase = IUnknown;
    static constexpr const IID& InterfaceId = IID_IPersist;
    virtual HRESULT GetClassID(CLSID* clsid) = 0;
};

struct IPersistFile : IPersist {
    using InterfaceBase = IPersist;
    static constexpr const IID& InterfaceId = IID_IPersistFile;
    // S_FALSE: nothing was changed since the load.
    virtual HRESULT IsDirty() = 0;
    // Reads the shortcut `fileName` (a native path); E_FAIL for a file that
    // is no shortcut of this system, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)
    // for none. Only read modes are taken (E_INVALIDARG otherwise).
    virtual HRESULT Load(LPCWSTR fileName, DWORD mode) = 0;
    // Writes the shortcut as a launcher entry at `fileName` (a null name:
    // the file last loaded or saved), whole or not at all, mode 0755, its
    // Name the file's title. E_FAIL with no target set; E_INVALIDARG for a
    // target or name holding a control character (no Exec line carries
    // one); the system's error when the file cannot be written.
    virtual HRESULT Save(LPCWSTR fileName, BOOL remember) = 0;
};

struct IShellLinkW : IUnknown {
    using InterfaceBase = IUnknown;
    static constexpr const IID& InterfaceId = IID_IShellLinkW;
    // The target's path into `file` (`chars` with the terminator). A target
    // that does not fit is never cut: E_NOT_SUFFICIENT_BUFFER and an empty
    // text. S_FALSE and an empty text when nothing was loaded. The find
    // data, when given, is zeroed; the flags change nothing (there are no
    // short or UNC forms here).
    virtual HRESULT GetPath(LPWSTR file, int chars, WIN32_FIND_DATAW* data, DWORD flags) = 0;
    // The target a Save writes (either separator); E_INVALIDARG for null.
    virtual HRESULT SetPath(LPCWSTR file) = 0;
};

// The ANSI form (UTF-8 texts).
struct IShellLinkA : IUnknown {
    using InterfaceBase = IUnknown;
    static constexpr const IID& InterfaceId = IID_IShellLinkA;
    virtual HRESULT SetPath(LPCSTR file) = 0;
};

// The file a shortcut path names here: ".lnk" (any case) at its end
// becomes ".desktop"; any other path is itself. Native, '/' only.
std::string ShortcutFilePath(std::string_view path);

// Makes sure CLSID_ShellLink is registered with the COM layer (it is, once
// this file's object is linked in; callers of CoCreateInstance that name
// the class call this first so that the linker keeps it).
void RegisterShellLinkClass();
