#pragma once
// What the layer's own common dialogs (the file dialog, the folder browser)
// share: a private dialog class over DefDlgProcW, a window of a fixed size
// in dialog units filled from a table of controls, centring on the owner,
// and the small window queries they all make.

#include "platform/base/CString.h"
#include "platform/ui/Windows.h"

#include <functional>
#include <span>

// One control of a common dialog, in dialog units, in tab order.
struct CDialogControlLayout {
    LPCWSTR className;
    LPCWSTR text;
    int id;
    DWORD style;
    short x, y, cx, cy;
};

// Registers `className` once as a dialog class (DefDlgProcW gives the
// dialog manager's defaults: Enter, Escape, WM_CLOSE, the default button,
// the focus), then makes the modal-framed popup `cx` x `cy` dialog units
// big with `procedure` as its DLGPROC and `self` in DWLP_USER, and its
// controls in the table's order (which is the tab order). `adjust` sees
// each control once made. IDOK is the default button. Null on any failure
// (a window half made is destroyed).
HWND CreateCommonDialogWindow(LPCWSTR className, LPCWSTR title, short cx, short cy, HWND owner, DLGPROC procedure,
    void* self, std::span<const CDialogControlLayout> controls,
    const std::function<void(HWND control, const CDialogControlLayout&)>& adjust = {});

// Moves `window` to the middle of its owner, or of the work area without one.
void CentreCommonDialog(HWND window, HWND owner);

// What makes a common dialog modal: its owner disabled while it runs, and
// the end of its loop (RunDialogMessageLoop waiting on Ended).
class CCommonDialogModality {
public:
    // A new run: not ended, no owner held.
    void Start()
    {
        m_ended = false;
        m_disabledOwner = nullptr;
    }
    // Disables the owner, unless there is none or it is disabled already.
    void DisableOwner(HWND owner);
    // Once: the owner enabled first (so that it takes the activation
    // back), the window hidden and its loop woken.
    void End(HWND window);
    // After the loop, however it ended (WM_QUIT, the window gone).
    void EnableOwner();
    bool Ended() const { return m_ended; }

private:
    HWND m_disabledOwner { nullptr };
    bool m_ended { false };
};

// The top-level window `hwnd` lies in (itself when it is one).
HWND TopLevelWindowOf(HWND hwnd);

// A window's whole text.
CString WindowTextOf(HWND hwnd);

// True for an existing folder (not a file).
bool IsExistingFolder(const CString& path);
