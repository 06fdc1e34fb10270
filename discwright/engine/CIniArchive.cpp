#include "discwright/engine/CIniArchive.h"

#include "platform/kernel/Profile.h"

#include <climits>
#include <new>
#include <vector>

namespace {

constexpr DWORD kReadChunk = 512;

bool IsHexDigit(char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'); }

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
        // A value that fills the buffer may have been cut: read again with more room.
        for (DWORD capacity = kReadChunk;; capacity += kReadChunk) {
            std::vector<char16_t> buffer(capacity);
            const DWORD n = GetPrivateProfileStringW(m_strSection, key, defaultValue != nullptr ? defaultValue : u"",
                buffer.data(), capacity, m_strPath);
            if (n < capacity - 1)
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
    return WritePrivateProfileStringW(m_strSection, key, text, m_strPath);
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
