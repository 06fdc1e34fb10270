#pragma once
// A file's last-write time and size, read without disturbing other openers:
// the file is opened for no data access, which no share mode refuses.

#include "platform/base/WinTypes.h"

// The last-write time to the 100 ns. On failure the last Win32 error as an
// HRESULT, E_FAIL when there is none; E_POINTER for a null argument.
HRESULT GetFileWriteTime(LPCWSTR path, FILETIME* writeTime);
// The same, and the size when `size` is not null.
HRESULT GetFileTimeAndSize(LPCWSTR path, ULONGLONG* size, FILETIME* writeTime);

