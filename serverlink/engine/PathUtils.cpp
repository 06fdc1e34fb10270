/*
 * Splits and rebuilds paths as plain text, and tests and creates folders through the file calls.
 * The folder, file name and extension helpers all rest on SplitPath and so share its rules for
 * separators and dots. CreateFolderPath uses the same split to drop a file name before it makes
 * the levels.
 */
#include "serverlink/engine/PathUtils.h"

#include "platform/kernel/Files.h"

#include <vector>

namespace {

bool IsLocalSeparator(WCHAR c) { return c == u'/' || c == u'\\'; }

} // namespace

BOOL SplitPath(LPCWSTR path, CString* drive, CString* folder, CString* name, CString* extension)
{
    if (path == nullptr)
        return FALSE;
    const std::u16string_view text(path);
    const size_t slash = text.find_last_of(u"/\\");
    const size_t nameStart = slash == std::u16string_view::npos ? 0 : slash + 1;
    const std::u16string_view file = text.substr(nameStart);
    // Searched in the file name alone, so the dot in "/a.b/clip" is no extension.
    // "/GXF/clip.v2.gxf" gives the name "clip.v2" and ".gxf"; ".profile" is all extension with an
    // empty name.
    const size_t dot = file.rfind(u'.');
    const size_t extStart = dot == std::u16string_view::npos ? file.size() : dot;
    if (drive != nullptr)
        drive->Empty();
    if (folder != nullptr)
        *folder = CString(text.substr(0, nameStart));
    if (name != nullptr)
        *name = CString(file.substr(0, extStart));
    if (extension != nullptr)
        *extension = CString(file.substr(extStart));
    return TRUE;
}

CString GetPathFolder(LPCWSTR path)
{
    CString drive;
    CString folder;
    return SplitPath(path, &drive, &folder, nullptr, nullptr) ? drive + folder : CString();
}

CString GetPathFileName(LPCWSTR path)
{
    CString name;
    CString extension;
    return SplitPath(path, nullptr, nullptr, &name, &extension) ? name + extension : CString();
}

CString GetPathExtension(LPCWSTR path)
{
    CString extension;
    // The result can be ignored: a null path leaves the extension empty.
    SplitPath(path, nullptr, nullptr, nullptr, &extension);
    return extension;
}

CString ReplacePathExtension(LPCWSTR path, LPCWSTR extension)
{
    CString drive;
    CString folder;
    CString name;
    if (!SplitPath(path, &drive, &folder, &name, nullptr))
        return CString();
    // A null extension removes the old one. No dot is added, so the caller must supply it.
    return drive + folder + name + CString(extension != nullptr ? extension : u"");
}

CString StripTrailingSlash(LPCWSTR path)
{
    if (path == nullptr || *path == 0)
        return CString();
    CString result(path);
    if (result[result.GetLength() - 1] == u'/')
        result = result.Left(result.GetLength() - 1);
    return result;
}

BOOL FolderExists(LPCWSTR path)
{
    if (path == nullptr || *path == 0)
        return FALSE;
    const DWORD attributes = GetFileAttributesW(path);
    // INVALID_FILE_ATTRIBUTES has every bit set and would pass the folder test, so it is ruled out
    // first.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

BOOL PathExists(LPCWSTR path)
{
    if (path == nullptr)
        return FALSE;
    WIN32_FIND_DATAW found;
    const HANDLE find = FindFirstFileW(path, &found);
    if (find == INVALID_HANDLE_VALUE)
        return FALSE;
    FindClose(find);
    return TRUE;
}

BOOL CreateFolderPath(LPCWSTR path, BOOL isFile)
{
    if (path == nullptr)
        return FALSE;
    const CString work = isFile ? GetPathFolder(path) : CString(path);
    // A bare file name with `isFile` has an empty folder part and ends here too.
    if (work.IsEmpty() || !IsLocalSeparator(work[0]))
        return FALSE;
    CString level;
    const std::u16string& text = work.Str();
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find_first_of(u"/\\", start);
        const size_t stop = end == std::u16string::npos ? text.size() : end;
        // Empty parts from a leading or doubled separator are skipped: "/a//b\c" makes "/a",
        // "/a/b" and "/a/b/c". For "/" alone nothing is made and the result is TRUE.
        if (stop > start) {
            level += u'/';
            level += CString(std::u16string_view(text).substr(start, stop - start));
            // Another creator may make the level between the test and ours.
            if (!FolderExists(level) && !CreateDirectoryW(level, nullptr) && !FolderExists(level))
                return FALSE;
        }
        start = stop + 1;
    }
    return TRUE;
}
