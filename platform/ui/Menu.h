#pragma once
// Menus: made from the MENU resources of the resource scripts (one per
// language, found as dialogs are), read and grayed by command or by
// position, and tracked as popups.
//
// TrackPopupMenu runs a modal loop until the menu closes. The menu is a
// popup window of the class "#32768" at the point, drawn through GDI; it
// holds the capture and takes the thread's key and mouse input while it is
// up (the owner keeps the activation and the focus). A chosen item is posted
// to the owner as WM_COMMAND (id, 0) once the menu has closed, or returned
// with TPM_RETURNCMD. Separators, grayed or disabled items and everything
// under a grayed popup cannot be chosen. Escape (at the first level), a
// press outside the menu, WM_QUIT or the owner's window losing the
// activation close it without a command.
//
// Headless, every tracked menu is recorded (CHeadlessPopupMenus) and
// answered, as soon as its loop runs, with what a test queued: a command,
// a dismissal, or the user's own input (the menu then stays up and takes
// keys and clicks like a shown one). With nothing queued it is dismissed.

#include "platform/base/CString.h"
#include "platform/base/WinTypes.h"

#include <vector>

constexpr UINT MF_STRING = 0x0000;
constexpr UINT MF_BYCOMMAND = 0x0000;
constexpr UINT MF_BYPOSITION = 0x0400;
constexpr UINT MF_ENABLED = 0x0000;
constexpr UINT MF_GRAYED = 0x0001;
constexpr UINT MF_DISABLED = 0x0002;
constexpr UINT MF_UNCHECKED = 0x0000;
constexpr UINT MF_CHECKED = 0x0008;
constexpr UINT MF_POPUP = 0x0010;
constexpr UINT MF_MENUBARBREAK = 0x0020;
constexpr UINT MF_MENUBREAK = 0x0040;
constexpr UINT MF_SEPARATOR = 0x0800;
constexpr UINT MF_HELP = 0x4000;
// The entry a double click on what the menu stands for chooses (drawn bold).
constexpr UINT MF_DEFAULT = 0x1000;

constexpr UINT TPM_LEFTBUTTON = 0x0000;
constexpr UINT TPM_RIGHTBUTTON = 0x0002;
constexpr UINT TPM_LEFTALIGN = 0x0000;
constexpr UINT TPM_TOPALIGN = 0x0000;
constexpr UINT TPM_NONOTIFY = 0x0080;
constexpr UINT TPM_RETURNCMD = 0x0100;

constexpr DWORD ERROR_INVALID_MENU_HANDLE = 1401;
constexpr DWORD ERROR_POPUP_ALREADY_ACTIVE = 1446;

// The menu's resource `name` (MAKEINTRESOURCEW(id) or "#id") of the module
// (null: the program); null with ERROR_RESOURCE_NAME_NOT_FOUND when there is
// none. Its entries are the popups of the MENU statement.
HMENU LoadMenuW(HINSTANCE module, LPCWSTR name);
// The menu and all its popups go.
BOOL DestroyMenu(HMENU menu);
BOOL IsMenu(HMENU menu);
// Null when the entry at `position` is not a popup.
HMENU GetSubMenu(HMENU menu, int position);
// -1 (ERROR_INVALID_MENU_HANDLE) for a menu that is not there.
int GetMenuItemCount(HMENU menu);
// The command at `position`; 0 for a separator, (UINT)-1 for a popup or no
// entry.
UINT GetMenuItemID(HMENU menu, int position);
// The entry's MF_ flags (a popup's entry count in the high byte of the low
// word); (UINT)-1 for no entry. MF_BYCOMMAND looks through the popups too.
UINT GetMenuState(HMENU menu, UINT item, UINT flags);
// Sets MF_ENABLED, MF_GRAYED or MF_DISABLED on the entry and answers the
// state it had (MF_GRAYED | MF_DISABLED bits), or -1 for no entry.
BOOL EnableMenuItem(HMENU menu, UINT item, UINT enable);
// Rewrites a command entry (by command, through the popups, or by
// position): a text entry `text` with the id `newId` and the MF_GRAYED,
// MF_DISABLED and MF_CHECKED states of `flags`, or a separator with
// MF_SEPARATOR. FALSE for no entry (ERROR_INVALID_MENU_HANDLE for a menu
// that is not there) and for a popup entry or MF_POPUP
// (ERROR_INVALID_PARAMETER): popups are kept as loaded.
BOOL ModifyMenuW(HMENU menu, UINT item, UINT flags, UINT_PTR newId, LPCWSTR text);
// Adds a text entry (`text`, `id`, the states of MF_GRAYED, MF_DISABLED and
// MF_CHECKED) or, with MF_SEPARATOR, a separator at the end of the menu.
// FALSE for no menu and for MF_POPUP (ERROR_INVALID_PARAMETER).
BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR id, LPCWSTR text);
// The window's system menu (Restore, Move, Size, Minimize, Maximize, Close
// by their SC_ commands), made on first use and kept with the window; the
// caption's close button follows its SC_CLOSE state. `revert` drops the
// window's copy (a later call makes it anew) and answers null.
HMENU GetSystemMenu(HWND hwnd, BOOL revert);

