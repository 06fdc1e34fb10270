#pragma once
// The INI profile calls over UTF-8 files, with Windows' rules: section and key
// names match without regard to case; a missing file, section or key gives
// the caller's default; a write replaces the value where it stands, or
// appends the key to its section, the section to the file, or creates the
// file.
//
// Parsed files stay cached (checked against the file's identity, size and
// times on each call). A write changes the cached file and is checked at once
// (folder, read-only file); the file itself is rewritten a moment later
// (about 100 ms), at exit, or on WritePendingProfiles, through a temporary
// file and a rename, so a crash never leaves half a file and a save of
// thousands of keys rewrites it only a few times. WritePrivateProfileStringW
// with null section, key and value writes everything pending and waits for
// the disk, as the flush of Windows' profile cache.
//
// Section and key must be given to the read call (no name enumeration), and
// a write takes no null key or value (no deletion). A section, key or value
// that would read back as other lines, keys or sections is refused.

#include "platform/base/WinTypes.h"

// Copies the value (or the default, without its trailing blanks) into the
// buffer and returns the characters copied. A value that does not fit is cut
// to size - 1 characters (last error ERROR_MORE_DATA).
DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue, LPWSTR buffer, DWORD size,
    LPCWSTR fileName);

// An optional sign and decimal digits, or "0x" and hexadecimal digits, read up
// to the first other character and wrapped to 32 bits. A missing key, and a
// key whose value is empty, give the default.
UINT GetPrivateProfileIntW(LPCWSTR section, LPCWSTR key, INT defaultValue, LPCWSTR fileName);

BOOL WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR fileName);

// Writes every profile change not yet on disk; the file calls run it before
// they open, copy, move or delete a file, so they never see an older profile.
void WritePendingProfiles();
