/*
 * Keeps the process's menus in one locked table and carries out the menu calls on it. A menu is a
 * vector of entries under a handle, and a popup is a separate menu that its parent's entry names
 * by handle, so trees are walked by looking handles up again. The public functions take the
 * table's mutex and then call Build, Destroy, Find or FindMenu, which expect it to be held
 * already. Pointers those helpers return lead into the table and must not outlive the lock. System
 * menus are ordinary menus with two extra maps that tie them to their windows.
 */
#include "platform/ui/Menu.h"

#include "platform/kernel/Modules.h"
#include "platform/ui/MenuObject.h"
#include "platform/ui/Paint.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowTypes.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace {

// Menus of the process by handle. Every entry is kept as its flags, with the
// handle of its popup menu for a popup.
struct CMenuTable {
    std::mutex mutex;
    // A popup's entries are not nested here: the parent holds its handle, and the popup has its
    // own element in this map.
    std::unordered_map<HMENU, std::vector<CMenuEntry>> menus;
    // The windows' system menus, both ways.
    std::unordered_map<HWND, HMENU> systemMenus;
    // The reverse of systemMenus. The two change together, so that destroying a menu by its handle
    // also unties it from its window.
    std::unordered_map<HMENU, HWND> systemOwners;
    // Counts up by one for each menu built and is not wound back when one is destroyed, so a stale
    // handle does not come to name a newer menu.
    std::uintptr_t next { 0x30000 };
};

// The table is made on first use, which C++ guarantees to happen once even when several threads
// arrive together.
CMenuTable& Table()
{
    static CMenuTable table;
    return table;
}

// An entry is enabled when both bits are clear. MF_ENABLED is 0 and cannot be tested for itself.
constexpr UINT kStateBits = MF_GRAYED | MF_DISABLED;
// Popups deeper than this are not searched (menus are trees; this only
// bounds the walk).
constexpr int kSearchDepth = 32;

// Under the table's lock.
HMENU Build(CMenuTable& table, const std::vector<CMenuItemResource>& items)
{
    std::vector<CMenuEntry> entries;
    entries.reserve(items.size());
    for (const CMenuItemResource& item : items) {
        CMenuEntry entry;
        entry.text = item.text.c_str();
        entry.id = item.id;
        entry.flags = item.flags;
        // Popups are built before their parent takes its handle. With the counter at 0x30000, a
        // menu with one popup gives the popup 0x30000 and itself 0x30001.
        if (item.flags & MF_POPUP)
            entry.popup = Build(table, item.items);
        entries.push_back(std::move(entry));
    }
    const HMENU menu = reinterpret_cast<HMENU>(table.next++);
    table.menus[menu] = std::move(entries);
    return menu;
}

// Removes a menu and, through the handles in its entries, the popups below it. Expects the lock to
// be held; an unknown handle is ignored.
void Destroy(CMenuTable& table, HMENU menu, int depth)
{
    const auto it = table.menus.find(menu);
    if (it == table.menus.end() || depth > kSearchDepth)
        return;
    // The entries are moved out and the menu erased before the recursion, so no iterator into the
    // map is held while deeper calls erase from it.
    const std::vector<CMenuEntry> entries = std::move(it->second);
    table.menus.erase(it);
    if (const auto owner = table.systemOwners.find(menu); owner != table.systemOwners.end()) {
        // The window's handle is read from `owner`, so this erase has to come before the one that
        // invalidates `owner`.
        table.systemMenus.erase(owner->second);
        table.systemOwners.erase(owner);
    }
    for (const CMenuEntry& entry : entries) {
        if (entry.popup != nullptr)
            Destroy(table, entry.popup, depth + 1);
    }
}

