#pragma once
// The ANSI ("A") forms of the kernel calls the ANSI programs use, over the
// wide calls. Texts are UTF-8 (the ANSI code page here); a text that is not
// fails the call with ERROR_NO_UNICODE_TRANSLATION. A text given back into
// a buffer of bytes is cut, where it must be, before a whole character.

#include "platform/base/WinTypes.h"

#include <string_view>

// The string of the module's table (LoadStringW), cut to fit `size` bytes
// with its terminator; its length in bytes, 0 when there is none.
int LoadStringA(HINSTANCE module, UINT id, LPSTR buffer, int size);
// As GetModuleFileNameW: a path that does not fit is cut and terminated,
// the result is then `size` with ERROR_INSUFFICIENT_BUFFER.
DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);
HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
    DWORD flagsAndAttributes, HANDLE templateFile);
// The last component of `path` (after its last '/' or '\'), extension
// kept. 0 when it fits in `size` bytes; else the bytes it needs with its
// terminator, and nothing is written; -1 for an empty path or a path that
// ends with a separator.
short GetFileTitleA(LPCSTR path, LPSTR buffer, WORD size);

// `text` into `size` bytes, cut before a whole character, terminated; the
// bytes written without the terminator.
int CopyUtf8Out(std::string_view text, LPSTR buffer, size_t size);

// CreateDirectoryW of a UTF-8 path (one level, as the wide call).
BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES security);
// The absolute form of `path`: relative to the current folder, "." and ".."
// taken out, nothing looked up. The buffer contract of the environment
// calls: the length without the zero when it fits in `size` bytes, else
// the size it needs with the zero (nothing written); 0 for an empty or
// non-UTF-8 path. `filePart` (may be null) points at the last component,
// or is null when the path ends with a separator.
DWORD GetFullPathNameA(LPCSTR path, DWORD size, LPSTR buffer, LPSTR* filePart);

// CopyFileW and DeleteFileW of UTF-8 paths.
BOOL CopyFileA(LPCSTR from, LPCSTR to, BOOL failIfExists);
BOOL DeleteFileA(LPCSTR path);
