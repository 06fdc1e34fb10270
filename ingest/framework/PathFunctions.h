#pragma once
// Folder paths for the copy and the settings. Either separator is read; a
// separator added is "/". "/" is the root and always exists.

#include "platform/base/CString.h"
#include "platform/base/WinTypes.h"
#include "platform/kernel/NamesFromOutside.h"

namespace FileLib {

// The index of the last separator, -1 when there is none.
int FindLastSeparator(const CString& path);
// The folder part of the path, ending with "/" ("a/b.txt" gives "a/");
// empty for a bare name.
CString GetParentFolder(const CString& path);
// Without its final separator, unless that is all there is to a root or
// follows ':' or another separator.
CString RemoveTrailingSeparator(const CString& path);
bool IsRootFolder(const CString& path);
// Makes the folder and the missing ones above it; stops at the first that
// cannot be made, creating nothing below it. False for an empty path.
bool EnsureFolderExists(const CString& path);
CString EnsureTrailingSeparator(const CString& path);
CString AppendToFolder(const CString& folder, const CString& name);
// Names from a card or a volume: the kernel's plain-name test (':'
// refused too) and its checked join and case-tolerant lookup.
inline bool IsPlainName(const CString& name) { return IsPlainFileName(name.View(), true); }
using ::FindBelowFolder;
using ::FindFileBelowFolder;
using ::JoinBelowFolder;

// -1 when the file cannot be opened for reading or its size read.
LONGLONG GetFileSize64(const CString& path);

} // namespace FileLib
