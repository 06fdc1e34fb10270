#pragma once
// The end of the converter's settings mode: the four filter files the
// conversion library names, registered in their newest copy, and the shell
// integration (the machine-wide records the launchers read, the "TRANDEL"
// file type with its verbs, the association of .m2ts and .mts, the desktop
// entries of the verbs and the video/mp2t association, and the desktop
// launchers). See docs/avchd-trandelw.md, "Filters and the shell".
//
// Registering a filter writes its file's path as the class's
// InprocServer32 value in the machine store: no program is run and no file
// is loaded. ANSI texts (UTF-8), one thread.

#include "platform/base/WinTypes.h"

#include <string>

namespace avchd {

// One row of the filter table.
struct CFilterFile {
    const char* file;         // "Huemill.ax"
    const char* classId;      // "{AA6ABA99-...}"
    const char* baseVariable; // "%ProgramFiles%"
    const char* folder;       // "Orvane\\Tindle"
};
extern const CFilterFile kFilterFiles[4];

// The verbs' desktop entries in the machine's applications folder, and
// the MIME type both extensions have.
inline constexpr char kConvertEntryName[] = "orvane-trandel-convert.desktop";
inline constexpr char kPreviewEntryName[] = "orvane-pevrin-preview.desktop";
inline constexpr char kTransportStreamType[] = "video/mp2t";

// The last-write time of `path` (its creation time when that is 0) as a
// 64-bit file time; 0 when it cannot be opened for reading.
ULONGLONG GetFileWriteTime(LPCSTR path);
// The folder `csidl` stands for into `buffer` (MAX_PATH bytes). FALSE with
// an empty buffer when there is none here (Send To), so that no caller
// builds a name at the root.
BOOL GetSpecialFolderPath(int csidl, LPSTR buffer);
// This program's folder and `name`: 1; -1 when `name` is this program's
// own file name (without regard to case); 0 when the path does not fit or,
// with `mustExist`, the file cannot be opened.
int GetSiblingPath(LPCSTR name, LPSTR buffer, DWORD size, BOOL mustExist);

// 1 when `path`'s class `classId` is registered: with a file that can be
// opened, its path written to the machine store (0 when that write
// fails); without one, only when the class is known already.
int RegisterFilterFile(LPCSTR path, LPCSTR classId);
// The newest of the copy beside the converter and the one in the base
// folder, unless the registered file is at least as new; message 9 with
// the file's name when it can be neither kept nor registered.
int EnsureFilter(LPCSTR file, LPCSTR classId, LPCSTR baseVariable, LPCSTR folder);
// The four rows in order, up to the first failure.
int EnsureFilters();

// A shortcut at `linkPath` (a ".lnk" name is saved as ".desktop") to
// `targetPath`, through the shell's link object; 1 on success.
int MakeShellLink(LPCSTR linkPath, LPCSTR targetPath);
// Each in the folder `csidl`: 1 on success, 0 on any failure.
int CreateConverterShortcut(int csidl);
int CreatePreviewerShortcut(int csidl);
int CreateCodecToolShortcut(int csidl);
int CopyConverterLauncher(int csidl);
int CopyPreviewerLauncher(int csidl);
int DeleteConverterShortcut(int csidl);
int DeletePreviewerShortcut(int csidl);

// 1 when every step up to the desktop launchers went through; 0 at the
// first that failed (the launchers' own failures are ignored).
int InstallShellIntegration();

// Step 6 of the settings mode: the filters, then, when they are all there,
// the shell integration. 0 filters missing, 1 integration stopped, 2 done.
int InstallFiltersAndShellIntegration();

// The machine-wide folders the desktop reads: the first of XDG_DATA_DIRS
// (else /usr/local/share) with "/applications", and the first of
// XDG_CONFIG_DIRS (else /etc/xdg).
std::string MachineApplicationsFolder();
std::string MachineConfigFolder();

} // namespace avchd
