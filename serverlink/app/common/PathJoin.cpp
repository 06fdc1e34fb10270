/*
 * Joins path pieces so that one separator stands between them, whichever side brought its own; the
 * join strips the relative part and leaves the base's end to AppendSeparator.
 */
#include "serverlink/app/common/PathJoin.h"

namespace {

bool IsLocalSeparator(WCHAR c) { return c == u'/' || c == u'\\'; }

// '\' stands for the local separator, written '/'.
WCHAR WrittenSeparator(WCHAR separator) { return separator == u'\\' ? u'/' : separator; }

bool IsSeparatorFor(WCHAR c, WCHAR separator)
{
    return separator == u'\\' ? IsLocalSeparator(c) : c == separator;
}

} // namespace

CString JoinPathWithSeparator(LPCWSTR base, LPCWSTR relative, WCHAR separator)
{
    if (base == nullptr)
        return CString();
    if (*base == 0)
        return CString(relative != nullptr ? relative : u"");
    if (relative == nullptr || *relative == 0)
        return CString(base);
    // Skips every leading separator: "a/" and "//b" give "a/b".
    while (*relative != 0 && IsSeparatorFor(*relative, separator))
        ++relative;
    return AppendSeparator(base, separator) + relative;
}

CString AppendSeparator(LPCWSTR path, WCHAR separator)
{
    if (path == nullptr || *path == 0)
        return CString();
    CString result(path);
    // The empty path has returned above, so a last character exists. A local path ending in "\"
    // keeps it as it is.
    if (!IsSeparatorFor(result[result.GetLength() - 1], separator))
        result += WrittenSeparator(separator);
    return result;
}
