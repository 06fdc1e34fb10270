/*
 * One class serves two kinds of object: a root, whose m_loaded owns a menu resource, and popup
 * objects, which only borrow a handle inside it. LoadMenu fills the root and GetSubMenu hands out
 * popup objects kept in m_popups. DestroyMenu, also run by LoadMenu and the destructor, frees
 * those objects, so pointers taken from GetSubMenu end there.
 */
#include "makerlibs/vekgui/VekGuiMenu.h"

#include "makerlibs/vekgui/VekGuiLook.h"
#include "platform/ui/CWnd.h"

#include <algorithm>

CVekGuiMenu::CVekGuiMenu() { VekGuiInstallLook(); }

CVekGuiMenu::CVekGuiMenu(HMENU popup)
    : m_hMenu(popup)
{
}

CVekGuiMenu::~CVekGuiMenu() { DestroyMenu(); }

BOOL CVekGuiMenu::LoadMenu(UINT id)
{
    DestroyMenu();
    if (!m_loaded.LoadMenu(id))
        return FALSE;
    m_hMenu = m_loaded.GetSafeHmenu();
    VekGuiMarkSkinnedMenu(m_hMenu, true);
    return TRUE;
}

BOOL CVekGuiMenu::DestroyMenu()
{
    m_popups.clear();
    if (m_loaded.GetSafeHmenu() == nullptr) {
        m_hMenu = nullptr; // a popup's object never destroys its menu
        return FALSE;
    }
    // The mark comes off while the handle still names a live menu, before m_loaded gives it up.
    VekGuiMarkSkinnedMenu(m_loaded.GetSafeHmenu(), false);
    m_hMenu = nullptr;
    return m_loaded.DestroyMenu();
}

CVekGuiMenu* CVekGuiMenu::GetSubMenu(int index)
{
    const HMENU popup = ::GetSubMenu(m_hMenu, index);
    if (popup == nullptr)
        return nullptr;
    // Matched by handle, not index, so asking twice for one popup returns the same object.
    const auto known = std::find_if(m_popups.begin(), m_popups.end(),
        [&](const std::unique_ptr<CVekGuiMenu>& p) { return p->m_hMenu == popup; });
    if (known != m_popups.end())
        return known->get();
    m_popups.push_back(std::unique_ptr<CVekGuiMenu>(new CVekGuiMenu(popup)));
    return m_popups.back().get();
}

BOOL CVekGuiMenu::ModifyMenu(UINT item, UINT flags, UINT_PTR newId, LPCWSTR text)
{
    return ::ModifyMenuW(m_hMenu, item, flags, newId, text);
}

UINT CVekGuiMenu::TrackPopupMenu(UINT flags, int x, int y, CWnd* owner)
{
    return static_cast<UINT>(
        ::TrackPopupMenu(m_hMenu, flags, x, y, 0, owner != nullptr ? owner->GetSafeHwnd() : nullptr, nullptr));
}
