#pragma once
// The engine's exceptions, thrown by pointer to heap objects: a text of the
// string table or of the thrower (CPinoException), a system or library
// result code (COsException), a library that failed to delay-load
// (CDllException). The handler of the user's operation reports and deletes
// them.

#include "platform/base/CString.h"
#include "platform/ui/CException.h"

class CPinoException : public CException {
    DECLARE_DYNAMIC(CPinoException)

public:
    explicit CPinoException(UINT stringId);
    explicit CPinoException(const CString& text);
    // The text of `stringId` with its insertions made.
    CPinoException(UINT stringId, const CString& text);

    UINT GetStringId() const { return m_nStringId; }

    // Loads the text of the id the first time it is needed, then keeps it.
    BOOL GetErrorMessage(LPWSTR error, UINT maxChars, UINT* helpContext = nullptr) const override;
    // In the application's skinned box; `fallbackId` stands in for an id of
    // 0 when there is no text.
    int ReportError(UINT flags = MB_OK, UINT fallbackId = 0) override;

private:
    UINT m_nStringId { 0 };
    mutable CString m_strText;
};

class COsException : public CException {
    DECLARE_DYNAMIC(COsException)

public:
    explicit COsException(DWORD code)
        : m_dwCode(code)
    {
    }

    DWORD GetCode() const { return m_dwCode; }

    BOOL GetErrorMessage(LPWSTR error, UINT maxChars, UINT* helpContext = nullptr) const override;
    // In the framework's own box; the fallback id is not used.
    int ReportError(UINT flags = MB_OK, UINT fallbackId = 0) override;

private:
    DWORD m_dwCode { 0 };
};

// Carries only the delay-load machinery's error; no text and no class
// information of its own.
class CDllException : public CException {
public:
    explicit CDllException(DWORD lastError)
        : m_dwLastError(lastError)
    {
    }

    DWORD GetLastErrorCode() const { return m_dwLastError; }

private:
    DWORD m_dwLastError { 0 };
};

[[noreturn]] void ThrowPinoException(UINT stringId);
[[noreturn]] void ThrowPinoExceptionText(LPCWSTR text);
// The text of `stringId` with "%1" standing for `insertion`.
[[noreturn]] void ThrowPinoExceptionWith(UINT stringId, LPCWSTR insertion);
// Throws whatever the code; callers decide what counts as a failure.
[[noreturn]] void ThrowOsException(DWORD code);

// The system's text for a code without the customer bit (0x20000000);
// string 11526 for 0xA0000008; string 11525 with the code for any other
// code with that bit.
CString FormatOsErrorText(DWORD code);

// What the exception tells (at most 1023 characters); empty for none or for
// an exception without a text.
CString ExceptionText(const CException* exception);
