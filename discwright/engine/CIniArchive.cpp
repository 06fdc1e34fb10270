#include "discwright/engine/CIniArchive.h"

#include "platform/kernel/Files.h"
#include "platform/kernel/Paths.h"
#include "platform/kernel/Profile.h"

#include <climits>
#include <new>
#include <vector>

#include <unistd.h>

namespace {

constexpr DWORD kReadChunk = 512;
// A CString holds at most INT_MAX characters.
constexpr DWORD kMaxReadCapacity = static_cast<DWORD>(INT_MAX);

bool IsHexDigit(char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'); }

// Nothing is left of that name afterwards (a read-only file is made writable
// first); false with the last error when something is, a folder included.
bool RemoveFile(const CString& path)
{
    const DWORD attributes = GetFileAttributesW(path);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0)
        SetFileAttributesW(path, attributes & ~FILE_ATTRIBUTE_READONLY);
    return DeleteFileW(path) != FALSE;
}

// The file as it is now also goes by the backup's name: a second link where
// the file system has them, else a copy.
void KeepAsBackup(const CString& path, const CString& backup)
{
    std::string from, to;
    if (WidePathToNative(path, from) && WidePathToNative(backup, to) && link(from.c_str(), to.c_str()) == 0)
        return;
    CopyFileW(path, backup, TRUE);
}

BOOL FailWith(DWORD error)
{
    SetLastError(error);
    return FALSE;
}

} // namespace

CIniArchive::CIniArchive(const CString& path)
    : m_strPath(path)
{
}

CString CIniArchive::SetSection(const CString& name)
{
    CString previous = m_strSection;
    m_strSection = name;
    return previous;
}

void CIniArchive::SetVersion(int major, int minor)
{
    m_nMajorVersion = major;
    m_nMinorVersion = minor;
}

CString CIniArchive::GetString(LPCWSTR key, LPCWSTR defaultValue) const
{
    try {
        // A value that fills the buffer may have been cut: read again with
        // twice the room, so that a long value takes few reads.
        for (DWORD capacity = kReadChunk;; capacity = capacity > kMaxReadCapacity / 2 ? kMaxReadCapacity : capacity * 2) {
            std::vector<char16_t> buffer(capacity);
            const DWORD n = GetPrivateProfileStringW(m_strSection, key, defaultValue != nullptr ? defaultValue : u"",
                buffer.data(), capacity, m_strPath);
            if (n < capacity - 1 || capacity == kMaxReadCapacity)
                return CString(buffer.data(), static_cast<int>(n));
        }
    } catch (const std::bad_alloc&) {
        return CString();
    }
}

INT CIniArchive::GetInt(LPCWSTR key, INT defaultValue) const
{
    return static_cast<INT>(GetPrivateProfileIntW(m_strSection, key, defaultValue, m_strPath));
}

BOOL CIniArchive::WriteString(LPCWSTR key, LPCWSTR text) const
{
    if (WritePrivateProfileStringW(m_strSection, key, text, m_strPath))
        return TRUE;
    if (m_dwWriteError == ERROR_SUCCESS)
        m_dwWriteError = GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_WRITE_FAULT;
    return FALSE;
}

BOOL CIniArchive::WriteUInt(LPCWSTR key, DWORD value) const
{
    CString text;
    text.Format(u"%u", value);
    return WriteString(key, text);
}

