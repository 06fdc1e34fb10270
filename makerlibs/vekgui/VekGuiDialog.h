#pragma once
// The dialog library's skinned dialog base and the controls it binds.
// Headless, the skin draws nothing: each class keeps the state of the
// control it is bound to, and the dialog keeps the state of its system
// menu's Close item.
//
// Controls are bound by DDX_Control in DoDataExchange, which the base's
// OnInitDialog runs through UpdateData(FALSE), as MFC's dialogs do.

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

    BOOL OnInitDialog() override;
    INT_PTR DoModal() override;
    // Runs DoDataExchange; FALSE when it threw.
    BOOL UpdateData(BOOL saveAndValidate = TRUE);
    virtual void DoDataExchange(CDataExchange*) { }

    // The system menu's Close item (SC_CLOSE): enabled or greyed. It stands
    // for the menu's state until windows have system menus of their own.
    void EnableSystemClose(BOOL enable) { m_bSystemCloseEnabled = enable; }
    BOOL IsSystemCloseEnabled() const { return m_bSystemCloseEnabled; }

    // Derived dialogs chain their message maps to this class's, which is
    // the framework dialog's: the skin adds no messages of its own yet.

private:
    BOOL m_bSystemCloseEnabled { TRUE };
};

// ---- bound controls ----------------------------------------------------------

class CVekGuiButton : public CWnd {
public:
    BOOL IsWindowEnabled() const;
};

class CVekGuiEdit : public CWnd { };

class CVekGuiStaticCtrl : public CWnd { };

// A static with its own text and background colours.
class CVekGuiColorStaticCtrl : public CVekGuiStaticCtrl {
public:
    void SetTextColor(COLORREF colour) { m_textColour = colour; }
    void SetBackColor(COLORREF colour) { m_backColour = colour; }
    COLORREF GetTextColor() const { return m_textColour; }
    COLORREF GetBackColor() const { return m_backColour; }

private:
    COLORREF m_textColour { 0 };
    COLORREF m_backColour { 0xFFFFFF };
};

class CVekGuiGroupBox : public CWnd { };

class CVekGuiCombo : public CWnd {
public:
    int AddString(LPCWSTR text);
    int GetCount() const;
    int GetCurSel() const;
    int SetCurSel(int index);
    DWORD_PTR GetItemData(int index) const;
    int SetItemData(int index, DWORD_PTR data);
    void ResetContent();
};

class CVekGuiProgressCtrl : public CWnd {
public:
    void SetRange32(int lower, int upper);
    void GetRange(int& lower, int& upper) const;
    int SetPos(int position);
    int GetPos() const;
};
