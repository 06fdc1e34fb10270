#pragma once
// The tooltip control of every page: tool texts come from the string
// table, where an entry may hold a status text, a line feed and the tip;
// only the tip is shown, followed by the command's keyboard shortcut when
// a shortcut table is set and names the command.

#include "platform/base/CString.h"
#include "platform/base/WinTypes.h"
#include "platform/ui/CToolTipCtrl.h"

// Modifier flags of a shortcut.
constexpr DWORD SHORTCUT_CTRL = 0x1;
constexpr DWORD SHORTCUT_SHIFT = 0x2;
constexpr DWORD SHORTCUT_ALT = 0x4;

struct ShortcutEntry {
    DWORD command { 0 };
    DWORD key { 0 };       // virtual-key code
    DWORD modifiers { 0 }; // SHORTCUT_*
};
static_assert(sizeof(ShortcutEntry) == 12);

struct ShortcutTable {
    const ShortcutEntry* entries { nullptr };
    int count { 0 };
};

class CToolTipCtrlEx : public CToolTipCtrl {
public:
    CToolTipCtrlEx() = default;
    ~CToolTipCtrlEx() override = default;

    // The window `tool` is the tool; its text is the tip part of string
    // `stringId` with the shortcut, if any. The result of AddTool.
    BOOL AddToolWithShortcut(CWnd* tool, UINT stringId);
    BOOL AddToolText(CWnd* tool, LPCWSTR text);
    // Multi-line tips up to 600 pixels wide, shown after 250 ms for as long
    // as the pointer rests. 0.
    int SetTimes();

    // Not owned; none of the program's windows sets one yet.
    const ShortcutTable* m_pShortcuts { nullptr };
};

// The text of the first entry for `command`: TRUE with it, else FALSE and
// an empty text.
BOOL FindShortcutText(const ShortcutTable* table, CString& text, UINT command);
// "Ctrl + Shift + S": the modifiers in that order, then the key's name
// ("?" for a key without one; nothing for key 0). The names are English
// or Japanese as string 148 of the program's resources says ("1" English).
void AccelToText(CString& text, const ShortcutEntry& entry);
