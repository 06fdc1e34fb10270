#pragma once
// The MFC string class on UTF-16, with the operations the programs use.
// Positions and lengths count UTF-16 units, as on Windows.

#include "platform/base/FormatArg.h"
#include "platform/base/WinTypes.h"

#include <array>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

class CString {
public:
    CString() = default;
    CString(const char16_t* text);
    CString(const char16_t* text, int length);
    CString(char16_t ch, int repeat = 1);
    CString(std::u16string_view text)
        : m_str(text)
    {
    }
    CString(std::u16string text)
        : m_str(std::move(text))
    {
    }

    // The string of the framework's current resource module (empty and
    // FALSE when it has none). Defined with the resource handle, in
    // platform/ui: a program that loads strings links that library.
    BOOL LoadString(UINT id);

    // UTF-8 text; false (and `out` emptied) when it is not valid UTF-8.
    static bool FromUtf8(std::string_view utf8, CString& out);
    // UTF-8 form; false when the text holds a lone surrogate.
    bool ToUtf8(std::string& out) const;

    int GetLength() const { return static_cast<int>(m_str.size()); }
    bool IsEmpty() const { return m_str.empty(); }
    void Empty() { m_str.clear(); }
    char16_t GetAt(int index) const { return m_str.at(static_cast<size_t>(index)); }
    void SetAt(int index, char16_t ch) { m_str.at(static_cast<size_t>(index)) = ch; }
    char16_t operator[](int index) const { return GetAt(index); }

    operator const char16_t*() const { return m_str.c_str(); }
    const char16_t* GetString() const { return m_str.c_str(); }
    const std::u16string& Str() const { return m_str; }
    std::u16string_view View() const { return m_str; }

    CString& operator=(const char16_t* text);
    CString& operator=(char16_t ch);
    CString& operator+=(const CString& text);
    CString& operator+=(const char16_t* text);
    CString& operator+=(char16_t ch);

    int Compare(const char16_t* text) const;
    int CompareNoCase(const char16_t* text) const;

    CString Left(int count) const;
    CString Right(int count) const;
    CString Mid(int first) const;
    CString Mid(int first, int count) const;

    // -1 when not found.
    int Find(char16_t ch, int start = 0) const;
    int Find(const char16_t* sub, int start = 0) const;
    int ReverseFind(char16_t ch) const;
    int FindOneOf(const char16_t* chars) const;

    // Return the number of replacements or removals.
    int Replace(char16_t from, char16_t to);
    int Replace(const char16_t* from, const char16_t* to);
    int Remove(char16_t ch);
    // Return the new length.
    int Insert(int index, char16_t ch);
    int Insert(int index, const char16_t* text);
    int Delete(int index, int count = 1);

    CString& MakeUpper();
    CString& MakeLower();
    CString& MakeReverse();
    CString& Trim();
    CString& TrimLeft();
    CString& TrimRight();
    CString& Trim(char16_t ch);
    CString& TrimLeft(char16_t ch);
    CString& TrimRight(char16_t ch);

    // The next token after `start` delimited by any of `delimiters`; `start`
    // becomes -1 and the result empty when no token is left.
    CString Tokenize(const char16_t* delimiters, int& start) const;

    // Direct access to the characters: the buffer holds at least `minLength`
    // characters and a terminating zero; ReleaseBuffer sets the length (-1:
    // up to the first zero).
    char16_t* GetBuffer(int minLength = 0);
    char16_t* GetBufferSetLength(int length);
    void ReleaseBuffer(int newLength = -1);

    template <class... Args>
    void Format(const char16_t* format, const Args&... args)
    {
        const std::array<CFormatArg, sizeof...(Args)> list { CFormatArg(args)... };
        m_str = FormatText(format != nullptr ? format : u"", list);
    }
    template <class... Args>
    void AppendFormat(const char16_t* format, const Args&... args)
    {
        const std::array<CFormatArg, sizeof...(Args)> list { CFormatArg(args)... };
        m_str += FormatText(format != nullptr ? format : u"", list);
    }

    friend bool operator==(const CString& a, const CString& b) { return a.m_str == b.m_str; }
    friend bool operator==(const CString& a, const char16_t* b) { return a.Compare(b) == 0; }
    friend bool operator<(const CString& a, const CString& b) { return a.m_str < b.m_str; }

    friend CString operator+(const CString& a, const CString& b);
    friend CString operator+(const CString& a, const char16_t* b);
    friend CString operator+(const char16_t* a, const CString& b);
    friend CString operator+(const CString& a, char16_t b);
    friend CString operator+(char16_t a, const CString& b);

private:
    std::u16string m_str;
};

// Test failures and diagnostics print the text as UTF-8.
void PrintTo(const CString& text, std::ostream* os);

template <>
struct std::hash<CString> {
    size_t operator()(const CString& s) const noexcept { return std::hash<std::u16string>()(s.Str()); }
};
