#pragma once
// Folder paths for the copy and the settings. Either separator is read; a
// separator added is "/". "/" is the root and always exists.

#include "platform/base/CString.h"
#include "platform/base/WinTypes.h"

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
// One plain name of a file or folder: not empty, not "." or "..", no
// separator of either kind, no ':' and no control character.
bool IsPlainName(const CString& name);
// A name from outside (a card, a volume) joined below `base`: false when
// it is empty or holds an absolute part, a drive or ':' form, a ".."
// segment or a control character. "." and empty segments are dropped;
// `joined` is the base with its separator, then the segments with "/".
bool JoinBelowFolder(const CString& base, const CString& relative, CString& joined);
// The same join, each segment found on disk: the exact name first, else the
// one entry of its folder that matches without case (two such entries count
// as none). `found` is the part below the base as it is on disk; false when
// the join fails or a segment is not there.
bool FindBelowFolder(const CString& base, const CString& relative, CString& found);
// FindBelowFolder for a file (not a folder): its full path in `path`.
bool FindFileBelowFolder(const CString& base, const CString& relative, CString& path);

// -1 when the file cannot be opened for reading or its size read.
LONGLONG GetFileSize64(const CString& path);

} // namespace FileLib
