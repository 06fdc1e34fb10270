/*
 * Splits a path into drive, directory, name and extension and joins them again, with or without
 * the long-path prefix. SplitDrive does the shared first step for both parsers: it removes the
 * prefix and stores the drive. The Build methods work from those stored parts and overwrite the
 * stored folder and full path, so Folder() can give a different form after a build. The two free
 * functions at the end use this to test for folders and create them.
 */
#include "skinlib/CVekPath.h"

#include "platform/kernel/Files.h"

#include <string>

BOOL IsPathSeparator(WCHAR ch) { return ch == u'\\' || ch == u'/' ? TRUE : FALSE; }

// Each character is read only after the ones before it matched, so a short text stops the tests at
// its terminator. \\srv\share gives 1, \\?\C:\a gives 2 and \\?\UNC\srv gives 3.
int GetLongPathKind(LPCWSTR text)
{
    if (text == nullptr || !IsPathSeparator(text[0]) || !IsPathSeparator(text[1]))
        return 0;
    if (text[2] != u'?' || !IsPathSeparator(text[3]))
        return 1;
    if (text[4] != u'U' || text[5] != u'N' || text[6] != u'C')
        return 2;
    return IsPathSeparator(text[7]) ? 3 : 2;
}

void StripTrailingSeparator(CString& text)
{
    const int length = text.GetLength();
    if (length > 0 && IsPathSeparator(text[length - 1]))
        text = text.Left(length - 1);
}

CVekPath::CVekPath(LPCWSTR path)
{
    if (path != nullptr)
        ParseFile(path);
}

int CVekPath::SplitDrive(CString& text, CString& rest)
{
    const int kind = GetLongPathKind(text);
    std::u16string value = text.Str();
    // Erasing six characters after the first two turns \\?\UNC\srv\share into \\srv\share; for
    // kind 2 the first four go, leaving C:\a from \\?\C:\a.
    if (kind == 3)
        value.erase(2, 6); // a long UNC path starts with two separators again
    else if (kind == 2)
        value.erase(0, 4);
    text = CString(value);
    m_drive[0] = m_drive[1] = m_drive[2] = 0;
    const bool letter = value.size() >= 2 && ((value[0] >= u'A' && value[0] <= u'Z') || (value[0] >= u'a' && value[0] <= u'z'));
    // Only the even kinds, plain and long, can carry a drive letter; the odd ones are UNC names.
    if (kind % 2 == 0 && letter && value[1] == u':') {
        m_drive[0] = value[0];
        m_drive[1] = u':';
        value.erase(0, 2);
    }
    rest = CString(value);
    return kind;
}

BOOL CVekPath::ParseFile(LPCWSTR path)
{
    m_fullPath = path != nullptr ? path : u"";
    CString rest;
    SplitDrive(m_fullPath, rest);
    const std::u16string& text = rest.Str();
    const size_t separator = text.find_last_of(u"\\/");
    const size_t dot = text.rfind(u'.');
    const size_t nameStart = separator == std::u16string::npos ? 0 : separator + 1;
    m_directory = CString(text.substr(0, nameStart));
    // A dot counts only after the last separator: /a.b/readme has no extension, while
    // archive.tar.gz splits into archive.tar and .gz.
    if (dot != std::u16string::npos && (separator == std::u16string::npos || dot > separator)) {
        m_fileName = CString(text.substr(nameStart, dot - nameStart));
        m_extension = CString(text.substr(dot));
    } else {
        m_fileName = CString(text.substr(nameStart));
        m_extension = CString();
    }
    m_folder = CString(m_drive) + m_directory;
    m_fileNameWithExtension = m_fileName + m_extension;
    return TRUE;
}

BOOL CVekPath::ParseFolder(LPCWSTR path)
{
    m_folder = path != nullptr ? path : u"";
    CString rest;
    SplitDrive(m_folder, rest);
    // The closing separator marks the whole text as directory: C:/data gives drive C: and
    // directory /data/.
    if (rest.IsEmpty() || !IsPathSeparator(rest[rest.GetLength() - 1]))
        rest += u'/';
    m_directory = rest;
    return TRUE;
}

CString CVekPath::BuildFolder(BOOL longPath)
{
    m_folder = m_drive;
    // A drive followed by a relative directory gets a separator, so C:data/ is built as C:/data.
    if (m_drive[0] != 0 && (m_directory.IsEmpty() || !IsPathSeparator(m_directory[0])))
        m_folder += u'/';
    m_folder += m_directory;
    // Without a drive the root is only its separator; it keeps it.
    if (!(m_drive[0] == 0 && m_folder.GetLength() == 1))
        StripTrailingSeparator(m_folder);
    if (longPath && !m_folder.IsEmpty()) {
        std::u16string value = m_folder.Str();
        // A plain C:/a becomes \\?\C:/a. A UNC name keeps its two leading separators and takes the
        // rest of the prefix after them: \\srv\share becomes \\?\UNC\srv\share.
        if (GetLongPathKind(m_folder) % 2 == 0)
            value.insert(0, u"\\\\?\\");
        else
            value.insert(2, u"?\\UNC\\");
        m_folder = CString(value);
    }
    return m_folder;
}

CString CVekPath::BuildFull()
{
    BuildFolder(TRUE);
    m_fileNameWithExtension = m_fileName + m_extension;
    m_fullPath = m_folder.IsEmpty() ? m_fileNameWithExtension : m_folder + u"/" + m_fileNameWithExtension;
    return m_fullPath;
}

BOOL VekFolderExists(LPCWSTR path)
{
    if (path == nullptr || *path == 0)
        return FALSE;
    // The file name of this fresh object is empty, so the path tested ends in a separator: C:/data
    // is asked for as \\?\C:/data/.
    CVekPath parts;
    parts.ParseFolder(path);
    const DWORD attributes = GetFileAttributesW(parts.BuildFull());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? TRUE : FALSE;
}

namespace {

bool IsDriveLevel(const std::u16string& level)
{
    return level.size() == 2 && level[1] == u':'
        && ((level[0] >= u'A' && level[0] <= u'Z') || (level[0] >= u'a' && level[0] <= u'z'));
}

} // namespace

BOOL VekCreateFolderTree(CString path)
{
    if (path.IsEmpty())
        return FALSE;
    std::u16string work = path.Str();
    while (!work.empty() && IsPathSeparator(work.back()))
        work.pop_back();
    // Exactly one closing separator makes the loop treat the last folder like the others: C:/a/b
    // yields the levels C:, C:/a and C:/a/b.
    work.push_back(u'/');
    if (VekFolderExists(work.c_str()))
        return TRUE;

    BOOL result = FALSE;
    for (size_t at = work.find_first_of(u"\\/"); at != std::u16string::npos; at = work.find_first_of(u"\\/", at + 1)) {
        const std::u16string level = work.substr(0, at);
        // An empty level comes from a leading separator and stands for the root. Each pass
        // overwrites `result`, so a failure higher up does not stop the walk.
        if (level.empty() || IsDriveLevel(level) || VekFolderExists(level.c_str()))
            result = TRUE;
        else
            result = CreateDirectoryW(level.c_str(), nullptr);
        if (at + 1 == work.size())
            break;
    }
    return result;
}
