/*
 * Wraps the platform's path and file calls in the engine's rules and finds files that a project
 * refers to by a stored path. FindStoredFile tries its places without asking the user;
 * AskToSearchForFile is the separate question for when that fails. A folder the user then picks
 * can be entered in the relocation map, which serves later files from the same old folder.
 */
#include "discwright/engine/FileUtils.h"

#include "discwright/common/AppMessageBox.h"
#include "platform/kernel/Files.h"
#include "platform/ui/MessageBox.h"
#include "platform/kernel/Paths.h"
#include "platform/kernel/NamesFromOutside.h"

namespace {

// ""%s" does not exist.\nDo you wish to search for it?"
constexpr UINT IDS_SEARCH_FOR_FILE = 11331;

} // namespace

CString GetFileNameOfPath(const CString& path) { return PathFileName(path); }

CString GetFileTitleOfPath(const CString& path)
{
    const CString name = GetFileNameOfPath(path);
    const int dot = name.ReverseFind(u'.');
    // Only the last dot counts: "a.tar.gz" gives "a.tar", and a name that starts with its only dot
    // gives an empty title.
    return dot < 0 ? name : name.Left(dot);
}

CString GetFolderOfPath(const CString& path) { return PathFolder(path); }

CString JoinPath(const CString& folder, const CString& name) { return PathJoin(folder, name); }

BOOL IsExistingFile(const CString& path)
{
    const DWORD attributes = GetFileAttributesW(path);
    // The invalid value has all bits set, so it must be ruled out before a single attribute bit
    // means anything.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

BOOL ForceDeleteFile(const CString& path)
{
    const DWORD attributes = GetFileAttributesW(path);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return TRUE;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return FALSE;
    if (!SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL))
        return FALSE;
    return DeleteFileW(path);
}

BOOL CreateFolderTree(const CString& path)
{
    const DWORD attributes = GetFileAttributesW(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return FALSE;
    if (CreateDirectoryW(path, nullptr))
        return TRUE;
    // Without drive letters only the root "/" is too short to climb from.
    const CString parent = GetFolderOfPath(path.Left(path.GetLength() - 1));
    // Dropping the last character before taking the folder keeps a trailing separator from
    // yielding the same folder again. With only "/a" present, "/a/b/c" fails at first, the call
    // for "/a/b/" succeeds, and then "c" is made. If the parent already exists the recursive call
    // gives FALSE, so a failure with another cause ends here without a second try.
    if (parent.GetLength() <= 1 || !CreateFolderTree(parent))
        return FALSE;
    return CreateDirectoryW(path, nullptr);
}

BOOL IsValidVolumeLabel(const CString& label)
{
    for (int i = 0; i < label.GetLength(); ++i) {
        const char16_t c = label[i];
        if (!((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || c == u'_'))
            return FALSE;
    }
    return TRUE;
}

int GetDibColorCount(int bitsPerPixel)
{
    switch (bitsPerPixel) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    default: return 0;
    }
}

BOOL IsBareFileName(const CString& name) { return IsPlainFileName(name.View()) ? TRUE : FALSE; }

BOOL IsNativeAbsolutePath(const CString& path)
{
    return !path.IsEmpty() && path[0] == u'/' && path.Find(u'\\') < 0;
}

// Entries must be stored under this function's result, because FindStoredFile looks them up by it;
// a raw folder name could miss.
CString RelocationFolderKey(const CString& folder)
{
    CString key = PathNormalize(folder);
    key.MakeLower();
    return key;
}

BOOL FindStoredFile(const CString& stored, const CString& projectPath, const CRelocationMap& map, CString& found)
{
    if (IsNativeAbsolutePath(stored) && IsExistingFile(stored)) {
        found = stored;
        return TRUE;
    }
    const CString name = GetFileNameOfPath(stored);
    // The name comes from the project, so it is checked before being joined to a folder; ".."
    // would otherwise lead out of it. For "C:\Video\clip.mpg" the search goes on with "clip.mpg".
    if (!IsBareFileName(name))
        return FALSE;
    if (const CString beside = JoinPath(GetFolderOfPath(projectPath), name); IsExistingFile(beside)) {
        found = beside;
        return TRUE;
    }
    const auto mapped = map.find(RelocationFolderKey(GetFolderOfPath(stored)));
    if (mapped == map.end())
        return FALSE;
    if (const CString there = JoinPath(mapped->second, name); IsExistingFile(there)) {
        found = there;
        return TRUE;
    }
    return FALSE;
}

BOOL AskToSearchForFile(const CString& stored)
{
    CString format;
    format.LoadString(IDS_SEARCH_FOR_FILE);
    CString question;
    question.Format(format, stored.GetString());
    // Any answer but Yes counts as No, a closed box included.
    return ShowAppMessageBox(question, MB_YESNO | MB_ICONEXCLAMATION) == IDYES;
}
