/*
 * Provides the narrow-character file, module and string calls, mostly by converting to UTF-16 and
 * forwarding to the wide versions. Incoming paths go through CAnsiArgument, whose IsValid is
 * checked before Get is used. Module names and resource strings come back as UTF-8 through
 * CopyUtf8Out. GetFileTitleA and GetFullPathNameA work on the narrow text themselves.
 */
#include "platform/kernel/AnsiFiles.h"

#include "platform/base/AnsiArgument.h"
#include "platform/base/TextConv.h"
#include "platform/base/WinError.h"
#include "platform/kernel/Files.h"
#include "platform/kernel/Modules.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

int CopyUtf8Out(std::string_view text, LPSTR buffer, size_t size)
{
    if (buffer == nullptr || size == 0)
        return 0;
    size_t n = std::min(text.size(), size - 1);
    // Bytes of the form 10xxxxxx continue a character, so the cut moves back to where that
    // character starts. For "a" plus a two-byte character and size 3, n starts at 2, text[2] is a
    // continuation byte, and n drops to 1. The test against text.size() keeps text[n] in range
    // when everything fits.
    while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
    return static_cast<int>(n);
}

// A string too long for the buffer is cut without an error; the result counts UTF-8 bytes, without
// the closing zero.
int LoadStringA(HINSTANCE module, UINT id, LPSTR buffer, int size)
{
    if (buffer == nullptr || size <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Leaves an empty string behind if a later step fails.
    buffer[0] = 0;
    std::u16string wide(4096, u'\0');
    const int length = LoadStringW(module, id, wide.data(), static_cast<int>(wide.size()));
    if (length <= 0)
        return 0;
    wide.resize(static_cast<size_t>(length));
    std::string text;
    if (!Utf16ToUtf8(wide, text)) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    return CopyUtf8Out(text, buffer, static_cast<size_t>(size));
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size)
{
    std::u16string wide(32768, u'\0');
    const DWORD length = GetModuleFileNameW(module, wide.data(), static_cast<DWORD>(wide.size()));
    if (length == 0)
        return 0;
    wide.resize(length);
    std::string path;
    if (!Utf16ToUtf8(wide, path)) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    if (buffer == nullptr || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // The closing zero needs room too, so 10 bytes do not fit in a size of 10. The cut path is
    // still written, and a result equal to size tells the caller so.
    if (path.size() >= size) {
        CopyUtf8Out(path, buffer, size);
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    CopyUtf8Out(path, buffer, size);
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(path.size());
}

HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
    DWORD flagsAndAttributes, HANDLE templateFile)
{
    const CAnsiArgument widePath(path);
    // Failure here is INVALID_HANDLE_VALUE, not null.
    if (!widePath.IsValid())
        return INVALID_HANDLE_VALUE;
    return CreateFileW(widePath.Get(), access, share, security, disposition, flagsAndAttributes, templateFile);
}

// Returns 0 on success, -1 when there is no title, as after a trailing slash, or else the size
// needed including the zero.
short GetFileTitleA(LPCSTR path, LPSTR buffer, WORD size)
{
    if (path == nullptr || path[0] == 0)
        return -1;
    const std::string_view text(path);
    const size_t slash = text.find_last_of("/\\");
    const std::string_view title = slash == std::string_view::npos ? text : text.substr(slash + 1);
    if (title.empty())
        return -1;
    // The cap keeps a very long size from turning negative in a short.
    if (buffer == nullptr || title.size() + 1 > size)
        return static_cast<short>(std::min<size_t>(title.size() + 1, 0x7FFF));
    std::memcpy(buffer, title.data(), title.size());
    buffer[title.size()] = 0;
    return 0;
}

BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES security)
{
    const CAnsiArgument widePath(path);
    return widePath.IsValid() ? CreateDirectoryW(widePath.Get(), security) : FALSE;
}

DWORD GetFullPathNameA(LPCSTR path, DWORD size, LPSTR buffer, LPSTR* filePart)
{
    if (filePart != nullptr)
        *filePart = nullptr;
    const CAnsiArgument check(path);
    if (path == nullptr || path[0] == 0 || !check.IsValid()) {
        SetLastError(ERROR_INVALID_NAME);
        return 0;
    }
    std::string text(path);
    std::replace(text.begin(), text.end(), '\\', '/');
    std::error_code error;
    std::filesystem::path full = std::filesystem::path(text);
    if (!full.is_absolute()) {
        const std::filesystem::path current = std::filesystem::current_path(error);
        if (error) {
            SetLastError(ERROR_PATH_NOT_FOUND);
            return 0;
        }
        full = current / full;
    }
    // Resolves "." and ".." by text alone, without looking at the disk: "a\..\b.txt" under /home
    // becomes /home/b.txt.
    std::string result = full.lexically_normal().string();
    // Normalising "dir/." yields "dir/"; the slash is dropped unless the caller wrote one, and a
    // lone root keeps its own.
    if (result.size() > 1 && result.back() == '/' && text.back() != '/')
        result.pop_back();
    // The size needed counts the zero, whereas the length returned on success does not.
    if (buffer == nullptr || result.size() + 1 > size)
        return static_cast<DWORD>(result.size() + 1);
    std::memcpy(buffer, result.data(), result.size() + 1);
    // Points into the caller's buffer and stays null when the path ends in a slash.
    if (filePart != nullptr && result.back() != '/')
        *filePart = buffer + result.find_last_of('/') + 1;
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(result.size());
}

BOOL CopyFileA(LPCSTR from, LPCSTR to, BOOL failIfExists)
{
    const CAnsiArgument wideFrom(from);
    const CAnsiArgument wideTo(to);
    // Both paths are checked first, so an unusable target stops the call before any copying.
    if (!wideFrom.IsValid() || !wideTo.IsValid())
        return FALSE;
    return CopyFileW(wideFrom.Get(), wideTo.Get(), failIfExists);
}

BOOL DeleteFileA(LPCSTR path)
{
    const CAnsiArgument widePath(path);
    return widePath.IsValid() ? DeleteFileW(widePath.Get()) : FALSE;
}
