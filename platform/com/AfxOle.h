#pragma once
// The framework's OLE start for the application's thread: COM initialised
// once for the thread, balanced when the process ends. The message filter's
// busy and not-responding dialogs have nothing to guard here (calls never
// leave the process), so switching them is accepted and changes nothing.

#include "platform/com/ComRuntime.h"

class COleMessageFilter {
public:
    void EnableBusyDialog(BOOL enable = TRUE) { m_busyDialog = enable; }
    void EnableNotRespondingDialog(BOOL enable = TRUE) { m_notRespondingDialog = enable; }
    BOOL IsNotRespondingDialogEnabled() const { return m_notRespondingDialog; }

private:
    BOOL m_busyDialog { TRUE };
    BOOL m_notRespondingDialog { TRUE };
};

// The calling thread's filter.
inline COleMessageFilter* AfxOleGetMessageFilter()
{
    thread_local COleMessageFilter filter;
    return &filter;
}

// TRUE once COM serves the calling thread; a second call on the thread
// counts once only.
inline BOOL AfxOleInit()
{
    struct CThreadOle {
        HRESULT hr { CoInitialize(nullptr) };
        ~CThreadOle()
        {
            if (SUCCEEDED(hr))
                CoUninitialize();
        }
    };
    thread_local CThreadOle ole;
    return SUCCEEDED(ole.hr) ? TRUE : FALSE;
}
