/*
 * Converts path text between UTF-16 and UTF-8, takes it apart and puts it together.
 * WidePathToNative removes the long-path prefix first, then converts, then changes the separators.
 * The functions on CString work on the text alone; PathJoin and PathFolder finish through
 * PathNormalize, so their results hold '/' only. Nothing here keeps state between calls.
 */
#include "platform/kernel/Paths.h"

#include "platform/base/CString.h"
#include "platform/base/TextConv.h"
#include "platform/base/WinError.h"

#include <string>
#include <string_view>
#include <vector>

bool WidePathToNative(LPCWSTR path, std::string& out)
{
    // Tested before the view is built, since making a u16string_view from a null pointer would
    // read through it.
    if (path == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    return WidePathToNative(std::u16string_view(path), out);
}

namespace {

bool IsSeparator(char16_t c) { return c == u'/' || c == u'\\'; }

// A leading long-path prefix names the same file as the path without it, as
// on Windows: "\\?\" goes, and "\\?\UNC\" leaves the two separators of a
// UNC name. Either separator is read, as Windows reads a device path.
std::u16string_view WithoutLongPrefix(std::u16string_view path, bool& unc)
{
    unc = false;
    if (path.size() < 4 || !IsSeparator(path[0]) || !IsSeparator(path[1]) || path[2] != u'?'
        || !IsSeparator(path[3]))
        return path;
    // Only the view moves, no text is copied. `\\?\UNC\srv\share` leaves `srv\share` with `unc`
    // set, and the caller puts the two separators back.
    path.remove_prefix(4);
    if (path.size() >= 4 && path.substr(0, 3) == u"UNC" && IsSeparator(path[3])) {
        path.remove_prefix(4);
        unc = true;
    }
    return path;
}

} // namespace

bool WidePathToNative(std::u16string_view path, std::string& out)
{
    bool unc = false;
    path = WithoutLongPrefix(path, unc);
    if (!Utf16ToUtf8(path, out)) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return false;
    }
    // Going byte by byte is sound here: UTF-8 writes non-ASCII characters with bytes from 0x80 up,
    // so a '\' byte is a real backslash.
    for (char& c : out) {
        if (c == '\\')
            c = '/';
    }
    if (unc)
        out.insert(0, "//");
    return true;
}

bool NativePathToWide(std::string_view path, std::u16string& out) { return Utf8ToUtf16(path, out); }

namespace {

size_t LastSeparator(std::u16string_view path)
{
    // `i` stays one above the index tested, so the unsigned counter ends at 0 without wrapping.
    for (size_t i = path.size(); i > 0; --i) {
        if (IsSeparator(path[i - 1]))
            return i - 1;
    }
    return std::u16string_view::npos;
}

} // namespace

CString PathNormalize(const CString& path)
{
    std::u16string text = path.Str();
    for (char16_t& c : text) {
        if (c == u'\\')
            c = u'/';
    }
    return CString(std::move(text));
}

CString PathCollapse(const CString& path)
{
    // `/a/./b//../c` keeps a, adds b, drops b again at `..` and ends as `/a/c`. The parts are
    // views into `path`, which outlives them.
    std::vector<std::u16string_view> parts;
    const std::u16string_view text = path.View();
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = start;
        while (end < text.size() && !IsSeparator(text[end]))
            ++end;
        const std::u16string_view part = text.substr(start, end - start);
        if (part == u"..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != u".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::u16string out;
    for (const std::u16string_view part : parts) {
        out += u'/';
        out += part;
    }
    return out.empty() ? CString(u"/") : CString(std::move(out));
}

CString PathJoin(const CString& folder, const CString& name)
{
    if (folder.IsEmpty())
        return PathNormalize(name);
    std::u16string_view rest = name.View();
    // Leading separators go, so that an absolute name still lands below the folder: `a` and `/b`
    // give `a/b`.
    while (!rest.empty() && IsSeparator(rest.front()))
        rest.remove_prefix(1);
    std::u16string text = folder.Str();
    if (!IsSeparator(text.back()))
        text += u'/';
    text += rest;
    return PathNormalize(CString(std::move(text)));
}

CString PathFolder(const CString& path)
{
    const size_t at = LastSeparator(path.View());
    if (at == std::u16string_view::npos)
        return CString();
    return PathNormalize(CString(path.View().substr(0, at + 1)));
}

CString PathFileName(const CString& path)
{
    const size_t at = LastSeparator(path.View());
    // A path that ends in a separator gives an empty name.
    return at == std::u16string_view::npos ? path : CString(path.View().substr(at + 1));
}
