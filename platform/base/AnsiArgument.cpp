/*
 * Sorts the argument into null, atom or text in the constructor; only a text is converted, and
 * only that step can fail.
 */
#include "platform/base/AnsiArgument.h"

#include "platform/base/TextConv.h"
#include "platform/base/WinError.h"

CAnsiArgument::CAnsiArgument(LPCSTR text)
{
    if (text == nullptr)
        return;
    // An address with nothing above its low 16 bits is an atom: 0xC001 passes through, 0x10000 is
    // read as text.
    if ((reinterpret_cast<ULONG_PTR>(text) >> 16) == 0) {
        m_pointer = reinterpret_cast<LPCWSTR>(text);
        return;
    }
    if (!Utf8ToUtf16(text, m_text)) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        m_valid = false;
        return;
    }
    m_pointer = m_text.c_str();
}
