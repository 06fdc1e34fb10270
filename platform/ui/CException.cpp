/*
 * Supplies the runtime class chain behind CObject, the exceptions built on it, and the message box
 * they report through. A handler calls ReportError, which asks the virtual GetErrorMessage for
 * text and hands it to AfxMessageBox, and then Delete. AfxMessageBox goes through the application
 * object when there is one, so the program can present the box its own way.
 */
#include "platform/ui/CException.h"

#include "platform/base/CString.h"
#include "platform/ui/AppProfile.h"
#include "platform/ui/CWinApp.h"

#include <algorithm>

const CRuntimeClass CObject::classCObject { "CObject", nullptr };

const CRuntimeClass* CObject::GetRuntimeClass() const { return RUNTIME_CLASS(CObject); }

BOOL CRuntimeClass::IsDerivedFrom(const CRuntimeClass* base) const
{
    // Starts at this class itself, so a class counts as derived from itself; the walk ends at
    // CObject, whose base is null.
    for (const CRuntimeClass* c = this; c != nullptr; c = c->m_pBaseClass) {
        if (c == base)
            return TRUE;
    }
    return FALSE;
}

CObject* CRuntimeClass::CreateObject() const { return m_pfnCreateObject != nullptr ? m_pfnCreateObject() : nullptr; }

BOOL CObject::IsKindOf(const CRuntimeClass* cls) const { return GetRuntimeClass()->IsDerivedFrom(cls); }

IMPLEMENT_DYNAMIC(CException, CObject)

void CException::Delete()
{
    // After this the pointer may be dangling, so Delete has to be the handler's last use of the
    // exception.
    if (m_bAutoDelete > 0)
        delete this;
}

BOOL CException::GetErrorMessage(LPWSTR error, UINT maxChars, UINT* helpContext) const
{
    if (helpContext != nullptr)
        *helpContext = 0;
    if (error != nullptr && maxChars > 0)
        error[0] = 0;
    return FALSE;
}

int CException::ReportError(UINT type, UINT messageId)
{
    char16_t message[512];
    UINT helpContext = 0;
    if (GetErrorMessage(message, 512, &helpContext))
        return AfxMessageBox(message, type, helpContext);
    if (messageId != 0)
        return AfxMessageBox(messageId, type, helpContext);
    return AfxMessageBox(u"No error message is available.", type, helpContext);
}

IMPLEMENT_DYNAMIC(CMemoryException, CException)

namespace {

// A framework exception's fixed text into the caller's buffer, cut to fit.
BOOL CopyFixedMessage(const char16_t* message, LPWSTR error, UINT maxChars, UINT* helpContext)
{
    if (helpContext != nullptr)
        *helpContext = 0;
    if (error == nullptr || maxChars == 0)
        return FALSE;
    const CString text(message);
    // One unit is kept for the closing zero: with maxChars 8, "Out of memory." gives 7 units, "Out
    // of ", and the zero.
    const UINT count = std::min(static_cast<UINT>(text.GetLength()), maxChars - 1);
    std::copy_n(text.GetString(), count, error);
    error[count] = 0;
    return TRUE;
}

} // namespace

BOOL CMemoryException::GetErrorMessage(LPWSTR error, UINT maxChars, UINT* helpContext) const
{
    return CopyFixedMessage(u"Out of memory.", error, maxChars, helpContext);
}

IMPLEMENT_DYNAMIC(CInvalidArgException, CException)

BOOL CInvalidArgException::GetErrorMessage(LPWSTR error, UINT maxChars, UINT* helpContext) const
{
    return CopyFixedMessage(u"Encountered an improper argument.", error, maxChars, helpContext);
}

void AfxThrowInvalidArgException() { throw new CInvalidArgException(); }

int AfxMessageBox(LPCWSTR text, UINT type, UINT helpId)
{
    // The program's own handling of the framework's boxes, when it has an application object.
    if (CWinApp* app = AfxGetApp())
        return app->DoMessageBox(text, type, helpId);
    const CString caption = CAppProfile::Current().GetAppName();
    return ShowMessageBox(MessageBoxKind::System, nullptr, text, caption, type, helpId);
}

int AfxMessageBox(UINT promptId, UINT type, UINT helpId)
{
    CString text;
    text.LoadString(promptId);
    // A helpId of -1, the default, makes the prompt's own id the help context; 0 is passed on as
    // given.
    return AfxMessageBox(text, type, helpId == static_cast<UINT>(-1) ? promptId : helpId);
}
