/*
 * Builds, searches, cuts and edits UTF-16 text kept in one std::u16string. Zero-terminated
 * pointers go through ViewOf, which makes null the same as empty text, so its callers need no
 * check of their own. Slicing clamps positions into the text, while searching answers an
 * out-of-range start with -1. The slicing methods return copies and the editing ones change the
 * text in place. GetBuffer and ReleaseBuffer belong together: between the two calls the length is
 * that of the buffer, not of the text written into it.
 */
#include "platform/base/CString.h"

#include "platform/base/TextConv.h"

#include <algorithm>
#include <ostream>

namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f'; }

std::u16string_view ViewOf(const char16_t* text) { return text != nullptr ? std::u16string_view(text) : u""; }

} // namespace

CString::CString(const char16_t* text)
    : m_str(ViewOf(text))
{
}

CString::CString(const char16_t* text, int length)
{
    // The length is taken as given: the text needs no terminator and may hold zeros, but that many
    // characters must be readable.
    if (text != nullptr && length > 0)
        m_str.assign(text, static_cast<size_t>(length));
}

CString::CString(char16_t ch, int repeat)
{
    if (repeat > 0)
        m_str.assign(static_cast<size_t>(repeat), ch);
}

bool CString::FromUtf8(std::string_view utf8, CString& out)
{
    return Utf8ToUtf16(utf8, out.m_str);
}

bool CString::ToUtf8(std::string& out) const { return Utf16ToUtf8(m_str, out); }

CString& CString::operator=(const char16_t* text)
{
    m_str = ViewOf(text);
    return *this;
}

CString& CString::operator=(char16_t ch)
{
    m_str.assign(1, ch);
    return *this;
}

CString& CString::operator+=(const CString& text)
{
    m_str += text.m_str;
    return *this;
}

CString& CString::operator+=(const char16_t* text)
{
    m_str += ViewOf(text);
    return *this;
}

CString& CString::operator+=(char16_t ch)
{
    m_str.push_back(ch);
    return *this;
}

int CString::Compare(const char16_t* text) const { return CompareText(m_str, ViewOf(text)); }

int CString::CompareNoCase(const char16_t* text) const { return CompareTextNoCase(m_str, ViewOf(text)); }

CString CString::Left(int count) const
{
    count = std::clamp(count, 0, GetLength());
    return CString(m_str.substr(0, static_cast<size_t>(count)));
}

CString CString::Right(int count) const
{
    // The clamp keeps the subtraction below from passing zero: "abcdef" with 2 starts at 6 - 2 = 4
    // and gives "ef", and with 9 gives the whole text.
    count = std::clamp(count, 0, GetLength());
    return CString(m_str.substr(m_str.size() - static_cast<size_t>(count)));
}

// The full length is never less than what follows `first`, and the other Mid cuts it down to that.
CString CString::Mid(int first) const { return Mid(first, GetLength()); }

CString CString::Mid(int first, int count) const
{
    // `first` must be clamped before `count`, whose upper limit would otherwise be negative. For
    // "abcdef", Mid(4, 10) has 6 - 4 = 2 characters left and gives "ef".
    first = std::clamp(first, 0, GetLength());
    count = std::clamp(count, 0, GetLength() - first);
    return CString(m_str.substr(static_cast<size_t>(first), static_cast<size_t>(count)));
}

int CString::Find(char16_t ch, int start) const
{
    if (start < 0 || start >= GetLength())
        return -1;
    const size_t pos = m_str.find(ch, static_cast<size_t>(start));
    return pos == std::u16string::npos ? -1 : static_cast<int>(pos);
}

int CString::Find(const char16_t* sub, int start) const
{
    // Unlike the search for one character, a start equal to the length is allowed, because an
    // empty `sub` is found there.
    if (start < 0 || start > GetLength())
        return -1;
    const size_t pos = m_str.find(ViewOf(sub), static_cast<size_t>(start));
    return pos == std::u16string::npos ? -1 : static_cast<int>(pos);
}

int CString::ReverseFind(char16_t ch) const
{
    const size_t pos = m_str.rfind(ch);
    return pos == std::u16string::npos ? -1 : static_cast<int>(pos);
}

int CString::FindOneOf(const char16_t* chars) const
{
    const size_t pos = m_str.find_first_of(ViewOf(chars));
    return pos == std::u16string::npos ? -1 : static_cast<int>(pos);
}

int CString::Replace(char16_t from, char16_t to)
{
    int count = 0;
    for (auto& c : m_str) {
        if (c == from) {
            c = to;
            ++count;
        }
    }
    return count;
}

int CString::Replace(const char16_t* from, const char16_t* to)
{
    const std::u16string_view f = ViewOf(from);
    const std::u16string_view t = ViewOf(to);
    // An empty text matches at every position without moving `pos` on, so the loop below would not
    // end.
    if (f.empty())
        return 0;
    int count = 0;
    std::u16string result;
    size_t pos = 0;
    // The search goes on behind each match in the unchanged m_str, so matches do not overlap and
    // replaced text is not searched again: "aaa" with "aa" to "b" gives "ba" and a count of 1.
    for (size_t hit; (hit = m_str.find(f, pos)) != std::u16string::npos; pos = hit + f.size()) {
        result.append(m_str, pos, hit - pos);
        result.append(t);
        ++count;
    }
    if (count > 0) {
        result.append(m_str, pos);
        m_str = std::move(result);
    }
    return count;
}

