#pragma once
// Names that come from outside the program (a card, a volume, a setting, a
// peer) used in paths: the plain-name test every such use builds on, and
// the checked join that keeps a relative name below its base folder.

#include "platform/base/CString.h"

#include <string_view>

// One plain name of a file or folder: not empty, not "." or "..", no
// separator of either kind and no control character (0x7F included). With
// `refuseColon`, no ':' either (no drive or stream form).
bool IsPlainFileName(std::u16string_view name, bool refuseColon = false);

// A relative name from outside joined below `base`: false when it is empty
// or holds an absolute part, a drive or ':' form, a ".." segment or a
// control character. "." and empty segments are dropped; `joined` is the
// base with its separator, then the segments with "/".
bool JoinBelowFolder(const CString& base, const CString& relative, CString& joined);

// The same join, each segment found on disk: the exact name first, else
// the one entry of its folder that matches without case (two such entries
// count as none). `found` is the part below the base as it is on disk;
// false when the join fails or a segment is not there.
bool FindBelowFolder(const CString& base, const CString& relative, CString& found);

// FindBelowFolder for a file (not a folder): its full path in `path`.
bool FindFileBelowFolder(const CString& base, const CString& relative, CString& path);
