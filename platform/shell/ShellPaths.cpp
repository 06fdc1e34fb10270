/*
 * Edits path strings in place in the caller's buffer, taking either slash as a separator, and asks
 * the file layer whether a path exists.
 */
#include "platform/shell/ShellPaths.h"

#include "platform/kernel/Files.h"

#include <cstddef>
#include <string>

namespace {

bool IsSeparator(WCHAR c) { return c == u'/' || c == u'\\'; }

size_t Length(LPCWSTR text) { return std::char_traits<WCHAR>::length(text); }

} // namespace

BOOL PathRemoveFileSpecW(LPWSTR path)
{
    if (path == nullptr || path[0] == 0)
        return FALSE;
    const size_t length = Length(path);
    size_t cut = length;
    while (cut > 0 && !IsSeparator(path[cut - 1]))
        --cut;
    if (cut == 0) {
        // A bare name: nothing of a folder is left.
        path[0] = 0;
        return TRUE;
    }
    // The separator goes with the name, except the root's own.
    size_t end = cut - 1;
    // A run of separators goes as one: in "/a//b" the cut is 4 and end falls from 3 to 2, which
    // leaves "/a".
    while (end > 0 && IsSeparator(path[end - 1]))
        --end;
    if (end == 0)
        end = 1;
    if (end == length)
        return FALSE;
    path[end] = 0;
    return TRUE;
}

LPWSTR PathAddBackslashW(LPWSTR path)
{
    if (path == nullptr)
        return nullptr;
    const size_t length = Length(path);
    if (length == 0 || IsSeparator(path[length - 1]))
        return path + length;
    // The longest path extended has MAX_PATH - 2 characters; the terminator then takes the
    // buffer's last place.
    if (length + 1 >= MAX_PATH)
        return nullptr;
    path[length] = u'/';
    path[length + 1] = 0;
    return path + length + 1;
}

BOOL PathFileExistsW(LPCWSTR path)
{
    if (path == nullptr || path[0] == 0)
        return FALSE;
    return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}