// The entry `item` names (a command, looked for through the popups, or a
// position); null when there is none. Under the table's lock.
CMenuEntry* Find(CMenuTable& table, HMENU menu, UINT item, UINT flags, int depth = 0)
{
    const auto it = table.menus.find(menu);
    if (it == table.menus.end() || depth > kSearchDepth)
        return nullptr;
    std::vector<CMenuEntry>& entries = it->second;
    // A position counts in the given menu alone and may land on a separator or a popup; popups are
    // not entered.
    if (flags & MF_BYPOSITION)
        return item < entries.size() ? &entries[item] : nullptr;
    // This level is searched in full before any popup, so with the same id at both levels the
    // upper entry wins. Popup entries and separators never match a command, whatever id they
    // carry.
    for (CMenuEntry& entry : entries) {
        if (entry.popup == nullptr && !(entry.flags & MF_SEPARATOR) && entry.id == item)
            return &entry;
    }
    for (CMenuEntry& entry : entries) {
        if (entry.popup != nullptr) {
            if (CMenuEntry* found = Find(table, entry.popup, item, flags, depth + 1))
                return found;
        }
    }
    return nullptr;
}

// Looks up a menu for the public calls and sets the last error when the handle is unknown. Find
// sets no error, so callers run this first.
std::vector<CMenuEntry>* FindMenu(CMenuTable& table, HMENU menu)
{
    const auto it = table.menus.find(menu);
    if (it == table.menus.end()) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return nullptr;
    }
    return &it->second;
}

} // namespace

// The caller gets a copy it can read without the lock, and later changes to the menu do not show
// in it. Popups appear as handles and need a call of their own.
std::optional<std::vector<CMenuEntry>> MenuEntries(HMENU menu)
{
    CMenuTable& table = Table();
    std::lock_guard lock(table.mutex);
    const auto it = table.menus.find(menu);
    if (it == table.menus.end())
        return std::nullopt;
    return it->second;
}

// Each call builds a new menu from the resource, so two loads of the same name give separate
// handles whose checks and grayed states are independent.
HMENU LoadMenuW(HINSTANCE module, LPCWSTR name)
{
    UINT id = 0;
    if (name == nullptr || !ResourceIdOf(name, id)) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    // The resource is fetched before the lock is taken; the table is needed just for the build.
    const std::shared_ptr<const CMenuResource> resource = FindMenuResource(module, id);
    if (!resource)
        return nullptr;
    CMenuTable& table = Table();
    std::lock_guard lock(table.mutex);
    return Build(table, resource->items);
}

BOOL DestroyMenu(HMENU menu)
{
    CMenuTable& table = Table();
    std::lock_guard lock(table.mutex);
    if (!FindMenu(table, menu))
        return FALSE;
    Destroy(table, menu, 0);
    return TRUE;
}

BOOL IsMenu(HMENU menu)
{
    CMenuTable& table = Table();
    std::lock_guard lock(table.mutex);
    return table.menus.contains(menu) ? TRUE : FALSE;
}

// An entry that is no popup and a position out of range both give null without an error being set;
// an unknown menu sets one.
HMENU GetSubMenu(HMENU menu, int position)
{
    CMenuTable& table = Table();
    std::lock_guard lock(table.mutex);
    const std::vector<CMenuEntry>* entries = FindMenu(table, menu);
    // The negative test must precede the cast, which would turn -1 into a huge size.
    if (!entries || position < 0 || static_cast<size_t>(position) >= entries->size())
        return nullptr;
    return (*entries)[static_cast<size_t>(position)].popup;
}

int GetMenuItemCount(HMENU menu)
{
    CMenuTable& table = Table();
    std::lock_guard lock(table.mutex);
    const std::vector<CMenuEntry>* entries = FindMenu(table, menu);
    return entries ? static_cast<int>(entries->size()) : -1;
}

UINT GetMenuItemID(HMENU menu, int position)
{
    CMenuTable& table = Table();
    std::lock_guard lock(table.mutex);
    const std::vector<CMenuEntry>* entries = FindMenu(table, menu);
    if (!entries || position < 0 || static_cast<size_t>(position) >= entries->size())
        return static_cast<UINT>(-1);
    const CMenuEntry& entry = (*entries)[static_cast<size_t>(position)];
    if (entry.popup != nullptr)
        return static_cast<UINT>(-1);
    return (entry.flags & MF_SEPARATOR) ? 0 : entry.id;
}

