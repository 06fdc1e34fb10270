#pragma once
// Internal to the window layer: the entries of a menu, as the popup tracker
// reads them.

#include "platform/base/CString.h"
#include "platform/base/WinTypes.h"

#include <optional>
#include <vector>

struct CMenuEntry {
    CString text;
    UINT id { 0 };
    UINT flags { 0 };
    HMENU popup { nullptr };
};

// A copy of the menu's entries; nothing for a menu that is not there.
std::optional<std::vector<CMenuEntry>> MenuEntries(HMENU menu);

// False when the window's system menu has `command` greyed or disabled;
// true when it is enabled or the window has made no system menu.
bool SystemCommandEnabled(HWND hwnd, UINT command);
// The window is going: so does its system menu.
void DropSystemMenu(HWND hwnd);
