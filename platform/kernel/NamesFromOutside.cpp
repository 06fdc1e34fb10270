/*
 * Turns relative names from outside into paths below a base folder. SplitBelow cuts the name up
 * and checks each segment, and both joins start from it, so a refused name fails before the disk
 * is touched. JoinBelowFolder works on the text alone, while FindBelowFolder asks FindEntry for
 * the on-disk spelling one level at a time, and FindFileBelowFolder adds the test that the result
 * is a file. The joins write their output only on success.
 */
#include "platform/kernel/NamesFromOutside.h"

#include "platform/kernel/Files.h"
#include "platform/kernel/Handles.h"

#include <vector>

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
    // Runs one step past the end so that the last segment is closed like the others: `a\.//b/`
    // gives a and b, while `.` alone gives none and is refused.
    for (int i = 0; i <= relative.GetLength(); ++i) {
        if (i < relative.GetLength() && !IsSeparator(relative[i])) {
            segment += relative[i];
            continue;
        }
        if (!segment.IsEmpty() && segment != u".") {
            if (!IsPlainFileName(segment.View(), true))
                return false;
            segments.push_back(segment);
        }
        segment.Empty();
    }
    return !segments.empty();
}

CString WithSeparator(const CString& folder)
{
    // An empty base stays empty, so the result is a relative path rather than one below the root.
    if (folder.IsEmpty() || IsSeparator(folder[folder.GetLength() - 1]))
        return folder;
    return folder + u"/";
}

// The entry of `folder` named `name`, exactly or as the only one that
// matches without case.
bool FindEntry(const CString& folder, const CString& name, CString& entry)
{
    if (GetFileAttributesW(folder + name) != INVALID_FILE_ATTRIBUTES) {
        entry = name;
        return true;
    }
    // The name stays out of the search pattern and is compared below, so a `*` in it is not a
    // wildcard.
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
    // With Foo and foo on disk, FOO counts two and fails, though `entry` is already overwritten by
    // then.
    return matches == 1;
}

} // namespace

bool IsPlainFileName(std::u16string_view name, bool refuseColon)
{
    if (name.empty() || name == u"." || name == u"..")
        return false;
    for (const char16_t c : name) {
        if (IsSeparator(c) || IsControl(c) || (refuseColon && c == u':'))
            return false;
    }
    return true;
}

bool JoinBelowFolder(const CString& base, const CString& relative, CString& joined)
{
    std::vector<CString> segments;
    if (!SplitBelow(relative, segments))
        return false;
    joined = WithSeparator(base);
    for (std::size_t i = 0; i < segments.size(); ++i)
        joined += (i == 0 ? CString() : CString(u"/")) + segments[i];
    return true;
}

bool FindBelowFolder(const CString& base, const CString& relative, CString& found)
{
    std::vector<CString> segments;
    if (!SplitBelow(relative, segments))
        return false;
    const CString root = WithSeparator(base);
    CString below;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        CString entry;
        // Looked up under the on-disk spelling of the earlier segments: with Data/Log.txt there,
        // data/log.txt searches Data for its second part.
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
    const CString full = WithSeparator(base) + below;
    const DWORD attributes = GetFileAttributesW(full);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return false;
    path = full;
    return true;
}
