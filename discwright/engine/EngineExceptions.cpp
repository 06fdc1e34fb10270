/*
 * Turns string ids, ready texts and result codes into exceptions and, later, into words for the
 * user. The Throw functions allocate the object; whoever catches it asks for its text through
 * GetErrorMessage or ExceptionText, or shows it with ReportError. Both classes copy out through
 * CopyMessage, so truncation and termination follow one rule, and COsException builds its text
 * afresh from the code on each request.
 */
#include "discwright/engine/EngineExceptions.h"

#include "discwright/common/AppMessageBox.h"
#include "platform/kernel/SystemMessages.h"
#include "platform/ui/AfxStrings.h"

#include <algorithm>

namespace {

// Windows keeps bit 29 for application-defined codes, so a code with it set has no system text to
// look up. 0xA0000008 has it set too and therefore reaches the test for its own string.
constexpr DWORD kCustomerBit = 0x20000000;
constexpr DWORD kStreamTooLarge = 0xA0000008;
constexpr UINT IDS_STREAM_TOO_LARGE = 11526;
constexpr UINT IDS_OUTPUT_ERROR_CODE = 11525;

// At most maxChars - 1 characters and a terminating zero; nothing without
// a buffer. Always TRUE: a text of its own is always there to give.
BOOL CopyMessage(const CString& text, LPWSTR error, UINT maxChars, UINT* helpContext)
{
    if (helpContext != nullptr)
        *helpContext = 0;
    if (error == nullptr || maxChars == 0)
        return TRUE;
    // One place is held back for the zero: a 10-character text in a buffer of 4 gives 3 characters
    // and the zero at index 3.
    const UINT count = std::min(static_cast<UINT>(text.GetLength()), maxChars - 1);
    std::copy_n(text.GetString(), count, error);
    error[count] = 0;
    error[maxChars - 1] = 0;
    return TRUE;
}

} // namespace

IMPLEMENT_DYNAMIC(CPinoException, CException)
IMPLEMENT_DYNAMIC(COsException, CException)

CPinoException::CPinoException(UINT stringId)
    : m_nStringId(stringId)
{
}

CPinoException::CPinoException(const CString& text)
    : m_strText(text)
{
}

CPinoException::CPinoException(UINT stringId, const CString& text)
    : m_nStringId(stringId)
    , m_strText(text)
{
}

BOOL CPinoException::GetErrorMessage(LPWSTR error, UINT maxChars, UINT* helpContext) const
{
    if (error == nullptr || maxChars == 0)
        return CopyMessage(CString(), error, maxChars, helpContext);
    if (m_strText.IsEmpty())
        m_strText.LoadString(m_nStringId);
    return CopyMessage(m_strText, error, maxChars, helpContext);
}

int CPinoException::ReportError(UINT flags, UINT fallbackId)
{
    if (m_strText.IsEmpty()) {
        // The id is replaced for good, so GetStringId gives the fallback afterwards.
        if (m_nStringId == 0)
            m_nStringId = fallbackId;
        m_strText.LoadString(m_nStringId);
    }
    return ShowAppMessageBox(m_strText, flags);
}

BOOL COsException::GetErrorMessage(LPWSTR error, UINT maxChars, UINT* helpContext) const
{
    return CopyMessage(error != nullptr && maxChars != 0 ? FormatOsErrorText(m_dwCode) : CString(), error, maxChars,
        helpContext);
}

int COsException::ReportError(UINT flags, UINT)
{
    return AfxMessageBox(FormatOsErrorText(m_dwCode), flags, 0);
}

void ThrowPinoException(UINT stringId) { throw new CPinoException(stringId); }

void ThrowPinoExceptionText(LPCWSTR text) { throw new CPinoException(CString(text)); }

void ThrowPinoExceptionWith(UINT stringId, LPCWSTR insertion)
{
    CString text;
    AfxFormatString1(text, stringId, insertion);
    // Passing the finished text along with the id keeps the insertion, because a text that is not
    // empty is never loaded again from the string table.
    throw new CPinoException(stringId, text);
}

void ThrowOsException(DWORD code) { throw new COsException(code); }

CString FormatOsErrorText(DWORD code)
{
    CString text;
    if ((code & kCustomerBit) == 0) {
        LPWSTR system = nullptr;
        // Inserts are ignored because no arguments are passed for them. The system allocates the
        // buffer, which must go back through LocalFree; on failure the pointer stays null, which
        // LocalFree accepts, and the text stays empty.
        const DWORD n = FormatMessageW(
            FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
            code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPWSTR>(&system), 0, nullptr);
        if (n != 0 && system != nullptr)
            text = CString(system, static_cast<int>(n));
        LocalFree(system);
        return text;
    }
    if (code == kStreamTooLarge) {
        text.LoadString(IDS_STREAM_TOO_LARGE);
        return text;
    }
    CString format;
    format.LoadString(IDS_OUTPUT_ERROR_CODE);
    text.Format(format, code);
    return text;
}

CString ExceptionText(const CException* exception)
{
    char16_t text[1024] {};
    if (exception == nullptr || !exception->GetErrorMessage(text, 1024))
        return CString();
    return CString(text);
}
