#pragma once
// MFC's dialog: a CWnd over a dialog from a template of the current resource
// module. OK and Cancel end it through OnOK and OnCancel unless the message
// map handles them.

#include "platform/ui/CWnd.h"
#include "platform/ui/MessageBox.h"

class CDialog : public CWnd {
    DECLARE_DYNAMIC(CDialog)
public:
    explicit CDialog(UINT templateId, CWnd* parent = nullptr)
        : m_nIDTemplate(templateId)
        , m_pParentWnd(parent)
    {
    }

    // The EndDialog value; -1 when the dialog could not be made.
    virtual INT_PTR DoModal();
    // Modeless.
    BOOL Create(UINT templateId, CWnd* parent = nullptr);

    virtual BOOL OnInitDialog() { return TRUE; }
    virtual void OnOK() { EndDialog(IDOK); }
    virtual void OnCancel() { EndDialog(IDCANCEL); }
    void EndDialog(int result);

    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

protected:
    UINT m_nIDTemplate { 0 };
    CWnd* m_pParentWnd { nullptr };
};

INT_PTR AfxDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// The owner of a modal dialog (or file dialog) made with `parent`: the
// parent's window, else the application's main window when there is one
// and it is not `self`, else none. The owner's top-level window is
// disabled while the dialog runs.
HWND AfxGetModalOwner(CWnd* parent, HWND self = nullptr);
