#pragma once
// The dialog library's skinned dialog base. It is the framework's CDialog
// with DoDataExchange: its OnInitDialog runs UpdateData(FALSE), and
// DDX_Control binds a control object (VekGuiControls.h) to the dialog's
// control the first time. With a skin applied its frame, caption and
// background are the skin's, and it answers WM_CTLCOLOR* with the skin's
// colours, so the controls it holds draw in them too.
//
// The dialog style (the style word given at construction, or
// SetDialogStyle's style and flag) is kept and read back: the programs'
// values (0x61, 0x41, 0 with flag 1; 5 and 0x25 at construction) choose
// nothing of the look here.

#include "makerlibs/vekgui/VekGuiControls.h"
#include "platform/base/CString.h"
#include "platform/base/WinTypes.h"
#include "platform/ui/CDialog.h"

// What DoDataExchange is given: the dialog and the direction.
class CDataExchange {
public:
    CDataExchange(CWnd* dialog, BOOL saveAndValidate)
        : m_pDlgWnd(dialog)
        , m_bSaveAndValidate(saveAndValidate)
    {
    }
    CWnd* m_pDlgWnd;
    BOOL m_bSaveAndValidate;
};

// Binds `control` to the dialog's control `id` the first time; later calls
// leave the binding as it is. A missing control throws, as a template that
// lacks a bound control is a programming error.
void DDX_Control(CDataExchange* dx, int id, CWnd& control);

class CVekGuiDialog : public CDialog {
public:
    explicit CVekGuiDialog(UINT templateId, CWnd* parent = nullptr);
    CVekGuiDialog(UINT templateId, CWnd* parent, DWORD style);

    BOOL OnInitDialog() override;
    INT_PTR DoModal() override;
    // Runs DoDataExchange; FALSE when it threw.
    BOOL UpdateData(BOOL saveAndValidate = TRUE);
    virtual void DoDataExchange(CDataExchange*) { }

    void SetDialogStyle(DWORD style, DWORD flag);
    DWORD GetDialogStyle() const { return m_dialogStyle; }
    DWORD GetDialogStyleFlag() const { return m_dialogStyleFlag; }

    // The system menu's Close item (SC_CLOSE): enabled or greyed. It stands
    // for the menu's state until windows have system menus of their own.
    void EnableSystemClose(BOOL enable) { m_bSystemCloseEnabled = enable; }
    BOOL IsSystemCloseEnabled() const { return m_bSystemCloseEnabled; }

    // The base message map derived dialogs chain to: the skin's background
    // and control colours.
    HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);
    BOOL OnEraseBkgnd(CDC* dc);
    DECLARE_MESSAGE_MAP()

private:
    DWORD m_dialogStyle { 0 };
    DWORD m_dialogStyleFlag { 0 };
    BOOL m_bSystemCloseEnabled { TRUE };
};
