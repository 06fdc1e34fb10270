#pragma once
// MFC's menu object over an HMENU. A CMenu that loaded or attached a menu
// destroys it when it goes; GetSubMenu and FromHandle give temporary
// objects (kept per thread while their menu lives) that never destroy
// theirs.

#include "platform/ui/CObject.h"
#include "platform/ui/Menu.h"

class CWnd;

class CMenu : public CObject {
public:
    CMenu() = default;
    CMenu(const CMenu&) = delete;
    CMenu& operator=(const CMenu&) = delete;
    ~CMenu() override;

    // The bound object, or a temporary one for this thread; null for null.
    static CMenu* FromHandle(HMENU menu);

    // From the framework's resource module (AfxGetResourceHandle).
    BOOL LoadMenu(UINT id);
    BOOL LoadMenu(LPCWSTR name);
    BOOL Attach(HMENU menu);
    HMENU Detach();
    BOOL DestroyMenu();
    HMENU GetSafeHmenu() const { return m_hMenu; }
    operator HMENU() const { return m_hMenu; }

    CMenu* GetSubMenu(int position) const;
    int GetMenuItemCount() const { return ::GetMenuItemCount(m_hMenu); }
    UINT GetMenuItemID(int position) const { return ::GetMenuItemID(m_hMenu, position); }
    UINT GetMenuState(UINT item, UINT flags) const { return ::GetMenuState(m_hMenu, item, flags); }
    BOOL ModifyMenu(UINT item, UINT flags, UINT_PTR newId = 0, LPCWSTR text = nullptr)
    {
        return ::ModifyMenuW(m_hMenu, item, flags, newId, text);
    }
    BOOL InsertMenu(UINT position, UINT flags, UINT_PTR id = 0, LPCWSTR text = nullptr)
    {
        return ::InsertMenuW(m_hMenu, position, flags, id, text);
    }
    UINT EnableMenuItem(UINT item, UINT enable) { return static_cast<UINT>(::EnableMenuItem(m_hMenu, item, enable)); }
    UINT CheckMenuItem(UINT item, UINT check) { return static_cast<UINT>(::CheckMenuItem(m_hMenu, item, check)); }
    BOOL TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, const RECT* rect = nullptr);

    HMENU m_hMenu { nullptr };

private:
    bool m_bTemporary { false };
};