int CString::Remove(char16_t ch)
{
    const auto before = m_str.size();
    std::erase(m_str, ch);
    return static_cast<int>(before - m_str.size());
}

int CString::Insert(int index, char16_t ch) { return Insert(index, std::u16string(1, ch).c_str()); }

int CString::Insert(int index, const char16_t* text)
{
    // An index outside the text is not refused: a negative one inserts at the front, one past the
    // end appends.
    index = std::clamp(index, 0, GetLength());
    m_str.insert(static_cast<size_t>(index), ViewOf(text));
    return GetLength();
}

int CString::Delete(int index, int count)
{
    // An index outside the text changes nothing, and erase itself stops at the end when `count`
    // reaches further.
    if (index >= 0 && count > 0 && index < GetLength())
        m_str.erase(static_cast<size_t>(index), static_cast<size_t>(count));
    return GetLength();
}

CString& CString::MakeUpper()
{
    // Each unit is mapped to one unit, so the length stays the same.
    for (auto& c : m_str)
        c = ToUpperChar(c);
    return *this;
}

CString& CString::MakeLower()
{
    for (auto& c : m_str)
        c = ToLowerChar(c);
    return *this;
}

CString& CString::MakeReverse()
{
    std::reverse(m_str.begin(), m_str.end());
    return *this;
}

// The right end goes first, so that TrimLeft has fewer characters to move down.
CString& CString::Trim() { return TrimRight().TrimLeft(); }

CString& CString::TrimLeft()
{
    size_t n = 0;
    while (n < m_str.size() && IsBlank(m_str[n]))
        ++n;
    m_str.erase(0, n);
    return *this;
}

CString& CString::TrimRight()
{
    while (!m_str.empty() && IsBlank(m_str.back()))
        m_str.pop_back();
    return *this;
}

CString& CString::Trim(char16_t ch) { return TrimRight(ch).TrimLeft(ch); }

CString& CString::TrimLeft(char16_t ch)
{
    size_t n = 0;
    while (n < m_str.size() && m_str[n] == ch)
        ++n;
    m_str.erase(0, n);
    return *this;
}

CString& CString::TrimRight(char16_t ch)
{
    while (!m_str.empty() && m_str.back() == ch)
        m_str.pop_back();
    return *this;
}

// Leading delimiters are skipped, so empty tokens are not returned. With "a,,b" and "," a start of
// 0 gives "a" and moves to 2, the next call gives "b" and moves to 5, and the third, now past the
// end, gives the empty text and -1.
CString CString::Tokenize(const char16_t* delimiters, int& start) const
{
    const std::u16string_view delims = ViewOf(delimiters);
    if (start < 0 || start >= GetLength()) {
        start = -1;
        return CString();
    }
    size_t begin = m_str.find_first_not_of(delims, static_cast<size_t>(start));
    if (begin == std::u16string::npos) {
        start = -1;
        return CString();
    }
    size_t end = m_str.find_first_of(delims, begin);
    if (end == std::u16string::npos)
        end = m_str.size();
    start = static_cast<int>(end + 1);
    return CString(m_str.substr(begin, end - begin));
}

char16_t* CString::GetBuffer(int minLength)
{
    // The buffer only grows here and the added characters are zeros, so ReleaseBuffer without a
    // length can still find the end of the text. The pointer must not be used after a later change
    // of the string.
    if (minLength > GetLength())
        m_str.resize(static_cast<size_t>(minLength));
    return m_str.data();
}

char16_t* CString::GetBufferSetLength(int length)
{
    // Unlike GetBuffer this may also shorten the text; a negative length counts as 0.
    m_str.resize(static_cast<size_t>(std::max(length, 0)));
    return m_str.data();
}

void CString::ReleaseBuffer(int newLength)
{
    // Without a zero in the buffer its full length stays. A given length can only shorten: one
    // beyond the buffer is ignored.
    if (newLength < 0) {
        const size_t zero = m_str.find(u'\0');
        if (zero != std::u16string::npos)
            m_str.resize(zero);
    } else if (static_cast<size_t>(newLength) <= m_str.size()) {
        m_str.resize(static_cast<size_t>(newLength));
    }
}

CString operator+(const CString& a, const CString& b) { return CString(a.m_str + b.m_str); }
CString operator+(const CString& a, const char16_t* b) { return CString(a.m_str + std::u16string(ViewOf(b))); }
CString operator+(const char16_t* a, const CString& b) { return CString(std::u16string(ViewOf(a)) + b.m_str); }
CString operator+(const CString& a, char16_t b) { return CString(a.m_str + b); }
CString operator+(char16_t a, const CString& b) { return CString(a + b.m_str); }

void PrintTo(const CString& text, std::ostream* os)
{
    std::string utf8;
    if (text.ToUtf8(utf8))
        *os << '"' << utf8 << '"';
    else
        *os << "<text with a lone surrogate>";
}