// A command entry answers its flags whole. A popup, reachable by position only, answers its entry
// count above its low flag byte: three entries under a grayed popup give (3 << 8) | 0x11 = 0x0311.
UINT GetMenuState(HMENU menu, UINT item, UINT flags)
{
    CMenuTable& table = Table();
    std::lock_guard lock(table.mutex);
    if (!FindMenu(table, menu))
        return static_cast<UINT>(-1);
    const CMenuEntry* entry = Find(table, menu, item, flags);
    if (!entry)
        return static_cast<UINT>(-1);
    if (entry->popup == nullptr)
        return entry->flags;
    const auto popup = table.menus.find(entry->popup);
    // A popup destroyed on its own leaves its handle in the parent; it then counts as having no
    // entries.
    const UINT count = popup == table.menus.end() ? 0 : static_cast<UINT>(popup->second.size());
    return ((count & 0xFF) << 8) | (entry->flags & 0xFF);
}

// `enable` carries two things: MF_BYPOSITION or MF_BYCOMMAND for the search, and the new state
// bits. The result is the old state bits, so 0 means the entry was enabled and -1 that it was not
// found.
BOOL EnableMenuItem(HMENU menu, UINT item, UINT enable)
{
    CMenuTable& table = Table();
    UINT previous = 0;
    // Noted under the lock and used after it. The mutex is not recursive, so a redraw that led
    // back to a menu call, such as SystemCommandEnabled, would lock it twice.
    HWND systemOwner = nullptr;
    {
        std::lock_guard lock(table.mutex);
        if (!FindMenu(table, menu))
            return -1;
        CMenuEntry* entry = Find(table, menu, item, enable);
        if (!entry)
            return -1;
        previous = entry->flags & kStateBits;
        entry->flags = (entry->flags & ~kStateBits) | (enable & kStateBits);
        if (const auto owner = table.systemOwners.find(menu); owner != table.systemOwners.end())
            systemOwner = owner->second;
    }
    // The caption's buttons show the system menu's state.
    if (systemOwner != nullptr && previous != (enable & kStateBits))
        RedrawWindow(systemOwner, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE);
    return static_cast<BOOL>(previous);
}

// Overwrites the found entry in place, so its position stays. Popups are refused because replacing
// one would lose the handle to its menu.
BOOL ModifyMenuW(HMENU menu, UINT item, UINT flags, UINT_PTR newId, LPCWSTR text)
{
    CMenuTable& table = Table();
    std::lock_guard lock(table.mutex);
    if (!FindMenu(table, menu))
        return FALSE;
    CMenuEntry* entry = Find(table, menu, item, flags);
    if (entry == nullptr) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    if (entry->popup != nullptr || (flags & MF_POPUP)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The entry is replaced whole, so a default mark is lost here, unlike in the text case below.
    if (flags & MF_SEPARATOR) {
        *entry = CMenuEntry { CString(), 0, MF_SEPARATOR, nullptr };
        return TRUE;
    }
    entry->text = text != nullptr ? CString(text) : CString();
    // The flags are rebuilt from a fixed set, so lookup bits such as MF_BYPOSITION are not stored
    // and a former separator becomes a text entry. An entry with 0x1008 (default, checked)
    // modified with MF_GRAYED ends as 0x1001.
    entry->id = static_cast<UINT>(newId);
    // The default mark is the menu's, not the text's: it stays.
    entry->flags = (entry->flags & MF_DEFAULT) | (flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_MENUBREAK | MF_MENUBARBREAK));
    return TRUE;
}

