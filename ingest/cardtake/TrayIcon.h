#pragma once
// The main dialog's icon in the notification area: added once for an
// existing window, its picture and tip changed while it is there, removed
// when the object goes; its clicks open the tray menu or the default item.

#include "platform/shell/ShellNotifyIcon.h"
#include "platform/ui/WindowTypes.h"

class CWnd;

// The icon's identifier and menu, its callback message, its two pictures
// (the blinking alternates them) and tip.
constexpr UINT IDR_TRAY_MENU = 149;
constexpr UINT IDI_TRAY = 149;
constexpr UINT IDI_TRAY_ALT = 150;
constexpr UINT IDS_TRAY_TIP = 182;
constexpr UINT WM_TRAY_NOTIFY = WM_APP + 11;

// The tray menu's commands.
constexpr UINT ID_TRAY_OPEN = 32889;
constexpr UINT ID_TRAY_INFORMATION = 32898;
constexpr UINT ID_TRAY_STOP = 32892;
constexpr UINT ID_TRAY_STOP_ALL = 32896;
constexpr UINT ID_TRAY_PAUSE = 32902;
constexpr UINT ID_TRAY_PAUSE_DURING_PLAYBACK = 32905;
constexpr UINT ID_TRAY_EXIT = 32887;

class CTrayIcon {
public:
    CTrayIcon();
    // Out of the notification area when it was added.
    virtual ~CTrayIcon();
    CTrayIcon(const CTrayIcon&) = delete;
    CTrayIcon& operator=(const CTrayIcon&) = delete;

    // Only for an existing window: the record (the owner, id 149, the icon,
    // the callback message, the tip) handed to the area; true when added.
    bool Create(CWnd* owner, LPCWSTR tip, HICON icon);
    // The picture (the blinking), while added.
    void SetIcon(HICON icon);
    // The tip cut to 127 characters (null or empty clears it), while added.
    void SetTip(LPCWSTR tip);
    // The callback: a right button up opens the tray menu at the cursor for
    // the owner, a double click sends the owner the default item's command.
    // 0 for another icon or a menu that cannot be loaded, else 1.
    virtual LRESULT OnNotify(UINT id, UINT mouseMessage);

    bool IsAdded() const { return m_bAdded; }
    bool AddFailed() const { return m_bAddFailed; }

private:
    // Copies the tip into the record, cut to the field.
    void PutTip(LPCWSTR tip);

    bool m_bAdded { false };
    bool m_bAddFailed { false };
    NOTIFYICONDATAW m_data {};
    UINT m_nDefaultItem { 0 };
    bool m_bDefaultByPosition { true };
};
