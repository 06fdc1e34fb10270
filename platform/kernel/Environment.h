#pragma once
// The process environment, the temp folder and the current folder under
// their Windows names. Values are UTF-8 on the system side.
//
// The calls that fill a buffer follow the Windows length contract: when the
// text and its terminating zero fit in `size` characters they return its
// length without the zero; otherwise they return the size needed,
// terminator included, and leave the buffer unspecified.

#include "platform/base/WinTypes.h"

// Names match without regard to case, as on Windows, an exact match first.
// An unset variable gives 0 with ERROR_ENVVAR_NOT_FOUND; a set one sets the
// last error to ERROR_SUCCESS, which tells an empty value from a missing one.
DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size);
// A null value removes the variable. A name that is empty or holds '=' is
// ERROR_INVALID_PARAMETER.
BOOL SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value);

// A folder only the user can write, always ending in '/': the first of
// TMPDIR, TEMP and TMP that names an absolute folder of the user's own with
// no group or other write (no link), else "suite-temp" in the user's cache
// folder, made 0700. 0 with ERROR_PATH_NOT_FOUND when none qualifies.
DWORD GetTempPathW(DWORD size, LPWSTR buffer);

// `folder` + '/' + up to 3 characters of `prefix` + the number in upper-case
// hex + ".tmp", written to `tempFileName` (MAX_PATH characters). With
// `unique` 0 numbers are tried until a new file could be created, and that
// file is left in place; otherwise only the name is made, from the low 16
// bits of `unique`. Returns the number used. A folder too long for the
// result is ERROR_FILENAME_EXCED_RANGE, a missing one ERROR_DIRECTORY.
UINT GetTempFileNameW(LPCWSTR folder, LPCWSTR prefix, UINT unique, LPWSTR tempFileName);

// Without a trailing separator, except for "/".
DWORD GetCurrentDirectoryW(DWORD size, LPWSTR buffer);
BOOL SetCurrentDirectoryW(LPCWSTR path);

// Every "%NAME%" of `source` with the variable's value (names without
// regard to case); a name that is not set stays as written, its '%'s
// included. ProgramFiles and CommonProgramFiles, when the environment sets
// neither, give the installation's folders (InstallLayout.h). The bytes of
// the result with its zero (UTF-8); when that exceeds `size`, nothing is
// written and that count is still the result. 0 with
// ERROR_NO_UNICODE_TRANSLATION for a source that is not UTF-8.
DWORD ExpandEnvironmentStringsA(LPCSTR source, LPSTR destination, DWORD size);
