#pragma once
// A text argument of an ANSI ("A") call, in UTF-16 for the wide call under
// it. The ANSI code page is UTF-8 here; a text that is not UTF-8 is refused
// (ERROR_NO_UNICODE_TRANSLATION), never passed on with '?' in it. Null
// stays null, and an integer atom (a value below 0x10000, as
// MAKEINTATOM gives) passes through as the same value.

#include "platform/base/WinTypes.h"

#include <string>

class CAnsiArgument {
public:
    explicit CAnsiArgument(LPCSTR text);
    CAnsiArgument(const CAnsiArgument&) = delete;
    CAnsiArgument& operator=(const CAnsiArgument&) = delete;

    // False, with the last error set, when the text was not UTF-8.
    bool IsValid() const { return m_valid; }
    LPCWSTR Get() const { return m_pointer; }

private:
    std::u16string m_text;
    LPCWSTR m_pointer { nullptr };
    bool m_valid { true };
};
