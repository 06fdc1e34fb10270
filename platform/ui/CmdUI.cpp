/*
 * Asks a window's handlers for the state of each command by passing a CCmdUI through OnCommand as
 * a notification. The handler answers by calling Enable or SetCheck, which record the state and
 * change the menu item, if there is one.
 */
#include "platform/ui/CmdUI.h"

#include "platform/ui/Menu.h"
#include "platform/ui/Windows.h"

void CCmdUI::Enable(BOOL on)
{
    m_bEnabled = on;
    if (m_hMenu != nullptr)
        ::EnableMenuItem(m_hMenu, m_nIndex, MF_BYPOSITION | (on ? MF_ENABLED : MF_GRAYED));
}

void CCmdUI::SetCheck(int check)
{
    m_nCheck = check;
    if (m_hMenu != nullptr)
        ::CheckMenuItem(m_hMenu, m_nIndex, MF_BYPOSITION | (check != 0 ? MF_CHECKED : MF_UNCHECKED));
}

BOOL CCmdUI::DoUpdate(CWnd* target)
{
    if (target == nullptr || target->GetSafeHwnd() == nullptr || m_nID == 0)
        return FALSE;
    m_bHandled = target->OnCommand(MAKEWPARAM(m_nID, CN_UPDATE_COMMAND_UI), reinterpret_cast<LPARAM>(this));
    return m_bHandled;
}

void UpdatePopupItems(CWnd* target, HMENU popup)
{
    const int count = ::GetMenuItemCount(popup);
    for (int i = 0; i < count; ++i) {
        const UINT id = ::GetMenuItemID(popup, i);
        if (id == 0 || id == static_cast<UINT>(-1))
            continue;
        // Lives for this one item only, so a handler must not keep the pointer.
        CCmdUI state(id);
        state.m_hMenu = popup;
        state.m_nIndex = static_cast<UINT>(i);
        state.DoUpdate(target);
    }
}
