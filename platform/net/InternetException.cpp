/*
 * Builds and throws the exception for a failed internet call and turns it into message text; for
 * an extended error the server's last reply is fetched at throw time, on the throwing thread.
 */
#include "platform/net/InternetException.h"

#include "platform/base/CString.h"

#include <algorithm>
#include <vector>

IMPLEMENT_DYNAMIC(CInternetException, CException)

BOOL CInternetException::GetErrorMessage(LPWSTR error, UINT maxChars, UINT* helpContext) const
{
    if (helpContext != nullptr)
        *helpContext = 0;
    std::u16string text = InternetErrorText(m_dwError);
    if (m_dwError == ERROR_INTERNET_EXTENDED_ERROR)
        text += m_strReply;
    if (error == nullptr || maxChars == 0 || text.empty()) {
        if (error != nullptr && maxChars > 0)
            error[0] = 0;
        return FALSE;
    }
    // One unit stays free for the terminator; longer text is cut.
    size_t n = std::min<size_t>(text.size(), maxChars - 1);
    std::copy_n(text.data(), n, error);
    error[n] = 0;
    return TRUE;
}

void AfxThrowInternetException(DWORD_PTR context, DWORD error)
{
    // Read first, since the response call below can set the last error itself.
    if (error == 0)
        error = GetLastError();
    auto* exception = new CInternetException(error);
    exception->m_dwContext = context;
    if (error == ERROR_INTERNET_EXTENDED_ERROR) {
        DWORD code = 0;
        DWORD length = 0;
        // With no buffer this call fails but reports the length needed, terminator included.
        InternetGetLastResponseInfoA(&code, nullptr, &length);
        std::vector<char> reply(length + 1);
        length = static_cast<DWORD>(reply.size());
        CString decoded;
        if (InternetGetLastResponseInfoA(&code, reply.data(), &length)
            && CString::FromUtf8(std::string_view(reply.data(), length), decoded))
            exception->m_strReply = decoded.GetString();
    }
    throw exception;
}
