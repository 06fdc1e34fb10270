/*
 * Splits, joins and creates folder paths by plain text work on their separators, and asks the file
 * system only when creating a folder or reading a file's size. The root test underlies both the
 * trimming of separators and the end of the recursion that creates missing folders.
 */
#include "ingest/framework/PathFunctions.h"

#include "platform/kernel/Files.h"
#include "platform/kernel/Handles.h"


namespace FileLib {

namespace {

bool IsSeparator(char16_t c) { return c == u'/' || c == u'\\'; }

} // namespace

int FindLastSeparator(const CString& path)
{
    for (int i = path.GetLength() - 1; i >= 0; --i) {
        if (IsSeparator(path[i]))
            return i;
    }
    return -1;
}

CString GetParentFolder(const CString& path)
{
    const int last = FindLastSeparator(path);
    if (last < 0)
        return CString();
    CString folder = path.Left(last + 1);
    folder.Replace(u'\\', u'/');
    return folder;
}

bool IsRootFolder(const CString& path)
{
    const int length = path.GetLength();
    if (length == 0 || !IsSeparator(path[length - 1]))
        return false;
    if (length == 1)
        return true;
    const char16_t before = path[length - 2];
    // "C:/" and a path ending in "//" count as roots; "a/" does not.
    return before == u':' || IsSeparator(before);
}

CString RemoveTrailingSeparator(const CString& path)
{
    if (path.IsEmpty() || !IsSeparator(path[path.GetLength() - 1]) || IsRootFolder(path))
        return path;
    return path.Left(path.GetLength() - 1);
}

bool EnsureFolderExists(const CString& path)
{
    if (path.IsEmpty())
        return false;
    const CString folder = RemoveTrailingSeparator(path);
    const DWORD attributes = GetFileAttributesW(folder);
    // A file that already has this name also gives false.
    if (attributes != INVALID_FILE_ATTRIBUTES)
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // The parent of a missing "X:/" is "X:/" again, so without this test the recursion would not
    // end.
    if (IsRootFolder(folder))
        return false;
    // For "a/b/c" this is "a/b/", made first; a bare name has no parent and is created directly.
    const CString parent = GetParentFolder(folder);
    if (!parent.IsEmpty() && !EnsureFolderExists(parent))
        return false;
    return CreateDirectoryW(folder, nullptr) != FALSE;
}

CString EnsureTrailingSeparator(const CString& path)
{
    if (path.IsEmpty() || IsSeparator(path[path.GetLength() - 1]))
        return path;
    return path + u"/";
}

CString AppendToFolder(const CString& folder, const CString& name) { return EnsureTrailingSeparator(folder) + name; }

LONGLONG GetFileSize64(const CString& path)
{
    const HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return -1;
    LARGE_INTEGER size {};
    const BOOL known = GetFileSizeEx(file, &size);
    CloseHandle(file);
    return known ? size.QuadPart : -1;
}

} // namespace FileLib
