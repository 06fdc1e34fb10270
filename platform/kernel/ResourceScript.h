#pragma once
// A resource script: the text form in which each program keeps its
// resources, one script per language. The same form serves as a language
// resource library, which is read as data and never run.
//
//     // comment
//     #define IDS_APP_TITLE 57344
//     LANGUAGE LANG_JAPANESE, SUBLANG_DEFAULT
//     STRINGTABLE
//     BEGIN
//         IDS_APP_TITLE   "Discwright"
//         11525           "Line one\nline two ""quoted"""
//     END
//
// Strings take the escapes \n \r \t \\ \" \xHHHH, and "" for a quote. The
// file is UTF-8. Without a LANGUAGE statement a script is English.

#include "platform/base/WinTypes.h"

#include <string>
#include <string_view>
#include <unordered_map>

constexpr LANGID LANG_ENGLISH_US = 0x0409;
constexpr LANGID LANG_JAPANESE_JP = 0x0411;
constexpr LANGID PRIMARYLANGID(LANGID id) { return static_cast<LANGID>(id & 0x3FF); }

class CResourceScript {
public:
    // False with a message naming the line when the text is not a script.
    static bool Parse(std::string_view text, CResourceScript& out, std::string& error);

    LANGID GetLanguage() const { return m_language; }
    // Null when the table has no such string.
    const std::u16string* FindString(UINT id) const;

private:
    LANGID m_language { LANG_ENGLISH_US };
    std::unordered_map<UINT, std::u16string> m_strings;
};
