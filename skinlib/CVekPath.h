#pragma once
// Path text as the skin library takes it apart and puts it together: drive
// letters, the long-path prefixes "\\?\" and "\\?\UNC\", either separator
// read. The separators it puts in are '/'; the long prefix is kept as it
// is, which the platform's file calls take off again.

#include "platform/base/CString.h"
#include "platform/base/WinTypes.h"

// TRUE for '\' and '/'.
BOOL IsPathSeparator(WCHAR ch);

// 0 for a plain path; 1 for a UNC name (two separators not followed by '?'
// and a separator); 2 for the long-path prefix; 3 for the long UNC prefix.
int GetLongPathKind(LPCWSTR text);

// Removes one separator at the end, when there is one.
void StripTrailingSeparator(CString& text);

class CVekPath {
public:
    CVekPath() = default;
    // Parses `path` as a file path when it is not null.
    explicit CVekPath(LPCWSTR path);

    // Splits a file path; null counts as empty. Always TRUE.
    BOOL ParseFile(LPCWSTR path);
    // Splits a folder path: all of it after the drive is the directory,
    // ending in a separator. The file name and extension stay as they were.
    BOOL ParseFolder(LPCWSTR path);
    // Drive and directory without the trailing separator (the root keeps
    // its own), with the long prefix when `longPath` is set.
    CString BuildFolder(BOOL longPath);
    // The long folder, then the file name and extension.
    CString BuildFull();

    const CString& FullPath() const { return m_fullPath; }
    const CString& Folder() const { return m_folder; }
    // The drive letter and ':', or empty.
    LPCWSTR Drive() const { return m_drive; }
    const CString& Directory() const { return m_directory; }
    const CString& FileNameWithExtension() const { return m_fileNameWithExtension; }
    const CString& FileName() const { return m_fileName; }
    // With its leading dot; empty when there is none.
    const CString& Extension() const { return m_extension; }

private:
    // Takes the long prefix off `text` and the drive off the rest; the
    // path's kind.
    int SplitDrive(CString& text, CString& rest);

    CString m_fullPath;
    CString m_folder;
    WCHAR m_drive[3] {};
    CString m_directory;
    CString m_fileNameWithExtension;
    CString m_fileName;
    CString m_extension;
};

// TRUE when `path` names an existing folder.
BOOL VekFolderExists(LPCWSTR path);

// Creates every missing folder of `path`, splitting at either separator;
// the root and a drive count as existing. The result of the last level.
BOOL VekCreateFolderTree(CString path);
