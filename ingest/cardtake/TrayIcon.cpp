/*
 * Keeps one notification record and hands it to the shell for every change: Create fills it and
 * adds the icon, SetIcon and SetTip alter one field and send it again, and the destructor uses it
 * for the removal. SetIcon and SetTip do nothing until Create has succeeded, because m_bAdded
 * guards them. OnNotify takes the clicks that the shell reports through the callback message,
 * loads the menu afresh for each click it acts on, and directs the resulting command to the window
 * stored in the record.
 */
#include "ingest/cardtake/TrayIcon.h"

#include "ingest/cardtake/CardtakeEdition.h"

#include "makerlibs/vekgui/VekGuiMenu.h"
#include "platform/ui/CWnd.h"
#include "platform/ui/Focus.h"
#include "platform/ui/Input.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowTree.h"

#include <algorithm>
#include <iterator>

CTrayIcon::CTrayIcon()
{
    m_data.cbSize = NOTIFYICONDATAW_SIZE;
}

CTrayIcon::~CTrayIcon()
{
    if (m_bAdded)
        Shell_NotifyIconW(NIM_DELETE, &m_data);
}

void CTrayIcon::PutTip(LPCWSTR tip)
{
    std::fill(std::begin(m_data.szTip), std::end(m_data.szTip), u'\0');
    if (tip == nullptr)
        return;
    const std::u16string_view text(tip);
    // One unit is held back for the terminator, which the fill above has already written.
    const size_t units = std::min(text.size(), std::size(m_data.szTip) - 1);
    std::copy_n(text.data(), units, m_data.szTip);
}

bool CTrayIcon::Create(CWnd* owner, LPCWSTR tip, HICON icon)
{
    const HWND window = owner != nullptr ? owner->GetSafeHwnd() : nullptr;
    if (window == nullptr || !::IsWindow(window))
        return false;
    m_data.hWnd = window;
    m_data.uID = IDR_TRAY_MENU;
    m_data.hIcon = icon;
    m_data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    m_data.uCallbackMessage = WM_TRAY_NOTIFY;
    PutTip(tip);
    m_bAdded = Shell_NotifyIconW(NIM_ADD, &m_data) != FALSE;
    m_bAddFailed = !m_bAdded;
    return m_bAdded;
}

void CTrayIcon::SetIcon(HICON icon)
{
    if (!m_bAdded)
        return;
    m_data.hIcon = icon;
    // uFlags names the fields the shell is to read, so the tip and callback message given at
    // Create stay in force.
    m_data.uFlags = NIF_ICON;
    Shell_NotifyIconW(NIM_MODIFY, &m_data);
}

void CTrayIcon::SetTip(LPCWSTR tip)
{
    if (!m_bAdded)
        return;
    PutTip(tip);
    m_data.uFlags = NIF_TIP;
    Shell_NotifyIconW(NIM_MODIFY, &m_data);
}

LRESULT CTrayIcon::OnNotify(UINT id, UINT mouseMessage)
{
    if (id != m_data.uID)
        return 0;
    if (mouseMessage != WM_RBUTTONUP && mouseMessage != WM_LBUTTONDBLCLK)
        return 1;
    CVekGuiMenu menu;
    CVekGuiMenu* popup = menu.LoadMenu(IDR_TRAY_MENU) ? menu.GetSubMenu(0) : nullptr;
    if (popup == nullptr)
        return 0;
    const HWND owner = m_data.hWnd;
    if (mouseMessage == WM_LBUTTONDBLCLK) {
        // The default item is held as a position or as a command id; with the initial values it is
        // position 0, the first entry.
        const UINT command = m_bDefaultByPosition ? popup->GetMenuItemID(static_cast<int>(m_nDefaultItem)) : m_nDefaultItem;
        ::SetForegroundWindow(owner);
        ::SendMessageW(owner, WM_COMMAND, command, 0);
        return 1;
    }
    ::SetMenuDefaultItem(popup->GetSafeHmenu(), m_nDefaultItem, m_bDefaultByPosition ? TRUE : FALSE);
    ApplyBrandRule(*popup, ID_TRAY_PAUSE_DURING_PLAYBACK);
    ::SetForegroundWindow(owner);
    POINT cursor {};
    ::GetCursorPos(&cursor);
    popup->TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON, cursor.x, cursor.y, CWnd::FromHandle(owner));
    // Lets the menu close properly once the owner runs its loop again.
    ::PostMessageW(owner, WM_USER, 0, 0);
    return 1;
}
