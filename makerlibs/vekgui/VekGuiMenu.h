#pragma once
// The dialog library's skinned menu: a menu resource loaded by id, a popup
// taken by index, its items' texts and states set, and the popup tracked at
// a point. It is the platform's menu and popup tracking (platform/ui
// Menu.h): the same loop, keys, clicks, headless records and answers; with
// a skin applied the popup is drawn flat in the skin's control colours
// (face 106, text 107, edge 108, highlight 111 and 112, disabled 113).
//
//     CVekGuiMenu menu;
//     menu.LoadMenu(130);
//     CVekGuiMenu* popup = menu.GetSubMenu(0);
//     popup->ModifyMenu(32781, MF_BYCOMMAND | MF_STRING, 32781, text);
//     popup->EnableMenuItem(32777, MF_BYCOMMAND | MF_GRAYED);
//     const UINT command = popup->TrackPopupMenu(TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, x, y, owner);

#include "platform/ui/CMenu.h"

#include <iterator>
#include <memory>
#include <vector>

class CVekGuiMenu {
public:
    CVekGuiMenu();
    ~CVekGuiMenu();
    CVekGuiMenu(const CVekGuiMenu&) = delete;
    CVekGuiMenu& operator=(const CVekGuiMenu&) = delete;

    // From the framework's resource module and its chain (CMenu::LoadMenu);
    // a menu loaded before goes. The loaded menu goes with this object.
    BOOL LoadMenu(UINT id);
    BOOL DestroyMenu();
    // The popup at `index`: an object this menu keeps while it lives; null
    // when the entry is no popup.
    CVekGuiMenu* GetSubMenu(int index);
    HMENU GetSafeHmenu() const { return m_hMenu; }

    int GetMenuItemCount() const { return ::GetMenuItemCount(m_hMenu); }
    UINT GetMenuItemID(int position) const { return ::GetMenuItemID(m_hMenu, position); }
    UINT GetMenuState(UINT item, UINT flags) const { return ::GetMenuState(m_hMenu, item, flags); }
    // The item's text and state (MF_GRAYED, MF_DISABLED, MF_CHECKED), as
    // the platform's ModifyMenuW.
    BOOL ModifyMenu(UINT item, UINT flags, UINT_PTR newId, LPCWSTR text);
    // The item's text (empty for none or a separator).
    CString GetMenuString(UINT item, UINT flags) const
    {
        WCHAR text[256] {};
        ::GetMenuStringW(m_hMenu, item, text, static_cast<int>(std::size(text)), flags);
        return CString(text);
    }
    UINT EnableMenuItem(UINT item, UINT enable) { return static_cast<UINT>(::EnableMenuItem(m_hMenu, item, enable)); }

    // Tracks this popup at the screen point for `owner`: with TPM_RETURNCMD
    // the chosen command (0 when dismissed) and nothing is sent or posted;
    // else TRUE and the command posted as WM_COMMAND. 0 when it cannot be
    // tracked.
    UINT TrackPopupMenu(UINT flags, int x, int y, CWnd* owner);

private:
    explicit CVekGuiMenu(HMENU popup);

    CMenu m_loaded; // the loaded menu, owned
    HMENU m_hMenu { nullptr };
    std::vector<std::unique_ptr<CVekGuiMenu>> m_popups;
};