// TPM_LEFTALIGN / TPM_TOPALIGN: the menu's top-left corner at (x, y),
// moved to the other side of the point when it would leave the screen.
// TPM_RIGHTBUTTON: either button chooses. TPM_RETURNCMD: the chosen command
// (0: none) is returned and nothing is posted; else TRUE. FALSE with
// ERROR_INVALID_MENU_HANDLE, ERROR_INVALID_WINDOW_HANDLE (an owner that is
// not a window of the calling thread) or ERROR_POPUP_ALREADY_ACTIVE (the
// thread is tracking a menu).
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner, const RECT* rect);

// One entry of a recorded menu.
struct CPopupMenuItemRecord {
    CString text;
    UINT id { 0 };
    UINT flags { 0 }; // MF_ flags as GetMenuState gives them (without the count)
    std::vector<CPopupMenuItemRecord> items; // a popup's entries

    bool IsSeparator() const { return (flags & MF_SEPARATOR) != 0; }
    bool IsPopup() const { return (flags & MF_POPUP) != 0; }
    bool IsEnabled() const { return (flags & (MF_GRAYED | MF_DISABLED)) == 0; }
};

struct CPopupMenuRecord {
    HWND owner { nullptr };
    POINT point {};
    UINT flags { 0 };
    std::vector<CPopupMenuItemRecord> items;
    UINT chosen { 0 }; // the command the menu closed with, 0 when dismissed
};

// Test access to tracked menus.
class CHeadlessPopupMenus {
public:
    // The next menu chooses `command`, as a click on its entry would; a
    // command it cannot choose (missing, grayed, a separator, under a
    // grayed popup) dismisses it.
    static void QueueChoice(UINT command);
    // The next menu is dismissed, as by Escape.
    static void QueueDismissal();
    // The next menu waits for input sent to it (SendInput, or key and mouse
    // messages posted to the thread) like a shown menu.
    static void QueueUserInput();
    // Every menu tracked since the last call, oldest first.
    static std::vector<CPopupMenuRecord> Take();
    // The popup windows of the menu the calling thread tracks, first level
    // first (empty when none): where a test clicks.
    static std::vector<HWND> OpenWindows();
};

// Sent to the window a pop-up is tracked for before the pop-up shows
// (wParam the pop-up, lParam its position in a menu bar, 0 here), unless
// it is tracked with TPM_NONOTIFY.
constexpr UINT WM_INITMENUPOPUP = 0x0117;
// Sets MF_CHECKED or MF_UNCHECKED on the entry and answers the state it had
// (MF_CHECKED or MF_UNCHECKED), or -1 for no entry.
DWORD CheckMenuItem(HMENU menu, UINT item, UINT check);
// Adds a text entry or a separator (as AppendMenuW) before the entry at
// `position` (MF_BYPOSITION); a position at or past the end, (UINT)-1
// among them, appends. FALSE for no menu, and for MF_POPUP or an entry
// named by command (ERROR_INVALID_PARAMETER): only positions are taken.
BOOL InsertMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR id, LPCWSTR text);
// The entry's text into `text` (at most `units` - 1 units and the
// terminator; `text` null or `units` 0: nothing copied): its length in
// units, 0 for no entry or a separator.
int GetMenuStringW(HMENU menu, UINT item, LPWSTR text, int units, UINT flags);
// Marks one entry (by command, or by position when `byPosition`) as the
// menu's default, clearing the mark of any other; (UINT)-1 clears it. FALSE
// for no menu (ERROR_INVALID_MENU_HANDLE) or no such entry
// (ERROR_INVALID_PARAMETER). ModifyMenuW keeps the mark.
BOOL SetMenuDefaultItem(HMENU menu, UINT item, UINT byPosition);
// The default entry's command (or position), (UINT)-1 when there is none.
UINT GetMenuDefaultItem(HMENU menu, UINT byPosition, UINT flags);
