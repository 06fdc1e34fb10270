/*
 * Both directions convert one code unit at a time with no decoding, and Wide stops at an embedded
 * null.
 */
#pragma once
// ASCII texts between the tests and CString.

#include "platform/base/CString.h"

#include <string>

inline std::string Narrow(const CString& text)
{
    std::string out;
    for (int i = 0; i < text.GetLength(); ++i)
        out += static_cast<char>(text[i]);
    return out;
}

inline CString Wide(const std::string& text) { return CString(std::u16string(text.begin(), text.end()).c_str()); }
