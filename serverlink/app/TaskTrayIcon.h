#pragma once
// The main dialog's icon in the notification area: added with retries when
// the shell answers with a time-out, changed and removed through one record.

#include "platform/base/CString.h"
#include "platform/base/WinTypes.h"
#include "platform/ui/WindowTypes.h"

class CTaskTrayIcon {
public:
    CTaskTrayIcon();
    virtual ~CTaskTrayIcon();
    CTaskTrayIcon(const CTaskTrayIcon&) = delete;
    CTaskTrayIcon& operator=(const CTaskTrayIcon&) = delete;

    // Fills the shell's record (the window, the identifier, `flags`, the
    // callback message, the icon, the tip cut to 127 characters, version 3)
    // and hands it to the shell with `action`: true when it was accepted.
    bool Notify(UINT flags, DWORD action);
    // The added flag: true at once when already added, else up to seven
    // attempts (see the .cpp).
    bool Add();
    // The icon and tip as they are now (failures are ignored).
    void Modify();
    // Out of the notification area; the added flag cleared.
    void Remove();
    // Drops the icons of ended processes from the shell's toolbar. There is
    // no such toolbar here ("Shell_TrayWnd"): the tray drops them itself.
    static void SweepDeadTrayIcons();
    // The identifier sent to the shell: the count of objects made so far.
    static UINT CurrentId();

    HICON m_hIcon { nullptr };
    CString m_strTip;
    UINT m_nCallbackMessage { 0 };
    HWND m_hWnd { nullptr };
    bool m_bAdded { false };
    bool m_bOwnsIcon { false };

protected:
    // Between a timed-out add and the modify that checks for the icon.
    virtual void WaitBeforeCheck(DWORD milliseconds);
};
