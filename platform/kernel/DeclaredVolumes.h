#pragma once
// Folders the user declares to be volumes, with a label and a file-system
// name, and here with a drive letter and a drive type: the only drive
// letters there are. The declarations are an INI file of the user's own:
// $SUITE_VOLUMES, else $XDG_CONFIG_HOME/suite/volumes.ini, else
// ~/.config/suite/volumes.ini, read on every call, one section per
// letter:
//
//   [V:]
//   Folder=/srv/halden        an absolute folder; a section without one declares nothing
//   Label=HaldenSAN           as declared, case included
//   FileSystem=SNFS           as declared, case included
//   Type=fixed                fixed (the default), removable, remote, cdrom or ramdisk
//
// Any other section declares a volume without a letter, whose root is its
// folder (DeclareVolumeFolder names the section after the folder):
//
//   [/srv/cards/one]
//   Folder=/srv/cards/one
//   Label=CARD1
//   FileSystem=FAT32
//
// An empty Folder withdraws a declaration. The file is read again whenever
// it changed, so every process sees another's declarations and withdrawals
// at its next call.
//
// The file calls still take POSIX paths only: a program turns a path on a
// declared letter into one with DrivePathToNative.

#include "platform/base/CString.h"
#include "platform/base/WinTypes.h"

#include <vector>

constexpr UINT DRIVE_UNKNOWN = 0;
constexpr UINT DRIVE_NO_ROOT_DIR = 1;
constexpr UINT DRIVE_REMOVABLE = 2;
constexpr UINT DRIVE_FIXED = 3;
constexpr UINT DRIVE_REMOTE = 4;
constexpr UINT DRIVE_CDROM = 5;
constexpr UINT DRIVE_RAMDISK = 6;

constexpr DWORD FILE_CASE_SENSITIVE_SEARCH = 0x1;
constexpr DWORD FILE_CASE_PRESERVED_NAMES = 0x2;
constexpr DWORD FILE_UNICODE_ON_DISK = 0x4;

struct CDeclaredVolume {
    WCHAR letter { 0 }; // upper case; 0 for a folder declared without one
    CString folder;     // absolute, without a trailing separator (but "/")
    CString label;
    CString fileSystem;
    UINT driveType { DRIVE_FIXED };
};

// The declarations: the letters by letter, then those without a letter in
// the file's order.
std::vector<CDeclaredVolume> GetDeclaredVolumes();

// Bit n for each declared letter 'A' + n.
DWORD GetLogicalDrives();
// The declared type for the root "X:\" (or "X:/") of a declared letter;
// DRIVE_NO_ROOT_DIR for any other text, null included.
UINT GetDriveTypeW(LPCWSTR root);
// The declared label and file-system name of a declared letter's root (or
// of another root of the volume walk, VolumeWalk.h), a
// serial number from the folder's device and inode, 255 as the longest
// name, and case-sensitive, case-preserving, Unicode names. Any pointer may
// be null (with its size). FALSE with ERROR_PATH_NOT_FOUND for a path that
// is no volume's root or whose folder is not there, and with
// ERROR_INSUFFICIENT_BUFFER for a text that does not fit with its zero.
BOOL GetVolumeInformationW(LPCWSTR root, LPWSTR volumeName, DWORD volumeNameSize, LPDWORD serialNumber,
    LPDWORD maxComponentLength, LPDWORD fileSystemFlags, LPWSTR fileSystemName, DWORD fileSystemNameSize);

// "V:\HaldenAVFiles\a" (either separator, either case of the letter) on a
// declared letter V becomes the POSIX path below V's folder
// ("/srv/halden/HaldenAVFiles/a"); "V:" and "V:\" give the folder itself.
// FALSE, `native` untouched, with ERROR_PATH_NOT_FOUND for a path that does
// not start with a declared letter and a separator, and with
// ERROR_BAD_PATHNAME for one with a ".." part or a control character,
// which could lead out of the volume. Links below the folder are the
// opener's to judge.
BOOL DrivePathToNative(const CString& path, CString& native);

// Declares `folder` (absolute) a volume without a letter, with its label and
// file-system name, in the user's declarations (the file's folder is made
// when missing); WithdrawVolumeFolder takes the declaration back. FALSE with the last error when the file cannot be
// written (ERROR_INVALID_PARAMETER for a relative folder, or a folder
// holding ']' or a line break, which a section name cannot).
BOOL DeclareVolumeFolder(const CString& folder, const CString& label, const CString& fileSystem);
BOOL WithdrawVolumeFolder(const CString& folder);
// The declarations file the calls read now (empty when there is none).
CString DeclaredVolumesFile();
