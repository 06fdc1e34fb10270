#pragma once
// The small modeless "Please wait..." window of the user-interface thread's
// waits (the wait loop in common/WaitLoop.h): made hidden, centred on the
// window the wait is for, shown only when the wait is not short, and
// destroyed with the object. Esc does not close it.

#include "serverlink/app/common/ServerlinkServices.h"

#include "makerlibs/vekgui/VekGuiControls.h"
#include "makerlibs/vekgui/VekGuiDialog.h"

#include <memory>

constexpr UINT IDD_SERVERLINK_WAIT = 154;
constexpr int IDC_SERVERLINK_WAIT_TEXT = 1035;

class CWaitDlg : public CVekGuiDialog, public IWaitDlg {
public:
    CWaitDlg();
    ~CWaitDlg() override;

    // The window from its template, without a parent and hidden, centred on
    // `centreOn` (the work area when null); FALSE when it cannot be made.
    BOOL CreateHidden(HWND centreOn);

    // IWaitDlg.
    void Show() override;
    BOOL IsVisible() const override;

    void DoDataExchange(CDataExchange* dx) override;
    void OnCancel() override { }

    CVekGuiStaticCtrl m_staticText;
};

// A CWaitDlg made hidden and centred on `centreOn`; null when its window
// cannot be made (the wait then goes on without one).
std::unique_ptr<IWaitDlg> MakeWaitDlg(HWND centreOn);