namespace {

// A text entry or a separator, as AppendMenuW and InsertMenuW add them.
CMenuEntry NewEntry(UINT flags, UINT_PTR id, LPCWSTR text)
{
    if (flags & MF_SEPARATOR)
        return CMenuEntry { CString(), 0, MF_SEPARATOR, nullptr };
    return CMenuEntry { text != nullptr ? CString(text) : CString(), static_cast<UINT>(id),
        flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_MENUBREAK | MF_MENUBARBREAK), nullptr };
}

} // namespace

BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR id, LPCWSTR text)
{
    CMenuTable& table = Table();
    std::lock_guard lock(table.mutex);
    // The menu is checked before the flags, so an unknown handle is reported as such even when
    // MF_POPUP is passed too.
    std::vector<CMenuEntry>* entries = FindMenu(table, menu);
    if (entries == nullptr)
        return FALSE;
    if (flags & MF_POPUP) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    entries->push_back(NewEntry(flags, id, text));
    return TRUE;
}

// Later calls return the same handle, so changes made to the menu last until it is reverted or
// destroyed. Search and creation share one lock, so two threads cannot make two menus for one
// window.
HMENU GetSystemMenu(HWND hwnd, BOOL revert)
{
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    CMenuTable& table = Table();
    std::lock_guard lock(table.mutex);
    const auto found = table.systemMenus.find(hwnd);
    // Destroy removes both window links as well, so the next call without `revert` builds a menu
    // with the initial states.
    if (revert) {
        if (found != table.systemMenus.end())
            Destroy(table, found->second, 0);
        return nullptr;
    }
    if (found != table.systemMenus.end())
        return found->second;
    struct CItem {
        const char16_t* text;
        UINT id;
    };
    // A null text stands for the separator.
    static const CItem items[] = {
        { u"&Restore", static_cast<UINT>(SC_RESTORE) }, { u"&Move", static_cast<UINT>(SC_MOVE) },
        { u"&Size", static_cast<UINT>(SC_SIZE) }, { u"Mi&nimize", static_cast<UINT>(SC_MINIMIZE) },
        { u"Ma&ximize", static_cast<UINT>(SC_MAXIMIZE) }, { nullptr, 0 },
        { u"&Close\tAlt+F4", static_cast<UINT>(SC_CLOSE) },
    };
    std::vector<CMenuItemResource> resource;
    for (const CItem& item : items) {
        CMenuItemResource entry;
        if (item.text != nullptr) {
            entry.text = item.text;
            entry.id = item.id;
        } else {
            entry.flags = MF_SEPARATOR;
        }
        resource.push_back(std::move(entry));
    }
    const HMENU menu = Build(table, resource);
    // Both directions are recorded before the lock is released; EnableMenuItem and Destroy find
    // the window by the menu's handle.
    table.systemMenus[hwnd] = menu;
    table.systemOwners[menu] = hwnd;
    return menu;
}

// Only asks and never creates the menu. A command that has been changed away or is not in the menu
// counts as enabled.
bool SystemCommandEnabled(HWND hwnd, UINT command)
{
    CMenuTable& table = Table();
    std::lock_guard lock(table.mutex);
    const auto found = table.systemMenus.find(hwnd);
    if (found == table.systemMenus.end())
        return true;
    const CMenuEntry* entry = Find(table, found->second, command, MF_BYCOMMAND);
    return entry == nullptr || (entry->flags & kStateBits) == 0;
}

void DropSystemMenu(HWND hwnd)
{
    CMenuTable& table = Table();
    std::lock_guard lock(table.mutex);
    if (const auto found = table.systemMenus.find(hwnd); found != table.systemMenus.end())
        Destroy(table, found->second, 0);
}

// As in EnableMenuItem, `check` holds both the search mode and the new state. Just the MF_CHECKED
// bit changes, and the old one is returned as 0 or 8.
DWORD CheckMenuItem(HMENU menu, UINT item, UINT check)
{
    CMenuTable& table = Table();
    std::lock_guard lock(table.mutex);
    if (!FindMenu(table, menu))
        return static_cast<DWORD>(-1);
    CMenuEntry* entry = Find(table, menu, item, check);
    if (!entry)
        return static_cast<DWORD>(-1);
    const DWORD previous = entry->flags & MF_CHECKED;
    entry->flags = (entry->flags & ~MF_CHECKED) | (check & MF_CHECKED);
    return previous;
}

