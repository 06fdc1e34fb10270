#pragma once
// The shell's path-string helpers the programs use on fixed buffers. Both
// separators are read; the one written is '/'.

#include "platform/base/WinTypes.h"

// Removes the last part of the path and the separator before it: "/a/b"
// becomes "/a", "/a" becomes "/", "name" becomes "". TRUE when anything
// was removed.
BOOL PathRemoveFileSpecW(LPWSTR path);

// Ends a non-empty path with a separator unless it has one. The buffer is
// taken to hold MAX_PATH characters, as the shell takes it: when the
// separator would not fit, nothing is written and the result is null.
// Otherwise the terminator's address.
LPWSTR PathAddBackslashW(LPWSTR path);

// Whether anything (file, folder, or another kind of entry) is at the path;
// a link counts itself, whether its target is there or not, as the file
// attributes have it. Opening it is another matter: the file layer opens
// regular files only.
BOOL PathFileExistsW(LPCWSTR path);