LONGLONG CIniArchive::GetPTS() const
{
    const CString text = GetString(u"PTS");
    int i = 0;
    while (i < text.GetLength() && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    bool negative = false;
    if (i < text.GetLength() && (text[i] == u'+' || text[i] == u'-'))
        negative = text[i++] == u'-';
    // Accumulated as a negative number, so that the most negative value fits;
    // out of range saturates, as the run time's 64-bit reader does.
    LONGLONG value = 0;
    for (; i < text.GetLength() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        const int digit = text[i] - u'0';
        if (value < (LLONG_MIN + digit) / 10)
            return negative ? LLONG_MIN : LLONG_MAX;
        value = value * 10 - digit;
    }
    if (negative)
        return value;
    return value == LLONG_MIN ? LLONG_MAX : -value;
}

DWORD CIniArchive::GetHex(LPCWSTR key, DWORD defaultValue) const
{
    CString text = GetString(key);
    if (text.IsEmpty())
        return defaultValue;
    text.MakeLower();
    int i = text.Left(2) == u"0x" ? 2 : 0;
    DWORD value = 0;
    for (; i < text.GetLength() && IsHexDigit(text[i]); ++i) {
        const char16_t c = text[i];
        value = (value << 4) | static_cast<DWORD>(c <= u'9' ? c - u'0' : c - u'a' + 10);
    }
    return value;
}

BOOL CIniArchive::WriteTextColor(COLORREF color) const
{
    CString text;
    text.Format(u"0x%x", color);
    return WriteString(u"TEXTCOLOR", text);
}

CString CIniArchive::GetEscapedString(LPCWSTR key) const
{
    const CString text = GetString(key);
    CString result;
    for (int i = 0; i < text.GetLength(); ++i) {
        const char16_t c = text[i];
        if (c == u'\\' && i + 1 < text.GetLength()) {
            const char16_t next = text[i + 1];
            if (next == u'\\') {
                result += u'\\';
                ++i;
                continue;
            }
            if (next == u'n' || next == u'N') {
                result += u"\r\n";
                ++i;
                continue;
            }
        }
        result += c;
    }
    return result;
}

BOOL CIniArchive::WriteLabelText(const CString& text) const
{
    // Backslashes first, so that a backslash before an "n" in the text does
    // not read back as a line break.
    CString escaped = text;
    escaped.Replace(u"\\", u"\\\\");
    escaped.Replace(u"\r\n", u"\\n");
    escaped.Replace(u"\n\r", u"\\n");
    escaped.Replace(u"\n", u"\\n");
    escaped.Replace(u"\r", u"\\n");
    return WriteString(u"LABELTEXT", escaped);
}

BOOL SaveIniFile(const CString& path, const std::function<void(CIniArchive&)>& write)
{
    const DWORD attributes = GetFileAttributesW(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return FailWith(ERROR_ACCESS_DENIED);
    const CString temp = path + u".$$$";
    if (!RemoveFile(temp))
        return FALSE;
    {
        // The whole file is written at once, and only when every key went in.
        CProfileBatch batch(temp);
        CIniArchive archive(temp);
        write(archive);
        if (archive.GetWriteError() != ERROR_SUCCESS)
            return FailWith(archive.GetWriteError());
        if (!batch.Commit())
            return FALSE;
    }
    // The new file is on the disk before it takes the old one's place.
    if (!WritePrivateProfileStringW(nullptr, nullptr, nullptr, temp)) {
        const DWORD error = GetLastError();
        DeleteFileW(temp);
        return FailWith(error != ERROR_SUCCESS ? error : ERROR_WRITE_FAULT);
    }
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        const CString backup = path + u".bak";
        if (RemoveFile(backup))
            KeepAsBackup(path, backup);
        if ((attributes & FILE_ATTRIBUTE_READONLY) != 0)
            SetFileAttributesW(path, attributes & ~FILE_ATTRIBUTE_READONLY);
    }
    // The new file takes the old one's place in one step: there is never a
    // moment without a project at that name.
    if (!MoveFileExW(temp, path, MOVEFILE_REPLACE_EXISTING)) {
        const DWORD error = GetLastError();
        DeleteFileW(temp);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0)
            SetFileAttributesW(path, attributes);
        return FailWith(error);
    }
    // A read of each name lets the profile layer drop what it parsed of the
    // old file and of the temporary one.
    char16_t probe[2];
    GetPrivateProfileStringW(u"", u"", u"", probe, 2, temp);
    GetPrivateProfileStringW(u"", u"", u"", probe, 2, path);
    return TRUE;
}
