#pragma once
// The exception of the internet classes: the error code and the context
// of the call that failed. Its message is the library's text of the code;
// for ERROR_INTERNET_EXTENDED_ERROR the server's last reply follows.

#include "platform/net/WinInet.h"
#include "platform/ui/CException.h"

#include <string>

class CInternetException : public CException {
    DECLARE_DYNAMIC(CInternetException)

public:
    explicit CInternetException(DWORD error)
        : m_dwError(error)
    {
    }
    BOOL GetErrorMessage(LPWSTR error, UINT maxChars, UINT* helpContext = nullptr) const override;

    DWORD_PTR m_dwContext { 0 };
    DWORD m_dwError { 0 };
    std::u16string m_strReply; // the server's reply, for an extended error
};

// Throws a new auto-delete CInternetException; error 0 takes the thread's
// last error.
[[noreturn]] void AfxThrowInternetException(DWORD_PTR context, DWORD error = 0);