BOOL InsertMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR id, LPCWSTR text)
{
    CMenuTable& table = Table();
    std::lock_guard lock(table.mutex);
    std::vector<CMenuEntry>* entries = FindMenu(table, menu);
    if (entries == nullptr)
        return FALSE;
    if (!(flags & MF_BYPOSITION) || (flags & MF_POPUP)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Clamping makes positions past the end append: in a menu of three entries, (UINT)-1 becomes
    // 3, the end.
    const size_t at = std::min<size_t>(position, entries->size());
    entries->insert(entries->begin() + static_cast<std::ptrdiff_t>(at), NewEntry(flags, id, text));
    return TRUE;
}

int GetMenuStringW(HMENU menu, UINT item, LPWSTR text, int units, UINT flags)
{
    CMenuTable& table = Table();
    std::lock_guard lock(table.mutex);
    // Done before the lookups, so the caller's buffer holds an empty string when the menu or entry
    // is not found.
    if (text != nullptr && units > 0)
        text[0] = 0;
    if (!FindMenu(table, menu))
        return 0;
    const CMenuEntry* entry = Find(table, menu, item, flags);
    if (entry == nullptr || (entry->flags & MF_SEPARATOR))
        return 0;
    const int length = entry->text.GetLength();
    if (text != nullptr && units > 0) {
        // One unit is kept for the terminator, while the full length is still returned. A 10-unit
        // text with `units` 5 copies 4, ends at text[4] and answers 10, which lets a caller notice
        // the cut.
        const int copied = std::min(length, units - 1);
        std::copy_n(entry->text.GetString(), copied, text);
        text[copied] = 0;
    }
    return length;
}

// Looks at this menu's own entries and does not enter popups, unlike the calls that go through
// Find. By position a popup can be the default; by command it cannot.
BOOL SetMenuDefaultItem(HMENU menu, UINT item, UINT byPosition)
{
    CMenuTable& table = Table();
    std::lock_guard lock(table.mutex);
    std::vector<CMenuEntry>* entries = FindMenu(table, menu);
    if (entries == nullptr) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    CMenuEntry* chosen = nullptr;
    if (item != static_cast<UINT>(-1)) {
        for (size_t i = 0; i < entries->size() && chosen == nullptr; ++i) {
            CMenuEntry& entry = (*entries)[i];
            // Separators are passed over even by position, so naming one fails as an entry that is
            // not there.
            if (entry.flags & MF_SEPARATOR)
                continue;
            if (byPosition ? i == item : (entry.popup == nullptr && entry.id == item))
                chosen = &entry;
        }
        if (chosen == nullptr) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
    }
    // Old marks are cleared only after the new entry was found, so a failed call leaves the former
    // default in place. With `item` (UINT)-1 nothing is chosen and the clearing is the whole
    // effect.
    for (CMenuEntry& entry : *entries)
        entry.flags &= ~MF_DEFAULT;
    if (chosen != nullptr)
        chosen->flags |= MF_DEFAULT;
    return TRUE;
}

// Answers the first marked entry of this menu itself, without entering popups; the last parameter
// is ignored.
UINT GetMenuDefaultItem(HMENU menu, UINT byPosition, UINT)
{
    CMenuTable& table = Table();
    std::lock_guard lock(table.mutex);
    const std::vector<CMenuEntry>* entries = FindMenu(table, menu);
    if (entries != nullptr) {
        for (size_t i = 0; i < entries->size(); ++i) {
            if ((*entries)[i].flags & MF_DEFAULT)
                return byPosition ? static_cast<UINT>(i) : (*entries)[i].id;
        }
    }
    return static_cast<UINT>(-1);
}
