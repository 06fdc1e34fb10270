#include "ingest/framework/PathFunctions.h"

#include "platform/kernel/Files.h"
#include "platform/kernel/Handles.h"

#include <vector>

namespace FileLib {

namespace {

bool IsSeparator(char16_t c) { return c == u'/' || c == u'\\'; }

bool IsControl(char16_t c) { return c < 0x20 || c == 0x7F; }

// The segments of a relative name from outside; false for a form that could
// leave the base.
bool SplitBelow(const CString& relative, std::vector<CString>& segments)
{
    if (relative.IsEmpty() || IsSeparator(relative[0]))
        return false;
    CString segment;
    for (int i = 0; i <= relative.GetLength(); ++i) {
        if (i < relative.GetLength() && !IsSeparator(relative[i])) {
            const char16_t c = relative[i];
            if (c == u':' || IsControl(c))
                return false;
            segment += c;
            continue;
        }
        if (segment == u"..")
            return false;
        if (!segment.IsEmpty() && segment != u".")
            segments.push_back(segment);
        segment.Empty();
    }
    return !segments.empty();
}

// The entry of `folder` named `name`, exactly or as the only one that
// matches without case.
bool FindEntry(const CString& folder, const CString& name, CString& entry)
{
    if (GetFileAttributesW(folder + name) != INVALID_FILE_ATTRIBUTES) {
        entry = name;
        return true;
    }
    WIN32_FIND_DATAW data {};
    const HANDLE find = FindFirstFileW(folder + u"*", &data);
    if (find == INVALID_HANDLE_VALUE)
        return false;
    int matches = 0;
    do {
        const CString candidate(data.cFileName);
        if (candidate.CompareNoCase(name) == 0) {
            entry = candidate;
            ++matches;
        }
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return matches == 1;
}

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
    if (attributes != INVALID_FILE_ATTRIBUTES)
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (IsRootFolder(folder))
        return false;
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

bool IsPlainName(const CString& name)
{
    if (name.IsEmpty() || name == u"." || name == u"..")
        return false;
    for (int i = 0; i < name.GetLength(); ++i) {
        const char16_t c = name[i];
        if (IsSeparator(c) || c == u':' || IsControl(c))
            return false;
    }
    return true;
}

bool JoinBelowFolder(const CString& base, const CString& relative, CString& joined)
{
    std::vector<CString> segments;
    if (!SplitBelow(relative, segments))
        return false;
    joined = EnsureTrailingSeparator(base);
    for (std::size_t i = 0; i < segments.size(); ++i)
        joined += (i == 0 ? CString() : CString(u"/")) + segments[i];
    return true;
}

bool FindBelowFolder(const CString& base, const CString& relative, CString& found)
{
    std::vector<CString> segments;
    if (!SplitBelow(relative, segments))
        return false;
    const CString root = EnsureTrailingSeparator(base);
    CString below;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        CString entry;
        if (!FindEntry(root + below, segments[i], entry))
            return false;
        below += entry;
        if (i + 1 < segments.size())
            below += u"/";
    }
    found = below;
    return true;
}

bool FindFileBelowFolder(const CString& base, const CString& relative, CString& path)
{
    CString below;
    if (!FindBelowFolder(base, relative, below))
        return false;
    const CString full = AppendToFolder(base, below);
    const DWORD attributes = GetFileAttributesW(full);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return false;
    path = full;
    return true;
}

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
