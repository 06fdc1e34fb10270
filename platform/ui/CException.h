#pragma once
// The MFC exception base. The programs throw exceptions by pointer to heap
// objects; the handler reports them and calls Delete, which frees an
// auto-delete exception and leaves any other alone.

#include "platform/ui/CObject.h"
#include "platform/ui/MessageBox.h"

class CException : public CObject {
    DECLARE_DYNAMIC(CException)

public:
    explicit CException(BOOL autoDelete = TRUE)
        : m_bAutoDelete(autoDelete)
    {
    }
    CException(const CException&) = delete;
    CException& operator=(const CException&) = delete;

    void Delete();

    // Copies the message into the buffer; the base has none and gives FALSE.
    virtual BOOL GetErrorMessage(LPWSTR error, UINT maxChars, UINT* helpContext = nullptr) const;
    // Shows the message with AfxMessageBox; without one, the text of
    // `messageId`, or the framework's "No error message is available.".
    virtual int ReportError(UINT type = MB_OK, UINT messageId = 0);

    BOOL m_bAutoDelete { TRUE };
};

// Out of memory: the framework's fixed text.
class CMemoryException : public CException {
    DECLARE_DYNAMIC(CMemoryException)

public:
    BOOL GetErrorMessage(LPWSTR error, UINT maxChars, UINT* helpContext = nullptr) const override;
};

// An argument outside what a call accepts: the framework's fixed text.
class CInvalidArgException : public CException {
    DECLARE_DYNAMIC(CInvalidArgException)

public:
    BOOL GetErrorMessage(LPWSTR error, UINT maxChars, UINT* helpContext = nullptr) const override;
};

// Throws a new auto-delete CInvalidArgException.
[[noreturn]] void AfxThrowInvalidArgException();

// The framework's message box: the application's name as caption.
int AfxMessageBox(LPCWSTR text, UINT type = MB_OK, UINT helpId = 0);
int AfxMessageBox(UINT promptId, UINT type = MB_OK, UINT helpId = static_cast<UINT>(-1));
