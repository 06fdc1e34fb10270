/*
 * Ties menu handles to CMenu objects through two tables: one shared by all threads for objects
 * that attached a menu, and one per thread for temporary wrappers. Attach enters an object in the
 * first and Detach removes it; FromHandle searches there first and makes a temporary wrapper only
 * when nothing is bound.
 */
#include "platform/ui/CMenu.h"

#include "platform/kernel/Modules.h"
#include "platform/ui/CWnd.h"
#include "platform/ui/ResourceHandle.h"

#include <memory>
#include <mutex>
#include <unordered_map>

namespace {

struct CBoundMenus {
    std::mutex mutex;
    std::unordered_map<HMENU, CMenu*> menus;
};

CBoundMenus& Bound()
{
    static CBoundMenus bound;
    return bound;
}

void Bind(HMENU menu, CMenu* object)
{
    std::lock_guard lock(Bound().mutex);
    Bound().menus[menu] = object;
}

void Unbind(HMENU menu)
{
    std::lock_guard lock(Bound().mutex);
    Bound().menus.erase(menu);
}

thread_local std::unordered_map<HMENU, std::unique_ptr<CMenu>> t_temporary;

} // namespace

CMenu::~CMenu()
{
    if (!m_bTemporary)
        DestroyMenu();
}

CMenu* CMenu::FromHandle(HMENU menu)
{
    if (menu == nullptr)
        return nullptr;
    {
        std::lock_guard lock(Bound().mutex);
        if (const auto it = Bound().menus.find(menu); it != Bound().menus.end())
            return it->second;
    }
    // Temporary objects of menus that have gone are dropped here.
    std::erase_if(t_temporary, [](const auto& entry) { return !::IsMenu(entry.first); });
    std::unique_ptr<CMenu>& temporary = t_temporary[menu];
    if (!temporary) {
        temporary = std::make_unique<CMenu>();
        temporary->m_hMenu = menu;
        temporary->m_bTemporary = true;
    }
    return temporary.get();
}

BOOL CMenu::LoadMenu(UINT id) { return LoadMenu(MAKEINTRESOURCEW(static_cast<WORD>(id))); }

BOOL CMenu::LoadMenu(LPCWSTR name)
{
    UINT id = 0;
    // A numeric name is looked up by id to find the module that holds it; a string name uses the
    // current resource module.
    const HINSTANCE module = ResourceIdOf(name, id) ? AfxFindMenuResourceHandle(id) : AfxGetResourceHandle();
    return Attach(::LoadMenuW(module, name));
}

BOOL CMenu::Attach(HMENU menu)
{
    if (menu == nullptr || m_hMenu != nullptr)
        return FALSE;
    m_hMenu = menu;
    Bind(menu, this);
    return TRUE;
}

HMENU CMenu::Detach()
{
    const HMENU menu = m_hMenu;
    // A temporary object was never entered in the shared table, so erasing here could drop another
    // object's entry.
    if (menu != nullptr && !m_bTemporary)
        Unbind(menu);
    m_hMenu = nullptr;
    return menu;
}

BOOL CMenu::DestroyMenu()
{
    if (m_hMenu == nullptr)
        return FALSE;
    // Detaching first removes the table entry before the handle dies, as the system may reuse its
    // value.
    return ::DestroyMenu(Detach());
}

CMenu* CMenu::GetSubMenu(int position) const { return FromHandle(::GetSubMenu(m_hMenu, position)); }

BOOL CMenu::TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, const RECT* rect)
{
    return ::TrackPopupMenu(m_hMenu, flags, x, y, 0, owner != nullptr ? owner->GetSafeHwnd() : nullptr, rect);
}
